/*
 * Copies the parameter map into the EQ's pending settings and works out the automatic gain. It
 * changes targets only, and eq_process glides or fades towards them; the first call after
 * eq_prepare settles on them at once.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/eq/eq.h"

namespace quelvor {

double eq_loudness_compensation(const EqState& s) noexcept {
    constexpr double pi = 3.14159265358979323846;
    const double rate = s.sample_rate;
    double sum = 0.0;
    for (int i = 0; i < 40; ++i) {
        // 40 points evenly spaced in pitch, from 40 Hz to 12 kHz.
        double f = 40.0 * std::pow(300.0, i / 39.0);
        f = std::min(std::max(f, 0.0), 0.4999 * rate);
        double w = std::tan(pi * f / rate);
        double product = 1.0;
        for (int b = 0; b < k_eq_bands; ++b) {
            const EqBandSettings& p = s.bands[b].pending;
            if (!p.on) continue;
            EqSection sections[k_eq_max_sections];
            std::uint64_t n = design_eq_band(p, rate, s.scale * p.gain, sections);
            double power = eq_sections_power(sections, n, w);
            // A band on one channel, mid or side changes half the signal: a power gain of 4 counts
            // as 2.5.
            product *= p.place == k_eq_stereo ? power : 0.5 * power + 0.5;
        }
        sum += product;
    }
    double m = std::max(sum / 40.0, 1e-12);
    return -std::min(std::max(10.0 * std::log10(m), -18.0), 18.0);
}

void eq_apply_params(EqState& s, const ParamMap& params) noexcept {
    for (int b = 0; b < k_eq_bands; ++b) {
        EqBandSettings p = eq_band_from_params(params, b);
        p.on = p.on && !p.bypass;  // a bypassed band fades out and keeps its settings
        p.bypass = false;
        s.bands[b].pending = p;
    }
    s.output_db = param_or(params, "output_db", 0.0);
    s.auto_gain = param_or(params, "auto_gain", 0.0) > 0.5;
    double scale = param_or(params, "scale", 1.0);
    s.scale = std::isnan(scale) ? 0.0 : std::min(std::max(scale, 0.0), 2.0);
    s.solo_request = static_cast<std::uint64_t>(param_choice(param_or(params, "solo_band", 0.0), 0, 24));
    // Must follow the band loop and the scale, since the estimate reads both.
    s.auto_gain_db = s.auto_gain ? eq_loudness_compensation(s) : 0.0;
    s.taps.set_readout(24, static_cast<float>(s.auto_gain_db));
    // The reset also needs the gain and solo targets stored above.
    if (!s.initialized) {
        s.initialized = true;
        eq_reset(s);
    }
}

}  // namespace quelvor
