#pragma once
// What the editor and its panels see of a plug-in instance, all on the host's
// main (UI) thread: the parameter list, the shared value cells, the event ring
// the panels write their gestures into, the state text with its revision, and
// the inbox the editor window fills with dropped files and dialog replies.
//
// Who touches what:
//  - SharedParams is shared by the instance, the audio side, the editor and
//    background panel work. Every field is an atomic cell, read and written
//    without locks from any thread.
//  - Panels push ParamEvents through `param_event_tx` (UI thread); the plug-in
//    layer's process or params flush drains the other end.
//  - What only the plug-in layer can do (asking the host for a process call,
//    marking its state dirty, rebuilding the engine) goes through `ops`.
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "params/param_set.h"
#include "params/plugin_row.h"
#include "services/result.h"
#include "services/threads/guarded_ref.h"
#include "services/threads/spsc_ring.h"

namespace quelvor {

inline constexpr std::size_t k_midi_learn_slots = 120;

struct SharedParams {
    explicit SharedParams(const ParamSet& set);

    std::unique_ptr<std::atomic<double>[]> values;
    std::size_t value_count = 0;
    GuardedRef<std::shared_ptr<DelayBank>> taps;
    std::atomic<double> tempo{120.0};
    std::atomic<double> song_seconds{0.0};
    std::array<std::atomic<std::uint32_t>, k_midi_learn_slots> midi_learn{};  // 1-based parameter index, 0 none
    std::atomic<std::uint32_t> flags{0};
    std::atomic<std::uint32_t> latency{0};
    std::atomic<std::uint32_t> dropped_events{0};
    std::atomic<std::uint32_t> learn_armed{0};  // 1-based parameter index, 0 none
    std::atomic<bool> active{false};
    std::atomic<bool> playing{false};

    // [thread-safe]
    double value(std::size_t i) const noexcept { return values[i].load(std::memory_order_relaxed); }
    void set_value(std::size_t i, double v) noexcept { values[i].store(v, std::memory_order_relaxed); }
    void raise(std::uint32_t bits) noexcept { flags.fetch_or(bits, std::memory_order_acq_rel); }
    void clear(std::uint32_t bits) noexcept { flags.fetch_and(~bits, std::memory_order_acq_rel); }
    bool has(std::uint32_t bits) const noexcept { return (flags.load(std::memory_order_acquire) & bits) != 0; }
};

// A panel's request to the audio side.
struct ParamEvent {
    enum Kind : std::uint8_t { begin_gesture = 0, set_value = 1, end_gesture = 2, note_on = 3, note_off = 4 };
    std::uint8_t kind = set_value;
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    std::uint32_t index = 0;
    double value = 0.0;
};

using ParamEventRing = SpscRing<ParamEvent>;

struct ParamView;

// The plug-in layer's part of a view; any entry may be null (nothing happens).
struct ParamViewOps {
    void (*request_process)(ParamView& view) = nullptr;   // the host runs process soon
    void (*mark_state_dirty)(ParamView& view) = nullptr;  // the host's saved state changed
    void (*state_replaced)(ParamView& view) = nullptr;    // a command stored a new state text
};

struct ParamView {
    const PluginRow* row = nullptr;
    const ParamSet* params = nullptr;
    std::shared_ptr<SharedParams> shared;
    std::optional<std::string> state_text;
    std::uint64_t state_revision = 1;
    double sample_rate = 48000.0;
    ParamEventRing::Producer param_event_tx;
    std::vector<ParamEvent> deferred_events;  // gesture ends and note-offs waiting for ring room
    const ParamViewOps* ops = nullptr;
};

// [main-thread] Through the view's ops.
void request_host_process(ParamView& view);
void mark_host_state_dirty(ParamView& view);

// [main-thread] Pushes a gesture end or note-off on the ParamEventRing; one
// that finds the ring full (or others already waiting) is kept in order and
// retried by later editor frames and main-thread callbacks, never dropped.
void push_or_defer(ParamView& view, ParamEvent ev);
// [main-thread] Retries the kept events; true when any went out.
bool retry_deferred_events(ParamView& view);

// [main-thread]
CommandContext snapshot_params(const ParamView& view);

// A panel's cached snapshot and the state revision it was built at.
struct SnapshotCache {
    std::optional<CommandContext> context;
    std::uint64_t revision = 0;
};
// [main-thread] Re-reads the state text only when the revision moved;
// parameter values are refreshed on every call.
void refresh_param_snapshot(const ParamView& view, SnapshotCache& cache);

using ParamPairs = std::vector<std::pair<std::string, double>>;
// Writes (key, value) pairs as the panels do: cleaned, stored, and sent to
// the host as value events inside gestures.
using ParamWriter = std::function<void(const ParamPairs&)>;

// [main-thread] After a command that did not fail: writes the parameters it
// changed through `write` and stores a changed state text (raises the state
// revision; the plug-in layer marks the host state dirty and schedules a
// throttled rebuild).
void commit_command_result(ParamView& view, const CommandContext& before, CommandContext after,
                           const ParamWriter& write);

// Of the editor's record: what the window procedure and file dialogs leave for panels.
struct DroppedFiles {
    std::vector<std::string> paths;
    double time = 0.0;  // seconds on the editor clock
};
// A drag from another program over the window, while it hovers (each
// platform's drop target fills it: XDND on X11, OLE on Windows).
struct DragHover {
    bool files = false;               // it offers a list of files
    std::vector<std::string> paths;   // that list, once the source has handed it over
    float x = 0.0f, y = 0.0f;         // the pointer, logical points
};
struct EditorInbox {
    std::chrono::steady_clock::time_point clock_start = std::chrono::steady_clock::now();
    std::optional<DroppedFiles> dropped;
    std::optional<DragHover> drag_hover;  // absent while no drag is over the window
    std::map<std::string, CommandOutcome, std::less<>> replies;
    // The key of a dialog reply that says why no dialog could be had, until
    // the next frame puts that on the status line.
    std::optional<std::string> failed_dialog;
};

// [main-thread] An empty list changes nothing; otherwise replaces any untaken drop.
void store_dropped_files(EditorInbox& inbox, std::vector<std::string> paths);
// [main-thread] Files from another program are being dragged over the window.
bool files_hovering(const EditorInbox& inbox);
// [main-thread] Files "cancelled" when nothing was picked, else the path (as UTF-8).
void post_dialog_reply(EditorInbox& inbox, std::string_view key, const std::optional<std::string>& picked);

// How a file dialog ended: the picked path (UTF-8) or none when the user
// cancelled; the error says why no dialog could be shown or it failed.
using DialogAnswer = Result<std::optional<std::string>>;
// [main-thread] As post_dialog_reply; a failure is filed as its own error
// text (never "cancelled") and marked for the status line.
void post_dialog_answer(EditorInbox& inbox, std::string_view key, const DialogAnswer& answer);

}  // namespace quelvor
