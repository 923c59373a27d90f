/*
 * Shapes attacks and tails by comparing three followers of the same stereo peak. Where the fast
 * one leads the slow one the sound is rising, and where the held one stays above the fast one it
 * is dying away; each difference scales its own dB amount, and the smoothed sum becomes the gain
 * for both channels.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/transient/transient.h"

namespace quelvor {

void transient_process(TransientState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    const float rate = s.sample_rate;
    const float a1 = std::exp(-1.0f / (0.0003f * rate));
    const float a2 = std::exp(-1.0f / (0.018f * rate));
    const float r = std::exp(-1.0f / (0.06f * rate));
    const float smooth = std::exp(-1.0f / (0.002f * rate));
    const float h = std::exp(-1.0f / (0.45f * rate));
    for (std::size_t i = 0; i < frames; ++i) {
        float p = peak_of(left[i], right[i]);
        float c = s.fast_env < p ? a1 : r;
        s.fast_env = flush_denormal((s.fast_env - p) * c + p);
        // Fast and slow share the fall time r, so they part mainly on rises, 0.3 ms against 18 ms.
        c = s.slow_env < p ? a2 : r;
        s.slow_env = flush_denormal((s.slow_env - p) * c + p);
        c = p > s.hold_env ? a1 : h;
        s.hold_env = flush_denormal((s.hold_env - p) * c + p);
        float fast_db = db_of(s.fast_env);
        // A lead of 9 dB or more counts as a full attack; 4.5 dB gives 0.5, so an attack_db of 6
        // then asks for 3 dB.
        float attack = std::clamp((fast_db - db_of(s.slow_env)) / 9.0f, 0.0f, 1.0f);
        float sustain = std::clamp((db_of(s.hold_env) - fast_db) / 9.0f, 0.0f, 1.0f);
        float target = attack * s.attack_db + sustain * s.sustain_db;
        s.shaper_gain_db = flush_denormal((s.shaper_gain_db - target) * smooth + target);
        float g = gain_of_db(s.shaper_gain_db);
        left[i] *= g;
        right[i] *= g;
        taps.feed(0, p);
        taps.feed(1, p * g);
        taps.feed(2, s.shaper_gain_db);
    }
    taps.set_readout(0, s.shaper_gain_db);
}

}  // namespace quelvor
