// One editor frame at the default Pravolt size on the X display (Xvfb and
// Mesa's software renderer in CI): toolkit pass, GL painting, swap and
// glFinish, so the GPU work is inside the measurement.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "gui/editor.h"
#include "gui/damage.h"
#include "gui/frame.h"
#include "gui/gl_painter.h"
#include "gui/mod.h"
#include "desc.h"
#include "params.h"
#include "wx/raster.h"

#include <GL/glx.h>  // after the tree's headers: Xlib's macros clash with their names

namespace {

using namespace quelvor;

const clap_host_t* bench_host() {
    static clap_host_timer_support_t timers = {[](const clap_host_t*, uint32_t, clap_id* id) {
                                                   *id = 1;
                                                   return true;
                                               },
                                               [](const clap_host_t*, clap_id) { return true; }};
    static clap_host_t host = [] {
        clap_host_t h{};
        h.clap_version = CLAP_VERSION_INIT;
        h.name = "bench";
        h.vendor = "";
        h.url = "";
        h.version = "1";
        h.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            return std::string_view(id) == CLAP_EXT_TIMER_SUPPORT ? &timers : nullptr;
        };
        h.request_callback = [](const clap_host_t*) {};
        h.request_process = [](const clap_host_t*) {};
        h.request_restart = [](const clap_host_t*) {};
        return h;
    }();
    return &host;
}

// What a playing instance changes between frames, written as its audio
// thread writes it: output meter peaks, the beat phase the pads pulse with,
// and the first knob turned by host automation.
struct InUse {
    std::shared_ptr<DelayBank> taps;
    std::uint32_t knob = 0;
    double lo = 0.0, hi = 1.0;
    int frame = 0;
    void step(clap::PluginInstance& inst) {
        ++frame;
        const float t = static_cast<float>(frame) * (1.0f / 60.0f);
        if (taps) {
            taps->set_readout(17, 0.3f + 0.25f * std::sin(9.0f * t));
            taps->set_readout(18, 0.3f + 0.25f * std::sin(7.0f * t + 1.0f));
            taps->set_readout(19, std::fmod(2.0f * t, 1.0f));  // 120 beats a minute
        }
        const double u = 0.5 + 0.45 * std::sin(1.3 * t);
        inst.shared->set_value(knob, lo + (hi - lo) * u);
    }
};

// An active Pravolt instance and what its audio thread would change; null
// (and the benchmark skipped) when it has no meter taps or no tone knob.
clap::PluginInstance* playing_instance(benchmark::State& state, InUse& use) {
    clap::build_param_sets();
    clap::PluginInstance* inst =
        clap::create_instance(static_cast<std::size_t>(clap::find_row_index("pravolt")), bench_host());
    inst->plugin.init(&inst->plugin);
    inst->plugin.activate(&inst->plugin, 48000.0, 32, 512);
    use.taps = inst->shared->taps.load();
    const std::optional<std::uint32_t> knob = inst->params->find_key("tone");
    if (!use.taps || !knob) {
        state.SkipWithError("no meter taps or no tone knob");
        return nullptr;
    }
    use.knob = *knob;
    use.lo = inst->params->infos[*knob].min;
    use.hi = inst->params->infos[*knob].max;
    return inst;
}

