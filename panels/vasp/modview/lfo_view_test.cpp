#include "vasp/modview/lfo_view.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspLfoView, ShapesOverTwoCycles) {
    const VaspLfoGeometry g = vasp_lfo_geometry({{0, 0}, {504, 120}});  // plot 480 x 100
    ASSERT_FLOAT_EQ(g.width, 480.0f);
    ASSERT_FLOAT_EQ(g.height, 100.0f);
    VaspLfoShapeValues v;
    auto pts = vasp_lfo_points(g, v);
    ASSERT_EQ(pts.size(), 241u);
    EXPECT_FLOAT_EQ(pts[0].y, g.centre);
    EXPECT_FLOAT_EQ(pts[240].y, g.centre);
    EXPECT_NEAR(pts[30].y, g.top, 1e-3f);   // a quarter into the first cycle: x = left + W / 8
    EXPECT_NEAR(pts[150].y, g.top, 1e-3f);  // and into the second
    EXPECT_FLOAT_EQ(pts[30].x, g.left + g.width / 8.0f);
    v.shape = 2;  // saw up: bottom to just below the top, closing at the bottom
    pts = vasp_lfo_points(g, v);
    EXPECT_FLOAT_EQ(pts[0].y, g.bottom);
    EXPECT_FLOAT_EQ(pts[120].y, g.bottom);
    EXPECT_GT(pts[119].y, g.top);
    EXPECT_FLOAT_EQ(pts[240].y, g.bottom);
    v.shape = 4;  // square: top then bottom, closing at the top
    pts = vasp_lfo_points(g, v);
    EXPECT_FLOAT_EQ(pts[10].y, g.top);
    EXPECT_FLOAT_EQ(pts[70].y, g.bottom);
    EXPECT_FLOAT_EQ(pts[240].y, g.top);
    // Sample & hold: the fixed eight values, twice, closing at -1.
    const float held[8] = {-1.0f, 0.522f, 0.044f, -0.434f, -0.912f, 0.61f, 0.132f, -0.346f};
    v.shape = 5;
    for (int k = 0; k < 8; ++k) {
        EXPECT_NEAR(vasp_lfo_view_value(v, (static_cast<float>(k) + 0.5f) / 8.0f), held[k], 1e-6f) << k;
        EXPECT_NEAR(vasp_lfo_random_value(static_cast<std::uint64_t>(k)), held[k], 1e-6f);
    }
    EXPECT_NEAR(vasp_lfo_random_value(8), -0.824f, 1e-6f);
    EXPECT_FLOAT_EQ(vasp_lfo_points(g, v)[240].y, g.bottom);
    // Smooth random passes through the same values and eases toward the next.
    v.shape = 6;
    EXPECT_NEAR(vasp_lfo_view_value(v, 1.0f / 8.0f), 0.522f, 1e-5f);
    EXPECT_NEAR(vasp_lfo_view_value(v, 7.9999f / 8.0f), -0.824f, 1e-3f);
    // Steps: flat steps, closing at the first.
    v.shape = 7;
    v.steps = 4;
    v.step = {0.5f, -0.5f, 1.0f, 0.0f};
    pts = vasp_lfo_points(g, v);
    EXPECT_FLOAT_EQ(pts[0].y, g.y_of(0.5f));
    EXPECT_FLOAT_EQ(pts[31].y, g.y_of(-0.5f));
    EXPECT_FLOAT_EQ(pts[240].y, g.y_of(0.5f));
    EXPECT_FLOAT_EQ(g.y_of(1.5f), g.top);
}

struct LfoRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    wx::Rect rect{{20, 20}, {524, 140}};  // plot 480 x 100: centre line at y 80
    wx::Harness ui{{560, 180}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = root.time();
        draw_vasp_lfo_view(host.ctx(), root, memory, live, rect, "plugin", 1);
    };
    double value(std::string_view key) { return param_value(host.ctx().view, key); }
};

