/*
 * Draws the meter, the gain-reduction column and the headers through a headless harness and checks
 * the recorded frame output. Texts are looked up by their exact string and colour, bars by
 * counting filled rectangles of one colour. Each test builds its own harness, and the meter and
 * column helpers redraw the same rectangle with another value, so a difference between two frames
 * comes from that value.
 */
#include "fx/cards.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support/frame_text.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::find_text;

std::size_t count_fill(const wx::FrameOutput& out, wx::Color c) {
    // Colour equality is exact, so a bar drawn with a changed opacity would not be counted.
    return static_cast<std::size_t>(std::count_if(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.fill == c;
    }));
}

TEST(Cards, LevelMeterTextAndBar) {
    wx::Harness ui({400, 300});
    auto meter = [&](float v) {
        return ui.frame([&](wx::Ui& root) { paint_level_meter(root.painter(), {10, 10, 210, 100}, "REDUCTION", v, 24.0f, true); });
    };
    auto a = meter(0.04f);
    // The ASSERT ends the test when the text is absent, which keeps the next line from
    // dereferencing a null result.
    ASSERT_NE(find_text(a, "0.0 dB"), nullptr);
    EXPECT_EQ(find_text(a, "0.0 dB")->fill, fx_colour::dim);
    EXPECT_EQ(count_fill(a, fx_colour::reduction), 1u);  // 0.04 is above 0.02: the bar shows
    auto b = meter(0.01f);
    EXPECT_EQ(count_fill(b, fx_colour::reduction), 0u);
    auto c = meter(6.0f);
    ASSERT_NE(find_text(c, "-6.0 dB"), nullptr);
    EXPECT_EQ(find_text(c, "-6.0 dB")->fill, fx_colour::reduction);
    float next = 0.0f;
    ui.frame([&](wx::Ui& root) { next = paint_level_meter(root.painter(), {10, 10, 210, 100}, "X", 1.0f, 24.0f, false); });
    // The return value is the y where the next content may start: the top at 10, 46 px of meter
    // and a 6 px gap give 62.
    EXPECT_EQ(next, 10.0f + 46.0f + 6.0f);
}

TEST(Cards, GrColumnText) {
    wx::Harness ui({200, 300});
    auto col = [&](float v) {
        return ui.frame([&](wx::Ui& root) { paint_gr_column(root.painter(), {10, 10, 60, 200}, v, 24.0f); });
    };
    auto a = col(0.04f);
    // The column prints the bare number without the unit, unlike the level meter.
    ASSERT_NE(find_text(a, "0.0"), nullptr);
    EXPECT_EQ(find_text(a, "0.0")->fill, fx_colour::dim);
    auto b = col(3.6f);
    ASSERT_NE(find_text(b, "-3.6"), nullptr);
    EXPECT_EQ(find_text(b, "-3.6")->fill, fx_colour::reduction);
}

TEST(Cards, HeaderDropsLabelsFromTheFirstThatOverflows) {
    wx::Harness ui({400, 300});
    const LegendEntry labels[] = {{"SHORT", fx_colour::dim}, {"A VERY LONG LABEL THAT CANNOT FIT", fx_colour::dim}, {"X", fx_colour::dim}};
    auto out = ui.frame([&](wx::Ui& root) {
        paint_graph_header(root.painter(), {0, 0, 220, 100}, "TITLE", labels, "note", fx_colour::dim);
    });
    EXPECT_NE(find_text(out, "SHORT"), nullptr);
    // "X" is short enough to fit by itself; it is absent because the label before it overflowed.
    EXPECT_EQ(find_text(out, "X"), nullptr);
    EXPECT_EQ(find_text(out, "note"), nullptr);  // dropped with the labels
    out = ui.frame([&](wx::Ui& root) {
        paint_space_header(root.painter(), {0, 0, 220, 100}, "TITLE", labels, "note", fx_colour::dim);
    });
    EXPECT_NE(find_text(out, "note"), nullptr);  // the space header still draws it
    // A legend wider than the card: no legend, the title still tried.
    const LegendEntry wide[] = {{"A VERY LONG LABEL THAT CANNOT FIT AT ALL", fx_colour::dim}};
    out = ui.frame([&](wx::Ui& root) { paint_card_titles(root.painter(), {0, 0, 200, 100}, "TITLE", "T", wide); });
    EXPECT_NE(find_text(out, "TITLE"), nullptr);
    EXPECT_EQ(find_text(out, "A VERY LONG LABEL THAT CANNOT FIT AT ALL"), nullptr);
}

}  // namespace
}  // namespace quelvor::panel
