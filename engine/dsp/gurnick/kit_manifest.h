#pragma once
// The parsed kit file ("kit.json"): pads with velocity layers, each layer
// with round robins, each round robin with one sample file per mic. Plain
// values owned by their parent; the whole record can be copied.
//
// Holds what kit loads read; the kit file's other fields (identity, pad
// settings, mixes) join it with the kit file reader.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quelvor {

struct RrDef {
    std::map<std::string, std::string> files;  // mic name → sample path as written, ordered by bytes
    float gain_db = 0.0f;
};

struct LayerDef {
    std::array<std::uint8_t, 2> vel{};  // low, high
    std::vector<RrDef> rr;
};

struct PadDef {
    std::uint8_t note = 0;
    std::string name;
    std::string group;
    std::optional<std::int64_t> choke;
    std::vector<LayerDef> layers;
};

struct KitManifest {
    std::vector<std::string> mics;  // in file order
    float level_db = 0.0f;
    std::vector<PadDef> pads;  // in file order
};

}  // namespace quelvor
