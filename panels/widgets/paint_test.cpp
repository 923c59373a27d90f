// Grid, fill and colour helpers: what they add to the painter.
#include <gtest/gtest.h>

#include "widgets/choice.h"
#include "widgets/paint.h"
#include "widgets/palette.h"
#include "wx/headless.h"

namespace quelvor::widgets {
namespace {

using wx::Shape;

// Runs paint once in an 800 by 400 headless frame. The shapes keep their paint order, which the
// tests rely on when they index into the result.
std::vector<Shape> shapes_of(const std::function<void(const wx::Painter&)>& paint) {
  wx::Harness h({800, 400});
  return h.frame([&](wx::Ui& ui) { paint(ui.painter()); }).shapes;
}

std::vector<std::string> texts(const std::vector<Shape>& s) {
  std::vector<std::string> out;
  for (auto& x : s)
    if (x.kind == Shape::Kind::text) out.push_back(x.text);
  return out;
}

TEST(PaintHelpers, MixColour) {
  // Halfway is 127.5, which rounds away from zero to 128.
  EXPECT_EQ(mix_colour(wx::Color::black(), wx::Color::white(), 0.5f), wx::Color::rgb(128, 128, 128));
  // At t = 0 the stored channels come back unchanged, while the alpha of 40 is replaced by 255.
  EXPECT_EQ(mix_colour(wx::Color::premultiplied(10, 20, 30, 40), wx::Color::white(), 0.0f), wx::Color::rgb(10, 20, 30));
  AccentShades a = accent_shades(wx::Color::hex(0xe3a545));
  EXPECT_EQ(a.fill, wx::Color::hex(0x625238));
  EXPECT_EQ(a.outline, wx::Color::hex(0x976f31));
  EXPECT_EQ(a.label, wx::Color::hex(0xedc586));
  AccentShades b = accent_shades(wx::Color::hex(0xf2b544));
  EXPECT_EQ(b.fill, wx::Color::hex(0x665738));
  EXPECT_EQ(b.outline, wx::Color::hex(0xa17930));
  EXPECT_EQ(b.label, wx::Color::hex(0xf7cf85));
  // The first channel goes from 54 towards 0 by a fifth: 43.2 rounds to 43, which is 0x2b.
  EXPECT_EQ(mix_colour(wx::Color::hex(0x363b42), wx::Color::black(), 0.2f), wx::Color::hex(0x2b2f35));
  EXPECT_EQ(mix_colour(wx::Color::hex(0xf2b544), wx::Color::white(), 0.12f), wx::Color::hex(0xf4be5a));
  // The limit is tested before rounding, so 19.99 is off although it would print as 20.0.
  EXPECT_EQ(hz_or_off_text(19.99), "off");
  EXPECT_EQ(hz_or_off_text(20), "20.0 Hz");
}

TEST(PaintHelpers, FreqGridLinesAndLabelsByWidth) {
  auto labels_at = [](float width) {
    return texts(shapes_of([&](const wx::Painter& p) { paint_freq_grid(FreqAxis{{{0, 0}, {width, 100}}, 20, 20000}, p); }));
  };
  // The 10k label stands within 26 points of the right edge at these widths.
  EXPECT_EQ(labels_at(259), (std::vector<std::string>{"100", "1k"}));
  // 260 is the first width with the 2 and 5 labels. Here 10k stands at 234.5, and 234.5 + 26 is
  // past the edge.
  EXPECT_EQ(labels_at(260), (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k", "5k"}));
  // The 3 labels need more than 520, so 521 is the first whole width that shows them.
  EXPECT_EQ(labels_at(521), (std::vector<std::string>{"30", "50", "100", "200", "300", "500", "1k", "2k", "3k", "5k",
                                                      "10k"}));
  auto lines = shapes_of([](const wx::Painter& p) { paint_freq_grid(FreqAxis{{{0, 0}, {300, 100}}, 20, 20000}, p); });
  int decade = 0, total = 0;
  for (auto& s : lines)
    if (s.kind == Shape::Kind::line) {
      ++total;
      decade += s.stroke.color == palette::grid_line;
      EXPECT_EQ(s.points[0].x - std::floor(s.points[0].x), 0.5f) << "lines sit on pixel centres";
    }
  EXPECT_EQ(decade, 3) << "100, 1k, 10k; no line at 20 Hz or 20 kHz";
  EXPECT_EQ(total, 7 + 9 + 9 + 1) << "30..90, 100..900, 1k..9k, 10k; 20k is the bound";
}

TEST(PaintHelpers, DbGridSkipsEdgesAndMarksZero) {
  // 132 points for 66 units make 2 points a unit. Lines start at 0, the highest multiple of 12
  // below 6, and -60 is left out because the loop stops at the bottom value.
  auto s = shapes_of([](const wx::Painter& p) { paint_db_grid(p, {{0, 0}, {200, 132}}, -60, 6, 12); });
  EXPECT_EQ(texts(s), (std::vector<std::string>{"0", "-12", "-24", "-36", "-48"}));
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0].stroke.color, palette::grid_line);
  // Again 2 points a unit, so the line for 6 lands at y 0.5 and is skipped with its label.
  auto t = shapes_of([](const wx::Painter& p) { paint_db_grid(p, {{0, 0}, {200, 84}}, -36, 6, 6); });
  EXPECT_EQ(texts(t).front(), "0") << "the 6 line falls within 6 points of the top";
}

TEST(PaintHelpers, FillUnderCurveAndSine) {
  wx::Vec2 one[1] = {{0, 0}};
  EXPECT_TRUE(shapes_of([&](const wx::Painter& p) { fill_under_curve(p, one, 10, wx::Color::white(), {}); }).empty());
  wx::Vec2 two[2] = {{0, 0}, {10, 5}};
  auto s = shapes_of([&](const wx::Painter& p) { fill_under_curve(p, two, 20, wx::Color::white(), {}); });
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0].points.size(), 4u);
  // Vertices alternate between curve and base, so index 3 is the base point below the second curve
  // point.
  EXPECT_EQ(s[0].points[3], (wx::Vec2{10, 20}));
  auto pts = sine_curve_points({{0, 0}, {100, 50}}, 1, 0, 10, 5, 2, 2, 0);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_FLOAT_EQ(pts[1].x, 100);
  // The sine peaks at 0.3, below the floor of 0.5, so every point has the height 0.5 / 10 = 0.05
  // of the range.
  auto flat = sine_curve_points({{0, 0}, {100, 50}}, 4, 0, 10, 0.2f, 0.1f, 1, 0);
  for (auto& p : flat) EXPECT_FLOAT_EQ(p.y, 50 - 50 * 0.05f) << "cut flat at 0.5";
}

}  // namespace
}  // namespace quelvor::widgets
