// MIDI learn on a panel's own control: the right-click menu arms the parameter.
#include <gtest/gtest.h>

#include "param/midi_learn.h"
#include "test_support/panel_host.h"
#include "widgets/learn_popup.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

TEST(LearnPopup, RightClickThenMidiLearnArmsTheParameterAndItPulses) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h;
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    wx::Response r = ui.interact({{10, 10}, {60, 60}}, ui.make_id("pv_knob", "mix"), wx::Sense::click_and_drag());
    midi_learn_popup(host.ctx(), ui, r, "mix");
  };
  h.click({20, 20}, draw, wx::Button::secondary);
  h.frames(2, draw);
  ASSERT_FALSE(panel::learn_status_of(host.inst(), "mix")->armed);
  // The menu opens at the pointer; its first entry is "MIDI Learn".
  h.click({40, 20 + 5 + 8}, draw);
  EXPECT_TRUE(panel::learn_status_of(host.inst(), "mix")->armed);
  // While armed the pulse keeps the editor repainting.
  auto out = h.frame(draw);
  EXPECT_TRUE(out.repaint);
}

}  // namespace
}  // namespace quelvor::widgets
