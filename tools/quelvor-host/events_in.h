#pragma once
// What the host plays into a plug-in: note lists and Standard MIDI Files,
// turned into one time-ordered list of MIDI messages and parameter changes.
#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

// The longest render: one hour, and at most 2^28 frames (its output is held
// in memory and written as one WAV). Note lists and MIDI files whose events
// lie beyond the hour are refused before anything is allocated for them.
inline constexpr double k_longest_render_seconds = 3600.0;
inline constexpr std::uint64_t k_longest_render_frames = std::uint64_t{1} << 28;

struct TimedEvent {
    double seconds = 0.0;
    enum class Kind { midi, param } kind = Kind::midi;
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t length = 3;
    std::string param;  // name or id of the parameter (Kind::param)
    double value = 0.0;
};

struct Performance {
    std::vector<TimedEvent> events;  // sorted by time, stable
    double end_seconds = 0.0;        // time of the last event
    double first_tempo = 0.0;        // from a MIDI file's first tempo, 0 when none
};

// Note list text, times in beats at `tempo`:
//   <beat> note <key> <velocity 1-127> <length in beats> [channel 1-16]
//   <beat> cc <controller> <value> [channel]
//   <beat> bend <value 0-16383> [channel]
//   <beat> pressure <value> [channel]
//   <beat> param <name-or-id> <value>
// Blank lines and lines starting with '#' are skipped.
bool parse_note_list(const std::string& text, double tempo, Performance& out, std::string& error);

// Standard MIDI File, format 0 or 1, ticks per quarter note.
bool parse_midi_file(const std::vector<std::uint8_t>& bytes, Performance& out, std::string& error);

void sort_events(Performance& p);

// The frame count of a render of `seconds` at `rate`, or the error that
// names the cap (NaN and negative lengths are refused too).
bool render_frames(double seconds, double rate, std::uint64_t& frames, std::string& error);

}  // namespace qhost
