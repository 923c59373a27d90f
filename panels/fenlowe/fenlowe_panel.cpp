// The stem splitter's panel root: session and live record, dialog replies,
// landing finished splits, dropped songs, levels, the header and one of the
// three views (empty, splitting, stem mixer).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "fenlowe/fenlowe_panel.h"
#include "fx/colour_common.h"
#include "widgets/choice.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_page = wx::Color::hex(0x0D0E10);
constexpr wx::Color k_card = wx::Color::hex(0x15171A);
constexpr wx::Color k_line = wx::Color::hex(0x24272C);
constexpr wx::Color k_text = wx::Color::hex(0xEEEFF1);
constexpr wx::Color k_sub = wx::Color::hex(0x9AA0A9);
constexpr wx::Color k_dim = wx::Color::hex(0x5F6670);
// Paper and red stay plain RGB numbers because they also go through stem_strength, which takes the
// number and not a finished colour.
constexpr std::uint32_t k_paper = 0xF4F1EA;
constexpr std::uint32_t k_red = 0xE84A3F;
const std::vector<std::string> k_open_ext = {"wav", "aif", "aiff", "flac", "mp3", "ogg", "m4a"};

// The live record's fields the frame uses, copied once.
struct LiveView {
    // These defaults are what the views get when there is no live session: nothing running,
    // nothing recorded and a usable sample rate.
    bool present = false, splitting = false, recording = false, playing = false;
    std::string stage;
    double progress = 0.0;
    std::optional<std::string> error;
    bool pending = false;
    // Recorded range in samples. Both stay 0 unless the end lies after the start, so end - start
    // cannot wrap below zero.
    std::uint64_t start = 0, end = 0;
    double rate = 48000.0;
    bool loaded = false;  // the latest split result is present
};

// Takes a snapshot of the live session for one frame. A null session gives the defaults with
// present left false.
LiveView read_live(fenlowe::LiveStemSession* s) {
    LiveView v;
    if (!s) return v;
    v.present = true;
    {
        // The job fields are copied under a single lock so that stage, progress, error and result
        // belong together. The atomics below are read outside it, which keeps the lock short.
        std::lock_guard g(s->job_lock);
        v.splitting = s->splitting;
        v.stage = s->stage;
        v.progress = s->progress;
        v.error = s->error;
        v.pending = s->finished.has_value();
    }
    v.recording = s->recording.load() != 0;
    v.playing = s->playing.load() != 0;
    // The two ends are loaded separately and may come from different moments, so the range is
    // accepted only when it runs forwards.
    const std::uint64_t a = s->recorded_start.load(), b = s->recorded_end.load();
    if (b > a) {
        v.start = a;
        v.end = b;
    }
    v.rate = s->engine_rate.load();
    v.loaded = s->current.load() != nullptr;
    return v;
}

// Reads a peak and resets it in one atomic step, so no peak written in between is lost. A second
// reader in the same frame would find 0.
float peak_taken(std::atomic<std::uint32_t>& slot) {
    const std::uint32_t bits = slot.exchange(0);
    float f;
    // The slot stores the bit pattern of a float, so the bits are copied and not converted. All
    // bits zero means 0.0, which is why exchanging in 0 resets the peak.
    std::memcpy(&f, &bits, sizeof f);
    // A non-finite peak would stick in the meter levels, which keep the larger of the old and new
    // value, so it counts as silence.
    return std::isfinite(f) ? f : 0.0f;
}

void paint_card(const wx::Painter& p, const Rect& r) {
    p.rect_filled(to_wx(r), wx::CornerRadii::same(10.0f), k_card);
    p.rect_stroke(to_wx(r).shrink(0.5f), wx::CornerRadii::same(10.0f), {1.0f, k_line});
}

void paint_spaced_heading(const wx::Painter& p, float cx, float top, std::string_view text) {
    p.text({cx, top}, wx::Align2::center_top(), text, {10.0f, wx::Family::proportional}, k_dim, 1.6f);
}

