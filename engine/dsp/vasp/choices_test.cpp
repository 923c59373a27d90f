#include <gtest/gtest.h>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/params.h"

namespace quelvor {
namespace {

std::size_t row(const char* key) { return vasp_param_index(key).value(); }

TEST(VaspChoices, EveryChoiceRowHasALabelPerValue) {
    auto table = vasp_param_table();
    int with_list = 0;
    for (std::size_t r = 0; r < table.size(); ++r) {
        auto labels = vasp_param_choices(r);
        if (vasp_param_kind(r) != VaspParamKind::choice) {
            EXPECT_FALSE(labels) << table[r].key;
            continue;
        }
        ASSERT_TRUE(labels) << table[r].key;
        ++with_list;
        if (table[r].key.ends_with("_dst")) {
            EXPECT_EQ(labels->size(), 147u);
        } else {
            EXPECT_EQ(labels->size(), static_cast<std::size_t>(table[r].max) + 1) << table[r].key;
        }
    }
    EXPECT_EQ(with_list, 139);
    EXPECT_EQ(vasp_table_names().size(), 163u);
    EXPECT_EQ(vasp_table_names()[0], "Basic Shapes");
    EXPECT_EQ(vasp_table_names()[159], "Shift Register");
    EXPECT_EQ((*vasp_param_choices(row("fx_gate_rate")))[13], "1/16");
    EXPECT_EQ((*vasp_param_choices(row("lfo1_sync")))[0], "off");
}

TEST(VaspChoices, NamesResolveForgivingly) {
    struct Case { const char* key; const char* text; double value; };
    const Case cases[] = {
        {"filter1_type", "LP-24", 1}, {"filter1_type", "lp24", 1}, {"filter1_type", "lowpass24", 1},
        {"filter1_type", "lp4", 1},   {"filter1_type", "Moog", 7}, {"filter1_type", "vowel", 9},
        {"filter1_type", "not", 5},   {"fx_filter_type", "lp", 0}, {"lfo2_shape", "saw", 2},
        {"sub_shape", "saw", 2},      {"lfo2_shape", "noise", 6},  {"lfo2_shape", "sample", 5},
        {"lfo1_sync", "1bar", 3},     {"lfo1_sync", "free", 0},    {"lfo1_sync", "1/4", 7},
        {"lfo1_sync", "1/4D", 6},     {"lfo1_sync", "1-8D", 9},    {"lfo1_sync", "18d", 9},
        {"mod1_src", "MW", 12},       {"mod1_src", "ampenv", 1},   {"mod1_src", "none", 0},
        {"mod1_dst", "cutoff", 33},   {"osc1_table", "user 2", 161}, {"osc1_table", "BASICSHAPES", 0},
        {"osc2_warp", "pd", 8},
    };
    for (const Case& c : cases) {
        auto r = resolve_vasp_choice(row(c.key), c.text);
        ASSERT_TRUE(r.has_value()) << c.key << " " << c.text << ": " << r.error();
        EXPECT_EQ(*r, c.value) << c.key << " " << c.text;
    }
}

TEST(VaspChoices, FailuresNameWhatIsValid) {
    struct Case { const char* key; const char* text; const char* message; };
    const Case cases[] = {
        {"filter1_type", "band",
         "'band' is not a choice for filter1_type. Use one of: lp12, lp24, hp12, hp24, bp, notch, peak, ladder, comb, "
         "formant"},
        {"fx_filter_type", "lowpass", "'lowpass' is not a choice for fx_filter_type. Use one of: lp, hp, bp, notch"},
        {"lfo1_shape", "s",
         "'s' is not a choice for lfo1_shape. Use one of: sine, triangle, saw_up, saw_down, square, sample_hold, "
         "smooth_random, steps"},
        {"mod1_dst", "osc1_unison", "'osc1_unison' is not a choice for mod1_dst. See fx_params with all=true"},
        {"osc1_table", "zzz", "'zzz' is not a choice for osc1_table. See synth_tables"},
        {"osc1_level", "loud", "'osc1_level' is a number, not a named choice"},
        {"mode", "", "'' is not a choice for mode. Use one of: poly, mono, legato"},
    };
    for (const Case& c : cases) {
        auto r = resolve_vasp_choice(row(c.key), c.text);
        ASSERT_FALSE(r.has_value()) << c.key << " " << c.text;
        EXPECT_EQ(r.error(), c.message);
    }
    auto some = resolve_vasp_choice(row("mod1_dst"), "filter");
    ASSERT_FALSE(some.has_value());
    EXPECT_TRUE(some.error().starts_with("'filter' is not a choice for mod1_dst. Use one of: filter1_cutoff, "))
        << some.error();
    EXPECT_EQ(some.error().find("osc1_pos"), std::string::npos);
}

}  // namespace
}  // namespace quelvor
