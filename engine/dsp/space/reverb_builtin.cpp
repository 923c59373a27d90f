#include "dsp/common/state_builtin.h"
#include "dsp/space/reverb.h"

namespace quelvor {

namespace {

struct ReverbOps {
    using State = ReverbState;
    static void prepare(State& s, float rate) { space_set_sample_rate(s, rate); }
    static void apply_params(State& s, const ParamMap& m) { space_apply_params(s, m); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& c) { space_process(s, l, r, c); }
    static void reset(State& s) { reset_space(s); }
};

}  // namespace

BuiltinPtr box_reverb(ReverbState state) { return box_state<ReverbOps>(std::move(state)); }

}  // namespace quelvor
