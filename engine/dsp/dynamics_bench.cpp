// Per-block cost of the dynamics built-ins at 48 kHz.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "builtin/builtin.h"

namespace quelvor {
namespace {

void run_builtin(benchmark::State& state, const char* id) {
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        state.SkipWithError("not built");
        return;
    }
    const auto frames = static_cast<std::size_t>(state.range(0));
    b->prepare(48000.0f, 1024);
    b->apply_params(ParamMap{});
    std::vector<float> src_l(48000), src_r(48000), l(frames), r(frames);
    for (std::size_t i = 0; i < src_l.size(); ++i) {
        src_l[i] = 0.8f * std::sin(0.0131f * static_cast<float>(i));
        src_r[i] = 0.7f * std::sin(0.0173f * static_cast<float>(i));
    }
    ProcessContext ctx;
    std::size_t t = 0;
    for (auto _ : state) {
        if (t + frames > src_l.size()) t = 0;
        std::copy_n(src_l.begin() + static_cast<std::ptrdiff_t>(t), frames, l.begin());
        std::copy_n(src_r.begin() + static_cast<std::ptrdiff_t>(t), frames, r.begin());
        t += frames;
        b->process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(frames));
}

#define QUELVOR_DYNAMICS_BENCH(id) \
    BENCHMARK_CAPTURE(run_builtin, id, #id)->Arg(64)->Arg(512)

QUELVOR_DYNAMICS_BENCH(compressor);
QUELVOR_DYNAMICS_BENCH(buscomp);
QUELVOR_DYNAMICS_BENCH(opto);
QUELVOR_DYNAMICS_BENCH(fet);
QUELVOR_DYNAMICS_BENCH(clipper);
QUELVOR_DYNAMICS_BENCH(limiter);
QUELVOR_DYNAMICS_BENCH(gate);
QUELVOR_DYNAMICS_BENCH(deesser);
QUELVOR_DYNAMICS_BENCH(transient);
QUELVOR_DYNAMICS_BENCH(utility);
QUELVOR_DYNAMICS_BENCH(imager);
QUELVOR_DYNAMICS_BENCH(multiband);

}  // namespace
}  // namespace quelvor
