#include "dsp/synth/synth.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

BasicSynthState new_synth_state() {
    BasicSynthState s;
    s.taps = new_meter_taps(0, 1);
    return s;
}

void synth_prepare(BasicSynthState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void synth_reset(BasicSynthState& s) noexcept {
    for (SynthVoice& v : s.voices) {
        v.stage = k_stage_idle;
        v.env = 0.0f;
    }
}

namespace {

struct SynthOps {
    using State = BasicSynthState;
    static void prepare(State& s, float rate) noexcept { synth_prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& p) noexcept { synth_apply_params(s, p); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& ctx) noexcept {
        synth_process(s, l, r, ctx);
    }
    static void reset(State& s) noexcept { synth_reset(s); }
};

}  // namespace

BuiltinPtr new_synth() { return box_state<SynthOps>(new_synth_state()); }

}  // namespace quelvor
