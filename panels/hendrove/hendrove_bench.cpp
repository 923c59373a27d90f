// One editor frame of the amp rig panel, both pages, at 1200 x 700 through
// the panel switch: a rig with pedals and rack units, pictures already decoded.
#include <benchmark/benchmark.h>

#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

void hendrove_frame(benchmark::State& state, std::uint8_t page) {
    wx::Harness ui({1200, 700});
    testing::PanelHost host("hendrove");
    run_panel_command(host.ctx(), "hendrove_load", json::Value{{"track", "plugin"}, {"rig", "Clean sparkle"}});
    PanelMemory memory = make_panel_memory("hendrove");
    memory.hendrove->page = page;
    auto frame = [&](wx::Ui& root) { draw_panel_switch(root, memory, host.ctx(), PanelColours{}, 0.0); };
    ui.frames(3, frame);
    for (auto _ : state) {
        receive_panel_replies(host.ctx());
        benchmark::DoNotOptimize(ui.frame(frame).draw.lists.size());
    }
}

BENCHMARK_CAPTURE(hendrove_frame, rig_page, 0);
BENCHMARK_CAPTURE(hendrove_frame, capture_page, 1);

}  // namespace
}  // namespace quelvor::panel
