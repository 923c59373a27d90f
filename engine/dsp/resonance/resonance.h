#pragma once
// Resonance Suppressor ("resonance"): per short-time spectrum, bins that
// stand out of a smoothed spectrum are cut dynamically, widened, smoothed
// across bins and over time, and resynthesised by overlap-add.
// [main-thread] new_resonance_state, resonance_set_sample_rate; the rest
// [audio-thread], allocation-free.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/fft/fft.h"

namespace quelvor {

struct ResonanceState {
    std::unique_ptr<ComplexFft> fft;
    std::vector<Complex> frame;
    std::vector<float> window;
    std::vector<float> in_a, in_b, out_a, out_b, acc_a, acc_b;
    std::vector<float> power_a, power_b, level_db, smooth_db, envelope_db, want_db, spread_db, cut_a, cut_b, focus;
    std::vector<double> prefix;  // running sums, B + 2 entries
    std::vector<std::uint16_t> smooth_width, notch_width;
    std::array<std::array<std::uint16_t, 2>, 128> bands{};
    MeterTaps taps;
    std::size_t frame_len = 1024, hop = 256;
    std::uint64_t pos = 0;
    float gain_now = 1.0f, gain_coef = 0.001f;
    float sample_rate = 48000.0f;
    float depth_db = 6.0f, sharpness = 0.6f, threshold_db = 5.0f, low_hz = 200.0f, high_hz = 16000.0f;
    float attack_ms = 5.0f, release_ms = 120.0f, attack_coef = 0.0f, release_coef = 0.0f, power_coef = 0.0f;
    float mix = 1.0f, out_gain = 1.0f;
    bool delta = false;
    std::uint8_t stereo = 0;  // 0 linked, 1 mid/side, 2 mid only, 3 side only
};

ResonanceState new_resonance_state();
void resonance_set_sample_rate(ResonanceState& s, float rate);
void resonance_apply_params(ResonanceState& s, const ParamMap& map) noexcept;
void resonance_update_bin_tables(ResonanceState& s) noexcept;
void resonance_process(ResonanceState& s, std::span<float> left, std::span<float> right) noexcept;
void resonance_reset(ResonanceState& s) noexcept;
std::uint32_t resonance_latency(const ResonanceState& s) noexcept;

// The "resonance" built-in.
BuiltinPtr new_resonance();

}  // namespace quelvor
