#pragma once
// The `Ops` table of `StateBuiltin` (state_builtin.h) made from a record's
// free functions, for built-ins whose operations are exactly prepare,
// apply_params, process (with or without the context) and reset.
#include <span>
#include <type_traits>

#include "builtin/builtin.h"

namespace quelvor {

template <class S, auto Prepare, auto Apply, auto Process, auto Reset>
struct FreeOps {
    using State = S;
    static void prepare(State& s, float rate) { Prepare(s, rate); }
    static void apply_params(State& s, const ParamMap& p) noexcept { Apply(s, p); }
    static void process(State& s, std::span<float> l, std::span<float> r, const ProcessContext& ctx) noexcept {
        if constexpr (std::is_invocable_v<decltype(Process), State&, std::span<float>, std::span<float>,
                                          const ProcessContext&>)
            Process(s, l, r, ctx);
        else
            Process(s, l, r);
    }
    static void reset(State& s) noexcept { Reset(s); }
};

}  // namespace quelvor
