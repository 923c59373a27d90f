// Cost of one panel frame through the facade: building it (widgets, text,
// tessellation) and painting it on the CPU rasteriser, at a panel's default size.
#include <benchmark/benchmark.h>

#include "test_support/panel_host.h"
#include "widgets/choice.h"
#include "widgets/knob.h"
#include "widgets/paint.h"
#include "widgets/palette.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace {

using namespace quelvor;

// Draws a fixed mock panel of grids, a filled curve, knobs and chips, and times the two halves of
// a frame over it. The build benchmark runs a whole harness frame per iteration, while the
// rasterise benchmark builds one frame up front and then repaints the same draw data. Both run
// three frames beforehand with shape recording off, which keeps first-frame work and the recorded
// shapes out of the timed loop.
void draw_panel(panel::PanelContext& ctx, wx::Ui& ui) {
  static const char* keys[] = {"drive_db", "tone_hz", "mix", "pre_hz", "dynamics", "low_hz", "high_hz", "low_db", "high_db"};
  wx::Painter p = ui.painter();
  widgets::FreqAxis axis{{{20, 20}, {780, 200}}, 20, 20000};
  widgets::paint_freq_grid(axis, p);
  widgets::paint_db_grid(p, axis.rect, -48, 6, 12);
  std::vector<wx::Vec2> pts;
  // 381 points two pixels apart, so the curve spans x = 20 to x = 780, the width of the axis
  // above.
  for (int i = 0; i <= 380; ++i) pts.push_back({20.0f + 2.0f * float(i), 110.0f - 40.0f * std::sin(float(i) / 40.0f)});
  widgets::fill_under_curve(p, pts, 200, wx::Color::from_unmultiplied(0xe3, 0xa5, 0x45, 0x40), {});
  p.polyline(pts, {1.5f, widgets::palette::accent});
  // 24 knobs share nine keys: row 1, column 1 has index 9, which wraps round to the first key.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 8; ++col)
      widgets::draw_param_knob(ctx, ui, 60.0f + 95.0f * float(col), 260.0f + 80.0f * float(row), 44,
                               keys[(row * 8 + col) % 9], "KNOB", widgets::palette::accent);
  for (int i = 0; i < 6; ++i)
    widgets::draw_chip(ui, {{20.0f + 70.0f * float(i), 470}, {80.0f + 70.0f * float(i), 488}}, ui.make_id("chip", i),
                       "Chip", i % 2 == 0, widgets::palette::accent);
}

void BM_PanelFrameBuild(benchmark::State& state) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({800, 500});
  h.ctx().set_recording(false);
  auto draw = [&](wx::Ui& ui) { draw_panel(host.ctx(), ui); };
  h.frames(3, draw);
  for (auto _ : state) {
    wx::FrameOutput out = h.frame(draw);
    benchmark::DoNotOptimize(out.draw.lists.size());
  }
}
BENCHMARK(BM_PanelFrameBuild)->Unit(benchmark::kMillisecond);

void BM_PanelFrameRasterise(benchmark::State& state) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({800, 500});
  h.ctx().set_recording(false);
  auto draw = [&](wx::Ui& ui) { draw_panel(host.ctx(), ui); };
  wx::TextureStore store;
  store.apply(h.frames(3, draw).textures);
  // A frame's delta lists just what changed in it, so the full set is applied as well to cover
  // textures uploaded by an earlier warm-up frame.
  store.apply(h.ctx().all_textures());
  wx::FrameOutput out = h.frame(draw);
  for (auto _ : state) {
    wx::Image img = wx::rasterise(out.draw, store, widgets::palette::background);
    benchmark::DoNotOptimize(img.rgba.data());
  }
}
BENCHMARK(BM_PanelFrameRasterise)->Unit(benchmark::kMillisecond);

}  // namespace
