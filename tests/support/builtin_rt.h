#pragma once
// Runs a factory-built processor the way the audio thread does, under an
// RtScope: blocks of audio, a parameter change halfway, a reset at the end.
#include <span>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "support/rt_check.h"

namespace quelvor::testing {

struct BuiltinRun {
    bool built = false;
    RtCounts counts;
    std::uint32_t latency = 0;
};

// The parameter maps are made by the caller, outside the scope.
inline BuiltinRun run_builtin_rt(std::string_view id, const ParamMap& initial, const ParamMap& change,
                                 std::span<float> left, std::span<float> right, const ProcessContext& ctx,
                                 int blocks = 10) {
    BuiltinRun run;
    BuiltinPtr b = create_builtin(id);
    if (!b) return run;
    run.built = true;
    b->prepare(48000.0f, static_cast<std::uint32_t>(left.size()));
    b->apply_params(initial);
    RtScope scope;
    for (int i = 0; i < blocks; ++i) {
        b->process(left, right, ctx);
        if (i == blocks / 2) b->apply_params(change);
        run.latency = b->latency();
    }
    b->reset();
    b->process(left, right, ctx);
    run.counts = scope.counts();
    return run;
}

}  // namespace quelvor::testing

namespace quelvor::testing {

// An effect record driven through its free functions: made, prepared and
// given `params`; run() processes a mono signal on both channels and answers
// the left channel.
template <class S, auto New, auto Prepare, auto Apply, auto Process>
struct EffectRun {
    S s = New();
    explicit EffectRun(const ParamMap& params = {}, float rate = 48000.0f) {
        Prepare(s, rate);
        Apply(s, params);
    }
    std::vector<float> run(std::vector<float> l) {
        std::vector<float> r = l;
        Process(s, l, r);
        return l;
    }
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
};

}  // namespace quelvor::testing
