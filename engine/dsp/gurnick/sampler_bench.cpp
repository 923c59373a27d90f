// The drum sampler playing the starter kit with both mics, the room, glue
// and drive on: a 16th-note groove of three pads per step (and a dense one
// of every pad per step), 48 kHz, 256-frame blocks. The "core" counter is
// the share of one core that real time would take.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "catalogue/catalogue.h"
#include "dsp/gurnick/kit_generator.h"
#include "dsp/gurnick/sampler.h"
#include "files/utf8_path.h"

namespace quelvor {
namespace {

const std::filesystem::path& bench_kit() {
    static const std::filesystem::path p = [] {
        auto dir = std::filesystem::temp_directory_path() / "quelvor-bench-starter-kit";
        if (!std::filesystem::exists(dir / "kit.json")) (void)generate_starter_kit(dir);
        return dir;
    }();
    return p;
}

// `eq`: every pad's EQ and the bus EQ on as well.
void run_groove(benchmark::State& state, int pads_per_step, bool eq = false) {
    GurnickProcessor p;
    p.prepare(48000.0f, 1024);
    // For the densest case twenty more pads, made of the kit's own cymbal
    // hits, so that 80 voices can sound at once (each pad keeps at most three).
    std::string extra;
    if (pads_per_step > 12)
        for (int n = 60; n < 80; ++n)
            extra += std::string(extra.empty() ? "" : ",") + R"({"note":)" + std::to_string(n) + R"(,"file":")" +
                     platform::path_to_utf8((bench_kit() / "samples/crash-v2-rr1-close.flac")) + R"("})";
    const std::string pads = eq ? R"(,"pads":{"36":{"eq_low_db":4},"38":{"eq_mid1_db":3},"42":{"eq_high_db":-3},)"
                                  R"("46":{"eq_mid2_db":2}})"
                                : "";
    p.set_state(R"({"kit":")" + platform::path_to_utf8(bench_kit()) + R"(","samples":[)" + extra + "]" + pads + "}");
    ParamMap params = default_param_map("gurnick");
    params["room"] = 0.5;
    params["glue"] = 0.5;
    params["bus_drive"] = 0.5;
    params["polyphony"] = 64;
    if (eq) {
        params["bus_low_db"] = 3.0;
        params["bus_presence_db"] = 2.0;
    }
    p.apply_params(params);
    p.poll(true);
    std::vector<float> l(256), r(256);
    constexpr std::uint32_t k_step = 6000;  // a 16th at 120 BPM
    static constexpr std::uint8_t k_pads[] = {36, 42, 38, 46, 41, 45, 48, 49, 51, 37, 39, 56};
    std::uint64_t frame = 0;
    std::size_t step = 0;
    double voices = 0, most = 0;
    std::size_t blocks = 0;
    std::vector<MidiEvent> events;
    events.reserve(40);
    for (auto _ : state) {
        events.clear();
        if (frame / k_step != (frame + 256) / k_step) {
            const auto at = static_cast<std::uint32_t>(k_step - frame % k_step) % k_step;
            for (int k = 0; k < pads_per_step; ++k) {
                const std::uint8_t note =
                    k >= 12 ? static_cast<std::uint8_t>(60 + k - 12)
                    : pads_per_step == 3 ? k_pads[(step * 3 + static_cast<std::size_t>(k)) % 4 + (k == 2 ? step % 8 : 0)]
                                          : k_pads[k];
                events.push_back({at, 0x90, note, static_cast<std::uint8_t>(70 + (step * 13 + static_cast<std::size_t>(k) * 29) % 57)});
            }
            ++step;
        }
        ProcessContext ctx;
        ctx.events = events;
        p.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        frame += 256;
        voices += static_cast<double>(p.active_voices());
        most = std::max(most, static_cast<double>(p.active_voices()));
        ++blocks;
    }
    state.counters["voices"] = voices / static_cast<double>(std::max<std::size_t>(blocks, 1));
    state.counters["most"] = most;
    // Real time per block is 256 / 48000 s: the share of one core it takes.
    state.counters["core"] = benchmark::Counter(static_cast<double>(blocks) * 256.0 / 48000.0,
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GurnickGroove(benchmark::State& state) { run_groove(state, 3); }
void BM_GurnickEveryPad(benchmark::State& state) { run_groove(state, 12); }
void BM_GurnickEightyVoices(benchmark::State& state) { run_groove(state, 32); }
void BM_GurnickGrooveEq(benchmark::State& state) { run_groove(state, 3, true); }

BENCHMARK(BM_GurnickGroove)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GurnickEveryPad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GurnickEightyVoices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GurnickGrooveEq)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
