/*
 * Designs the clipper's filters and sets up its state. One prototype low-pass serves both
 * directions: split into four phases it raises the rate by 4, and whole it filters the way back
 * down. new_clipper_state fills the tables once, and they do not depend on the sample rate.
 * clipper_prepare then sets the time constants for the rate and clears the audio history.
 */
#include "dsp/clipper/clipper.h"

#include <cmath>
#include <cstring>

#include "dsp/common/smoothed_param.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

namespace {

// I0 by its power series, 40 terms.
double bessel_i0(double z) {
    double sum = 0.0, term = 1.0, q = z * z / 4.0;
    for (int k = 0; k < 40; ++k) {
        // Term k is q^k / (k!)^2, built from the previous one; k = 0 keeps the starting 1, so
        // I0(0) is 1.
        if (k > 0) term *= q / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

}  // namespace

std::array<float, 129> clipper_prototype() {
    constexpr double pi = 3.14159265358979323846;
    const double i0_beta = bessel_i0(7.9);
    std::array<float, 129> h{};
    double sum = 0.0;
    for (int i = 0; i <= 128; ++i) {
        double g = i - 64;
        // A sinc cut off at an eighth of the oversampled rate, which is half the base rate. The
        // centre tap takes the limit value 1/4, where the formula would divide by zero.
        double s = std::fabs(g) < 1e-9 ? 0.25 : std::sin(g * pi / 4.0) / (g * pi);
        double t = 2.0 * i / 128.0 - 1.0;
        // Kaiser window; the max guards the square root against a rounding error below zero.
        double w = bessel_i0(7.9 * std::sqrt(std::max(1.0 - t * t, 0.0))) / i0_beta;
        h[i] = static_cast<float>(s * w);
        sum += s * w;
    }
    for (float& v : h) v = static_cast<float>(v / sum);
    return h;
}

ClipperState new_clipper_state() {
    ClipperState s;
    s.taps = new_meter_taps(3, 0);
    std::array<float, 129> h = clipper_prototype();
    for (int i = 0; i < 129; ++i) s.down_taps[i] = h[i];
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k <= 32; ++k) {
            // Phase p takes every fourth prototype tap, in reverse to match a window that runs
            // oldest first. Index 129 and up, at k = 0 with p above 0, lies past the end and
            // becomes 0. The factor 4 restores the level, as each phase holds about a quarter of
            // the unit sum.
            int n = 4 * (32 - k) + p;
            s.up_taps[p][k] = n > 128 ? 0.0f : 4.0f * h[n];
        }
    clipper_reset(s);
    s.la_release = decay_factor(0.005f, 48000.0f);
    s.env_decay = decay_factor(0.06f, 48000.0f);
    return s;
}

void clipper_reset(ClipperState& s) noexcept {
    std::memset(s.up_history, 0, sizeof s.up_history);
    std::memset(s.os_history, 0, sizeof s.os_history);
    std::memset(s.dry_delay, 0, sizeof s.dry_delay);
    std::memset(s.wet_delay, 0, sizeof s.wet_delay);
    // The gain rings rest at 1, meaning no reduction; zeros would fade the sound in from silence.
    for (int i = 0; i < 32; ++i) s.need_ring[i] = s.gain_ring[i] = 1.0f;
    s.up_pos = s.os_pos = s.dry_pos = s.la_pos = 0;
    s.la_gain = 1.0f;
    s.dry_env = s.wet_env = 0.0f;
}

void clipper_prepare(ClipperState& s, float sample_rate) noexcept {
    float c = one_pole_coeff(0.02f, sample_rate);
    for (SteppedSmoother* p : {&s.input_gain, &s.output_gain, &s.ceiling, &s.shape, &s.delta}) p->coeff = c;
    s.la_release = decay_factor(0.005f, sample_rate);
    s.env_decay = decay_factor(0.06f, sample_rate);
    s.taps.set_rate(sample_rate);
    clipper_reset(s);
    // Makes the next clipper_apply_params jump to its targets instead of gliding from the old
    // values.
    s.primed = false;
}

BuiltinPtr new_clipper() {
    return box_state<ClipperState, clipper_prepare, clipper_apply_params, clipper_process, clipper_reset,
                     clipper_latency>(new_clipper_state());
}

}  // namespace quelvor
