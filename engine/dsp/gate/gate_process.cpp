/*
 * Opens and closes one shared gain for both sides, driven by the louder side of the input or of
 * the sidechain. Each frame picks a target from threshold and hold, moves the gain towards it and
 * applies it in place.
 */
#include "dsp/common/dynamics_util.h"
#include "dsp/gate/gate.h"

namespace quelvor {

void gate_process(GateState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = left.size();
    const bool keyed = sidechain_covers(ctx, frames);
    MeterTaps& taps = s.taps;
    for (std::size_t i = 0; i < frames; ++i) {
        float in = peak_of(left[i], right[i]);
        float key = keyed ? peak_of(ctx.sidechain->first[i], ctx.sidechain->second[i]) : in;
        taps.feed(2, keyed ? key : 0.0f);
        float target;
        if (key >= s.threshold) {
            // Each loud frame refills the hold, so the countdown starts at the last one.
            s.hold_left = s.hold_frames;
            target = 1.0f;
        } else if (s.hold_left > 0) {
            --s.hold_left;
            target = 1.0f;
        } else {
            target = s.range;
        }
        float c = target > s.gain ? s.attack_coef : s.release_coef;
        // The coefficient is the share of the distance kept: from 1 towards 0.01 with 0.9, the
        // next gain is 0.99 * 0.9 + 0.01 = 0.901.
        s.gain = (s.gain - target) * c + target;
        left[i] *= s.gain;
        right[i] *= s.gain;
        taps.feed(0, in);
        taps.feed(1, in * s.gain);
    }
    taps.set_readout(0, -db_of(s.gain));
    taps.set_readout(1, keyed ? 1.0f : 0.0f);
}

}  // namespace quelvor
