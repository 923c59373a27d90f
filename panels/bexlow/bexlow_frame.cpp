// The chord panel's frame, its drawing utilities and its header row.
#include <algorithm>
#include <cmath>

#include "bexlow/bexlow_panel.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/theory.h"
#include "param/panel_jobs.h"
#include "pravolt/picture.h"
#include "services/embedded.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/image.h"
#include "widgets/palette.h"

namespace quelvor::panel {

namespace pal = widgets::palette;
namespace bc = bexlow_colour;

namespace {

constexpr wx::Color k_card = wx::Color::hex(0x202327);
constexpr float k_caps_size = 9.5f;
constexpr float k_caps_spacing = 0.9f;

// The brand mark's texture, decoded once per editor (also when it fails).
struct BexlowMark {
    std::shared_ptr<const widgets::PanelTexture> texture;
    // Tells "not loaded yet" from "loading failed"; a null texture alone could mean either.
    bool tried = false;
};

// Fetches the record kept in the context's memory under a fixed id, and loads the picture the
// first time. If the embedded file is absent or can't be decoded, this and later calls return
// nullopt.
std::optional<wx::TextureId> brand_mark(wx::Ui& ui) {
    BexlowMark& mark = ui.ctx().memory().get_or<BexlowMark>(wx::Id{0xb3c1'0a5e'6d4a'7a11ull});
    if (!mark.tried) {
        // Set before the attempt, so a failure is not repeated on every frame.
        mark.tried = true;
        if (auto bytes = embedded_file("bexlow/mark.png")) {
            if (auto img = decode_picture_bytes(std::string(*bytes))) {
                const wx::TextureId id =
                    ui.ctx().load_texture("bexlow-mark", img->width, img->height, std::move(img->rgba));
                mark.texture = std::make_shared<const widgets::PanelTexture>(ui.ctx(), id);
            }
        }
    }
    if (!mark.texture) return std::nullopt;
    return mark.texture->id();
}

// A tooltip over a rectangle that a widget drawn on top of it owns.
void hover_over(const wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view text) {
    wx::Response resp;
    resp.id = id;
    resp.rect = r;
    auto ptr = ui.pointer();
    resp.hovered = ptr && r.contains(*ptr) && ui.clip_rect().contains(*ptr);
    ui.hover_text(resp, text);  // also when not hovered: that resets the tooltip's delay
}

// Lays out the row from both ends: the step and set buttons from the left, the key, scale and mode
// boxes at fixed distances from the right. The genre and description get what remains between
// them, if that is enough.
void draw_header(PanelContext& ctx, wx::Ui& ui, float x0, float y0, float right, BexlowPanelState& state) {
    const wx::Painter p = ui.painter();
    const float W = right - x0;

    // Set steps.
    const auto& sets = bexlow::chord_sets();
    // Stays empty when no set's slug equals state.set_id; bexlow_step_set then picks the first set
    // for either direction.
    std::optional<std::size_t> current;
    for (std::size_t i = 0; i < sets.size(); ++i)
        if (bexlow::slugify(sets[i].name) == state.set_id) {
            current = i;
            break;
        }
    for (int k = 0; k < 2; ++k) {
        // The buttons start at x0 + 32 and x0 + 56 and are 22 wide, so they end at x0 + 78, 4
        // points before the set button.
        const wx::Rect r = wx::Rect::from_min_size({x0 + 32.0f + 24.0f * static_cast<float>(k), y0 + 3.0f}, {22, 24});
        const wx::Response resp = ui.interact(r, ui.make_id("bxl_step", k), wx::Sense::click_only());
        widgets::paint_toggle_button(ui, r, resp, k == 0 ? "\u2039" : "\u203a", false, pal::accent);
        ui.hover_text(resp, k == 0 ? "Previous chord set" : "Next chord set");
        // The check for an empty library is needed because bexlow_step_set returns 0 for it too,
        // and sets[0] would not exist.
        if (resp.clicked && !sets.empty()) {
            const std::size_t pick = bexlow_step_set(current, sets.size(), k == 0 ? -1 : 1);
            run_panel_command(ctx, "bexlow_set", json::Value{{"track", "plugin"}, {"set", sets[pick].name}});
        }
    }

    // Set button.
    const float bw = bexlow_set_button_width(x0, right);
    const wx::Rect sb{{x0 + 82.0f, y0 + 3.0f}, {x0 + 82.0f + bw, y0 + 27.0f}};
    const wx::Response sr = ui.interact(sb, ui.make_id("bxl_set_button"), wx::Sense::click_only());
    p.rect(sb, wx::CornerRadii::same(3), state.browser_open ? wx::Color::hex(0x584c38)
                                         : sr.hovered        ? pal::hovered_fill
                                                             : pal::control_fill);
    p.rect_stroke(sb, wx::CornerRadii::same(3), {1.0f, pal::outline});
    paint_box_text(p, {{sb.min.x + 9.0f, sb.min.y}, {sb.max.x - 22.0f, sb.max.y}}, state.set_name, 12.5f, pal::text);
    const float cx = sb.max.x - 11.0f, cy = sb.center().y;
    const wx::Vec2 tri[3] = {{cx - 3.5f, cy - 1.5f}, {cx + 3.5f, cy - 1.5f}, {cx, cy + 2.5f}};
    p.convex_polygon(tri, pal::dim_text);
    ui.hover_text(sr, "Browse chord sets by genre and mood");
    // The header is drawn before the body, so draw_bexlow_panel already sees the new value in this
    // frame.
    if (sr.clicked) state.browser_open = !state.browser_open;

    // Key, scale, mode.
    const wx::Rect key_box{{right - 336.0f, y0 + 4.0f}, {right - 280.0f, y0 + 26.0f}};
    const wx::Rect scale_box{{right - 276.0f, y0 + 4.0f}, {right - 158.0f, y0 + 26.0f}};
    const wx::Rect mode_box{{right - 150.0f, y0 + 4.0f}, {right, y0 + 26.0f}};

    // The right edge of the free space. The KEY caption is drawn only from a width of 820, the
    // same threshold at which bexlow_set_button_width reserves more room; the two should change
    // together.
    float limit = key_box.min.x;
    if (W >= 820.0f) {
        const wx::Rect cap = paint_caps(p, {key_box.min.x - 7.0f, y0 + 15.0f}, wx::Align2::right_center(), "KEY", pal::faint_text);
        limit = cap.min.x;
    }
    limit -= 14.0f;
    const float start = sb.max.x + 12.0f;
    // The genre needs more than 60 points of room, the moods and description more than 300. With
    // x0 = 8 and right = 1272 the text starts at about 317 and the caption moves the limit to
    // somewhat under 915, so both are shown.
    if (limit - start > 60.0f) {
        const wx::Rect g = paint_caps(p, {start, y0 + 15.0f}, wx::Align2::left_center(), state.set_genre, pal::accent);
        if (limit - start > 300.0f) {
            const std::string line = state.set_moods + "  \u00b7  " + state.set_about;
            paint_box_text(p, {{g.max.x + 10.0f, y0}, {limit, y0 + 30.0f}}, line, 11.0f, pal::dim_text);
        }
    }

    // Built on the first draw and then kept. state.tonic is the index into this list, and a choice
    // is sent as the name at that index.
    static const std::vector<std::string> key_names(k_bexlow_key_names.begin(), k_bexlow_key_names.end());
    if (auto pick = widgets::draw_dropdown(ui, key_box, ui.make_id("bxl_key"), key_names, state.tonic))
        run_panel_command(ctx, "bexlow_set", json::Value{{"track", "plugin"}, {"key", key_names[*pick]}});

    // Has the same order as bexlow::k_scales, which the lines below rely on: the drop-down shows
    // names, but the command is given the id at the same index.
    static const std::vector<std::string> scale_names = [] {
        std::vector<std::string> v;
        for (const auto& s : bexlow::k_scales) v.emplace_back(s.name);
        return v;
    }();
    if (auto pick = widgets::draw_dropdown(ui, scale_box, ui.make_id("bxl_scale"), scale_names, state.scale))
        run_panel_command(ctx, "bexlow_set",
                          json::Value{{"track", "plugin"}, {"scale", std::string(bexlow::k_scales[*pick].id)}});

    static const std::vector<std::string> modes = {"Chords", "Scale lock"};
    // The parameter is a number, so anything above 0.5 selects Scale lock. A choice is written
    // back as exactly 0 or 1.
    const std::size_t mode = param_value(ctx.view, "mode") > 0.5 ? 1 : 0;
    hover_over(ui, mode_box, ui.make_id("bxl_mode_tip"),
               "Chords: keys play chords. Scale lock: no chords; every note (a melody) snaps into the key.");
    if (auto pick = widgets::draw_segmented_choice(ui, mode_box, ui.make_id("bxl_mode"), modes, mode, bc::teal))
        apply_params_json(ctx, json::Value{{"mode", static_cast<double>(*pick)}});
}

}  // namespace

// The index is the number of semitones above C, so G is 7. The order must stay, as the key
// drop-down uses these positions for state.tonic.
const std::array<std::string_view, 12> k_bexlow_key_names = {"C",  "Db", "D",  "Eb", "E",  "F",
                                                             "F#", "G",  "Ab", "A",  "Bb", "B"};

// Steps with wrap-around: of 5 sets, back from 0 gives (0 + 5 - 1) % 5 = 4 and forward from 4
// gives 0. Adding n before subtracting keeps the unsigned value from going below zero. An unknown
// or outdated position gives 0.
std::size_t bexlow_step_set(std::optional<std::size_t> current, std::size_t n, int dir) noexcept {
    if (!current || n == 0 || *current >= n) return 0;
    return dir < 0 ? (*current + n - 1) % n : (*current + 1) % n;
}

// Takes 17% of the width within 140 to 220, then yields to the controls on the right, but never
// goes below 70. A width of 1264 gives about 215. With x0 = 8 and right = 508 the share is raised
// to 140, only 508 - 348 - 88 - 10 = 62 is free, and the result is 70.
float bexlow_set_button_width(float x0, float right) noexcept {
    const float W = right - x0;
    const float reserved = W >= 820.0f ? 496.0f : 348.0f;
    float w = std::clamp(0.17f * W, 140.0f, 220.0f);
    w = std::min(w, right - reserved - (x0 + 80.0f) - 10.0f);
    return std::max(w, 70.0f);
}

// ---- drawing utilities

void apply_wheel_scroll(const wx::Ui& ui, wx::Rect list, float content_height, float& offset) {
    const wx::Rect clip = ui.clip_rect();
    wx::Rect r = list;
    // A NaN edge of the clip area counts as no limit, and the list's own edge stays.
    if (!std::isnan(clip.min.x)) r.min.x = std::max(r.min.x, clip.min.x);
    if (!std::isnan(clip.min.y)) r.min.y = std::max(r.min.y, clip.min.y);
    if (!std::isnan(clip.max.x)) r.max.x = std::min(r.max.x, clip.max.x);
    if (!std::isnan(clip.max.y)) r.max.y = std::min(r.max.y, clip.max.y);
    // A popup over the list (a sound card's drop-down, say) takes the wheel itself.
    if (ui.pointer_over(r)) offset -= ui.scroll_delta().y * 40.0f;  // lines to points
    // The limit uses the list's full height, not the clipped part: 280 points of content in a list
    // of 200 can scroll by 80, and content that fits can't scroll. The clamp runs without wheel
    // movement too, which corrects an offset left over from a longer list.
    const float largest = std::max(content_height - (list.max.y - list.min.y), 0.0f);
    // Needed before the clamp, because comparisons with NaN are false and min and max would pass
    // it through.
    if (std::isnan(offset)) offset = 0.0f;
    offset = std::min(std::max(offset, 0.0f), largest);
}

// Returns the painted extent, which the header uses to place the text beside a caption.
wx::Rect paint_caps(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, wx::Color colour) {
    return p.text(at, anchor, text, {k_caps_size, wx::Family::proportional}, colour, k_caps_spacing);
}

// Returns the area for the content. It starts 24 points below the top even when the title is
// empty, so cards with and without a title line up.
wx::Rect paint_section_card(const wx::Painter& p, wx::Rect card, std::string_view title, wx::Color mark) {
    p.rect(card, wx::CornerRadii::same(5), k_card, {1.0f, pal::outline});
    if (!title.empty()) {
        p.rect_filled(wx::Rect::from_min_size({card.min.x + 9.0f, card.min.y + 8.0f}, {3, 9}), wx::CornerRadii::same(1),
                      mark);
        paint_caps(p, {card.min.x + 17.0f, card.min.y + 12.5f}, wx::Align2::left_center(), title, pal::dim_text);
    }
    return {{card.min.x + 8.0f, card.min.y + 24.0f}, {card.max.x - 8.0f, card.max.y - 6.0f}};
}

// Tries sizes in steps of half a point until the text fits. The smallest size is returned without
// being measured, so a caller has to check the width itself, as paint_fitted_label does.
float fitted_label_size(const wx::Painter& p, std::string_view text, float start, float minimum, float max_width) {
    float s = start;
    while (s > minimum) {
        if (p.text_size(text, {s, wx::Family::proportional}).x <= max_width) break;
        s -= 0.5f;
    }
    return s;
}

void paint_fitted_label(const wx::Painter& p, wx::Vec2 at, wx::Align2 anchor, std::string_view text, float start,
                        float minimum, float max_width, wx::Color colour) {
    const float s = fitted_label_size(p, text, start, minimum, max_width);
    if (p.text_size(text, {s, wx::Family::proportional}).x > max_width) {
        // Reached when even the smallest size is too wide. The text then goes into a box of the
        // allowed width; for a right anchor the box ends at at.x, for a centred one it lies evenly
        // around it.
        const float w = std::max(max_width, 1.0f);
        const float left = anchor.h == wx::HAlign::right ? at.x - w : at.x - w * 0.5f;
        paint_box_text(p, {{left, at.y - (s + 4.0f) * 0.5f}, {left + w, at.y + (s + 4.0f) * 0.5f}}, text, s, colour);
        return;
    }
    p.text(at, anchor, text, {s, wx::Family::proportional}, colour);
}

wx::Rect paint_box_text(const wx::Painter& p, wx::Rect box, std::string_view text, float size, wx::Color colour) {
    // Keeps the width limit positive even when a caller's box has shrunk to nothing or its edges
    // have crossed.
    const float w = std::max(box.width(), 1.0f);
    return p.text({box.min.x, box.center().y}, wx::Align2::left_center(), text, {size, wx::Family::proportional}, colour,
                  0.0f, w);
}

// ---- the frame

void draw_bexlow_panel(PanelContext& ctx, wx::Ui& ui, const Rect& rect, CommandContext& command,
                       BexlowPanelState& state) {
    // Comes first because the header and the body read the state it is given, such as the set's
    // name and id.
    update_bexlow_view(state, command);
    const BexlowMeterFrame meter = read_bexlow_meter(state, ctx.taps.get());
    if (meter.repaint) ui.request_repaint();
    update_bexlow_suggestions(state, command);

    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, pal::background);
    const float x0 = rect.left + 8.0f, y0 = rect.top + 8.0f, right = rect.right - 8.0f, bottom = rect.bottom - 8.0f;
    // Without a mark the space stays blank; the header's positions are fixed and don't move.
    if (auto mark = brand_mark(ui)) p.image(*mark, wx::Rect::from_min_size({x0, y0 + 2.0f}, {26, 26}));
    draw_header(ctx, ui, x0, y0, right, state);

    // On a very low panel the bottom is held at the top edge, so the height is zero and not
    // negative.
    const wx::Rect body{{x0, y0 + 36.0f}, {right, std::max(bottom, y0 + 36.0f)}};
    if (state.browser_open) draw_bexlow_set_browser(ctx, ui, body, state);
    else draw_bexlow_play_area(ctx, ui, body, state, meter.sounding, meter.held);
    // Runs after either body, so also on frames where the browser has taken the place of the play
    // area.
    release_orphan_hold(ctx, ui, state);
}

}  // namespace quelvor::panel