// Splits each side into pieces of about 9 units and draws every second one: a side of 60 has 6
// pieces and 3 dashes. A side shorter than 9 has none, so the division by n is not reached with
// zero.
void paint_dashed_rect(const wx::Painter& p, const Rect& r) {
    const wx::Vec2 corners[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    for (int side = 0; side < 4; ++side) {
        const wx::Vec2 a = corners[side], b = corners[side + 1];
        const float length = (b - a).length();
        const int n = static_cast<int>(length / 9.0f);
        for (int k = 0; k < n; k += 2) {
            const float u0 = static_cast<float>(k) / static_cast<float>(n), u1 = static_cast<float>(k + 1) / static_cast<float>(n);
            p.line_segment(a + (b - a) * u0, a + (b - a) * u1, {1.2f, wx::Color::hex(0x383D45)});
        }
    }
}

// Drops the command's result on purpose. Where the outcome matters, as for saving stems,
// run_panel_command is called directly.
void run_with(PanelContext& ctx, std::string_view name, const json::Value& args) { (void)run_panel_command(ctx, name, args); }

// Sends the opposite of the recording state this frame has shown, so the click does what the drawn
// button suggested.
void record_toggle(PanelContext& ctx, std::string_view key, bool recording) {
    json::Value args = fenlowe_command_args(key);
    args["on"] = !recording;
    run_with(ctx, "fenlowe_record", args);
}

// Shows the progress of a running split. Cancel only sends a command; the view itself goes away
// once a later snapshot reports that splitting has ended.
void draw_splitting_view(PanelContext& ctx, const wx::Ui& ui, const Rect& B, std::string_view key, const LiveView& live) {
    const wx::Painter p = ui.painter();
    paint_card(p, B);
    const float cx = B.centre_x(), cy = B.centre_y();
    const float W = std::min(0.5f * B.width(), 520.0f), left = cx - W / 2.0f;
    // NaN is replaced first, since the clamp would pass it on to the coordinates and to the
    // rounding of the percentage.
    const float prog = std::clamp(static_cast<float>(std::isnan(live.progress) ? 0.0 : live.progress), 0.0f, 1.0f);
    for (std::size_t j = 0; j < k_stem_rows.size(); ++j) {
        // The four lines start as a tight bundle and fan out as work advances. At progress 0.5
        // they reach 0.25 + 0.375 = 0.625 of the width, and the 0.02 minimum keeps a stub of the
        // fan visible at the start.
        const float t = static_cast<float>(j) - 1.5f;
        const wx::Vec2 pts[3] = {{left, cy - 40.0f + 2.0f * t},
                                 {left + 0.25f * W, cy - 40.0f + 2.0f * t},
                                 {left + W * (0.25f + 0.75f * std::max(prog, 0.02f)), cy - 40.0f + 14.0f * t * (prog + 0.25f)}};
        p.polyline(pts, {3.0f, wx::Color::hex(k_stem_rows[j].rgb)});
    }
    p.text({cx, cy + 18.0f}, wx::Align2::center_center(), fenlowe_stage_text(live.stage), {18.0f, wx::Family::proportional}, k_text);
    p.rect_filled({{left, cy + 48.0f}, {left + W, cy + 52.0f}}, wx::CornerRadii::same(2.0f), k_line);
    p.rect_filled({{left, cy + 48.0f}, {left + W * prog, cy + 52.0f}}, wx::CornerRadii::same(2.0f), wx::Color::hex(k_paper));
    p.text({cx, cy + 70.0f}, wx::Align2::center_center(), std::to_string(static_cast<int>(std::lround(100.0f * prog))) + "%",
           {11.0f, wx::Family::monospace}, k_sub);
    if (draw_fenlowe_button(ui, {cx - 55.0f, cy + 97.0f, cx + 55.0f, cy + 127.0f}, "cancel", "Cancel", false, true))
        run_with(ctx, "fenlowe_cancel", fenlowe_command_args(key));
}

// Offers the two ways to a first split: recording the track on the left or opening a file on the
// right. The recording texts, the level bar and the split button follow from the live snapshot and
// levels[4], the input level.
void draw_empty_view(PanelContext& ctx, const wx::Ui& ui, const Rect& B, std::string_view key, const LiveView& live,
                     const std::array<float, 5>& levels) {
    const wx::Painter p = ui.painter();
    const float gap = 14.0f;
    const float lw = std::floor((B.width() - gap) * 0.58f);
    const Rect left{B.left, B.top, B.left + lw, B.bottom}, right{B.left + lw + gap, B.top, B.right, B.bottom};
    paint_card(p, left);
    paint_card(p, right);
    const float H = B.height(), ty = B.top + std::max(0.14f * H, 18.0f);

    // From this track.
    const float cx = left.centre_x();
    paint_spaced_heading(p, cx, ty, "FROM THIS TRACK");
    // A floor of 1 keeps a zero sample rate from dividing by zero below.
    const double rate = std::max(live.rate, 1.0);
    // Samples over rate gives seconds. A range from 480000 to 1440000 at 48000 is 20 seconds
    // heard, shown as 0:10 to 0:30.
    const double heard = static_cast<double>(live.end - live.start) / rate;
    const double from = static_cast<double>(live.start) / rate, to = static_cast<double>(live.end) / rate;
    const float r = std::clamp(0.11f * H, 30.0f, 46.0f);
    const float by = ty + 30.0f + std::min(std::max(0.16f * H, 36.0f), 70.0f);
    const wx::Response rec = ui.interact(wx::Rect::from_center_size({cx, by}, {2.2f * r, 2.2f * r}), ui.make_id("fnw_record"),
                                         wx::Sense::click_only());
    // Recording can be switched on while the host is stopped. Sound is being gathered only when
    // both flags are set, and the texts below keep the two cases apart.
    const bool rolling = live.recording && live.playing;
    // Strength of the still halo. While rolling, the sine swings it between 25 and 56 out of 255.
    int halo = 25;
    if (rolling)
        halo = static_cast<int>(std::clamp(((std::sin(5.0 * ctx.time) * 0.5 + 0.5) * 0.12 + 0.1) * 255.0, 0.0, 255.0));
    p.circle_filled({cx, by}, r + 6.0f, stem_strength(k_red, halo));
    p.circle_filled({cx, by}, r, live.recording ? wx::Color::hex(k_red) : stem_strength(k_red, rec.hovered ? 229 : 191));
    if (live.recording)
        p.rect_filled(wx::Rect::from_center_size({cx, by}, {0.62f * r, 0.62f * r}), wx::CornerRadii::same(3.0f), k_text);
    else
        p.circle_filled({cx, by}, 0.36f * r, k_text);
    if (rec.hovered) ui.set_cursor(wx::CursorIcon::pointing_hand);
    if (rec.clicked) record_toggle(ctx, key, live.recording);

    // The branches go from the most specific state to the least: rolling implies recording, so it
    // must be tested first. A stopped recording shorter than a second reads as none, in line with
    // the split button's limit.
    std::string title, detail;
    if (rolling) {
        title = "Recording. Play everything you want split.";
        detail = fenlowe_time_text(heard) + " heard, " + fenlowe_time_text(from) + " to " + fenlowe_time_text(to);
    } else if (live.recording) {
        title = "Ready. Start playback in your DAW.";
        detail = heard > 0.0 ? fenlowe_time_text(heard) + " heard so far" : "Fenlowe hears this track at each point in the song";
    } else if (heard >= 1.0) {
        title = fenlowe_time_text(heard) + " recorded";
        detail = fenlowe_time_text(from) + " to " + fenlowe_time_text(to) + " of the song";
    } else {
        title = "Record, then play the song";
        detail = "The stems will play back in time with it";
    }
    const float ly = by + r + 26.0f;
    p.text({cx, ly}, wx::Align2::center_center(), title, {16.0f, wx::Family::proportional}, k_text);
    p.text({cx, ly + 22.0f}, wx::Align2::center_center(), detail, {12.0f, wx::Family::proportional}, k_sub);
    const float half = std::min(0.5f * left.width(), 260.0f) / 2.0f;
    const float l = std::clamp(levels[4], 0.0f, 1.0f);
    p.rect_filled({{cx - half, ly + 44.0f}, {cx + half, ly + 48.0f}}, wx::CornerRadii::same(2.0f), k_line);
    // The square root lifts quiet levels: 0.25 already fills half the bar.
    p.rect_filled({{cx - half, ly + 44.0f}, {cx - half + 2.0f * half * std::sqrt(l), ly + 48.0f}}, wx::CornerRadii::same(2.0f),
                  live.recording ? wx::Color::hex(k_red) : k_dim);
    // In a low panel the button is held 34 units above the card's lower edge, where it stays
    // inside the card.
    const float sy = std::min(ly + 92.0f, B.bottom - 34.0f);
    // Splitting needs at least one second of recorded sound.
    if (draw_fenlowe_button(ui, {cx - 110.0f, sy - 21.0f, cx + 110.0f, sy + 21.0f}, "split", "Split into stems", true, heard >= 1.0))
        run_with(ctx, "fenlowe_split", fenlowe_command_args(key));
    if (live.error) {
        // The message gets one line, shortened to the card's width less a margin of 20 on each
        // side.
        const float ew = left.width() - 40.0f;
        const wx::FontId font{11.5f, wx::Family::proportional};
        p.text({cx - ew / 2.0f, sy + 21.0f + 16.0f}, wx::Align2::left_center(), elide_text(p, *live.error, font, ew), font,
               wx::Color::hex(0xE06A5E));
    }

    // Or a file.
    const float fx = right.centre_x();
    paint_spaced_heading(p, fx, ty, "OR A FILE");
    // The dashed zone is only painted. Drops are taken from the inbox by draw_fenlowe_panel
    // without checking where on the panel they landed.
    const Rect zone{right.left + 22.0f, ty + 30.0f, right.right - 22.0f, B.bottom - 74.0f};
    paint_dashed_rect(p, zone);
    const float zx = zone.centre_x(), zy = zone.centre_y();
    draw_fenlowe_split_icon(p, zx, zy - 22.0f, 22.0f, true);
    p.text({zx, zy + 14.0f}, wx::Align2::center_center(), "Drop a song here", {15.0f, wx::Family::proportional}, k_text);
    p.text({zx, zy + 34.0f}, wx::Align2::center_center(), "WAV, AIFF, FLAC, MP3. It lines up with the start of your song.",
           {11.5f, wx::Family::proportional}, k_sub);
    // Picking a file only opens the request. draw_fenlowe_panel collects the answer under the same
    // "fnw_open" id in a later frame, so the two ids must match.
    if (draw_fenlowe_button(ui, {fx - 90.0f, B.bottom - 55.0f, fx + 90.0f, B.bottom - 21.0f}, "open", "Open audio file\u2026", false, true))
        pick_file(ctx.jobs, "fnw_open", "Choose a song to split", "Audio", k_open_ext);
}

// Describes the session below the title. A captured one shows its place in the song, from start to
// start + length, while others show their name and length, counted from the song's beginning.
std::string subtitle_of(const fenlowe::StemSession& s) {
    if (!s.has_stems()) return "Vocals, drums, bass and everything else";
    const double sr = std::max(s.sr, 1.0);
    const double start = static_cast<double>(s.start) / sr, length = static_cast<double>(s.frames) / sr;
    if (s.source == "capture")
        return "Recorded from this track  \u00b7  " + fenlowe_time_text(start) + " to " + fenlowe_time_text(start + length) +
               " of the song";
    return s.name + "  \u00b7  " + fenlowe_time_text(length) + ", from the start of the song";
}

}  // namespace

