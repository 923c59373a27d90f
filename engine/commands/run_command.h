#pragma once
// The first stage of the command chain, run by a panel inside an editor
// frame: it plays the audition commands itself and hands every other command
// to the second stage (`dispatch_command`), then applies a successful result.
//
// [main-thread] Everything here runs on the host's UI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/meter_taps.h"
#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

// What the first stage needs of the panel and of the plug-in it edits.
class CommandHost {
public:
    virtual ~CommandHost() = default;
    // The panel's cached context brought up to date, or a fresh snapshot.
    virtual CommandContext take_context() = 0;
    // Writes what changed from `before` to `after` into the plug-in.
    virtual void commit(const CommandContext& before, const CommandContext& after) = 0;
    // Replaces the panel's status line, stamped with the frame's time.
    virtual void set_status(std::string text, bool error) = 0;
    // A note-on for the audio side; a full ring drops it.
    virtual void push_note_on(std::uint8_t note, std::uint8_t velocity) = 0;
    // A note-off due `seconds` from the frame's time.
    virtual void schedule_note_off(std::uint8_t note, double seconds) = 0;
    virtual void mark_dirty() = 0;
    // Asks the host to run processing, when it offers that.
    virtual void request_process() = 0;
    // The running engine's published taps record, or none.
    virtual std::shared_ptr<DelayBank> running_taps() { return nullptr; }
};

struct NoteAudition {
    std::uint8_t note = 60;
    std::uint8_t velocity = 110;
    double length = 0.6;  // seconds
};

// Note and velocity of a note audition from its arguments.
NoteAudition note_audition_of(const json::Value& args);

// Services of other built-ins that two auditions need; a null entry means the
// built-in does not exist in this build.
struct AuditionServices {
    // The slicer's note and length in seconds for these arguments, or none.
    std::optional<std::pair<std::uint8_t, double>> (*selected_slice_info)(const CommandContext& ctx,
                                                                          const json::Value& args);
    // The chord built-in's audition against its running engine.
    CommandOutcome (*chord_audition)(CommandHost& host, const json::Value& args);
};
const AuditionServices& audition_services();

// Runs one command. Panels learn of its effect through the plug-in, the status
// line and the sound; the outcome is returned for callers that want it (a
// played audition answers null).
CommandOutcome run_command(CommandHost& host, std::string_view name, const json::Value& args);

}  // namespace quelvor
