#include "vasp/modview/env_editor.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

TEST(VaspEnvEditor, StageShapes) {
    struct Case {
        float c, u;
        float lo, hi;  // expected range of the shape
    };
    for (const Case k : {Case{0.0f, 0.3f, 0.3f, 0.3f}, Case{0.0009f, 0.3f, 0.3f, 0.3f}, Case{1.0f, 0.5f, 0.9f, 1.0f},
                         Case{-1.0f, 0.5f, 0.0f, 0.1f}, Case{0.5f, 0.5f, 0.75f, 0.99f}, Case{0.7f, 0.0f, 0.0f, 0.0f},
                         Case{-0.7f, 1.0f, 1.0f, 1.0f}}) {
        const float f = vasp_env_shape(k.c, k.u);
        EXPECT_GE(f, k.lo - 1e-6f) << k.c << " " << k.u;
        EXPECT_LE(f, k.hi + 1e-6f) << k.c << " " << k.u;
    }
    EXPECT_NE(vasp_env_shape(0.001f, 0.3f), 0.3f);  // the exponential form starts at 0.001
}

TEST(VaspEnvEditor, GeometryFollowsTheValues) {
    const wx::Rect r{{0, 0}, {428, 124}};  // inner width 400, plot height 100
    VaspEnvValues v{0, 0, 300, 0, 120, 0, 0.5, 0.5};
    VaspEnvGeometry g = vasp_env_geometry(r, 0, v);
    EXPECT_FLOAT_EQ(g.xa, 14.0f + 0.02f * 100.0f);  // attack 0 keeps a sliver
    EXPECT_FLOAT_EQ(g.xh, g.xa);                    // no hold segment
    EXPECT_FLOAT_EQ(g.ys, g.bottom);                // sustain 0 on the base line
    auto pts = vasp_env_points(g, v);
    ASSERT_EQ(pts.size(), 77u);
    for (std::size_t i = 51; i < 77; ++i) EXPECT_FLOAT_EQ(pts[i].y, g.bottom);  // flat release at sustain 0
    v[1] = 0.001;
    EXPECT_GE(vasp_env_geometry(r, 0, v).xh - g.xa, 0.02f * 100.0f * 0.6f - 1e-3f);
    v = {10000, 5000, 15000, 1, 15000, 0, 0, 0};
    g = vasp_env_geometry(r, 1, v);
    EXPECT_NEAR(g.xr - g.x0, 1.04f * g.width, 1e-3f);
    pts = vasp_env_points(g, v);
    for (std::size_t i = 26; i < 51; ++i) EXPECT_FLOAT_EQ(pts[i].y, g.top);  // sustain 1: a flat decay
}

struct EditorRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    wx::Rect rect{{20, 20}, {434, 144}};
    std::size_t env = 0;
    bool hold = false;
    wx::Harness ui{{480, 200}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_vasp_env_editor(host.ctx(), root, memory, live, rect, "plugin", env, hold);
    };
    double value(std::string_view key) { return param_value(host.ctx().view, key); }
    VaspEnvGeometry geometry() {
        VaspEnvValues v{};
        for (std::size_t k = 0; k < v.size(); ++k) v[k] = param_value(host.ctx().view, vasp_row_key(vasp_row::env(int(env)) + k));
        return vasp_env_geometry(rect, env, v);
    }
};

TEST(VaspEnvEditor, DragsResetsAndCachesOneCurvePerEditor) {
    EditorRig rig;
    rig.ui.frame(rig.draw);
    VaspEnvGeometry g = rig.geometry();
    // A quarter of the inner width sweeps the attack over its whole range.
    rig.ui.drag({g.xa, g.top}, {g.xa + g.quarter + 5.0f, g.top}, 8, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_DOUBLE_EQ(rig.value("env1_attack_ms"), 10000.0);
    g = rig.geometry();
    // Sustain down by a quarter of the plot height, in steps of 0.01.
    rig.ui.drag({(g.xd + g.xs) / 2.0f, g.ys}, {(g.xd + g.xs) / 2.0f, g.ys + 0.25f * g.height}, 6, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_NEAR(rig.value("env1_sustain"), 0.75, 1e-9);
    // A double-click on envelope 2's sustain bar restores its default of 0.
    rig.env = 1;
    rig.hold = true;
    rig.ui.frame(rig.draw);
    const VaspEnvGeometry g2 = rig.geometry();
    rig.ui.drag({(g2.xd + g2.xs) / 2.0f, g2.ys}, {(g2.xd + g2.xs) / 2.0f, g2.ys - 40.0f}, 6, rig.draw);
    rig.ui.frames(3, rig.draw);
    ASSERT_GT(rig.value("env2_sustain"), 0.3);
    const float ys = rig.geometry().ys;
    rig.ui.click({(g2.xd + g2.xs) / 2.0f, ys}, rig.draw);
    rig.ui.click({(g2.xd + g2.xs) / 2.0f, ys}, rig.draw);
    rig.ui.frames(3, rig.draw);
    EXPECT_DOUBLE_EQ(rig.value("env2_sustain"), 0.0);
    // Envelope 1 drawn with and without its hold handle keeps two pictures; a steady frame is a hit.
    rig.memory.shape_cache = {};
    rig.env = 0;
    rig.hold = false;
    rig.ui.frame(rig.draw);
    rig.hold = true;
    rig.ui.frame(rig.draw);
    EXPECT_EQ(rig.memory.shape_cache.entries.size(), 2u);
    const auto misses = rig.memory.shape_cache.misses;
    rig.ui.frame(rig.draw);
    EXPECT_EQ(rig.memory.shape_cache.misses, misses);
}

}  // namespace
}  // namespace quelvor::panel
