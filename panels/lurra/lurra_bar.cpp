// The audio-to-MIDI panel's bar: transport, analysis settings and export
// (drag out, save, hand the notes to the maker's DAW).

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

#include "dsp/lurra/lurra.h"
#include "files/utf8_path.h"
#include "lurra/lurra_parts.h"
#include "os/process.h"
#include "param/panel_jobs.h"
#include "services/paths/paths.h"
#include "services/settings/files.h"
#include "theme/file_name.h"
#include "widgets/choice.h"
#include "widgets/knob.h"
#include "widgets/link.h"
#include "widgets/value_text.h"

extern char** environ;

namespace quelvor::panel {

using wx::Color;

namespace {

// Rounds a parameter value to an int. NaN is tested first because the clamp would let it through,
// and the clamp comes before the cast because converting a double outside int's range is
// undefined. So NaN gives 0 and 1e12 gives 1000000000.
int whole(double v) {
    const double r = widgets::round_half_away(v);
    return std::isnan(r) ? 0 : static_cast<int>(std::clamp(r, -1e9, 1e9));
}

// Through a temporary file and a rename (as the drag-out's file): a reader
// of the last one, or a failed write, never meets a file cut short.
bool write_bytes(const std::filesystem::path& path, std::string_view bytes) { return replace_file(path, bytes).has_value(); }

// Hands the notes over by file: the state goes into the lurra folder as `<take>.json`, and the
// link that is opened carries only the take's name. The name therefore has to work both as a file
// name and inside a URL, which is why anything but letters, digits, '-' and '_' becomes '_'.
void hand_over(PanelContext& ctx, const lurra::LurraState& state) {
    std::string take = with_random_suffix("lurra");
    for (char& c : take)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
    std::error_code ec;
    const std::filesystem::path folder = lurra::lurra_folder();
    std::filesystem::create_directories(folder, ec);
    const auto text = lurra::write_lurra_state_json(state);
    // The file must be complete before the link is opened, since whoever follows the link has only
    // the name to go by. A folder that cannot be made and a write that fails both end here, with
    // one message.
    if (ec || !write_bytes(folder / (take + ".json"), text ? *text : std::string("{}"))) {
        set_status(ctx, "Could not write the take for Quelvor", true);
        return;
    }
    // With no program registered for the scheme the link would lead nowhere, so the download page
    // opens instead. The notes then have to be sent again, which writes a new file under a new
    // random name.
    if (platform::url_scheme_registered("quelvor")) {
        widgets::open_url("quelvor://lurra/" + take);
        set_status(ctx, "Sent to Quelvor: it opens on a new piano track", false);
    } else {
        widgets::open_url(widgets::maker_url(widgets::page::audio_to_midi));
        set_status(ctx, "Quelvor is free: get it, then send the notes again", false);
    }
}

// Writes the MIDI file at the moment the drag starts, since a drop target needs a real file on
// disk. The file is registered for the drag only after the write succeeded, so each failure
// returns early with a message and leaves `last_drag_out` as it was.
void drag_out(PanelContext& ctx, LurraPanelState& m, const lurra::LurraState& state) {
    // A drag that cannot start says why: the handle would otherwise do nothing.
    std::error_code ec;
    const std::filesystem::path folder = lurra::lurra_folder() / "MIDI";
    std::filesystem::create_directories(folder, ec);
    // A folder that already exists leaves `ec` clear, so only a real failure stops the drag.
    if (ec) {
        set_status(ctx, "Could not write the MIDI file to drag: " + ec.message(), true);
        return;
    }
    const auto bytes = write_midi_file(state, lurra_midi_track_name(state));
    const std::filesystem::path path = folder / platform::path_from_utf8(lurra_midi_file_name(state));
    const Status written = replace_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!written) {
        set_status(ctx, "Could not write the MIDI file to drag: " + written.error(), true);
        return;
    }
    remember_drag_out_files(ctx.jobs, {platform::path_to_utf8(path)});
    m.last_drag_out = ctx.time;
}

// Draws the note range as a strip of 87 steps from note 21 to note 108 and lets the pointer move
// either end. The values are read once at the top, so the bar and the text below show what held
// before this frame's drag.
void draw_range_strip(PanelContext& ctx, wx::Ui& ui, float cx, float cwd, float ty) {
    const wx::Painter p = ui.painter();
    const float hw = (cwd - 10.0f) / 2.0f, sx0 = cx - hw + 4.0f, sx1 = cx + hw - 4.0f, sw = std::max(sx1 - sx0, 1.0f);
    const int low = whole(param_value(ctx.view, "low")), high = whole(param_value(ctx.view, "high"));
    p.rect_filled({{sx0, ty + 8.0f}, {sx1, ty + 24.0f}}, wx::CornerRadii::same(2.0f), Color::hex(0x1b202b));
    // The left edge sits at the low note and the right edge one step past the high note, so a
    // range of a single note still has width: 60 to 60 fills from 39/87 to 40/87. With high at 108
    // that would be 88/87, hence the limit at `sx1`.
    const float a = sx0 + sw * static_cast<float>(low - 21) / 87.0f, b = std::min(sx0 + sw * static_cast<float>(high - 20) / 87.0f, sx1);
    if (b > a) p.rect_filled({{a, ty + 8.0f}, {b, ty + 24.0f}}, wx::CornerRadii::same(2.0f), Color::premultiplied(42, 69, 140, 140));
    // Dividers at each multiple of 12, which are the C notes from 24 to 108.
    for (int n = 24; n <= 108; n += 12) {
        const float x = sx0 + sw * static_cast<float>(n - 21) / 87.0f;
        p.line_segment({x, ty + 8.0f}, {x, ty + 24.0f}, wx::Stroke{1.0f, Color::premultiplied(9, 10, 15, 204)});
    }
    const wx::Response r = ui.interact({{sx0 - 4.0f, ty + 2.0f}, {sx1 + 4.0f, ty + 30.0f}}, ui.make_id("lurra_range"), wx::Sense::click_and_drag());
    if (r.hovered) ui.set_cursor(wx::CursorIcon::resize_ew);
    if (r.double_clicked) {
        set_params(ctx, {{"low", 21.0}, {"high", 108.0}});
    } else if ((r.dragged || r.clicked) && ui.pointer()) {
        // The inverse of the painting scale: the pointer's place along the strip, held to 0..1,
        // times 87 plus 21. The exact middle gives 64.5, which rounds to 65. Positions beyond
        // either end stay at 21 or 108.
        const int note = whole(std::clamp((ui.pointer()->x - sx0) / sw, 0.0f, 1.0f) * 87.0f + 21.0f);
        const auto [nl, nh] = lurra_range_pick(low, high, note);
        // Only the end that changed is set, each under its own label, so moving one end does not
        // write the other.
        if (nl != low) set_params(ctx, {{"low", static_cast<double>(nl)}}, "lurra-range-low");
        if (nh != high) set_params(ctx, {{"high", static_cast<double>(nh)}}, "lurra-range-high");
    }
    // Which end moved is not remembered between frames, so the release closes the gesture on both
    // parameters.
    if (r.drag_stopped || r.clicked) {
        end_gesture(ctx, "low");
        end_gesture(ctx, "high");
    }
    ui.hover_text(r, "Notes outside this range are left out. Drag either end; double-click for the whole keyboard.");
    p.text({cx, ty + 39.0f}, wx::Align2::center_center(), "RANGE", wx::FontId{9.5f}, k_lurra_text, 0.9f);
    p.text({cx, ty + 52.0f}, wx::Align2::center_center(), lurra_note_name(low) + " \u2013 " + lurra_note_name(high),
           wx::FontId{9.5f, wx::Family::monospace}, k_lurra_bright);
}

// A slider for `q_strength`, held as 0 to 100 and drawn as 0 to 1. With the grid off it is painted
// dim but still takes drags, so the strength can be set before a grid is chosen.
void draw_strength(PanelContext& ctx, wx::Ui& ui, float sr, float sw, float cy) {
    const wx::Painter p = ui.painter();
    const bool on = param_value(ctx.view, "quantize") >= 0.5;
    p.text({sr - sw, cy}, wx::Align2::left_center(), "STRENGTH", wx::FontId{9.5f}, on ? k_lurra_text : k_lurra_dim, 0.9f);
    // The track leaves 64 px for the caption and 40 px for the percentage; the floor of 1 keeps
    // the divisions by `tw` valid. A 170 px column gives a 66 px track, so a pointer 33 px along
    // it sets 50.
    const float t0 = sr - sw + 64.0f, t1 = sr - 40.0f, tw = std::max(t1 - t0, 1.0f);
    const float q = static_cast<float>(std::clamp(param_value(ctx.view, "q_strength") / 100.0, 0.0, 1.0));
    p.rect_filled({{t0, cy - 3.0f}, {t1, cy + 3.0f}}, wx::CornerRadii::same(3.0f), k_lurra_line);
    p.rect_filled({{t0, cy - 3.0f}, {t0 + q * tw, cy + 3.0f}}, wx::CornerRadii::same(3.0f), on ? k_lurra_accent : Color::hex(0x333c4c));
    const Color handle = on ? k_lurra_bright : k_lurra_dim;
    p.circle_filled({t0 + q * tw, cy}, 6.0f, handle);
    p.text({sr, cy}, {wx::HAlign::right, wx::VAlign::center}, fmt::format("{:.0f}%", q * 100.0f), wx::FontId{10.0f, wx::Family::monospace}, handle);
    const wx::Response r = ui.interact({{t0 - 6.0f, cy - 11.0f}, {t1 + 6.0f, cy + 11.0f}}, ui.make_id("lurra_strength"), wx::Sense::click_and_drag());
    if (r.hovered) ui.set_cursor(wx::CursorIcon::resize_ew);
    if ((r.dragged || r.clicked) && ui.pointer())
        set_params(ctx, {{"q_strength", static_cast<double>(whole(std::clamp((ui.pointer()->x - t0) / tw, 0.0f, 1.0f) * 100.0f))}},
                   "lurra-strength");
    if (r.drag_stopped || r.clicked) end_gesture(ctx, "q_strength");
}

}  // namespace

