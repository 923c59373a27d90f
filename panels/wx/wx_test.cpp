// Headless frames: input queue, interaction responses, memory, painting records.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "wx/headless.h"

namespace quelvor::wx {
namespace {

struct Probe {
  Response last;
  int clicks = 0, doubles = 0, secondary = 0, drag_starts = 0, drag_stops = 0;
  Vec2 dragged_total;
  void operator()(Ui& ui, Rect r, Sense s = Sense::click_and_drag()) {
    last = ui.interact(r, ui.make_id("probe"), s);
    clicks += last.clicked;
    doubles += last.double_clicked;
    secondary += last.secondary_clicked;
    drag_starts += last.drag_started;
    drag_stops += last.drag_stopped;
    if (last.dragged) dragged_total = dragged_total + last.drag_delta;
  }
};

TEST(WxInput, PressAndReleaseInOneFrameAreSplitOverTwoFrames) {
  Harness h;
  Probe p;
  Rect r{{10, 10}, {50, 50}};
  auto draw = [&](Ui& ui) { p(ui, r); };
  h.move({20, 20});
  h.frame(draw);
  h.press();
  h.release();
  h.frame(draw);
  EXPECT_TRUE(p.last.pressed);
  EXPECT_TRUE(p.last.held);
  EXPECT_EQ(p.clicks, 0);
  h.frame(draw);
  EXPECT_EQ(p.clicks, 1);
  EXPECT_FALSE(p.last.held);
}

TEST(WxInput, APressIsHitTestedWhereItWentDownThoughMotionFollowsInItsFrame) {
  Harness h;
  Probe small, big;
  auto draw = [&](Ui& ui) {
    Ui a = ui.child(ui.max_rect(), ui.make_id("big")), b = ui.child(ui.max_rect(), ui.make_id("small"));
    big(a, {{0, 0}, {200, 200}});
    small(b, {{40, 40}, {52, 52}});  // above the big one
  };
  h.leave();
  h.frame(draw);
  h.press_at({46, 46});
  h.move({90, 46});
  h.frame(draw);
  EXPECT_TRUE(small.last.pressed);
  EXPECT_FALSE(big.last.pressed);
  EXPECT_EQ(small.last.pointer.x, 46.0f) << "the motion waits for the next frame";
  h.frame(draw);
  EXPECT_EQ(small.drag_starts, 1);
  EXPECT_EQ(small.last.pointer.x, 90.0f);
  h.release();
  h.frame(draw);
  EXPECT_EQ(small.drag_stops, 1);
  EXPECT_EQ(big.drag_starts, 0);
}

TEST(WxInput, ClickDoubleClickSecondaryAndMissOutside) {
  Harness h;
  Probe p;
  Rect r{{10, 10}, {50, 50}};
  auto draw = [&](Ui& ui) { p(ui, r); };
  h.click({20, 20}, draw);
  h.click({21, 21}, draw);
  EXPECT_EQ(p.clicks, 2);
  EXPECT_EQ(p.doubles, 1);
  h.advance(1.0);
  h.click({20, 20}, draw);
  EXPECT_EQ(p.doubles, 1) << "a click long after the last one is single";
  h.click({20, 20}, draw, Button::secondary);
  EXPECT_EQ(p.secondary, 1);
  h.click({80, 80}, draw);
  EXPECT_EQ(p.clicks, 3);
}

TEST(WxInput, DragPastThresholdReportsStartDeltaAndStopNotClick) {
  Harness h;
  Probe p;
  Rect r{{10, 10}, {50, 50}};
  auto draw = [&](Ui& ui) { p(ui, r); };
  h.drag({20, 40}, {20, 10}, 6, draw);
  EXPECT_EQ(p.drag_starts, 1);
  EXPECT_EQ(p.drag_stops, 1);
  EXPECT_EQ(p.clicks, 0);
  // The frame that crosses the threshold carries its own motion too.
  EXPECT_NEAR(p.dragged_total.y, -30.0f, 0.01f);
  // A drag that leaves the rectangle keeps reporting to its owner.
  Probe q;
  h.drag({20, 40}, {300, 300}, 4, [&](Ui& ui) { q(ui, r); });
  EXPECT_EQ(q.drag_stops, 1);
  EXPECT_NEAR(q.dragged_total.x, 280.0f, 0.01f);
}

TEST(WxInput, TopmostRectangleTakesThePointer) {
  Harness h;
  Probe under, over;
  auto draw = [&](Ui& ui) {
    Response a = ui.interact({{0, 0}, {100, 100}}, ui.make_id("under"), Sense::click_only());
    Response b = ui.interact({{20, 20}, {60, 60}}, ui.make_id("over"), Sense::click_only());
    under.clicks += a.clicked;
    over.clicks += b.clicked;
    under.last = a;
    over.last = b;
  };
  h.click({30, 30}, draw);
  EXPECT_EQ(over.clicks, 1);
  EXPECT_EQ(under.clicks, 0);
  h.click({80, 80}, draw);
  EXPECT_EQ(under.clicks, 1);
}

TEST(WxInput, ScaleTransformAppliesToPaintingAndHitTesting) {
  Harness h;
  Probe p;
  auto draw = [&](Ui& ui) {
    Ui scaled = ui.with_transform(Transform{{100, 50}, 2.0f});
    p(scaled, {{0, 0}, {10, 10}});
    scaled.painter().rect({{0, 0}, {10, 10}}, CornerRadii::same(2), Color::rgb(200, 0, 0));
  };
  FrameOutput out = h.click({115, 65}, draw);
  EXPECT_EQ(p.clicks, 1);
  EXPECT_NEAR(p.last.pointer.x, 7.5f, 1e-4f);
  ASSERT_FALSE(out.shapes.empty());
  EXPECT_EQ(out.shapes.back().rect, (Rect{{100, 50}, {120, 70}}));
  EXPECT_EQ(out.shapes.back().radii, CornerRadii::same(4));
  h.click({125, 65}, draw);  // outside the scaled rectangle
  EXPECT_EQ(p.clicks, 1);
}

TEST(WxFrame, APanelThatFailsInsideAPopupLeavesTheNextFrameWhole) {
  Harness h;
  Probe p;
  bool fail = false;
  auto draw = [&](Ui& ui) {
    p(ui, {{10, 10}, {50, 50}});
    ui.open_popup(ui.make_id("pop"));
    ui.popup_below(ui.make_id("pop"), {{10, 10}, {50, 50}}, 0, [&](Ui&) {
      if (fail) throw std::runtime_error("panel fault");
    });
  };
  h.frame(draw);
  fail = true;
  EXPECT_THROW(h.frame(draw), std::runtime_error);
  fail = false;
  h.ctx().end_frame();  // the editor closes the failed frame
  h.click({20, 20}, draw);
  EXPECT_EQ(p.clicks, 1);
}

TEST(WxInput, OnlyATextFieldWantsTheKeyboardAndFocusLossReleasesButtons) {
  Harness h;
  Probe p;
  std::string text = "12";
  bool edit = false;
  auto draw = [&](Ui& ui) {
    p(ui, {{10, 10}, {50, 50}});
    if (edit) ui.text_edit(ui.make_id("t"), {{100, 10}, {200, 30}}, text, {12, Family::monospace}, true);
  };
  FrameOutput out = h.click({20, 20}, draw);
  EXPECT_FALSE(out.wants_keyboard) << "a clicked knob or chip leaves the keys to the host";
  edit = true;
  h.frame(draw);
  out = h.frame(draw);
  EXPECT_TRUE(out.wants_keyboard);
  edit = false;
  h.frames(2, draw);
  h.move({20, 20});
  h.press();
  out = h.frame(draw);
  EXPECT_TRUE(out.any_button_down);
  InputEvent lost;
  lost.kind = InputEvent::Kind::focus;
  lost.focused = false;
  FrameInput in;
  in.events.push_back(lost);
  in.time = h.time() + 1;
  h.ctx().begin_frame(std::move(in));
  out = h.ctx().end_frame();
  EXPECT_FALSE(out.any_button_down) << "a window that loses focus gets no release: treat buttons as up";
}

// The window losing the keyboard focus ends a text field's edit as a click
// outside it does: the field reports the loss once, neither submitted nor
// cancelled, keeps every character typed (also one typed in the frame of the
// loss), and the keyboard goes back until the field is clicked again.
TEST(WxInput, LosingTheWindowsFocusEndsAFieldsEditAsAClickOutsideDoes) {
  for (const bool by_focus : {false, true}) {
    SCOPED_TRACE(by_focus ? "the window lost the focus" : "a click outside the field");
    Harness h;
    std::string text = "440";
    int lost = 0, submitted = 0, cancelled = 0;
    bool focused_now = false;
    auto draw = [&](Ui& ui) {
      const TextEditResult r = ui.text_edit(ui.make_id("freq"), {{10, 10}, {200, 30}}, text, {12, Family::proportional}, false);
      lost += r.lost_focus;
      submitted += r.submitted;
      cancelled += r.cancelled;
      focused_now = r.has_focus;
    };
    h.frame(draw);
    h.click({50, 20}, draw);
    ASSERT_TRUE(h.frames(2, draw).wants_keyboard);
    h.type("1200");
    h.frame(draw);
    h.type("0");
    if (by_focus) {
      h.focus_lost();
      h.frame(draw);
    } else {
      h.frame(draw);
      h.click({500, 400}, draw);
    }
    const FrameOutput out = h.frames(3, draw);
    EXPECT_FALSE(out.wants_keyboard);
    EXPECT_FALSE(focused_now);
    EXPECT_EQ(text, "12000");
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(submitted, 0);
    EXPECT_EQ(cancelled, 0);
    h.type("9");
    h.frame(draw);
    EXPECT_EQ(text, "12000") << "typing after the loss reaches no field";
    h.click({50, 20}, draw);
    EXPECT_TRUE(h.frames(2, draw).wants_keyboard) << "a click into the field gives it the keys again";
  }
}

// A modifier key alone (Shift, which maps to no key) changes the set the frame reads.
TEST(WxInput, AModifiersEventAloneChangesTheModifierSet) {
  Harness h;
  auto frame_with = [&](Modifiers m) {
    InputEvent e;
    e.kind = InputEvent::Kind::modifiers;
    e.modifiers = m;
    FrameInput in;
    in.events.push_back(e);
    in.time = h.time() + 1;
    h.advance(1);
    h.ctx().begin_frame(std::move(in));
    const Modifiers seen = h.ctx().root().modifiers();
    (void)h.ctx().end_frame();
    return seen;
  };
  EXPECT_TRUE(frame_with({.shift = true}).shift);
  EXPECT_EQ(frame_with({.shift = true, .ctrl = true}), (Modifiers{.shift = true, .ctrl = true}));
  EXPECT_EQ(frame_with({}), Modifiers{});
}

// A key a panel takes before its text field is drawn never reaches the field:
// Escape leaves the typed words, Enter leaves the focus. With Ctrl held the
// press is not taken.
TEST(WxInput, TakenKeysNeverReachATextField) {
  Harness h;
  std::string text;
  bool escape = false, enter = false;
  TextEditResult last;
  auto draw = [&](Ui& ui) {
    escape = ui.take_key(Key::escape) || escape;
    enter = ui.take_key(Key::enter) || enter;
    last = ui.text_edit(ui.make_id("t"), {{10, 10}, {200, 30}}, text, {12, Family::proportional}, false);
  };
  auto press = [&](Key k) {
    h.key(k, true);
    h.frame(draw);
    h.key(k, false);
    h.frame(draw);
  };
  h.click({50, 20}, draw);
  h.type("bass");
  h.frames(2, draw);
  ASSERT_EQ(text, "bass");
  press(Key::enter);
  EXPECT_TRUE(enter);
  h.type("x");
  h.frames(2, draw);
  EXPECT_EQ(text, "bassx") << "the field kept the focus";
  press(Key::escape);
  EXPECT_TRUE(escape);
  h.frames(2, draw);
  EXPECT_EQ(text, "bassx") << "the field kept its words";
  EXPECT_TRUE(last.has_focus);
  // Held Ctrl: not taken, so the field sees Escape, reverts what was typed
  // since it took the focus and lets the focus go.
  escape = false;
  h.set_modifiers({.ctrl = true});
  press(Key::escape);
  h.set_modifiers({});
  h.frames(2, draw);
  EXPECT_FALSE(escape);
  EXPECT_FALSE(last.has_focus);
  EXPECT_EQ(text, "");
}

// A chip that opens a text field keeps no keyboard focus of its own while the
// field is being typed in: Enter submits the field, and neither Enter nor a
// typed space clicks the chip again.
TEST(WxInput, AFocusedChipLetsAnOpenTextFieldHaveEnterAndSpace) {
  Harness h;
  Probe chip;
  std::string text;
  bool editing = false;
  int submitted = 0;
  auto draw = [&](Ui& ui) {
    chip(ui, {{10, 10}, {60, 30}}, Sense::click_only());
    if (chip.last.clicked) editing = true;
    if (!editing) return;
    TextEditResult r = ui.text_edit(ui.make_id("name"), {{100, 10}, {300, 30}}, text, {12, Family::proportional},
                                    text.empty());
    if (r.submitted) {
      ++submitted;
      editing = false;
    }
  };
  h.click({30, 20}, draw);
  h.frames(2, draw);
  ASSERT_TRUE(editing);
  ASSERT_EQ(chip.clicks, 1);
  h.type("my tone");
  h.frames(2, draw);
  EXPECT_EQ(text, "my tone");
  h.key(Key::space, true);
  h.frame(draw);
  h.key(Key::space, false);
  h.frame(draw);
  h.key(Key::enter, true);
  h.frame(draw);
  h.key(Key::enter, false);
  h.frames(2, draw);
  EXPECT_EQ(submitted, 1);
  EXPECT_EQ(chip.clicks, 1) << "the keys went to the field, not to the chip clicked before it";
  EXPECT_FALSE(editing);
}

// A click leaves no control for a key to click: Enter, keypad Enter and Space
// pressed after clicking a button, a chip or a draggable control click nothing.
TEST(WxInput, KeysNeverClickTheControlThePointerClicked) {
  const struct {
    const char* what;
    Sense sense;
  } controls[] = {{"button", Sense::click_only()}, {"draggable", Sense::click_and_drag()}};
  for (const auto& c : controls) {
    for (Key k : {Key::enter, Key::keypad_enter, Key::space}) {
      SCOPED_TRACE(std::string(c.what) + " key " + std::to_string(static_cast<int>(k)));
      Harness h;
      Probe button;
      auto draw = [&](Ui& ui) { button(ui, {{10, 10}, {60, 30}}, c.sense); };
      h.click({30, 20}, draw);
      h.frames(2, draw);
      ASSERT_EQ(button.clicks, 1);
      for (int n = 0; n < 3; ++n) {
        h.key(k, true);
        h.frame(draw);
        h.key(k, false);
        h.frame(draw);
      }
      h.frames(2, draw);
      EXPECT_EQ(button.clicks, 1);
    }
  }
}

// The keys a frame asks for are that frame's alone: want_key asks for a key
// with any modifiers, take_key for its presses without Ctrl or Command.
TEST(WxInput, AFrameReportsTheKeysItsPanelsAskFor) {
  Harness h;
  bool ask = true;
  auto draw = [&](Ui& ui) {
    if (!ask) return;
    ui.want_key(Key::b);
    (void)ui.take_key(Key::down);
  };
  const WantedKeys asked = h.frame(draw).wanted_keys;
  const struct {
    Key key;
    Modifiers mods;
    bool wanted;
  } cases[] = {
      {Key::b, {}, true},         {Key::b, {.ctrl = true}, true},     {Key::down, {}, true},
      {Key::down, {.shift = true}, true}, {Key::down, {.ctrl = true}, false}, {Key::down, {.super = true}, false},
      {Key::up, {}, false},       {Key::escape, {}, false},           {Key::none, {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(asked.wants(c.key, c.mods), c.wanted) << static_cast<int>(c.key) << " ctrl " << c.mods.ctrl;
  ask = false;
  EXPECT_TRUE(h.frame(draw).wanted_keys.empty()) << "the next frame asks for nothing";
}

// A press the window took because a panel asked for its key reads as asked
// for in its frame only; a press that came another way (a text field's) does
// not, and a key taken out of the input is no longer asked for.
TEST(WxInput, APressTakenForAPanelReadsAsAskedFor) {
  Harness h;
  bool asked_del = false, asked_esc = false, pressed_del = false;
  auto draw = [&](Ui& ui) {
    pressed_del = ui.key_pressed(Key::del);
    asked_del = ui.asked_key_pressed(Key::del);
    (void)ui.take_key(Key::escape);
    asked_esc = ui.asked_key_pressed(Key::escape);
  };
  const struct {
    bool asked;
    bool reads_asked;
  } cases[] = {{true, true}, {false, false}};
  for (const auto& c : cases) {
    h.key(Key::del, true, c.asked);
    h.key(Key::escape, true, true);
    h.frame(draw);
    EXPECT_TRUE(pressed_del);
    EXPECT_EQ(asked_del, c.reads_asked);
    EXPECT_FALSE(asked_esc) << "taken";
    h.key(Key::del, false);
    h.key(Key::escape, false);
    h.frame(draw);
    EXPECT_FALSE(asked_del) << "the next frame has no press";
  }
}

// A menu heading is drawn at the menu font's size, or at the size it is given.
TEST(WxMenu, LabelsTakeTheirSize) {
  Harness h;
  h.ctx().style().menu_font_size = 12.0f;
  auto draw = [&](Ui& ui) {
    Response r = ui.interact({{0, 0}, {40, 40}}, ui.make_id("m"), Sense::click_only());
    ui.context_menu(r, [&](Ui& menu) {
      menu.menu_label("PLAIN", Color::white());
      menu.menu_label("SMALL", Color::white(), 10.0f);
    });
  };
  h.click({20, 20}, draw, Button::secondary);
  FrameOutput out = h.frames(2, draw);
  std::optional<Shape> plain, small;
  for (const Shape& s : out.shapes) {
    if (s.text == "PLAIN") plain = s;
    if (s.text == "SMALL") small = s;
  }
  ASSERT_TRUE(plain && small);
  EXPECT_EQ(plain->font.size, 12.0f);
  EXPECT_EQ(small->font.size, 10.0f);
  EXPECT_LT(small->rect.height(), plain->rect.height());
  EXPECT_GT(small->rect.min.y, plain->rect.min.y);
}

TEST(WxMemory, TypedRecordsById) {
  Memory m;
  Id a{1}, b{2};
  m.insert<int>(a, 5);
  EXPECT_EQ(*m.get<int>(a), 5);
  EXPECT_EQ(m.get<double>(a), nullptr) << "another type under the same id is not returned";
  EXPECT_EQ(m.get<int>(b), nullptr);
  m.get_or<std::string>(b, "x") += "y";
  EXPECT_EQ(*m.get<std::string>(b), "xy");
  m.insert<double>(a, 1.5);
  EXPECT_EQ(m.get<int>(a), nullptr);
  m.remove(a);
  EXPECT_EQ(m.size(), 1u);
}

TEST(WxIds, DifferByPartAndOrder) {
  Id root{7};
  EXPECT_NE(Ui::combine(root, "knob"), Ui::combine(root, "knoc"));
  EXPECT_NE(Ui::combine(Ui::combine(root, "a"), 1), Ui::combine(Ui::combine(root, 1), "a"));
  EXPECT_EQ(Ui::combine(root, std::string("k")), Ui::combine(root, "k"));
}

TEST(WxTooltip, ShowsOnlyAfterTheDelay) {
  Harness h;
  h.ctx().style().tooltip_delay = 0.45;
  auto draw = [&](Ui& ui) {
    Response r = ui.interact({{0, 0}, {40, 40}}, ui.make_id("t"), Sense::hover());
    ui.hover_text(r, "Hello tip");
  };
  h.move({10, 10});
  h.frame(draw);
  FrameOutput early = h.frame(draw);
  size_t early_lists = early.draw.lists.size();
  h.advance(0.5);
  h.frame(draw);  // the toolkit sizes a new layer in its first frame and shows it in the next
  FrameOutput late = h.frame(draw);
  EXPECT_GT(late.draw.lists.size(), early_lists) << "the tooltip is its own layer";
}

TEST(WxPainter, TextEllipsisAndLetterSpacing) {
  Harness h;
  Rect plain, spaced, cut;
  FrameOutput out = h.frame([&](Ui& ui) {
    Painter p = ui.painter();
    FontId f{12.0f, Family::proportional};
    plain = p.text({0, 0}, Align2::left_top(), "Resonance", f, Color::white());
    spaced = p.text({0, 20}, Align2::left_top(), "Resonance", f, Color::white(), 1.0f);
    cut = p.text({0, 40}, Align2::left_top(), "Resonance", f, Color::white(), 0.0f, plain.width() * 0.6f);
  });
  EXPECT_NEAR(spaced.width() - plain.width(), 8.0f, 0.01f) << "9 glyphs, 8 gaps";
  EXPECT_LE(cut.width(), plain.width() * 0.6f + 0.01f);
  ASSERT_EQ(out.shapes.size(), 3u);
  EXPECT_TRUE(out.shapes[2].text.ends_with("\u2026"));
  EXPECT_LT(out.shapes[2].text.size(), std::string("Resonance\u2026").size());
}

// A floating layer over a rectangle hides it from pointer_over, in that place only.
TEST(WxInput, PointerOverIsCoveredByAnotherLayer) {
  Harness h;
  const Rect list{{10, 10}, {300, 300}};
  bool over = false, layer_open = true;
  auto draw = [&](Ui& ui) {
    over = ui.pointer_over(list);
    if (layer_open)
      ui.layer(ui.make_id("float"), {20, 20}, 100, [](Ui& l) { l.allocate({100, 100}); });
  };
  const Vec2 covered{60, 60}, beside{250, 250};
  for (const auto& [at, open, want] : {std::tuple{covered, true, false}, std::tuple{beside, true, true},
                                       std::tuple{covered, false, true}, std::tuple{Vec2{400, 400}, false, false}}) {
    layer_open = open;
    h.move(at);
    h.frames(3, draw);
    EXPECT_EQ(over, want) << at.x << " " << open;
  }
  // A region's clip bounds it too.
  bool in_child = true;
  h.move({60, 60});
  h.frames(2, [&](Ui& ui) { in_child = ui.child({{100, 100}, {200, 200}}).pointer_over(list); });
  EXPECT_FALSE(in_child);
}

// An area over a rectangle takes the pointer there: what lies under it is
// neither hovered nor over, its own rectangles are, and it paints past its
// rectangle up to the window's edge.
TEST(WxArea, ItCoversWhatLiesUnderItAndPaintsPastItsRectangle) {
  Harness h;
  const Rect below{{10, 10}, {300, 300}}, area{{100, 100}, {200, 200}};
  bool over = false, under_hovered = false, own_hovered = false, own_over = false, open = true;
  Rect clip;
  auto draw = [&](Ui& ui) {
    over = ui.pointer_over(below);
    under_hovered = ui.interact(below, ui.make_id("below"), Sense::click_only()).hovered;
    if (open)
      ui.area(ui.make_id("area"), area, [&](Ui& a) {
        own_hovered = a.interact(area, a.make_id("card"), Sense::click_only()).hovered;
        own_over = a.pointer_over(area);
        clip = a.clip_rect();
      });
  };
  struct Case {
    Vec2 at;
    bool open, over, under, own;
  };
  for (const Case& c : {Case{{150, 150}, true, false, false, true}, Case{{50, 50}, true, true, true, false},
                        Case{{150, 150}, false, true, true, false}}) {
    open = c.open;
    own_hovered = own_over = false;
    h.move(c.at);
    h.frames(3, draw);
    EXPECT_EQ(over, c.over) << c.at.x << " " << c.open;
    EXPECT_EQ(under_hovered, c.under) << c.at.x << " " << c.open;
    EXPECT_EQ(own_hovered, c.own) << c.at.x << " " << c.open;
    EXPECT_EQ(own_over, c.own) << c.at.x << " " << c.open;
  }
  EXPECT_EQ(clip, (Rect{{0, 0}, {800, 600}}));
}

// A text field's look: its own text colour and side margin.
TEST(WxTextEdit, LookSetsTheTextColourAndMargins) {
  const Color ink = Color::hex(0x12ab34);
  auto left_of_ink = [&](const TextEditLook& look) {
    Harness h;
    std::string text = "Hello";
    FrameOutput out;
    for (int i = 0; i < 2; ++i)
      out = h.frame([&](Ui& ui) { ui.text_edit(ui.make_id("t"), {{100, 10}, {300, 32}}, text, {11.5f}, false, look); });
    float left = 1e9f;
    for (auto& l : out.draw.lists)
      for (auto& v : l.vertices)
        if (v.color == ink.packed()) left = std::min(left, v.pos.x);
    return left;
  };
  EXPECT_EQ(left_of_ink(TextEditLook{}), 1e9f) << "the look's own colour otherwise";
  const float flush = left_of_ink(TextEditLook{ink, 0.0f, 3.0f});
  const float padded = left_of_ink(TextEditLook{ink, 3.0f, 3.0f});
  EXPECT_LT(flush, 102.0f);
  EXPECT_FLOAT_EQ(padded - flush, 3.0f);
}

// A field that edits shows its caret and its frame only while the window
// holds the keyboard: while it lacks it the edit goes on, caret and frame
// dark through a whole blink, and both show at once when it is back.
TEST(WxTextEdit, CaretAndFrameShowOnlyWhileTheWindowHoldsTheKeyboard) {
  const Color ink = Color::hex(0x12ab34), edge = Color::hex(0x3456cd);
  Harness h;
  h.ctx().style().selection_stroke = {1.0f, edge};
  std::string text;  // empty: the caret is the only ink
  const TextEditLook look{ink, 3.0f, 3.0f};
  auto draw = [&](Ui& ui) { ui.text_edit(ui.make_id("t"), {{100, 10}, {300, 32}}, text, {11.5f}, false, look); };
  auto shown = [&](const FrameOutput& out) {
    std::pair<bool, bool> caret_frame{false, false};
    for (auto& l : out.draw.lists)
      for (auto& v : l.vertices) {
        caret_frame.first |= v.color == ink.packed();
        caret_frame.second |= v.color == edge.packed();
      }
    return caret_frame;
  };
  h.click({200, 20}, draw);
  FrameOutput out = h.frame(draw);
  ASSERT_TRUE(out.wants_keyboard);
  EXPECT_EQ(shown(out), std::make_pair(true, true));
  h.set_keyboard(false);
  for (int i = 0; i < 90; ++i) {
    out = h.frame(draw);
    ASSERT_TRUE(out.wants_keyboard) << "the edit goes on";
    EXPECT_EQ(shown(out), std::make_pair(false, false)) << "frame " << i;
  }
  h.set_keyboard(true);
  out = h.frame(draw);
  EXPECT_TRUE(out.wants_keyboard);
  EXPECT_EQ(shown(out), std::make_pair(true, true)) << "the keyboard is back";
}

// A field keeps every character, whatever its plane: typed, already in its
// text, copied or cut and pasted back; Backspace takes a whole character.
// Text typed right after a Ctrl shortcut, with no key event since Ctrl was
// let go, is typed.
TEST(WxTextEdit, AFieldKeepsCharactersOfEveryPlane) {
  const std::string piano = "Pad \U0001F3B9", drum = "Pad \U0001F941";
  struct Step {
    const char* text;  // typed, when not null
    Key key;           // else this key pressed
    bool ctrl;
  };
  struct Case {
    const char* what;
    std::string start;
    std::vector<Step> steps;
    std::string want;
  };
  const Step end{nullptr, Key::end, false}, left{nullptr, Key::left, false}, back{nullptr, Key::backspace, false};
  const Step copy{nullptr, Key::c, true}, cut{nullptr, Key::x, true}, paste{nullptr, Key::v, true};
  const Step all{nullptr, Key::a, true};
  const Case cases[] = {
      {"typed", "", {{piano.c_str(), Key::none, false}}, piano},
      {"typed, another emoji", "", {{drum.c_str(), Key::none, false}}, drum},
      {"already in its text, typed on", piano, {end, {"!", Key::none, false}}, piano + "!"},
      {"copied and pasted after itself", piano, {copy, end, paste}, piano + piano},
      {"cut and pasted twice", drum, {cut, paste, paste}, drum + drum},
      {"Backspace", "a\U0001F3B9b", {end, left, back}, "ab"},
      {"typed over after Ctrl+A", "name", {end, all, {drum.c_str(), Key::none, false}}, drum},
      {"typed, of the private-use area", "", {{"Pad \uE000\uF8FF", Key::none, false}}, "Pad \uE000\uF8FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    std::string text = c.start;
    auto draw = [&](Ui& ui) { ui.text_edit(ui.make_id("name"), {{10, 10}, {300, 30}}, text, {12, Family::proportional}, false); };
    h.click({50, 20}, draw);  // (the click selects the whole text)
    for (const Step& s : c.steps) {
      if (s.text != nullptr) {
        h.type(s.text);
        h.frames(2, draw);
        continue;
      }
      // (Ctrl's own release comes as no event: the key's release carries it.)
      h.set_modifiers({.ctrl = s.ctrl});
      h.key(s.key, true);
      h.frame(draw);
      h.key(s.key, false);
      h.frame(draw);
      h.set_modifiers({});
    }
    EXPECT_EQ(text, c.want);
  }
}

// A popup body's item spacing holds for its own items and ends with the body.
TEST(WxPopup, ItemSpacingSetInABody) {
  Harness h;
  std::vector<Rect> rows, later;
  auto draw = [&](Ui& ui) {
    const Id id = ui.make_id("p");
    if (!ui.is_popup_open(id)) ui.open_popup(id);
    rows.clear();
    later.clear();
    ui.popup_below(id, {{10, 10}, {60, 30}}, 120, [&](Ui& menu) {
      menu.set_item_spacing(2.0f);
      for (int i = 0; i < 3; ++i) rows.push_back(menu.allocate({100, 20}));
    });
    ui.layer(ui.make_id("after"), {300, 10}, 100, [&](Ui& l) {
      for (int i = 0; i < 2; ++i) later.push_back(l.allocate({100, 20}));
    });
  };
  h.frames(2, draw);
  ASSERT_EQ(rows.size(), 3u);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_FLOAT_EQ(rows[1].min.y - rows[0].max.y, 2.0f);
  EXPECT_FLOAT_EQ(rows[2].min.y - rows[1].max.y, 2.0f);
  EXPECT_FLOAT_EQ(later[1].min.y - later[0].max.y, h.ctx().style().item_spacing.y) << "the look's spacing again";
}

TEST(WxDrawData, VerticesArePremultiplied) {
  Harness h;
  FrameOutput out = h.frame([&](Ui& ui) {
    ui.painter().rect({{0, 0}, {10, 10}}, {}, Color::premultiplied(64, 0, 0, 128));
  });
  bool found = false;
  for (auto& l : out.draw.lists)
    for (auto& v : l.vertices) {
      Color c = Color::unpack(v.color);
      EXPECT_LE(c.r, c.a);
      if (c.a == 128) {
        EXPECT_NEAR(c.r, 64, 1);
        found = true;
      }
    }
  EXPECT_TRUE(found);
  // The first frame carries the font atlas.
  ASSERT_FALSE(out.textures.set.empty());
  EXPECT_EQ(out.textures.set.front().id, font_texture);
}

TEST(WxDrawData, TheStaticLayerEndsWhereItWasMarkedAndOnlyInThatFrame) {
  Harness h;
  auto backdrop = [](const Painter& p) {
    p.rect({{0, 0}, {400, 300}}, CornerRadii::same(12.0f), Color::hex(0x203040));
    p.text({10, 10}, Align2::left_top(), "PRAVOLT", {14.0f}, Color::white());
  };
  const FrameOutput alone = h.frame([&](Ui& ui) { backdrop(ui.painter()); });
  ASSERT_EQ(alone.draw.lists.size(), 1u);
  EXPECT_FALSE(alone.draw.static_end.has_value());
  const FrameOutput marked = h.frame([&](Ui& ui) {
    backdrop(ui.painter());
    ui.painter().end_static_layer();
    ui.painter().circle({200, 150}, 40.0f, Color::hex(0xff0000));
  });
  ASSERT_TRUE(marked.draw.static_end.has_value());
  EXPECT_EQ(marked.draw.static_end->list, 0u);
  EXPECT_EQ(marked.draw.static_end->indices, alone.draw.lists[0].indices.size());
  EXPECT_GT(marked.draw.lists[0].indices.size(), marked.draw.static_end->indices);
  EXPECT_FALSE(h.frame([&](Ui& ui) { backdrop(ui.painter()); }).draw.static_end.has_value());
}

// A popup under an anchor stays inside the window: below when it fits, else
// above; when it fits neither, below as before, or (when asked) beside the
// anchor, moved up as far as it must.
TEST(WxPopup, BelowItsAnchorElseAboveElseBeside) {
  struct Case {
    const char* what;
    Rect anchor;
    int rows;
    char where;  // 'b'elow, 'a'bove, 's'ide; 'B': below without the side
  };
  const Case cases[] = {
      {"room below", {{20, 20}, {80, 40}}, 5, 'b'},
      {"room only above", {{20, 150}, {80, 170}}, 5, 'a'},
      {"room on neither side", {{20, 60}, {80, 80}}, 10, 's'},
      {"room on neither side, not beside", {{20, 60}, {80, 80}}, 10, 'B'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({300, 200});
    auto draw = [&](Ui& ui) {
      const Id id = ui.make_id("menu");
      if (!ui.is_popup_open(id)) ui.open_popup(id);
      auto rows = [&](Ui& menu) {
        for (int i = 0; i < c.rows; ++i) (void)menu.menu_button("Row " + std::to_string(i));
      };
      if (c.where == 's') ui.popup_below_or_beside(id, c.anchor, 0, rows);
      else ui.popup_below(id, c.anchor, 0, rows);
    };
    const FrameOutput out = h.frames(4, draw);
    ASSERT_FALSE(out.draw.lists.empty());
    ASSERT_FALSE(out.draw.lists.back().vertices.empty());
    Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const Vertex& v : out.draw.lists.back().vertices) {
      b.min = {std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y)};
      b.max = {std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y)};
    }
    if (c.where != 'B') {
      EXPECT_GE(b.min.y, -1.0f);
      EXPECT_LE(b.max.y, 201.0f);
    }
    if (c.where == 'B' || c.where == 'b') {
      EXPECT_NEAR(b.min.y, c.anchor.max.y + 2.0f, 1.0f);
    }
    if (c.where == 'a') {
      EXPECT_NEAR(b.max.y, c.anchor.min.y - 2.0f, 1.0f);
    }
    if (c.where == 's') {
      EXPECT_NEAR(b.min.x, c.anchor.max.x + 2.0f, 1.0f);
    }
  }
}

}  // namespace
}  // namespace quelvor::wx
