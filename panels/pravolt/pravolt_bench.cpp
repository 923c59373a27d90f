// One editor frame of the Pravolt faceplate and of a generic effect panel,
// through the panel switch on the headless facade (no painting).
#include <benchmark/benchmark.h>

#include "dsp/pravolt/live_link.h"
#include "pravolt/art.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace {

using quelvor::panel::testing::PanelHost;

void frame_of(benchmark::State& state, const char* id, bool live) {
    PanelHost h(id);
    quelvor::wx::Harness ui({960, 562});
    ui.ctx().set_recording(false);
    auto taps = quelvor::new_delay_bank(0, 0);
    auto link = live ? quelvor::create_live_link(48000.0f, taps) : nullptr;
    if (live) h.ctx().taps = taps;
    auto memory = quelvor::panel::make_panel_memory(id);
    auto draw = [&](quelvor::wx::Ui& root) {
        quelvor::panel::draw_panel_switch(root, memory, h.ctx(), quelvor::panel::PanelColours{}, 0.0);
    };
    ui.frames(3, draw);
    for (auto _ : state) benchmark::DoNotOptimize(ui.frame(draw));
}

void BM_PravoltFaceplateFrame(benchmark::State& state) { frame_of(state, "pravolt", true); }
void BM_GenericPanelFrame(benchmark::State& state) { frame_of(state, "distortion", false); }
// The first frame of a new editor window makes the faceplate's pictures: the
// six of the faceplate, or one plate.
void BM_PravoltFaceplatePictures(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        quelvor::wx::Harness ui({960, 562}, 1.0f, false);
        state.ResumeTiming();
        ui.frame([](quelvor::wx::Ui& root) {
            for (const char* name : {"pravolt-deck", "pravolt-knob", "pravolt-knob-metal", "pravolt-stick", "pravolt-well", "pravolt-pad"})
                benchmark::DoNotOptimize(quelvor::panel::pravolt_texture(root.ctx(), name));
        });
    }
}
// A new window's first frame without pictures, to set the two above against.
void BM_PravoltFirstFrameWithoutPictures(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        quelvor::wx::Harness ui({960, 562}, 1.0f, false);
        state.ResumeTiming();
        ui.frame([](quelvor::wx::Ui&) {});
    }
}
void BM_PravoltPlatePicture(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        quelvor::wx::Harness ui({960, 562}, 1.0f, false);
        state.ResumeTiming();
        ui.frame([](quelvor::wx::Ui& root) { benchmark::DoNotOptimize(quelvor::panel::plate_texture(root.ctx(), "walnut")); });
    }
}

BENCHMARK(BM_PravoltFaceplatePictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PravoltPlatePicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PravoltFirstFrameWithoutPictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PravoltFaceplateFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GenericPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
