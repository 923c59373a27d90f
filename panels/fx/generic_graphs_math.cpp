/*
 * Computes the values and point lists that the generic panel's graphs are drawn from. Value
 * functions turn parameters into dB, gain, seconds or Hz, and the point builders sample them at
 * evenly spaced positions and map the results into a rectangle whose y grows downwards. Nothing is
 * kept between calls, so equal arguments give equal curves.
 */
#include <algorithm>
#include <cmath>

#include "dsp/vasp/fx/curves.h"
#include "dsp/vasp/fx/fx_common.h"
#include "fx/generic_graphs.h"

namespace quelvor::panel {

std::uint32_t whole_number(double v) noexcept {
    // The test is negated so that NaN, which fails every ordered comparison, also returns here.
    if (!(v > 0.0)) return 0;
    // Casting a double beyond the 32-bit range is undefined, so large values saturate first.
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Below -34 dB the lift grows by 0.6 dB per dB up to 18, and c fades it out between -60 and -80
// dB; above -16 dB the cut is 0.75 dB per dB. At -70 dB this is 0.5 * 18 = 9, at -8 dB it is -6.
float band_gain_db(float amount, float level) noexcept {
    const float c = std::clamp((level + 80.0f) / 20.0f, 0.0f, 1.0f);
    const float u = std::min(18.0f, 0.6f * std::max(0.0f, -34.0f - level));
    return amount * (c * u - 0.75f * std::max(0.0f, level + 16.0f));
}

// Each band takes a third of the width less a 12 px gap, and 18 dB fills half the height.
std::vector<Point> band_gain_points(float amount, const Rect& p, int band) {
    const float cell = p.width() / 3.0f, bw = cell - 12.0f;
    const float x0 = p.left + static_cast<float>(band) * cell;
    const float mid = p.centre_y(), h = p.height();
    std::vector<Point> out;
    out.reserve(81);
    for (int i = 0; i <= 80; ++i) {
        const float level = -80.0f + static_cast<float>(i);
        const float g = band_gain_db(amount, level);
        out.push_back({x0 + (level + 80.0f) / 80.0f * bw, mid - g / 18.0f * h / 2.0f});
    }
    return out;
}

double bar_cycles(std::uint32_t rate) noexcept {
    const std::uint32_t index = rate == 0 ? 1 : std::min<std::uint32_t>(rate, 15);
    return 4.0 / tempo_cycle_beats(static_cast<float>(index));
}

float bar_level_gain(bool pump, std::uint32_t shape, std::uint32_t rate, float depth, float p) noexcept {
    // The factor keeps p = 1 inside the last cycle: with 16 cycles t ends at 15.9984, so the step
    // is 15 and does not wrap to 0.
    const double t = p * 0.9999 * bar_cycles(rate);
    const double frac = t - std::trunc(t);
    if (pump) return 1.0f - (1.0f - pump_shape_value(shape, static_cast<float>(frac))) * depth;
    const char* row = gate_step_pattern(std::min<std::uint32_t>(shape, 7));
    const std::uint32_t step = static_cast<std::uint32_t>(t) % 16;
    const bool open = row[step] == 'x' && frac < 0.8;
    return open ? 1.0f : 1.0f - depth;
}

std::vector<Point> bar_level_points(bool pump, std::uint32_t shape, std::uint32_t rate, float depth, const Rect& p) {
    std::vector<Point> out;
    out.reserve(601);
    for (int k = 0; k <= 600; ++k) {
        const float pos = static_cast<float>(k) / 600.0f;
        const float g = bar_level_gain(pump, shape, rate, depth, pos);
        out.push_back({p.left + pos * p.width(), p.bottom - g * p.height()});
    }
    return out;
}

float tail_span_seconds(float decay) noexcept { return std::max(1.3f * decay, 4.0f); }
// Whole seconds, and never more than six steps to the span.
float tail_tick_step(float span) noexcept { return std::max(std::ceil(span / 6.0f), 1.0f); }

namespace {
float tail_y(const Rect& p, float level) { return p.top + std::clamp(-level / 60.0f, 0.0f, 1.0f) * p.height(); }
}  // namespace

// 101 points over the span at the levels `level(t)` gives.
template <class Level>
std::vector<Point> tail_points(float decay, const Rect& p, Level level) {
    const float span = tail_span_seconds(decay);
    std::vector<Point> out;
    out.reserve(101);
    for (int i = 0; i <= 100; ++i) {
        const float t = static_cast<float>(i) * span / 100.0f;
        out.push_back({p.left + t / span * p.width(), tail_y(p, level(t))});
    }
    return out;
}

std::vector<Point> tail_decay_points(float decay, bool frozen, const Rect& p) {
    return tail_points(decay, p, [&](float t) { return frozen ? 0.0f : -60.0f * t / decay; });
}

// Falls at the same rate as the decay line but lower: by 24 dB times the missing amount, plus 14
// dB that fades as time passes. At amount 1 it starts 14 dB down and closes in on the line.
std::vector<Point> tail_halo_points(float decay, float amount, const Rect& p) {
    return tail_points(decay, p, [&](float t) {
        return -60.0f * t / decay - 24.0f * (1.0f - amount) - 14.0f * std::exp(-4.0f * t / decay);
    });
}

std::vector<float> shifted_partials(int j, float shift, bool ring) {
    std::vector<float> out;
    const float f = 200.0f * static_cast<float>(j);
    for (float o : {f + shift, f - shift}) {
        if (o > 0.0f && o < 2400.0f) out.push_back(o);
        // Without ring modulation only the sum is wanted, so the loop ends before the difference.
        if (!ring) break;
    }
    return out;
}

Rect transfer_box(const Rect& p) noexcept {
    const float s = std::min(p.width(), p.height());
    const float mx = p.centre_x(), my = p.centre_y();
    return {mx - 0.8f * s, my - 0.5f * s, mx + 0.8f * s, my + 0.5f * s};
}

// Blends the distorted value with the plain input by mix. The clamp lets the curve pass the box by
// a tenth of its half height. count must be at least 2, since count - 1 divides.
std::vector<Point> transfer_points(const Rect& box, std::uint32_t type, float drive, float mix, float from, float to,
                                   int count) {
    std::vector<Point> out;
    out.reserve(static_cast<std::size_t>(count));
    const float mx = box.centre_x(), my = box.centre_y();
    for (int i = 0; i < count; ++i) {
        const float u = from + (to - from) * static_cast<float>(i) / static_cast<float>(count - 1);
        const float v = mix * dist_curve_value(type, u, drive) + (1.0f - mix) * u;
        out.push_back({mx + u * box.width() / 2.0f, my - std::clamp(v, -1.1f, 1.1f) * box.height() / 2.0f});
    }
    return out;
}

}  // namespace quelvor::panel
