/*
 * Compares the display texts with exact strings, so a change in wording, rounding or a default
 * value shows up here. Small case tables feed a key and a number, or a unit and a patch, through
 * the public functions. Patches start empty, which makes the expected lines depend on the table's
 * defaults, and then get just the values or routes a case needs. The macro cases build their
 * routes with set_vasp_mod_route first, since the labels are read from active routes.
 */
#include "dsp/vasp/presets/display_text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"

namespace quelvor {
namespace {

// The key must exist, as the optional is dereferenced without a check.
std::size_t row(std::string_view key) { return *vasp_param_index(key); }

TEST(VaspDisplayText, NumbersAndValues) {
    // Covers the edges of each rounding band. -2.345 scales to -234.5 and rounds away from zero to
    // -2.35, while -0.0004 rounds to negative zero and must lose its sign.
    struct Num {
        double v;
        const char* text;
    } numbers[] = {{0.123456, "0.123"}, {45.67, "45.7"}, {123.4, "123"}, {2.5, "2.5"}, {1, "1"}, {-0.0004, "0"},
                   {0.0005, "0.001"}, {-2.345, "-2.35"}, {99.95, "100"}, {1e-9, "0"}};
    for (const auto& n : numbers) EXPECT_EQ(display_number(n.v), n.text) << n.v;
    // Neither very large nor very small numbers may switch to exponent form.
    EXPECT_EQ(plain_number(1e21), "1000000000000000000000");
    EXPECT_EQ(plain_number(0.000012), "0.000012");

    // Includes values a row wouldn't normally hold: NaN on a stepped row reads 0, a choice past
    // the last label reads "?", a negative choice takes the first label, and a toggle at exactly
    // 0.5 is still off.
    struct Case {
        const char* key;
        double value;
        const char* text;
    } cases[] = {
        {"fx_filter_cutoff", 2000, "2 kHz"},   {"fx_filter_cutoff", 999.96, "1000 Hz"},
        {"fx_filter_cutoff", 20000, "20 kHz"}, {"filter1_cutoff", 1500, "1.5 kHz"},
        {"glide_ms", 0, "0 ms"},               {"env1_decay_ms", 1500, "1.5 s"},
        {"env1_decay_ms", 15000, "15 s"},      {"env1_decay_ms", 1234.5, "1.23 s"},
        {"level_db", -6, "-6 dB"},             {"level_db", -0.5, "-0.5 dB"},
        {"level_db", 0.1234, "0.123 dB"},      {"voices", 12, "12"},
        {"osc1_octave", -2.5, "-3"},           {"osc1_octave", NAN, "0"},
        {"mode", 2, "legato"},                 {"mode", 99, "?"},
        {"mode", -3, "poly"},                  {"fx_shimmer_decay_s", 6, "6"},
        {"pitch", 7, "7 st"},                  {"fine", -12.5, "-12.5 ct"},
        {"osc1_on", 0.6, "on"},                {"osc1_on", 0.5, "off"},
        {"osc1_table", 161, "User 2"},         {"fx_comp_ratio", 3, "3"},
        {"mod1_dst", 1, "osc1_pos"},           {"lfo1_sync", 9, "1/8d"},
    };
    for (const auto& c : cases) EXPECT_EQ(vasp_value_text(row(c.key), c.value), c.text) << c.key << " " << c.value;
}

TEST(VaspDisplayText, ModulationAmounts) {
    // 12.5 and 13.5 percent give 12 and 14, which shows halves going to even, unlike the other
    // numbers. fx_shifter_hz and mono_below reach 0 or lower, so they show their plain span: half
    // of 4000 is "+2000".
    struct Case {
        const char* key;
        double amount;
        const char* text;
    } cases[] = {
        {"filter1_cutoff", 0.5, "+4.98 oct"}, {"filter1_cutoff", -0.25, "-2.49 oct"},
        {"env1_attack_ms", 0.5, "+50% of range"}, {"env1_attack_ms", 0.125, "+12% of range"},
        {"env1_attack_ms", 0.135, "+14% of range"}, {"level_db", 0.1, "+6 dB"},
        {"fx_shifter_hz", 0.5, "+2000"},      {"pitch", -0.5, "-24 st"},
        {"fine", 0.25, "+50 ct"},             {"osc1_pos", 0.25, "+0.25"},
        {"mono_below", 0.5, "+250"},          {"osc1_level", 0, "+0"},
    };
    for (const auto& c : cases) EXPECT_EQ(vasp_mod_amount_text(row(c.key), c.amount), c.text) << c.key;
}

TEST(VaspDisplayText, EnvelopesAndMacros) {
    // An empty patch reads as the table's defaults, and the default hold doesn't appear in the
    // line.
    VaspPatch p;
    EXPECT_EQ(envelope_summary_text(p, 0), "A 2 ms D 300 ms S 1 R 120 ms");
    p["env1_hold_ms"] = 50;
    EXPECT_EQ(envelope_summary_text(p, 0), "A 2 ms D 300 ms S 1 R 120 ms hold 50 ms");
    EXPECT_EQ(envelope_summary_text(p, 3), "A 2 ms D 400 ms S 0 R 200 ms");

    VaspPatch m;
    ASSERT_TRUE(set_vasp_mod_route(m, "macro1", "osc1_pos", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro1", "osc2_pos", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro1", "filter1_cutoff", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro1", "fx_delay_mix", 0.5, std::nullopt));
    // Here macro3 is the via and lfo1 the source, so macro3 gets a line in macro_texts but an
    // empty label.
    ASSERT_TRUE(set_vasp_mod_route(m, "lfo1", "pitch", 0.5, "macro3"));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro2", "fx_dist_drive_db", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro2", "fx_chorus_rate_hz", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(m, "macro4", "osc1_warp_amt", 0.5, std::nullopt));
    m["macro2"] = 0.12345;
    // The full list keeps both "wave" entries in route order. The label drops the repeat, so
    // "cutoff" becomes its second name and "delay" no longer fits.
    EXPECT_EQ(macro_target_names(m, 0), (std::vector<std::string>{"wave", "wave", "cutoff", "delay"}));
    EXPECT_EQ(macro_targets_label(m, 0), "wave + cutoff");
    EXPECT_EQ(macro_targets_label(m, 2), "");
    EXPECT_EQ(macro_texts(m), (std::vector<std::string>{"macro1 = 0 (wave + cutoff)", "macro2 = 0.123 (drive + rate)",
                                                         "macro3 = 0 ()", "macro4 = 0 (warp)"}));
    VaspPatch v;
    ASSERT_TRUE(set_vasp_mod_route(v, "macro1", "voices", 0.5, std::nullopt).has_value() == false);  // not a destination
    // The refused "voices" route must leave nothing behind, or its name would show up in the label
    // below.
    ASSERT_TRUE(set_vasp_mod_route(v, "macro1", "level_db", 0.5, std::nullopt));
    ASSERT_TRUE(set_vasp_mod_route(v, "macro1", "filter1_res", 0.5, std::nullopt));
    EXPECT_EQ(macro_targets_label(v, 0), "db + resonance");  // only trailing "_db" goes, and "db" is the whole tail
}

TEST(VaspDisplayText, EffectUnitsAndOrder) {
    VaspPatch p;
    auto order = fx_chain_order(p);
    for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], i);
    // All units are off by default, so there is nothing to summarise although the order still
    // lists all 17.
    EXPECT_TRUE(fx_unit_summaries(p, order).empty());
    p["fx_reverb_pos"] = 3;
    p["fx_pump_pos"] = 1;
    order = fx_chain_order(p);
    // Units default to positions 1 to 17. Moving reverb (8) to 3 and pump (16) to 1 makes two
    // ties: 0 and 16 at position 1, then 2 and 8 at position 3. The lower number leads in each.
    EXPECT_EQ(std::vector<std::size_t>(order.begin(), order.begin() + 6), (std::vector<std::size_t>{0, 16, 1, 2, 8, 3}));
    EXPECT_TRUE(fx_pos_less(p, 2, 8));   // both at 3: the lower unit first
    EXPECT_FALSE(fx_pos_less(p, 8, 2));
    EXPECT_TRUE(fx_pos_less(p, 16, 1));

