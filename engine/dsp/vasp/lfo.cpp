/*
 * Produces the control signals of the LFOs and the chaos source, one value per call. lfo_seed sets
 * up a state, then lfo_run advances the phase, draws new random values at each wrap and stores the
 * shaped, faded output. Random shapes depend only on the seed and the number of cycles passed, so
 * equal seeds repeat exactly.
 */
#include "dsp/vasp/lfo.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quelvor {

double lfo_sync_beats(std::uint64_t sync) noexcept {
    static constexpr double beats[15] = {16.0, 8.0, 4.0,         2.0,  4.0 / 3.0,  1.5,   1.0,        2.0 / 3.0,
                                         0.75, 0.5, 1.0 / 3.0, 0.375, 0.25, 1.0 / 6.0, 0.125};
    if (sync < 1) sync = 1;
    if (sync > 15) sync = 15;
    return beats[sync - 1];
}

float wrap_phase(float p) noexcept {
    // fmod keeps the sign of its argument, so -0.25 comes out as -0.25 and the next line lifts it
    // to 0.75.
    float w = std::fmod(p, 1.0f);
    if (w < 0.0f) w += 1.0f;
    if (!(w < 1.0f)) w = 0.0f;  // NaN, or -tiny + 1 rounding to 1
    return w;
}

void lfo_seed(VaspLfoState& s, float start_phase, std::uint32_t seed) noexcept {
    s.phase = wrap_phase(start_phase);
    s.fade_clock = 0.0f;
    // Xorshift maps 0 to 0 for good; setting the low bit keeps the generator out of that state.
    std::uint32_t a = xorshift32(seed | 1u);
    std::uint32_t b = xorshift32(a);
    s.held = xorshift_bipolar(a);
    s.next = xorshift_bipolar(b);
    s.generator = b;
}

void lfo_new_cycle(VaspLfoState& s) noexcept {
    s.held = s.next;
    s.generator = xorshift32(s.generator);
    s.next = xorshift_bipolar(s.generator);
}

float lfo_shape_value(float p, float held, float next, const VaspLfoSettings& st, const float* s) noexcept {
    switch (st.shape) {
        case 0: return std::sin(2.0f * std::numbers::pi_v<float> * p);
        case 1: return p < 0.25f ? 4.0f * p : (p < 0.75f ? 2.0f - 4.0f * p : 4.0f * p - 4.0f);
        case 2: return 2.0f * p - 1.0f;
        case 3: return 1.0f - 2.0f * p;
        case 4: return p < 0.5f ? 1.0f : -1.0f;
        case 5: return held;
        case 6: return held + (next - held) * (3.0f - 2.0f * p) * p * p;
        default: break;
    }
    std::uint64_t m = std::clamp<std::uint64_t>(st.steps, 2, 16);
    // The cap below 1 keeps the index under m: with 16 steps x stays below 16.
    float x = std::clamp(p, 0.0f, 0.999999f) * static_cast<float>(m);
    std::uint64_t i = static_cast<std::uint64_t>(x);
    float v = s[i % m];
    if (st.smooth > 0.001f) {
        // The glide fills the last part of a step: with smooth 0.25 and three quarters of the step
        // gone it starts, and at 0.875 g is 0.5.
        float g = std::clamp((x - static_cast<float>(i) - (1.0f - st.smooth)) / st.smooth, 0.0f, 1.0f);
        v += (s[(i + 1) % m] - v) * g;
    }
    return v;
}

float lfo_fade_gain(const VaspLfoState& s, const VaspLfoSettings& st) noexcept {
    if (st.fade_ms > 0.5f) return std::min(s.fade_clock / st.fade_ms, 1.0f);
    return 1.0f;
}

float lfo_run(VaspLfoState& s, const VaspLfoSettings& st, float rate, float dt, const float* steps16) noexcept {
    s.phase += rate * dt / 1000.0f;
    if (s.phase >= 1.0f) {
        // A step spanning several cycles still draws once.
        s.phase -= std::floor(s.phase);
        if (!(s.phase < 1.0f)) s.phase = 0.0f;
        lfo_new_cycle(s);
    }
    // Written negated so that a NaN phase also restarts at 0 instead of sticking.
    if (!(s.phase >= 0.0f)) s.phase = 0.0f;
    s.fade_clock += dt;
    s.output = lfo_shape_value(s.phase, s.held, s.next, st, steps16) * lfo_fade_gain(s, st);
    return s.output;
}

void chaos_step(ChaosState& c, float rate_hz, float dt) noexcept {
    float remaining = rate_hz * dt / 1000.0f * 0.9f;
    while (remaining > 0.0f) {
        float h = std::min(remaining, 0.01f);
        // The old point is copied first, since the three updates must use the same x, y and z.
        float x = c.x, y = c.y, z = c.z;
        c.x = x + 10.0f * (y - x) * h;
        c.y = y + ((28.0f - z) * x - y) * h;
        c.z = z + (x * y - (8.0f / 3.0f) * z) * h;
        remaining -= h;
    }
    c.value = std::clamp(c.x / 18.0f, -1.0f, 1.0f);
}

}  // namespace quelvor
