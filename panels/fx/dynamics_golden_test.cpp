// Golden images of the dynamics, synth and stereo panels at their defaults,
// wide and narrow, through the panel switch and the CPU rasteriser.
// QUELVOR_UPDATE_GOLDENS=1 rewrites them after an intended change.
#include <gtest/gtest.h>

#include <string>

#include "test_support/effect_rig.h"

namespace quelvor::panel {
namespace {

wx::GoldenResult render(std::string_view id, wx::Vec2 size, std::string_view suffix) {
    return testing::render_panel_golden(id, size, std::string(id) + std::string(suffix));
}

TEST(DynamicsGolden, EachPanelAtDefaultsWideAndNarrow) {
    for (const char* id : {"compressor", "gate", "chorus", "imager", "synth", "transient", "drums", "limiter", "deesser", "multiband"}) {
        auto wide = render(id, {900, 562}, "");
        EXPECT_TRUE(wide.matches) << id << ": " << wide.message;
        auto narrow = render(id, {640, 420}, "_narrow");
        EXPECT_TRUE(narrow.matches) << id << " narrow: " << narrow.message;
    }
}

// The colour and tuning panels' narrow form at their defaults (their wide goldens are in golden_test.cpp).
TEST(DynamicsGolden, ColourPanelsNarrow) {
    for (const char* id : {"tune", "saturator", "tubeeq", "bassenh", "retro"}) {
        auto narrow = render(id, {640, 420}, "_narrow");
        EXPECT_TRUE(narrow.matches) << id << " narrow: " << narrow.message;
    }
}

}  // namespace
}  // namespace quelvor::panel
