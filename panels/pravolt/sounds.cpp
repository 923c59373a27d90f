// The third column and the sound row: the five sound buttons of the stick
// morph, the display, the scene dial with its list, the step buttons, and the
// one way the faceplate runs `pravolt_set`.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/presets/preset_text.h"
#include "fx/cards.h"
#include "param/panel_jobs.h"
#include "pravolt/faceplate.h"
#include "widgets/popup_toggle.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

// Index order is shared: the position here is also the index into the state's sounds, the
// palette's sounds and the morph weights, so rows can't be reordered alone. The x and y are the
// stick position that a click on that spot's button sets.
struct Slot {
    const char* name;
    float x, y;
    const char* stick_label;
    const char* wheel_label;
};
// The wheel labels follow the two wheels rather than the stick: right and left become up and down
// on the first wheel, and up becomes "+" on the second. The down spot has no wheel label because
// its button is only added when the stick is shown.
constexpr Slot k_slots[5] = {{"home", 0, 0, "\u25cf", "\u25cf"},
                             {"up", 0, 1, "\u2191", "+"},
                             {"right", 1, 0, "\u2192", "\u2191"},
                             {"down", 0, -1, "\u2193", ""},
                             {"left", -1, 0, "\u2190", "\u2193"}};
constexpr const char* k_knob_names[8] = {"TONE", "DRIVE", "PUMP", "WIDE", "ECHO", "SPACE", "LOOPS", "LEVEL"};
// Runs parallel to k_knob_names. The same index also picks the knob's bit in the mask and its live
// value in display_lines.
constexpr const char* k_knob_keys[8] = {"tone", "drive", "pump", "wide", "echo", "space", "loops", "level"};

// Kept in the UI memory between frames. The travel is movement in points not yet turned into scene
// steps; the angle is in radians and only turns the drawn dots.
struct DialMemory {
    float travel = 0.0f, angle = 0.0f;
};

// Knob 0 runs both ways around zero, so it gets a word and a positive number: -0.3 gives "low 30",
// 0.3 gives "high 30", and anything within 0.05 of zero reads "open". The other knobs are plain
// percentages, so 0.42 gives "42".
std::string knob_value_text(std::size_t i, double v) {
    if (i != 0) return fmt::format("{:.0f}", v * 100.0);
    if (std::fabs(v) < 0.05) return "open";
    return v < 0 ? fmt::format("low {:.0f}", -v * 100.0) : fmt::format("high {:.0f}", v * 100.0);
}

// Turns a bit mask carried as a float back into an integer. The negated comparison also catches
// NaN, and the upper bound keeps the cast in range, since converting a float that doesn't fit the
// integer type is undefined.
std::uint32_t mask_of(float m) {
    if (!(m > 0.0f)) return 0;
    return m >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(m);
}

}  // namespace

void draw_category_sounds(const wx::Ui& ui, std::string_view category, std::string_view current,
                          std::optional<std::string_view>& picked) {
    // The category filter has to match the one in draw_category_submenu, which counts the rows for
    // the scroll list before this draws them.
    for (const VaspPreset& preset : vasp_factory_presets()) {
        if (preset.category != category) continue;
        if (ui.menu_selectable(preset.name, preset.name == current, preset.description)) {
            picked = preset.name;
            ui.close_menu();
        }
    }
}

void draw_category_submenu(const wx::Ui& ui, std::string_view category, std::string_view current,
                           std::optional<std::string_view>& picked) {
    // The scrolling rows do not widen the sub-menu: reserve the widest name's width first.
    const wx::FontId font{ui.ctx().style().menu_font_size, wx::Family::proportional};
    // Measures with the menu font while counting, so one pass over the presets gives both the row
    // total and the width. Button padding on both sides and the scroll bar are added to the widest
    // name below.
    std::size_t rows = 0;
    float widest = 0.0f;
    for (const VaspPreset& preset : vasp_factory_presets()) {
        if (preset.category != category) continue;
        ++rows;
        widest = std::max(widest, ui.painter().text_size(preset.name, font).x);
    }
    (void)ui.allocate({widest + 2.0f * ui.ctx().style().button_padding.x + ui.ctx().style().scroll_bar_width, 0.0f});
    ui.scroll_list(ui.make_id("pv_sound_rows", category), rows, 420.0f,
                   [&](wx::Ui& list) { draw_category_sounds(list, category, current, picked); });
}

