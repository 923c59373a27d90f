// The layout reader's edge cases, the colour readers, the renderer's
// geometry and its widgets driven headless.
#include <gtest/gtest.h>

#include "test_support/panel_host.h"
#include "theme/panel_layout.h"
#include "theme/spec.h"
#include "theme/spec_render.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::theme {
namespace {

// Each row goes through parse_panel_spec and only success or failure is compared; the parses after
// the loop then check the values and defaults that come out. Rows differ by one detail where they
// can, so a failing row points at one rule: 12 is a valid frame count while 12.0, -1 and
// 4294967296, one past the 32-bit range, are not.
TEST(PanelSpec, ReadsObjectAndArrayFormsAndRefusesWhatTheRulesRefuse) {
  struct Case {
    const char* text;
    // True when the reader must accept text, false when it must return an error.
    bool ok;
  } cases[] = {
      {R"({"size": [640, 360]})", true},
      {R"({"size": 640})", false},
      {R"({"size": [640]})", false},
      {R"({"size": [640, 360, 1]})", false},
      {R"({})", false},
      {R"({"size": [640, 360], "size": [1, 1]})", false},
      {R"([[640, 360]])", true},
      {R"([])", false},
      {R"([[640, 360], null, null, null, [], 1])", false},
      {R"({"size": [640, 360], "theme": {"a": [1, 2]}})", true},
      {R"({"size": [640, 360]} x)", false},
      {R"("size")", false},
      {R"({"size": [640, 360], "widgets": [["knob", "gain", 10, 20, 64]]})", true},
      {R"({"size": [640, 360], "widgets": [["knob", "gain", 10, 20]]})", false},
      {R"({"size": [640, 360], "widgets": [["knob", "gain", 10, 20, 64, null, null, 0, null, 1]]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "label", "text": "Hi", "x": 1, "y": 2}]})", true},
      {R"({"size": [1, 1], "widgets": [{"type": "Label", "text": "Hi", "x": 1, "y": 2}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": 3, "text": "Hi", "x": 1, "y": 2}]})", false},
      {R"({"size": [1, 1], "widgets": [{"text": "Hi", "x": 1, "y": 2}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "label", "type": "label", "text": "Hi", "x": 1, "y": 2}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": 0, "y": 0, "size": 64, "frames": 12.0}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": 0, "y": 0, "size": 64, "frames": 12}]})", true},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": 0, "y": 0, "size": 64, "frames": -1}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": 0, "y": 0, "size": 64, "frames": 4294967296}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": "10", "y": 0, "size": 64}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": "g", "x": 10.5, "y": 0, "size": 64, "label": null}]})", true},
      {R"({"size": [1, 1], "widgets": [{"type": "knob", "param": null, "x": 10, "y": 0, "size": 64}]})", false},
      {R"({"size": [1, 1], "widgets": [{"type": "toggle", "param": "g", "x": 0, "y": 0, "w": 1, "h": 1, "tooltip": "t"}]})", true},
      {R"({"size": [1, 1], "widgets": [{"type": "choice", "param": "g", "x": 0, "y": 0, "w": 1, "h": 1, "options": [1]}]})", false},
      {R"({"size": [1, 1], "widgets": [[]]})", false},
      {R"({"size": [1, 1], "widgets": [7]})", false},
  };
  for (const Case& c : cases) {
    auto r = parse_panel_spec(c.text);
    // The reader's message is added only when there is no value, because error() may be read only
    // then.
    EXPECT_EQ(r.has_value(), c.ok) << c.text << (r ? "" : " -> " + r.error());
  }
  // The array form is positional: type, param, x, y, size. The optional fields are left off the
  // end here, so the checks below pin what omission means: no frames and no label.
  auto knob = parse_panel_spec(R"({"size": [640, 360], "widgets": [["knob", "gain", 10, 20, 64]]})");
  ASSERT_TRUE(knob);
  auto& k = std::get<KnobWidget>(knob->widgets.at(0));
  EXPECT_EQ(k.param, "gain");
  EXPECT_FLOAT_EQ(k.size, 64);
  EXPECT_EQ(k.frames, 0u);
  EXPECT_FALSE(k.label);
  auto label = parse_panel_spec(R"({"size": [1, 1], "widgets": [{"type": "label", "text": "Hi", "x": 1, "y": 2}]})");
  // The text gives no size, so 13 is the reader's default for a label.
  EXPECT_FLOAT_EQ(std::get<LabelWidget>(label->widgets.at(0)).size, 13);
  // x and y are absent as well, yet the message has to mention the type.
  auto missing = parse_panel_spec(R"({"size": [1, 1], "widgets": [{"text": "Hi"}]})");
  EXPECT_NE(missing.error().find("type"), std::string::npos);
}

