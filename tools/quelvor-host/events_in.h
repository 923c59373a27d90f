#pragma once
// What the host plays into a plug-in: note lists and Standard MIDI Files,
// turned into one time-ordered list of MIDI messages and parameter changes.
#include <cstdint>
#include <string>
#include <vector>

namespace qhost {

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

}  // namespace qhost