    // Each unit has at least one case with default values. The extra ones cover the branches:
    // multiband mode, delay sync with ping-pong, and freeze.
    struct Case {
        std::size_t unit;
        VaspPatch patch;
        const char* text;
    } cases[] = {
        {0, {}, "dist soft 12 dB mix 1"},
        {1, {}, "filter lp 2 kHz res 0.2"},
        {2, {}, "chorus 0.6 Hz depth 3 ms mix 0.4"},
        {3, {}, "phaser 0.4 Hz mix 0.5"},
        {4, {}, "flanger 0.25 Hz fb 0.5 mix 0.5"},
        {5, {}, "eq low 0 dB @ 120 Hz, mid 0 dB @ 1 kHz, high 0 dB @ 7 kHz"},
        {6, {}, "comp -18 dB 3:1"},
        {6, {{"fx_comp_mode", 1}}, "multiband comp amount 0.5 mix 1"},
        {7, {}, "delay 350 ms fb 0.35 mix 0.25"},
        {7, {{"fx_delay_sync", 9}, {"fx_delay_ping_pong", 1}}, "delay 1/8d fb 0.35 ping-pong mix 0.25"},
        {8, {}, "reverb size 0.6 mix 0.2"},
        {9, {}, "shimmer octave decay 6 s mix 0.3"},
        {9, {{"fx_shimmer_freeze", 1}}, "shimmer octave frozen decay 6 s mix 0.3"},
        {10, {}, "dimension amount 0.6 mix 0.6"},
        {11, {}, "shifter shift 20 Hz mix 0.5"},
        {12, {}, "resonator fifths 0 st mix 0.4"},
        {13, {}, "gate gallop 1/16 depth 1"},
        {14, {}, "tape stop 0"},
        {15, {}, "wah bp up mix 1"},
        {16, {}, "pump sidechain 1/4 depth 0.8"},
    };
    for (const auto& c : cases) EXPECT_EQ(fx_unit_summary(c.patch, c.unit), c.text) << c.unit;
    // At position 9 dist ties with reverb and still comes after eq at 6, so the summaries follow
    // the chain rather than the unit numbers.
    VaspPatch on{{"fx_eq_on", 1}, {"fx_dist_on", 1}, {"fx_dist_pos", 9}};
    auto chain = fx_chain_order(on);
    EXPECT_EQ(fx_unit_summaries(on, chain),
              (std::vector<std::string>{"eq low 0 dB @ 120 Hz, mid 0 dB @ 1 kHz, high 0 dB @ 7 kHz",
                                        "dist soft 12 dB mix 1"}));
    // The name is quoted as given and the ids are listed in unit order, so adding or renaming a
    // unit changes this text.
    EXPECT_EQ(unknown_fx_unit_text("vocoder"),
              "unknown effects unit 'vocoder'. Units: dist, filter, chorus, phaser, flanger, eq, comp, delay, reverb, "
              "shimmer, dimension, shifter, resonator, gate, tape, wah, pump");
}

TEST(VaspDisplayText, SearchWords) {
    // Runs of blanks, tabs included, make no empty words, and the key lowercases the text and
    // drops the hyphen.
    EXPECT_EQ(search_words("   Warm  \t PAD-2   "), (std::vector<std::string>{"warm", "pad2"}));
    // A lone "-" is a word whose key is empty, which differs from blank text giving no words at
    // all.
    EXPECT_EQ(search_words("- a"), (std::vector<std::string>{"", "a"}));
    EXPECT_TRUE(search_words("   ").empty());
    EXPECT_TRUE(search_words("").empty());
}

}  // namespace
}  // namespace quelvor
