#pragma once
// The embedded progressions ("bexlow/progressions.txt") and the browser's
// filters over the chord sets and progressions.
//
// [thread-safe] `progressions` parses the text once under a one-time guard;
// the list is read-only afterwards.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/bexlow/library.h"
#include "dsp/bexlow/rhythms.h"

namespace quelvor::bexlow {

struct ProgressionChord {
    std::string text;   // without its ":beats"
    double beats = 4;   // one bar of 4/4 when the token names none
};

struct Progression {
    std::string name;
    std::string genre;  // lower-cased
    std::vector<std::string> moods;
    std::vector<ProgressionChord> chords;
    std::string about;
    const Rhythm* rhythm = nullptr;
    Key key;
};

Result<std::vector<Progression>> parse_progressions(std::string_view text);
// The embedded progressions; a text that does not parse stops the program.
const std::vector<Progression>& progressions();
// The first progression whose slug equals the name's, else the first whose
// slug contains it (so a name without letters or digits finds the first).
const Progression* find_progression(std::string_view name);

// Each chord on the given key's tonic (else the progression's own), with its beats.
std::vector<std::pair<Chord, double>> progression_chords_in_key(const Progression& p, const Key* key);
std::string progression_chord_texts(const Progression& p);

bool set_matches_filter(const ChordSet& set, std::optional<std::string_view> mood, std::optional<std::string_view> search);
bool progression_matches_filter(const Progression& p, std::optional<std::string_view> genre,
                                std::optional<std::string_view> search);

}  // namespace quelvor::bexlow
