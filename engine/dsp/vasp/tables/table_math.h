#pragma once
// Small float and hash helpers shared by the table generators and recipes.
// Everything stays in 32-bit floats so a table rebuilt later is identical.
#include <cmath>
#include <complex>
#include <cstdint>
#include <span>

namespace quelvor {

using TableBin = std::complex<float>;

inline constexpr float table_pi = 3.14159265358979323846f;
inline constexpr float table_two_pi = 6.28318530717958647692f;

// A scatter value in [0, 1) from a 32-bit seed.
inline float unit_hash(std::uint32_t s) noexcept {
    std::uint32_t x = s ^ 0x85EBCA6Bu;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    x *= 0x297A2D39u;
    std::uint32_t r = (x >> 8) ^ (x >> 23);
    return static_cast<float>(r) * 0x1p-24f;
}

// A float taken as a count: truncated, 0 for negatives and NaN, saturated.
inline std::uint64_t whole(float x) noexcept {
    if (!(x > 0.0f)) return 0;
    if (x >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(x);
}
inline std::uint32_t whole32(float x) noexcept {
    if (!(x > 0.0f)) return 0;
    if (x >= 4294967296.0f) return UINT32_MAX;
    return static_cast<std::uint32_t>(x);
}

inline float frac(float v) noexcept { return v - std::trunc(v); }
inline float clamp01(float x) noexcept { return std::fmin(std::fmax(x, 0.0f), 1.0f); }
inline float clampf(float x, float lo, float hi) noexcept { return std::fmin(std::fmax(x, lo), hi); }
// A resonance peak of half-width w.
inline float peak_p(float d, float w) noexcept {
    float r = d / w;
    return 1.0f / (1.0f + r * r);
}

// Adds a sin(k theta + phase) to bin k when the buffer has that bin.
inline void add_partial(std::span<TableBin> s, std::size_t k, float a, float phase) noexcept {
    if (k < s.size()) s[k] += TableBin(a * std::sin(phase), -a * std::cos(phase));
}
// Adds a sine-phase partial of amplitude a.
inline void add_sine(std::span<TableBin> s, std::size_t k, float a) noexcept {
    if (k < s.size()) s[k] += TableBin(0.0f, -a);
}
inline void add_bin(std::span<TableBin> s, std::size_t k, float re, float im) noexcept {
    if (k < s.size()) s[k] += TableBin(re, im);
}

}  // namespace quelvor
