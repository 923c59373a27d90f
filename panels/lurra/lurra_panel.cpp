/*
 * Runs the audio-to-MIDI panel: listening jobs work on detached threads and answer through a
 * mailbox, and the panel polls it once per frame. A finished job leaves its audio and activation
 * frames in `LurraPanelState`, and notes are derived from those frames whenever a setting changes,
 * without listening again. Changed notes go back to the plugin's state as a `lurra_set` command.
 * Each frame first settles job results, takes, drops and replies, then the settings, and only then
 * draws. There is one job slot, so new audio is taken up only while it is empty.
 */
#include "lurra/lurra_panel.h"


#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>
#include <thread>

#include "dsp/lurra/lurra.h"
#include "fenlowe/fenlowe_panel.h"
#include "files/utf8_path.h"
#include "lurra/lurra_parts.h"
#include "os/thread_name.h"
#include "param/panel_jobs.h"
#include "services/paths/paths.h"
#include "services/settings/files.h"
#include "widgets/choice.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Color;

constexpr std::string_view k_read_as_tip =
    "Chords: every note that sounds (piano, guitar, a mix). Melody: one note at a time (a voice, a bass, a lead). "
    "Auto picks from the audio.";
// The order here is the index used by `read_settings` and `derive_notes`, which picks out `s[5]`
// for the grid and `s[7]` for the mode. Moving a key means changing those indices too.
constexpr std::array<std::string_view, 8> k_setting_keys = {"sensitivity", "min_ms", "join_ms", "low",
                                                            "high",        "quantize", "q_strength", "mode"};

// Closes the mailbox when the job's thread (or its failed start) lets go of it.
struct MailboxCloser {
    std::shared_ptr<ListenMailbox> box;
    ~MailboxCloser() {
        if (box) box->close();
    }
};

// Runs body(reply) on a detached "lurra-listen" thread (2 MiB stack) and fills the job slot.
template <class Body>
void start_job(LurraPanelState& m, std::string status, double now, Body body) {
    // The closer is held through a `shared_ptr` because its own destructor leaves it without an
    // implicit move: held by value, moving the closure would copy it, and the copy left behind
    // would close the mailbox before the work began.
    auto box = std::make_shared<ListenMailbox>();
    auto progress = std::make_shared<lurra::LurraProgress>();
    auto closer = std::make_shared<MailboxCloser>();
    closer->box = box;
    m.job = ListenJob{box, std::move(status), progress, now};
    auto run = [closer = std::move(closer), progress, body = std::move(body)]() mutable {
        (void)platform::set_current_thread_name("lurra-listen");
        std::shared_ptr<ListenMailbox> target = closer->box;
        // The reply keeps its own reference to the mailbox. If the panel drops the job in the
        // meantime, the thread still posts into a live object that nobody reads.
        const lurra::LurraReply reply = [target](lurra::LurraJobResult r) { target->post(std::move(r)); };
        body(reply, progress);
    };
    using Run = decltype(run);
    // The thread's entry takes a plain pointer, so the closure travels on the heap. A started
    // thread owns and deletes it; if the start fails, it is still owned here.
    auto* heap = new Run(std::move(run));
    const bool started = platform::start_detached_thread(
        2u << 20,
        [](void* p) {
            std::unique_ptr<Run> r(static_cast<Run*>(p));
            (*r)();
        },
        heap);
    if (!started) delete heap;  // the mailbox closes: the next poll empties the slot
}

// The last part of a path, split at both kinds of slash so that a path from another platform works
// too. "takes/./" loses its slash, yields ".", steps back and gives "takes". A bare root, "..", or
// a drive such as "C:" gives an empty string.
std::string display_name_of(const std::string& path) {
    // "." components name nothing: the last plain component before them is the name.
    std::string_view p = path;
    std::string_view name;
    while (true) {
        while (!p.empty() && (p.back() == '/' || p.back() == '\\')) p.remove_suffix(1);
        const std::size_t cut = p.find_last_of("/\\");
        name = cut == std::string_view::npos ? p : p.substr(cut + 1);
        if (name != ".") break;
        // Each turn makes `p` shorter, and a lone "." leaves it empty. The next name is then
        // empty, not ".", which ends the loop.
        p = cut == std::string_view::npos ? std::string_view{} : p.substr(0, cut);
    }
    if (name.empty() || name == ".." || (name.size() == 2 && name[1] == ':')) return {};
    return path_text(platform::path_from_utf8(name));  // bytes that are not UTF-8 show as U+FFFD
}

