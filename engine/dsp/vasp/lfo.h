#pragma once
// LFO shapes, seeding and stepping, the tempo-sync table and the chaos source.
// [audio-thread] everything here; no allocation.
#include <cstdint>

namespace quelvor {

// The 32-bit xorshift step behind every random value of the synth.
constexpr std::uint32_t xorshift32(std::uint32_t x) noexcept {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
// A draw mapped to -1..1.
constexpr float xorshift_bipolar(std::uint32_t x) noexcept {
    return static_cast<float>(x >> 8) * (1.0f / 8388608.0f) - 1.0f;
}

enum class LfoShape : std::uint64_t { sine, triangle, saw_up, saw_down, square, sample_hold, smooth_random, steps };

struct VaspLfoState {
    float phase = 0.0f;
    float fade_clock = 0.0f;  // ms since the (re)start
    float held = 0.0f;
    float next = 0.0f;
    std::uint32_t generator = 0x12345678u;
    float output = 0.0f;
};

struct VaspLfoSettings {
    std::uint64_t shape = 0;
    std::uint64_t steps = 8;
    float rate = 2.0f;         // Hz
    float start_phase = 0.0f;  // raw, wrapped where used
    float fade_ms = 0.0f;
    float smooth = 0.0f;
};

// Cycle length in beats of sync choices 1-15 (above 15 counts as 15).
double lfo_sync_beats(std::uint64_t sync) noexcept;
float wrap_phase(float p) noexcept;
// Sets phase, fade clock, held and next values and the generator from a seed.
void lfo_seed(VaspLfoState& s, float start_phase, std::uint32_t seed) noexcept;
// A new cycle: held takes next and next gets a fresh draw.
void lfo_new_cycle(VaspLfoState& s) noexcept;
float lfo_shape_value(float phase, float held, float next, const VaspLfoSettings& st, const float* steps16) noexcept;
float lfo_fade_gain(const VaspLfoState& s, const VaspLfoSettings& st) noexcept;
// Free-running step of dt ms at rate Hz: moves, wraps, fades and stores the output.
float lfo_run(VaspLfoState& s, const VaspLfoSettings& st, float rate, float dt, const float* steps16) noexcept;

struct ChaosState {
    float x = 0.1f, y = 0.0f, z = 20.0f;
    float value = 0.0f;
};
// Lorenz attractor with Euler steps of at most 0.01; the value is clamp(x / 18, -1, 1).
void chaos_step(ChaosState& c, float rate_hz, float dt) noexcept;

}  // namespace quelvor
