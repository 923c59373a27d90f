// Golden images of whole panels through the panel switch, rasterised on the
// CPU. QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "test_support/effect_rig.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

wx::GoldenResult render(std::string_view id, wx::Vec2 size, const std::function<void(PanelHost&)>& setup = {}) {
    return testing::render_panel_golden(id, size, std::string(id), setup);
}

TEST(PanelGolden, GenericPanels) {
    for (const char* id : {"ott", "distortion", "gater", "shimmer", "shifter"}) {
        auto r = render(id, {900, 562});
        EXPECT_TRUE(r.matches) << id << ": " << r.message;
    }
}

TEST(PanelGolden, HalftimePanel) {
    auto r = render("halftime", {900, 562}, [](PanelHost& h) {
        set_params(h.ctx(), {{"mode", 1.0}, {"slice_beats", 1.0}, {"pattern", 137.0}});
    });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(PanelGolden, AmpPanel) {
    auto wide = render("amp", {900, 562}, [](PanelHost& h) { set_params(h.ctx(), {{"model", 2.0}, {"bass", 6.0}}); });
    EXPECT_TRUE(wide.matches) << wide.message;
}

}  // namespace
}  // namespace quelvor::panel
