/*
 * Runs the detector and gain stage sample by sample. The key's stereo peak, in dB over the
 * threshold, goes through the static curve, is capped and is then smoothed into one envelope that
 * sets the gain of both channels.
 */
#include <cmath>

#include "dsp/common/dynamics_util.h"
#include "dsp/compressor/compressor.h"

namespace quelvor {

float compressor_gain_computer(float over, float ratio, float knee_db) noexcept {
    float slope = 1.0f - 1.0f / ratio;
    if (knee_db > 0.0f && knee_db >= 2.0f * std::fabs(over)) {
        float t = over + knee_db / 2.0f;
        // With ratio 4, knee 6 and over 1: t = 4 and 0.75 * 16 / 12 = 1 dB.
        return slope * t * t / (2.0f * knee_db);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

void compressor_process(CompressorState& s, std::span<float> left, std::span<float> right,
                        const ProcessContext& ctx) noexcept {
    const std::size_t frames = left.size();
    const bool keyed = sidechain_covers(ctx, frames);
    MeterTaps& taps = s.taps;
    if (frames > 0) {
        const float* key_l = keyed ? ctx.sidechain->first.data() : left.data();
        const float* key_r = keyed ? ctx.sidechain->second.data() : right.data();
        for (std::size_t i = 0; i < frames; ++i) {
            // Without a sidechain the key pointers alias the audio buffers, so the key is read
            // before the outputs are written.
            float kl = key_l[i], kr = key_r[i];
            if (s.key_filter_on) {
                kl = process_flushed(s.key_filter[0], kl);
                kr = process_flushed(s.key_filter[1], kr);
            }
            float xl = left[i], xr = right[i];
            taps.feed(0, peak_of(xl, xr));
            float d = peak_of(kl, kr);
            taps.feed(3, keyed ? d : 0.0f);
            float over = db_of(d) - s.threshold_db;
            float target = compressor_gain_computer(over, s.ratio, s.knee_db);
            if (target > s.range_db) target = s.range_db;
            float c = target > s.envelope ? s.attack_coef : s.release_coef;
            // c is the share of the distance to the target that remains after this sample.
            s.envelope = flush_denormal((s.envelope - target) * c + target);
            float out_level;
            if (s.key_listen) {
                left[i] = kl;
                right[i] = kr;
                out_level = d;
            } else {
                float g = gain_of_db(-s.envelope) * s.makeup;
                // Makeup reaches only the compressed share, not the dry one.
                float yl = xl * g * s.mix + xl * (1.0f - s.mix);
                float yr = xr * g * s.mix + xr * (1.0f - s.mix);
                left[i] = yl;
                right[i] = yr;
                out_level = peak_of(yl, yr);
            }
            taps.feed(1, out_level);
            taps.feed(2, s.envelope);
        }
    }
    // Outside the loop, so an empty block still publishes both values.
    taps.set_readout(0, s.envelope);
    taps.set_readout(1, keyed ? 1.0f : 0.0f);
}

}  // namespace quelvor
