// The LOOK button and the look editor that takes the knob block's place while
// open: built-in looks, every colour, pads, artwork and its wash, knob caps,
// the left side, "Done" and "Use for every new Pravolt". Changes reach the
// engine as the state's "theme" once no pointer button is held.
#include <algorithm>
#include <cmath>

#include "fx/cards.h"
#include "param/panel_jobs.h"
#include "pravolt/faceplate.h"
#include "widgets/choice.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {

wx::Color rgb(Rgb8 c) { return wx::Color::rgb(c.r, c.g, c.b); }
const wx::Color k_text = wx::Color::hex(0xdcdfe8);
// The same colours as the default Theme::pads. The "Eight" chip writes these, so it does not bring
// back pad colours chosen earlier.
const std::vector<Rgb8> k_eight = {{0xff, 0x5f, 0xa8}, {0xff, 0x9d, 0x3c}, {0xf7, 0xd6, 0x3e}, {0xb6, 0xf2, 0x4a},
                                   {0x45, 0xe0, 0xb0}, {0x4f, 0xd8, 0xff}, {0x7d, 0x8c, 0xff}, {0xc9, 0x7c, 0xff}};

// Lays controls out left to right, wrapping within the width.
struct Flow {
    // x and y are where the next control goes, and line is the tallest control placed on the
    // current row so far.
    float left, right, x, y, line = 0.0f;
    Rect place(float w, float h) {
        // With left 0 and right 200, two swatches 84 wide leave x at 176; a third would end at
        // 260, so it moves to x 0, one row height plus 4 lower. The x > left test lets a control
        // wider than the row stay on an empty row instead of leaving a blank one above it.
        if (x + w > right && x > left) {
            x = left;
            y += line + 4.0f;
            line = 0.0f;
        }
        const Rect r{x, y, x + w, y + h};
        x += w + 4.0f;
        line = std::max(line, h);
        return r;
    }
    // Moves down only when something stands on the current row, so a second call in a row adds no
    // space.
    void newline(float gap = 4.0f) {
        if (x > left) y += line + gap;
        x = left;
        line = 0.0f;
    }
};

float text_w(const wx::Painter& p, std::string_view t, float size = 11.0f) {
    return p.text_size(t, {size, wx::Family::proportional}).x;
}

void label(Flow& flow, const wx::Painter& p, std::string_view text) {
    const Rect r = flow.place(text_w(p, text) + 6.0f, 20.0f);
    p.text({r.left, r.centre_y()}, wx::Align2::left_center(), text, {11.0f, wx::Family::proportional}, k_text);
}

// Reports a click even when the option is already on; callers that care test that themselves. The
// id is made from the text, so two chips in the editor must not share a label.
bool choice(Flow& flow, const wx::Ui& ui, const wx::Painter& p, std::string_view text, bool on, wx::Color accent) {
    const Rect r = flow.place(text_w(p, text) + 16.0f, 20.0f);
    return widgets::draw_chip(const_cast<wx::Ui&>(ui), to_wx(r), ui.make_id("pv_look_choice", text), text, on, accent).clicked;
}

// A swatch that opens three channel sliders; true when the colour changed.
bool colour_button(const wx::Ui& ui, const Rect& r, wx::Id id, Rgb8& colour) {
    const wx::Painter p = ui.painter();
    const wx::Response resp = ui.interact(to_wx(r), id, wx::Sense::click_only());
    p.rect(to_wx(r), wx::CornerRadii::same(3.0f), rgb(colour), wx::Stroke{1.0f, at_alpha(wx::Color::white(), resp.hovered ? 140 : 63)});
    widgets::toggle_popup(ui, id, resp);
    bool changed = false;
    // The popup uses the swatch's own id, the same one given to toggle_popup, which ties it to
    // this swatch.
    ui.popup_below(id, to_wx(r), 180.0f, [&](wx::Ui& pop) {
        // Pointers into the caller's colour, so a drag changes it in place.
        std::uint8_t* ch[3] = {&colour.r, &colour.g, &colour.b};
        const wx::Color tint[3] = {wx::Color::hex(0xe05050), wx::Color::hex(0x50c060), wx::Color::hex(0x5080e0)};
        for (int k = 0; k < 3; ++k) {
            const wx::Rect s = pop.allocate({160.0f, 16.0f});
            const wx::Response d = pop.interact(s, pop.make_id("chan", k), wx::Sense::drag_only());
            if (d.held) {
                // Clamped, so a pointer dragged past an end gives 0 or 255. On the slider 160
                // wide, a pointer 40 from the left gives 0.25, and 0.25 times 255 rounds to 64.
                const float t = std::clamp((d.pointer.x - s.min.x) / s.width(), 0.0f, 1.0f);
                const auto v = static_cast<std::uint8_t>(std::lround(t * 255.0f));
                // Holding the pointer still is not reported as a change, so the caller does not
                // mark the look as edited for it.
                if (v != *ch[k]) *ch[k] = v, changed = true;
            }
            const wx::Painter pp = pop.painter();
            pp.rect_filled({{s.min.x, s.center().y - 2.0f}, {s.max.x, s.center().y + 2.0f}}, wx::CornerRadii::same(2.0f),
                           wx::Color::hex(0x2a2e33));
            pp.circle_filled({s.min.x + s.width() * static_cast<float>(*ch[k]) / 255.0f, s.center().y}, 5.0f, tint[k]);
        }
    });
    return changed;
}

