#pragma once
// The audio-to-MIDI panel's notes and the transcription they are stored in:
// the working notes, their storing with rounded times and velocities, and
// the transcription as a Standard MIDI File (format 0, one track, 480 ticks
// per quarter note).
// [thread-safe] Pure functions of their inputs.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/lurra/state.h"

namespace quelvor::panel {

// The panel's working form of a note.
struct PanelNote {
    double start = 0.0, end = 0.0;  // seconds from the audio's start
    float velocity = 0.0f;          // 0..1
    std::uint8_t pitch = 0;
    bool operator==(const PanelNote&) const = default;
};

// Replaces the note list: times to 0.1 ms, velocity x 127 rounded into 1..127.
void set_transcription_notes(lurra::LurraState& transcription, std::span<const PanelNote> notes);
// The stored notes as working notes (velocity / 127).
std::vector<PanelNote> panel_notes_of(const lurra::LurraState& transcription);

// The file's bytes; never fails.
std::vector<std::uint8_t> write_midi_file(const lurra::LurraState& transcription, std::string_view track_name);
// An exported file's name: the cleaned transcription name and ".mid" ("untitled.mid" without a name).
std::string lurra_midi_file_name(const lurra::LurraState& transcription);
// The track name inside it: the transcription's name, "Lurra" without one.
std::string lurra_midi_track_name(const lurra::LurraState& transcription);

}  // namespace quelvor::panel
