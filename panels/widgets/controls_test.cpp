// Chips, segmented choices, the dropdown, the parameter field and toggle,
// driven headless with scripted input.
#include <gtest/gtest.h>

#include "test_support/panel_host.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/palette.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

using panel::testing::HostEvent;
using panel::testing::PanelHost;

const wx::Shape* find_rect(const std::vector<wx::Shape>& s, wx::Rect r) {
  for (auto& x : s)
    if (x.kind == wx::Shape::Kind::rect && x.rect == r) return &x;
  return nullptr;
}

TEST(Segmented, PicksOnlyOtherCellsAndHighlightsCurrent) {
  wx::Harness h;
  std::vector<std::string> labels{"A", "B", "C"};
  std::optional<size_t> last;
  int picks = 0;
  size_t current = 1;
  wx::Rect r{{0, 0}, {90, 20}};
  auto draw = [&](wx::Ui& ui) {
    last = draw_segmented_choice(ui, r, ui.make_id("seg"), labels, current, palette::accent);
    picks += last.has_value();
  };
  h.click({45, 10}, draw);  // the current cell
  EXPECT_EQ(picks, 0);
  h.move({75, 10});
  h.frame(draw);
  h.press();
  h.frame(draw);
  h.release();
  h.frame(draw);
  ASSERT_TRUE(last.has_value()) << "reported in the frame of the click";
  EXPECT_EQ(*last, 2u);
  auto out = h.frame(draw);
  EXPECT_FALSE(last.has_value());
  const wx::Shape* sel = find_rect(out.shapes, wx::Rect{{31, 1}, {59, 19}});
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->fill, wx::Color::hex(0x625238));
  EXPECT_EQ(sel->stroke.color, wx::Color::hex(0x976f31));
  std::vector<std::string> none;
  auto empty = h.frame([&](wx::Ui& ui) { draw_segmented_choice(ui, r, ui.make_id("e"), none, 0, palette::accent); });
  EXPECT_EQ(empty.shapes.size(), 2u) << "background and outline only";
}

TEST(Chip, HoverChangesOnlyAnOffChip) {
  wx::Harness h;
  bool on = false;
  wx::Rect r{{10, 10}, {60, 26}};
  auto draw = [&](wx::Ui& ui) { draw_chip(ui, r, ui.make_id("chip"), "Pre", on, palette::accent); };
  h.move({20, 20});
  h.frame(draw);
  auto out = h.frame(draw);
  EXPECT_EQ(find_rect(out.shapes, r)->fill, palette::hovered_fill);
  on = true;
  out = h.frame(draw);
  EXPECT_EQ(find_rect(out.shapes, r)->fill, accent_shades(palette::accent).fill);
  EXPECT_FLOAT_EQ(chip_font_size(16), 9.0f);
  EXPECT_FLOAT_EQ(chip_font_size(18), 10.08f);
  EXPECT_FLOAT_EQ(button_font_size(16), 9.92f);
}

// The open list closes on Escape, so only then is Escape the panel's key.
TEST(Dropdown, AnOpenListAsksForEscapeAndClosesOnIt) {
  wx::Harness h;
  std::vector<std::string> opts{"Alpha", "Beta", "Gamma"};
  auto draw = [&](wx::Ui& ui) { (void)draw_dropdown(ui, {{20, 20}, {140, 40}}, ui.make_id("dd"), opts, 0); };
  const size_t closed_lists = h.frames(2, draw).draw.lists.size();
  EXPECT_FALSE(h.frame(draw).wanted_keys.wants(wx::Key::escape, {}));
  h.click({60, 30}, draw);
  const wx::FrameOutput open = h.frames(2, draw);
  EXPECT_GT(open.draw.lists.size(), closed_lists);
  EXPECT_TRUE(open.wanted_keys.wants(wx::Key::escape, {}));
  h.key(wx::Key::escape, true);
  h.frame(draw);
  h.key(wx::Key::escape, false);
  const wx::FrameOutput closed = h.frames(2, draw);
  EXPECT_EQ(closed.draw.lists.size(), closed_lists);
  EXPECT_TRUE(closed.wanted_keys.empty());
}

