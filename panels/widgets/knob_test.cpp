// The parameter knob and its variants: drag arithmetic, gestures, throttle,
// read-back after release, reset, and what is drawn.
#include <gtest/gtest.h>

#include "commands/command_context.h"
#include "param/midi_learn.h"
#include "test_support/panel_host.h"
#include "widgets/knob.h"
#include "widgets/knob_variants.h"
#include "widgets/palette.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

using panel::testing::PanelHost;

// draw captures this, so a rig must not be copied or moved. The key is read at draw time, which
// lets a test swap it between frames.
struct KnobRig {
  PanelHost host{"distortion"};
  wx::Harness h;
  std::string key = "mix";
  std::function<void(wx::Ui&)> draw = [this](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_param_knob(host.ctx(), ui, 100, 100, 40, key, "MIX", palette::accent);
  };
  KnobRig() { h.set_frame_step(0.02); }
  void set(double v) {
    panel::set_param(host.ctx(), key, v);
    // Empties the event queue, so a later drain holds just what the test itself caused.
    host.drain();
  }
};

TEST(Knob, DragUp95PointsCoversHalfTheRangeAndShiftIsFine) {
  KnobRig k;
  k.set(0.0);
  // 95 of the 190 points that span the full range give 0.5.
  k.h.drag({100, 100}, {100, 5}, 5, k.draw);
  EXPECT_NEAR(k.host.value_of("mix"), 0.5, 1e-9);
  auto ev = k.host.drain();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev.front().kind, 'b');
  EXPECT_EQ(ev.back().kind, 'e');
  // end_gesture runs after the release write, so the last value event stands just before the
  // closing 'e'.
  EXPECT_NEAR(ev[ev.size() - 2].value, 0.5, 1e-9) << "the release writes the last value";
  k.set(0.0);
  k.h.set_modifiers({.shift = true});
  k.h.drag({100, 100}, {100, 5}, 5, k.draw);
  EXPECT_NEAR(k.host.value_of("mix"), 0.1, 1e-9) << "0.095 snapped to the 0.01 step";
}

TEST(Knob, WritesAtMostEvery33msAndNothingWhenBackAtStart) {
  KnobRig k;
  k.set(0.0);
  // With 10 ms frames the 33 ms throttle first opens on the fourth frame, so writes come 40 ms
  // apart; without it the 5 point moves below, which all shift the snapped value, would each be
  // written.
  k.h.set_frame_step(0.01);
  k.h.move({100, 100});
  k.h.frame(k.draw);
  k.h.press();
  k.h.frame(k.draw);
  int values = 0;
  for (int i = 1; i <= 10; ++i) {
    k.h.move({100, 100.0f - float(i) * 5});
    k.h.frame(k.draw);
    for (auto& e : k.host.drain()) values += e.kind == 'v';
  }
  EXPECT_LE(values, 4) << "100 ms of dragging at 10 ms frames";
  EXPECT_GE(values, 2);
  // Back to the start and release: the release writes nothing new but ends the gesture.
  k.set(0.0);
  // A fresh rig, since the button of k is still pressed.
  KnobRig j;
  j.set(0.0);
  // Half a point down from 0 would be about -0.003, which snapping and the lower bound bring back
  // to 0, so the release finds the start value.
  j.h.drag({100, 100}, {100, 100.5f}, 2, j.draw);
  auto ev = j.host.drain();
  for (auto& e : ev) EXPECT_NE(e.kind, 'v');
}

TEST(Knob, KeepsShowingItsValueUntilReadBackOrHalfASecond) {
  KnobRig k;
  k.set(0.0);
  k.h.drag({100, 100}, {100, 5}, 3, k.draw);
  // The host echoes a different value right after the release.
  panel::set_param(k.host.ctx(), "mix", 0.8);
  // Finds the value by its percent sign; the caption MIX has none.
  auto shown_value = [&]() {
    auto out = k.h.frame(k.draw);
    for (auto& s : out.shapes)
      if (s.kind == wx::Shape::Kind::text && s.text.ends_with("%")) return s.text;
    return std::string();
  };
  // The released record still shows 0.5, since 0.8 does not match it and half a second has not
  // passed.
  EXPECT_EQ(shown_value(), "50 %");
  // 0.6 s goes past the 0.5 s bound, so the next frame drops the record and shows the parameter.
  k.h.advance(0.6);
  EXPECT_EQ(shown_value(), "80 %");
}

