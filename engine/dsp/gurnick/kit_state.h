#pragma once
// The drum sampler's state text: which kit (folder and id), which produced
// mix or the raw samples, the user's per-pad and per-mic overrides and the
// user's own samples assigned to pads.
//
// Read all or nothing: a text that does not read completely is the empty
// state. [thread-safe] Plain values; every reader parses its own copy.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/gurnick/kit_manifest.h"

namespace quelvor {

// One file the user assigned to a pad.
struct Assign {
    std::uint8_t note = 0;
    std::optional<std::string> name;
    std::string file;
    std::string mode = "replace";  // "replace", "layer", "rr" or "add_layer"; others act as "replace"
    std::optional<std::uint64_t> layer;  // counted from 0
    std::optional<std::array<std::uint8_t, 2>> vel;  // low, high
    std::optional<std::string> mic;

    bool operator==(const Assign&) const = default;
};

struct KitState {
    std::optional<std::string> kit;     // the kit folder as stored
    std::optional<std::string> kit_id;
    std::map<std::uint8_t, NumberMap> pads;   // note → pad parameter overrides
    std::map<std::string, NumberMap> mics;    // mic name → level_db / pan / mute
    std::vector<Assign> samples;
    std::optional<std::string> mix;
    bool raw = false;

    bool empty() const {
        return !kit && !kit_id && pads.empty() && mics.empty() && samples.empty() && !mix && !raw;
    }
};

// Never fails: no text, or a text that does not read, gives the empty state.
KitState parse_kit_state(std::optional<std::string_view> text);

// Appends the compact JSON array of the assignments, all seven keys each.
void write_assignments_json(std::string& out, const std::vector<Assign>& samples);

// The compact state text, or none for the empty state. A number that is not
// finite is left out with its key, so that every written text reads back.
std::optional<std::string> write_gurnick_state(const KitState& state);

}  // namespace quelvor
