// The kit's segmented selector and tab strip: what a click returns, where a
// segment takes clicks, and the look of each state.
#include "vasp/vasp_kit.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// What a test keeps of a frame: copies, so nothing points into a frame once the next one is drawn.
struct Drawn {
    std::vector<wx::Shape> texts, rects, circles, lines;
};

// Splits a frame's shapes by kind and keeps their paint order within each kind, which is why tests
// can take rects[0] as the well and the later rects as the fills painted after it. A shape of any
// other kind is dropped, so an empty Drawn does not prove an empty frame.
Drawn sorted(const wx::FrameOutput& out) {
    Drawn d;
    for (const wx::Shape& s : out.shapes) {
        if (s.kind == wx::Shape::Kind::text) d.texts.push_back(s);
        else if (s.kind == wx::Shape::Kind::rect) d.rects.push_back(s);
        else if (s.kind == wx::Shape::Kind::circle) d.circles.push_back(s);
        else if (s.kind == wx::Shape::Kind::line) d.lines.push_back(s);
    }
    return d;
}

// The first text shape whose string matches exactly, returned as a copy. The labels within each
// rig differ from one another, so the first match is the right one.
std::optional<wx::Shape> text_shape(const Drawn& d, std::string_view text) {
    for (const wx::Shape& s : d.texts)
        if (s.text == text) return s;
    return std::nullopt;
}

const std::vector<std::string_view> k_three = {"Poly", "Mono", "Legato"};

// A selector over (20, 20)-(320, 44): three segments 100 px wide.
struct SegmentRig {
    wx::Harness ui{{400, 200}};
    wx::Rect box{{20, 20}, {320, 44}};
    std::vector<std::string_view> labels = k_three;
    std::size_t selected = 1;
    std::optional<std::size_t> result;
    int results = 0;
    // The lambda holds the rig's own address and reads box, labels and selected anew at each
    // frame. Tests can therefore change those fields between frames, but a copied rig would still
    // draw the original's fields.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        if (const auto k = draw_vasp_segments(root, box, "vasp_mode", labels, selected)) {
            // The click is recorded but not written back to selected, so the middle segment stays
            // selected through a whole table of cases. The counter shows a click reported in more
            // than one frame, which result alone would hide.
            result = k;
            ++results;
        }
    };
};

// Each 100 px segment takes clicks 2 px inside its edges: the first spans x 22 to 118 and y 22 to
// 42, the second starts at x 122. So 117 hits the first, 123 hits the second, 120 falls between
// them, and y 21 or 43 misses.
TEST(VaspKit, SegmentClickReturnsOnlyAnotherSegmentInsideItsInset) {
    struct Case {
        wx::Vec2 at;
        std::optional<std::size_t> want;
        const char* what;
    };
    const Case cases[] = {
        {{170, 32}, std::nullopt, "the selected segment"},
        {{70, 32}, 0, "the first"},
        {{270, 32}, 2, "the last"},
        {{117, 32}, 0, "just inside the first's right inset"},
        {{123, 32}, std::nullopt, "just inside the selected one's left inset"},
        {{120, 32}, std::nullopt, "the gap between the first two"},
        {{219, 32}, std::nullopt, "the gap after the selected one"},
        {{70, 21}, std::nullopt, "the top inset"},
        {{70, 43}, std::nullopt, "the bottom inset"},
        {{21, 32}, std::nullopt, "the left inset"},
        {{319, 32}, std::nullopt, "the right inset"},
    };
    SegmentRig rig;
    for (const Case& c : cases) {
        rig.result.reset();
        rig.results = 0;
        // The frames before and after the click run the same draw function, so a result reported
        // early or repeated late would push the count past one.
        rig.ui.frame(rig.draw);
        rig.ui.click(c.at, rig.draw);
        rig.ui.frame(rig.draw);
        EXPECT_EQ(rig.result, c.want) << c.what;
        EXPECT_EQ(rig.results, c.want ? 1 : 0) << c.what;  // reported in the click's frame only
    }
}

TEST(VaspKit, SegmentFontFollowsTheHeight) {
    struct Case {
        float height, size;
    };
    SegmentRig rig;
    // The sizes are half the height held between 9 and 11: 14 px would give 7 and is raised to 9,
    // 21 px gives 10.5, and 30 px would give 15 and is lowered to 11.
    for (const Case c : {Case{14, 9}, Case{18, 9}, Case{20, 10}, Case{21, 10.5f}, Case{22, 11}, Case{30, 11}}) {
        rig.box = {{20, 20}, {320, 20 + c.height}};
        const Drawn d = sorted(rig.ui.frame(rig.draw));
        ASSERT_EQ(d.texts.size(), 3u) << c.height;
        for (const wx::Shape& t : d.texts) EXPECT_FLOAT_EQ(t.font.size, c.size) << c.height << " " << t.text;
    }
}

