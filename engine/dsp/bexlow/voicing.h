#pragma once
// The 24-chord trigger map and the voicing of one chord.
//
// [thread-safe] Everything here works in fixed arrays and allocates nothing,
// so the audio thread may rebuild the map on a parameter change.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/bexlow/library.h"
#include "dsp/bexlow/theory.h"

namespace quelvor::bexlow {

// The chord state as stored (the state text's record).
struct State {
    std::optional<std::string> set;    // chord-set name or id
    std::optional<std::string> tonic;  // tonic spelling
    std::vector<std::optional<std::string>> custom;  // 0-6 main 1-7, 7-11 colour 1-5
};

// A state read ahead of the audio thread: the set found, the tonic read as a
// note name and the custom chords parsed.
struct ResolvedState {
    const ChordSet* set = nullptr;  // never null once resolved
    std::optional<NoteName> tonic;
    std::array<std::optional<ChordToken>, 12> custom{};
};
// [main-thread] looks the set up (the first set when none matches).
ResolvedState resolve_state(const State& state);

Key key_from_params(const ParamMap* params, const std::optional<NoteName>& state_tonic) noexcept;
Key key_from_params(const ParamMap* params, const State& state);

enum VoicingKind : std::uint8_t { close = 0, open = 1, spread = 2, drop2 = 3, drop3 = 4, shell = 5, quartal = 6 };

struct VoicingSettings {
    std::uint8_t rootless = 0;
    std::uint8_t lead = 1;
    std::uint8_t kind = 0;
    std::uint8_t voices = 4;
    std::uint8_t range_lo = 52;
    std::uint8_t range_hi = 84;
    std::uint8_t register_note = 64;
    std::uint8_t bass = 1;
    std::uint8_t top = 0;
};

struct ChordMapEntry {
    Chord chord;
    const char* group = "main";  // "main", "rich", "colour" or "rich colour"
    std::uint8_t index = 0;
    std::uint8_t number = 1;
    std::uint8_t kind = 0;
};

struct ChordMap {
    std::array<ChordMapEntry, 24> entries{};
    const ChordSet* set = nullptr;
    Key key;
    VoicingSettings voicing;
};

ChordMap build_chord_map(const ParamMap* params, const ResolvedState& state) noexcept;

struct Voicing {
    std::array<std::uint8_t, 12> notes{};
    std::uint8_t count = 0;
    std::uint8_t bass = 0;  // 0 = none
};

struct NoteSet {
    std::array<std::uint8_t, 12> notes{};
    std::uint8_t count = 0;
};

Voicing voice_chords(const ChordEntry& entry, std::uint8_t kind, const VoicingSettings& settings,
                     const NoteSet& previous) noexcept;
NoteSet sorted_voicing_notes(const Voicing& v) noexcept;
bool chord_has_tone(const ChordEntry& entry, int degree, int alteration) noexcept;

// The parameter's value, or its default when the map lacks it.
double bexlow_param(const ParamMap* params, std::string_view key) noexcept;
// Rounded to the nearest whole number, halves away from zero; a NaN gives 0.
long round_param(double v) noexcept;

}  // namespace quelvor::bexlow
