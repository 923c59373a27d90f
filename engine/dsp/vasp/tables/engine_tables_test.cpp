#include <gtest/gtest.h>

#include <algorithm>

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

TEST(EngineTables, HandedOverTablesPlayAndTheOldOnesGoBack) {
    VaspEngine e = new_vasp();
    auto handover = [](std::size_t a, std::size_t b) {
        VaspTableHandover h;
        h.index = {a, b, VaspTableHandover::none};
        h.tables = {cached_builtin_wavetable(a), cached_builtin_wavetable(b), nullptr};
        return h;
    };
    VaspTableHandover first = handover(5, 6);
    vasp_take_table_handover(e, first);
    vasp_apply_params(e, ParamMap{{"osc1_table", 5.0}, {"osc2_table", 6.0}, {"osc3_table", 161.0}});
    EXPECT_EQ(e.osc_tables[0], first.tables[0]);
    EXPECT_EQ(e.osc_tables[1], first.tables[1]);
    EXPECT_EQ(e.osc_tables[2], e.fallback) << "an empty user slot plays table 0";
    // The host moved on to a table not handed over yet: the old one plays on.
    vasp_apply_params(e, ParamMap{{"osc1_table", 9.0}, {"osc2_table", 6.0}, {"osc3_table", 161.0}});
    EXPECT_EQ(e.osc_tables[0], first.tables[0]);
    // Its handover arrives: the new table plays, and what the engine let go
    // of travels back with the message.
    VaspTableHandover second = handover(9, 6);
    vasp_take_table_handover(e, second);
    EXPECT_EQ(e.osc_tables[0], second.tables[0]);
    EXPECT_EQ(e.osc_tables[1], second.tables[1]);
    EXPECT_NE(std::find(second.released.begin(), second.released.end(), first.tables[0]), second.released.end());
    const WavetablePtr old = first.tables[0];
    first = VaspTableHandover{};
    second = VaspTableHandover{};
    EXPECT_EQ(old.use_count(), 1) << "the engine kept a table it no longer plays";
    // A value back on a handed-over table needs no new handover.
    vasp_apply_params(e, ParamMap{{"osc1_table", 6.0}, {"osc2_table", 6.0}, {"osc3_table", 161.0}});
    EXPECT_EQ(e.osc_tables[0], e.osc_tables[1]);
    // The main thread sees user slots everywhere before the engine has moved:
    // the engine keeps holding what it plays, so moving to the user slot later
    // does not drop the last reference on the audio thread.
    const WavetablePtr six = e.osc_tables[1];
    {
        VaspTableHandover users;
        vasp_take_table_handover(e, users);
    }
    EXPECT_EQ(e.osc_tables[1], six);
    EXPECT_GE(six.use_count(), 3) << "the oscillators and the handed list hold table 6";
    vasp_apply_params(e, ParamMap{{"osc1_table", 160.0}, {"osc2_table", 161.0}, {"osc3_table", 161.0}});
    EXPECT_EQ(e.osc_tables[0], e.fallback);
    EXPECT_GE(six.use_count(), 2) << "the engine let go of its last table 6 on the audio thread";
}

TEST(EngineTables, ChoiceListNamesTheSameTables) {
    auto names = vasp_table_names();
    for (std::size_t i = 0; i < builtin_table_count; ++i) EXPECT_EQ(names[i], builtin_table_info(i).name) << i;
}

}  // namespace
}  // namespace quelvor
