// The transcriber's preview with all 24 voices sounding, 48 kHz, 256 frames.
#include <benchmark/benchmark.h>

#include <ctime>
#include <string>
#include <vector>

#include "dsp/lurra/lurra.h"

namespace {

using namespace quelvor;
using namespace quelvor::lurra;

void BM_LurraPreview24Voices(benchmark::State& state) {
    constexpr float rate = 48000.0f;
    constexpr std::size_t block = 256;
    LurraProcessor proc;
    proc.prepare(rate, block);
    // 24 long notes held together, restarted every 10 s of song time.
    std::string notes = R"({"kind":"file","notes":[)";
    for (int i = 0; i < 24; ++i) notes += (i ? "," : "") + std::string("[0,9.5,") + std::to_string(40 + i) + ",100]";
    proc.set_state(notes + "]}");
    proc.apply_params({{"preview", 1.0}});
    std::vector<float> l(block, 0.1f), r(block, 0.1f);
    ProcessContext ctx;
    ctx.playing = true;
    std::uint64_t n = 0;
    auto thread_cpu = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    };
    const double t0 = thread_cpu();
    for (auto _ : state) {
        ctx.position = (n * block) % (48000 * 10);
        proc.process(l, r, ctx);
        benchmark::DoNotOptimize(l.data());
        ++n;
    }
    // Share of one core: CPU seconds of work per second of audio, in percent
    // (aim: below 5); CPU time, so other load on the machine does not count.
    const double spent = thread_cpu() - t0;
    const double audio = static_cast<double>(state.iterations()) * block / rate;
    state.counters["core_percent"] = audio > 0.0 ? 100.0 * spent / audio : 0.0;
}
BENCHMARK(BM_LurraPreview24Voices)->Unit(benchmark::kMicrosecond);

}  // namespace
