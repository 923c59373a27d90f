#include "dsp/amp/amp.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

AmpState new_amp_state() {
    AmpState s;
    s.taps = new_meter_taps(0, 1);
    return s;
}

void amp_prepare(AmpState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void amp_reset(AmpState& s) noexcept {
    for (AmpChannel& c : s.channels) {
        for (BiquadSection& b : c.cab) b.clear();
        for (BiquadSection* b : {&c.input_hp, &c.push, &c.couple_hp, &c.stage_lp, &c.stage2_hp, &c.bass_shelf,
                                 &c.mid_peak, &c.treble_shelf, &c.presence_peak})
            b->clear();
    }
}

namespace {

struct AmpOps {
    using State = AmpState;
    static void prepare(State& s, float rate) noexcept { amp_prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& p) noexcept { amp_apply_params(s, p); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext&) noexcept {
        amp_process(s, l, r);
    }
    static void reset(State& s) noexcept { amp_reset(s); }
};

}  // namespace

BuiltinPtr new_amp() { return box_state<AmpOps>(new_amp_state()); }

}  // namespace quelvor