// Three frames to settle, then the measured ones, with how much of the window
// they redrew and with how many triangles.
template <typename Frame>
void measure_frames(benchmark::State& state, gui::Editor& ed, Frame frame) {
    for (int i = 0; i < 3; ++i) frame();
    double pixels = 0, triangles = 0, rects = 0;
    for (auto _ : state) {
        frame();
        const gui::PaintStats s = gui::last_paint(*ed.window->painter);
        pixels += s.pixels;
        triangles += static_cast<double>(s.triangles);
        rects += static_cast<double>(s.damaged.size());
    }
    state.counters["redrawn_px"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    state.counters["triangles"] = benchmark::Counter(triangles, benchmark::Counter::kAvgIterations);
    state.counters["rects"] = benchmark::Counter(rects, benchmark::Counter::kAvgIterations);
}

void close_instance(clap::PluginInstance* inst, Display* probe, ::Window top) {
    gui::destroy_editor(*inst);
    inst->plugin.deactivate(&inst->plugin);
    inst->plugin.destroy(&inst->plugin);
    XDestroyWindow(probe, top);
    XSync(probe, False);
}

// `extra_shapes` adds rounded rectangles and labels, as a dense panel draws;
// `whole` redraws every pixel of every frame (what a new size or look costs).
void run(benchmark::State& state, int extra_shapes, bool whole) {
    // One connection for the whole run: a server that resets when its last
    // client leaves would refuse the next benchmark's connection meanwhile.
    static Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    ::Window top = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, 1240, 700, 0, 0, 0);
    XMapWindow(probe, top);
    XSync(probe, False);

    InUse use;
    clap::PluginInstance* inst = playing_instance(state, use);
    if (inst == nullptr) return;
    gui::Editor& ed = gui::create_editor(*inst);
    if (!gui::open_editor_window(ed, top)) {
        state.SkipWithError("no editor window");
        return;
    }
    gui::editor_pump(ed);
    if (extra_shapes > 0) {
        gui::PanelFunction base = ed.state->panel;
        ed.state->panel = [base, extra_shapes](const wx::Ui& root, panel::PanelContext& ctx) {
            base(root, ctx);
            const wx::Painter p = root.painter();
            for (int i = 0; i < extra_shapes; ++i) {
                const float x = static_cast<float>(20 + (i % 30) * 40), y = static_cast<float>(380 + (i / 30) * 15);
                p.rect({{x, y}, {x + 36.0f, y + 12.0f}}, wx::CornerRadii::same(4.0f), wx::Color::hex(0x202430),
                       wx::Stroke{1.0f, wx::Color::hex(0x404860)});
                if (i % 2 == 0)
                    p.text({x + 2.0f, y}, wx::Align2::left_top(), "12.5 dB", {9.5f}, wx::Color::hex(0xc0c4d0), 0.9f);
            }
        };
    }
    auto frame = [&] {
        use.step(*inst);
        if (whole) gui::invalidate_picture(*ed.window->painter);
        gui::run_frame(ed, 1240.0f, 700.0f, 1.0f);
        gui::GlScope scope(*ed.window);
        glFinish();
    };
    measure_frames(state, ed, frame);
    close_instance(inst, probe, top);
}

// The toolkit pass of one frame at the default size, without a window.
wx::FrameOutput toolkit_frame(clap::PluginInstance& inst, gui::EditorState& st) {
    wx::FrameInput in;
    in.screen_size = {1240.0f, 700.0f};
    in.time = st.clock();
    st.toolkit.begin_frame(std::move(in));
    panel::PanelContext ctx{inst, st.touched, st.jobs, inst.shared->taps.load(), st.clock(), false};
    st.panel(st.toolkit.root(), ctx);
    return st.toolkit.end_frame();
}

// The same panel frame on the CPU rasteriser (no window, no GL).
void BM_EditorFrameCpuRaster(benchmark::State& state) {
    clap::build_param_sets();
    clap::PluginInstance* inst =
        clap::create_instance(static_cast<std::size_t>(clap::find_row_index("pravolt")), bench_host());
    inst->plugin.init(&inst->plugin);
    gui::Editor& ed = gui::create_editor(*inst);
    gui::EditorState& st = *ed.state;
    wx::TextureStore store;
    std::size_t pixels = 0;
    for (auto _ : state) {
        wx::FrameOutput out = toolkit_frame(*inst, st);
        store.apply(out.textures);
        wx::Image img = wx::rasterise(out.draw, store, wx::Color::hex(0x0a0b0f));
        store.release(out.textures);
        pixels = img.rgba.size();
        benchmark::DoNotOptimize(img.rgba.data());
    }
    state.counters["bytes"] = static_cast<double>(pixels);
    gui::destroy_editor(*inst);
    inst->plugin.destroy(&inst->plugin);
}

