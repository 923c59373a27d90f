/*
 * Runs the band-add command, the migration of old parameter maps and the two band writers, and
 * checks the maps they leave behind. The command tests build a context around a map, send JSON
 * text through eq_command and read both the answer and ctx.params, since the command writes into
 * the caller's context. Number comparisons are exact, so defaults and limits must match to the
 * last bit. Answers and keys count bands from 1, while the C++ calls take an index from 0.
 */
#include "commands/eq/eq_command.h"

#include <gtest/gtest.h>

#include <string>

#include "dsp/eq/eq_band.h"

namespace quelvor {
namespace {

// The full present-day map: 4 global keys plus a key for each field of each band. Frequency is the
// one field whose default depends on the band; the others come from the field's row.
ParamMap fresh_eq_map() {
    ParamMap p{{"output_db", 0}, {"auto_gain", 0}, {"scale", 1}, {"solo_band", 0}};
    for (int b = 0; b < k_eq_bands; ++b)
        for (int f = 0; f < k_eq_band_fields; ++f)
            p[std::string(eq_band_key(b, f).view())] =
                f == k_eq_freq ? k_eq_default_freqs[b] : k_eq_field_rows[f].default_value;
    return p;
}

// The map is taken by value and moved in, so a caller's own copy stays untouched when a command
// changes ctx.params.
CommandContext eq_context(ParamMap p = fresh_eq_map()) {
    CommandContext ctx;
    ctx.builtin = "eq";
    ctx.label = "eq";
    ctx.params = std::move(p);
    return ctx;
}

// Goes through eq_command and not straight to eq_band_add, so the built-in and name checks run as
// well. The text must be valid JSON, because the parse result is dereferenced at once.
CommandOutcome add(CommandContext& ctx, const char* args) { return eq_command("eq_band_add", *json::parse(args), ctx); }

double at(const CommandContext& ctx, const char* k) { return ctx.params.at(k); }

TEST(EqBandAdd, WritesTheFirstFreeBandAndAnswersIt) {
    CommandContext ctx = eq_context();
    CommandOutcome out = add(ctx, R"({"freq": 1000})");
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    // Only freq was given, so the rest shows the defaults: a bell gets a Q of 1. Bypass is not
    // part of the answer and is checked in the map below.
    json::Value expect = *json::parse(R"({"band": 1, "prefix": "b1", "plugin": "plugin", "type": "bell",
        "freq": 1000.0, "gain": 0.0, "q": 1.0, "slope": 12.0, "place": "stereo", "dyn_thresh": -30.0,
        "dyn_range": 0.0})");
    EXPECT_EQ(out.value(), expect);
    EXPECT_EQ(at(ctx, "b1_on"), 1.0);
    EXPECT_EQ(at(ctx, "b1_type"), 0.0);
    EXPECT_EQ(at(ctx, "b1_freq"), 1000.0);
    EXPECT_EQ(at(ctx, "b1_bypass"), 0.0);
}

TEST(EqBandAdd, NamesNumbersAndLimits) {
    // Names match whatever their case, spaces or hyphens, and have synonyms: "High-Pass" is
    // low_cut. Numbers are rounded, then limited: type 2.6 becomes 3 (low_cut), 9 becomes 7
    // (tilt), place 4.4 becomes 4 (side). A null type or a text Q counts as not given, but a Q of
    // 0 is a number and is raised to 0.05. Slopes go to a permitted step, so 15 gives 12 and 100
    // gives 96.
    struct Case {
        const char* args;
        const char* type;
        const char* place;
        double freq, gain, q, slope;
    } cases[] = {
        {R"({"type": "High-Pass", "freq": 40})", "low_cut", "stereo", 40, 0, 0.7071067811865476, 12},
        {R"({"type": "Low Shelf", "freq": 100, "gain": 3})", "low_shelf", "stereo", 100, 3, 0.7071067811865476, 12},
        {R"({"type": "notch", "freq": 100})", "notch", "stereo", 100, 0, 4, 12},
        {R"({"type": "TILTSHELF", "freq": 100})", "tilt", "stereo", 100, 0, 0.5, 12},
        {R"({"type": 9, "freq": 100})", "tilt", "stereo", 100, 0, 0.5, 12},
        {R"({"type": 2.6, "freq": 100})", "low_cut", "stereo", 100, 0, 0.7071067811865476, 12},
        {R"({"type": null, "place": "Centre", "freq": 100})", "bell", "mid", 100, 0, 1, 12},
        {R"({"place": 4.4, "freq": 100, "q": "wide"})", "bell", "side", 100, 0, 1, 12},
        {R"({"place": "sides", "freq": 100})", "bell", "side", 100, 0, 1, 12},
        {R"({"freq": 50000, "gain": 45, "slope": 100})", "bell", "stereo", 30000, 30, 1, 96},
        {R"({"freq": 1, "gain": -99, "q": 0, "slope": 15})", "bell", "stereo", 10, -30, 0.05, 12},
    };
    for (const Case& c : cases) {
        // A new context for each case, so no band or setting from an earlier row carries over.
        CommandContext ctx = eq_context();
        CommandOutcome out = add(ctx, c.args);
        ASSERT_TRUE(out.is_reply()) << c.args << ": " << out.error_text();
        const json::Value& v = out.value();
        EXPECT_EQ(v["type"], c.type) << c.args;
        EXPECT_EQ(v["place"], c.place) << c.args;
        EXPECT_EQ(v["freq"], c.freq) << c.args;
        EXPECT_EQ(v["gain"], c.gain) << c.args;
        EXPECT_EQ(v["q"], c.q) << c.args;
        EXPECT_EQ(v["slope"], c.slope) << c.args;
    }
}

TEST(EqBandAdd, RefusalsWriteNothing) {
    const std::string type_list = "bell, low_shelf, high_shelf, low_cut, high_cut, notch, band_pass, tilt";
    // A part of a name is not enough: "shelf" fits two types and is refused. True, a list or an
    // object is no name, unlike null, which means the default. Arguments that are not an object at
    // all are read as lacking freq.
    struct Case {
        const char* args;
        std::string error;
    } cases[] = {
        {R"({"type": true, "freq": 100})", "'type' must be a name"},
        {R"({"type": ["bell"], "freq": 100})", "'type' must be a name"},
        {R"({"type": "shelf", "freq": 100})", "unknown band type 'shelf'. Use one of: " + type_list},
        {R"({"place": "L R", "freq": 100})", "unknown placement 'L R'. Use one of: stereo, left, right, mid, side"},
        {R"({"place": {}, "freq": 100})", "'place' must be a name"},
        {R"({"gain": 3})", "missing number 'freq'"},
        {R"({"freq": "100"})", "missing number 'freq'"},
        {R"([100])", "missing number 'freq'"},
        {R"("bell")", "missing number 'freq'"},
    };
    for (const Case& c : cases) {
        CommandContext ctx = eq_context();
        // Comparing the whole map also catches a half-written band, such as a type stored before
        // freq was found missing.
        const ParamMap before = ctx.params;
        CommandOutcome out = add(ctx, c.args);
        ASSERT_TRUE(out.is_error()) << c.args;
        EXPECT_EQ(out.code(), 255);
        EXPECT_EQ(out.error_text(), c.error) << c.args;
        EXPECT_EQ(ctx.params, before) << c.args;
    }
}

// Bands 1, 2 and 4 are on, so the gap at 3 is used before 5.
TEST(EqBandAdd, PicksTheLowestFreeBandAndRefusesWhenFull) {
    ParamMap p = fresh_eq_map();
    p["b1_on"] = 1;
    p["b2_on"] = 1;
    p["b4_on"] = 1;
    CommandContext ctx = eq_context(p);
    EXPECT_EQ(add(ctx, R"({"freq": 300})").value()["band"], 3);
    for (int b = 0; b < k_eq_bands; ++b) ctx.params[std::string(eq_band_key(b, k_eq_on).view())] = 1;
    // Copied after all the bands are switched on, so the comparison covers just the refused call.
    const ParamMap before = ctx.params;
    CommandOutcome out = add(ctx, R"({"freq": 300})");
    ASSERT_TRUE(out.is_error());
    EXPECT_EQ(out.error_text(), "all 24 EQ bands are in use \u2014 turn one off first (bN_on = 0)");
    EXPECT_EQ(ctx.params, before);
}

// The arguments would be accepted, so "not handled" can only come from the built-in or the name.
// Unlike type names, the command name is matched exactly, case included.
TEST(EqBandAdd, AnswersOnlyForTheEqAndItsName) {
    CommandContext other = eq_context();
    other.builtin = "compressor";
    EXPECT_TRUE(eq_command("eq_band_add", *json::parse(R"({"freq": 100})"), other).is_not_handled());
    CommandContext ctx = eq_context();
    EXPECT_TRUE(eq_command("eq_band_remove", *json::parse(R"({"freq": 100})"), ctx).is_not_handled());
    EXPECT_TRUE(eq_command("EQ_BAND_ADD", *json::parse(R"({"freq": 100})"), ctx).is_not_handled());
}

TEST(EqMigration, OldBellsAndFixedFiltersBecomeBands) {
    // Without b1_on the bN_gain keys are read as the old bells. A gain of 3 switches its band on;
    // 0.005 is kept as a value but is too small to count, so band 2 stays off.
    ParamMap old{{"b1_gain", 3}, {"b2_gain", 0.005}, {"hp_on", 1}, {"hp_freq", 60}, {"stale_key", 5}};
    ASSERT_TRUE(eq_needs_migration(old));
    ParamMap p = old;
    migrate_eq_params(p);
    // 4 global keys and 24 bands of 10 fields make 244. The old and unknown keys are gone, and
    // bands the old form never had are filled with defaults.
    EXPECT_EQ(p.size(), 244u);
    EXPECT_FALSE(p.contains("hp_on"));
    EXPECT_FALSE(p.contains("stale_key"));
    // The old high-pass lands in band 4 as type 3 (low_cut) with that type's default Q, while
    // bands 1 to 3 hold the bells.
    struct Expect {
        const char* k;
        double v;
    } expect[] = {
        {"b1_type", 0},
        {"b1_freq", 300},
        {"b1_gain", 3},
        {"b1_on", 1},
        {"b2_freq", 1000},
        {"b2_on", 0},
        {"b2_gain", 0.005},
        {"b3_freq", 3500},
        {"b3_gain", 0},
        {"b3_on", 0},
        {"b4_type", 3},
        {"b4_freq", 60},
        {"b4_q", 0.7071067811865476},
        {"b4_on", 1},
        {"b5_on", 0},
        {"b5_type", 0},
        {"b5_freq", 120},
        {"b7_freq", 18000},
        {"b24_freq", 100},
        {"scale", 1},
    };
    for (auto e : expect) EXPECT_EQ(p.at(e.k), e.v) << e.k;
    // The command gets the old map unmigrated and must convert it first: band 1 comes out on and
    // band 2 off, so the answer is 2.
    CommandContext ctx = eq_context(old);
    EXPECT_EQ(add(ctx, R"({"freq": 700})").value()["band"], 2);
}

TEST(EqMigration, ShelvesAndCutsMigrateOnlyWhenPresent) {
    // A single key of an old filter is enough to migrate it. The shelf with a gain of -4 comes out
    // on; the one with only a frequency has no gain and comes out off, as does the low-pass
    // without an on key.
    ParamMap p{{"b1_on", 0}, {"ls_gain", -4}, {"lp_freq", 9000}, {"hs_freq", 6000}};
    ASSERT_TRUE(eq_needs_migration(p));
    migrate_eq_params(p);
    EXPECT_EQ(p.at("b5_type"), 1.0);
    EXPECT_EQ(p.at("b5_gain"), -4.0);
    EXPECT_EQ(p.at("b5_on"), 1.0);
    EXPECT_EQ(p.at("b6_type"), 2.0);
    EXPECT_EQ(p.at("b6_freq"), 6000.0);
    EXPECT_EQ(p.at("b6_on"), 0.0);
    EXPECT_EQ(p.at("b7_type"), 4.0);
    EXPECT_EQ(p.at("b7_freq"), 9000.0);
    EXPECT_EQ(p.at("b7_on"), 0.0);
    EXPECT_EQ(p.at("b4_type"), 0.0);  // no hp keys: band 4 keeps its defaults
    EXPECT_EQ(p.at("b1_type"), 0.0);  // b1_on present: no bell migration
    EXPECT_FALSE(eq_needs_migration(fresh_eq_map()));
}

TEST(EqBandWriters, CleanAndLimitEveryField) {
    // The map starts empty, so the writers must create the keys they set.
    ParamMap p;
    // Switches need more than one half: 0.51 is on, 0.5 is off. Type 6.5 rounds up to 7, place
    // -2.5 is raised to 0, and a threshold of 12 is lowered to 0. Slope 84 lies midway between 72
    // and 96 and takes the lower.
    set_eq_band_field(p, 0, k_eq_on, 0.51);
    set_eq_band_field(p, 0, k_eq_bypass, 0.5);
    set_eq_band_field(p, 0, k_eq_type, 6.5);
    set_eq_band_field(p, 0, k_eq_place, -2.5);
    set_eq_band_field(p, 0, k_eq_slope, 84);
    set_eq_band_field(p, 0, k_eq_dyn_thresh, 12);
    EXPECT_EQ(p.at("b1_on"), 1.0);
    EXPECT_EQ(p.at("b1_bypass"), 0.0);
    EXPECT_EQ(p.at("b1_type"), 7.0);
    EXPECT_EQ(p.at("b1_place"), 0.0);
    EXPECT_EQ(p.at("b1_slope"), 72.0);
    EXPECT_EQ(p.at("b1_dyn_thresh"), 0.0);
    // Switched on beforehand, so the check below shows that the reset leaves the switch alone
    // while it fills in the other fields.
    p["b9_on"] = 1;
    reset_eq_band(p, 8, k_eq_high_cut, 5000);
    EXPECT_EQ(p.at("b9_on"), 1.0);
    EXPECT_EQ(p.at("b9_q"), 0.7071067811865476);
    EXPECT_EQ(p.at("b9_type"), 4.0);
    EXPECT_EQ(p.at("b9_dyn_thresh"), -30.0);
}

}  // namespace
}  // namespace quelvor
