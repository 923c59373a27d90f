/*
 * Splits each channel, follows the louder high band with a fast-attack, slow-release detector, and
 * turns its excess over the threshold into one reduction for both channels. The high-pass output
 * only feeds the detector; the audio is rebuilt from the input and the low band.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/deesser/deesser.h"

namespace quelvor {

void deesser_process(DeEsserState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    const float attack = std::exp(-1.0f / (0.0005f * s.sample_rate));
    const float release = std::exp(-1.0f / (0.04f * s.sample_rate));
    float* io[2] = {left.data(), right.data()};
    for (std::size_t i = 0; i < frames; ++i) {
        float x[2] = {left[i], right[i]};
        float low[2], high[2];
        for (int ch = 0; ch < 2; ++ch) {
            low[ch] = process_flushed(s.low[ch][1], process_flushed(s.low[ch][0], x[ch]));
            high[ch] = process_flushed(s.high[ch][1], process_flushed(s.high[ch][0], x[ch]));
        }
        float h = peak_of(high[0], high[1]);
        float c = s.detector < h ? attack : release;
        s.detector = flush_denormal((s.detector - h) * c + h);
        float over = std::max(db_of(s.detector) - s.threshold_db, 0.0f);
        // With threshold -30 and amount 8, a detector at -25 dB asks for 5 dB, and one at -10 dB
        // for 8 instead of 20.
        float target = std::min(s.amount_db, over);
        // The fixed factor gives a time constant of about 200 samples at any rate.
        s.reduction_db = flush_denormal((s.reduction_db - target) * 0.995f + target);
        float g = gain_of_db(-s.reduction_db);
        // The complement of the low band is what gets turned down, so g = 1 is transparent.
        for (int ch = 0; ch < 2; ++ch) io[ch][i] = low[ch] + (x[ch] - low[ch]) * g;
        taps.push(2, (x[0] + x[1]) * 0.5f);
        taps.push(3, (io[0][i] + io[1][i]) * 0.5f);
        taps.feed(0, s.reduction_db);
        taps.feed(1, s.detector);
    }
    taps.set_readout(0, s.reduction_db);
    taps.set_readout(1, db_of(s.detector));
}

}  // namespace quelvor
