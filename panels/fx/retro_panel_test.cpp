// The lo-fi panel: value texts, the module graphs' maths, and its controls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fx/colour_test_support.h"
#include "fx/retro_panel.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

TEST(RetroPanel, TextsAndNoiseType) {
    struct Case {
        double v;
        const char* text;
    };
    for (Case c : {Case{-0.02, "flat"}, {0.0, "flat"}, {0.02, "flat"}, {-0.15, "dark 15"}, {1.0, "thin 100"}, {0.5, "thin 50"}})
        EXPECT_EQ(format_tone_text(c.v), c.text) << c.v;
    EXPECT_EQ(format_bits_text(10.0), "10 bit");
    EXPECT_EQ(retro_noise_type(2.5), 3u);
    EXPECT_EQ(retro_noise_type(2.49), 2u);
    EXPECT_EQ(retro_noise_type(-1.0), 0u);
    EXPECT_EQ(retro_noise_type(9.0), 3u);
    EXPECT_EQ(retro_noise_type(std::nan("")), 0u);
}

TEST(RetroPanel, NoiseGraphs) {
    auto clicks = [](float a) {
        const auto s = retro_noise_samples(0, a, 20000);
        return double(std::count_if(s.begin(), s.end(), [](float v) { return std::fabs(v) >= 0.5f; })) / 20000.0;
    };
    EXPECT_NEAR(clicks(0.0f), 0.035, 0.006);  // threshold 0.93 of a uniform -1..1
    EXPECT_NEAR(clicks(1.0f), 0.075, 0.008);  // 0.85
    EXPECT_EQ(retro_noise_samples(1, 0.3f, 64), retro_noise_samples(1, 0.3f, 64));  // the same picture every time
    // Hum 50 Hz: three cycles across the graph (a sum of sines of phi, 2 phi, 3 phi vanishes at every cycle's start).
    const auto hum = retro_noise_samples(2, 0.5f, 300);
    for (std::size_t i : {0u, 100u, 200u}) EXPECT_NEAR(hum[i], 0.0f, 1e-4f) << i;
    EXPECT_NEAR(hum[25], 0.6f - 0.12f, 1e-4f);  // a quarter cycle in
    const auto hum60 = retro_noise_samples(3, 0.5f, 360);
    EXPECT_NEAR(hum60[100], 0.0f, 1e-4f);  // 3.6 cycles: one every 100 of 360 points
}

TEST(RetroPanel, CurvesOfTheModules) {
    for (float x : {-1.0f, -0.4f, 0.0f, 0.7f}) EXPECT_FLOAT_EQ(retro_distort_y(0.0f, x), x);
    for (float x : {-1.0f, -0.2f, 0.3f, 1.0f}) EXPECT_LE(std::fabs(retro_distort_y(1.0f, x)), 0.1471f);
    // Digital: hold 1 at 48 kHz and 16 bits is the clean sine; hold 48 lies flat at 0.
    for (float p : {3.0f, 17.0f, 40.0f})
        EXPECT_NEAR(retro_digital_y(1.0f, 16, 1, p), 0.9f * std::sin(2 * 3.14159265f * p / 48), 1e-3f);
    for (float p : {3.0f, 17.0f, 40.5f, 60.0f}) EXPECT_EQ(retro_digital_y(1.0f, 10, 48, p), 0.0f);
    EXPECT_EQ(retro_digital_y(1.0f, 4, 4, 13.0f), std::round(0.9f * 8 * std::sin(2 * 3.14159265f * 12 / 48)) / 8);
    // Tape: flat to about 10 kHz and 4.4 dB down at 20 kHz without amount; a bump and an early top loss with.
    EXPECT_NEAR(retro_magnetic_db(0, 1000), 0.0f, 0.05f);
    EXPECT_NEAR(retro_magnetic_db(0, 20000), -4.4f, 0.2f);
    EXPECT_NEAR(retro_magnetic_db(1, 85), 4.0f, 0.15f);
    EXPECT_NEAR(retro_magnetic_db(1, 9000), -4.4f, 0.4f);
    EXPECT_LT(retro_magnetic_db(1, 15000), -12.0f);
    // Wobble: wow at the rate plus a 6.3 Hz flutter, scaled by the amount.
    EXPECT_NEAR(retro_wobble_cents(1, 0.6f, 0), 0.6f * 16.33628f * 1.731f + 6.852002f, 1e-3f);
    EXPECT_EQ(retro_wobble_cents(0, 0.6f, 0.3f), 0.0f);
}

struct RetroRig {
    wx::Harness ui{{900, 900}};  // taller than the panel, so the noise-type list opens below its box
    PanelHost host{"retro"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("retro", {}, std::nullopt);
    std::function<void(wx::Ui&)> draw;
    RetroRig() {
        draw = [this](wx::Ui& root) {
            host.ctx().time = root.time();
            EffectPanelContext fx{root.time(), host.ctx(), nullptr, memory, 0.0, true};
            draw_retro_panel(fx, root, {0, 0, 900, 562}, command);
        };
        ui.frame(draw);
        (void)host.drain();
    }
};

TEST(RetroPanel, NoiseTypePickIsOneClosedGesture) {
    RetroRig rig;
    const float FT = 562 - 12 - 86, top = FT + 8 + 22 - 9;
    rig.ui.click({12 + 10 + 40, top + 11}, rig.draw);
    rig.ui.frames(2, rig.draw);
    (void)rig.host.drain();
    rig.ui.click({12 + 10 + 30, top + 22 + 6 + 17 * 1 + 8}, rig.draw);
    EXPECT_EQ(rig.host.value_of("noise_type"), 1.0);
    const auto ev = rig.host.drain();
    const std::uint32_t id = rig.host.id_of("noise_type");
    EXPECT_EQ(ev, (std::vector<testing::HostEvent>{{'b', id, 0.0}, {'v', id, 1.0}, {'e', id, 0.0}}));
    auto out = rig.ui.frames(2, rig.draw);
    EXPECT_NE(find_text(out, "HISS"), nullptr);
}

TEST(RetroPanel, MasterAtZeroGreysEveryModule) {
    RetroRig rig;
    set_param(rig.host.ctx(), "magnitude", 0.0);
    auto out = rig.ui.frame(rig.draw);
    for (const char* title : {"NOISE", "WOBBLE", "DISTORT", "DIGITAL", "SPACE", "MAGNETIC"}) {
        auto s = find_text(out, title);
        ASSERT_NE(s, nullptr) << title;
        EXPECT_EQ(s->fill, wx::Color::hex(0x9aa0a9)) << title;
    }
    set_param(rig.host.ctx(), "magnitude", 1.0);
    out = rig.ui.frame(rig.draw);
    EXPECT_EQ(find_text(out, "WOBBLE")->fill, wx::Color::hex(0x5b8def));
    EXPECT_EQ(find_text(out, "DIGITAL")->fill, wx::Color::hex(0x9aa0a9));  // its amount is 0 by default
    EXPECT_NE(find_text(out, "dark 15"), nullptr);
    EXPECT_NE(find_text(out, "10 bit"), nullptr);
}

}  // namespace
}  // namespace quelvor::panel