TEST(VaspKit, SegmentStatesPaintTheirColours) {
    SegmentRig rig;
    // With the pointer on an unselected segment one frame shows three states together: "Poly"
    // hovered, "Mono" selected and "Legato" plain.
    rig.ui.move({70, 32});  // over "Poly"; "Mono" is selected
    const Drawn d = sorted(rig.ui.frames(2, rig.draw));
    // Exactly three rects also proves that the plain segment has no fill of its own. The hovered
    // fill comes before the selected one because segments are painted from left to right.
    ASSERT_EQ(d.rects.size(), 3u);  // the well, the hovered fill, the selected fill
    const wx::Shape well = d.rects[0];
    EXPECT_EQ(well.rect, rig.box);
    EXPECT_EQ(well.radii, wx::CornerRadii::same(4.0f));
    EXPECT_EQ(well.fill, wx::Color::hex(0x040c10));
    EXPECT_FLOAT_EQ(well.stroke.width, 1.0f);
    EXPECT_EQ(well.stroke.color, wx::Color::hex(0x152c35));
    const wx::Shape hover = d.rects[1];
    EXPECT_EQ(hover.rect, (wx::Rect{{22, 22}, {118, 42}}));
    EXPECT_EQ(hover.radii, wx::CornerRadii::same(3.0f));
    EXPECT_EQ(hover.fill, wx::Color::hex(0x10252e));
    EXPECT_FLOAT_EQ(hover.stroke.width, 0.0f);
    const wx::Shape on = d.rects[2];
    EXPECT_EQ(on.rect, (wx::Rect{{122, 22}, {218, 42}}));
    // Fill and outline use the same accent colour and differ in alpha alone, 40 against 140.
    EXPECT_EQ(on.fill, vasp_at_alpha(wx::Color::hex(0x38e2c4), 40));
    EXPECT_EQ(on.stroke.color, vasp_at_alpha(wx::Color::hex(0x38e2c4), 140));
    struct Label {
        std::string_view text;
        wx::Color colour;
        float cx;
    };
    for (const Label l : {Label{"Poly", wx::Color::hex(0xddeeef), 70}, Label{"Mono", wx::Color::hex(0x7fe4df), 170},
                          Label{"Legato", wx::Color::hex(0x8aabb1), 270}}) {
        const auto t = text_shape(d, l.text);
        ASSERT_TRUE(t) << l.text;
        EXPECT_EQ(t->fill, l.colour) << l.text;
        EXPECT_NEAR(t->rect.center().x, l.cx, 0.5f) << l.text;
        EXPECT_NEAR(t->rect.center().y, 32.0f, 0.5f) << l.text;
    }
}

// Here selected = 0 already lies past the end of the empty label list, and the click lands in the
// middle of the well. Neither may lead to a segment being painted or an index being returned.
TEST(VaspKit, SegmentsWithoutLabelsPaintTheWellAndReturnNothing) {
    SegmentRig rig;
    rig.labels.clear();
    rig.selected = 0;
    const Drawn d = sorted(rig.ui.click({170, 32}, rig.draw));
    EXPECT_FALSE(rig.result);
    ASSERT_EQ(d.rects.size(), 1u);
    EXPECT_EQ(d.rects[0].rect, rig.box);
    EXPECT_EQ(d.rects[0].fill, wx::Color::hex(0x040c10));
    EXPECT_EQ(d.rects[0].stroke.color, wx::Color::hex(0x152c35));
    EXPECT_TRUE(d.texts.empty());
}

// A strip over (20, 20)-(420, 46): four tabs 100 px wide, centres at 70, 170, 270, 370.
struct TabRig {
    wx::Harness ui{{500, 200}};
    wx::Rect box{{20, 20}, {420, 46}};
    std::vector<std::string_view> labels = {"AMP", "ENV 2", "ENV 3", "ENV 4"};
    std::vector<float> activity;
    std::size_t selected = 0;
    std::optional<std::size_t> result;
    // An empty activity vector reaches the strip as an empty span, the same as leaving the
    // argument out, so tests that don't fill it expect no dots.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        if (const auto k = draw_vasp_activity_tabs(root, box, "vasp_env", labels, selected, activity)) result = k;
    };
};

TEST(VaspKit, TabClickReturnsOnlyAnotherTab) {
    struct Case {
        wx::Vec2 at;
        std::optional<std::size_t> want;
    };
    // Tabs take clicks over their whole width and height.
    TabRig rig;
    // The points near the edges would miss in the segmented selector but count here: x 121 is 1 px
    // into the second tab, y 45 is 1 px above the bottom, and (419, 21) is 1 px inside the strip's
    // top right corner.
    for (const Case c : {Case{{70, 33}, std::nullopt}, Case{{22, 21}, std::nullopt}, Case{{170, 33}, 1},
                         Case{{121, 45}, 1}, Case{{419, 21}, 3}}) {
        rig.result.reset();
        rig.ui.frame(rig.draw);
        rig.ui.click(c.at, rig.draw);
        rig.ui.frame(rig.draw);
        EXPECT_EQ(rig.result, c.want) << c.at.x << ", " << c.at.y;
    }
}