// Damage planning alone (the editor thread's share of a partial redraw), on two
// consecutive faceplate frames of a playing instance taken in turn (argument
// 1), or on one of them again and again, as an idle panel repeats its frame (0).
void BM_EditorDamagePlan(benchmark::State& state) {
    InUse use;
    clap::PluginInstance* inst = playing_instance(state, use);
    if (inst == nullptr) return;
    gui::Editor& ed = gui::create_editor(*inst);
    gui::EditorState& st = *ed.state;
    // A frame's draw data copied out of the toolkit, which reuses its buffers.
    struct Owned {
        std::vector<std::vector<wx::Vertex>> vertices;
        std::vector<std::vector<std::uint16_t>> indices;
        wx::DrawData data;
    };
    auto take = [&] {
        use.step(*inst);
        wx::FrameOutput out = toolkit_frame(*inst, st);
        auto o = std::make_unique<Owned>();
        o->data = out.draw;
        for (wx::DrawList& l : o->data.lists) {
            o->vertices.emplace_back(l.vertices.begin(), l.vertices.end());
            o->indices.emplace_back(l.indices.begin(), l.indices.end());
            l.vertices = o->vertices.back();
            l.indices = o->indices.back();
        }
        return o;
    };
    for (int i = 0; i < 3; ++i) take();
    const auto a = take(), b = take();
    gui::DamageTracker tracker;
    const gui::TextureGeneration generation = [](wx::TextureId id) -> std::uint64_t { return id; };
    bool flip = false;
    double pixels = 0;
    for (auto _ : state) {
        flip = state.range(0) != 0 ? !flip : true;
        const gui::DamagePlan plan = tracker.plan((flip ? a : b)->data, 1240, 700, 0x0f0b0a, generation);
        pixels += plan.damaged_pixels();
        benchmark::DoNotOptimize(plan.lists.data());
    }
    state.counters["redrawn_px"] = benchmark::Counter(pixels, benchmark::Counter::kAvgIterations);
    gui::destroy_editor(*inst);
    inst->plugin.deactivate(&inst->plugin);
    inst->plugin.destroy(&inst->plugin);
}

// One frame of a row's editor in a large window (2400 x 1500), the first
// parameter moved by automation every frame as a playing host would.
void BM_EditorFrameLarge(benchmark::State& state, std::size_t row) {
    constexpr int w = 2400, h = 1500;
    static Display* probe = XOpenDisplay(nullptr);
    if (probe == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    clap::build_param_sets();
    clap::PluginInstance* inst = clap::create_instance(row, bench_host());
    inst->plugin.init(&inst->plugin);
    inst->plugin.activate(&inst->plugin, 48000.0, 32, 512);
    InUse use;
    use.taps = nullptr;  // the row's own taps stay as its engine left them
    const bool moves = !inst->params->infos.empty();
    if (moves) {
        use.lo = inst->params->infos[0].min;
        use.hi = inst->params->infos[0].max;
    }
    ::Window top = XCreateSimpleWindow(probe, DefaultRootWindow(probe), 0, 0, w, h, 0, 0, 0);
    XMapWindow(probe, top);
    XSync(probe, False);
    gui::Editor& ed = gui::create_editor(*inst);
    ed.size.width = w;
    ed.size.height = h;
    if (!gui::open_editor_window(ed, top)) {
        state.SkipWithError("no editor window");
    } else {
        gui::editor_pump(ed);
        auto frame = [&] {
            if (moves) use.step(*inst);
            gui::run_frame(ed, float(w), float(h), 1.0f);
            gui::GlScope scope(*ed.window);
            glFinish();
        };
        measure_frames(state, ed, frame);
    }
    close_instance(inst, probe, top);
}

// Every row with an editor gets its own large-window benchmark.
const bool large_registered = [] {
    const auto rows = clap::plugin_rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        benchmark::RegisterBenchmark(("BM_EditorFrameLarge/" + rows[i].id).c_str(), BM_EditorFrameLarge, i)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();  // the software renderer's threads count, however loaded the machine
    return true;
}();

void BM_EditorFrameSwitchPanel(benchmark::State& state) { run(state, 0, false); }
void BM_EditorFrameWholeRedraw(benchmark::State& state) { run(state, 0, true); }
void BM_EditorFrameDensePanel(benchmark::State& state) { run(state, 600, false); }
BENCHMARK(BM_EditorFrameSwitchPanel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameWholeRedraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorFrameCpuRaster)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditorDamagePlan)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EditorFrameDensePanel)->Unit(benchmark::kMillisecond);

}  // namespace
