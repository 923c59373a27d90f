// The editor's look on the toolkit's own windows and menus: its constants,
// the shadows under layers and popups, their fade-in, the minimum size of
// menu rows and the selection's colours.
#include <gtest/gtest.h>

#include <algorithm>

#include "wx/editor_look.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::wx {
namespace {

// The empty FontData keeps the outcome independent of the fonts installed. Exact comparison works
// because both sides start from the same literals; for animation_time that needs a double field,
// since a float 0.08 differs from the double.
TEST(EditorLook, SetsTheLooksConstants) {
  Harness h({100, 100}, 1.0f, false);
  apply_editor_look(h.ctx(), FontData{});
  const Style& s = h.ctx().style();
  EXPECT_EQ(s.window_shadow.offset, (Vec2{0, 6}));
  EXPECT_EQ(s.window_shadow.blur, 18.0f);
  EXPECT_EQ(s.window_shadow.spread, 0.0f);
  EXPECT_EQ(s.window_shadow.color, Color::premultiplied(0, 0, 0, 140));
  EXPECT_EQ(s.popup_shadow.offset, (Vec2{0, 4}));
  EXPECT_EQ(s.popup_shadow.blur, 12.0f);
  EXPECT_EQ(s.popup_shadow.spread, 0.0f);
  EXPECT_EQ(s.popup_shadow.color, Color::premultiplied(0, 0, 0, 110));
  EXPECT_EQ(s.selection_fill, Color::hex(0x5a4828));
  EXPECT_EQ(s.selection_stroke.width, 1.0f);
  EXPECT_EQ(s.selection_stroke.color, Color::hex(0xe3a545));
  EXPECT_EQ(s.hyperlink, Color::hex(0xe3a545));
  EXPECT_EQ(s.warning, Color::hex(0xd9b83c));
  EXPECT_EQ(s.error, Color::hex(0xe06a5e));
  EXPECT_EQ(s.min_interact_size, (Vec2{28, 20}));
  EXPECT_EQ(s.animation_time, 0.08);
  EXPECT_EQ(s.window_rounding, 5.0f);
  EXPECT_EQ(s.menu_outline, Color::hex(0x3a3f46));
  EXPECT_EQ(s.faint_fill, Color::hex(0x202327));
}

// Frames until the floating window has faded in; returns the last frame
// rasterised over white.
Image settled(Harness& h, const std::function<void(Ui&)>& draw) {
  FrameOutput out;
  // Twelve frames of 1/60 s are 0.2 s, well past the look's 0.08 s fade.
  for (int i = 0; i < 12; ++i) out = h.frame(draw);
  TextureStore store;
  store.apply(h.ctx().all_textures());
  return rasterise(out.draw, store, Color::white());
}

// A shadow's alpha at a signed distance outside its (offset) edge: full
// inside the fade, nothing past it, linear across the blur.
float shadow_alpha(const Shadow& s, float outside) {
  // Half the alpha falls on the edge itself, and the fade reaches blur / 2 to either side. For the
  // window shadow (blur 18, alpha 140), 1.5 inside gives 0.583 of 140, about 82, and 9 or more
  // outside gives 0.
  return float(s.color.a) * std::clamp(0.5f - outside / s.blur, 0.0f, 1.0f);
}

TEST(EditorLook, ShadowsUnderLayersAndPopupsFallWhereTheLookPutsThem) {
  struct Case {
    const char* what;
    bool popup;
    bool look;
  };
  const Case cases[] = {
      {"a layer casts the window shadow", false, true},
      {"a popup casts the popup shadow", true, true},
      {"without the look a layer casts none", false, false},
      {"without the look a popup casts none", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h({320, 240});
    if (c.look) apply_editor_look(h.ctx(), FontData{});
    Rect win;
    auto draw = [&](Ui& ui) {
      if (c.popup) {
        const Id id = ui.make_id("pop");
        if (!ui.is_popup_open(id)) ui.open_popup(id);
        ui.popup_below(id, {{100, 40}, {200, 58}}, 100, [&](Ui& menu) {
          (void)menu.allocate({90, 40});
          win = menu.max_rect();
        });
      } else {
        win = ui.layer(ui.make_id("layer"), {100, 60}, 100, [](Ui& l) { (void)l.allocate({90, 40}); });
      }
    };
    const Image img = settled(h, draw);
    // With an empty rectangle the probes would land on bare background, which the cases without
    // the look would accept.
    ASSERT_FALSE(win.empty());
    const Shadow& s = c.popup ? h.ctx().style().popup_shadow : h.ctx().style().window_shadow;
    // Probes sit at the middle of an edge, away from the corners, so the shade depends on the
    // distance to that one edge and the linear formula applies.
    const int cx = int(win.center().x), cy = int(win.center().y);
    // Pixel centres 4.5 below, 5.5 above and 4.5 right of the window's edges.
    const int below = int(win.max.y) + 4, above = int(win.min.y) - 6, right = int(win.max.x) + 4;
    auto expect_shade = [&](int x, int y, float outside) {
      // Black at alpha a over white leaves 255 - a. With whole-pixel edges the layer's lower probe
      // is 4.5 - 6 = -1.5 from the shifted shadow edge, so about 173 is expected.
      const float a = c.look ? shadow_alpha(s, outside) : 0.0f;
      EXPECT_NEAR(float(img.at(x, y).r), 255.0f - a, 4.0f) << "at " << x << ", " << y;
    };
    expect_shade(cx, below, float(below) + 0.5f - (win.max.y + s.offset.y));
    expect_shade(cx, above, (win.min.y + s.offset.y) - (float(above) + 0.5f));
    // Both shadows have a horizontal offset of 0, so the window's right edge is the shadow's too.
    expect_shade(right, cy, float(right) + 0.5f - win.max.x);
    if (c.look) {
      EXPECT_LT(img.at(cx, below).r, 230) << "a shadow shows below";
      EXPECT_EQ(img.at(cx, above).r, 255) << "the offset keeps it off the top edge";
    }
  }
}

TEST(EditorLook, AFloatingLayerFadesInOverTheAnimationTime) {
  for (bool look : {true, false}) {
    SCOPED_TRACE(look ? "the look: 0.08 s" : "no animation");
    Harness h({320, 240});
    if (look) apply_editor_look(h.ctx(), FontData{});
    auto draw = [&](Ui& ui) { ui.layer(ui.make_id("layer"), {100, 60}, 100, [](Ui& l) { (void)l.allocate({90, 40}); }); };
    TextureStore store;
    auto inside = [&](const FrameOutput& out) {
      store.apply(h.ctx().all_textures());
      return int(rasterise(out.draw, store, Color::white()).at(150, 80).r);
    };
    // The toolkit sizes a new layer in a frame it does not show.
    FrameOutput out = h.frame(draw);
    // Stops at the first frame that shows the layer, since another would advance the fade past the
    // single step computed below. The limit makes a layer that does not appear fail the assertion
    // instead of looping.
    for (int i = 0; i < 3 && inside(out) == 255; ++i) out = h.frame(draw);
    ASSERT_NE(inside(out), 255) << "the layer shows";
    // Its first frame shows one frame's step (1/60 s) of the fade, of the
    // shadow's core under it as of the fill.
    const float op = look ? (1.0f / 60.0f) / 0.08f : 1.0f;
    // With the look op is about 0.208: the shadow's alpha is 29, the white under the layer drops
    // to about 226, and the fill's 0x20 blended over it gives roughly 185. Without the look op is
    // 1 and the fill alone remains.
    const float under = 255.0f * (1.0f - (look ? 140.0f * op / 255.0f : 0.0f));
    EXPECT_NEAR(inside(out), under * (1.0f - op) + 0x20 * op, 3.0f);
    EXPECT_EQ(out.repaint, look) << "a fade asks for the frames it takes";
    // With the first step that makes seven, about 0.117 s, so the fade is over and the opaque fill
    // hides the shadow beneath.
    for (int i = 0; i < 6; ++i) out = h.frame(draw);
    EXPECT_NEAR(inside(out), 0x20, 1);
    EXPECT_FALSE(out.repaint);
  }
}

TEST(EditorLook, MenuRowsAreAtLeastTheMinimumInteractiveSize) {
  enum class Kind { button, selectable, sub_menu };
  for (bool look : {true, false}) {
    for (Kind kind : {Kind::button, Kind::selectable, Kind::sub_menu}) {
      SCOPED_TRACE(::testing::Message() << (look ? "look " : "plain ") << int(kind));
      Harness h({400, 300});
      if (look) apply_editor_look(h.ctx());
      Rect before, after, inner_before, inner_after;
      int clicked = -1;
      auto draw = [&](Ui& ui) {
        const Id id = ui.make_id("menu");
        if (!ui.is_popup_open(id)) ui.open_popup(id);
        ui.popup_below(id, {{20, 20}, {120, 40}}, 160, [&](Ui& menu) {
          // A one-point marker on either side of the rows; the distance between their tops covers
          // the first marker, the rows and the gaps. With the look that is 1 + 4 + 3 * (20 + 4) =
          // 77.
          before = menu.allocate({10, 1});
          for (int i = 0; i < 3; ++i) {
            const std::string label = "Row " + std::to_string(i);
            bool hit = false;
            if (kind == Kind::button) hit = menu.menu_button(label);
            if (kind == Kind::selectable) hit = menu.menu_selectable(label, false);
            if (kind == Kind::sub_menu)
              menu.sub_menu(label, [&](Ui& sub) {
                inner_before = sub.allocate({10, 1});
                (void)sub.menu_button("Inner");
                (void)sub.menu_button("Inner 2");
                inner_after = sub.allocate({10, 1});
              });
            if (hit) clicked = i;
          }
          after = menu.allocate({10, 1});
        });
      };
      h.frames(3, draw);
      const float line = look ? 12.0f : h.ctx().style().menu_font_size;
      const float row = look ? std::max(line, 20.0f) : line;
      const float spacing = h.ctx().style().item_spacing.y;
      EXPECT_NEAR(after.min.y - before.min.y, 1.0f + spacing + 3.0f * (row + spacing), 1.0f);
      if (kind == Kind::sub_menu) {
        // Open over its row, the sub-menu's own rows keep the plain spacing.
        h.move({60, before.max.y + spacing + 8.0f});
        // Hovering opens the sub-menu, and its body, which sets the inner markers, has to run
        // before they are compared. With the look its two rows give 1 + 4 + 2 * (20 + 4) = 53.
        h.frames(6, draw);
        EXPECT_NEAR(inner_after.min.y - inner_before.min.y, 1.0f + spacing + 2.0f * (row + spacing), 1.0f);
        continue;
      }
      // 18 points down the first row is still the first row with the look's
      // 20-point rows; the toolkit's own are shorter, so it is the second row.
      h.click({60, before.max.y + spacing + 18.0f}, draw);
      EXPECT_EQ(clicked, look ? 0 : 1);
    }
  }
}

// Compares packed colours exactly, so a colour scaled by a fade's opacity would not match; draw
// until the fade is over before asking about a popup.
bool has_colour(const FrameOutput& out, Color c) {
  for (const DrawList& l : out.draw.lists)
    for (const Vertex& v : l.vertices)
      if (v.color == c.packed()) return true;
  return false;
}

TEST(EditorLook, TheSelectionsFillAndStrokeMarkTheSelectedRowAndTheFocusedField) {
  for (bool look : {true, false}) {
    SCOPED_TRACE(look ? "look" : "plain");
    Harness h({400, 300});
    if (look) apply_editor_look(h.ctx());
    std::string text = "abc";
    auto menu = [&](Ui& ui) {
      const Id id = ui.make_id("menu");
      if (!ui.is_popup_open(id)) ui.open_popup(id);
      ui.popup_below(id, {{20, 20}, {120, 40}}, 160, [&](Ui& m) {
        (void)m.menu_selectable("Chosen", true);
        (void)m.menu_selectable("Other", false);
      });
    };
    h.move({300, 280});  // hovering nothing
    const FrameOutput rows = h.frames(12, menu);  // faded in
    EXPECT_EQ(has_colour(rows, Color::hex(0x5a4828)), look) << "the selected row's fill";
    EXPECT_EQ(has_colour(rows, Color::hex(0xe3a545)), look) << "the selected row's text";
    // A separate harness, because the menu's selected text has the same 0xe3a545 and would satisfy
    // the outline check by itself.
    Harness f({400, 300});
    if (look) apply_editor_look(f.ctx());
    // True in the first frame alone, so the frame checked is one in which the field keeps its
    // focus without a new request.
    bool first = true;
    auto field = [&](Ui& ui) {
      ui.text_edit(ui.make_id("field"), {{20, 20}, {180, 44}}, text, {12.0f}, first);
      first = false;
    };
    f.frame(field);
    const FrameOutput focused = f.frame(field);
    EXPECT_EQ(has_colour(focused, Color::hex(0xe3a545)), look) << "the focused field's outline";
  }
}

}  // namespace
}  // namespace quelvor::wx
