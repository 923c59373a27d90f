#pragma once
// The drive unit: ten curves between a pre high-pass (its low end added back
// clean) and a tone low-pass with a 12 Hz DC blocker; optional three bands
// and 2x/4x oversampling, a dynamics follower and a dry/wet mix.
#include <array>
#include <cstdint>

#include "dsp/vasp/fx/oversample.h"
#include "dsp/vasp/fx_unit.h"
#include "services/filters/biquad.h"

namespace quelvor {

// One shaped band sample: u is the band input times its gain, c its level
// compensation. Types 5 and 8 (sample-and-hold) are not curves and pass u.
float dist_shape(std::uint32_t type, float u, float c) noexcept;

struct DistDelay64 {
    std::array<float, 64> ring{};
    std::uint32_t pos = 0;
    float pass(float v, std::uint32_t delay) noexcept {
        ring[pos & 63] = v;
        const float out = ring[(pos - delay) & 63];
        ++pos;
        return out;
    }
};

struct DistUnit final : VaspFxUnit {
    std::array<std::array<DriveOversampler, 3>, 2> oversamplers = {new_dist_oversampler(), new_dist_oversampler()};
    BiquadSection crossover[2][8];  // per channel: LP low x2, HP low x2, LP high x2, HP high x2
    float low_split = 0.0f, high_split = 0.0f;
    float held[2][3] = {};
    float single_held[2] = {};
    DistDelay64 dry[2], low_part[2], held_delay[2];
    std::uint32_t factor = 1;
    BiquadSection tone[2], pre[2];
    float tone_hz = 0.0f, pre_hz = 0.0f;
    float dc[2] = {};
    float sample_rate = 48000.0f;
    float hold_phase = 0.0f;
    float env_in = 0.0f, env_out = 0.0f;

    void prepare(float sample_rate, std::uint32_t max_frames) override;
    void reset() override;
    void set_values(std::span<const float> values) override;
    void process(std::span<const float> values, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override;
    void read_meters(std::span<float, 8> slots) override;
    std::uint32_t latency() const override;
};

// The oversampling factor a value slice asks for: 1, 2 or 4.
std::uint32_t dist_factor(std::span<const float> values) noexcept;

}  // namespace quelvor
