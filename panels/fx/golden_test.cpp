// Golden images of whole panels through the panel switch, rasterised on the
// CPU. QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "test_support/effect_rig.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// An empty setup is the default, for panels whose image needs no parameters or taps of its own.
wx::GoldenResult render(std::string_view id, wx::Vec2 size, const std::function<void(PanelHost&)>& setup = {}) {
    return testing::render_panel_golden(id, size, std::string(id), setup);
}

TEST(PanelGolden, GenericPanels) {
    // All five ids share one expectation line, so the id is streamed into the message to tell them
    // apart. EXPECT rather than ASSERT lets the remaining panels run after a mismatch.
    for (const char* id : {"ott", "distortion", "gater", "shimmer", "shifter"}) {
        auto r = render(id, {900, 562});
        EXPECT_TRUE(r.matches) << id << ": " << r.message;
    }
}

TEST(PanelGolden, HalftimePanel) {
    auto r = render("halftime", {900, 562}, [](PanelHost& h) {
        // Pattern 137 is 128 + 8 + 1, so bits 0, 3 and 7 are set and cells 1, 4 and 8 are drawn as
        // on. Mode 1 is stutter, which also brings up the live SLICE knob.
        set_params(h.ctx(), {{"mode", 1.0}, {"slice_beats", 1.0}, {"pattern", 137.0}});
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, AmpPanel) {
    auto wide = render("amp", {900, 562}, [](PanelHost& h) { set_params(h.ctx(), {{"model", 2.0}, {"bass", 6.0}}); });
    EXPECT_TRUE(wide.matches) << wide.message;
}

TEST(PanelGolden, TunePanel) {
    auto r = render("tune", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"follow_project", 0.0}, {"key", 9.0}, {"scale", 13.0}, {"note_cs", 2.0},
                             {"note_ds", 0.0}, {"note_f", 0.0}, {"note_g", 0.0}, {"note_as", 0.0}});
        auto taps = new_delay_bank(4, 1024);
        // 900 points at 120 per second make 7.5 seconds. Points 380 to 460 are the rest, where 0
        // goes to the rings so that they stay in step with each other.
        for (int i = 0; i < 900; ++i) {  // a phrase: A4 slightly sharp, a rest, then a slide to C#5
            const float t = float(i) / 120.0f;
            const bool voiced = i < 380 || i > 460;
            // The slide climbs from 71 to 73 over 200 points and then holds. The target below
            // switches at point 560, where the sung note is at 72, halfway up.
            const float sung = i < 380 ? 69.3f + 0.25f * std::sin(t * 30.0f) : 71.0f + 2.0f * std::min(float(i - 460) / 200.0f, 1.0f);
            const float target = i < 380 ? 69.0f : i < 560 ? 71.0f : 73.0f;
            taps->push(0, voiced ? sung : 0.0f);
            // Keeps 30 % of the sung error: with a target of 69 and 69.3 sung, the point is 69.09.
            taps->push(1, voiced ? target + 0.3f * (sung - target) : 0.0f);
            taps->push(2, voiced ? target : 0.0f);
        }
        taps->set_readout(0, 73.2f);
        taps->set_readout(1, 73.0f);
        taps->set_readout(3, 1.0f);
        taps->set_readout(6, -14.0f);
        taps->set_readout(8, float(1u << 1));
        // Must match the 120 that turns i into seconds above.
        taps->point_rate.store(120.0f);
        h.ctx().taps = taps;
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, SaturatorPanel) {
    auto r = render("saturator", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"mode", 6.0}, {"drive_db", 14.0}, {"tilt_db", 2.0}});
        // Nothing is pushed to the ring; only the readouts differ from a new bank.
        auto taps = new_delay_bank(1, 1024);
        taps->set_readout(0, 0.42f);
        taps->set_readout(2, 2.1f);
        taps->set_readout(3, -4.2f);
        h.ctx().taps = taps;
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, TubeEqPanel) {
    auto r = render("tubeeq", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"low_boost_db", 6.0}, {"low_atten_db", 4.0}, {"high_boost_db", 4.5}, {"high_atten_db", 3.0},
                             {"high_atten_freq", 1.0}});
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, BassEnhancerPanel) {
    auto r = render("bassenh", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"freq", 120.0}, {"harmonics", 0.7}, {"bass_db", -3.0}});
        auto taps = new_delay_bank(3, 8192);
        taps->set_readout(1, 0.18f);
        h.ctx().taps = taps;
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, RetroPanel) {
    auto r = render("retro", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"digital", 0.6}, {"bits", 6.0}, {"noise", 0.5}});
        auto taps = new_delay_bank(1, 1024);
        // Two fixed sines, bounded by plus and minus 17, give an uneven trace that is the same on
        // every run, which a golden image needs.
        for (int i = 0; i < 160; ++i) taps->push(0, 14.0f * std::sin(float(i) * 0.08f) + 3.0f * std::sin(float(i) * 1.3f));
        taps->set_readout(0, 6.4f);
        taps->set_readout(1, 0.55f);
        taps->set_readout(2, 0.2f);
        h.ctx().taps = taps;
    });
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