// Draws one frame. Replies, landings and drops are handled first and may send commands, then the
// levels are updated, and last the header and one view are painted. What has to survive between
// frames sits in memory: the landed flag and the meter levels.
void draw_fenlowe_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                        FenlowePanelMemory& memory) {
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(r), {}, k_page);
    const std::string_view key = command.origin;
    const fenlowe::StemSession session = fenlowe::parse_stem_session(command.state);
    const fenlowe::LiveRef live_ref = session.id.empty() ? nullptr : fenlowe::find_live_stem_session(session.id);
    // The raw pointer borrows from live_ref, which therefore has to stay in scope until the
    // drawing is done. It is null for a session without an id or without a live record.
    fenlowe::LiveStemSession* live_ptr = live_ref.get();
    // Requested on every frame, because meters, progress and finished splits change without any
    // input from the user.
    ui.request_repaint();
    const double dt = panel_frame_step(ui, "fnw_frame");

    // Dialog replies.
    if (auto reply = take_reply(ctx.jobs, "fnw_open"); reply && reply->is_reply())
        if (auto path = json::as_string(reply->value())) {
            json::Value args = fenlowe_command_args(key);
            args["file"] = std::string(*path);
            run_with(ctx, "fenlowe_split", args);
        }
    if (auto reply = take_reply(ctx.jobs, "fnw_save"); reply && reply->is_reply())
        if (auto dir = json::as_string(reply->value())) {
            json::Value args = fenlowe_command_args(key);
            args["dir"] = std::string(*dir);
            // Success is reported only if the command returned no error.
            if (!run_panel_command(ctx, "fenlowe_save", args).is_error())
                set_status(ctx, "Saved the four stems to " + std::string(*dir), false);
        }

    // The same snapshot serves the rest of the frame, so landing, drops and the choice of view
    // cannot disagree about whether a split is running.
    const LiveView live = read_live(live_ptr);

    // Land a finished split once.
    if (!live.pending) {
        // Re-arms the flag once the finished result is gone, so the next split can be landed too.
        memory.landed = false;
    } else if (!memory.landed) {
        // Set before the command is sent: the result may stay pending for several frames, and the
        // command must not be repeated in each of them.
        memory.landed = true;
        run_with(ctx, "fenlowe_land", fenlowe_command_args(key));
    }

    // A dropped song splits at once; while a split runs drops are discarded.
    if (auto files = take_dropped_audio_files(ctx.jobs); files && !live.splitting) {
        json::Value args = fenlowe_command_args(key);
        // Only the first audio file of a drop is used.
        args["file"] = files->front();
        run_with(ctx, "fenlowe_split", args);
    }

    if (live_ptr) {
        // Fall of the meters for this frame. A step of 0.016 keeps 0.952 of the level, and the cap
        // at 0.1 means a long pause takes away no more than 30 percent at once.
        const float k = static_cast<float>(std::max(0.0, 1.0 - 3.0 * std::min(dt, 0.1)));
        for (std::size_t i = 0; i < fenlowe::k_stems; ++i)
            memory.levels[i] = std::max(memory.levels[i] * k, peak_taken(live_ptr->stem_peaks[i]));
        // Slot 4, after the stems, holds the input level that the empty view draws.
        memory.levels[4] = std::max(memory.levels[4] * k, peak_taken(live_ptr->input_peak));
    }

    const float m = r.width() >= 1100.0f ? 20.0f : 14.0f;
    const float L = r.left + m, R = r.right - m, T = r.top + m, yc = T + 22.0f;
    const Rect body{L, T + 58.0f, R, r.bottom - m};

    draw_fenlowe_split_icon(p, L + 16.0f, yc, 16.0f, false);
    p.text({L + 42.0f, yc - 7.0f}, wx::Align2::left_center(), "FENLOWE", {15.0f, wx::Family::proportional}, k_text, 1.6f);
    const wx::FontId sub_font{11.5f, wx::Family::proportional};
    const float sub_w = std::max(0.45f * (R - L), 120.0f);
    p.text({L + 42.0f, yc + 10.0f}, wx::Align2::left_center(), elide_text(p, subtitle_of(session), sub_font, sub_w), sub_font, k_sub);

    if (session.has_stems()) {
        // The saved state can list stems while the live session has no result loaded. The header
        // controls are then still drawn, but dragging and saving are switched off.
        const bool loaded = live.present && live.loaded;
        const wx::Rect all{{R - 150.0f, yc - 15.0f}, {R, yc + 15.0f}};
        // Without a loaded result the area senses only hovering, so no drag can start.
        const wx::Response ar = ui.interact(all, ui.make_id("filedrag", "fnw_all"),
                                            loaded ? wx::Sense::click_and_drag() : wx::Sense::hover());
        const bool hot = loaded && (ar.hovered || ar.dragged);
        p.rect_filled(all, wx::CornerRadii::same(6.0f), stem_strength(k_paper, !loaded ? 20 : hot ? 76 : 45));
        p.rect_stroke(all.shrink(0.5f), wx::CornerRadii::same(6.0f), {1.0f, stem_strength(k_paper, loaded ? 204 : 63)});
        const wx::Color ink = loaded ? wx::Color::hex(0xD9DCE1) : stem_strength(0xD9DCE1, 89);
        for (float gx : {all.min.x + 12.0f, all.min.x + 17.0f})
            for (float gy : {yc - 5.0f, yc, yc + 5.0f}) p.circle_filled({gx, gy}, 1.4f, ink);
        p.text({all.min.x + 26.0f, yc}, wx::Align2::left_center(), "Drag all four", {13.0f, wx::Family::proportional}, ink);
        if (loaded && ar.hovered) ui.set_cursor(wx::CursorIcon::grab);
        // Acts only in the frame where the drag begins, so the files are handed over once per
        // drag.
        if (loaded && ar.drag_started) remember_drag_out_files(ctx.jobs, session.files);

        if (draw_fenlowe_button(ui, {R - 276.0f, yc - 15.0f, R - 158.0f, yc + 15.0f}, "save", "Save stems\u2026", false, loaded))
            pick_file(ctx.jobs, "fnw_save", "Choose a folder for the stems", "folder", {});

        static const std::vector<std::string> cells = {"Stems", "Original"};
        // The cell index runs opposite to the parameter: "Stems" is cell 0 but stands for play =
        // 1. The write below turns it back, and the two must be changed together.
        const std::size_t current = param_value(ctx.view, "play") > 0.5 ? 0 : 1;
        if (auto pick = widgets::draw_segmented_choice(const_cast<wx::Ui&>(ui), {{R - 474.0f, yc - 15.0f}, {R - 284.0f, yc + 15.0f}},
                                                       ui.make_id("fnw_play"), cells, current, wx::Color::hex(k_paper)))
            set_params(ctx, {{"play", *pick == 0 ? 1.0 : 0.0}});
    }

    // Splitting is tested before stems, so splitting again in a session that already has stems
    // shows the progress and not the old mixer.
    if (live.splitting)
        draw_splitting_view(ctx, ui, body, key, live);
    else if (session.has_stems())
        draw_fenlowe_stem_mixer(ctx, ui, body, key, session, live_ptr, memory.levels);
    else
        draw_empty_view(ctx, ui, body, key, live, memory.levels);

    // Over the views: where a dragged song would go.
    if (!live.splitting && audio_file_hovering(ctx.jobs)) {
        // Painted last so that it covers the view. It uses the same splitting test as the drop
        // handling above, so the prompt is not shown while a drop would be thrown away.
        const wx::Rect whole = to_wx(r);
        p.rect_filled(whole, wx::CornerRadii::same(8.0f), stem_strength(0x000000, 150));
        p.rect_stroke(whole.shrink(6.0f), wx::CornerRadii::same(8.0f), {2.0f, wx::Color::hex(k_paper)});
        p.text(whole.center(), wx::Align2::center_center(), "Let go to split this song", {16.0f, wx::Family::proportional},
               wx::Color::hex(0xD9DCE1));
    }
}

}  // namespace quelvor::panel
