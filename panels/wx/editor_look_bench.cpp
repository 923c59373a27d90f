// Cost of a toolkit frame with an open menu under the editor's look (its
// shadow, its rows at the minimum size) against the toolkit's plain style.
#include <benchmark/benchmark.h>

#include <string>

#include "wx/editor_look.h"
#include "wx/headless.h"

namespace {

using namespace quelvor;

void BM_ToolkitFrameWithOpenMenu(benchmark::State& state) {
  wx::Harness h({800, 600});
  if (state.range(0) != 0) wx::apply_editor_look(h.ctx());
  auto draw = [](wx::Ui& ui) {
    const wx::Id id = ui.make_id("menu");
    if (!ui.is_popup_open(id)) ui.open_popup(id);
    ui.popup_below(id, {{40, 40}, {200, 60}}, 200, [](wx::Ui& menu) {
      for (int i = 0; i < 24; ++i) (void)menu.menu_selectable("Option " + std::to_string(i), i == 3);
    });
    ui.layer(ui.make_id("layer"), {400, 100}, 160, [](wx::Ui& l) { (void)l.allocate({150, 120}); });
  };
  h.frames(12, draw);  // opened and faded in
  for (auto _ : state) {
    wx::FrameOutput out = h.frame(draw);
    benchmark::DoNotOptimize(out.draw.lists.size());
  }
}
BENCHMARK(BM_ToolkitFrameWithOpenMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
