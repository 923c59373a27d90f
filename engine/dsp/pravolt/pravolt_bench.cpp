// Pravolt playing a full scene: all five sounds audible (the stick between
// slots), eight held notes and four pads looping, 48 kHz, 256-frame blocks.
#include <benchmark/benchmark.h>

#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {
namespace {

void BM_PravoltScene(benchmark::State& state) {
    constexpr std::uint32_t n = 256;
    auto e = new_pravolt_engine();
    pravolt_prepare(*e, 48000.0f, 1024);
    pravolt_set_state(*e, std::nullopt);
    ParamMap params = default_param_map("pravolt");
    params["x"] = 0.4;  // the stick between home, up and right
    params["y"] = 0.3;
    params["drive"] = 0.3;
    params["pump"] = 0.5;
    pravolt_apply_params(*e, params);
    std::vector<float> l(n), r(n);
    std::uint64_t pos = 0;
    auto play = [&](const std::vector<MidiEvent>& ev) {
        ProcessContext ctx;
        ctx.events = ev;
        ctx.position = pos;
        ctx.playing = true;
        pravolt_process(*e, l, r, ctx);
        pos += n;
    };
    // Record four one-beat loops, then hold eight notes.
    for (std::uint8_t pad = 0; pad < 4; ++pad) {
        play({{0, 0x99, static_cast<std::uint8_t>(36 + pad), 100, 3}, {0, 0x90, static_cast<std::uint8_t>(60 + pad), 100, 3}});
        for (int b = 0; b < 100; ++b) play({});
        play({{0, 0x89, static_cast<std::uint8_t>(36 + pad), 0, 3}, {0, 0x80, static_cast<std::uint8_t>(60 + pad), 0, 3}});
    }
    std::vector<MidiEvent> chord;
    for (std::uint8_t k : {48, 52, 55, 59, 62, 65, 69, 72}) chord.push_back({0, 0x90, k, 100, 3});
    play(chord);
    const std::vector<MidiEvent> none;
    for (auto _ : state) {
        play(none);
        benchmark::DoNotOptimize(l.data());
    }
    // Real-time factor: seconds of audio per second of work.
    state.counters["realtime_factor"] =
        benchmark::Counter(static_cast<double>(n) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PravoltScene)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
