#include <gtest/gtest.h>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/engine.h"
#include "dsp/vasp/tables/cache.h"
#include "dsp/vasp/tables/table_info.h"

namespace quelvor {
namespace {

TEST(EngineTables, OscillatorsPlayTheSharedBuiltinTables) {
    VaspEngine e = new_vasp();
    WavetablePtr basic = cached_builtin_wavetable(0);
    EXPECT_EQ(e.fallback, basic);
    EXPECT_EQ(e.osc_tables[0], basic);
    vasp_apply_params(e, ParamMap{{"osc1_table", 21.0}, {"osc2_table", 160.0}, {"osc3_table", 500.0}});
    EXPECT_EQ(e.osc_tables[0], cached_builtin_wavetable(21));
    EXPECT_EQ(e.osc_tables[0]->frames, 64u);
    EXPECT_EQ(e.osc_tables[1], basic) << "an empty user slot plays table 0";
    // Basic Shapes keeps the levels the oscillator rows were tuned to: every frame peaks at 1.
    for (std::size_t f = 0; f < 4; ++f) {
        float peak = 0.0f;
        for (std::size_t s = 0; s < 2048; ++s) peak = std::max(peak, std::fabs(basic->cycle(0, f)[s]));
        EXPECT_NEAR(peak, 1.0f, 1e-3f) << f;
    }
}

TEST(EngineTables, ChoiceListNamesTheSameTables) {
    auto names = vasp_table_names();
    for (std::size_t i = 0; i < builtin_table_count; ++i) EXPECT_EQ(names[i], builtin_table_info(i).name) << i;
}

}  // namespace
}  // namespace quelvor