TEST(Knob, DoubleClickResetsOnlyAwayFromDefault) {
  KnobRig k;
  k.set(0.3);
  // Two clicks on one spot make the double click; mix goes from 0.3 to its default of 1.0.
  k.h.click({100, 100}, k.draw);
  k.h.click({100, 100}, k.draw);
  EXPECT_DOUBLE_EQ(k.host.value_of("mix"), 1.0);
  auto ev = k.host.drain();
  ASSERT_EQ(ev.size(), 3u);
  // A second's pause keeps the next two clicks from joining the pair before.
  k.h.advance(1);
  k.h.click({100, 100}, k.draw);
  k.h.click({100, 100}, k.draw);
  EXPECT_TRUE(k.host.drain().empty()) << "already at the default";
}

TEST(Knob, MissingKeyDrawsNothingAndPaintsTrackArcAndTexts) {
  KnobRig k;
  k.key = "no_such_key";
  // The key lookup fails before anything is painted or an input area is claimed.
  EXPECT_TRUE(k.h.frame(k.draw).shapes.empty());
  k.key = "mix";
  k.set(1.0);
  auto out = k.h.frame(k.draw);
  int polylines = 0;
  bool caption = false, value = false;
  for (auto& s : out.shapes) {
    if (s.kind == wx::Shape::Kind::polyline) {
      ++polylines;
      // The value arc is painted third, after both track lines. At 1.0 the span is 1.5 pi, or
      // 4.712; divided by 0.09 and rounded up that is 53 segments, hence 54 points.
      if (polylines == 3) {
        EXPECT_EQ(s.points.size(), 54u) << "a full arc of 53 segments";
      }
    }
    caption |= s.kind == wx::Shape::Kind::text && s.text == "MIX";
    value |= s.kind == wx::Shape::Kind::text && s.text == "100 %";
  }
  EXPECT_EQ(polylines, 3) << "track edge, track, value arc";
  EXPECT_TRUE(caption);
  EXPECT_TRUE(value);
}

TEST(KnobVariants, SteppedKnobMovesOneEntryPer22Points) {
  PanelHost host("halftime");
  ASSERT_TRUE(host.ok());
  wx::Harness h;
  CommandContext snap = make_command_context("halftime", {}, std::nullopt);
  const double table[] = {0.25, 0.5, 1, 1.5, 2, 3, 4, 6, 8};
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_stepped_knob(host.ctx(), ui, 100, 100, 40, snap, "length_beats", "WINDOW", table, palette::accent);
  };
  panel::set_param(host.ctx(), "length_beats", 4.0);
  // 44 points at 22 each move two entries, from 4 (index 6) to 8 at the end of the table.
  h.drag({100, 100}, {100, 56}, 4, draw);
  EXPECT_DOUBLE_EQ(host.value_of("length_beats"), 8.0) << "two entries up from 4";
  // 110 points down are five entries, from index 8 to index 3, which holds 1.5.
  h.drag({100, 100}, {100, 144 + 22 * 3}, 4, draw);
  EXPECT_DOUBLE_EQ(host.value_of("length_beats"), 1.5);
  bool bars = false;
  // A length of 1.5 beats is written as a dotted quarter note.
  for (auto& s : h.frame(draw).shapes) bars |= s.kind == wx::Shape::Kind::text && s.text == "1/4.";
  EXPECT_TRUE(bars);
}

TEST(KnobVariants, EffectKnobLargeUses230PointsAndSquareRootScale) {
  PanelHost host("distortion");
  wx::Harness h;
  CommandContext snap = make_command_context("distortion", {}, std::nullopt);
  std::uint8_t scale = 0;
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_effect_knob(host.ctx(), ui, 100, 150, 50, snap, "mix", "MIX", palette::accent, scale, percent_text, true);
  };
  panel::set_param(host.ctx(), "mix", 0.0);
  h.drag({100, 150}, {100, 35}, 4, draw);
  EXPECT_NEAR(host.value_of("mix"), 0.5, 1e-9);
  // draw holds scale by reference, so the same drag now runs on the other scale, where position
  // 0.5 stands for 0.5 squared, 0.25.
  scale = 2;
  panel::set_param(host.ctx(), "mix", 0.0);
  h.drag({100, 150}, {100, 35}, 4, draw);
  EXPECT_NEAR(host.value_of("mix"), 0.25, 1e-9) << "half the travel is a quarter of the range";
}

