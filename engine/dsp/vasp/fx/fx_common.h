#pragma once
// Small pieces the rack's units share: slice checks, power-of-two rings with
// interpolated reads, the second-order cookbook sections with alpha =
// sin(w) / 1.414, the tempo divisions and the song-following beat clock.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "services/filters/biquad.h"
#include "services/math/vector_isa.h"

namespace quelvor {

// A unit handed fewer values than it reads is a broken build.
inline void require_values(std::span<const float> values, std::size_t count) noexcept {
    if (values.size() < count) std::abort();
}

// Whole number of a value cut toward zero; negative and NaN give 0.
inline std::uint32_t unit_index(float v, std::uint32_t top) noexcept {
    if (!(v > 0.0f)) return 0;
    if (v >= static_cast<float>(top)) return top;
    return static_cast<std::uint32_t>(v);
}

inline std::size_t next_pow2(std::size_t n) noexcept {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}
// The smallest power of two strictly above n.
inline std::size_t pow2_above(std::size_t n) noexcept { return next_pow2(n + 1); }

// Reads `ring` (power-of-two length) `delay` samples behind `write`.
inline float ring_read(const std::vector<float>& ring, std::size_t write, float delay) noexcept {
    const std::size_t mask = ring.size() - 1;
    const float r = static_cast<float>(ring.size() + write) - delay;
    const float k = std::floor(r < 0.0f ? 0.0f : r);
    const std::size_t i = static_cast<std::size_t>(k);
    const float a = ring[i & mask];
    return a + (ring[(i + 1) & mask] - a) * (r - k);
}

// (s, c) = (sin x, cos x) becomes the sine and cosine of x + a, given sin a
// and cos a.
inline void turn(float& s, float& c, float sin_a, float cos_a) noexcept {
    const float t = s * cos_a + c * sin_a;
    c = c * cos_a - s * sin_a;
    s = t;
}

inline float clamp_f(float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Rate checks that real sample rates always pass.
inline float limit_to_rate(float f, float sample_rate) noexcept {
    const float top = 0.49f * sample_rate;
    if (!(top >= 10.0f)) std::abort();
    return clamp_f(f, 10.0f, top);
}

// Second-order low-pass or high-pass, alpha = sin(w) / 1.414, frequency
// already limited by the caller.
inline BiquadCoefficients butter_section(bool high_pass, float sample_rate, float f) noexcept {
    const float w = 2.0f * 3.14159265f * f / sample_rate;
    const float cw = std::cos(w);
    const float alpha = std::sin(w) / 1.414f;
    const float a0 = 1.0f + alpha;
    BiquadCoefficients c;
    if (high_pass) {
        c.b0 = c.b2 = (1.0f + cw) / 2.0f / a0;
        c.b1 = -(1.0f + cw) / a0;
    } else {
        c.b0 = c.b2 = (1.0f - cw) / 2.0f / a0;
        c.b1 = (1.0f - cw) / a0;
    }
    c.a1 = -2.0f * cw / a0;
    c.a2 = (1.0f - alpha) / a0;
    return c;
}

// A unit's loop built twice, chosen once when the unit is made: u.run<true>
// for processors with AVX2, u.run<false> otherwise. The wider build gains
// wide registers, one-instruction floors and three-operand forms (no fused
// multiply-adds in either), so both give the same bits.
template <class Unit>
using UnitRun = void (*)(Unit&, std::span<const float>, std::span<float>, std::span<float>) noexcept;
template <class Unit>
void run_baseline(Unit& u, std::span<const float> v, std::span<float> l, std::span<float> r) noexcept {
    u.template run<false>(v, l, r);
}
template <class Unit>
[[gnu::target("avx2")]] void run_avx2(Unit& u, std::span<const float> v, std::span<float> l, std::span<float> r) noexcept {
    u.template run<true>(v, l, r);
}
template <class Unit>
UnitRun<Unit> unit_run(VectorIsa isa) noexcept {
    return isa == VectorIsa::baseline ? run_baseline<Unit> : run_avx2<Unit>;
}

// Beats per tempo-division choice 1-15; 0 counts as 1 and above 15 as 15.
double tempo_cycle_beats(float choice) noexcept;

// The song-following clock of the tempo units: the beat of the call's first
// frame and the step per frame. After the call the stored phase becomes 0
// while playing, else the advanced beat.
struct BeatClock {
    double beat = 0.0;
    double step = 0.0;
};
BeatClock start_beat_clock(double stored_phase, const ProcessContext& ctx, float sample_rate) noexcept;
inline double end_beat_clock(const BeatClock& c, const ProcessContext& ctx) noexcept {
    return ctx.playing ? 0.0 : c.beat;
}

}  // namespace quelvor