std::array<double, 8> read_settings(const ParamView& view) {
    std::array<double, 8> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = param_value(view, k_setting_keys[i]);
    return out;
}

// The notes of the held frames under the present settings, quantized; sets the melody flag.
std::vector<PanelNote> derive_notes(PanelContext& ctx, LurraPanelState& m, double offset, double bpm) {
    const auto s = read_settings(ctx.view);
    // Needs `m.frames` to be set; both callers see to that. The notes are built anew from the
    // frames each time, so snapping starts from the heard times and does not pile up over repeated
    // changes.
    const lurra::LurraMode mode = lurra::detect_lurra_mode(s[7], *m.frames);
    m.auto_reads_melody = mode == lurra::LurraMode::melody;
    const lurra::NoteSettings settings = lurra::note_settings_from_params(s[0], s[1], s[2], s[3], s[4], mode);
    std::vector<PanelNote> notes;
    for (const lurra::LurraNote& n : lurra::frames_to_notes(*m.frames, settings))
        notes.push_back({n.start, n.end, std::clamp(n.amplitude, 0.0f, 1.0f), n.pitch});
    quantize_lurra_notes(notes, s[5], s[6], offset, bpm);
    return notes;
}

// Sends what it is given as the `state` argument of `lurra_set`. A new transcription passes the
// whole state, a change of settings only the `notes` member.
void push_lurra_state(PanelContext& ctx, json::Value state) {
    json::Value args = json::Value::object();
    args["state"] = std::move(state);
    run_panel_command(ctx, "lurra_set", args);
}

void hold_analysis(LurraPanelState& m, std::string path, lurra::SharedAudio audio,
                   std::unique_ptr<lurra::LurraActivations> frames) {
    // Builds the waveform outline as one low and high pair per 64 samples, the last block being as
    // short as it has to be: 200 samples give four pairs, the fourth from 8 samples. Both start at
    // 0, so each pair includes the zero line. Without audio the outline stays empty.
    m.peaks.clear();
    if (audio) {
        const std::vector<float>& a = *audio;
        for (std::size_t i = 0; i < a.size(); i += 64) {
            float lo = 0.0f, hi = 0.0f;
            for (std::size_t j = i; j < std::min(a.size(), i + 64); ++j) {
                lo = std::min(lo, a[j]);
                hi = std::max(hi, a[j]);
            }
            m.peaks.emplace_back(lo, hi);
        }
    }
    m.analysed_path = std::move(path);
    m.analysed_audio = std::move(audio);
    m.frames = std::move(frames);
    // An invalid snapshot makes `follow_settings` derive notes from the new frames, without
    // treating that as a change by the user.
    m.snapshot_valid = false;
    m.view_start = m.view_length = 0.0;
}

