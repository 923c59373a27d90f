// The frames where text of a new script first appears: the one that meets
// its letters and the next, which brings them into the font atlas. Also a
// frame of text whose letters are all in the atlas already, Latin or not.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "wx/headless.h"

namespace {

using namespace quelvor;

const char* const scripts[] = {"Ελληνικά λόγος", "Жук Кириллица", "Tiếng Việt ơn"};

void draw_lines(wx::Ui& ui, const char* text) {
  for (int i = 0; i < 40; ++i)
    ui.painter().text({10.0f, 10.0f + 14.0f * float(i)}, wx::Align2::left_top(), text, wx::FontId{12},
                      wx::Color::white());
}

// range(0): how many scripts came before (0: the first beyond Latin, which
// rebuilds the atlas; 1: one more, drawn into the room the atlas keeps).
void BM_FramesWhereANewScriptFirstAppears(benchmark::State& state) {
  const auto before = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto h = std::make_unique<wx::Harness>(wx::Vec2{800, 600});
    h->frames(2, [](wx::Ui& ui) { draw_lines(ui, "Latin only"); });
    for (int s = 0; s < before; ++s) h->frames(2, [&](wx::Ui& ui) { draw_lines(ui, scripts[s]); });
    state.ResumeTiming();
    wx::FrameOutput out = h->frames(2, [&](wx::Ui& ui) { draw_lines(ui, scripts[before]); });
    benchmark::DoNotOptimize(out.textures.set.size());
    state.PauseTiming();
    h.reset();
    state.ResumeTiming();
  }
}
// (Each iteration sets up a context of its own outside the timing: a fixed count keeps that bounded.)
BENCHMARK(BM_FramesWhereANewScriptFirstAppears)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

// range(0): 0 Latin text, 1 Greek, Cyrillic and Vietnamese text already in the atlas.
void BM_TextFrameOfLettersInTheAtlas(benchmark::State& state) {
  wx::Harness h({800, 600});
  const bool other = state.range(0) != 0;
  auto draw = [&](wx::Ui& ui) {
    for (int i = 0; i < 3; ++i) draw_lines(ui, other ? scripts[i] : "Latin text, line");
  };
  h.frames(3, draw);
  for (auto _ : state) {
    wx::FrameOutput out = h.frame(draw);
    benchmark::DoNotOptimize(out.draw.lists.size());
  }
}
BENCHMARK(BM_TextFrameOfLettersInTheAtlas)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
