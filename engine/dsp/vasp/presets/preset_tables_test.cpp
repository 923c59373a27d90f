#include "dsp/vasp/presets/preset_tables.h"

#include <gtest/gtest.h>

#include "dsp/vasp/presets/preset_lookup.h"

namespace quelvor {
namespace {

TEST(VaspPresetTables, PresetsWithoutTablesKeepTheSlots) {
    VaspState state;
    state.user.push_back(UserTable{"Mine", "a", 1, 1, ""});
    ASSERT_TRUE(load_vasp_preset_tables(**find_vasp_preset("Reese"), state));
    ASSERT_EQ(state.user.size(), 1u);
    EXPECT_EQ(state.user[0]->name, "Mine");
    auto reese = vasp_preset_state(**find_vasp_preset("Reese"));
    ASSERT_TRUE(reese);
    EXPECT_EQ(reese->preset, "Reese");
    EXPECT_TRUE(reese->user.empty());
}

TEST(VaspPresetTables, AMissingTableChangesNothing) {
    VaspPreset odd;
    odd.name = "Odd";
    odd.tables = {"No_Such_Table"};
    VaspState state;
    state.user.resize(5);
    auto r = load_vasp_preset_tables(odd, state);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "preset 'Odd' is missing its table 'No_Such_Table'");
    EXPECT_EQ(state.user.size(), 5u);
    EXPECT_EQ(vasp_preset_state(odd).error(), r.error());
}

#if __has_include("dsp/vasp/tables/user_tables.h")
TEST(VaspPresetTables, EveryFactoryTableIsEmbedded) {
    for (const VaspPreset& p : vasp_factory_presets()) {
        auto state = vasp_preset_state(p);
        ASSERT_TRUE(state) << state.error();
        EXPECT_EQ(state->user.empty(), p.tables.empty()) << p.name;
    }
    VaspState state;
    state.user.resize(5);
    state.user[2] = UserTable{"Kept", "", 1, 1, ""};
    ASSERT_TRUE(load_vasp_preset_tables(**find_vasp_preset("Rivet Gun"), state));
    ASSERT_EQ(state.user.size(), 3u);
    EXPECT_EQ(state.user[0]->name, "Rivet Gun");
    EXPECT_FALSE(state.user[1]);
    EXPECT_EQ(state.user[2]->name, "Kept");
}
#else
TEST(VaspPresetTables, WithoutTheEmbeddedSetNoTableIsFound) {
    auto gnash = vasp_preset_state(**find_vasp_preset("Gnash"));
    ASSERT_FALSE(gnash);
    EXPECT_EQ(gnash.error(), "preset 'Gnash' is missing its table 'Gnash'");
}
#endif

}  // namespace
}  // namespace quelvor
