#include "dsp/common/state_builtin.h"
#include "dsp/echo/echo.h"

namespace quelvor {

namespace {

struct EchoOps {
    using State = EchoState;
    static void prepare(State& s, float rate) { echo_prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& m) { echo_apply_params(s, m); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& c) { echo_process(s, l, r, c); }
    static void reset(State& s) { echo_reset(s); }
};

}  // namespace

BuiltinPtr new_delay() { return box_state<EchoOps>(EchoState{}); }

}  // namespace quelvor
