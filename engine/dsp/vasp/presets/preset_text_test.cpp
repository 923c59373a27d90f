/*
 * Checks the preset reader from two sides: the text compiled into the program, and small texts
 * written inline. The tests on the real text fix the catalogue's size, order and wording, and the
 * finished values of a few chosen presets. The inline ones fix the error messages and the rules
 * for levels, line ends, sections, parents, tables and modulation routes. Inline texts go through
 * `read` when they should parse and `error_of` when only the message matters. Since `params`
 * leaves out values equal to the row default, an absent key is a result in its own right here.
 */
#include "dsp/vasp/presets/preset_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "dsp/vasp/presets/mod_routes.h"
#include "services/embedded.h"

namespace quelvor {
namespace {

// A failed read is recorded without stopping the test, and the caller gets an empty list. Callers
// therefore assert the size before they index into the result.
std::vector<VaspPreset> read(std::string_view text) {
    auto r = parse_vasp_presets(text);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? std::move(*r) : std::vector<VaspPreset>{};
}

// The placeholder makes a text that reads without complaint show up as an ordinary mismatch in the
// message table.
std::string error_of(std::string_view text) {
    auto r = parse_vasp_presets(text);
    return r ? std::string("(no error)") : r.error();
}

TEST(VaspPresetText, CompiledInTextReadsWhole) {
    auto text = embedded_file("vasp/presets.txt");
    ASSERT_TRUE(text);
    auto presets = parse_vasp_presets(*text);
    ASSERT_TRUE(presets) << presets.error();
    ASSERT_EQ(presets->size(), 332u);
    std::map<std::string, std::size_t> per_category;
    std::vector<std::string> order;
    for (const auto& p : *presets) {
        // The map creates a zero count at the first sight of a category, and the post-increment
        // hands back that old value. So each category is pushed once, at its first preset, and
        // `order` lists the categories by first appearance.
        if (per_category[p.category]++ == 0) order.push_back(p.category);
        EXPECT_GE(p.tags.size(), 4u) << p.name;
        EXPECT_LE(p.tags.size(), 6u) << p.name;
        EXPECT_TRUE(p.level) << p.name;
    }
    auto categories = vasp_preset_categories();
    EXPECT_EQ(order, std::vector<std::string>(categories.begin(), categories.end()));
    // These 23 counts add up to the 332 presets asserted above. Adding or removing a preset means
    // changing its category's count, both totals in this test and the total in
    // sound_content_test.cpp.
    const std::map<std::string, std::size_t> counts = {
        {"bass", 20}, {"lead", 14}, {"supersaw", 8}, {"pluck", 12}, {"keys", 10}, {"pad", 14},
        {"strings", 6}, {"brass", 6}, {"bell", 8}, {"arp", 8}, {"vocal", 4}, {"fx", 12},
        {"texture", 6}, {"drums", 22}, {"huge", 12}, {"funk", 24}, {"house", 15}, {"electro", 15},
        {"dubstep", 30}, {"dnb", 15}, {"drone", 15}, {"edm", 32}, {"synthwave", 24}};
    EXPECT_EQ(per_category, counts);
    // This goes through the shared list rather than a fresh parse. That list is empty when the
    // text does not read, so the size also shows that it was built.
    EXPECT_EQ(vasp_factory_presets().size(), 332u);
}

// Genre categories name the role in their first tag; a retired name must not
// linger in any text a word search reads.
TEST(VaspPresetText, CatalogueConventions) {
    // The category words that are not genres, except "vocal".
    const std::vector<std::string> roles = {"bass",  "lead", "pad",      "drums", "texture", "pluck", "fx",
                                            "keys",  "supersaw", "brass", "bell", "arp",     "strings"};
    // The same nine words as in `role_of` in sound_content_test.cpp, which takes the role of these
    // presets from their first tag and picks the sound checks by it. Keep the two lists in step.
    const std::vector<std::string> genres = {"huge", "funk", "house", "electro", "dubstep", "dnb", "drone", "edm", "synthwave"};
    for (const auto& p : vasp_factory_presets()) {
        if (std::find(genres.begin(), genres.end(), p.category) != genres.end()) {
            EXPECT_NE(std::find(roles.begin(), roles.end(), p.tags.front()), roles.end()) << p.name;
        }
        // The spaces between the parts keep the search below from matching across the end of one
        // field and the start of the next.
        std::string all = p.name + " " + p.description;
        for (const auto& t : p.tags) all += " " + t;
        // `tolower` is undefined for negative values other than EOF, and a plain `char` may be
        // negative for bytes outside ASCII, hence the cast to unsigned first.
        for (char& ch : all) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(all.find("moog"), std::string::npos) << p.name;
        if (p.level) {
            EXPECT_GE(*p.level, -19.4) << p.name;
            EXPECT_LE(*p.level, 18.6) << p.name;
        }
    }
}

TEST(VaspPresetText, FullPresetsOfTheText) {
    auto presets = vasp_factory_presets();
    // Returns a reference into the process-wide list, which never changes, so several results can
    // be held side by side. An unknown name records a failure and falls back to the first preset,
    // so the remaining checks still run.
    auto find = [&](std::string_view name) -> const VaspPreset& {
        for (const auto& p : presets)
            if (p.name == name) return p;
        ADD_FAILURE() << name;
        return presets.front();
    };
    const VaspPreset& sub = find("Sub Sine");
    EXPECT_EQ(sub.description, "Pure sine sub with a soft click; sits under anything");
    EXPECT_EQ(sub.tags, (std::vector<std::string>{"sub", "clean", "deep", "808", "simple"}));
    EXPECT_EQ(sub.params.at("level_db"), -2.2);
    EXPECT_EQ(sub.params.at("filter1_on"), 1.0);
    EXPECT_EQ(sub.params.at("filter1_cutoff"), 300.0);
    EXPECT_EQ(sub.params.at("mode"), 1.0);
    EXPECT_EQ(sub.params.at("osc1_phase_rand"), 0.0);
    EXPECT_FALSE(sub.params.contains("osc1_on"));  // on by default: switching it on stores nothing
    EXPECT_FALSE(sub.params.contains("osc1_table"));
    EXPECT_EQ(active_mod_rows(sub.params).size(), 5u);

    const VaspPreset& punchy = find("808 Punchy");
    const VaspPreset& long808 = find("808 Long");
    EXPECT_EQ(punchy.parent, "808 Long");
    EXPECT_EQ(punchy.params.at("level_db"), 0.2);
    EXPECT_EQ(punchy.params.at("fx_dist_type"), 1.0);
    EXPECT_EQ(punchy.params.at("env1_decay_ms"), 700.0);
    // Compared with the parent's value instead of a literal: the cutoff has to match whatever "808
    // Long" holds, while the level above is the child's own.
    EXPECT_EQ(punchy.params.at("filter1_cutoff"), long808.params.at("filter1_cutoff"));
    auto routes = active_mod_rows(punchy.params);
    ASSERT_FALSE(routes.empty());
    EXPECT_EQ(routes[0].slot, 0u);  // env2 > pitch keeps its inherited slot
    EXPECT_EQ(routes[0].amount, 0.3);

    const VaspPreset& gate = find("Trance Gate");
    EXPECT_EQ(gate.params.at("lfo1_steps"), 16.0);
    EXPECT_EQ(gate.params.at("lfo1_shape"), 7.0);
    EXPECT_EQ(gate.params.at("lfo1_sync"), 3.0);
    EXPECT_EQ(gate.params.at("fx_delay_sync"), 9.0);
    EXPECT_EQ(gate.params.at("lfo1_s2"), -1.0);
    EXPECT_EQ(gate.params.at("lfo1_s1"), 1.0);
    EXPECT_EQ(gate.params.at("lfo1_s16"), -1.0);

    const VaspPreset& gnash = find("Gnash");
    EXPECT_EQ(gnash.tables, (std::vector<std::string>{"Gnash"}));
    EXPECT_EQ(gnash.params.at("osc1_table"), 160.0);
    EXPECT_EQ(gnash.params.at("mod2_dst"), 33.0);
    // Spaces separate the keys on a `tables:` line, so this key has an underscore where the
    // preset's name has a space.
    EXPECT_EQ(find("Rivet Gun").tables, (std::vector<std::string>{"Rivet_Gun"}));
}

// Messages are compared whole, so any rewording must be repeated here. The cases also show the
// order of work: `osc7: level=1` fails on `osc7_on`, because naming such a section switches it on
// before its keys are read. `env9: a=1` fails on `env9_attack_ms`, with the short key already
// expanded. A comma list for `steps` fills one row per item, so an empty second item is reported
// as `lfo1_s2` and a seventeenth as the nonexistent `lfo1_s17`.
TEST(VaspPresetText, ReaderMessages) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"osc1: level=1", "presets.txt line 1: settings before the first preset"},
        {"# c\n\n@ X", "presets.txt line 3: settings before the first preset"},
        {"= Name | bass | desc", "presets.txt line 1: header needs name | category | description | tags"},
        {"\n= Name | Bass | desc | tags", "presets.txt line 2: unknown category 'Bass'"},
        {"= Name | bass | desc | tags |", "presets.txt line 1: bad level"},
        {"= Name | bass | desc | tags | loud", "presets.txt line 1: bad level"},
        {"= Name | bass | desc | tags | nan", "presets.txt line 1: level_db must be a finite number"},
        {"= A | bass | d | t\n@ B", "presets.txt line 2: no earlier preset 'B'"},
        {"= A | bass | d | t\nosc1 level=1", "presets.txt line 2: expected 'section: key=value'"},
        {"= A | bass | d | t\ntables: A B C D", "presets.txt line 2: a preset carries at most 3 tables"},
        {"= A | bass | d | t\nvoice: x=1", "presets.txt line 2: unknown section 'voice'"},
        {"= A | bass | d | t\nfilter: cutoff=1", "presets.txt line 2: Vasp has no parameter 'filter_on'. Close: fx_filter_on"},
        {"= A | bass | d | t\nfiltr: cutoff=1", "presets.txt line 2: unknown section 'filtr'"},
        {"= A | bass | d | t\nosc1: level", "presets.txt line 2: expected key=value, got 'level'"},
        {"= A | bass | d | t\nmod: env2pitch=1", "presets.txt line 2: bad mod 'env2pitch=1'"},
        {"= A | bass | d | t\nmod: env2>pitch", "presets.txt line 2: bad mod 'env2>pitch'"},
        {"= A | bass | d | t\nmod: env2>pitch=lots", "presets.txt line 2: bad amount in 'env2>pitch=lots'"},
        {"= A | bass | d | t\nmod: none>pitch=1", "presets.txt line 2: a modulation needs a source and a destination"},
        {"= A | bass | d | t\nosc1: level=loud", "presets.txt line 2: osc1: level=loud: osc1_level needs a number"},
        {"= A | bass | d | t\nosc1: levl=1", "presets.txt line 2: osc1: levl=1: no parameter 'osc1_levl'"},
        {"= A | bass | d | t\nlfo1: retrig=maybe", "presets.txt line 2: lfo1: retrig=maybe: lfo1_retrig is on/off"},
        {"= A | bass | d | t\nosc7: level=1", "presets.txt line 2: Vasp has no parameter 'osc7_on'. Sections: osc1-3_*, sub_*, "
                                              "noise_*, filter1-2_*, env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, fx_<unit>_* "
                                              "(fx_params all=true lists everything)"},
        {"= A | bass | d | t\nenv9: a=1", "presets.txt line 2: env9: a=1: no parameter 'env9_attack_ms'"},
        {"= A | bass | d | t\nlfo1: steps=1,,1", "presets.txt line 2: lfo1: steps=1,,1: lfo1_s2 needs a number"},
        {"= A | bass | d | t\nlfo1: steps=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1",
         "presets.txt line 2: lfo1: steps=1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1: no parameter 'lfo1_s17'"},
        {"= A | bass | d | t\r\n# x\r\n\r\nosc1: level=x\r\n", "presets.txt line 4: osc1: level=x: osc1_level needs a number"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
    // The index counts from zero and the message from one. The temporary takes the rvalue
    // overload, the named constant below the const reference one, and the literal converts to a
    // temporary string. The view version has its own name because a literal would convert equally
    // well to a string or a view, making the call ambiguous.
    EXPECT_EQ(preset_line_error(0, std::string("x")), "presets.txt line 1: x");
    const std::string kept = "y";
    EXPECT_EQ(preset_line_error(41, kept), "presets.txt line 42: y");
    EXPECT_EQ(preset_line_error(2, "z"), "presets.txt line 3: z");
    EXPECT_EQ(preset_line_error_ref(0, std::string_view("w")), "presets.txt line 1: w");
}

TEST(VaspPresetText, HeadersLevelsAndLineEnds) {
    auto presets = read("   # comment\n  \n= One | bass | desc | a, ,b | -6\n= Two | bass | desc | tags\n"
                        "= Three | bass | desc | tags | -6 | extra\n= Four | pad | d | t | 30\n= One | lead | again | x | -3\n");
    ASSERT_EQ(presets.size(), 5u);
    // Tags are trimmed and blank ones dropped, so "a, ,b" gives two.
    EXPECT_EQ(presets[0].tags, (std::vector<std::string>{"a", "b"}));
    // The first and third headers give -6, yet nothing is stored, because -6 is the row default of
    // `level_db`. The second gives no level, and the extra field after the third's level is
    // ignored.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(presets[static_cast<std::size_t>(i)].params.empty()) << i;
    EXPECT_FALSE(presets[1].level);
    EXPECT_EQ(presets[3].params.at("level_db"), 24.0);  // clamped to the row
    EXPECT_EQ(presets[4].category, "lead");             // duplicates are kept

    const char* lf = "= A | bass | d | t | -3\nosc2: table=Saw level=0.5\nreverb: pos=6.5\n";
    const char* crlf = "= A | bass | d | t | -3\r\nosc2: table=Saw level=0.5\r\nreverb: pos=6.5\r\n";
    auto a = read(lf), b = read(crlf);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].params, b[0].params);
    // The position takes whole numbers, and a half goes up: 6.5 becomes 7, where rounding to even
    // would give 6.
    EXPECT_EQ(a[0].params.at("fx_reverb_pos"), 7.0);
    // Neither text writes an `on` key; naming the reverb and osc2 sections is what switches them
    // on.
    EXPECT_EQ(a[0].params.at("fx_reverb_on"), 1.0);
    EXPECT_EQ(a[0].params.at("osc2_on"), 1.0);
    EXPECT_EQ(a[0].params.at("osc2_table"), 1.0);
}