// Lays the bar out in three columns: transport at a fixed width on the left, export at a fixed
// width on the right, and the settings in what is left between them. A running job disables
// record, open and export, while the settings stay live because notes can be derived again without
// listening again.
void draw_lurra_bar(PanelContext& ctx, wx::Ui& ui, const wx::Rect& bar, LurraPanelState& m, const LurraFrame& f) {
    const wx::Painter p = ui.painter();
    p.rect(bar, wx::CornerRadii::same(8.0f), Color::hex(0x12161f), wx::Stroke{1.0f, k_lurra_line});
    const float lx = bar.min.x + 14.0f, ty = bar.min.y + 10.0f, rx = bar.max.x - 14.0f, by = bar.max.y - 10.0f;
    const float lw = f.wide ? 214.0f : 186.0f, cw = f.wide ? 230.0f : 200.0f, ks = f.wide ? 44.0f : 38.0f;
    const bool job = m.job.has_value();

    // Transport.
    if (draw_record_button(ui, lx + 30.0f, (ty + by) / 2.0f - 8.0f, 26.0f, f.armed, f.recording, ctx.time, "foot") && !job)
        toggle_arm(ctx, f);
    draw_caps_label(p, {lx + 30.0f, by - 6.0f}, wx::Align2::center_center(), f.recording ? "STOP" : f.armed ? "ARMED" : "RECORD",
                    f.armed || f.recording ? k_lurra_red : k_lurra_text);
    const float bx = lx + 70.0f, bw = lw - 70.0f;
    if (draw_bar_button(ui, {{bx, ty + 4.0f}, {lx + lw, ty + 32.0f}}, "lurra_open", "Open audio\u2026", false, !job && !f.armed))
        pick_lurra_file(ctx);
    // A reading of zero or more counts as an audition under way; without taps the button stays on
    // "Play".
    const bool previewing = f.taps && f.taps->readout(lurra::r_audition_seconds) >= 0.0f;
    const float half = bw / 2.0f - 3.0f;
    if (draw_bar_button(ui, {{bx, ty + 38.0f}, {bx + half, ty + 66.0f}}, "lurra_play", previewing ? "Stop" : "Play", false,
                        !f.armed && !f.recording && !m.notes.empty()) &&
        f.link) {
        if (previewing) {
            f.link->audition_request.store(false);
        } else {
            // The notes are not assumed to be sorted, so the earliest start is searched for.
            // `front()` relies on the button being enabled only when there are notes.
            double first = m.notes.front().start;
            for (const PanelNote& n : m.notes) first = std::min(first, n.start);
            // Note times count from the take's start, so `state.start` is added to reach song
            // time, less a 0.2 s lead-in. A first note at 1.5 in a take starting at 10 asks for
            // 11.3; the outer floor keeps the request from going below zero.
            lurra::lurra_request_audition(*f.link, std::max(std::max(first, 0.0) + f.state.start - 0.2, 0.0));
        }
    }
    const bool hear = param_value(ctx.view, "preview") > 0.5;
    const wx::Response chip = widgets::draw_chip(ui, {{bx + half + 6.0f, ty + 38.0f}, {bx + 2.0f * half + 6.0f, ty + 66.0f}},
                                                 ui.make_id("lurra_hear"), "Hear notes", hear, k_lurra_accent);
    if (chip.clicked) set_params(ctx, {{"preview", hear ? 0.0 : 1.0}});
    ui.hover_text(chip, "Play the notes with an electric-piano voice over the audio while the song plays");
    if (job) {
        const float fill = listen_progress_fill(m.job->progress->done.load(), m.job->progress->total.load(), ctx.time, m.job->started_at);
        p.rect_filled({{bx, ty + 72.0f}, {lx + lw, ty + 76.0f}}, wx::CornerRadii::same(2.0f), k_lurra_line);
        p.rect_filled({{bx, ty + 72.0f}, {bx + fill * bw, ty + 76.0f}}, wx::CornerRadii::same(2.0f), k_lurra_accent);
    }
    for (float x : {lx + lw + 9.0f, rx - cw - 9.0f}) p.line_segment({x, ty + 4.0f}, {x, by - 4.0f}, wx::Stroke{1.0f, k_lurra_line});

    // Settings.
    const float sl = lx + lw + 18.0f, sr = rx - cw - 18.0f;
    // The snap column takes 36% of the middle within 170 to 250 px, and the rest is split into
    // four equal cells: three knobs, then the range strip. With 500 px between `sl` and `sr`, the
    // snap column gets 180 and each cell (500 - 180 - 12) / 4 = 77.
    const float sw = std::clamp(0.36f * (sr - sl), 170.0f, 250.0f);
    const float cwd = (sr - sw - 12.0f - sl) / 4.0f;
    struct Knob {
        std::string_view key, label;
        widgets::ValueTextFn text;
    };
    const Knob knobs[] = {
        {"sensitivity", "SENSITIVITY", [](double v) { return fmt::format("{}%", widgets::fixed(v * 100.0, 0)); }},
        {"min_ms", "SHORTEST", [](double v) { return format_ms_value("min_ms", v); }},
        {"join_ms", "JOIN GAPS", [](double v) { return format_ms_value("join_ms", v); }},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const widgets::KnobExtra extra{knobs[i].text};
        widgets::draw_param_knob(ctx, ui, sl + (static_cast<float>(i) + 0.5f) * cwd, ty + 6.0f + ks / 2.0f, ks, knobs[i].key,
                                 knobs[i].label, k_lurra_accent, &extra);
    }
    draw_range_strip(ctx, ui, sl + 3.5f * cwd, cwd, ty);
    draw_caps_label(p, {sr - sw, ty + 6.0f}, wx::Align2::left_center(), "SNAP TO THE SONG'S GRID", k_lurra_text);
    static const std::vector<std::string> grid = {"Off", "1/4", "1/8", "1/16", "1/32"};
    // The cell's position is the parameter's value, 0 for "Off" up to 4 for "1/32", and
    // `quantize_lurra_notes` reads the same numbers, so the order of the cells must not change.
    // Negatives are raised to 0 before the cast, which would otherwise turn them into a huge
    // index.
    const auto q = static_cast<std::size_t>(std::max(whole(param_value(ctx.view, "quantize")), 0));
    if (auto pick = widgets::draw_segmented_choice(ui, {{sr - sw, ty + 16.0f}, {sr, ty + 42.0f}}, ui.make_id("seg", "plugin", "quantize"),
                                                   grid, q, k_lurra_accent))
        set_params(ctx, {{"quantize", static_cast<double>(*pick)}});
    draw_strength(ctx, ui, sr, sw, ty + 62.0f);

    // Export.
    const bool can_export = !job && !f.state.notes.empty();
    const wx::Rect handle{{rx - cw, ty + 2.0f}, {rx, ty + 42.0f}};
    // Without notes the handle senses hovering alone: it cannot start a drag but still shows its
    // hover text.
    const wx::Response hr = ui.interact(handle, ui.make_id("filedrag", "lurra_midi"), can_export ? wx::Sense::click_and_drag() : wx::Sense::hover());
    const bool hot = can_export && (hr.hovered || hr.dragged);
    p.rect(handle, wx::CornerRadii::same(6.0f),
           !can_export ? Color::premultiplied(6, 10, 20, 20) : hot ? Color::premultiplied(23, 37, 76, 76) : Color::premultiplied(13, 22, 45, 45),
           wx::Stroke{1.0f, Color::from_unmultiplied(0x4c, 0x7d, 0xff, can_export ? 204 : 63)});
    const Color ink = can_export ? Color::hex(0xd9dce1) : Color::premultiplied(76, 77, 79, 89);
    for (int row = -1; row <= 1; ++row)
        for (int col = 0; col < 2; ++col)
            p.circle_filled({handle.min.x + 12.0f + 5.0f * static_cast<float>(col), handle.center().y + 5.0f * static_cast<float>(row)}, 1.4f, ink);
    p.text({handle.min.x + 26.0f, handle.center().y}, wx::Align2::left_center(), can_export ? "Drag MIDI to your DAW" : "Drag MIDI (no notes yet)",
           wx::FontId{13.0f}, ink, 0.0f, handle.width() - 30.0f);
    if (can_export && hr.hovered) ui.set_cursor(wx::CursorIcon::grab);
    ui.hover_text(hr, "Drag into your DAW's timeline (drop it at bar 1 to line a recorded take up) or onto the desktop");
    if (can_export && hr.drag_started) drag_out(ctx, m, f.state);
    const float half_c = cw / 2.0f - 3.0f;
    if (draw_bar_button(ui, {{rx - cw, ty + 50.0f}, {rx - cw + half_c, ty + 78.0f}}, "lurra_save", "Save MIDI\u2026", false, can_export))
        pick_save_file(ctx.jobs, "lurra_save", "Save MIDI", "", {"mid"}, lurra_midi_file_name(f.state));
    if (draw_bar_button(ui, {{rx - cw + half_c + 6.0f, ty + 50.0f}, {rx, ty + 78.0f}}, "lurra_quelvor", "Open in Quelvor", true, can_export))
        hand_over(ctx, f.state);
    // The note stays up for 2.5 s after a drag file was written. The repaint request keeps frames
    // coming so that it also disappears when nothing else happens.
    if (m.last_drag_out && ctx.time - *m.last_drag_out < 2.5) {
        draw_caps_label(p, {rx - cw / 2.0f, by - 4.0f}, {wx::HAlign::center, wx::VAlign::bottom}, "DROPPED A MIDI FILE", k_lurra_dim);
        ui.request_repaint();
    }
}

}  // namespace quelvor::panel