void draw_sound_menu(const wx::Ui& ui, std::string_view current, std::optional<std::string_view>& picked) {
    for (std::string_view category : sound_menu_categories) {
        // These two categories are left out of the menu for the five spots, though the shared
        // category list contains them.
        if (category == "fx" || category == "drums") continue;
        ui.sub_menu(category, [&](wx::Ui& sub) { draw_category_submenu(sub, category, current, picked); });
    }
}

// Splits the button into a play area and a 24-point menu strip at its right edge, with separate
// hit areas, so opening the menu never counts as a play click. It only reports what happened;
// draw_sounds_and_scenes acts on the click or the picked sound.
SoundSpotResponse draw_sound_spot(const wx::Ui& ui, wx::Color face, const Rect& r, wx::Id id, std::string_view label,
                                  std::string_view sound, wx::Color colour, float weight) {
    const wx::Painter p = ui.painter();
    const float cx = r.centre_x(), cy = r.centre_y();
    const wx::Response play = ui.interact(to_wx(Rect{r.left, r.top, r.right - 24.0f, r.bottom}), id, wx::Sense::click_only());
    const Rect strip_rect{r.right - 24.0f, r.top, r.right, r.bottom};
    const wx::Response strip = ui.interact(to_wx(strip_rect), wx::Ui::combine(id, "menu"), wx::Sense::click_only());
    if (weight > 0.02f) paint_sound_glow(p, {cx, cy}, 0.55f * r.width(), colour, 0.35f * weight);
    // Hovering either part lights the whole button, but only the play area presses it. The light
    // runs from 0.25 at weight 0 to 1.0 at full weight, so a silent spot still shows its colour.
    draw_faceplate_button(p, face, r, play.hovered || strip.hovered, play.held, colour, 0.75f * weight + 0.25f);
    p.line_segment({r.right - 25.0f, r.top + 7.0f}, {r.right - 25.0f, r.bottom - 7.0f}, wx::Stroke{1.0f, at_alpha(wx::Color::white(), 25)});
    const wx::Vec2 mark[3] = {{r.right - 18.5f, cy - 2.5f}, {r.right - 9.5f, cy - 2.5f}, {r.right - 14.0f, cy + 3.5f}};
    p.convex_polygon(mark, strip.hovered ? wx::Color::white() : at_alpha(wx::Color::hex(0xe6e8ee), 140));
    p.text({r.left + 13.0f, cy}, wx::Align2::center_center(), label, {12.5f, wx::Family::proportional},
           towards(colour, wx::Color::white(), std::clamp(0.3f * weight, 0.0f, 1.0f)));
    // The name starts 24 points in, after the label, and stops 4 points short of the strip. On a
    // button 100 points wide that leaves 48 points; the floor of 1 keeps the limit positive on
    // very narrow ones.
    p.text({r.left + 24.0f, cy}, wx::Align2::left_center(), sound, {11.5f, wx::Family::proportional}, wx::Color::hex(0xe6e8ee),
           0.0f, std::max(r.right - 28.0f - (r.left + 24.0f), 1.0f));
    SoundSpotResponse out;
    const wx::Id menu_id = wx::Ui::combine(id, "sound menu");
    widgets::toggle_popup(ui, menu_id, strip);
    std::optional<std::string_view> picked;
    ui.popup_below_or_beside(menu_id, to_wx(strip_rect), 0.0f, [&](wx::Ui& menu) { draw_sound_menu(menu, sound, picked); });
    // The menu hands back a view, so the name is copied into a string that the response owns.
    if (picked) out.picked = std::string(*picked);
    ui.hover_text(strip, "Choose another sound for this spot");
    ui.hover_text(play, "Click to play this sound. Click it again to go back to the first one. The stick blends between them.");
    out.clicked = play.clicked;
    return out;
}

