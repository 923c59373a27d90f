#include <algorithm>
#include <cmath>

#include "dsp/amp/amp.h"
#include "dsp/common/biquad_lanes.h"
#include "dsp/common/lane_math.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

namespace {

constexpr float k_second_stage_gain[3] = {0.0f, 2.5f, 6.0f};

// The chain's sections of both channels, each stage one pair of lanes.
struct AmpLanes {
    BiquadLanes input_hp, push, couple_hp, stage_lp, stage2_hp;
    BiquadLanes bass_shelf, mid_peak, treble_shelf, presence_peak;
    BiquadLanes cab[6];

    explicit AmpLanes(AmpChannel (&c)[2]) noexcept
        : input_hp(pair(c, &AmpChannel::input_hp)),
          push(pair(c, &AmpChannel::push)),
          couple_hp(pair(c, &AmpChannel::couple_hp)),
          stage_lp(pair(c, &AmpChannel::stage_lp)),
          stage2_hp(pair(c, &AmpChannel::stage2_hp)),
          bass_shelf(pair(c, &AmpChannel::bass_shelf)),
          mid_peak(pair(c, &AmpChannel::mid_peak)),
          treble_shelf(pair(c, &AmpChannel::treble_shelf)),
          presence_peak(pair(c, &AmpChannel::presence_peak)) {
        for (int k = 0; k < 6; ++k) {
            BiquadSection* const both[2] = {&c[0].cab[k], &c[1].cab[k]};
            cab[k] = BiquadLanes::load(both, 2);
        }
    }
    static BiquadLanes pair(AmpChannel (&c)[2], BiquadSection AmpChannel::*section) noexcept {
        BiquadSection* const both[2] = {&(c[0].*section), &(c[1].*section)};
        return BiquadLanes::load(both, 2);
    }
    void flush() noexcept {
        for (BiquadLanes* q : {&input_hp, &push, &couple_hp, &stage_lp, &stage2_hp, &bass_shelf, &mid_peak,
                               &treble_shelf, &presence_peak})
            q->flush();
        for (BiquadLanes& q : cab) q.flush();
    }
    void store() const noexcept {
        for (const BiquadLanes* q : {&input_hp, &push, &couple_hp, &stage_lp, &stage2_hp, &bass_shelf, &mid_peak,
                                     &treble_shelf, &presence_peak})
            q->store();
        for (const BiquadLanes& q : cab) q.store();
    }
};

}  // namespace

// Left and right run side by side in the first two lanes (the other two carry
// zeros through sections of zeros), so each stage's curve is one tanh for
// both; every lane does what one channel's own run would, bit for bit.
void amp_process(AmpState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    AmpLanes q(s.channels);
    const float second_gain = k_second_stage_gain[s.model];
    lanes4 in_peak{}, entry_peak{}, out_peak{};
    auto magnitude = [](lanes4 v) { return v < 0.0f ? -v : v; };
    // (as std::max: a NaN never replaces the peak)
    auto peak = [](lanes4 p, lanes4 v) { return p < v ? v : p; };
    for (std::size_t i = 0; i < n; ++i) {
        const lanes4 x = {left[i], right[i], 0.0f, 0.0f};
        in_peak = peak(in_peak, magnitude(x));
        const lanes4 h = q.push.process(q.input_hp.process(x));
        const lanes4 e = s.drive * h;
        entry_peak = peak(entry_peak, magnitude(e));
        // Biases make the curves asymmetric; subtracting their own value keeps silence silent.
        // The curves are our own tanh so the output is the same on every platform.
        lanes4 y = tanh_lanes(e + 0.15f) - 0.14888504f;
        y = q.stage_lp.process(q.couple_hp.process(y));
        if (s.model >= 1) {
            y = tanh_lanes(second_gain * y - 0.1f) + 0.099667996f;
            y = q.stage2_hp.process(y);
            if (s.model == 2) y = tanh_lanes(2.5f * y);
        }
        y = q.presence_peak.process(q.treble_shelf.process(q.mid_peak.process(q.bass_shelf.process(y))));
        if (s.cab_on)
            for (BiquadLanes& b : q.cab) y = b.process(y);
        y = y * s.level;
        out_peak = peak(out_peak, magnitude(y));
        left[i] = y[0];
        right[i] = y[1];
        // Silence reaches the sections as exact zeros: their states are
        // flushed every 16 frames, too few for any of them to fall from 1e-20
        // into denormals (a block's end alone can come late enough for that).
        if ((i & 15) == 15) q.flush();
    }
    q.flush();
    q.store();
    for (std::size_t i = 0; i < n; ++i) s.taps.push(0, (left[i] + right[i]) * 0.5f);
    s.taps.set_readout(0, std::max(in_peak[0], in_peak[1]));
    s.taps.set_readout(1, std::max(entry_peak[0], entry_peak[1]));
    s.taps.set_readout(2, std::max(out_peak[0], out_peak[1]));
}

}  // namespace quelvor