TEST(VaspKit, TabLabelsUnderlineAndNoBackground) {
    TabRig rig;
    rig.selected = 1;
    // Hovering shows in the label colour alone: "ENV 3" must turn from the dim to the middle
    // colour while no rect appears behind it.
    rig.ui.move({270, 33});  // over "ENV 3"
    const Drawn d = sorted(rig.ui.frames(2, rig.draw));
    EXPECT_TRUE(d.rects.empty());  // no background, hovered or not
    struct Label {
        std::string_view text;
        wx::Color colour;
        float cx;
    };
    for (const Label l : {Label{"AMP", wx::Color::hex(0x517077), 70}, Label{"ENV 2", wx::Color::hex(0xddeeef), 170},
                          Label{"ENV 3", wx::Color::hex(0x8aabb1), 270}, Label{"ENV 4", wx::Color::hex(0x517077), 370}}) {
        const auto t = text_shape(d, l.text);
        ASSERT_TRUE(t) << l.text;
        EXPECT_EQ(t->fill, l.colour) << l.text;
        EXPECT_FLOAT_EQ(t->font.size, 9.5f) << l.text;
        EXPECT_FLOAT_EQ(t->letter_spacing, 1.4f) << l.text;
        EXPECT_NEAR(t->rect.center().x, l.cx, 0.5f) << l.text;
        EXPECT_NEAR(t->rect.center().y, 32.0f, 0.5f) << l.text;  // the strip's centre less 1
    }
    // The underline of the selected tab spans its text and 2 px either side.
    const auto sel = text_shape(d, "ENV 2");
    ASSERT_TRUE(sel);
    ASSERT_EQ(d.lines.size(), 1u);
    const wx::Shape u = d.lines[0];
    ASSERT_EQ(u.points.size(), 2u);
    // The half width comes from the measured text, so the check holds whatever the font's glyph
    // widths are. A 40 px label would give 22, a line from 148 to 192.
    const float half = sel->rect.width() / 2.0f + 2.0f;
    EXPECT_NEAR(u.points[0].x, 170.0f - half, 0.01f);
    EXPECT_NEAR(u.points[1].x, 170.0f + half, 0.01f);
    // The line runs 1 px above the strip's bottom edge, 46 - 1 = 45.
    EXPECT_FLOAT_EQ(u.points[0].y, 45.0f);
    EXPECT_FLOAT_EQ(u.points[1].y, 45.0f);
    EXPECT_FLOAT_EQ(u.stroke.width, 1.5f);
    EXPECT_EQ(u.stroke.color, wx::Color::hex(0x38e2c4));
}

TEST(VaspKit, TabActivityDotBrightensWithTheValue) {
    struct Case {
        float value;
        int alpha;  // -1: no dot
    };
    // The alphas fit 255 * (0.35 + 0.65 * value) cut to a whole number: 0.02 gives 92.565, so 92,
    // and 0.5 gives 172.125, so 172. A value of 0.01 still counts as silent, and 3 is held at 1.
    const Case cases[] = {{0.0f, -1}, {0.01f, -1}, {0.02f, 92}, {0.5f, 172}, {1.0f, 255}, {3.0f, 255}};
    TabRig rig;
    rig.labels = {"ENV 2", "ENV 3"};
    rig.box = {{20, 20}, {220, 46}};
    for (const Case c : cases) {
        rig.activity = {c.value};  // the second tab is past the end of the list
        const Drawn d = sorted(rig.ui.frame(rig.draw));
        if (c.alpha < 0) {
            EXPECT_TRUE(d.circles.empty()) << c.value;
            continue;
        }
        // One circle for two tabs: a tab without an activity value gets no dot, and the shorter
        // list must not be read past its end.
        ASSERT_EQ(d.circles.size(), 1u) << c.value;
        const auto t = text_shape(d, "ENV 2");
        ASSERT_TRUE(t);
        const wx::Shape dot = d.circles[0];
        EXPECT_FLOAT_EQ(dot.radius, 2.5f);
        // The dot follows the label's right edge by 6 px, so it moves with the text's width and
        // not with the tab's.
        EXPECT_NEAR(dot.points[0].x, t->rect.max.x + 6.0f, 0.01f) << c.value;
        EXPECT_NEAR(dot.points[0].y, t->rect.center().y, 0.01f) << c.value;
        EXPECT_EQ(dot.fill, vasp_at_alpha(wx::Color::hex(0xd6e6ff), static_cast<std::uint8_t>(c.alpha))) << c.value;
    }
}

TEST(VaspKit, TabsWithoutLabelsPaintNothing) {
    TabRig rig;
    rig.labels.clear();
    rig.activity = {1.0f};
    // The raw frame output is checked here, since sorted() would drop a shape of a kind it doesn't
    // know.
    const wx::FrameOutput out = rig.ui.click({70, 33}, rig.draw);
    EXPECT_TRUE(out.shapes.empty());
    EXPECT_FALSE(rig.result);
}

}  // namespace
}  // namespace quelvor::panel
