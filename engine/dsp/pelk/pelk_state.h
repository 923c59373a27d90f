#pragma once
// The slicer's state text: which recording it plays and the cuts made in it.
// The slicer commands write it, the engine, its panel and the commands read it.
//
// [thread-safe] Plain data; no global state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"

namespace quelvor {

struct Slice {
    double s = 0.0;  // start, seconds from the recording's start
    double e = 0.0;  // end, seconds
    std::optional<float> pitch;  // sung pitch as a fractional MIDI note
    float gain_db = 0.0f;
    float tune = 0.0f;  // semitones added to every note of the cut
    bool rev = false;
    std::string name;
};

struct PelkState {
    std::optional<std::string> source;  // path of the recording
    std::string from;                   // where the recording came from, for display
    std::string how;                    // the cutting method
    std::vector<Slice> slices;
};

// Never fails: no text, or a text with any fault at any depth, gives the empty state.
PelkState parse_pelk_state(std::optional<std::string_view> text);
// Compact JSON, fields in declared order, optional slice fields only when set.
std::string pelk_state_json(const PelkState& state);
// Adds the member "slices" to an object record.
void write_slices_json(json::Record& object, const std::vector<Slice>& slices);

}  // namespace quelvor