TEST(PanelSpec, HexAndThemeColours) {
  wx::Color def = wx::Color::rgb(1, 2, 3);
  EXPECT_EQ(parse_hex_colour("#E3A545", def), wx::Color::rgb(227, 165, 69));
  // The fourth pair is alpha, and the result is premultiplied with rounding: 227 * 128 / 255 =
  // 113.9, which gives 114; 165 gives 83 and 69 gives 35.
  EXPECT_EQ(parse_hex_colour("#e3a54580", def), wx::Color::premultiplied(114, 83, 35, 128));
  // Unreadable alpha digits leave the colour opaque; they do not send the reader back to the
  // default.
  EXPECT_EQ(parse_hex_colour("#e3a545zz", def), wx::Color::rgb(227, 165, 69));
  EXPECT_EQ(parse_hex_colour("#e3a54500", def), wx::Color{});
  EXPECT_EQ(parse_hex_colour("#ff000080", def), wx::Color::premultiplied(128, 0, 0, 128));
  // A wrong digit count, a missing # or a bad digit in the first six gives the caller's default
  // unchanged.
  for (const char* bad : {"#e3a5", "#e3a54", "e3a545", "#e3a545f", "#e3a545ffx", "#zza545", ""})
    EXPECT_EQ(parse_hex_colour(bad, def), def) << bad;
  EXPECT_EQ(parse_hex_colour(std::nullopt, def), def);
  EXPECT_EQ(parse_theme_colour("#5B8DEF"), wx::Color::rgb(91, 141, 239));
  // This reader is looser than the hex one: it takes a repeated #, or none, and ignores what
  // follows the sixth digit.
  EXPECT_EQ(parse_theme_colour("##102030"), wx::Color::rgb(16, 32, 48));
  EXPECT_EQ(parse_theme_colour("102030ff"), wx::Color::rgb(16, 32, 48));
  // It takes no default from the caller, so text it cannot read becomes this fixed colour.
  for (const char* bad : {"#10203", "#10203g", ""}) EXPECT_EQ(parse_theme_colour(bad), wx::Color::hex(0x5b8def)) << bad;
}

TEST(SpecRender, GeometryClampsFitsAndCentres) {
  Spec s;
  s.width = 400;
  s.height = 400;
  // The smaller ratio wins: 800 / 400 = 2 and 600 / 400 = 1.5. The design is then 600 wide, and
  // the 200 left over is split into 100 on each side.
  SpecGeometry g = spec_geometry(s, {{0, 0}, {800, 600}});
  EXPECT_FLOAT_EQ(g.scale, 1.5f);
  EXPECT_EQ(g.design, (wx::Rect{{100, 0}, {700, 600}}));
  s.width = 100;
  s.height = 100;
  // A 100 by 100 spec is raised to the smallest design size, 200 by 120, which fills this area
  // exactly.
  g = spec_geometry(s, {{0, 0}, {200, 120}});
  EXPECT_FLOAT_EQ(g.design_w, 200);
  EXPECT_FLOAT_EQ(g.design_h, 120);
  s.width = 3000;
  s.height = 2000;
  // The width is capped from above too: 3000 becomes 2400.
  EXPECT_FLOAT_EQ(spec_geometry(s, {{0, 0}, {10, 10}}).design_w, 2400);
  s.width = 200;
  s.height = 120;
  // Fitting would need 5 / 200 = 0.025, below the floor of 0.05. The design is therefore 10 wide
  // in an area of 5 and overhangs it equally on both sides, still centred at 2.5.
  g = spec_geometry(s, {{0, 0}, {5, 5}});
  EXPECT_FLOAT_EQ(g.scale, 0.05f);
  EXPECT_FLOAT_EQ(g.design.width(), 10);
  EXPECT_FLOAT_EQ(g.design.center().x, 2.5f);
}

// Ties a panel host, a headless window and one parsed spec together, so a test only supplies the
// layout text and then passes draw to the harness for each frame, click or drag.
struct SpecRig {
  panel::testing::PanelHost host{"distortion"};
  wx::Harness h{{800, 600}};
  SpecPanel panel;
  explicit SpecRig(std::string_view text) {
    auto s = parse_panel_spec(text);
    // A constructor cannot use the fatal ASSERT forms, so a bad layout is recorded as a failure
    // and the panel keeps its default spec.
    EXPECT_TRUE(s) << (s ? "" : s.error());
    if (s) panel.spec = std::move(*s);
    h.set_frame_step(0.02);
  }
  // The lambda holds this, so a rig must stay where it was built; a copy or move would leave draw
  // pointing at the old one.
  std::function<void(wx::Ui&)> draw = [this](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_panel_spec(panel, host.ctx(), ui, {{0, 0}, {800, 600}});
  };
};

