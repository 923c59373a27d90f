#pragma once
// What a setting does to the sound, computed from parameter values (never
// from audio): EQ-style filter chains, the synth filter's response, the
// reverb's decay across frequency, the EQ's dynamic-range handles, and the
// 64-bit keys with which panels cache a curve until its inputs change.
// [thread-safe] Pure functions; the panels call them on the UI thread.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/vasp/filter.h"
#include "param/geometry.h"
#include "param/labels.h"

namespace quelvor::panel {

// A frequency graph: x maps logarithmically from low to high over the rect.
struct FreqGraph {
    Rect rect;
    double low = 20.0, high = 20000.0;
    float x_of(double hz) const noexcept;
};

struct FilterSection {
    float frequency = 1000.0f;
    float q = 0.7071f;
    std::uint8_t type = 2;  // 0 low-pass, 1 high-pass, 2 peak, 3 low shelf, 4 high shelf, 5 band-pass
    float gain_db = 0.0f;
};

// One summed response in dB per x position of the graph.
std::vector<float> response_curve_db(std::span<const FilterSection> sections, float sample_rate, const FreqGraph& graph,
                                     std::span<const float> xs);

// One point per bin of first..last (bins 0..140 run 20 Hz..20 kHz); -36 dB on
// the plot's bottom edge, +24 dB on its top.
std::vector<Point> filter_curve_points(const FreqGraph& graph, const Rect& plot, const VaspFilterSettings& setting,
                                       std::uint32_t first, std::uint32_t last);

// Decay time to -60 dB in seconds at a frequency, from the reverb's parameters.
double reverb_decay_curve(const ParamValues& params, double sample_rate, double frequency);

struct EqBand {
    double frequency = 1000.0;
    double gain = 0.0;
    double dynamic_range = 0.0;
    std::uint8_t type = 0;  // 0 bell, 1 low shelf, 2 high shelf, 3 low cut, 4 high cut, 5 notch, 6 band-pass, 7 tilt
};
struct EqGraphMapping {
    FreqGraph x;
    float centre_y = 0.0f;
    float range_db = 24.0f;
    float half_height = 100.0f;
    float gain_scale = 1.0f;
};
// Whether the pointer grabs band i's dynamic-range handle (the main handle wins where they overlap).
bool eq_band_hit(std::span<const EqBand> bands, std::size_t i, const EqGraphMapping& map, Point pointer);

std::uint64_t hash_values(std::span<const float> values);
std::uint64_t hash_label(std::string_view text, std::uint8_t extra);
std::uint64_t hash_points_rect(std::span<const double> values, const Rect& rect, std::uint64_t extra);

}  // namespace quelvor::panel
