#pragma once
// The audio-to-MIDI panel (Lurra): record the track or open/drop a file,
// listen to it on a worker thread, show the notes on a piano roll, and play,
// save or drag them out as MIDI.
//
// Threads: the frame runs on the host's UI thread. Each listening job runs on
// its own detached "lurra-listen" thread and sends one message into the job's
// mailbox; the panel polls it once a frame without waiting. The take
// recorder's "lurra-capture" thread is the engine's (dsp/lurra/link.h); the
// audio thread never waits on either.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/command_context.h"
#include "dsp/lurra/jobs.h"
#include "dsp/lurra/link.h"
#include "dsp/lurra/notes.h"
#include "lurra/transcription.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// One job's single message, handed from its thread to the panel.
// [thread-safe] `post` on the job thread, `take`/`closed` on the UI thread.
class ListenMailbox {
public:
    void post(lurra::LurraJobResult r) {
        std::lock_guard<std::mutex> g(lock_);
        if (!message_) message_ = std::move(r);
    }
    std::optional<lurra::LurraJobResult> take() {
        std::lock_guard<std::mutex> g(lock_);
        std::optional<lurra::LurraJobResult> out = std::move(message_);
        message_.reset();
        return out;
    }
    void close() { closed_.store(true, std::memory_order_release); }
    bool closed() const { return closed_.load(std::memory_order_acquire); }

private:
    std::mutex lock_;
    std::optional<lurra::LurraJobResult> message_;
    std::atomic<bool> closed_{false};
};

struct ListenJob {
    std::shared_ptr<ListenMailbox> receiver;
    std::string status;
    lurra::ProgressRef progress;
    double started_at = 0.0;
};

struct LurraPanelState {
    bool snapshot_valid = false;
    std::array<double, 8> snapshot{};  // the note settings the shown notes were made with
    std::optional<ListenJob> job;
    std::string context_key;
    std::vector<PanelNote> notes;
    std::vector<std::pair<float, float>> live_peaks;
    std::optional<std::string> analysed_path;
    std::vector<std::pair<float, float>> peaks;  // one pair per 64 samples of the analysed audio
    lurra::SharedAudio analysed_audio;
    std::optional<std::string> failed_path;
    std::shared_ptr<const lurra::LurraActivations> frames;
    double view_start = 0.0, view_length = 0.0;
    bool auto_reads_melody = false;
    bool notes_changed = false;
    std::optional<double> last_drag_out;
};

void draw_lurra_panel(PanelContext& ctx, const wx::Ui& ui, const Rect& rect, const CommandContext& command,
                      LurraPanelState& memory);

// ---- Operations with rules of their own ---------------------------------------------

// Starts a "lurra-listen" thread on a picked or dropped file; replaces any job.
void start_listen_job(LurraPanelState& memory, const std::string& path, double tempo, std::uint8_t num,
                      std::uint8_t den, double now);
// The record button; true when clicked this frame.
bool draw_record_button(wx::Ui& ui, float x, float y, float r, bool armed, bool recording, double time,
                        std::string_view salt);
// The pulsing dot's alpha while armed.
std::uint8_t record_pulse_alpha(double time);
// The flat button of the bar; true when clicked.
bool draw_bar_button(wx::Ui& ui, wx::Rect r, std::string_view id, std::string_view label, bool active, bool enabled);
// Centred block of wrapped grey text (11 pt).
void paint_hint_text(const wx::Painter& p, wx::Rect r, std::string_view text);
// "off" below 0.5 for "join_ms"; else the whole milliseconds.
std::string format_ms_value(std::string_view key, double v);
// The job's progress fill on the transport bar.
float listen_progress_fill(std::uint64_t done, std::uint64_t total, double now, double started_at);
// The header's status line.
std::string lurra_status_text(const LurraPanelState& m, const lurra::LurraState& state, bool armed, bool recording,
                              double recorded_seconds);
// Notes snapped to the song's grid (quantize 1..4, strength in %).
void quantize_lurra_notes(std::vector<PanelNote>& notes, double quantize, double strength, double offset, double tempo);
// The piano roll's rows (bottom, top) for the notes.
std::pair<int, int> lurra_pitch_rows(const std::vector<PanelNote>& notes);
// A note's colour by velocity.
wx::Color lurra_note_colour(float velocity);
// Which end of the range strip a press at `note` moves, and the new (low, high).
std::pair<int, int> lurra_range_pick(int low, int high, int note);
// The name and octave of a MIDI note ("C4" for 60).
std::string lurra_note_name(int note);

}  // namespace quelvor::panel
