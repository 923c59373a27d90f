// Per-block cost of the dynamics built-ins at 48 kHz, made by id as the
// plug-in makes them.
#include <benchmark/benchmark.h>

#include "builtin/builtin.h"
#include "dsp/common/bench_block.h"

namespace quelvor {
namespace {

void run_builtin(benchmark::State& state, const char* id) {
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        state.SkipWithError("not built");
        return;
    }
    b->prepare(48000.0f, 1024);
    // Driven so that every detector has work to do.
    b->apply_params(ParamMap{{"threshold_db", -30.0}, {"gain_db", 12.0}, {"input_db", 12.0}});
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) { b->process(l, r, ctx); });
}

#define QUELVOR_DYNAMICS_BENCH(id) BENCHMARK_CAPTURE(run_builtin, id, #id)->Arg(64)->Arg(512)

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
