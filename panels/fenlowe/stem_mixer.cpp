// The mixer of a split song: ruler and playhead, one row per stem (overview,
// latches, level fader, WAV drag handle, instrument link) and the bar that
// starts another split. Keeps nothing between frames but the faders' drag
// records in the toolkit's memory.
#include <algorithm>
#include <cmath>
#include <limits>

#include "fenlowe/fenlowe_panel.h"
#include "widgets/knob.h"
#include "widgets/link.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_dim = wx::Color::hex(0x5F6670);
// Extensions offered by the file dialog of "Split another file". They are written without the dot.
const std::vector<std::string> k_open_ext = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};

struct StemLink {
    std::string_view text, page, hover;
};
// Entry i belongs to row i of k_stem_rows, because the mixer indexes both with the same i.
// Reordering the stem rows means reordering these two as well.
constexpr StemLink k_links[2] = {
    {"Pelk it in Quelvor \u203a", widgets::page::vocal_slicer, "Quelvor, the free DAW, cuts this vocal into a playable instrument"},
    {"Make a kit in Quelvor \u203a", widgets::page::drum_kit, "Quelvor, the free DAW, turns these drums into a playable kit"}};

// Switch parameters are stored as doubles and written as 0.0 or 1.0, so 0.5 splits off from on.
bool flag_on(const PanelContext& ctx, std::string_view key) { return param_value(ctx.view, key) > 0.5; }

// Six dots in two columns 5 px apart; x is the centre of the left column and y the middle row.
void paint_grip(const wx::Painter& p, float x, float y, wx::Color c) {
    for (float gx : {x, x + 5.0f})
        for (float gy : {y - 5.0f, y, y + 5.0f}) p.circle_filled({gx, gy}, 1.4f, c);
}

// Draws one fader on the track from Fl to Fr, centred on height F, and handles its drag, menu and
// reset. The row's key plus "_db" names the parameter. Input is handled before painting, so the
// handle is drawn at this frame's value.
void draw_fader(PanelContext& ctx, wx::Ui& ui, std::size_t row, float Fl, float Fr, float F, double level) {
    const StemRow& stem = k_stem_rows[row];
    const std::string key = std::string(stem.key) + "_db";
    const ParamDescriptor* desc = param_row(ctx.view, key);
    // Without a descriptor the limits open to the whole double range, so snap_value still gets a
    // valid lo and hi but they hold nothing back.
    const double lo = desc ? desc->min : -std::numeric_limits<double>::max();
    const double hi = desc ? desc->max : std::numeric_limits<double>::max();
    const widgets::ValueKind kind = widgets::value_kind_of_unit(desc ? desc->unit : std::string_view("dB"));
    const wx::Rect hit{{Fl, F - 8.0f}, {Fr, F + 8.0f}};
    const wx::Id id = ui.make_id("fnw_fader", "plugin", key);
    const wx::Response r = ui.interact(hit, id, wx::Sense::click_and_drag());
    // The learn and right-click menu is attached just to a parameter that has an index in the
    // view.
    if (param_index_of(ctx.view, key)) widgets::knob_learn_and_menu(ctx, ui, r, key, hit);
    const float length = Fr - Fl;
    // The lambda captures locals by reference, so the mapping must not be kept beyond this call.
    // Horizontal travel alone moves the fader, measured against the track length, and shift is
    // passed on to fader_drag_level.
    const widgets::KnobMapping mapping{[&](const widgets::KnobDrag& d, wx::Vec2 travel, bool shift) {
        return widgets::snap_value(kind, fader_drag_level(d.start_value, travel.x, length, shift), lo, hi);
    }};
    widgets::KnobFrame f = widgets::run_knob_drag(ctx, ui, r, id, key, param_value(ctx.view, key), mapping);
    // Comes after run_knob_drag so the reset has the last word. Setting f.display as well makes
    // the handle jump to 0 dB in this frame instead of showing the value read before the write.
    if (r.double_clicked) {
        set_params(ctx, {{key, 0.0}});
        f.display = 0.0;
    }
    const double v = f.display;
    const wx::Painter p = ui.painter();
    // Maps decibels to an x on the track; the filled part and the handle share it, so they stay
    // together.
    const auto at = [&](double db) { return Fl + static_cast<float>(fader_position(db)) * length; };
    const wx::Color colour = wx::Color::hex(stem.rgb);
    p.rect_filled({{Fl, F - 2.0f}, {Fr, F + 2.0f}}, wx::CornerRadii::same(2.0f), wx::Color::hex(0x24272C));
    p.rect_filled({{Fl, F - 2.0f}, {at(v), F + 2.0f}}, wx::CornerRadii::same(2.0f), stem_strength(stem.rgb, 191));
    const float l = std::clamp(static_cast<float>(level), 0.0f, 1.0f);
    // Thin level bar under the track. The square root widens quiet signals: a level of 0.25 fills
    // half the length, 0.01 a tenth.
    p.rect_filled({{Fl, F + 5.0f}, {Fl + std::sqrt(l) * length, F + 7.0f}}, {}, stem_strength(stem.rgb, 127));
    // The 0 dB tick sits at a fixed 25/36 of the track, about 139 px on a 200 px fader. It does
    // not go through at(), so a change to the curve of fader_position has to be matched here.
    const float zero = Fl + 25.0f / 36.0f * length;
    p.line_segment({zero, F - 4.0f}, {zero, F - 1.0f}, {1.0f, k_dim});
    p.circle({at(v), F}, f.active ? 7.0f : 6.0f, wx::Color::hex(0xEEEFF1), {1.5f, colour});
    ui.hover_text(r, fader_level_text(v) + "  (double-click: 0 dB)");
}

}  // namespace