TEST(Dropdown, OpensOnClickPicksAndClosesOnOutsideClick) {
  wx::Harness h;
  std::vector<std::string> opts{"Alpha", "Beta", "Gamma"};
  std::optional<size_t> got;
  int picks = 0;
  wx::Rect box{{20, 20}, {140, 40}};
  auto draw = [&](wx::Ui& ui) {
    got = draw_dropdown(ui, box, ui.make_id("dd"), opts, 2);
    if (got) ++picks;
  };
  auto out = h.frame(draw);
  bool shows_current = false;
  for (auto& s : out.shapes) shows_current |= s.kind == wx::Shape::Kind::text && s.text == "Gamma";
  EXPECT_TRUE(shows_current);
  size_t closed_lists = h.frame(draw).draw.lists.size();
  h.click({60, 30}, draw);
  h.frames(2, draw);
  size_t open_lists = h.frame(draw).draw.lists.size();
  EXPECT_GT(open_lists, closed_lists) << "the list is a layer above the panel";
  // Rows: below the box; the second row sits roughly one row height under the first.
  h.click({40, 40 + 6 + 17 + 8}, draw);
  EXPECT_EQ(picks, 1);
  h.frames(2, draw);
  EXPECT_EQ(h.frame(draw).draw.lists.size(), closed_lists) << "a pick closes the list";
  // Open again, then close by a click outside: nothing is picked.
  h.click({60, 30}, draw);
  h.frames(2, draw);
  h.click({400, 400}, draw);
  h.frames(2, draw);
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(h.frame(draw).draw.lists.size(), closed_lists);
  // An index out of range shows the dash.
  auto dash = h.frame([&](wx::Ui& ui) { draw_dropdown(ui, box, ui.make_id("dd2"), opts, 3); });
  bool has_dash = false;
  for (auto& s : dash.shapes) has_dash |= s.kind == wx::Shape::Kind::text && s.text == "\u2014";
  EXPECT_TRUE(has_dash);
}

// The list goes to the first side of the box where it fits in the window.
TEST(Dropdown, TheListGoesWhereItFits) {
  const wx::Rect screen{{0, 0}, {800, 600}};
  const wx::Vec2 size{150, 100};
  struct Case {
    const char* where;
    wx::Rect box;
    wx::Vec2 at;
  };
  for (const Case& c : {
           Case{"room below", {{20, 20}, {120, 40}}, {20, 40}},
           Case{"right edge", {{700, 20}, {790, 40}}, {640, 40}},
           Case{"bottom", {{20, 560}, {120, 580}}, {20, 460}},
           Case{"bottom right", {{700, 560}, {790, 580}}, {640, 460}},
           Case{"exactly fits below", {{20, 480}, {120, 500}}, {20, 500}},
           // Too tall for above and below: beside it, right then left.
           Case{"beside right", {{20, 180}, {120, 210}}, {120, 180}},
           Case{"beside left, bottoms aligned", {{700, 380}, {790, 410}}, {550, 10}},
       }) {
    const wx::Vec2 tall = std::string_view(c.where).starts_with("beside") ? wx::Vec2{150, 400} : size;
    const wx::Vec2 at = dropdown_list_position(c.box, tall, screen);
    EXPECT_FLOAT_EQ(at.x, c.at.x) << c.where;
    EXPECT_FLOAT_EQ(at.y, c.at.y) << c.where;
  }
  // Nowhere: below with left edges aligned.
  const wx::Vec2 at = dropdown_list_position({{300, 280}, {400, 300}}, {780, 590}, screen);
  EXPECT_FLOAT_EQ(at.x, 300.0f);
  EXPECT_FLOAT_EQ(at.y, 300.0f);
}

// The open list's layer: the draw list after the panel's, its vertices' bounds
// (empty when no list is shown).
wx::Rect list_rect(const wx::FrameOutput& out) {
  wx::Rect r{{1e9f, 1e9f}, {-1e9f, -1e9f}};
  if (out.draw.lists.size() < 2) return r;
  for (const wx::Vertex& v : out.draw.lists.back().vertices) {
    r.min = {std::min(r.min.x, v.pos.x), std::min(r.min.y, v.pos.y)};
    r.max = {std::max(r.max.x, v.pos.x), std::max(r.max.y, v.pos.y)};
  }
  return r;
}