void poll_job(PanelContext& ctx, const wx::Ui& ui, LurraPanelState& m, const lurra::LurraState& state) {
    if (!m.job) return;
    std::optional<lurra::LurraJobResult> message = m.job->receiver->take();
    if (!message) {
        // The thread may post and close between the first `take` and this test, so a closed
        // mailbox is read once more. If it is still empty, the job ended without a result and the
        // slot is freed.
        if (m.job->receiver->closed()) {
            message = m.job->receiver->take();  // posted just before closing
            if (!message) m.job.reset();
        }
        if (!message) {
            ui.request_repaint();
            return;
        }
    }
    // The slot is freed before the result is handled, so the rest of this frame can already start
    // another job. `message` holds its own result and does not depend on the slot.
    m.job.reset();
    if (auto* failed = std::get_if<lurra::JobFailed>(&*message)) {
        set_status(ctx, failed->error, true);
        // Remembers which file the state named at the failure; otherwise the panel would start
        // reading it again on the next frame, and on every one after that.
        m.failed_path = state.wav;
        return;
    }
    if (auto* reread = std::get_if<lurra::JobReread>(&*message)) {
        // Audio read again only restores the frames behind notes that the state already has, so
        // nothing is pushed here.
        hold_analysis(m, reread->tag, std::move(reread->audio), std::move(reread->activations));
        return;
    }
    auto& done = std::get<lurra::JobTranscribed>(*message);
    hold_analysis(m, done.source, std::move(done.audio), std::move(done.activations));
    lurra::LurraState fresh = done.state;
    // Uses the start and tempo of the new state, as the `state` argument was parsed before this
    // result arrived and may describe the previous audio.
    m.notes = derive_notes(ctx, m, fresh.start, fresh.bpm);
    set_transcription_notes(fresh, m.notes);
    push_lurra_state(ctx, lurra::lurra_state_to_value(fresh));
    if (m.notes.empty()) set_status(ctx, "No notes found: try more sensitivity", true);
    else set_status(ctx, fmt::format("{} notes from {}", m.notes.size(), fresh.name), false);
    // Marks the present settings as already applied. Without this, `follow_settings` would derive
    // the notes again in the same frame with the older state's start and tempo.
    m.snapshot = read_settings(ctx.view);
    m.snapshot_valid = true;
}

// Keeps the shown notes in step with the settings. With frames at hand they are derived again when
// any of the eight values differs from the snapshot; without frames they are simply those of the
// state.
void follow_settings(PanelContext& ctx, const wx::Ui& ui, LurraPanelState& m, const lurra::LurraState& state) {
    const auto now = read_settings(ctx.view);
    if (m.frames) {
        if (!m.snapshot_valid || now != m.snapshot) {
            m.notes = derive_notes(ctx, m, state.start, state.bpm);
            if (m.snapshot_valid) m.notes_changed = true;
            m.snapshot = now;
            m.snapshot_valid = true;
        }
    } else if (!m.snapshot_valid || m.notes.empty()) {
        m.notes = panel_notes_of(state);
    }
    // While a mouse button is down the notes follow on screen only. The command goes out after the
    // release, so a knob drag ends in one push, and in none if the notes came out as they were.
    if (!ui.any_button_down() && m.notes_changed) {
        m.notes_changed = false;
        lurra::LurraState copy = state;
        set_transcription_notes(copy, m.notes);
        if (copy.notes != state.notes) {
            json::Value notes = lurra::lurra_state_to_value(copy)["notes"];
            push_lurra_state(ctx, json::Value{{"notes", std::move(notes)}});
        }
    }
}

// Answers the save dialog that the bar opened under the same "lurra_save" key. No reply, an error
// or a value that is not a string ends quietly. The file is written from the state as it is now,
// not as it was when the dialog opened.
void take_save_reply(PanelContext& ctx, const lurra::LurraState& state) {
    auto reply = take_reply(ctx.jobs, "lurra_save");
    if (!reply || !reply->is_reply()) return;
    const auto path = json::as_string(reply->value());
    if (!path) return;
    const auto bytes = write_midi_file(state, lurra_midi_track_name(state));
    // Through a temporary file and a rename: a failed save keeps the file that was there.
    const Status saved = replace_file_system_text(platform::path_from_utf8(*path),
                                                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!saved) set_status(ctx, "Could not save: " + saved.error(), true);
    else set_status(ctx, "Saved " + display_name_of(std::string(*path)), false);
}

void paint_mark(const wx::Painter& p, float x, float y) {
    for (int i = -1; i <= 1; ++i)
        p.line_segment({x, y + 3.5f * static_cast<float>(i)}, {x + 22.0f, y + 3.5f * static_cast<float>(i)},
                       wx::Stroke{1.0f, Color::premultiplied(34, 56, 114, 114)});
    const wx::Vec2 stroke[3] = {{x + 3.0f, y + 4.0f}, {x + 10.0f, y - 3.0f}, {x + 16.0f, y + 1.0f}};
    p.polyline(stroke, wx::Stroke{1.6f, k_lurra_accent});
    p.circle_filled({x + 18.0f, y + 1.0f}, 4.0f, k_lurra_accent);
}

