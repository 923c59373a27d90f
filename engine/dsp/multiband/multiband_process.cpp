/*
 * Splits each sample into three bands, works out one reduction per band and sums the scaled bands
 * back in place. The detector listens to the sidechain's bands when it covers the block, otherwise
 * to the programme's own. Both channels share a band's gain, so the stereo image holds. Filter
 * states and envelopes carry over between blocks, and the meters are fed along the way.
 */
#include <algorithm>

#include "dsp/common/dynamics_util.h"
#include "dsp/multiband/multiband.h"

namespace quelvor {

void multiband_process(MultibandState& s, std::span<float> left, std::span<float> right,
                       const ProcessContext& ctx) noexcept {
    const std::size_t frames = left.size();
    const bool keyed = sidechain_covers(ctx, frames);
    MeterTaps& taps = s.taps;
    float block_peak[3] = {0.0f, 0.0f, 0.0f};
    bool any = false;
    float* io[2] = {left.data(), right.data()};
    // Silence reaches the crossovers as exact zeros: their states are flushed
    // as they are written, or a long block would carry them into denormals.
    auto flush = [](Crossover& c) {
        for (BiquadSection& sec : c.section) flush_biquad_state(sec);
    };
    for (std::size_t i = 0; i < frames; ++i) {
        any = true;
        float key_level[3] = {0.0f, 0.0f, 0.0f};
        if (keyed) {
            float k[2] = {ctx.sidechain->first[i], ctx.sidechain->second[i]};
            float parts[2][3];
            for (int ch = 0; ch < 2; ++ch) {
                float rest;
                // The key needs no all-pass: only its band levels are used, and its bands are
                // never summed.
                s.key_low[ch].split(k[ch], parts[ch][0], rest);
                s.key_high[ch].split(rest, parts[ch][1], parts[ch][2]);
                flush(s.key_low[ch]);
                flush(s.key_high[ch]);
            }
            for (int b = 0; b < 3; ++b) key_level[b] = peak_of(parts[0][b], parts[1][b]);
        }
        // Taken before the output overwrites this sample.
        taps.push(6, (left[i] + right[i]) * 0.5f);
        float bands[2][3];
        for (int ch = 0; ch < 2; ++ch) {
            float low, rest, lp, hp;
            s.split_low[ch].split(io[ch][i], low, rest);
            s.split_high[ch].split(rest, bands[ch][1], bands[ch][2]);
            // An all-pass at the upper crossover keeps the low band in phase with the others.
            s.allpass_low[ch].split(low, lp, hp);
            bands[ch][0] = lp + hp;
            flush(s.split_low[ch]);
            flush(s.split_high[ch]);
            flush(s.allpass_low[ch]);
        }
        float out[2] = {0.0f, 0.0f};
        for (int b = 0; b < 3; ++b) {
            MultibandBand& band = s.band[b];
            float d = keyed ? key_level[b] : peak_of(bands[0][b], bands[1][b]);
            if (d > block_peak[b]) block_peak[b] = d;
            taps.feed(3 + b, d);
            float over = std::max(db_of(d) - band.threshold_db, 0.0f);
            // At -6 dB with threshold -30 and ratio 4, over is 24 and the target is 0.75 * 24 = 18
            // dB.
            float target = (1.0f - 1.0f / band.ratio) * over;
            float c = target > band.envelope ? s.attack_coef : s.release_coef;
            // The coefficient is the share of the distance kept: from 0 towards 18 with 0.9, the
            // envelope becomes 1.8.
            band.envelope = flush_denormal((band.envelope - target) * c + target);
            float g = gain_of_db(-band.envelope) * band.gain;
            out[0] += bands[0][b] * g;
            out[1] += bands[1][b] * g;
            taps.feed(b, band.envelope);
        }
        left[i] = out[0];
        right[i] = out[1];
        taps.push(7, (out[0] + out[1]) * 0.5f);
    }
    for (int b = 0; b < 3; ++b) {
        taps.set_readout(b, s.band[b].envelope);
        // An empty block has no peak and reports -180 dB, while the reductions above still show
        // the held envelopes.
        taps.set_readout(3 + b, any ? db_of(block_peak[b]) : -180.0f);
    }
}

}  // namespace quelvor