// The program sets no width: a wide box's list is as wide as its rows, and a
// box near the window's bottom shows its list above it from its second frame on.
TEST(Dropdown, TheListIsAsWideAsItsRowsAndOpensAboveNearTheBottom) {
  wx::Harness h({800, 600});
  std::vector<std::string> opts{"A", "B", "C"};
  wx::Rect box{{20, 20}, {420, 40}};
  auto draw = [&](wx::Ui& ui) { draw_dropdown(ui, box, ui.make_id("dd"), opts, 0); };
  h.click({60, 30}, draw);
  wx::Rect shown = list_rect(h.frames(2, draw));
  // Its edges are feathered by half a pixel.
  EXPECT_NEAR(shown.min.x, 20.0f, 1.0f);
  EXPECT_NEAR(shown.min.y, 40.0f, 1.0f);
  EXPECT_LT(shown.width(), 100.0f) << "three one-letter rows";
  h.click({60, 30}, draw);
  h.frames(2, draw);
  box = {{20, 570}, {420, 590}};
  h.click({60, 580}, draw);
  shown = list_rect(h.frames(2, draw));
  EXPECT_NEAR(shown.max.y, 570.0f, 1.0f);
  EXPECT_NEAR(shown.min.x, 20.0f, 1.0f);
}

// A list's size outlives its opening: near the window's bottom the list sits
// above the box from the frame after its first opening on, and every later
// opening sits there from its first frame.
TEST(Dropdown, ALaterOpeningGoesWhereItFitsFromItsFirstFrame) {
  struct Case {
    const char* name;
    wx::Rect box;
    bool right_aligned;  // else left edges aligned
  };
  for (const Case& c : {
           Case{"bottom", {{20, 570}, {120, 590}}, false},
           Case{"bottom right", {{740, 570}, {790, 590}}, true},
       }) {
    SCOPED_TRACE(c.name);
    wx::Harness h({800, 600});
    std::vector<std::string> opts{"Alpha", "Beta", "Gamma"};
    auto draw = [&](wx::Ui& ui) { draw_dropdown(ui, c.box, ui.make_id(c.name), opts, 0); };
    const wx::Vec2 at = c.box.center();
    auto expect_above = [&](const wx::FrameOutput& out, const char* when) {
      const wx::Rect shown = list_rect(out);
      EXPECT_NEAR(shown.max.y, c.box.min.y, 1.0f) << when;
      EXPECT_NEAR(c.right_aligned ? shown.max.x : shown.min.x, c.right_aligned ? c.box.max.x : c.box.min.x, 1.0f)
          << when;
    };
    h.click(at, draw);
    expect_above(h.frame(draw), "the frame after the first opening");
    h.click(at, draw);
    ASSERT_LT(list_rect(h.frames(2, draw)).width(), 0.0f) << "closed";
    expect_above(h.click(at, draw), "the first frame of the second opening");
    expect_above(h.frame(draw), "the frame after it");
    h.key(wx::Key::escape, true);
    h.frame(draw);
    h.key(wx::Key::escape, false);
    ASSERT_LT(list_rect(h.frames(2, draw)).width(), 0.0f) << "closed by Escape";
    expect_above(h.click(at, draw), "the first frame of the opening after Escape");
  }
}

// Each list keeps its own size. One whose rows changed while it was closed
// first goes where its last size fits, then where its new size fits.
TEST(Dropdown, ALaterOpeningUsesItsOwnLastSizeThenItsNewOne) {
  wx::Harness h({800, 600});
  std::vector<std::string> three{"A", "B", "C"};
  std::vector<std::string> eight{"A", "B", "C", "D", "E", "F", "G", "H"};
  const wx::Rect box{{20, 480}, {120, 500}};
  const wx::Vec2 at = box.center();
  std::vector<std::string>* grows = &three;
  auto short_list = [&](wx::Ui& ui) { draw_dropdown(ui, box, ui.make_id("short"), *grows, 0); };
  auto long_list = [&](wx::Ui& ui) { draw_dropdown(ui, box, ui.make_id("long"), eight, 0); };
  auto open_and_close = [&](const std::function<void(wx::Ui&)>& draw) {
    h.click(at, draw);
    const wx::Rect shown = list_rect(h.frames(2, draw));
    h.click(at, draw);
    h.frames(2, draw);
    return shown;
  };
  ASSERT_NEAR(open_and_close(short_list).min.y, box.max.y, 1.0f) << "three rows fit below";
  const wx::Rect tall = open_and_close(long_list);
  ASSERT_NEAR(tall.max.y, box.min.y, 1.0f) << "eight rows do not";
  EXPECT_NEAR(list_rect(h.click(at, short_list)).min.y, box.max.y, 1.0f) << "placed at its own size";
  h.click(at, short_list);
  h.frames(2, short_list);
  grows = &eight;
  EXPECT_NEAR(list_rect(h.click(at, short_list)).min.y, box.max.y, 1.0f) << "placed at its last size";
  const wx::Rect shown = list_rect(h.frame(short_list));
  EXPECT_NEAR(shown.max.y, box.min.y, 1.0f) << "the frame after: placed at its new size";
  EXPECT_NEAR(shown.height(), tall.height(), 1.0f);
}

