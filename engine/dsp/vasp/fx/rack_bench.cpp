// Cost of each rack unit per block (64 and 512 frames, in 64-frame pieces, the
// rack's longest) at the rows' defaults, and of all 17 units in series.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "dsp/common/bench_block.h"
#include "dsp/vasp/fx_unit.h"
#include "dsp/vasp/params.h"

namespace quelvor {
namespace {

constexpr float k_rate = 48000.0f;

// Values come out in row order, so entry i is what the unit's process reads as v[i]. The loop's
// two bases differ by 2, so the count is two less than the gap between the offsets: a gap of 11
// gives 9 values.
std::vector<float> unit_defaults(std::size_t u) {
    const auto rows = vasp_param_table();
    std::vector<float> v;
    for (std::size_t row = 364u + fx_unit_row_offsets[u]; row < 362u + fx_unit_row_offsets[u + 1]; ++row)
        v.push_back(static_cast<float>(rows[row].default_value));
    return v;
}

struct PreparedUnit {
    VaspFxUnitPtr unit;
    std::vector<float> values;
};

// The index u picks both the kind and its rows, so the two orders must agree. prepare has to
// precede set_values: the reverb, for one, derives its pre-delay and high-pass there from the rate
// and buffer that prepare sets.
PreparedUnit make_unit(std::size_t u) {
    PreparedUnit p{new_vasp_fx_unit(static_cast<VaspFxKind>(u)), unit_defaults(u)};
    p.unit->prepare(k_rate, 512);
    p.unit->reset();
    p.unit->set_values(p.values);
    return p;
}

// Works in place and cuts the block by l's length, so r must be at least as long. Keep piece at 64
// or below: the reverb handles at most 64 frames a call and would leave the rest of a longer piece
// dry.
void run_pieces(PreparedUnit& p, std::span<float> l, std::span<float> r, const ProcessContext& ctx,
                std::size_t piece = 64) {
    const UnitContext uctx{ctx, k_rate, 220.0f};
    for (std::size_t o = 0; o < l.size(); o += piece) {
        const std::size_t m = std::min<std::size_t>(piece, l.size() - o);
        p.unit->process(p.values, l.subspan(o, m), r.subspan(o, m), uctx);
    }
}

void BM_VaspFxUnit(benchmark::State& state) {
    PreparedUnit p = make_unit(static_cast<std::size_t>(state.range(0)));
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) {
        run_pieces(p, l, r, ctx);
    }, 1);
}
BENCHMARK(BM_VaspFxUnit)->ArgsProduct({benchmark::CreateDenseRange(0, 16, 1), {64, 512}})->ArgNames({"unit", "frames"});

// The same in the 16-frame pieces the synth's rack runs at 48 kHz (one per
// control step), where each call's own setup weighs four times as much.
void BM_VaspFxUnitControlSteps(benchmark::State& state) {
    PreparedUnit p = make_unit(static_cast<std::size_t>(state.range(0)));
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) {
        run_pieces(p, l, r, ctx, 16);
    }, 1);
}
BENCHMARK(BM_VaspFxUnitControlSteps)->ArgsProduct({benchmark::CreateDenseRange(0, 16, 1), {256}})->ArgNames({"unit", "frames"});

void BM_VaspFxChain(benchmark::State& state) {
    std::vector<PreparedUnit> chain;
    for (std::size_t u = 0; u < vasp_fx_unit_count; ++u) chain.push_back(make_unit(u));
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) {
        // Each unit finishes the whole block before the next starts on its output: at 512 frames,
        // eight calls per unit.
        for (PreparedUnit& p : chain) run_pieces(p, l, r, ctx);
    });
}
BENCHMARK(BM_VaspFxChain)->Arg(64)->Arg(512);

void BM_VaspDistOversampled(benchmark::State& state) {
    PreparedUnit p = make_unit(0);
    p.values[6] = static_cast<float>(state.range(0));  // quality
    p.values[7] = 1.0f;                                // three bands
    // make_unit has already handed over the defaults, so the edited values must be set again.
    p.unit->set_values(p.values);
    bench_blocks(state, [&](std::span<float> l, std::span<float> r, const ProcessContext& ctx) {
        run_pieces(p, l, r, ctx);
    }, 1);
}
BENCHMARK(BM_VaspDistOversampled)->ArgsProduct({{1, 2}, {64, 512}})->ArgNames({"quality", "frames"});

}  // namespace
}  // namespace quelvor
