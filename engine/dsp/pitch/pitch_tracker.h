#pragma once
// Monophonic pitch detector shared by the vocal effects: decimates to about
// 12 kHz, band-limits, and every 2 or 4 ms runs a normalised square difference
// analysis over the owner's lag range, with lock/hold/jump hysteresis.
// [main-thread] new_pitch_tracker, pitch_tracker_set_rate; the rest
// [audio-thread], allocation-free.
#include <array>
#include <cstdint>

#include "services/filters/biquad.h"

namespace quelvor {

struct PitchTracker {
    std::array<float, 2048> ring{};     // band-limited analysis-rate samples
    std::array<float, 528> scratch{};   // newest window plus lags of one analysis
    std::array<float, 268> nsdf{};      // one value per lag of one analysis
    std::uint64_t factor = 4;           // host samples per analysis sample
    std::uint64_t lag_min = 10;
    std::uint64_t lag_max = 200;
    float analysis_rate = 12000.0f;
    BiquadSection lowpass;              // anti-alias, host rate
    float decim_sum = 0.0f;
    BiquadSection highpass;             // DC removal, analysis rate
    float dither = 1e-15f;
    std::uint64_t decim_count = 0;
    std::uint64_t write_count = 0;
    std::uint64_t hop_count = 0;
    float period = 0.0f;                // analysis samples; 0 = none
    float clarity = 0.0f;
    float jump_candidate = 0.0f;
    float power_peak = 0.0f;
    float candidate_period = 0.0f;
    bool locked = false;
    std::uint8_t agree_count = 0;
    std::uint8_t unvoiced_count = 0;
    std::uint8_t jump_count = 0;
};

PitchTracker new_pitch_tracker();
// Designs the filters and the decimation for a host rate and clears the
// running state; the lag range stays.
void pitch_tracker_set_rate(PitchTracker& t, float rate) noexcept;
// Back to unlocked with no history; design and lag range stay.
void pitch_tracker_clear(PitchTracker& t) noexcept;
// Lag range from the lowest and highest expected fundamental.
void pitch_tracker_set_range(PitchTracker& t, float lo_hz, float hi_hz) noexcept;
// One host-rate mono sample; true when an analysis ran (locked, period and
// clarity then hold its outcome). Period in host samples = factor x period.
bool pitch_tracker_push(PitchTracker& t, float sample) noexcept;

}  // namespace quelvor
