/*
 * Checks vasp_fx_display_order against the effect id table: an empty chain, a two-effect chain and
 * a chain with a repeat.
 */
#include "vasp/fxview/fx_order.h"

#include <gtest/gtest.h>

#include <numeric>

#include "dsp/vasp/presets/display_text.h"

namespace quelvor::panel {
namespace {

TEST(VaspFxOrder, ChainFirstThenTheRest) {
    std::vector<std::size_t> library(17);
    // The full order is 0 to 16, so with an empty chain the result must match the id table index
    // by index.
    std::iota(library.begin(), library.end(), 0);
    const auto ids = vasp_fx_unit_ids();
    ASSERT_EQ(ids.size(), 17u);
    const auto all = vasp_fx_display_order({}, library);
    ASSERT_EQ(all.size(), 17u);
    for (std::size_t i = 0; i < 17; ++i) EXPECT_EQ(all[i], ids[i]);
    const std::size_t chain[] = {8, 0};  // reverb, dist
    const auto order = vasp_fx_display_order(chain, library);
    ASSERT_EQ(order.size(), 17u);
    EXPECT_EQ(order[0], "reverb");
    EXPECT_EQ(order[1], "dist");
    // Effect 0 is already in the chain, so the rest starts at 1.
    EXPECT_EQ(order[2], "filter");
    EXPECT_EQ(order.back(), "pump");
    const std::size_t twice[] = {3, 3};
    EXPECT_EQ(vasp_fx_display_order(twice, library).size(), 18u);  // listed twice, then the other 16
}

}  // namespace
}  // namespace quelvor::panel
