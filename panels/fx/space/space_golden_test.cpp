// Golden images of the echo, reverb and modulation panels and of the classic
// compressor and clipper panels, through the panel switch and the CPU
// rasteriser. QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "test_support/effect_rig.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

wx::GoldenResult render(std::string_view id, wx::Vec2 size, std::string_view suffix,
                        const std::function<void(PanelHost&)>& setup = {}) {
    return testing::render_panel_golden(id, size, std::string(id) + std::string(suffix), setup);
}

TEST(SpaceGolden, EchoWideAndNarrow) {
    auto wide = render("delay", {900, 562}, "");
    EXPECT_TRUE(wide.matches) << wide.message;
    auto space = render("delay", {640, 420}, "_space_narrow", [](PanelHost& h) {
        set_params(h.ctx(), {{"style", 3.0}, {"wobble", 0.4}, {"sync", 0.75}});
    });
    EXPECT_TRUE(space.matches) << space.message;
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

TEST(SpaceGolden, ReverbWideAndShortClassic) {
    auto wide = render("reverb", {900, 562}, "");
    EXPECT_TRUE(wide.matches) << wide.message;
    auto hall = render("reverb", {640, 330}, "_hall_short", [](PanelHost& h) {
        set_params(h.ctx(), {{"algo", 2.0}, {"predelay_sync", 0.125}, {"decay_s", 3.5}});
    });
    EXPECT_TRUE(hall.matches) << hall.message;
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

TEST(SpaceGolden, ModulationPanels) {
    for (const char* id : {"phaser", "flanger", "tremolo"}) {
        auto wide = render(id, {900, 562}, "");
        EXPECT_TRUE(wide.matches) << id << ": " << wide.message;
    }
    auto tz = render("flanger", {640, 420}, "_through_zero_narrow", [](PanelHost& h) {
        set_params(h.ctx(), {{"through_zero", 1.0}, {"delay_ms", 2.0}, {"spread", 90.0}, {"sync", 4.0}});
    });
    EXPECT_TRUE(tz.matches) << tz.message;
    auto pan = render("tremolo", {640, 420}, "_autopan_narrow", [](PanelHost& h) {
        set_params(h.ctx(), {{"phase", 180.0}, {"shape", 1.0}});
    });
    EXPECT_TRUE(pan.matches) << pan.message;
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

TEST(ClassicGolden, OptoAndFetWideAndNarrow) {
    for (const char* id : {"opto", "fet"}) {
        auto wide = render(id, {900, 562}, "");
        EXPECT_TRUE(wide.matches) << id << ": " << wide.message;
        auto narrow = render(id, {640, 420}, "_narrow");
        EXPECT_TRUE(narrow.matches) << id << " narrow: " << narrow.message;
    }
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

// Taps as a running engine would leave them: a level that swells and falls,
// its output held lower, the reduction between them and a key level.
std::shared_ptr<DelayBank> live_taps(std::size_t rings) {
    auto bank = new_delay_bank(rings, 1024);
    for (int i = 0; i < 1024; ++i) {
        const float in = 0.05f + 0.6f * (0.5f + 0.5f * std::sin(static_cast<float>(i) * 0.05f));
        const float gr = std::max(0.0f, 20.0f * std::log10(in / 0.2f)) * 0.6f;
        bank->push(0, in);
        bank->push(1, in * std::pow(10.0f, -gr / 20.0f));
        bank->push(2, gr);
        if (rings > 3) bank->push(3, in * 0.7f);
    }
    return bank;
}

TEST(ClassicGolden, BusCompressorAndClipper) {
    for (const char* id : {"buscomp", "clipper"}) {
        auto wide = render(id, {900, 562}, "");
        EXPECT_TRUE(wide.matches) << id << ": " << wide.message;
    }
    auto keyed = render("buscomp", {640, 420}, "_keyed_narrow", [](PanelHost& h) {
        set_params(h.ctx(), {{"sc_external", 1.0}, {"threshold_db", -20.0}, {"auto_release", 0.0}});
        h.ctx().taps = live_taps(4);
        h.ctx().taps->set_readout(0, 4.2f);
    });
    EXPECT_TRUE(keyed.matches) << keyed.message;
    auto clipping = render("clipper", {640, 420}, "_live_narrow", [](PanelHost& h) {
        set_params(h.ctx(), {{"delta", 1.0}, {"shape", 0.6}, {"input_db", 6.0}});
        h.ctx().taps = live_taps(3);
        h.ctx().taps->set_readout(0, 3.5f);
        h.ctx().taps->set_readout(1, 1.3f);
    });
    EXPECT_TRUE(clipping.matches) << clipping.message;
}

}  // namespace
}  // namespace quelvor::panel
