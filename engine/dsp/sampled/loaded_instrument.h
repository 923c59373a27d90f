#pragma once
// The playable form of one instrument at one engine rate: every sample file
// decoded once, packed and shared; per-sample playback values (start, end,
// loop, pitch ratio, gain) worked out once at load time.
//
// Immutable once built; shared by reference count between the load table
// and every player of that load. The audio thread only reads it.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "services/samples/decode_pool.h"
#include "services/samples/packed_samples.h"

namespace quelvor {

enum class ArticulationKind : std::uint8_t { sustain, oneshot, legato, release, noise };
enum class ArticulationTrigger : std::uint8_t { shift, slide, release, pedal_down, pedal_up, none };
enum class LegatoTechnique : std::uint8_t { hammer, pull, slide, none };

ArticulationKind articulation_kind(std::string_view kind);
ArticulationTrigger articulation_trigger(const std::optional<std::string>& on);
LegatoTechnique legato_technique(const std::optional<std::string>& via);

struct LoadedSample {
    bool looped = false;
    double loop_start = 0.0, loop_end = 0.0;
    std::array<PackedSamplesPtr, 2> buffers;
    double pitch_ratio = 1.0;
    double end = 0.0;
    double start = 0.0;
    float gain = 1.0f;
};

struct LoadedZoneLayer {
    std::vector<LoadedSample> samples;
    std::uint16_t index = 0;
    std::array<std::uint8_t, 2> vel{1, 127};
};

struct LoadedZone {
    std::vector<LoadedZoneLayer> layers;
    std::optional<std::uint8_t> from;
    std::uint8_t root = 60;
    std::array<std::uint8_t, 2> keys{60, 60};
    std::uint8_t string = 255;
    std::uint8_t fret = 0;
};

struct LoadedArticulation {
    std::optional<std::size_t> for_index;
    std::string id;
    std::string label;
    std::vector<LoadedZone> zones;
    std::optional<std::uint8_t> keyswitch;
    bool stack = false;
    LegatoTechnique technique = LegatoTechnique::none;
    ArticulationKind kind = ArticulationKind::sustain;
    ArticulationTrigger trigger = ArticulationTrigger::none;
};

struct FrettedStrings {
    std::array<std::uint8_t, 8> open{};
    std::uint8_t count = 0;
    std::uint8_t frets = 0;
};

struct LoadedInstrument {
    std::filesystem::path folder;
    Manifest document;
    std::vector<LoadedArticulation> articulations;
    std::vector<std::size_t> main;
    std::vector<std::vector<std::size_t>> legato, release, noise;
    std::vector<std::string> problems;
    std::uint64_t load_key = 0;
    std::array<std::int16_t, 128> keyswitch{};
    FrettedStrings strings;
    std::uint64_t output_count = 1;
    std::uint64_t layer_count = 0;
    std::uint64_t memory = 0;
    double load_time_ms = 0.0;
    float sample_rate = 48000.0f;
};

using LoadedInstrumentPtr = std::shared_ptr<const LoadedInstrument>;

// Per articulation i: the articulations of `kind` that have zones and serve i.
std::vector<std::vector<std::size_t>> articulations_of_kind(const std::vector<LoadedArticulation>& arts, ArticulationKind kind);

// [loader thread] Decodes on at most four workers and builds; never fails
// (files that do not decode become problems).
LoadedInstrument build_loaded_instrument(const std::filesystem::path& folder, std::uint64_t key, const Manifest& document,
                                         double sample_rate, const LoadProgress& progress);

}  // namespace quelvor
