#pragma once
// The look-ahead brickwall limiter (5 ms) whose detector estimates the peaks
// between samples, with loudness and true-peak meters of its output.
// prepare sizes the look-ahead (the only allocation after construction).
#include <limits>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "services/filters/biquad.h"

namespace quelvor {

struct LimiterState {
    std::vector<float> delay_left;
    std::vector<float> delay_right;
    std::vector<float> need_ring;
    // Working space of the block passes: the look-ahead's needs and delayed
    // samples laid out in time order with the new frames (sized by prepare).
    std::vector<float> scratch;
    // History rings: 0 driven input peak, 1 output peak, 2 applied reduction (dB).
    // Value slots: 0 reduction, 1 true peak (dB, falling), 2 momentary LUFS,
    // 3 short-term LUFS, 4 true-peak hold (dB).
    MeterTaps taps;
    std::uint32_t lookahead = 240;
    std::uint32_t write_pos = 0;
    float tp_taps[4][12] = {};
    float tp_history[2][12] = {};
    std::uint32_t tp_pos = 0;
    double block_energy[30] = {};
    std::uint32_t block_pos = 0;
    std::uint32_t block_count = 0;
    BiquadSection loudness[2][2];  // per channel: high shelf, then high-pass
    double energy_acc = 0.0;
    std::uint32_t energy_frames = 0;
    std::uint32_t block_frames = 4800;
    float momentary_lufs = -120.0f;
    float short_term_lufs = -120.0f;
    float tp_display = 0.0f;
    float tp_max = 0.0f;
    float isp_history[2][12] = {};  // oldest first
    float isp_taps[3][12] = {};
    float sample_rate = 48000.0f;
    float input_gain = 1.0f;
    float ceiling = 0.89f;
    float release_coef = 0.0f;
    float gain = 1.0f;
};

LimiterState new_limiter_state();                                      // [main-thread]
void limiter_prepare(LimiterState& s, float sample_rate);              // [main-thread] allocates
void limiter_apply_params(LimiterState& s, const ParamMap& params) noexcept;
void limiter_process(LimiterState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
// [audio-thread] limiter_process with frames as 4, 8 or 16 vector lanes (the
// machine must run the wider ones); limiter_process picks the widest.
void limiter_process_width(LimiterState& s, std::span<float> left, std::span<float> right, unsigned lanes) noexcept;
void limiter_reset(LimiterState& s) noexcept;                          // [audio-thread]
// [audio-thread] the look-ahead in frames
inline std::uint32_t limiter_latency(const LimiterState& s) noexcept { return s.lookahead; }

// Floats of working space the block passes need for a look-ahead.
std::size_t limiter_scratch_size(std::uint32_t lookahead) noexcept;

// The true-peak meter's four interpolation phases of 12 taps. [thread-safe]
void limiter_true_peak_taps(float (&taps)[4][12]) noexcept;

BuiltinPtr new_limiter();

}  // namespace quelvor