// The hover text shown once the pointer has rested on (x, y).
std::string hover_after_rest(wx::Harness& h, wx::Vec2 at, const std::function<void(wx::Ui&)>& draw) {
  h.move(at);
  h.frames(2, draw);  // the toolkit knows the layer under the pointer from the second frame on
  h.advance(1.0);
  h.frame(draw);
  return h.frame(draw).hover_text;
}

TEST(KnobVariants, EffectAndNoteKnobsDescribeTheirParameter) {
  PanelHost host("delay");
  ASSERT_TRUE(host.ok());
  const ParamDescriptor* mix = panel::param_row(host.ctx().view, "mix");
  const ParamDescriptor* time = panel::param_row(host.ctx().view, "sync");
  ASSERT_NE(mix, nullptr);
  ASSERT_NE(time, nullptr);
  CommandContext snap = make_command_context("delay", {}, std::nullopt);
  const double notes[] = {0.25, 0.5, 1.0};
  struct Case {
    bool note;
    std::string want;
  } cases[] = {
      {false, std::string(mix->description) + "\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset"},
      {true, std::string(time->description) + "\nDrag up/down to step through the note values"},
  };
  for (const Case& c : cases) {
    // A new harness for each case, so pointer rest and widget memory from the first cannot reach
    // the second.
    wx::Harness h;
    auto draw = [&](wx::Ui& ui) {
      host.ctx().time = ui.time();
      if (c.note)
        draw_note_knob(host.ctx(), ui, 100, 100, 40, snap, "sync", "TIME", notes, palette::accent);
      else
        draw_effect_knob(host.ctx(), ui, 100, 100, 40, snap, "mix", "MIX", palette::accent, 0, percent_text, false);
    };
    EXPECT_EQ(hover_after_rest(h, {100, 100}, draw), c.want) << (c.note ? "note knob" : "effect knob");
  }
}

// A handle on a flat curve at 1000 Hz of a 400 x 200 plot, on its centre line.
CurveHandle flat_handle(std::string_view label) {
  CurveHandle c;
  c.axis = {{{0, 0}, {400, 200}}, 20, 20000};
  c.centre_y = 100;
  c.label = label;
  c.colour = palette::accent;
  return c;
}

TEST(KnobVariants, CurveHandleLevelAndText) {
  std::array<Biquad, 4> flat{};
  EXPECT_NEAR(curve_level_db(flat, 48000, 1000), 0.0f, 1e-5f);
  std::array<Biquad, 4> gain{};
  // Doubling the amplitude is 20 x log10(2) = 6.0206 dB; the other three stages stay flat and add
  // nothing.
  gain[0].b0 = 2;  // +6 dB
  EXPECT_NEAR(curve_level_db(gain, 48000, 1000), 6.0206f, 1e-3f);
  PanelHost host("distortion");
  wx::Harness h;
  CommandContext snap = make_command_context("distortion", {}, std::nullopt);
  CurveHandle c = flat_handle("LOW");
  c.display_value = 3;
  // The negative direction turns the 3 into minus 3.0 in the label, written with the Unicode minus
  // sign and not a hyphen.
  c.direction = -1;
  auto out = h.frame([&](wx::Ui& ui) { draw_curve_handle(host.ctx(), ui, snap, "low_db", c); });
  bool text = false;
  for (auto& s : out.shapes) text |= s.kind == wx::Shape::Kind::text && s.text == "LOW \u22123.0";
  EXPECT_TRUE(text);
}

TEST(KnobVariants, CurveHandleRightClickOpensTheParameterMenu) {
  PanelHost host("distortion");
  wx::Harness h;
  CommandContext snap = make_command_context("distortion", {}, std::nullopt);
  const CurveHandle c = flat_handle("MIX");
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_curve_handle(host.ctx(), ui, snap, "mix", c);
  };
  const float x = c.axis.x_of(1000);
  h.click({x, 100}, draw, wx::Button::secondary);
  h.frames(2, draw);
  // Opening the menu alone must not arm learning; that takes the click on the entry.
  ASSERT_FALSE(panel::learn_status_of(host.inst(), "mix")->armed);
  // The menu opens at the pointer; its first entry is "MIDI Learn".
  h.click({x + 20, 100 + 5 + 8}, draw);
  EXPECT_TRUE(panel::learn_status_of(host.inst(), "mix")->armed);
}

}  // namespace
}  // namespace quelvor::widgets
