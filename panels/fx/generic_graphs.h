#pragma once
// The graphs the generic parameter panel draws in its well, one per built-in
// without a panel of its own, and the curves behind them (pure, tested
// directly). The draw functions read parameters by key and the optional meter
// taps; live parts are drawn only while the context's `live` byte is set.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "builtin/meter_taps.h"
#include "param/geometry.h"

namespace quelvor::panel {

// "ott": gain in dB the compressor applies to a band at input level L dB.
float band_gain_db(float amount, float level_db) noexcept;
// The 81 points of one band's curve (L = -80..0 dB) in the band's cell.
std::vector<Point> band_gain_points(float amount, const Rect& plot, int band);

// "pump" and "gater": how many cycles (steps) fit in one bar of 4 beats.
double bar_cycles(std::uint32_t rate) noexcept;
// Gain at bar position p (0..1).
float bar_level_gain(bool pump, std::uint32_t shape, std::uint32_t rate, float depth, float p) noexcept;
std::vector<Point> bar_level_points(bool pump, std::uint32_t shape, std::uint32_t rate, float depth, const Rect& plot);

// "shimmer": the time span across the plot and the tick step, in seconds.
float tail_span_seconds(float decay_s) noexcept;
float tail_tick_step(float span) noexcept;
std::vector<Point> tail_decay_points(float decay_s, bool frozen, const Rect& plot);
std::vector<Point> tail_halo_points(float decay_s, float amount, const Rect& plot);

// "shifter": the output partials drawn for input partial 200 j Hz (0 < f < 2400).
std::vector<float> shifted_partials(int j, float shift_hz, bool ring);

// "distortion": the box the transfer curve is drawn in, and the curve.
Rect transfer_box(const Rect& plot) noexcept;
std::vector<Point> transfer_points(const Rect& box, std::uint32_t type, float drive_db, float mix, float from, float to,
                                   int count);

// The whole number of a parameter value: truncated, negative and NaN giving 0.
std::uint32_t whole_number(double v) noexcept;

}  // namespace quelvor::panel
