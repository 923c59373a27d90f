// One editor frame of the drum-kit panel over a loaded four-pad kit, wide
// layout with the pad editor, through the panel switch on the headless facade.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>

#include "dsp/gurnick/kit_load.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "param/panel_jobs.h"
#include "services/audio/wav_writer.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace {

namespace fs = std::filesystem;

void BM_GurnickPanelFrame(benchmark::State& state) {
    // The process id keeps two runs on one machine out of each other's folder.
    const fs::path lib = fs::temp_directory_path() / ("quelvor-kitbench-" + std::to_string(quelvor::platform::process_id()));
    // Half a second at 48000 Hz: a sine that falls to 1/e every 6000 samples.
    std::vector<float> x(24000);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = float(std::sin(i * 0.01) * std::exp(-double(i) / 6000.0));
    (void)quelvor::write_wav_file(lib / "k/a.wav", {x}, 48000.0);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the kit is read.
    std::ofstream(lib / "k/kit.json") << R"({"id": "k", "name": "Bench Kit", "mics": ["close", "room"], "pads": [
        {"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "a.wav", "room": "a.wav"}}]}]},
        {"note": 38, "name": "Snare", "layers": [{"vel": [1, 127], "rr": [{"files": {"close": "a.wav"}}]}]}],
        "mixes": [{"name": "Dry"}, {"name": "Wet", "bus": {"glue": 0.3}}]})";
    const char* before = std::getenv("QUELVOR_KITS_DIR");
    // The value is copied because changing the environment may invalidate the pointer; before
    // itself is only tested for null afterwards.
    const std::string kept = before ? before : "";
    quelvor::platform::set_environment_variable("QUELVOR_KITS_DIR", quelvor::platform::path_to_utf8(lib));
    quelvor::panel::testing::PanelHost h("gurnick");
    quelvor::panel::run_panel_command(h.ctx(), "gurnick_kit_load", {{"track", "plugin"}, {"kit", quelvor::platform::path_to_utf8((lib / "k"))}});
    auto request = quelvor::build_kit_load_request(quelvor::parse_kit_state(h.inst().state_text), 48000.0);
    auto slot = std::make_shared<quelvor::KitSlot>();
    quelvor::start_kit_load(slot, request, 48000.0);
    // Waiting here keeps the load out of the timing, so the frames are measured with its outcome
    // settled.
    quelvor::wait_for_kit_load(slot);
    quelvor::wx::Harness ui({1280, 800});
    ui.ctx().set_recording(false);
    auto memory = quelvor::panel::make_panel_memory("gurnick");
    // An empty object counts as a list already fetched, so the header finds one without asking for
    // it.
    memory.gurnick->kit_list = quelvor::json::Value::object();
    auto draw = [&](quelvor::wx::Ui& root) {
        quelvor::panel::draw_panel_switch(root, memory, h.ctx(), quelvor::panel::PanelColours{}, 0.0);
    };
    // Untimed frames absorb the first cache rebuild.
    ui.frames(3, draw);
    for (auto _ : state) benchmark::DoNotOptimize(ui.frame(draw));
    fs::remove_all(lib);
    // A variable that was unset is removed again, not left as an empty string.
    if (before) quelvor::platform::set_environment_variable("QUELVOR_KITS_DIR", kept);
    else quelvor::platform::set_environment_variable("QUELVOR_KITS_DIR", std::nullopt);
}
BENCHMARK(BM_GurnickPanelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
