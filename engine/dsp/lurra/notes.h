#pragma once
// Frames to notes: the network's per-frame note and onset activations become
// notes, by one of two methods (chords: every note that sounds; melody: one
// note at a time as a best path over the keys with a silence state).
//
// [any thread] Pure functions of their inputs.
#include <cstdint>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/lurra/net.h"

namespace quelvor::lurra {

struct NoteSettings {
    float onset_threshold = 0.5f;
    float frame_threshold = 0.3f;
    float min_note_ms = 80.0f;
    float join_ms = 0.0f;
    std::uint8_t low = 21;
    std::uint8_t high = 108;
    bool infer_onsets = true;
    bool extend_leftovers = true;
    bool melody = false;
    bool drop_harmonics = true;
};

struct LurraNote {
    double start = 0.0;  // seconds (frames while extracting)
    double end = 0.0;    // exclusive
    float amplitude = 0.0f;
    std::uint8_t pitch = 0;
};

enum class LurraMode { chords, melody };

LurraMode detect_lurra_mode(double mode, const LurraActivations& act);
// The panel's settings from the parameters (sensitivity, min_ms, join_ms, low, high) and the chosen mode.
NoteSettings note_settings_from_params(double sensitivity, double min_ms, double join_ms, double low, double high,
                                       LurraMode mode);
// Frames of a note's start or end to seconds, with the later windows' correction.
double frame_to_seconds(double frame);
std::vector<LurraNote> extract_chord_notes(const LurraActivations& act, const NoteSettings& s);
std::vector<LurraNote> extract_melody_notes(const LurraActivations& act, const NoteSettings& s);
// Sorted by start, then pitch, in seconds.
std::vector<LurraNote> frames_to_notes(const LurraActivations& act, const NoteSettings& s);

struct LurraNotesResult {
    LurraMode mode = LurraMode::chords;
    std::vector<LurraNote> notes;
};
// What a transcription's notes are under the built-in's parameters (missing
// ones take the catalogue's defaults): the mode they pick, then the settings.
LurraNotesResult notes_from_params(const LurraActivations& act, const ParamMap& params);

}  // namespace quelvor::lurra
