/*
 * Runs a panel's command in two stages. Names ending in "_audition" sound at once through the
 * host, and two of them have their own path: one asks the slicer for the note and length of a cut,
 * the other goes to the chord built-in. Any other name is dispatched on a copy of the host's
 * context, which is committed only when the command replies.
 */
#include "commands/run_command.h"

#include <algorithm>

#include "commands/bexlow/bexlow_audition.h"
#include "commands/dispatch.h"
#include "commands/pelk/pelk_cmd.h"

namespace quelvor {

namespace {

const AuditionServices services = {
    selected_slice_info,
    bexlow_audition,
};

constexpr std::string_view audition_suffix = "_audition";

// Processing is requested last, when the note-on is pushed and its note-off already scheduled.
void play_note(CommandHost& host, std::uint8_t note, std::uint8_t velocity, double length) {
    host.push_note_on(note, velocity);
    host.mark_dirty();
    host.schedule_note_off(note, length);
    host.request_process();
}

// The command edits `after` while `before` stays as taken, so the host can write just the
// difference. An error reaches only the status line, and a command not handled does nothing here.
CommandOutcome second_stage(CommandHost& host, std::string_view name, const json::Value& args) {
    CommandContext before = host.take_context();
    CommandContext after = before;
    CommandOutcome outcome = dispatch_command(name, args, after);
    if (outcome.is_error()) host.set_status(outcome.error_text(), true);
    else if (outcome.is_reply()) host.commit(before, after);
    return outcome;
}

CommandOutcome slicer_audition(CommandHost& host, const json::Value& args) {
    CommandContext ctx = host.take_context();
    if (!services.selected_slice_info) return CommandOutcome::reply(nullptr);
    auto slice = services.selected_slice_info(ctx, args);
    if (!slice) return CommandOutcome::reply(nullptr);
    // Only the velocity is used from here; note and length come from the cut.
    NoteAudition a = note_audition_of(args);
    play_note(host, slice->first, a.velocity, slice->second);
    return CommandOutcome::reply(nullptr);
}

CommandOutcome chord_audition(CommandHost& host, const json::Value& args) {
    const AuditionServices& s = audition_services();
    if (s.chord_audition) return s.chord_audition(host, args);
    // Without the chord built-in no chord engine can be running.
    std::string text = "Bexlow is not running yet";
    host.set_status(text, true);
    return CommandOutcome::error(std::move(text));
}

}  // namespace

const AuditionServices& audition_services() { return services; }

NoteAudition note_audition_of(const json::Value& args) {
    NoteAudition a;
    auto small = [](std::uint64_t v) { return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, 127)); };
    const json::Value* pad = json::member(args, "pad");
    const json::Value* note = json::member(args, "note");
    // `pad` wins over `note`, but an unreadable pad falls through: pad "40" with note 50 plays 50.
    if (auto p = pad ? json::as_u64(*pad) : std::nullopt) a.note = small(*p);
    else if (auto n = note ? json::as_u64(*note) : std::nullopt) a.note = small(*n);
    const json::Value* velocity = json::member(args, "velocity");
    // Velocity 0 becomes 1, because MIDI treats a note-on of velocity 0 as a note-off.
    if (auto v = velocity ? json::as_u64(*velocity) : std::nullopt) a.velocity = *v == 0 ? 1 : small(*v);
    return a;
}

CommandOutcome run_command(CommandHost& host, std::string_view name, const json::Value& args) {
    // Must precede the suffix test, which this name would pass too.
    if (name == "bexlow_audition") return chord_audition(host, args);
    if (name.ends_with(audition_suffix)) {
        if (name == "pelk_audition") return slicer_audition(host, args);
        NoteAudition a = note_audition_of(args);
        play_note(host, a.note, a.velocity, a.length);
        return CommandOutcome::reply(nullptr);
    }
    return second_stage(host, name, args);
}

}  // namespace quelvor