// Callers fill in only what changes, such as a slot with its sound or a scene. The target is added
// here so that each command acts on the faceplate's own target.
void run_pravolt_set(FaceFrame& f, json::Value args) {
    args["target"] = std::string(f.target);
    run_panel_command(f.ctx, "pravolt_set", args);
}

// Picks the two display lines by priority: a knob readout that hasn't expired, then a recording
// pad, then busy loops, then an idle hint that depends on whether there is a link.
std::pair<std::string, std::string> display_lines(const FaceFrame& f) {
    const auto& ro = f.memory.knob_readout;
    if (ro && ro->until > f.now && ro->index < 8) {
        const std::size_t i = ro->index;
        double v = param_value(f.ctx.view, k_knob_keys[i]);
        // The parameter value is the fallback. When bit i of the mask in readout 15 is set, the
        // live value from readout 7 + i replaces it. A mask of 5 (binary 101) does this for knobs
        // 0 and 2, which read slots 7 and 9.
        if (f.taps != nullptr && f.link != nullptr && (mask_of(f.taps->readout(15)) >> i & 1u)) v = f.taps->readout(7 + i);
        return {k_knob_names[i], knob_value_text(i, v)};
    }
    // Pads are numbered from zero inside and from one on the display.
    if (f.pads.recording) return {fmt::format("Pad {}", *f.pads.recording + 1), "recording"};
    if (f.link != nullptr && f.pads.any_busy) {
        const float bpm = f.taps != nullptr ? f.taps->readout(28) : 0.0f;
        return {fmt::format("{:.0f} BPM", bpm), fmt::format("{} loop{}", f.pads.playing, f.pads.playing == 1 ? "" : "s")};
    }
    if (f.link != nullptr) return {"Hold a pad", "and play"};
    return {"Ready", "play a key"};
}

// Returns the index of the neighbouring scene, wrapping at both ends, or nothing when there is no
// step or no scene. Only the sign of steps counts, so 1 and 3 both move one scene on.
std::optional<std::size_t> next_scene(std::string_view active, int steps) {
    const auto scenes = pravolt_scenes();
    if (steps == 0 || scenes.empty()) return std::nullopt;
    // Going back adds the size before subtracting one, because the index is unsigned and 0 - 1
    // would wrap to a huge number. With five scenes, back from index 0 gives (0 + 5 - 1) % 5 = 4.
    for (std::size_t i = 0; i < scenes.size(); ++i)
        if (scenes[i].name == active) return steps > 0 ? (i + 1) % scenes.size() : (i + scenes.size() - 1) % scenes.size();
    // The active name matches no scene, for example when it is empty: forward starts at the first
    // scene, backward at the last.
    return steps > 0 ? 0 : scenes.size() - 1;
}

