// One editor frame of the vocoder, slicer and audio-to-MIDI panels through the
// panel switch, at their default editor sizes, on the recording painter.
#include <benchmark/benchmark.h>

#include <cmath>

#include "builtin/builtin.h"
#include "dsp/lurra/state.h"
#include "dsp/pelk/pelk_state.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// Times the drawing of one editor frame. The panel is drawn from a PanelHost instance, while a
// separate engine of the same id supplies the moving taps; the two meet only in the host's
// context. The pelk and lurra panels first get state text with content to draw.
void voice_panel_frame(benchmark::State& state, const char* id, wx::Vec2 size) {
    wx::Harness ui(size);
    ui.ctx().set_recording(true);
    testing::PanelHost host(id);
    BuiltinPtr engine = create_builtin(id);
    engine->prepare(48000.0f, 512);
    host.ctx().taps = engine->taps();
    if (std::string_view(id) == "pelk") {
        PelkState st;
        st.from = "take";
        for (int k = 0; k < 24; ++k) st.slices.push_back({0.25 * k, 0.25 * k + 0.2, 60.0f + float(k % 5), 0, 0, k % 7 == 0, ""});
        host.inst().state_text = pelk_state_json(st);
    } else if (std::string_view(id) == "lurra") {
        lurra::LurraState st;
        st.kind = "file";
        st.name = "line";
        st.len_s = 60.0;
        // The last note, k = 399, runs from 59.85 to 59.97, so all 400 fit inside the 60 seconds
        // of len_s. The third value cycles through 48 to 77, the fourth through 40 to 119.
        for (int k = 0; k < 400; ++k)
            st.notes.push_back({0.15 * k, 0.15 * k + 0.12, static_cast<std::uint8_t>(48 + (k * 7) % 30), static_cast<std::uint8_t>(40 + k % 80)});
        host.inst().state_text = lurra::write_lurra_state_json(st);
    }
    host.inst().state_revision++;
    PanelMemory memory = make_panel_memory(id);
    auto frame = [&](wx::Ui& root) { draw_panel_switch(root, memory, host.ctx(), PanelColours{}, 0.0); };
    // Three untimed frames first, so the cost of the first draws stays out of the measurement.
    ui.frames(3, frame);
    std::vector<float> l(512), r(512);
    // A step of 0.03 radians per sample is about 229 Hz at 48 kHz.
    for (std::size_t i = 0; i < 512; ++i) l[i] = r[i] = 0.2f * std::sin(float(i) * 0.03f);
    ProcessContext pc;
    pc.playing = true;
    for (auto _ : state) {
        state.PauseTiming();
        engine->process(l, r, pc);  // the meters move as they do while audio plays
        pc.position += 512;
        state.ResumeTiming();
        benchmark::DoNotOptimize(ui.frame(frame).shapes.size());
    }
}

BENCHMARK_CAPTURE(voice_panel_frame, vocoder, "vocoder", wx::Vec2{1040, 640});
BENCHMARK_CAPTURE(voice_panel_frame, pelk, "pelk", wx::Vec2{1280, 800});
BENCHMARK_CAPTURE(voice_panel_frame, lurra, "lurra", wx::Vec2{1200, 760});

}  // namespace
}  // namespace quelvor::panel