void draw_empty_state(PanelContext& ctx, wx::Ui& ui, const wx::Rect& v, LurraPanelState&, const LurraFrame& f) {
    const wx::Painter p = ui.painter();
    const float cy = v.center().y;
    for (int k = -2; k <= 2; ++k)
        p.line_segment({v.min.x + 24.0f, cy + 20.0f * static_cast<float>(k)}, {v.max.x - 24.0f, cy + 20.0f * static_cast<float>(k)},
                       wx::Stroke{1.0f, Color::premultiplied(23, 27, 36, 178)});
    // Both card sizes follow the view within limits: a 900 px wide view gives cards of 306 px. The
    // pair is centred with a 24 px gap, so the first card ends 12 px left of the middle and the
    // second starts 12 px right of it.
    const float cw = std::clamp(0.34f * v.width(), 240.0f, 360.0f), ch = std::clamp(0.62f * v.height(), 170.0f, 230.0f);
    const float left = v.center().x - 12.0f - cw, top = cy - ch / 2.0f;
    for (int card = 0; card < 2; ++card) {
        const float x = left + static_cast<float>(card) * (cw + 24.0f);
        const wx::Rect r{{x, top}, {x + cw, top + ch}};
        const Color accent = card == 0 ? k_lurra_red : k_lurra_accent;
        p.rect(r, wx::CornerRadii::same(10.0f), Color::premultiplied(17, 21, 30, 244),
               wx::Stroke{1.0f, Color::from_unmultiplied(accent.r, accent.g, accent.b, 89)});
        const float mx = r.center().x, my = top + 0.36f * ch;
        if (card == 0) {
            if (draw_record_button(ui, mx, my, 30.0f, false, false, ctx.time, "empty")) toggle_arm(ctx, f);
        } else {
            const wx::Rect hit{{mx - 36.0f, my - 36.0f}, {mx + 36.0f, my + 36.0f}};
            const wx::Response resp = ui.interact(hit, ui.make_id("lurra_open_card"), wx::Sense::click_only());
            p.circle_filled({mx, my}, 30.0f, resp.hovered ? Color::hex(0x1a2236) : Color::hex(0x151b2b));
            p.circle_stroke({mx, my}, 29.0f, wx::Stroke{2.0f, k_lurra_accent});
            const wx::Stroke s{2.2f, k_lurra_accent};
            p.line_segment({mx, my - 12.0f}, {mx, my + 6.0f}, s);
            p.line_segment({mx - 7.0f, my - 1.0f}, {mx, my + 6.0f}, s);
            p.line_segment({mx + 7.0f, my - 1.0f}, {mx, my + 6.0f}, s);
            p.line_segment({mx - 11.0f, my + 12.0f}, {mx + 11.0f, my + 12.0f}, s);
            if (resp.hovered) ui.set_cursor(wx::CursorIcon::pointing_hand);
            if (resp.clicked) pick_lurra_file(ctx);
        }
        p.text({mx, top + 0.66f * ch}, wx::Align2::center_center(), card == 0 ? "Record the track" : "Drop an audio file",
               wx::FontId{16.0f}, k_lurra_bright);
        const float hy = top + 0.82f * ch;
        paint_hint_text(p, {{x + 18.0f, hy - 17.0f}, {x + cw - 18.0f, hy + 17.0f}},
                        card == 0 ? "Arm, then press play in your DAW: Lurra writes down what it hears, on the right bar"
                                  : "Piano, guitar, a voice or a whole mix. Or click to open one.");
    }
}

}  // namespace

void start_listen_job(LurraPanelState& m, const std::string& path, double tempo, std::uint8_t num, std::uint8_t den,
                      double now) {
    const std::string name = display_name_of(path);
    // The closure captures everything by value, since the thread can outlive this call and the
    // panel's own state.
    start_job(m, "Listening to " + name, now,
              [path, name, tempo, num, den](const lurra::LurraReply& reply, const lurra::ProgressRef& progress) {
                  lurra::transcribe_file_job(reply, platform::path_from_utf8(path), name, progress, tempo, num, den);
              });
}

