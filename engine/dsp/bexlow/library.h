#pragma once
// The chord built-in's embedded chord sets ("bexlow/sets.txt") and the
// producer voicings they name.
//
// [thread-safe] `chord_sets` parses the text once under a one-time guard;
// afterwards the list is read-only and read without locks, also from the
// audio thread.
#include <array>
#include <optional>
#include <utility>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/bexlow/theory.h"
#include "services/result.h"

namespace quelvor::bexlow {

// A set's producer voicing (elsewhere the `VOICINGS` table).
struct VoicingProfile {
    std::string_view name;
    std::string_view description;
    std::uint8_t voices;
    std::uint8_t register_note;
    std::uint8_t range_lo;
    std::uint8_t range_hi;
    std::uint8_t bass;
    std::uint8_t kind;  // 0 close, 1 open, 2 spread, 3 drop-2, 4 drop-3, 5 shell, 6 quartal
    std::uint8_t rootless;
};
extern const std::array<VoicingProfile, 16> k_voicing_profiles;
// The row of that exact name; any other word gives "piano".
const VoicingProfile& find_voicing_profile(std::string_view name) noexcept;

struct ChordSet {
    std::string name;
    std::string genre;  // lower-cased
    std::vector<std::string> moods;
    Key key;
    const VoicingProfile* voicing = nullptr;
    std::string about;
    std::vector<std::string> main, colour, rich;  // tokens as written
    std::vector<bool> main_marks;                 // a leading "!": chromatic on purpose
    // The tokens read once, without the "!", ready to resolve in any key.
    std::array<ChordToken, 7> main_chords{};
    std::array<ChordToken, 5> colour_chords{};
    std::array<ChordToken, 7> rich_chords{};
};

Result<std::vector<ChordSet>> parse_chord_sets(std::string_view text);
// The embedded sets; a text that does not parse stops the program.
const std::vector<ChordSet>& chord_sets();
// By slug, then by slug substring or genre; none for no match.
const ChordSet* find_chord_set(std::string_view name);

// Unicode lower case; letters and digits kept, every run of anything else one "-".
std::string slugify(std::string_view text);

// Shared by the readers of the embedded texts and the commands. Words are
// split and lines and fields trimmed at Unicode white space.
std::vector<std::string_view> split_words(std::string_view s);
// The text's lines, numbered from 1, trimmed, without blank and "#" lines.
std::vector<std::pair<std::size_t, std::string_view>> content_lines(std::string_view text);
// The "|"-separated fields of a line, each trimmed, empty ones kept.
std::vector<std::string_view> split_fields(std::string_view line);
// A decimal number and nothing else (NaN and infinity read as numbers too).
std::optional<double> read_decimal(std::string_view text);
std::string normalize_genre(std::string_view text);

// A set resolved in a key: main 7, rich 7, colour 5.
struct SetChords {
    std::array<Chord, 7> main{};
    std::array<Chord, 7> rich{};
    std::array<Chord, 5> colour{};
    Key key;
};
// [audio-thread safe] no allocation.
SetChords set_chords_in_key(const ChordSet& set, const Key* key) noexcept;

}  // namespace quelvor::bexlow
