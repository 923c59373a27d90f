/*
 * Pins down how values and routes enter a patch: what is stored, what is refused, and the exact
 * words of a refusal. The first tests go through the text and map setters, the later ones through
 * the route setter and active_mod_rows. Many checks look at whether a key is absent, because a
 * patch drops a value equal to its row default. After a refusal the patch is compared as a whole,
 * to show what was kept.
 */
#include "dsp/vasp/presets/patch_values.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/mod_routes.h"

namespace quelvor {
namespace {

// Each row shows one rule at work: choices by name or index, halves rounding up, limits, on/off
// words and number forms. "2.5" voices of unison become 3 and "40" becomes 16, the upper limit.
TEST(VaspPatchValues, TextSetterStoresLawfulValuesOnly) {
    struct Case {
        const char* key;
        const char* text;
        // Absence is the expected result when the text means the row default, as with lp12, which
        // is index 0, or -6 for level_db.
        std::optional<double> stored;  // none: the key is absent afterwards
    } cases[] = {
        {"filter1_type", "lp24", 1},   {"filter1_type", "1", 1},        {"filter1_type", "lp12", std::nullopt},
        {"filter1_type", "2.5", 3},    {"osc1_unison", "2.5", 3},       {"osc1_unison", "40", 16},
        {"lfo1_retrig", "Off", 0},     {"lfo1_retrig", "yes!", std::nullopt}, {"lfo1_retrig", "0.7", std::nullopt},
        {"osc2_on", "TRUE", 1},        {"osc2_on", "0.7", 1},           {"mode", "mono", 1},
        {"osc1_level", " 0.5 ", 0.5},  {"osc1_level", "+0.25", 0.25},   {"osc1_level", "1e-1", 0.1},
        {"osc1_level", ".5", 0.5},     {"level_db", "-6", std::nullopt}, {"fx_gate_rate", "off", 1},
        {"fx_gate_rate", "free", 1},
    };
    for (const auto& c : cases) {
        VaspPatch p;
        auto r = set_vasp_value_text(p, c.key, c.text);
        ASSERT_TRUE(r) << c.key << " " << c.text << ": " << r.error();
        if (c.stored) EXPECT_EQ(p.at(c.key), *c.stored) << c.key << " " << c.text;
        else EXPECT_FALSE(p.contains(c.key)) << c.key << " " << c.text;
    }
    VaspPatch p;
    // A number beyond the list is cut to the last choice. Since 0 is none, the destinations take 1
    // up to their count, which makes the count itself the highest index.
    ASSERT_TRUE(set_vasp_value_text(p, "mod3_dst", "300"));
    EXPECT_EQ(p.at("mod3_dst"), static_cast<double>(vasp_mod_destination_count));
}

// Covers both stages of refusal. "loud" and "++1" do not read as numbers, while "inf" and "NaN" do
// and are only stopped when applied, hence the different message.
TEST(VaspPatchValues, TextSetterRefusals) {
    struct Case {
        const char* key;
        const char* text;
        const char* error;
    } cases[] = {
        {"osc1_level", "loud", "osc1_level needs a number"},
        {"osc1_level", "inf", "osc1_level must be a finite number"},
        {"osc1_level", "NaN", "osc1_level must be a finite number"},
        {"osc1_level", "nan(1)", "osc1_level needs a number"},
        {"osc1_level", "++1", "osc1_level needs a number"},
        {"osc1_level", "0x10", "osc1_level needs a number"},
        {"osc1_level", "", "osc1_level needs a number"},
        {"lfo1_retrig", "maybe", "lfo1_retrig is on/off"},
        {"osc1_levl", "1", "no parameter 'osc1_levl'"},
        {"filter1_type", "band", "'band' is not a choice for filter1_type. Use one of: lp12, lp24, hp12, hp24, bp, "
                                 "notch, peak, ladder, comb, formant"},
    };
    for (const auto& c : cases) {
        // Starts with one unrelated value so that the comparison below can show the refusal
        // neither added nor removed anything.
        VaspPatch p{{"osc1_pan", 0.5}};
        auto r = set_vasp_value_text(p, c.key, c.text);
        ASSERT_FALSE(r) << c.key << " " << c.text;
        EXPECT_EQ(r.error(), c.error);
        EXPECT_EQ(p, (VaspPatch{{"osc1_pan", 0.5}}));
    }
}

// The cases follow the stages of the search: containment for osc1_lev and cutoff, the shared
// section for osc1_lvl and lfo1_xyz, and the list of sections when nothing fits. "xy_z" gets the
// list because its head has fewer than three characters, and the empty key because it has nothing
// to search for.
TEST(VaspPatchValues, UnknownKeysOfferCloseKeys) {
    const std::string sections =
        "Sections: osc1-3_*, sub_*, noise_*, filter1-2_*, env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, fx_<unit>_* "
        "(fx_params all=true lists everything)";
    struct Case {
        const char* key;
        std::string error;
    } cases[] = {
        {"osc1_lev", "Vasp has no parameter 'osc1_lev'. Close: osc1_level"},
        {"cutoff", "Vasp has no parameter 'cutoff'. Close: filter1_cutoff, filter2_cutoff, fx_filter_cutoff"},
        {"osc1_lvl", "Vasp has no parameter 'osc1_lvl'. Close: osc1_on, osc1_table, osc1_pos, osc1_octave, osc1_semi, "
                     "osc1_fine, osc1_level, osc1_pan, osc1_phase, osc1_phase_rand, osc1_unison, osc1_detune, "
                     "osc1_blend, osc1_width, osc1_warp, osc1_warp_amt, osc1_warp_src, osc1_route"},
        {"lfo1_xyz", "Vasp has no parameter 'lfo1_xyz'. Close: lfo1_shape, lfo1_rate, lfo1_sync, lfo1_retrig, "
                     "lfo1_poly, lfo1_phase, lfo1_fade_ms, lfo1_smooth, lfo1_steps, lfo1_s2, lfo1_s3, lfo1_s4, "
                     "lfo1_s5, lfo1_s6, lfo1_s7, lfo1_s8, lfo1_s9"},
        {"xy_z", "Vasp has no parameter 'xy_z'. " + sections},
        {"", "Vasp has no parameter ''. " + sections},
    };
    for (const auto& c : cases) {
        VaspPatch p;
        auto r = apply_vasp_values(p, ParamMap{{c.key, 1.0}});
        ASSERT_FALSE(r) << c.key;
        EXPECT_EQ(r.error(), c.error);
    }
    // At most 24 close keys.
    VaspPatch p;
    // Far more than 24 keys contain "mod", so the list is cut. The names are separated by commas
    // and the text before them has none, so 24 names give 23 commas.
    auto many = apply_vasp_values(p, ParamMap{{"mod", 1.0}});
    ASSERT_FALSE(many);
    std::size_t commas = 0;
    for (char ch : many.error()) commas += ch == ',';
    EXPECT_EQ(commas, 23u);
}

TEST(VaspPatchValues, MapSetterOrderAndDefaults) {
    VaspPatch p{{"level_db", -3.0}};
    // -6 is the row default, so writing it removes the stored -3 and leaves an empty patch.
    ASSERT_TRUE(apply_vasp_values(p, ParamMap{{"level_db", -6.0}}));
    EXPECT_TRUE(p.empty());
    // Applied in key order up to the first refusal.
    auto r = apply_vasp_values(p, ParamMap{{"a_key", 1.0}, {"fine", 500.0}, {"glide_ms", NAN}, {"voices", 3.4}});
    ASSERT_FALSE(r);
    // Only the start of the message is compared, so the suggestions after it may vary.
    EXPECT_EQ(r.error().rfind("Vasp has no parameter 'a_key'", 0), 0u);
    // a_key sorts before the others, so nothing had been applied when it was refused.
    EXPECT_TRUE(p.empty());
    // Without the unknown key, fine is applied first and limited from 500 to 100. It stays after
    // glide_ms is refused, and voices is not reached.
    r = apply_vasp_values(p, ParamMap{{"fine", 500.0}, {"glide_ms", NAN}, {"voices", 3.4}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "glide_ms must be a finite number");
    EXPECT_EQ(p, (VaspPatch{{"fine", 100.0}}));
    // The row setter follows the same rules as the others, so 3.4 is rounded to 3.
    set_vasp_row(p, vasp_row::voices, 3.4);
    set_vasp_row(p, vasp_row::voices + 1000, 1.0);  // ignored
    EXPECT_EQ(p.at("voices"), 3.0);
    EXPECT_EQ(vasp_patch_value(p, vasp_row::voices), 3.0);
    // glide_ms was refused earlier and has no entry, so its row default of 0 is read.
    EXPECT_EQ(vasp_patch_value(p, vasp_row::glide_ms), 0.0);
    // An unknown key gives no result at all, not a result with an error.
    EXPECT_FALSE(vasp_value_from_text("nope", "1").has_value());
    EXPECT_EQ(vasp_value_from_text("mode", "legato")->value(), 2.0);
    // Reading a choice from text takes names only; the index form works in set_vasp_value_text
    // because that tries a number first.
    EXPECT_EQ(vasp_value_from_text("mode", "1")->error(), "'1' is not a choice for mode. Use one of: poly, mono, legato");
}

TEST(VaspPatchValues, LooseKeys) {
    EXPECT_EQ(loose_name_key("Basic_Shapes"), "basicshapes");
    EXPECT_EQ(loose_name_key("BASIC-SHAPES"), "basicshapes");
    // The slash is dropped, so the digits close up; names that differ only in punctuation compare
    // as equal.
    EXPECT_EQ(loose_name_key("1/8d"), "18d");
    EXPECT_EQ(loose_name_key("Ünïcode \u212A"), "ncodek");  // the Kelvin sign lower-cases to k
}

// Follows one patch through a series of calls, so each expected slot number depends on the calls
// before it.
TEST(VaspModRoutes, SlotsArePairedAndReused) {
    VaspPatch p;
    EXPECT_EQ(set_vasp_mod_route(p, "env2", "pitch", 0.2, std::nullopt).value(), 1u);
    EXPECT_EQ(set_vasp_mod_route(p, "macro1", "filter1_cutoff", 0.3, std::nullopt).value(), 2u);
    // The pair env2 and pitch already has slot 1, so its amount changes in place and no new slot
    // is taken.
    EXPECT_EQ(set_vasp_mod_route(p, "env2", "pitch", 0.3, std::nullopt).value(), 1u);
    EXPECT_EQ(p.at("mod1_amt"), 0.3);
    // A zero amount removes the route and still returns the slot it held.
    EXPECT_EQ(set_vasp_mod_route(p, "env2", "pitch", 0, std::nullopt).value(), 1u);
    EXPECT_FALSE(p.contains("mod1_src"));
    // Nothing to remove for a pair that was never set, so the answer is 0 and no slot is touched.
    EXPECT_EQ(set_vasp_mod_route(p, "env3", "pitch", 0, std::nullopt).value(), 0u);
    // Slot 1 was freed above and is the lowest free one, although slot 2 is still in use.
    EXPECT_EQ(set_vasp_mod_route(p, "lfo1", "fine", 0.1, "modwheel").value(), 1u);
    EXPECT_EQ(p.at("mod1_via"), 12.0);
    // vibrato resolves to the same destination as fine, so this finds the existing route instead
    // of making a second one.
    EXPECT_EQ(set_vasp_mod_route(p, "lfo1", "vibrato", 0.2, std::nullopt).value(), 1u);
    EXPECT_EQ(p.at("mod1_via"), 12.0);  // updated in place keeps its via
    // Slots 1 and 2 are taken, so this gets slot 3. The short names vel and cutoff are accepted,
    // the amount 2 is limited to 1, and a blank via counts as none given.
    EXPECT_EQ(set_vasp_mod_route(p, "vel", "cutoff", 2.0, "").value(), 3u);
    EXPECT_EQ(p.at("mod3_amt"), 1.0);
    EXPECT_FALSE(p.contains("mod3_via"));

    auto rows = active_mod_rows(p);
    ASSERT_EQ(rows.size(), 3u);
    // Rows count slots from 0, while the setter returned 1 for this same route. Source 5 is lfo1,
    // and the destination is a parameter row, not its place in the destination list.
    EXPECT_EQ(rows[0].slot, 0u);
    EXPECT_EQ(rows[0].source, 5u);
    EXPECT_EQ(rows[0].destination, vasp_row::fine);
    EXPECT_EQ(rows[0].via, 12u);
    EXPECT_EQ(rows[2].destination, vasp_row::filter(0) + vasp_row::filter_cutoff);

    // A slot with source and destination but no amount is free and is cleared when taken.
    VaspPatch q{{"mod1_src", 1.0}, {"mod1_dst", 2.0}, {"mod1_via", 3.0}};
    EXPECT_TRUE(active_mod_rows(q).empty());
    EXPECT_EQ(set_vasp_mod_route(q, "lfo2", "osc1_pos", 0.5, std::nullopt).value(), 1u);
    // The old via of 3 must be gone, or the new route would carry a control that nobody asked for.
    EXPECT_FALSE(q.contains("mod1_via"));
}

// The names are looked up through the first slot's rows, which is why the messages speak of
// mod1_src, mod1_dst and mod1_via whichever slot would have been used.
TEST(VaspModRoutes, Refusals) {
    VaspPatch p;
    struct Case {
        const char* src;
        const char* dst;
        double amount;
        const char* via;
        const char* error;
    } cases[] = {
        {"none", "pitch", 0.5, nullptr, "a modulation needs a source and a destination"},
        {"env2", "none", 0.5, nullptr, "a modulation needs a source and a destination"},
        {"env2", "pitch", NAN, nullptr, "amount must be a number between -1 and 1"},
        {"env2", "pitch", INFINITY, nullptr, "amount must be a number between -1 and 1"},
        {"env2", "osc1_unison", 0.5, nullptr, "'osc1_unison' is not a choice for mod1_dst. See fx_params with all=true"},
        {"wobble", "pitch", 0.5, nullptr, "'wobble' is not a choice for mod1_src. Use one of: none, env1, env2, env3, "
                                          "env4, lfo1, lfo2, lfo3, lfo4, velocity, keytrack, aftertouch, modwheel, "
                                          "pitchbend, random, macro1, macro2, macro3, macro4, chaos, follower, "
                                          "note_pressure, note_slide"},
        {"env2", "pitch", 0.5, "x", "'x' is not a choice for mod1_via. Use one of: none, env1, env2, env3, env4, lfo1, "
                                    "lfo2, lfo3, lfo4, velocity, keytrack, aftertouch, modwheel, pitchbend, random, "
                                    "macro1, macro2, macro3, macro4, chaos, follower, note_pressure, note_slide"},
    };
    for (const auto& c : cases) {
        // A null pointer stands for no via at all, since a string_view cannot be built from one.
        auto r = set_vasp_mod_route(p, c.src, c.dst, c.amount,
                                    c.via ? std::optional<std::string_view>(c.via) : std::nullopt);
        ASSERT_FALSE(r) << c.src << ">" << c.dst;
        EXPECT_EQ(r.error(), c.error);
        // The same patch serves all cases, so a single stray write would make this fail from then
        // on.
        EXPECT_TRUE(p.empty());
    }
    // All 32 in use: a new pair is refused, a known one is still written.
    auto destinations = vasp_mod_destinations();
    // One source with 32 different destinations fills the slots in order, so destination i lands
    // in slot i + 1.
    for (std::size_t i = 0; i < 32; ++i)
        ASSERT_TRUE(set_vasp_mod_route(p, "lfo1", vasp_param_table()[destinations[i]].key, 0.5, std::nullopt));
    EXPECT_EQ(set_vasp_mod_route(p, "lfo2", "pitch", 0.5, std::nullopt).error(),
              "all 32 modulation slots are in use; remove one by setting its amount to 0");
    // The pair set last is found before a free slot is looked for, so a full patch can still be
    // edited.
    EXPECT_EQ(set_vasp_mod_route(p, "lfo1", vasp_param_table()[destinations[31]].key, 0.1, std::nullopt).value(), 32u);
}

}  // namespace
}  // namespace quelvor