// Lays out and draws the whole mixer for one frame and sends the user's actions off as parameter
// writes or panel commands. A null live is allowed: the rows then read "Loading" and the playhead
// time is 0.
void draw_fenlowe_stem_mixer(PanelContext& ctx, const wx::Ui& cui, const Rect& area, std::string_view plugin_key,
                             const fenlowe::StemSession& session, const fenlowe::LiveStemSession* live,
                             const std::array<float, 5>& levels) {
    // draw_fader takes a mutable Ui, while this entry point is handed a const one.
    wx::Ui& ui = const_cast<wx::Ui&>(cui);
    const wx::Painter p = ui.painter();
    const float x0 = area.left, y0 = area.top, x1 = area.right, y1 = area.bottom;
    const float W = x1 - x0;
    // The 88 px are the 20 px ruler, three 8 px gaps between four rows, and 44 px at the bottom
    // for the 34 px bar and 10 px of air. An area 488 px high gives rows of 100 px; below 248 px
    // the 40 px minimum takes over.
    const float h = std::max(40.0f, (y1 - y0 - 88.0f) / 4.0f);
    // R is the right edge of the control column and L the left edge of the waveforms. The column
    // takes 24% of the width within 230 to 300 px, so 1000 px gives 240.
    const float R = x0 + std::clamp(0.24f * W, 230.0f, 300.0f);
    const float L = R + 10.0f, Ww = x1 - L;
    const float Y = y0 + 20.0f;

    // Ruler over the split span.
    const double sr = std::max(session.sr, 1.0);
    const double t0 = static_cast<double>(session.start) / sr;
    const double t1 = static_cast<double>(session.start + session.frames) / sr;
    // An empty span would divide by zero in the time-to-x mapping, so it counts as at least a
    // millisecond.
    const double S = std::max(t1 - t0, 0.001);
    const double step = ruler_step(Ww, S);
    // Starts at the first multiple of the step inside the span, so labels fall on round times:
    // with t0 = 12.3 and a step of 5 the first mark is 15.
    for (double t = std::ceil(t0 / step) * step; t <= t1; t += step) {
        const float x = L + Ww * static_cast<float>((t - t0) / S);
        p.line_segment({x, y0 + 15.0f}, {x, y0 + 20.0f}, {1.0f, k_dim});
        p.text({x + 3.0f, y0 + 8.0f}, wx::Align2::left_center(), fenlowe_time_text(t), {10.0f, wx::Family::monospace}, k_dim);
    }

    // One counted reference for the frame: a new split may replace it meanwhile.
    const std::shared_ptr<const fenlowe::StemSet> result = live ? live->current.load() : nullptr;
    // Gathered over all rows before any is drawn, since a solo on a lower row also dims the rows
    // above it.
    bool any_solo = false;
    for (const StemRow& s : k_stem_rows) any_solo = any_solo || flag_on(ctx, std::string(s.key) + "_solo");

    for (std::size_t i = 0; i < k_stem_rows.size(); ++i) {
        const StemRow& stem = k_stem_rows[i];
        const std::string prefix(stem.key);
        const bool muted = flag_on(ctx, prefix + "_mute"), soloed = flag_on(ctx, prefix + "_solo");
        // Mute wins over solo: a row with both set is shown as silent, and its solo still silences
        // the others.
        const bool audible = !muted && (!any_solo || soloed);
        // Name, fader and drag handle are stacked by clamped shares of the row height. At h = 100
        // they sit at T + 26, T + 54 and T + 80; at h = 40 the handle would land at T + 50, below
        // the row, which the test against B further down catches.
        const float T = Y + static_cast<float>(i) * (h + 8.0f), B = T + h;
        const float name_y = T + std::clamp(0.3f * h, 16.0f, 26.0f);
        const float F = name_y + std::clamp(0.28f * h, 18.0f, 30.0f);
        const float D = F + std::clamp(0.26f * h, 16.0f, 28.0f);

        p.rect_filled({{L, T}, {x1, B}}, wx::CornerRadii::same(6.0f), wx::Color::hex(0x111316));
        p.rect_stroke(wx::Rect{{L, T}, {x1, B}}.shrink(0.5f), wx::CornerRadii::same(6.0f), {1.0f, wx::Color::hex(0x24272C)});
        if (!result) {
            p.text({(L + x1) / 2.0f, (T + B) / 2.0f}, wx::Align2::center_center(), "Loading\u2026",
                   {12.0f, wx::Family::proportional}, k_dim);
        } else if (!result->envelopes[i].empty() && Ww >= 2.0f) {
            const std::vector<float> cols = overview_columns(result->envelopes[i], static_cast<std::size_t>(Ww));
            const wx::Color c = stem_strength(stem.rgb, audible ? 216 : 45);
            const float mid = (T + B) / 2.0f;
            // One quad per pixel column, collected into a single mesh rather than painted as
            // separate rectangles.
            std::vector<wx::MeshVertex> verts;
            std::vector<std::uint32_t> idx;
            verts.reserve(cols.size() * 4);
            idx.reserve(cols.size() * 6);
            for (std::size_t k = 0; k < cols.size(); ++k) {
                // The power 0.7 lifts quiet passages: 0.1 becomes about 0.2. A full-scale column
                // reaches 46% of h - 12 either side of the middle, and the 0.5 px floor leaves
                // silence as a 1 px line.
                const float half = std::max(std::pow(cols[k], 0.7f) * (h - 12.0f) * 0.46f, 0.5f);
                const float xa = L + static_cast<float>(k), xb = xa + 1.0f;
                const auto base = static_cast<std::uint32_t>(verts.size());
                verts.push_back({{xa, mid - half}, c});
                verts.push_back({{xb, mid - half}, c});
                verts.push_back({{xa, mid + half}, c});
                verts.push_back({{xb, mid + half}, c});
                // Two triangles per column, 0-1-2 and 2-1-3, sharing the edge between the top
                // right and bottom left corners.
                for (std::uint32_t d : {0u, 1u, 2u, 2u, 1u, 3u}) idx.push_back(base + d);
            }
            p.mesh(verts, idx);
        }

        p.rect_filled({{x0, T}, {R, B}}, wx::CornerRadii::same(6.0f), wx::Color::hex(0x15171A));
        p.rect_filled({{x0, T}, {x0 + 4.0f, B}}, wx::CornerRadii::same(2.0f),
                      audible ? wx::Color::hex(stem.rgb) : stem_strength(stem.rgb, 76));
        p.text({x0 + 16.0f, name_y}, wx::Align2::left_center(), stem.name, {16.0f, wx::Family::proportional},
               wx::Color::hex(audible ? 0xEEEFF1 : 0x9AA0A9));
        // The row number goes into the widget ids, so the same latch on different rows does not
        // share an id.
        const std::string n = std::to_string(i);
        const wx::Color colour = wx::Color::hex(stem.rgb);
        // Writes the opposite of the state read at the top of the loop; the row has already been
        // painted with the old state in this frame.
        if (draw_fenlowe_latch(ui, {R - 64.0f, name_y - 12.0f, R - 40.0f, name_y + 12.0f}, "m" + n, "M", muted, colour, "Mute"))
            set_params(ctx, {{prefix + "_mute", muted ? 0.0 : 1.0}});
        if (draw_fenlowe_latch(ui, {R - 34.0f, name_y - 12.0f, R - 10.0f, name_y + 12.0f}, "s" + n, "S", soloed, colour, "Solo"))
            set_params(ctx, {{prefix + "_solo", soloed ? 0.0 : 1.0}});

        draw_fader(ctx, ui, i, x0 + 16.0f, R - 16.0f, F, levels[i]);

        if (B > D + 10.0f) {
            // Null while the session has no file for this row. The handle is then drawn faint and
            // senses hover alone, so no drag can begin.
            const std::string* file = i < session.files.size() ? &session.files[i] : nullptr;
            const wx::Rect handle{{x0 + 16.0f, D - 11.0f}, {x0 + 112.0f, D + 11.0f}};
            const wx::Response hr = ui.interact(handle, ui.make_id("filedrag", "fnw_" + n),
                                                file ? wx::Sense::click_and_drag() : wx::Sense::hover());
            const bool hot = file && (hr.hovered || hr.dragged);
            p.rect_filled(handle, wx::CornerRadii::same(6.0f), stem_strength(stem.rgb, !file ? 20 : hot ? 76 : 45));
            p.rect_stroke(handle.shrink(0.5f), wx::CornerRadii::same(6.0f), {1.0f, stem_strength(stem.rgb, file ? 204 : 63)});
            const wx::Color ink = file ? wx::Color::hex(0xD9DCE1) : stem_strength(0xD9DCE1, 89);
            paint_grip(p, x0 + 28.0f, D, ink);
            p.text({x0 + 42.0f, D}, wx::Align2::left_center(), "Drag WAV", {13.0f, wx::Family::proportional}, ink);
            if (file && hr.hovered) ui.set_cursor(wx::CursorIcon::grab);
            // Runs on the frame where the drag starts, not on those that follow, and passes a copy
            // of the path instead of a reference into the session.
            if (file && hr.drag_started) remember_drag_out_files(ctx.jobs, {*file});

            if (i < 2) {
                const StemLink& link = k_links[i];
                const wx::FontId font{11.5f, wx::Family::proportional};
                const wx::Vec2 size = p.text_size(link.text, font);
                // The link is left out when it would come within 6 px of the column's edge. A 230
                // px column leaves it 102 px, a 300 px one 172.
                if (x0 + 122.0f + size.x < R - 6.0f) {
                    const wx::Rect tr{{x0 + 122.0f, D - size.y / 2.0f}, {x0 + 122.0f + size.x, D + size.y / 2.0f}};
                    // The hit area is 3 px larger than the text on all sides, while the text stays
                    // where it was measured.
                    const wx::Response lr = ui.interact(tr.expand(3.0f), ui.make_id("fnw_hook", static_cast<int>(i)), wx::Sense::click_only());
                    p.text({tr.min.x, D}, wx::Align2::left_center(), link.text, font,
                           lr.hovered ? colour : wx::Color::hex(0x9AA0A9));
                    if (lr.hovered) ui.set_cursor(wx::CursorIcon::pointing_hand);
                    ui.hover_text(lr, link.hover);
                    if (lr.clicked) widgets::open_url(widgets::maker_url(link.page));
                }
            }
        }
    }

    // Playhead over the rows.
    const double p_time = live ? static_cast<double>(live->song_position.load()) / std::max(live->engine_rate.load(), 1.0) : 0.0;
    // Outside the split span the playhead is hidden, not pinned to an edge.
    if (t0 <= p_time && p_time <= t1) {
        const float x = L + Ww * static_cast<float>((p_time - t0) / S);
        const wx::Color c = wx::Color::hex(0xF4F1EA);
        p.line_segment({x, y0 + 4.0f}, {x, Y + 4.0f * h + 24.0f}, {1.5f, c});
        const wx::Vec2 tri[3] = {{x - 5.0f, y0}, {x + 5.0f, y0}, {x, y0 + 6.0f}};
        p.convex_polygon(tri, c);
    }

    // The bar that starts another split.
    const bool recording = live && live->recording.load() != 0;
    double heard = 0.0;
    if (live) {
        // The difference is unsigned, so it is taken only when the end lies past the start;
        // otherwise heard stays 0. At 48000 Hz, 96000 samples give 2 s.
        const std::uint64_t a = live->recorded_start.load(), b = live->recorded_end.load();
        if (b > a) heard = static_cast<double>(b - a) / std::max(live->engine_rate.load(), 1.0);
    }
    const float top = y1 - 34.0f;
    if (draw_fenlowe_button(ui, {x0, top, x0 + 150.0f, y1}, "again", recording ? "Stop recording" : "Record again", false, true)) {
        json::Value args = fenlowe_command_args(plugin_key);
        // Sends the wanted state, not a toggle, so the command does not depend on what the
        // receiver believes is current.
        args["on"] = !recording;
        run_panel_command(ctx, "fenlowe_record", args);
    }
    if (draw_fenlowe_button(ui, {x0 + 158.0f, top, x0 + 308.0f, y1}, "open2", "Split another file\u2026", false, true))
        pick_file(ctx.jobs, "fnw_open", "Choose a song to split", "Audio", k_open_ext);
    if (draw_fenlowe_button(ui, {x0 + 316.0f, top, x0 + 406.0f, y1}, "clear", "Clear", false, true))
        run_panel_command(ctx, "fenlowe_clear", fenlowe_command_args(plugin_key));
    // The split button is enabled once a full second has been heard. The take's length and the
    // backing-track hint share the bar, so the hint waits until recording ends, and it also goes
    // away once any solo or the vocal mute is on.
    if (recording) {
        if (draw_fenlowe_button(ui, {x0 + 422.0f, top, x0 + 592.0f, y1}, "split2", "Split the new take", true, heard >= 1.0))
            run_panel_command(ctx, "fenlowe_split", fenlowe_command_args(plugin_key));
        p.text({x0 + 604.0f, y1 - 17.0f}, wx::Align2::left_center(), fenlowe_time_text(heard) + " heard",
               {12.0f, wx::Family::proportional}, wx::Color::hex(0xE84A3F));
    } else if (!any_solo && !flag_on(ctx, "vocals_mute")) {
        p.text({x1, y1 - 17.0f}, wx::Align2::right_center(), "M on Vocals for a backing track",
               {11.5f, wx::Family::proportional}, k_dim);
    }
}

}  // namespace quelvor::panel
