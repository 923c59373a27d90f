// Golden images of each widget kind in its states, painted by the CPU
// rasteriser. QUELVOR_UPDATE_GOLDENS=1 rewrites them after a deliberate change.
#include <gtest/gtest.h>

#include "test_support/panel_host.h"
#include "widgets/choice.h"
#include "widgets/dropdown.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/knob_variants.h"
#include "widgets/link.h"
#include "widgets/paint.h"
#include "widgets/palette.h"
#include "wx/editor_look.h"
#include "wx/fonts.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::widgets {
namespace {

// Built from QUELVOR_SOURCE_DIR, not the working directory; name is the bare stem, so "grids"
// gives grids.png in the golden folder.
std::filesystem::path golden(const char* name) {
  return std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/widgets/golden" / (std::string(name) + ".png");
}

// Runs the frames (the last one is painted) and compares with the golden.
void expect_golden(wx::Harness& h, const char* name, const std::function<void(wx::Ui&)>& draw, int frames = 2) {
  wx::TextureStore store;
  // A frame's output carries its own texture changes, and this store starts empty. Tests that
  // click or run a frame first have already used up those uploads, so the full set is loaded here;
  // without it the painted image could lack its glyphs.
  store.apply(h.ctx().all_textures());  // what earlier frames uploaded
  wx::FrameOutput out;
  for (int i = 0; i < frames; ++i) {
    out = h.frame(draw);
    // Applied in each pass, since the next one overwrites out and its texture changes with it.
    store.apply(out.textures);
  }
  wx::Image img = wx::rasterise(out.draw, store, palette::background);
  wx::GoldenResult r = wx::compare_golden(img, golden(name));
  // Does not stop the test on a mismatch, so checks after the call, such as the width comparison
  // in TypeFacesAndWeights, still run.
  EXPECT_TRUE(r.matches) << name << ": " << r.message;
}

// The type faces through the facade: the proportional face at its three
// weights and the serif title face, each where the system fonts hold it.
TEST(WidgetGolden, TypeFacesAndWeights) {
  wx::Harness h({420, 150});
  // The serif face is no start-up font: it comes the way a panel's loader brings it.
  EXPECT_FALSE(h.ctx().has_family(wx::Family::serif));
  ASSERT_TRUE(h.ctx().shared_fonts()->add_font("sampler-serif", wx::read_serif_font(), wx::Family::serif))
      << "fonts-dejavu-core gives the serif face";
  // An empty frame between adding the font to the shared set and asking the context for the
  // family; the draw below relies on the serif face being there.
  h.frame([](wx::Ui&) {});
  ASSERT_TRUE(h.ctx().has_family(wx::Family::serif));
  // Filled in by draw, so they hold widths only after expect_golden has run its frames.
  float regular = 0, semibold = 0;
  auto draw = [&](wx::Ui& ui) {
    const wx::Painter p = ui.painter();
    const wx::Color ink = wx::Color::hex(0xd9dce1);
    p.text({12, 20}, wx::Align2::left_center(), "Regular 400 Kick Snare", {15.0f}, ink);
    regular = p.text_size("Kick Snare Hat", {15.0f}).x;
    // Same text and size as the line above, so the weight alone accounts for a difference in
    // width.
    semibold = p.text_size("Kick Snare Hat", {15.0f, wx::Family::proportional, 600}).x;
    p.text({12, 44}, wx::Align2::left_center(), "Medium 510 Kick Snare", {15.0f, wx::Family::proportional, 510}, ink);
    p.text({12, 68}, wx::Align2::left_center(), "Semibold 600 Kick Snare", {15.0f, wx::Family::proportional, 600}, ink);
    p.text({12, 110}, wx::Align2::left_center(), "Tine Keys", {34.0f, wx::Family::serif, 560}, wx::Color::hex(0xf2ece6));
  };
  expect_golden(h, "type_faces", draw);
  // The heavier face sets the same letters wider.
  EXPECT_GT(semibold, regular);
}

TEST(WidgetGolden, KnobStates) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({360, 100});
  auto draw = [&](wx::Ui& ui) {
    // Set before the knobs are drawn, so that they all see the panel context at this frame's time.
    host.ctx().time = ui.time();
    draw_param_knob(host.ctx(), ui, 50, 40, 44, "mix", "MIX", palette::accent);
    draw_param_knob(host.ctx(), ui, 140, 40, 44, "drive_db", "DRIVE", palette::accent);
    draw_param_knob(host.ctx(), ui, 230, 40, 44, "low_db", "LOW", wx::Color::hex(0x4fb3c8));
    paint_knob(ui.painter(), 310, 40, 44, 0.5f, 0.5f, palette::accent, true);  // bipolar at its origin: the tick
  };
  // Written before the first frame, so the mix knob is painted at 0.35 rather than at its starting
  // value.
  panel::set_param(host.ctx(), "mix", 0.35);
  h.move({140, 40});  // hover the drive knob
  expect_golden(h, "knob_states", draw, 3);
}

