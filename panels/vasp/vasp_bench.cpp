// One editor frame of the wavetable synth panel at its default size (1280 x
// 800) with the Reese preset, through the panel switch on the headless facade
// (no painting): the MOD page on its own and with the destination picker
// open, and the SYNTH page for comparison.
#include <benchmark/benchmark.h>

#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "vasp/vasp_panel.h"
#include "wx/headless.h"

namespace {

using namespace quelvor;

void vasp_frame(benchmark::State& state, panel::VaspView view, bool picker) {
    panel::testing::PanelHost h("vasp");
    wx::Harness ui({1280, 800});
    ui.ctx().set_recording(false);
    json::Value args{{"track", "plugin"}, {"preset", "Reese"}};
    if (run_panel_command(h.ctx(), "synth_patch", args).is_error()) {
        state.SkipWithError("preset did not load");
        return;
    }
    auto memory = panel::make_panel_memory("vasp");
    memory.vasp = panel::new_vasp_panel_memory();
    memory.vasp->view = view;
    memory.vasp->selected_source = 5;
    memory.vasp->picker_open = picker;
    auto draw = [&](wx::Ui& root) { panel::draw_panel_switch(root, memory, h.ctx(), panel::PanelColours{}, 0.0); };
    ui.frames(3, draw);
    for (auto _ : state) benchmark::DoNotOptimize(ui.frame(draw));
}

void BM_VaspModPageFrame(benchmark::State& state) { vasp_frame(state, panel::VaspView::mod, false); }
void BM_VaspModPickerFrame(benchmark::State& state) { vasp_frame(state, panel::VaspView::mod, true); }
void BM_VaspSynthPageFrame(benchmark::State& state) { vasp_frame(state, panel::VaspView::synth, false); }
BENCHMARK(BM_VaspModPageFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaspModPickerFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VaspSynthPageFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