void draw_swatch(const wx::Ui& ui, const wx::Painter& p, const Rect& r, const Theme& look, bool current) {
    p.rect_filled(to_wx(r), wx::CornerRadii::same(5.0f), rgb(look.deck));
    if (auto art = plate_texture(ui.ctx(), look.plate)) {
        // Shows only the middle of the artwork, half its width and a little over a third of its
        // height.
        p.image_rounded(art->id, to_wx(r), wx::CornerRadii::same(5.0f), {{0.25f, 0.32f}, {0.75f, 0.68f}});
        // A dark strip keeps the name readable over the picture. Its width is estimated at 6.4 a
        // byte: "Midnight" gives 20 + 51.2 = 71.2, and longer names stop at the swatch's edge.
        p.rect_filled(to_wx(Rect{r.left, r.top, std::min(r.right, r.left + 20.0f + 6.4f * static_cast<float>(look.name.size())), r.bottom}),
                      wx::CornerRadii::same(5.0f), wx::Color::premultiplied(0, 0, 0, 153));
    }
    p.rect_stroke(to_wx(r), wx::CornerRadii::same(5.0f),
                  current ? wx::Stroke{2.0f, wx::Color::white()} : wx::Stroke{1.0f, wx::Color::premultiplied(63, 63, 63, 63)});
    p.circle_filled({r.left + 11.0f, r.centre_y()}, 4.0f, rgb(look.accent));
    p.text({r.left + 20.0f, r.centre_y()}, wx::Align2::left_center(), look.name, {11.0f, wx::Family::proportional},
           look.plate.empty() ? rgb(look.ink) : wx::Color::white());
}

// Covers all fourteen fields. A field added to Theme must be added here too, or an edit to it
// alone would not set look_changed and would not be sent.
bool same_look(const Theme& a, const Theme& b) {
    // plate_fade by float equality: a NaN never compares equal.
    return a.name == b.name && a.deck == b.deck && a.ink == b.ink && a.knob == b.knob && a.stick == b.stick &&
           a.accent == b.accent && a.pads == b.pads && a.keys == b.keys && a.sharps == b.sharps && a.sounds == b.sounds &&
           a.layout == b.layout && a.plate == b.plate && a.knob_style == b.knob_style && a.plate_fade == b.plate_fade;
}

}  // namespace

bool draw_look_button(FaceFrame& f) {
    const FaceGeometry& g = f.geometry;
    PravoltPanelMemory& m = f.memory;
    const Rect r{g.column_left[2], g.strip_top, g.column_right[2], g.strip_bottom};
    const wx::Response resp = f.ui.interact(to_wx(r), f.ui.make_id("pv_theme"), wx::Sense::click_only());
    // Toggled before drawing, so the button shows its new state in the same frame.
    if (resp.clicked) m.look_editor_open = !m.look_editor_open;
    draw_faceplate_button(f.painter, f.palette.shade, r, resp.hovered, resp.held, f.palette.accent, m.look_editor_open ? 1.0f : 0.2f);
    paint_caption(f.painter, r.centre_x(), r.centre_y(), wx::Align2::center_center(), "LOOK",
                  m.look_editor_open ? f.palette.accent : wx::Color::hex(0xe6e8ee));
    f.ui.hover_text(resp, "Make it yours: pick a look or change every colour");
    // While the editor is open its latest look waits in pending_look. Once it is closed, by this
    // button or by "Done", the look moves to instance_look here. The reset is needed because a
    // moved-from optional still counts as holding a value, and the next frame would move an
    // emptied look.
    if (!m.look_editor_open && m.pending_look) {
        m.instance_look = std::move(m.pending_look);
        m.pending_look.reset();
    }
    return m.look_editor_open;
}

// Works on a copy of the frame's look. The controls change the copy in place, the end of the frame
// compares it with the snapshot, and the result is sent to the engine, saved, or both, and then
// kept in pending_look.
void draw_look_editor(FaceFrame& f) {
    const FaceGeometry& g = f.geometry;
    PravoltPanelMemory& m = f.memory;
    const wx::Painter& p = f.painter;
    const Rect R{g.column_left[3], g.content_top, g.column_right[3], g.strip_bottom};
    p.rect_filled(to_wx(R), wx::CornerRadii::same(10.0f), wx::Color::premultiplied(11, 12, 17, 239));
    p.rect_stroke(to_wx(R), wx::CornerRadii::same(10.0f), wx::Stroke{1.0f, at_alpha(f.palette.accent, 153)});
    Theme work = f.look;
    // Taken before the picture reply and the controls, so changes from either show up in the
    // comparison at the end.
    const Theme snapshot = work;
    bool edited = false, picture_wanted = false, done = false, save_wanted = false;
    // Answers the pick_file call at the end of an earlier frame, matched by the key "pv_plate".
    if (auto reply = take_reply(f.ctx.jobs, "pv_plate"); reply && reply->is_reply() && reply->value().is_string()) {
        // The "file:" prefix sets a picture of the user's own apart from the named artworks, and
        // the picture chip below tests for it.
        work.plate = "file:" + reply->value().get<std::string>();
        work.name = "Mine";
    }
    const wx::Ui ui = f.ui.child(to_wx(R.inset(12.0f)), f.ui.make_id("pv_look"));
    const wx::Painter in = ui.painter();
    const Rect C = R.inset(12.0f);
    const wx::Color accent = f.palette.accent;
    // The rows scroll with the wheel when they do not fit.
    struct Scroll {
        float offset = 0.0f, content = 0.0f;
    };
    // Held in the context's memory, so it lasts between frames. content is the height measured at
    // the end of the previous frame.
    Scroll& scroll = ui.ctx().memory().get_or<Scroll>(ui.make_id("pv_look_scroll"));
    if (auto ptr = ui.pointer(); ptr && C.contains({ptr->x, ptr->y})) scroll.offset -= ui.scroll_delta().y * 30.0f;
    // With rows 500 high in an area of 400, the offset stays within 0 to 100. The inner max keeps
    // the upper bound from going below 0 when the rows fit.
    scroll.offset = std::clamp(scroll.offset, 0.0f, std::max(scroll.content - C.height(), 0.0f));
    // Starting above the visible top by the offset moves everything placed through the flow.
    Flow flow{C.left, C.right, C.left, C.top - scroll.offset};
    // Looks.
    for (const Theme& look : builtin_looks()) {
        const Rect r = flow.place(84.0f, 26.0f);
        const wx::Response resp = ui.interact(to_wx(r), ui.make_id("pv_look_swatch", look.name), wx::Sense::click_only());
        // The current look is matched by name, so once an edit renames it to "Mine" no built-in
        // swatch is marked.
        draw_swatch(ui, in, r, look, look.name == work.name);
        if (resp.clicked) {
            // Picking a look keeps the chosen left side. edited is not set either, so the look
            // keeps its built-in name.
            const std::string layout = work.layout;
            work = look;
            work.layout = layout;
        }
    }
    flow.newline(6.0f);
    // Colours.
    struct Cell {
        const char* text;
        Rgb8* colour;
    };
    // Each cell points into work, so colour_button edits the look directly. The order is that of
    // the screen, not of the array: "Left sound" is sounds[4] and comes before "Down sound", which
    // is sounds[3].
    const Cell cells[12] = {{"Faceplate", &work.deck},       {"Lettering", &work.ink},          {"Knobs", &work.knob},
                            {"Stick", &work.stick},          {"Lights", &work.accent},          {"Keys", &work.keys},
                            {"Sharps", &work.sharps},        {"Home sound", &work.sounds[0]},   {"Up sound", &work.sounds[1]},
                            {"Right sound", &work.sounds[2]}, {"Left sound", &work.sounds[4]}, {"Down sound", &work.sounds[3]}};
    const float half = C.width() / 2.0f;
    // Six rows of two must match the twelve cells. The grid is placed by hand from flow.y, without
    // flow.place.
    for (int row = 0; row < 6; ++row) {
        const float y = flow.y + static_cast<float>(row) * 22.0f;
        if (row % 2 == 1) in.rect_filled(to_wx(Rect{C.left, y - 1.0f, C.right, y + 21.0f}), {}, ui.ctx().style().faint_fill);
        for (int col = 0; col < 2; ++col) {
            const Cell& cell = cells[row * 2 + col];
            const Rect sw{C.left + col * half, y + 2.0f, C.left + col * half + 22.0f, y + 18.0f};
            if (colour_button(ui, sw, ui.make_id("pv_look_colour", row * 2 + col), *cell.colour)) edited = true;
            in.text({sw.right + 6.0f, sw.centre_y()}, wx::Align2::left_center(), cell.text, {11.0f, wx::Family::proportional}, k_text);
        }
    }
    // The flow did not see the grid, so its height is added here: 6 rows of 22 plus a gap of 4
    // make 136.
    flow.y += 6.0f * 22.0f + 4.0f;
    // Pads.
    label(flow, in, "Pads");
    // Read once before the chips, so both judge the same state even if the first one changes the
    // list. An empty list counts as one colour.
    const bool eight = work.pads.size() >= 2;
    // Keeps the first pad and drops the rest. The test on eight makes a click on the active chip
    // do nothing.
    if (choice(flow, ui, in, "One colour", !eight, accent) && eight) work.pads.resize(1), edited = true;
    if (choice(flow, ui, in, "Eight", eight, accent) && !eight) work.pads = k_eight, edited = true;
    for (std::size_t i = 0; i < work.pads.size(); ++i)
        if (colour_button(ui, flow.place(16.0f, 20.0f), ui.make_id("pv_look_pad", static_cast<std::uint64_t>(i)), work.pads[i])) edited = true;
    flow.newline();
    // Artwork.
    label(flow, in, "Artwork");
    if (choice(flow, ui, in, "None", work.plate.empty(), accent)) work.plate.clear(), edited = true;
    const std::pair<const char*, const char*> plates[6] = {{"Graffiti", "graffiti"}, {"Cyber", "cyber"}, {"Holo", "holo"},
                                                           {"Cosmos", "cosmos"},     {"Walnut", "walnut"}, {"Pop", "pop"}};
    for (const auto& [text, value] : plates)
        if (choice(flow, ui, in, text, work.plate == value, accent)) work.plate = value, edited = true;
    {
        const bool own = work.plate.size() >= 5 && work.plate.starts_with("file:");
        const Rect r = flow.place(text_w(in, "Your picture\u2026") + 16.0f, 20.0f);
        const wx::Response resp = widgets::draw_chip(const_cast<wx::Ui&>(ui), to_wx(r), ui.make_id("pv_look_picture"), "Your picture\u2026", own, accent);
        ui.hover_text(resp, "Any PNG, JPEG or WebP as the faceplate");
        if (resp.clicked) picture_wanted = true;
    }
    flow.newline();
    // The wash is the faceplate colour laid over the artwork, so its slider is shown only when
    // there is artwork.
    if (!work.plate.empty()) {
        label(flow, in, "Wash");
        const Rect r = flow.place(std::max(C.right - flow.x, 40.0f), 20.0f);
        const wx::Response resp = ui.interact(to_wx(r), ui.make_id("pv_look_wash"), wx::Sense::drag_only());
        if (resp.held) {
            // The full width stands for 0.9, so a pointer at the middle gives 0.45. Drawing
            // divides by 0.9 again to place the handle.
            const float v = std::clamp((resp.pointer.x - r.left) / r.width(), 0.0f, 1.0f) * 0.9f;
            if (v != work.plate_fade) work.plate_fade = v, edited = true;
        }
        // The reader accepts a fade outside this range. Only the drawn position is limited; the
        // stored value stays until the slider is dragged.
        const float fade = std::clamp(work.plate_fade, 0.0f, 0.9f);
        in.rect_filled(to_wx(Rect{r.left, r.centre_y() - 2.0f, r.right, r.centre_y() + 2.0f}), wx::CornerRadii::same(2.0f),
                       wx::Color::hex(0x2a2e33));
        in.circle_filled({r.left + r.width() * fade / 0.9f, r.centre_y()}, 6.0f, accent);
        ui.hover_text(resp, "How much of the faceplate colour lies over the artwork");
        flow.newline();
    }
    label(flow, in, "Knob caps");
    if (choice(flow, ui, in, "Rubber", work.knob_style.empty(), accent)) work.knob_style.clear(), edited = true;
    if (choice(flow, ui, in, "Metal", work.knob_style == "metal", accent)) work.knob_style = "metal", edited = true;
    flow.newline();
    label(flow, in, "Left side");
    const std::pair<const char*, const char*> sides[3] = {{"Follow the controller", "auto"}, {"Stick", "stick"}, {"Wheels", "wheels"}};
    // A new left side does not set edited, so the look keeps its name. same_look still sees the
    // change, so it is sent.
    for (const auto& [text, value] : sides)
        if (choice(flow, ui, in, text, work.layout == value, accent)) work.layout = value;
    flow.newline(6.0f);
    // Runs after the controls that set edited. A changed built-in look, say "Midnight" with
    // another deck colour, becomes "Mine", so that its name no longer points to the unchanged
    // original. Any other name is kept.
    if (edited)
        for (const Theme& look : builtin_looks())
            if (look.name == work.name) work.name = "Mine";
    if (choice(flow, ui, in, "Done", false, accent)) done = true;
    {
        const Rect r = flow.place(text_w(in, "Use for every new Pravolt") + 16.0f, 20.0f);
        const wx::Response resp = widgets::draw_chip(const_cast<wx::Ui&>(ui), to_wx(r), ui.make_id("pv_look_save"), "Use for every new Pravolt", false, accent);
        ui.hover_text(resp, "Saves this look as your default");
        if (resp.clicked) save_wanted = true;
    }
    flow.newline();
    // Adding the offset back gives the full height whatever the scroll position. With the top at
    // 100, an offset of 40 and flow.y at 560, the content is 500. The next frame limits its
    // scrolling by it.
    scroll.content = flow.y + scroll.offset - C.top;
    if (scroll.content > C.height()) {
        // The bar has the same share of the area as the area has of the content. A height of 400
        // over content of 500 gives a bar of 320, which travels the remaining 80 as the offset
        // goes from 0 to 100.
        const float bar = C.height() * C.height() / scroll.content;
        const float y = C.top + (C.height() - bar) * scroll.offset / std::max(scroll.content - C.height(), 1.0f);
        p.rect_filled(to_wx(Rect{C.right + 4.0f, y, C.right + 7.0f, y + bar}), wx::CornerRadii::same(1.5f), at_alpha(accent, 120));
    }
    if (picture_wanted) pick_file(f.ctx.jobs, "pv_plate", "A picture for the faceplate", "Picture", {"png", "jpg", "jpeg", "webp"});
    // The flag is kept between frames. The frame in which the button is let go may bring no change
    // of its own, and still has to send what the drag did.
    if (!same_look(work, snapshot)) m.look_changed = true;
    if (save_wanted) {
        if (save_look(work)) {
            set_status(f.ctx, "Saved as your Pravolt look", false);
            // Updated only after the write succeeded, so the remembered default matches the file.
            m.saved_look = std::optional<Theme>(work);
        } else {
            set_status(f.ctx, "Could not save the look", true);
        }
    }
    // Waiting for the button to be released sends one update for a drag instead of one a frame.
    // "Done" does not wait, as the editor will not be drawn again to send it later.
    if (m.look_changed && (done || !f.ui.any_button_down())) {
        m.look_changed = false;
        json::Value args = json::Value::object();
        args["theme"] = look_to_value(work);
        run_pravolt_set(f, std::move(args));
    }
    // Has to come last, since moving work empties it and both the save and the engine update read
    // from it.
    m.pending_look = std::move(work);
    if (done) m.look_editor_open = false;
}

}  // namespace quelvor::panel
