#include "dsp/drums/drums.h"

#include "catalogue/catalogue.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

DrumKitState new_drums_state() {
    DrumKitState s;
    s.taps = new_meter_taps(0, 1);
    drums_apply_params(s, default_param_map("drums"));
    return s;
}

void drums_prepare(DrumKitState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void drums_reset(DrumKitState& s) noexcept {
    for (DrumVoiceState& v : s.voices) v = DrumVoiceState{};
}

namespace {

struct DrumsOps {
    using State = DrumKitState;
    static void prepare(State& s, float rate) noexcept { drums_prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& p) noexcept { drums_apply_params(s, p); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& ctx) noexcept {
        drums_process(s, l, r, ctx);
    }
    static void reset(State& s) noexcept { drums_reset(s); }
};

}  // namespace

BuiltinPtr new_drums() { return box_state<DrumsOps>(new_drums_state()); }

}  // namespace quelvor
