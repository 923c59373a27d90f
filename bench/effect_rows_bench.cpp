// The effects measured against their open peers: each built-in made by id with
// the row's settings, fed 256-frame blocks of the same 100 s of seeded stereo
// noise at 48 kHz that the peer runs get (xorshift32, seed 2463534242, left
// then right per frame, scaled to +-0.5). One iteration is one block, with
// the copy of its 256 frames in (a few tens of nanoseconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "builtin/builtin.h"

namespace quelvor {
namespace {

constexpr std::size_t k_block = 256;
constexpr std::size_t k_frames = 100 * 48000 / k_block * k_block;

struct Noise {
    std::vector<float> l, r;
    Noise() : l(k_frames), r(k_frames) {
        std::uint32_t x = 2463534242u;
        for (std::size_t i = 0; i < k_frames; ++i)
            for (std::vector<float>* c : {&l, &r}) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                (*c)[i] = 0.5f * (static_cast<float>(x) * 2.3283064e-10f * 2.0f - 1.0f);
            }
    }
};

const Noise& noise() {
    static const Noise n;
    return n;
}

void run_row(benchmark::State& state, const char* id, ParamMap params) {
    BuiltinPtr b = create_builtin(id);
    if (!b) {
        state.SkipWithError("not built");
        return;
    }
    b->prepare(48000.0f, 1024);
    b->apply_params(params);
    const Noise& n = noise();
    std::vector<float> l(k_block), r(k_block);
    ProcessContext ctx;
    ctx.playing = true;
    std::size_t at = 0;
    for (auto _ : state) {
        std::copy_n(n.l.begin() + static_cast<std::ptrdiff_t>(at), k_block, l.begin());
        std::copy_n(n.r.begin() + static_cast<std::ptrdiff_t>(at), k_block, r.begin());
        b->process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        ctx.position += k_block;
        at = at + 2 * k_block > k_frames ? 0 : at + k_block;
    }
}

// `count` bells spread over the spectrum, alternating +-4 dB.
ParamMap bells(int count) {
    ParamMap p;
    for (int i = 0; i < count; ++i) {
        std::string k = "b" + std::to_string(i + 1) + "_";
        p[k + "on"] = 1;
        p[k + "type"] = 0;
        p[k + "freq"] = 40.0 * std::pow(400.0, (i + 0.5) / count);
        p[k + "gain"] = i % 2 ? -4.0 : 4.0;
        p[k + "q"] = 1.0;
    }
    return p;
}

BENCHMARK_CAPTURE(run_row, eq_8_bells, "eq", bells(8));
BENCHMARK_CAPTURE(run_row, eq_24_bells, "eq", bells(24));
BENCHMARK_CAPTURE(run_row, limiter_6db_in, "limiter", ParamMap{{"gain_db", 6.0}, {"ceiling_db", -1.0}});
BENCHMARK_CAPTURE(run_row, phaser_6_stages, "phaser", ParamMap{{"stages", 6.0}});
BENCHMARK_CAPTURE(run_row, delay_digital, "delay", ParamMap{{"style", 0.0}});
BENCHMARK_CAPTURE(run_row, delay_tape, "delay", ParamMap{{"style", 1.0}});
BENCHMARK_CAPTURE(run_row, flanger, "flanger", ParamMap{});
BENCHMARK_CAPTURE(run_row, saturator_2x, "saturator", ParamMap{{"oversample", 0.0}});
BENCHMARK_CAPTURE(run_row, reverb_plate, "reverb", ParamMap{{"algo", 1.0}});
BENCHMARK_CAPTURE(run_row, ott, "ott", ParamMap{});

}  // namespace
}  // namespace quelvor
