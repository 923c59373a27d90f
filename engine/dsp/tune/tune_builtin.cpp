/*
 * Sets up everything the pitch corrector needs before audio runs: the voice range table, the
 * interpolation table, the input rings and the cleared state. A new state is given a 48 kHz rate
 * at once, and each rate change sizes the rings and ends in tune_reset. The boxed built-in uses
 * these functions together with the parameter and process ones.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/common/state_builtin.h"
#include "dsp/tune/tune.h"
#include "dsp/tuning/tune_scale.h"

namespace quelvor {

namespace {

constexpr VoiceRange ranges[4] = {
    {"low", "Bass / Baritone", 60.0f, 440.0f, 20.0f},
    {"mid", "Alto / Tenor", 90.0f, 720.0f, 16.0f},
    {"high", "Soprano", 140.0f, 1200.0f, 10.0f},
    {"instrument", "Instrument", 60.0f, 1200.0f, 20.0f},
};

}  // namespace

// The table is static, so the span stays valid for the whole run.
std::span<const VoiceRange> voice_ranges() noexcept { return ranges; }

// Builds 257 rows of an eight-tap sinc under a Blackman window, row k reading k/256 of a sample
// past tap 3. At row 128 taps 3 and 4 lie 0.5 to either side and weigh the same.
SincTable make_sinc_table() noexcept {
    SincTable table{};
    const double pi = std::numbers::pi;
    for (std::size_t k = 0; k <= 256; ++k) {
        const double phi = static_cast<double>(k) / 256.0;
        double sum = 0.0;
        double taps[8];
        for (std::size_t m = 0; m < 8; ++m) {
            const double x = (static_cast<double>(m) - 3.0) - phi;
            // The centre tap would otherwise divide zero by zero.
            const double sinc = std::fabs(x) < 1e-6 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double u = std::clamp(x / 4.0, -1.0, 1.0);
            const double w = 0.42 + 0.5 * std::cos(pi * u) + 0.08 * std::cos(2.0 * pi * u);
            taps[m] = sinc * w;
            sum += taps[m];
        }
        // Dividing by the sum makes each row add up to one, so a constant signal keeps its level
        // at every fraction.
        for (std::size_t m = 0; m < 8; ++m) table[k][m] = static_cast<float>(taps[m] / sum);
    }
    // The sines above leave rounding residue at whole-sample distances; this row must be a pure
    // copy of tap 4.
    table[256] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};  // the next sample, exactly
    return table;
}

VocalTune new_tune_state() {
    VocalTune s;
    s.taps = new_meter_taps(4, 0);
    // Only the first three of the four rings are switched to latest-value mode.
    for (std::size_t i = 0; i < 3; ++i) s.taps.set_latest(i);
    s.sinc = make_sinc_table();
    auto major = scale_mask(0, 0);
    for (std::size_t i = 0; i < 12; ++i) s.note_state[i] = major[i] ? 1 : 0;
    tune_set_sample_rate(s, 48000.0f);
    return s;
}

void tune_set_sample_rate(VocalTune& s, float rate) {
    s.sample_rate = rate;
    std::uint64_t len = 8192;
    // Rings hold at least 0.3 s, rounded up to a power of two: 14400 samples at 48 kHz give 16384,
    // and 96 kHz gives 32768.
    const auto want = static_cast<std::uint64_t>(std::max(0.0f, 0.3f * rate));
    while (len < want) len <<= 1;
    s.ring_len = len;
    s.ring_left.assign(len, 0.0f);
    s.ring_right.assign(len, 0.0f);
    s.ring_mono.assign(len, 0.0f);
    pitch_tracker_set_rate(s.tracker, rate);
    pitch_tracker_set_range(s.tracker, 90.0f, 720.0f);
    s.taps.set_rate(rate);
    // Comes last because the reset derives sample_count from the new ring length.
    tune_reset(s);
}

// Clears audio, tracking, marks and grains but keeps parameters, held notes and latency. It
// allocates nothing itself, since the rings are refilled at their present size.
void tune_reset(VocalTune& s) noexcept {
    std::fill(s.ring_left.begin(), s.ring_left.end(), 0.0f);
    std::fill(s.ring_right.begin(), s.ring_right.end(), 0.0f);
    std::fill(s.ring_mono.begin(), s.ring_mono.end(), 0.0f);
    // Starting four ring lengths up leaves room to look back in time without the unsigned count
    // wrapping below zero, and a multiple of the length still falls on ring index 0.
    s.sample_count = 4 * s.ring_len;
    pitch_tracker_clear(s.tracker);
    s.mark_count = 0;
    s.predicted_period = 100.0f;
    s.weak_count = s.deviation_count = 0;
    s.marks_running = false;
    s.target_valid = false;
    s.detected_note = s.target_out = s.total_shift = 0.0f;
    s.tolerance_latch = false;
    s.correction = s.note_time = s.smoothed_note = s.slow_dev = s.vib_dev = s.vib_phase = 0.0f;
    s.median3 = {};
    s.median_fill = 0;
    for (Grain& g : s.grains) g.active = false;
    s.synth_on = s.grain_pending = false;
    s.fade_state = 0;
    // Mix and output gain start on their set values, so no glide follows a reset.
    s.mix_now = s.mix;
    s.gain_now = s.out_gain;
}

std::uint32_t tune_latency(const VocalTune& s) noexcept { return static_cast<std::uint32_t>(s.latency); }

BuiltinPtr new_tune() {
    return box_state<VocalTune, tune_set_sample_rate, tune_apply_params, tune_process, tune_reset, tune_latency>(new_tune_state());
}

}  // namespace quelvor
