#include "dsp/click/click.h"
#include "dsp/common/state_builtin.h"

namespace quelvor {

namespace {

struct ClickOps {
    using State = ClickState;
    static void prepare(State& s, float rate) { click_prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& m) { click_apply_params(s, m); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& c) { click_process(s, l, r, c); }
    static void reset(State& s) { click_reset(s); }
};

}  // namespace

ClickState new_click_state() { return ClickState{}; }

void click_prepare(ClickState& s, float sample_rate) noexcept { s.sample_rate = sample_rate > 1.0f ? sample_rate : 1.0f; }

void click_reset(ClickState& s) noexcept {
    s.voices[0] = ClickVoice{};
    s.voices[1] = ClickVoice{};
}

BuiltinPtr new_click() { return box_state<ClickOps>(new_click_state()); }

}  // namespace quelvor