TEST(Dropdown, EscapeClosesAndASecondListClosesTheFirst) {
  wx::Harness h;
  std::vector<std::string> opts{"A", "B"};
  int picks_a = 0, picks_b = 0;
  auto draw = [&](wx::Ui& ui) {
    picks_a += draw_dropdown(ui, {{20, 20}, {120, 40}}, ui.make_id("a"), opts, 0).has_value();
    picks_b += draw_dropdown(ui, {{220, 20}, {320, 40}}, ui.make_id("b"), opts, 0).has_value();
  };
  size_t closed = h.frames(2, draw).draw.lists.size();
  h.click({60, 30}, draw);
  h.frames(2, draw);
  h.key(wx::Key::escape, true);
  h.frame(draw);
  h.key(wx::Key::escape, false);
  EXPECT_EQ(h.frames(2, draw).draw.lists.size(), closed);
  h.click({60, 30}, draw);
  h.frames(2, draw);
  h.click({260, 30}, draw);  // opens b, closes a
  h.frames(2, draw);
  h.click({40, 40 + 6 + 8}, draw);  // where a's first row stood
  EXPECT_EQ(picks_a, 0);
  EXPECT_EQ(picks_b, 0);
}

TEST(ParamField, DragWritesThrottledWithOneGestureAndLabelMovesTop) {
  PanelHost host("distortion");
  ASSERT_TRUE(host.ok());
  wx::Harness h;
  h.set_frame_step(0.02);
  wx::Rect seen;
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    wx::Rect r{{10, 10}, {90, 40}};
    draw_param_field(host.ctx(), ui, r, "mix", "MIX", ValueKind::Percent);
    seen = r;
  };
  h.frame(draw);
  EXPECT_FLOAT_EQ(seen.min.y, 22.0f);
  host.drain();
  // Mix starts at 1.0; drag left 200 points: half the range down.
  h.drag({60, 30}, {-140, 30}, 10, draw);
  EXPECT_NEAR(host.value_of("mix"), 0.5, 0.011);
  auto ev = host.drain();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.front().kind, 'b');
  int begins = 0;
  for (auto& e : ev) begins += e.kind == 'b';
  EXPECT_EQ(begins, 1);
  // Unknown key: nothing drawn, the rectangle stays.
  auto out = h.frame([&](wx::Ui& ui) {
    wx::Rect r{{10, 10}, {90, 40}};
    draw_param_field(host.ctx(), ui, r, "no_such", "X", ValueKind::Plain);
    seen = r;
  });
  EXPECT_TRUE(out.shapes.empty());
  EXPECT_FLOAT_EQ(seen.min.y, 10.0f);
}

TEST(ParamField, TypedEntryWritesOnEnterNotWhileTyping) {
  PanelHost host("distortion");
  wx::Harness h;
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    wx::Rect r{{10, 10}, {90, 30}};
    draw_param_field(host.ctx(), ui, r, "tone_hz", "", ValueKind::Hz);
  };
  h.frame(draw);
  h.click({50, 20}, draw);
  h.frames(2, draw);
  host.drain();
  h.key(wx::Key::backspace, true);
  h.key(wx::Key::backspace, false);
  h.frames(2, draw);
  h.type("2.5k");
  h.frames(2, draw);
  EXPECT_TRUE(host.drain().empty()) << "no write while typing";
  h.key(wx::Key::enter, true);
  h.frame(draw);
  h.key(wx::Key::enter, false);
  h.frames(2, draw);
  EXPECT_NEAR(host.value_of("tone_hz"), 2500, 1e-6);
}

TEST(ParamToggle, ClickFlipsAtTheHalfWay) {
  PanelHost host("distortion");
  wx::Harness h;
  auto draw = [&](wx::Ui& ui) { draw_param_toggle(host.ctx(), ui, {{10, 10}, {60, 26}}, "bands", "3-BAND", palette::accent); };
  h.click({20, 18}, draw);
  EXPECT_EQ(host.value_of("bands"), 1.0);
  auto ev = host.drain();
  ASSERT_EQ(ev.size(), 3u) << "begin, value, end";
  h.click({20, 18}, draw);
  EXPECT_EQ(host.value_of("bands"), 0.0);
}

}  // namespace
}  // namespace quelvor::widgets
