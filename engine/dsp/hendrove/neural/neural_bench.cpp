// Neural model cost: one step of each kind, and the whole amp rig playing the
// standard-size WaveNet capture (random weights) on a mono DI at 48 kHz.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/hendrove/excite.h"
#include "dsp/hendrove/hendrove.h"
#include "dsp/hendrove/neural/learned.h"
#include "dsp/hendrove/neural/nam.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"

namespace quelvor::hendrove::neural {
namespace {

namespace fx = fixture;

Capture standard_capture() {
    auto specs = fx::standard_wavenet();
    return fx::capture("WaveNet", fx::wavenet_config(specs),
                       fx::random_weights(fx::wavenet_weight_count(specs), 1, 0.2f));
}

void step_model(benchmark::State& state, const Capture& cap) {
    auto loaded = load_nam_capture(cap);
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    float x = 0.1f, acc = 0.0f;
    for (auto _ : state) {
        x = -x;
        acc += nam_process(loaded->model, x);
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}

void BM_NamStepWaveNetStandard(benchmark::State& state) { step_model(state, standard_capture()); }
BENCHMARK(BM_NamStepWaveNetStandard);

// Multiply-adds of one standard step, from its shape (the conv, mixin, 1x1,
// rechannel and head products).
double standard_macs_per_sample() {
    double macs = 0;
    for (const auto& a : fx::standard_wavenet()) {
        const double c = double(a.channels), g = a.gated ? 2.0 : 1.0;
        macs += c * double(a.input_size) + double(a.head_size) * c;
        macs += double(a.dilations.size()) * (double(a.kernel_size) * g * c * c + g * c + c * c);
    }
    return macs;
}

// The standard WaveNet over 256-frame blocks, as the built-in runs it at 48 kHz,
// on each kernel target the processor has (0 baseline, 1 AVX2).
void BM_NamBlockWaveNetStandard(benchmark::State& state) {
    if (!set_kernel_target(state.range(0) ? KernelTarget::avx2 : KernelTarget::baseline)) {
        state.SkipWithError("target not available");
        return;
    }
    auto loaded = load_nam_capture(standard_capture());
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    std::vector<float> block(256);
    std::size_t t = 0;
    for (auto _ : state) {
        for (auto& x : block) x = 0.3f * std::sin(0.02f * float(t++ % 100000));
        nam_process_block(loaded->model, loaded->snapshot, block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
    }
    set_kernel_target(KernelTarget::avx2);
    state.SetItemsProcessed(state.iterations() * std::int64_t(block.size()));
    state.counters["macs"] = benchmark::Counter(standard_macs_per_sample() * double(block.size()),
                                                benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_NamBlockWaveNetStandard)->Arg(0)->Arg(1);

void BM_NamStepLstm1x16(benchmark::State& state) {
    step_model(state, fx::capture("LSTM", fx::lstm_config(1, 16),
                                  fx::random_weights(fx::lstm_weight_count(1, 16), 2)));
}
BENCHMARK(BM_NamStepLstm1x16);

void BM_NamStepLinear512(benchmark::State& state) {
    step_model(state, fx::capture("Linear", json::Value{{"receptive_field", 512}}, fx::random_weights(512, 3)));
}
BENCHMARK(BM_NamStepLinear512);

void step_learned(benchmark::State& state, ArchKind kind) {
    Learned l;
    l.arch = kind == ArchKind::gru ? Arch{kind, 2, 16, 0, {}} : Arch{kind, 2, 16, 3, {1, 2, 4, 8, 16, 32}};
    l.in_gain = {1.0f, 1.0f};
    l.cab_taps = 16;
    const std::size_t F = 16, G = 2;
    const std::size_t U = kind == ArchKind::gru ? 3 * G + 3 * F + 5 : G + 1 + 6 * (F * 3 + 2);
    auto w = fx::random_weights(F * U + 1, 4);
    auto net = build_learned_net(l, w, 2);
    if (!net) {
        state.SkipWithError("no network");
        return;
    }
    float in[2] = {0.1f, 0.2f}, acc = 0.0f;
    for (auto _ : state) {
        in[0] = -in[0];
        acc += learned_process(*net, in, 2);
    }
    benchmark::DoNotOptimize(acc);
    state.SetItemsProcessed(state.iterations());
}
void BM_LearnedStepGru16(benchmark::State& state) { step_learned(state, ArchKind::gru); }
BENCHMARK(BM_LearnedStepGru16);
void BM_LearnedStepTcn16(benchmark::State& state) { step_learned(state, ArchKind::tcn); }
BENCHMARK(BM_LearnedStepTcn16);

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

// The whole built-in on a mono DI at 48 kHz in 256-frame blocks; "core_fraction"
// is the processor time of process per second of audio (below 0.08 is the aim).
void play_rig(benchmark::State& state, const Rig& rig, float rate = 48000.0f) {
    HendroveProcessor p;
    const std::size_t n = 256;
    p.prepare(rate, n);
    p.set_state(write_rig_json(rig));
    p.apply_params(default_param_map("hendrove"));
    std::vector<float> l(n), r(n);
    ProcessContext ctx{};
    std::size_t t = 0;
    auto fill = [&] {
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = 0.3f * std::sin(0.02f * float(t % 100000));
    };
    for (int i = 0; i < 200; ++i) {  // past the install fades and into mono
        fill();
        p.process(l, r, ctx);
    }
    double seconds = 0;
    for (auto _ : state) {
        fill();
        const double t0 = thread_seconds();
        p.process(l, r, ctx);
        seconds += thread_seconds() - t0;
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["core_fraction"] = seconds / (double(state.iterations()) * double(n) / double(rate));
    state.SetItemsProcessed(state.iterations() * std::int64_t(n));
}

// The rig a loaded capture becomes: the capture in place of the gain stages;
// at the host rate given (44100: through the rate converters).
void BM_HendroveCaptureRigMonoDi(benchmark::State& state) {
    static const Rig rig = rig_from_capture(standard_capture(), false, true);
    play_rig(state, rig, float(state.range(0)));
}
BENCHMARK(BM_HendroveCaptureRigMonoDi)->Arg(48000)->Arg(44100);

// A rig document that keeps the crunch gain stages ahead of the capture: both run.
void BM_HendroveStandardCaptureMonoDi(benchmark::State& state) {
    Rig rig = new_amp_rig(Instrument::guitar, "crunch");
    rig.nam = standard_capture();
    play_rig(state, rig);
}
BENCHMARK(BM_HendroveStandardCaptureMonoDi);

}  // namespace
}  // namespace quelvor::hendrove::neural
