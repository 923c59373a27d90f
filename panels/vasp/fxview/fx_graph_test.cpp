/*
 * Checks the effect pictures in two ways: the formulas behind them against numbers worked out
 * here, and the finished drawings against a stored image. The formula tests feed parameter values
 * through small lambdas, so they need no parameter table. The image test reads the defaults from
 * that table, paints one headless frame, rasterises it and compares it with the golden file.
 */
#include "vasp/fxview/fx_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "dsp/vasp/params.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

TEST(VaspFxGraph, DistortionShapes) {
    struct Case {
        int t;
        float d, x, want;
    };
    // Type 2 at 6 dB roughly doubles 0.8 to 1.6 and holds it at 1. The unknown type 42 must give
    // the same result as type 0.
    const Case cases[] = {
        {0, 0, 0.5f, std::tanh(0.5f)},         {1, 0, 0.0f, 0.0f},  // tube passes through zero
        {2, 6, 0.8f, 1.0f},                    {2, 0, -0.3f, -0.3f},
        {3, 0, -1.0f, -(1.0f - std::exp(-2.2f))}, {4, 0, 1.5f, 0.5f},  // folded back from the top
        {4, 0, -1.5f, -0.5f},                  {5, 36, 0.3f, 0.0f},  // bitcrush at 36 dB: want filled in below
        {6, 0, -1.0f, std::tanh(-0.35f)},      {7, 0, 1.0f, 1.0f},
        {8, 0, 0.0f, 0.5f / 24.0f},            {9, 0, 0.0f, 0.0f},   // asym passes through zero
        {42, 0, 0.5f, std::tanh(0.5f)},
    };
    for (const Case& c : cases) {
        float want = c.want;
        if (c.t == 5) {
            // At 36 dB the exponent is 8 - 6.5 = 1.5, so q is about 2.83; 0.3 x q = 0.85 rounds to
            // 1, and 1 / q gives about 0.354.
            const float q = std::max(std::pow(2.0f, 8.0f - 6.5f), 2.0f);
            want = std::round(0.3f * q) / q;
        }
        EXPECT_NEAR(vasp_dist_shape(c.t, c.d, c.x), want, 1e-5f) << c.t << " " << c.x;
    }
}

TEST(VaspFxGraph, GateAndPumpRhythm) {
    float pattern = 2, smooth = 0, shape = 0;  // offbeat gate: steps 3-4, 7-8 ... open
    // Captured by reference, so a later change to smooth reaches this same source.
    const FxParamSource gate = [&](std::size_t k) { return k == 3 ? pattern : k == 5 ? smooth : 1.0f; };
    EXPECT_EQ(vasp_rhythm_open(13, gate, 0.5f / 16.0f), 0.0f);
    EXPECT_EQ(vasp_rhythm_open(13, gate, 2.5f / 16.0f), 1.0f);
    smooth = 1.0f;  // soft edges: m = 0.5, open only in the middle of a step
    EXPECT_NEAR(vasp_rhythm_open(13, gate, 2.25f / 16.0f), 0.5f, 1e-4f);
    const FxParamSource pump = [&](std::size_t k) { return k == 3 ? shape : k == 5 ? 0.0f : 1.0f; };
    shape = 5;  // chop
    EXPECT_EQ(vasp_rhythm_open(16, pump, 0.1f), 1.0f);
    EXPECT_EQ(vasp_rhythm_open(16, pump, 0.2f), 0.0f);
    shape = 0;  // sidechain: ducked at the beat, back up within the beat
    EXPECT_EQ(vasp_rhythm_open(16, pump, 0.0f), 0.0f);
    EXPECT_NEAR(vasp_rhythm_open(16, pump, 0.2f), 1.0f, 1e-6f);
}

// All 17 pictures at their default values, full size above and compact below.
TEST(VaspFxGraph, Golden) {
    wx::Harness ui({1020, 330});
    const auto table = vasp_param_table();
    auto out = ui.frame([&](wx::Ui& root) {
        const wx::Painter p = root.painter();
        for (std::size_t kind = 0; kind < 17; ++kind) {
            const std::size_t first = vasp_row::fx_first + fx_unit_row_offsets[kind];
            const FxParamSource src = [&, first](std::size_t k) { return static_cast<float>(table[first + k].default_value); };
            // Nine to a row: kind 10 lands at x = 122, y = 90. The compact copies start 170 lower,
            // clear of the second full-size row, which ends at 162.
            const float x = 10.0f + static_cast<float>(kind % 9) * 112.0f, y = 10.0f + static_cast<float>(kind / 9) * 80.0f;
            const wx::Rect big{{x, y}, {x + 104.0f, y + 72.0f}};
            p.rect_filled(big, wx::CornerRadii::same(4.0f), wx::Color::hex(0x040c10));
            draw_vasp_fx_graph(p, kind, big, src, wx::Color::hex(0x38e2c4), false);
            const wx::Rect small{{x, y + 170.0f}, {x + 104.0f, y + 210.0f}};
            p.rect_filled(small, wx::CornerRadii::same(4.0f), wx::Color::hex(0x040c10));
            draw_vasp_fx_graph(p, kind, small, src, wx::Color::hex(0x5cb0ff), true);
        }
    });
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vasp/golden/fx_graphs.png";
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0a1a21)), golden);
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