TEST(VaspPresetText, SectionsParentsTablesAndRoutes) {
    auto presets = read(
        "= P | bass | d | t | 3\ntables: Gnash\nosc1: table=FM_2:1\nenv1: a=0 attack_curve=0.5\nmod: lfo1>level=0.3*modwheel\n"
        "= C | bass | d | t\n@ P\nmod: lfo1>level=0.4\n"
        "= D | bass | d | t | -1\n@ P\ntables: Maw Coil\nfxfilter: type=hp\nlfo2: steps=4\n"
        "= S | bass | d | t | 2\nosc3:\n@ S\nsub:\n");
    ASSERT_EQ(presets.size(), 4u);
    const auto& p = presets[0];
    // The short key `a` stands for `attack_ms`, while `attack_curve` is written out in full. A
    // zero is stored here because it differs from the row default.
    EXPECT_EQ(p.params.at("env1_attack_ms"), 0.0);
    EXPECT_EQ(p.params.at("env1_attack_curve"), 0.5);
    auto routes = active_mod_rows(p.params);
    ASSERT_EQ(routes.size(), 1u);
    // 12 is the number stored for `modwheel`, the factor after the `*` in the route.
    EXPECT_EQ(routes[0].via, 12u);
    EXPECT_EQ(p.params.at("osc1_table"), 28.0);  // a later colon belongs to the token: "FM 2:1"
    const auto& c = presets[1];
    EXPECT_EQ(c.tables, p.tables);
    EXPECT_FALSE(c.params.contains("level_db"));  // a child keeps its own level, here the default
    auto child_routes = active_mod_rows(c.params);
    ASSERT_EQ(child_routes.size(), 1u);
    EXPECT_EQ(child_routes[0].amount, 0.4);
    EXPECT_EQ(child_routes[0].via, 12u);  // updated in place keeps its via
    const auto& d = presets[2];
    // A `tables:` line replaces the inherited list instead of adding to it: the parent's Gnash is
    // gone.
    EXPECT_EQ(d.tables, (std::vector<std::string>{"Maw", "Coil"}));
    // The child's header level wins over the parent's 3, even though the `@` line comes after the
    // header.
    EXPECT_EQ(d.params.at("level_db"), -1.0);
    // The effect's section is spelled `fxfilter`; plain `filter` is refused in the message cases
    // above.
    EXPECT_EQ(d.params.at("fx_filter_on"), 1.0);
    EXPECT_EQ(d.params.at("fx_filter_type"), 1.0);
    EXPECT_EQ(d.params.at("lfo2_steps"), 4.0);
    // A single number sets only the step count and leaves the shape at its default.
    EXPECT_FALSE(d.params.contains("lfo2_shape"));
    const auto& s = presets[3];
    EXPECT_EQ(s.params.at("osc3_on"), 1.0);  // naming itself as parent leaves it as it was
    EXPECT_EQ(s.params.at("level_db"), 2.0);
    // A section line with no keys still switches its section on, as `osc3:` does above.
    EXPECT_EQ(s.params.at("sub_on"), 1.0);
}

}  // namespace
}  // namespace quelvor
