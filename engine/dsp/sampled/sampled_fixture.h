#pragma once
// Small instrument folders for the player's tests: sine takes written as
// FLAC, a manifest built in code.
#include <cmath>
#include <filesystem>
#include <string>

#include "dsp/sampled/instrument_file.h"
#include "services/audio/flac_writer.h"

namespace quelvor::testing {

inline std::string write_sine(const std::filesystem::path& folder, const std::string& name, double hz, double seconds,
                              float amp = 0.5f, std::uint32_t rate = 48000) {
    const auto n = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amp * static_cast<float>(std::sin(6.283185307179586 * hz * i / rate));
    const std::string file = "samples/" + name + ".flac";
    (void)write_flac(folder / file, AudioChannels{x}, rate);
    return file;
}

inline double note_hz(int note) { return 440.0 * std::exp2((note - 69) / 12.0); }

// One sustain articulation, zones at the given roots, two velocity layers
// (1-64 quiet, 65-127 loud), three round robins on the loud layer.
inline Manifest small_keys(const std::filesystem::path& folder, std::initializer_list<int> roots) {
    Manifest m;
    m.id = "small";
    m.name = "Small Keys";
    m.outputs = {"main"};
    Articulation a{.id = "sustain", .kind = "sustain"};
    for (int root : roots) {
        Zone z{.root = static_cast<std::uint8_t>(root), .keys = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(root - 2), static_cast<std::uint8_t>(root + 2)}};
        Layer quiet{.vel = {1, 64}};
        quiet.rr.push_back(Sample{.files = {{"main", write_sine(folder, "q" + std::to_string(root), note_hz(root), 0.5, 0.2f)}}});
        Layer loud{.vel = {65, 127}};
        for (int r = 0; r < 3; ++r)
            loud.rr.push_back(
                Sample{.files = {{"main", write_sine(folder, "l" + std::to_string(root) + "-" + std::to_string(r), note_hz(root), 0.5, 0.6f)}}});
        z.layers = {quiet, loud};
        a.zones.push_back(std::move(z));
    }
    m.articulations.push_back(std::move(a));
    return m;
}

}  // namespace quelvor::testing