void start_take_job(LurraPanelState& m, lurra::LurraTake take, double now) {
    start_job(m, "Listening to the take", now, [take = std::move(take)](const lurra::LurraReply& reply,
                                                                        const lurra::ProgressRef& progress) mutable {
        // The start is worked out before the samples are moved away, because the order in which
        // call arguments are evaluated is not fixed. Moving them also means the closure can do its
        // work only once.
        const double start = take.start_seconds();
        lurra::transcribe_take_job(reply, std::move(take.samples), progress, take.rate, take.tempo, start, take.numerator,
                                   take.denominator);
    });
}

// Picks the line by priority: a running job, then recording, armed, notes found, and audio without
// notes. The empty string is left for a panel that has nothing yet.
std::string lurra_status_text(const LurraPanelState& m, const lurra::LurraState& state, bool armed, bool recording,
                              double seconds) {
    if (m.job) {
        // A total of zero means that no progress is known yet, so the line ends in an ellipsis and
        // the division is skipped. Relaxed loads are enough, as the two numbers are only shown and
        // guard no other data.
        const std::uint64_t total = m.job->progress->total.load(std::memory_order_relaxed);
        if (total != 0)
            return fmt::format("{}  {}%", m.job->status, m.job->progress->done.load(std::memory_order_relaxed) * 100 / total);
        return m.job->status + "\u2026";
    }
    if (recording) {
        const auto minutes = static_cast<long>(std::floor(seconds / 60.0));
        // Seconds are padded with zeros to four characters, so 65 seconds reads "1:05.0".
        return fmt::format("Recording  {}:{:0>4}", minutes, widgets::fixed(seconds - 60.0 * static_cast<double>(minutes), 1));
    }
    if (armed) return "Armed: press play in your DAW and Lurra writes down what this track plays";
    if (!m.notes.empty()) {
        int lo = 127, hi = 0;
        for (const PanelNote& n : m.notes) {
            lo = std::min<int>(lo, n.pitch);
            hi = std::max<int>(hi, n.pitch);
        }
        return fmt::format("{}  \u00b7  {} notes, {} to {}", state.name.empty() ? "Notes" : state.name, m.notes.size(),
                           lurra_note_name(lo), lurra_note_name(hi));
    }
    if (m.analysed_path || !state.kind.empty()) return "No notes yet: raise the sensitivity";
    return {};
}

std::string lurra_note_name(int note) {
    // Note 60 gives index 0 and octave 60 / 12 - 1 = 4. The second remainder keeps the index
    // within 0 to 11 for negative notes too.
    return fmt::format("{}{}", widgets::note_names[((note % 12) + 12) % 12], note / 12 - 1);
}

// Pulls note starts and ends toward the song's grid by `strength` percent. Off becomes -1 and
// fails the range test, as does NaN, so the array index below stays within 0 to 3. A strength of
// zero or less also leaves the notes alone.
void quantize_lurra_notes(std::vector<PanelNote>& notes, double quantize, double strength, double offset, double tempo) {
    const double q = widgets::round_half_away(quantize) - 1.0;
    if (!(q >= 0.0 && q <= 3.0)) return;
    // The grid step in seconds: a quarter note is 60 / tempo, and each further setting halves it.
    // At tempo 120 the steps are 0.5, 0.25, 0.125 and 0.0625.
    const double g = std::array{60.0, 30.0, 15.0, 7.5}[static_cast<std::size_t>(q)] / std::max(tempo, 1.0);
    const double k = std::min(strength / 100.0, 1.0);
    if (!(g > 0.0) || !(k > 0.0)) return;
    const double m = 0.5 * g * k;
    for (PanelNote& n : notes) {
        const double a = n.start, b = n.end;
        // The offset moves the note into song time for the rounding and is taken off again
        // afterwards. With a step of 0.5, an offset of 0.2 and a start of 0.4, song time 0.6
        // rounds to 0.5, so full strength gives 0.3 and half strength 0.35.
        double a2 = a + (widgets::round_half_away((a + offset) / g) * g - offset - a) * k;
        double b2 = b + (widgets::round_half_away((b + offset) / g) * g - offset - b) * k;
        // Both ends can land on the same grid line. A note from 0.45 to 0.55 on a 0.5 grid would
        // collapse at 0.5, so it gets at least half a step and ends at 0.75. The length given here
        // is held to one step, and the next line keeps at least 10 ms.
        if (b2 - a2 < m) b2 = a2 + std::min(std::max(m, b - a), g);
        b2 = std::max(b2, a2 + 0.01);
        n.start = std::max(a2, 0.0);
        n.end = b2;
    }
}