TEST(WidgetGolden, KnobVariants) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({560, 200});
  CommandContext snap = make_command_context("distortion", {}, std::nullopt);
  const double notes[] = {0.25, 0.5, 1, 2, 4};
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    draw_effect_knob(host.ctx(), ui, 50, 50, 56, snap, "mix", "MIX", palette::accent, 0, percent_text, true);
    draw_note_knob(host.ctx(), ui, 140, 50, 40, snap, "dynamics", "RATE", notes, wx::Color::hex(0x4fb3c8));
    draw_hero_knob(host.ctx(), ui, {{190, 0}, {300, 200}}, 60, snap, "drive_db", "DRIVE", palette::accent,
                   [](double v) { return fixed(v, 1) + " dB"; });
    draw_amp_face_knob(host.ctx(), ui, 350, 60, 34, "low_db", "LOW");
    // Built anew in each frame and placed by hand: the axis spans x 400 to 550, and centre_y 100
    // is halfway between 20 and 180.
    CurveHandle c;
    c.axis = {{{400, 20}, {550, 180}}, 20, 20000};
    c.centre_y = 100;
    // Taken as a plain gain, 1.5 is 20 * log10(1.5), about 3.5 dB, in line with display_value
    // below.
    c.sections[0].b0 = 1.5f;
    c.freq = 200;
    c.label = "LOW";
    c.display_value = 3.5f;
    c.colour = palette::accent;
    draw_curve_handle(host.ctx(), ui, snap, "low_db", c);
  };
  expect_golden(h, "knob_variants", draw, 2);
}

TEST(WidgetGolden, ChipsSegmentsAndButtons) {
  wx::Harness h({360, 110});
  std::vector<std::string> labels{"Soft", "Tube", "Hard", "Fuzz"};
  auto draw = [&](wx::Ui& ui) {
    draw_chip(ui, {{10, 10}, {70, 28}}, ui.make_id("a"), "Pre", false, palette::accent);
    draw_chip(ui, {{80, 10}, {140, 28}}, ui.make_id("b"), "Post", true, wx::Color::hex(0x4fb3c8));
    draw_chip(ui, {{150, 10}, {210, 28}}, ui.make_id("c"), "Hover", false, palette::accent);
    // Four labels share 240 points, so a cell is 60 wide and the current one, "Tube", spans x 70
    // to 130.
    draw_segmented_choice(ui, {{10, 40}, {250, 60}}, ui.make_id("seg"), labels, 1, palette::accent);
    wx::Rect b1{{10, 72}, {80, 92}}, b2{{90, 72}, {160, 92}}, b3{{170, 72}, {240, 92}};
    // The button painter takes a finished response, so the caller runs interact itself, on the
    // same rectangle it paints and with an id of its own.
    paint_toggle_button(ui, b1, ui.interact(b1, ui.make_id("b1"), wx::Sense::click_only()), "Stop", false,
                        wx::Color::hex(0xf2b544));
    paint_toggle_button(ui, b2, ui.interact(b2, ui.make_id("b2"), wx::Sense::click_only()), "\u25b6", true,
                        wx::Color::hex(0x58b98a));
    paint_toggle_button(ui, b3, ui.interact(b3, ui.make_id("b3"), wx::Sense::click_only()), "Close", false,
                        wx::Color::hex(0xf2b544));
  };
  // Inside the third chip (x 150 to 210, y 10 to 28) and clear of everything else. That chip is
  // off because hovering changes the fill of an off chip only.
  h.move({180, 18});
  expect_golden(h, "chips_segments_buttons", draw, 3);
}