TEST(SpecRender, ToggleChoiceAndLabelScale) {
  SpecRig rig(R"({"size": [400, 300], "color": "#ff000080", "widgets": [
      {"type": "toggle", "param": "bands", "x": 10, "y": 10, "w": 40, "h": 12, "label": "3B"},
      {"type": "choice", "param": "quality", "x": 10, "y": 40, "w": 90, "h": 12, "options": ["off", "2x", "4x"]},
      {"type": "label", "text": "Title", "x": 10, "y": 100, "size": 13, "align": "Center"},
      {"type": "value", "param": "no_such", "x": 10, "y": 120}]})");
  auto out = rig.h.frame(rig.draw);  // s = 2: the toggle spans (20, 20)-(100, 44)
  ASSERT_FALSE(out.shapes.empty());
  // The background is the first shape painted, in the spec's own colour with its alpha
  // premultiplied.
  EXPECT_EQ(out.shapes[0].fill, wx::Color::premultiplied(128, 0, 0, 128));
  bool title = false, zero = false;
  for (auto& s : out.shapes) {
    if (s.kind == wx::Shape::Kind::text && s.text == "Title") {
      title = true;
      EXPECT_FLOAT_EQ(s.font.size, 26);
      EXPECT_FLOAT_EQ(s.rect.min.x, 20) << "Center is not center: left-aligned";
    }
    // The value widget names a parameter that does not exist; it must still draw, as 0%.
    zero |= s.kind == wx::Shape::Kind::text && s.text == "0%";
  }
  EXPECT_TRUE(title);
  EXPECT_TRUE(zero);
  rig.h.click({50, 30}, rig.draw);
  EXPECT_EQ(rig.host.value_of("bands"), 1.0);
  // At scale 2 the choice spans x 20 to 200 in three cells of 60, so 170 falls in the third, which
  // has index 2.
  rig.h.click({20 + 150, 80 + 12}, rig.draw);  // third cell of the choice
  EXPECT_EQ(rig.host.value_of("quality"), 2.0);
}

TEST(SpecRender, KnobAndSliderDragArithmetic) {
  SpecRig rig(R"({"size": [400, 300], "widgets": [
      ["knob", "mix", 50, 50, 20, "MIX"],
      ["slider", "dynamics", 300, 20, 10, 100]]})");
  panel::set_param(rig.host.ctx(), "mix", 0.25);
  // s = 2: the knob square is (100,100)-(140,140); 95 points up adds 0.5.
  rig.h.drag({120, 120}, {120, 25}, 5, rig.draw);
  EXPECT_NEAR(rig.host.value_of("mix"), 0.75, 1e-9);
  // Vertical slider 200 points long: 100 points up from 0 gives 0.5.
  panel::set_param(rig.host.ctx(), "dynamics", 0.0);
  // The drag is relative: the press at 200 does not move the value. If the position were absolute,
  // ending at 100 on a track from 40 to 240 would give 0.7.
  rig.h.drag({610, 200}, {610, 100}, 5, rig.draw);
  EXPECT_NEAR(rig.host.value_of("dynamics"), 0.5, 1e-9);
  rig.h.set_modifiers({.shift = true});
  // The last drag left 0.5 behind, so the value goes back to 0 before the same gesture is measured
  // with shift held, which moves it a fifth as far.
  panel::set_param(rig.host.ctx(), "dynamics", 0.0);
  rig.h.drag({610, 200}, {610, 100}, 5, rig.draw);
  EXPECT_NEAR(rig.host.value_of("dynamics"), 0.1, 1e-9);
}

}  // namespace
}  // namespace quelvor::theme

namespace quelvor::theme {
namespace {

TEST(SpecRender, GoldenOfTheGeneratedLayout) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({688, 508});
  SpecPanel panel;
  panel.spec = generated_spec("distortion");
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    ui.painter().rect_filled(ui.max_rect(), {}, wx::Color::hex(0x070a12));
    draw_panel_spec(panel, host.ctx(), ui, ui.max_rect());
  };
  h.frame(draw);
  // Two frames are run and only the second is compared; the textures are collected after both.
  wx::FrameOutput out = h.frame(draw);
  wx::TextureStore store;
  store.apply(h.ctx().all_textures());
  // The clear colour equals the fill painted under the panel, so the two cannot differ at the
  // edges of the image.
  wx::Image img = wx::rasterise(out.draw, store, wx::Color::hex(0x070a12));
  auto r = wx::compare_golden(img, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/theme/golden/generated_layout.png");
  EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::theme