void draw_lurra_panel(PanelContext& ctx, const wx::Ui& region, const Rect& rect, const CommandContext& command,
                      LurraPanelState& m) {
    wx::Ui ui = region;
    // A different origin means another plugin instance or place, so the state starts afresh. A job
    // still running is let go with it, and its late result reaches no one. Only the time of the
    // last drag is carried over.
    if (m.context_key != command.origin) {
        const std::optional<double> drag_out = m.last_drag_out;
        m = LurraPanelState{};
        m.context_key = command.origin;
        m.last_drag_out = drag_out;
    }
    LurraFrame f;
    f.state = lurra::parse_lurra_state_json(command.state);
    f.taps = ctx.taps;
    if (ctx.taps) {
        f.link = lurra::find_lurra_link(ctx.taps);
        const float tempo = ctx.taps->readout(lurra::r_tempo);
        if (tempo > 1.0f) {
            f.tempo = tempo;
            auto sig = [](float v) {
                // The clamp comes first because casting a float outside the byte's range is
                // undefined. Zero becomes 1, so neither half of the time signature is ever zero.
                const auto n = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
                return n == 0 ? std::uint8_t{1} : n;
            };
            f.num = sig(ctx.taps->readout(lurra::r_numerator));
            f.den = sig(ctx.taps->readout(lurra::r_denominator));
        }
    }
    f.wide = rect.width() >= 980.0f;
    // Read once per frame, so the status line, the view and the bar agree even if the audio side
    // changes the flags in the middle of drawing.
    f.armed = f.link && f.link->armed.load();
    f.recording = f.link && f.link->recording.load();

    poll_job(ctx, ui, m, f.state);
    if (f.link && !m.job) {
        // Takes shorter than 0.2 s are dropped, which is 9600 samples at a rate of 48000.
        // Collecting waits until the slot is free, because a take collected during a job would
        // have nowhere to go.
        if (auto take = lurra::lurra_collect(*f.link); take && take->samples.size() >= 0.2 * take->rate)
            start_take_job(m, std::move(*take), ctx.time);
    }
    // The state can name a file whose frames are not in memory, for example after the panel was
    // reset. It is read again unless it is already held or has just failed.
    if (!m.job && f.state.wav && f.state.wav != m.analysed_path && f.state.wav != m.failed_path) {
        std::error_code ec;
        const std::filesystem::path wav = platform::path_from_utf8(*f.state.wav);
        if (std::filesystem::exists(wav, ec) && !std::filesystem::is_directory(wav, ec)) {
            const std::string path = *f.state.wav;
            start_job(m, "Reading the audio again", ctx.time,
                      [wav, path](const lurra::LurraReply& reply, const lurra::ProgressRef& progress) {
                          lurra::transcribe_path_job(reply, wav, path, progress);
                      });
        }
    }
    if (auto files = take_dropped_audio_files(ctx.jobs)) {
        if (!m.job) start_listen_job(m, files->front(), f.tempo, f.num, f.den, ctx.time);
    } else if (ctx.jobs.inbox.dropped) {
        // The drop is cleared here, or the message would be set again on each frame.
        ctx.jobs.inbox.dropped.reset();
        set_status(ctx, "Lurra listens to audio files: wav, aiff, flac, mp3, ogg, m4a", true);
    }
    // The reply is taken out before the job test, so a file picked while a job runs is discarded
    // and does not start later by surprise.
    if (auto pick = take_reply(ctx.jobs, "lurra_open"); pick && pick->is_reply() && !m.job)
        if (auto path = json::as_string(pick->value())) start_listen_job(m, std::string(*path), f.tempo, f.num, f.den, ctx.time);
    take_save_reply(ctx, f.state);
    follow_settings(ctx, ui, m, f.state);

    // Drawing.
    const wx::Painter p = ui.painter();
    p.rect_filled(to_wx(rect), {}, k_lurra_background);
    const float margin = f.wide ? 16.0f : 12.0f;
    const Rect inner = rect.inset(margin);
    const float hy = inner.top + 17.0f;
    paint_mark(p, inner.left, hy);
    const wx::Rect title = draw_caps_label(p, {inner.left + 32.0f, hy}, wx::Align2::left_center(), "LURRA", k_lurra_bright);
    const wx::Rect sub = p.text({title.max.x + 10.0f, hy}, wx::Align2::left_center(), "Audio to MIDI", wx::FontId{12.0f}, k_lurra_dim);
    const float rw = f.wide ? 252.0f : 222.0f;
    const wx::Rect read_as{{inner.right - rw, hy - 13.0f}, {inner.right, hy + 13.0f}};
    const wx::Rect label = draw_caps_label(p, {read_as.min.x - 10.0f, hy}, {wx::HAlign::right, wx::VAlign::center}, "READ AS", k_lurra_dim);
    // Recorded length as samples written over the sample rate; the floor of 1 avoids dividing by a
    // rate that is still zero.
    const double seconds = f.link ? static_cast<double>(f.link->write_pos.load()) / std::max<std::uint32_t>(f.link->rate.load(), 1) : 0.0;
    const float sx = sub.max.x + 18.0f;
    p.text({sx, hy}, wx::Align2::left_center(), lurra_status_text(m, f.state, f.armed, f.recording, seconds), wx::FontId{12.0f},
           f.recording ? k_lurra_red : k_lurra_text, 0.0f, std::max(label.min.x - 14.0f - sx, 1.0f));
    wx::Response tip = ui.interact(label, ui.make_id("lurra_read_as_tip"), wx::Sense::hover());
    // Negative values are raised to 0 before the cast to unsigned. The result is both the selected
    // cell and the test for "Auto", whose cell names what was detected once there are frames.
    const std::uint32_t mode = static_cast<std::uint32_t>(std::max(widgets::round_half_away(param_value(ctx.view, "mode")), 0.0));
    const std::vector<std::string> cells = {m.frames && mode == 0 ? (m.auto_reads_melody ? "Auto: melody" : "Auto: chords") : "Auto",
                                            "Chords", "Melody"};
    if (auto pick = widgets::draw_segmented_choice(ui, read_as, ui.make_id("seg", "plugin", "mode"), cells, mode, k_lurra_accent))
        set_params(ctx, {{"mode", static_cast<double>(*pick)}});
    // The cells take the pointer over the control; the label's hover text stands for both.
    tip.hovered = tip.hovered || ui.pointer_over(read_as);
    ui.hover_text(tip, k_read_as_tip);

    const float bar_h = f.wide ? 124.0f : 116.0f;
    const Rect bar{inner.left, inner.bottom - bar_h, inner.right, inner.bottom};
    const wx::Rect view{{inner.left, inner.top + 34.0f + 6.0f}, {inner.right, bar.top - 12.0f}};
    p.rect_filled(view, wx::CornerRadii::same(6.0f), Color::hex(0x0f121a));
    // Any audio, job or earlier result brings up the note view; the two starting cards appear only
    // when there is none of these.
    if (f.armed || f.recording || m.job || m.analysed_path || !f.state.kind.empty()) draw_lurra_view(ctx, ui, view, m, f);
    else draw_empty_state(ctx, ui, view, m, f);
    if (audio_file_hovering(ctx.jobs)) {
        p.rect_filled(view, wx::CornerRadii::same(8.0f), Color::premultiplied(0, 0, 0, 150));
        p.rect_stroke(view.shrink(6.0f), wx::CornerRadii::same(8.0f), wx::Stroke{2.0f, k_lurra_accent});
        p.text(view.center(), wx::Align2::center_center(), "Let go to turn this audio into notes", wx::FontId{16.0f},
               Color::hex(0xd9dce1));
    }
    // The view's outline goes over the drop cover too.
    p.rect_stroke(view, wx::CornerRadii::same(6.0f), wx::Stroke{1.0f, k_lurra_line});
    draw_lurra_bar(ctx, ui, to_wx(bar), m, f);
    // Recording and jobs move on without any input event, so the panel asks for the next frame
    // itself as long as one of them is active.
    if (f.armed || f.recording || m.job) ui.request_repaint();
}

}  // namespace quelvor::panel
