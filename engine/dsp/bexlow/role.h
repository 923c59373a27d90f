#pragma once
// A chord's Roman numeral, harmonic function and role in a key: why a chord
// outside the key still belongs (borrowed, secondary dominant, passing
// diminished) or that it is chromatic colour.
//
// [thread-safe] Pure functions.
#include <string>
#include <vector>

#include "dsp/bexlow/theory.h"

namespace quelvor::bexlow {

struct ChordRole {
    enum class Tag : std::uint8_t { in_key = 0, borrowed = 1, secondary_dominant = 2, passing_diminished = 3, chromatic = 4 };
    Tag tag = Tag::in_key;
    std::string text;  // borrowed: the mode's display name; secondary and passing: the numeral
};

// By the chord's intervals in degree and alteration (a #11 is no diminished
// fifth, a #9 no minor third): a major third and a minor seventh ...
bool chord_is_dominant_seventh(const Chord& chord) noexcept;
// ... and a minor third with a diminished fifth (diminished, diminished
// seventh and half-diminished chords).
bool chord_is_diminished(const Chord& chord) noexcept;
// 0 tonic, 1 predominant, 2 dominant, 3 other (a tritone from the tonic).
std::uint8_t chord_function_in_key(const Chord& chord, const Key& key) noexcept;
ChordRole classify_chord_role(const Chord& chord, const Key& key);
std::string chord_role_label(const ChordRole& role);
std::string degree_numeral(NoteName note, const Key& key);
NoteName dominant_target(NoteName root) noexcept;
std::string roman_numeral_of(const Chord& chord, NoteName tonic);
Key relative_key_for_scale(std::uint32_t scale, const Key& key) noexcept;
// One name with octave per note, spelled from the chord where it can be.
std::vector<std::string> chord_notes(std::span<const std::uint8_t> notes, const Chord& chord, const Key& key);

}  // namespace quelvor::bexlow