// Reads f.weights, which draw_stick_and_hold fills, so that one has to run earlier in the frame
// for the buttons to light and toggle by the current position.
void draw_sounds_and_scenes(FaceFrame& f) {
    const FaceGeometry& g = f.geometry;
    const FacePalette& c = f.palette;
    const wx::Painter& p = f.painter;
    // 1. Sound row.
    std::vector<std::size_t> buttons = {0, 4, 2, 1};
    // The down spot gets a button only on the stick, and only when the map gives that direction a
    // sound of its own.
    if (!f.wheels && f.state.map.y_down != 0) buttons.push_back(3);
    const float x1 = g.column_left[1], W = g.column_right[1] - x1;
    const float n = static_cast<float>(buttons.size());
    // The gaps of 8 points come off first and the rest is shared equally: 400 points and four
    // buttons give (400 - 24) / 4 = 94 each.
    const float bw = (W - 8.0f * (n - 1.0f)) / n;
    for (std::size_t b = 0; b < buttons.size(); ++b) {
        const std::size_t slot = buttons[b];
        const Rect r{x1 + b * (bw + 8.0f), g.strip_top, x1 + b * (bw + 8.0f) + bw, g.strip_bottom};
        // Mixing an lvalue with a temporary makes the whole expression a temporary string, and
        // binding it to a const reference keeps it alive for this pass. A slot beyond the stored
        // sounds shows an empty name.
        const std::string& sound = slot < f.state.sounds.size() ? f.state.sounds[slot].preset : std::string();
        // The id comes from the slot, not from the place in the row, so each button keeps its
        // identity and its open menu when the row changes.
        const SoundSpotResponse pick =
            draw_sound_spot(f.ui, c.shade, r, f.ui.make_id("pv_sound", static_cast<std::uint64_t>(slot)),
                            f.wheels ? k_slots[slot].wheel_label : k_slots[slot].stick_label, sound, c.sounds[slot], f.weights[slot]);
        if (pick.picked) {
            json::Value args = json::Value::object();
            args["slot"] = k_slots[slot].name;
            args["sound"] = *pick.picked;
            run_pravolt_set(f, std::move(args));
        }
        if (pick.clicked) {
            // A spot that already carries more than 0.9 of the blend counts as selected, so a
            // second click on it sends the stick back to the centre.
            const bool home = slot == 0 || f.weights[slot] > 0.9f;
            set_params(f.ctx, {{"x", home ? 0.0 : k_slots[slot].x}, {"y", home ? 0.0 : k_slots[slot].y}});
        }
    }
    // 2. Display.
    const float x2 = g.column_left[2], x2r = g.column_right[2];
    // The display takes about a third of the column within fixed limits: a content height of 200
    // gives 68 points.
    const float h = std::clamp(0.34f * (g.content_bottom - g.content_top), 54.0f, 96.0f);
    const Rect box{x2, g.content_top, x2r, g.content_top + h};
    p.rect_filled(to_wx(box), wx::CornerRadii::same(5.0f), wx::Color::hex(0x050608));
    p.rect_stroke(to_wx(box), wx::CornerRadii::same(5.0f), wx::Stroke{1.0f, at_alpha(wx::Color::white(), 30)});
    const Rect plate{box.left + 4.0f, box.top + 4.0f, box.right - 4.0f, box.top + 4.0f + 0.36f * h};
    p.rect_filled(to_wx(plate), wx::CornerRadii::same(2.0f), c.accent);
    // Perceived brightness of the accent from 0 to 1, used to keep the scene name readable. Pure
    // green comes to 0.587 and gets dark text, pure red to 0.299 and gets white.
    const float accent_luma = (0.299f * c.accent.r + 0.587f * c.accent.g + 0.114f * c.accent.b) / 255.0f;
    p.text({plate.left + 6.0f, plate.centre_y()}, wx::Align2::left_center(), f.state.scene.empty() ? "Your own" : f.state.scene,
           {12.5f, wx::Family::proportional}, accent_luma > 0.5f ? wx::Color::hex(0x080a10) : wx::Color::white(), 0.0f,
           std::max(plate.width() - 12.0f, 1.0f));
    const auto [line1, line2] = display_lines(f);
    const float y1 = plate.bottom + 0.34f * (box.bottom - plate.bottom);
    p.text({box.centre_x(), y1}, wx::Align2::center_center(), line1, {12.5f, wx::Family::proportional}, wx::Color::hex(0xe8eef4));
    p.text({box.centre_x(), y1 + 15.0f}, wx::Align2::center_center(), line2, {10.0f, wx::Family::monospace},
           at_alpha(wx::Color::hex(0xe8eef4), 165));
    // 4. Scene dial.
    DialMemory& dial = f.ui.ctx().memory().get_or<DialMemory>(f.ui.make_id("pv_dial_memory"));
    const float top = box.bottom + 8.0f, bottom = g.content_bottom - 24.0f - 8.0f;
    // The dial is as large as the column width and the space above the step buttons allow, within
    // 30 to 92 points.
    const float d = std::clamp(std::min(x2r - x2, bottom - top), 30.0f, 92.0f);
    const wx::Vec2 centre{(x2 + x2r) / 2.0f, (top + bottom) / 2.0f};
    const wx::Rect dial_rect = wx::Rect::from_center_size(centre, {d, d});
    const wx::Response dr = f.ui.interact(dial_rect, f.ui.make_id("pv_dial"), wx::Sense::click_and_drag());
    if (dr.dragged) {
        // Screen y grows downwards, so the sign is flipped: dragging up adds travel and moves to
        // later scenes.
        dial.travel -= dr.drag_delta.y;
        dial.angle += -0.03f * dr.drag_delta.y;
    }
    if (dr.hovered) {
        const float s = f.ui.scroll_delta().y * 40.0f;  // lines to points
        // Scrolling adds half its points as travel, and the angle keeps the drag's ratio of 0.03
        // radians per point of travel. One line is 20 points of travel, so two lines make one step
        // and leave 14.
        dial.travel += 0.5f * s;
        dial.angle += 0.015f * s;
    }
    // Every 26 points of travel become one step and the remainder stays for the next frame, so
    // slow movement still adds up: 30 points give one step and leave 4.
    int steps = 0;
    while (dial.travel > 26.0f) dial.travel -= 26.0f, ++steps;
    while (dial.travel < -26.0f) dial.travel += 26.0f, --steps;
    // Leftover travel is dropped once the pointer has left and let go, so the next gesture starts
    // from zero.
    if (!dr.hovered && !dr.held) dial.travel = 0.0f;
    p.circle_filled({centre.x, centre.y + 2.5f}, 0.52f * d, at_alpha(wx::Color::black(), 127));
    p.circle_stroke(centre, d / 2.0f + 3.0f, wx::Stroke{2.0f, at_alpha(c.accent, dr.hovered || dr.held ? 242 : 140)});
    if (auto img = pravolt_texture(f.ui.ctx(), f.look.knob_style == "metal" ? "pravolt-knob-metal" : "pravolt-knob"))
        p.image(img->id, dial_rect, 0.0f, {{0, 0}, {1, 1}}, brightened(c.knob, 1.25f));
    else
        p.circle_filled(centre, d / 2.0f, c.knob);
    // The dial face is drawn the same at every angle; these three dots, 120 degrees apart, are
    // what shows it turning.
    for (int k = 0; k < 3; ++k) {
        const float a = static_cast<float>(k) * 2.0f * std::numbers::pi_v<float> / 3.0f + dial.angle;
        p.circle_filled({centre.x + 0.3f * d * std::cos(a), centre.y + 0.3f * d * std::sin(a)}, 1.6f, at_alpha(c.ink, 140));
    }
    const wx::Id list_id = f.ui.make_id("pv_scene_list");
    widgets::toggle_popup(f.ui, list_id, dr);
    // The choice is only noted here and applied at the end, together with the steps from the dial
    // and the buttons.
    std::optional<std::string> chosen;
    f.ui.popup_below(list_id, dial_rect, 0.0f, [&](wx::Ui& menu) {
        for (const Scene& scene : pravolt_scenes()) {
            const bool picked = menu.menu_selectable(scene.name, scene.name == f.state.scene, scene.about);
            if (picked) chosen = scene.name;
        }
    });
    f.ui.hover_text(dr, "Scenes: drag or scroll to walk through them, click for the list. A scene is five sounds that work as one instrument.");
    // 6. Step buttons.
    const float sw = (x2r - x2 - 8.0f) / 2.0f;
    for (int b = 0; b < 2; ++b) {
        const Rect r{x2 + b * (sw + 8.0f), g.content_bottom - 24.0f, x2 + b * (sw + 8.0f) + sw, g.content_bottom};
        const wx::Response resp = f.ui.interact(to_wx(r), f.ui.make_id("pv_step", b), wx::Sense::click_only());
        draw_faceplate_button(p, c.shade, r, resp.hovered, resp.held, c.accent, 0.2f);
        p.text({r.centre_x(), r.centre_y()}, wx::Align2::center_center(), b == 0 ? "\u2212" : "+", {14.0f, wx::Family::proportional},
               wx::Color::hex(0xe6e8ee));
        // The buttons feed the same counter as the dial, so both share next_scene and its
        // wrapping.
        if (resp.clicked) steps += b == 0 ? -1 : 1;
    }
    // 7. The scene change.
    if (chosen) {
        json::Value args = json::Value::object();
        args["scene"] = *chosen;
        run_pravolt_set(f, std::move(args));
    } else if (auto next = next_scene(f.state.scene, steps)) {
        json::Value args = json::Value::object();
        args["scene"] = pravolt_scenes()[*next].name;
        run_pravolt_set(f, std::move(args));
    }
}

}  // namespace quelvor::panel