TEST(VaspLfoView, ReadsItsRowsWithinRange) {
    LfoRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "lfo2_steps", 2.0);
    set_param(rig.host.ctx(), "lfo2_shape", 6.6);
    const VaspLfoShapeValues v = vasp_lfo_shape_values(rig.host.ctx().view, 1);
    EXPECT_EQ(v.steps, 2u);
    EXPECT_EQ(v.shape, 7u);
    set_param(rig.host.ctx(), "lfo2_steps", 16.0);
    EXPECT_EQ(vasp_lfo_shape_values(rig.host.ctx().view, 1).steps, 16u);
}

// Steps of LFO 2, four per cycle: each column over the left half is W / 8 = 60 px
// wide. Three columns drawn to three values, each one gesture of its own.
TEST(VaspLfoView, DrawingStepsWritesThemOneGesturePerDrag) {
    LfoRig rig;
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "lfo2_shape", 7.0);
    set_param(rig.host.ctx(), "lfo2_steps", 4.0);
    rig.ui.frames(2, rig.draw);
    rig.host.drain();
    struct Step {
        const char* key;
        float x, dy;  // column centre, pointer travel (up is negative)
        bool shift;
        double expect;
    };
    const float left = 32.0f;
    for (const Step s : {Step{"lfo2_s1", left + 30.0f, -25.0f, false, 0.5}, Step{"lfo2_s2", left + 90.0f, 40.0f, false, -0.8},
                         Step{"lfo2_s3", left + 150.0f, -25.0f, true, 0.1}, Step{"lfo2_s3", left + 150.0f, -400.0f, false, 1.0}}) {
        const double before = rig.value(s.key);
        const float y = 80.0f - static_cast<float>(before) * 50.0f;
        rig.ui.set_modifiers({.shift = s.shift});
        rig.ui.drag({s.x, y}, {s.x, y + s.dy}, 8, rig.draw);
        rig.ui.set_modifiers({});
        rig.ui.frames(3, rig.draw);
        EXPECT_NEAR(rig.value(s.key), s.expect, 1e-9) << s.key;
        const auto events = rig.host.drain();
        ASSERT_GE(events.size(), 3u) << s.key;
        EXPECT_EQ(events.front().kind, 'b');
        EXPECT_EQ(events.back().kind, 'e');
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == 'b'; }), 1);
        for (const auto& e : events) EXPECT_EQ(e.id, rig.host.id_of(s.key));
    }
    EXPECT_EQ(rig.value("lfo2_s4"), 0.0);
    // The right half only shows: a drag there writes nothing.
    rig.ui.drag({left + 300.0f, 80.0f}, {left + 300.0f, 40.0f}, 6, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_TRUE(rig.host.drain().empty());
}

TEST(VaspLfoView, OtherShapesOnlyShowAndThePictureIsKept) {
    LfoRig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.ui.frames(2, rig.draw);
    rig.host.drain();
    rig.ui.drag({62.0f, 80.0f}, {62.0f, 40.0f}, 6, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_TRUE(rig.host.drain().empty());
    const auto misses = rig.memory.shape_cache.misses;
    set_param(rig.host.ctx(), "lfo2_rate", 7.0);
    set_param(rig.host.ctx(), "lfo2_phase", 0.3);
    rig.ui.frames(2, rig.draw);
    EXPECT_EQ(rig.memory.shape_cache.misses, misses);
    set_param(rig.host.ctx(), "lfo2_s9", 0.4);  // beyond the steps in use, still part of the picture
    rig.ui.frames(2, rig.draw);
    EXPECT_EQ(rig.memory.shape_cache.misses, misses + 1);
    // The live dot at the right edge, clamped to the plot.
    auto out = rig.ui.frame(rig.draw);
    const auto dots = [&](const wx::FrameOutput& o) {
        std::size_t n = 0;
        for (const wx::Shape& s : o.shapes) n += s.kind == wx::Shape::Kind::circle && s.points[0].x == 516.0f ? 1 : 0;
        return n;
    };
    EXPECT_EQ(dots(out), 0u);
    rig.live.live = true;
    rig.live.levels[6] = 1.5f;
    out = rig.ui.frame(rig.draw);
    EXPECT_EQ(dots(out), 2u);
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::circle && s.points[0].x == 516.0f) {
            EXPECT_FLOAT_EQ(s.points[0].y, 30.0f);
        }
}

}  // namespace
}  // namespace quelvor::panel
