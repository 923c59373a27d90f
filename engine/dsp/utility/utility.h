#pragma once
// Polarity, a short alignment delay, mono sum and level trim. No meters.
#include <memory>
#include <span>

#include "builtin/builtin.h"

namespace quelvor {

inline constexpr std::uint64_t k_utility_ring = 4096;

struct UtilityState {
    std::unique_ptr<float[]> delay_left;   // k_utility_ring samples
    std::unique_ptr<float[]> delay_right;  // k_utility_ring samples
    std::uint64_t delay_frames = 0;        // at most k_utility_ring - 1 at any rate
    float polarity_left = 1.0f;
    float polarity_right = 1.0f;
    std::uint64_t write_pos = 0;
    float sample_rate = 48000.0f;
    float gain = 1.0f;
    bool mono = false;
};

UtilityState new_utility_state();                                        // [main-thread]
void utility_prepare(UtilityState& s, float sample_rate) noexcept;       // [main-thread]
void utility_apply_params(UtilityState& s, const ParamMap& params) noexcept;
void utility_process(UtilityState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void utility_reset(UtilityState& s) noexcept;                            // [audio-thread]

BuiltinPtr new_utility();

}  // namespace quelvor
