// What a sound load and a command pay on the preset side: reading the whole
// factory text, a word search over the catalogue, and one patch report.
#include <benchmark/benchmark.h>

#include "dsp/vasp/presets/patch_report.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "services/embedded.h"

namespace quelvor {
namespace {

void read_factory_text(benchmark::State& state) {
    const std::string_view text = *embedded_file("vasp/presets.txt");
    for (auto _ : state) benchmark::DoNotOptimize(parse_vasp_presets(text));
}
BENCHMARK(read_factory_text)->Unit(benchmark::kMillisecond);

void find_by_words(benchmark::State& state) {
    vasp_factory_presets();
    for (auto _ : state) benchmark::DoNotOptimize(find_vasp_preset("wide reese"));
}
BENCHMARK(find_by_words)->Unit(benchmark::kMicrosecond);

void report_of_a_preset(benchmark::State& state) {
    const VaspPreset& p = **find_vasp_preset("Trance Gate");
    for (auto _ : state) benchmark::DoNotOptimize(describe_vasp_patch(p.params, p.name));
}
BENCHMARK(report_of_a_preset)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelvor
