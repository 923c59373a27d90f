/*
 * Pins the synth's parameter table: how many rows of each kind and unit it has, which row number
 * each key sits on, and how values map to 0..1 positions and back. The tests index the table with
 * literal row numbers and compare exact counts, so adding, removing or moving a row means updating
 * these numbers along with the table. They share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "dsp/vasp/params.h"

namespace quelvor {
namespace {

// A missing key is recorded as a failure, but the test goes on with row 0, so further mismatches
// for that key may really describe row 0.
std::size_t row_of(const char* key) {
    auto r = vasp_param_index(key);
    EXPECT_TRUE(r.has_value()) << key;
    return r.value_or(0);
}

TEST(VaspParams, TableHasTheRowsKindsAndUnitsOfTheSynth) {
    auto table = vasp_param_table();
    ASSERT_EQ(table.size(), 501u);
    std::map<std::string, int> units;
    // Indexed by the numeric value of the kind. The four expected totals are 295 + 30 + 37 + 139 =
    // 501, which accounts for each row once.
    int kinds[4] = {};
    for (std::size_t i = 0; i < table.size(); ++i) {
        ++units[std::string(table[i].unit)];
        ++kinds[static_cast<int>(vasp_param_kind(i))];
        EXPECT_LE(table[i].min, table[i].max) << table[i].key;
    }
    EXPECT_EQ(units[""], 214);
    EXPECT_EQ(units["enum"], 139);
    EXPECT_EQ(units["bool"], 37);
    EXPECT_EQ(units["ms"], 31);
    EXPECT_EQ(units["Hz"], 27);
    EXPECT_EQ(units["slot"], 17);
    EXPECT_EQ(kinds[0], 214 + 31 + 27 + 9 + 7 + 4 + 1 + 1 + 1);
    EXPECT_EQ(kinds[1], 17 + 5 + 4 + 4);
    EXPECT_EQ(kinds[2], 37);
    EXPECT_EQ(kinds[3], 139);
}

TEST(VaspParams, RowNumbersTheEngineUsesNameTheRightKeys) {
    struct Case { std::size_t row; const char* key; };
    // Group functions count from 0 while keys count from 1, so osc(2) is osc3 and lfo_s1 + 15 is
    // lfo4_s16. That last case also needs the step rows to be adjacent.
    const Case cases[] = {
        {vasp_row::level_db, "level_db"}, {vasp_row::soft_clip, "soft_clip"},
        {vasp_row::osc(0) + vasp_row::osc_on, "osc1_on"}, {vasp_row::osc(2) + vasp_row::osc_route, "osc3_route"},
        {vasp_row::sub_route, "sub_route"}, {vasp_row::noise_route, "noise_route"},
        {vasp_row::filter(1) + vasp_row::filter_mix, "filter2_mix"},
        {vasp_row::env(3) + vasp_row::env_release_curve, "env4_release_curve"},
        {vasp_row::lfo(3) + vasp_row::lfo_s1 + 15, "lfo4_s16"}, {vasp_row::mod(31) + vasp_row::mod_via, "mod32_via"},
        {vasp_row::fx_comp_threshold_db, "fx_comp_threshold_db"}, {vasp_row::fx_reverb_mix, "fx_reverb_mix"},
        {vasp_row::fx_shimmer_freeze, "fx_shimmer_freeze"}, {vasp_row::fx_resonator_on, "fx_resonator_on"},
        {vasp_row::fx_delay_on, "fx_delay_on"}, {500, "fx_pump_trigger"},
    };
    for (const Case& c : cases) EXPECT_EQ(vasp_param_table()[c.row].key, c.key) << c.row;
    // An effect unit's on row is 362 plus its offset and its position row follows directly.
    // Default positions are 1 to 17 in unit order, so an untouched patch has no ties.
    for (std::size_t u = 0; u < 17; ++u) {
        auto on = vasp_param_table()[362 + fx_unit_row_offsets[u]].key;
        auto pos = vasp_param_table()[363 + fx_unit_row_offsets[u]].key;
        EXPECT_TRUE(on.ends_with("_on")) << on;
        EXPECT_TRUE(pos.ends_with("_pos")) << pos;
        EXPECT_EQ(vasp_param_table()[363 + fx_unit_row_offsets[u]].default_value, static_cast<double>(u + 1));
    }
}

TEST(VaspParams, KeyLookupIsExact) {
    EXPECT_EQ(vasp_param_index("filter1_cutoff"), std::optional<std::uint16_t>(88));
    EXPECT_FALSE(vasp_param_index("Filter1_cutoff"));
    EXPECT_FALSE(vasp_param_index(" filter1_cutoff"));
    EXPECT_FALSE(vasp_param_index(""));
    // Each key has to find its own row, which also rules out duplicate keys.
    for (std::size_t i = 0; i < 501; ++i) EXPECT_EQ(vasp_param_index(vasp_param_table()[i].key), i);
}

// Value to position and back for every kind of law the rows use.
TEST(VaspParams, ValueLaws) {
    struct Case { const char* key; float value; float position; };
    // The midpoints tell the laws apart. Exponential gives the geometric mean, sqrt(20 * 20000) =
    // 632.456. Cube gives 0.5^3 = 0.125 of the span, so a range of 1 to 15000 ms gives 1 + 14999 *
    // 0.125 = 1875.875.
    const Case cases[] = {
        {"filter1_cutoff", 20.0f, 0.0f},             // Hz, exponential
        {"filter1_cutoff", 632.456f, 0.5f},
        {"filter1_cutoff", 20000.0f, 1.0f},
        {"filter1_cutoff", 5.0f, 0.0f},              // below the minimum
        {"env1_decay_ms", 1875.875f, 0.5f},          // ms, cube
        {"env1_attack_ms", 1250.0f, 0.5f},
        {"mono_below", 250.0f, 0.5f},                // Hz from 0: linear
        {"fx_shifter_hz", 1000.0f, 0.75f},           // Hz from below 0: linear
        {"fx_shimmer_decay_s", std::sqrt(12.0f), 0.5f},  // s, exponential
        {"fx_eq_mid_q", 4.1f, 0.5f},                 // Q, linear
        {"level_db", -6.0f, 0.5f},                   // dB, linear
        {"fine", 50.0f, 0.75f},                      // cents
        {"voices", 16.5f, 0.5f},                     // stepped, linear
        {"mod1_dst", 51.0f, 0.2f},                   // choice, linear
        {"glide_legato", 1.0f, 1.0f},                // toggle
        {"osc1_width", 2.0f, 1.0f},                  // plain number
    };
    for (const Case& c : cases) {
        std::size_t row = row_of(c.key);
        EXPECT_NEAR(vasp_param_to_normalized(row, c.value), c.position, 2e-5f) << c.key << " " << c.value;
        // A value clamped to the minimum can't be recovered from its position, so 5 Hz is checked
        // one way. Voices must come back as 16.5, so stepped rows aren't rounded here.
        if (c.position > 0.0f && c.value >= vasp_param_table()[row].min) {
            EXPECT_NEAR(vasp_param_from_normalized(row, c.position), c.value, std::fabs(c.value) * 1e-4f + 1e-3f)
                << c.key;
        }
    }
    EXPECT_NEAR(vasp_param_from_normalized(row_of("env1_decay_ms"), 0.5f), 1875.875f, 0.01f);
    // NaN lands on position 0, and positions outside 0..1 are held to the exact range ends.
    EXPECT_EQ(vasp_param_to_normalized(88, std::nanf("")), 0.0f);
    EXPECT_EQ(vasp_param_from_normalized(88, 2.0f), 20000.0f);
    EXPECT_EQ(vasp_param_from_normalized(88, -1.0f), 20.0f);
}

TEST(VaspParams, PositionRoundTripsOnEveryRow) {
    for (std::size_t row = 0; row < 501; ++row)
        for (float p : {0.0f, 0.1f, 0.37f, 0.5f, 0.9f, 1.0f}) {
            // Toggles and choices must keep the fraction too: if 0.37 were rounded to off, it
            // would come back as 0.
            float v = vasp_param_from_normalized(row, p);
            EXPECT_NEAR(vasp_param_to_normalized(row, v), p, 1e-4f) << vasp_param_table()[row].key << " " << p;
        }
}

TEST(VaspParams, RangesUseTheThreeMappings) {
    // Indexed by mapping: 0 linear, 1 exponential, 2 cube. The expected counts are 444, 26 and 31.
    int counts[3] = {};
    for (const RowRange& r : vasp_param_ranges()) ++counts[static_cast<int>(r.mapping)];
    EXPECT_EQ(counts[1], 27 - 2 + 1);  // Hz rows above 0 and the one s row
    EXPECT_EQ(counts[2], 31);
    EXPECT_EQ(counts[0], 501 - 26 - 31);
}

TEST(VaspParams, ModulationDestinations) {
    auto d = vasp_mod_destinations();
    ASSERT_EQ(d.size(), 146u);
    // Entries count from 1, so the list is read at entry - 1 and entry 0 must not be passed.
    auto key = [&](std::size_t entry) { return vasp_param_table()[d[entry - 1]].key; };
    EXPECT_EQ(key(1), "osc1_pos");
    EXPECT_EQ(key(10), "osc2_pos");
    EXPECT_EQ(key(28), "sub_level");
    EXPECT_EQ(key(33), "filter1_cutoff");
    EXPECT_EQ(key(43), "filter_balance");
    EXPECT_EQ(key(46), "level_db");
    EXPECT_EQ(key(47), "glide_ms");
    EXPECT_EQ(key(67), "env4_release_ms");
    EXPECT_EQ(key(71), "lfo4_rate");
    EXPECT_EQ(key(72), "fx_dist_drive_db");
    EXPECT_EQ(key(106), "fx_comp_amount");
    EXPECT_EQ(key(115), "fx_reverb_mix");
    EXPECT_EQ(key(122), "fx_shimmer_mix");
    EXPECT_EQ(key(146), "fx_pump_mix");
    // Stepped, toggle and choice rows must stay out of the destination list.
    for (auto row : d) EXPECT_EQ(vasp_param_kind(row), VaspParamKind::continuous);
}

TEST(VaspParams, SourceKeys) {
    auto k = vasp_mod_source_keys();
    ASSERT_EQ(k.size(), 23u);
    // The key list is indexed by the enum's value, so both must keep the same order.
    EXPECT_EQ(k[static_cast<int>(VaspModSource::macro1)], "macro1");
    EXPECT_EQ(k[static_cast<int>(VaspModSource::note_slide)], "note_slide");
}

}  // namespace
}  // namespace quelvor