TEST(WidgetGolden, DropdownOpenAndFieldAndLink) {
  panel::testing::PanelHost host("distortion");
  wx::Harness h({320, 200});
  wx::apply_editor_look(h.ctx());
  std::vector<std::string> opts{"Soft (tape)", "Tube", "Hard clip with a very long name"};
  auto draw = [&](wx::Ui& ui) {
    host.ctx().time = ui.time();
    // Stays closed and shows the long third option, which has to fit in 79 points: the box's 100
    // less 21 for the margin and the triangle.
    draw_dropdown(ui, {{10, 10}, {110, 30}}, ui.make_id("dd"), opts, 2);
    draw_dropdown(ui, {{200, 10}, {300, 30}}, ui.make_id("dd2"), opts, 0);
    // Must be made inside the lambda: the label moves the top edge of the caller's rectangle from
    // 110 to 122, and a rectangle kept across frames would sink 12 points in each.
    wx::Rect f{{200, 110}, {290, 140}};
    draw_param_field(host.ctx(), ui, f, "tone_hz", "TONE", ValueKind::Hz);
    panel_link(ui, 310, 180, wx::HAlign::right, "made by Quelvor, the free DAW", "https://quelvor.com", "footer",
               wx::Color::hex(0x8c97ab), wx::Color::hex(0xe6eaf2));
  };
  // Lands in the second box (x 200 to 300), so its list is the one that opens.
  h.click({240, 20}, draw);
  expect_golden(h, "dropdown_field_link", draw, 9);  // the open list once it has faded in
}

// A wide box near the window's bottom: its list is as wide as its rows and
// stands above it, left edges aligned, once its size is known.
TEST(WidgetGolden, DropdownListAsWideAsItsRows) {
  wx::Harness h({320, 200});
  wx::apply_editor_look(h.ctx());
  std::vector<std::string> opts{"Low", "Mid", "High"};
  // The box ends at 182 in a window 200 high. That leaves 18 points below, too few for three rows,
  // so the list moves up to end at y 160.
  auto draw = [&](wx::Ui& ui) { draw_dropdown(ui, {{10, 160}, {290, 182}}, ui.make_id("wide"), opts, 1); };
  // The centre of the box. The list's first frame still goes below, as no size is stored yet; the
  // frames that follow place it by its measured size.
  h.click({150, 171}, draw);
  expect_golden(h, "dropdown_list_as_wide_as_its_rows", draw, 9);
}

TEST(WidgetGolden, Grids) {
  wx::Harness h({560, 160});
  auto draw = [&](wx::Ui& ui) {
    wx::Painter p = ui.painter();
    FreqAxis axis{{{10, 10}, {540, 150}}, 20, 20000};
    paint_freq_grid(axis, p);
    paint_db_grid(p, axis.rect, -60, 6, 12);
    std::vector<wx::Vec2> pts;
    // 61 points from x 10 to 540, the width of the axis rectangle. The height swings 40 either way
    // around 80, so the curve stays within 40 to 120, and i / 9 reaches about 6.67, just over one
    // full wave.
    for (int i = 0; i <= 60; ++i) pts.push_back({10.0f + 530.0f * float(i) / 60.0f, 80.0f - 40.0f * std::sin(float(i) / 9.0f)});
    // The base at 150 is the rectangle's bottom edge. The two colours differ in opacity alone,
    // about 40 % and 2 %.
    fill_under_curve(p, pts, 150, wx::Color::from_unmultiplied(0x4f, 0xb3, 0xc8, 0x66), wx::Color::from_unmultiplied(0x4f, 0xb3, 0xc8, 0x05));
    // Drawn after the fill so that the line lies on top of it.
    p.polyline(pts, {1.5f, wx::Color::hex(0x4fb3c8)});
  };
  // One frame is enough: nothing here reacts to input or keeps state between frames.
  expect_golden(h, "grids", draw, 1);
}

}  // namespace
}  // namespace quelvor::widgets
