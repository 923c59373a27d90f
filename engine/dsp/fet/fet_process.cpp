/*
 * Compresses a stereo block in place, one sample at a time: the louder driven channel sets a
 * wanted reduction in dB, a smoothed envelope follows it, and both channels get the same gain, a
 * tanh colour, DC removal and the dry mix. The right span must be at least as long as the left.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/fet/fet.h"

namespace quelvor {

void fet_process(FetState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    float k = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        float input_gain = s.input_gain.step();
        float output_gain = s.output_gain.step();
        float mix = s.mix.step();
        float slope = s.slope.step();
        float knee = s.knee_db.step();
        float all = s.all.step();
        float x0l = left[i], x0r = right[i];
        float xl = x0l * input_gain, xr = x0r * input_gain;
        float d = peak_of(xl, xr);
        taps.feed(0, d);
        float over = db_of(d) + 10.0f;  // fixed threshold at -10 dB
        float target;
        if (knee > 0.0f && knee >= 2.0f * std::fabs(over))
            target = slope * (knee / 2.0f + over) * (knee / 2.0f + over) / (2.0f * knee);
        else
            target = over > 0.0f ? slope * over : 0.0f;
        if (all > 0.0f) {
            // Every ratio at once: an odd knee that over-compresses loud hits.
            float u = over + 3.0f;
            float up = u > 5.0f ? 0.75f * u : (u < -5.0f ? 0.0f : 0.75f * (u + 5.0f) * (u + 5.0f) / 20.0f);
            float sv = over - 3.0f;
            float sp = std::fabs(sv) > 3.0f ? std::max(sv, 0.0f) : (sv + 3.0f) * (sv + 3.0f) / 12.0f;
            // Fades from the normal curve to the combined one as all goes from 0 to 1.
            target += (up + 0.37f * sp - target) * all;
        }
        float c = s.envelope < target ? s.attack_coef + all * (s.all_attack_coef - s.attack_coef)
                                      : s.release_coef + all * (s.all_release_coef - s.release_coef);
        s.envelope = (s.envelope - target) * c + target;
        if (s.envelope < 1e-6f) s.envelope = 0.0f;
        float g = gain_of_db(-s.envelope);
        float b = 0.12f + 0.08f * all;
        k = 0.5f * all + std::min(0.12f + 0.035f * s.envelope, 0.9f);
        float tb = std::tanh(b);
        // Divides by the slope of tanh at the bias b, so quiet signals pass at gain g whatever k
        // is.
        float scale = (1.2589254f / k) / (1.0f - tb * tb);
        float sl = (std::tanh(b + k * xl * g / 1.2589254f) - tb) * scale;
        float sr = (std::tanh(b + k * xr * g / 1.2589254f) - tb) * scale;
        float yl = s.dc[0].process(sl);
        float yr = s.dc[1].process(sr);
        float ol = x0l + (output_gain * yl - x0l) * mix;
        float orr = x0r + (output_gain * yr - x0r) * mix;
        left[i] = ol;
        right[i] = orr;
        taps.feed(1, peak_of(ol, orr));
        taps.feed(2, s.envelope);
    }
    taps.set_readout(0, s.envelope);
    // k lies between 0.12 and 0.5 + 0.9 = 1.4, which maps to 0 to 1.
    taps.set_readout(1, frames > 0 ? std::clamp((k - 0.12f) / 1.28f, 0.0f, 1.0f) : 0.0f);
    taps.set_readout(2, s.all.current);
}

}  // namespace quelvor
