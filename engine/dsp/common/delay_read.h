#pragma once
// Reads of circular delay lines and recorded rings at fractional positions.
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>

namespace quelvor {

// `seconds` of samples at `rate`, truncated; 0 for anything not positive.
inline std::uint64_t samples_for(double seconds, double rate) noexcept {
    double n = seconds * rate;
    return n > 0.0 ? static_cast<std::uint64_t>(n) : 0;
}

// The sample `delay` samples behind the write index, linearly interpolated.
// The caller keeps delay within [0, len]; positions are formed in 64-bit so
// long lines keep their fraction.
inline float read_delay_linear(const float* line, std::size_t len, std::size_t write_pos, double delay) noexcept {
    double p = static_cast<double>(write_pos) + static_cast<double>(len) - delay;
    double n = static_cast<double>(len);
    if (p >= n) p -= n;
    if (!(p >= 0.0)) p = 0.0;
    std::size_t i0 = static_cast<std::size_t>(p);
    if (i0 >= len) i0 = len - 1;
    std::size_t i1 = i0 + 1 == len ? 0 : i0 + 1;
    float f = static_cast<float>(p - static_cast<double>(i0));
    return (1.0f - f) * line[i0] + f * line[i1];
}

// A read position `delay` samples behind the write index, for a float delay
// in [0.5, len - 1]: the whole index of the earlier sample and the fraction
// towards the next, both exactly as read_delay_linear forms them in double
// precision. With w = floor(delay) and g = delay - w (exact in float), the
// position is (len + pos - w - 1) + (1 - g), and 1 - g is exact too, since g
// is a multiple of delay's last place (at least 2^-24).
struct DelaySplit {
    std::size_t i0;
    float f;
};

// Long and modulated delays are formed in double, where a float beyond 65536
// samples keeps only 1/128 of a sample; the split of a double delay is as
// exact, its fraction rounded once to float.
template <std::floating_point T>
inline DelaySplit split_delay(std::size_t len, std::size_t write_pos, T delay) noexcept {
    const auto whole = static_cast<std::size_t>(delay);
    const T g = delay - static_cast<T>(whole);
    std::size_t i0 = len + write_pos - whole;
    float f = 0.0f;
    if (g > T(0)) {
        --i0;
        f = static_cast<float>(T(1) - g);
    }
    if (i0 >= len) i0 -= len;
    if (i0 >= len) i0 -= len;
    return {i0, f};
}

// read_delay_linear at a split position, bit for bit (for a float delay).
inline float read_split(const float* line, std::size_t len, DelaySplit at) noexcept {
    const std::size_t i1 = at.i0 + 1 == len ? 0 : at.i0 + 1;
    return (1.0f - at.f) * line[at.i0] + at.f * line[i1];
}

// Clamp for delays: lo wins when the range is empty, NaN gives lo.
inline double clamp_delay(double d, double lo, double hi) noexcept {
    if (d > hi) d = hi;
    if (!(d >= lo)) d = lo;
    return d;
}

// The Catmull-Rom cubic through p1 and p2 at fraction f.
inline float catmull_rom(float p0, float p1, float p2, float p3, float f) noexcept {
    return p1 + f * (0.5f * (p2 - p0) + f * ((p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + f * (1.5f * (p1 - p2) + 0.5f * (p3 - p0))));
}

struct StereoSample {
    float l = 0.0f, r = 0.0f;
};

// A stereo read at absolute position x: the sample at floor(x) when the
// fraction is below 1e-6, else the Catmull-Rom cubic over the four samples
// around it. `fetch(n)` returns the pair recorded at absolute position n.
template <class Fetch>
StereoSample read_cubic_stereo(double x, Fetch fetch) noexcept {
    double d = std::floor(x);
    float f = static_cast<float>(x - d);
    auto n = static_cast<std::int64_t>(d);
    if (f < 1e-6f) return fetch(n);
    StereoSample p0 = fetch(n - 1), p1 = fetch(n), p2 = fetch(n + 1), p3 = fetch(n + 2);
    return {catmull_rom(p0.l, p1.l, p2.l, p3.l, f), catmull_rom(p0.r, p1.r, p2.r, p3.r, f)};
}

}  // namespace quelvor
