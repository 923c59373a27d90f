#pragma once
// The playable form of a drum kit: only what can sound, one shared sample
// store per kit mic in every round robin, gains folded into one linear value,
// a table from MIDI note to pad, and a small min/max overview per round robin.
//
// Built once on the kit loader thread, then shared read-only (by
// std::shared_ptr) between the loader and the sampler instances.
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/gurnick/kit_manifest.h"
#include "services/samples/packed_samples.h"

namespace quelvor {

inline constexpr std::uint16_t k_no_pad = 65535;

struct LoadedRoundRobin {
    std::vector<PackedSamplesPtr> mic_samples;  // one per kit mic; null when empty
    std::vector<std::pair<float, float>> peaks;  // (minimum, maximum), 16 to 1024 points
    double duration_s = 0.0;
    float gain = 1.0f;  // linear, kit level included
    float peak = 0.0f;
};

struct LoadedLayer {
    std::vector<LoadedRoundRobin> rr;
    std::array<std::uint8_t, 2> vel{};  // low, high
};

struct LoadedPad {
    std::optional<std::int64_t> choke;
    std::string name;
    std::string group;
    std::vector<LoadedLayer> layers;
    std::uint8_t note = 0;
};

struct LoadedKit {
    std::filesystem::path folder;
    KitManifest manifest;
    std::vector<LoadedPad> pads;
    std::vector<std::uint64_t> mic_keys;  // lowercase_name_hash of each kit mic
    std::vector<std::string> errors;  // one line per sample reference that cannot sound
    std::string name;                 // the kit's name
    std::uint64_t request_key = 0;    // the load's fingerprint
    std::array<std::uint16_t, 128> note_to_pad{};
    std::uint64_t memory_bytes = 0;
    double load_ms = 0.0;
    float sample_rate = 0.0f;
};

// What one kit load was asked for.
struct KitLoadInput {
    std::uint64_t request_key = 0;
    std::filesystem::path folder;
    KitManifest manifest;
    std::vector<std::string> muted_mics;
    double sample_rate = 48000.0;
};

}  // namespace quelvor
