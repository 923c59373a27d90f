// Analog synth patches: merging with clamping, rounding and suggestions;
// value texts; routes in the six rows; the pattern text; the preset reader's
// messages with their line numbers and the shipped list.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dsp/vintrel/params.h"
#include "dsp/vintrel/patch.h"
#include "dsp/vintrel/pattern.h"
#include "dsp/vintrel/presets.h"
#include "services/embedded.h"

namespace quelvor {
namespace {

// A copy of the hint text in patch.cpp with other line breaks; the joined strings have to stay
// equal, character for character.
constexpr const char* sections =
    "Sections: osc1-3_*, osc2_sync, osc3_lfo, sub_*, noise_type, mix_*, feedback, cutoff, resonance, slope, drive, "
    "keytrack, env_amount, fenv_*, aenv_*, lfo1-2_*, mod1-6_*, glide_*, voicing, arp_*, seq_*, out_drive, delay_*, "
    "spring_*";

// Runs one update on a fresh default patch and gives back the error, or an empty string when the
// merge succeeds, so each message can be checked in one line.
std::string merge_error(const std::string& name, double value) {
    VintrelPatch p = vintrel_default_params();
    auto s = merge_vintrel_params(p, {{name, value}});
    return s ? "" : s.error();
}

TEST(VintrelPatch, MergeClampsRoundsAndSuggests) {
    EXPECT_TRUE(vintrel_known_params(vintrel_default_params()).empty());
    VintrelPatch near = vintrel_default_params();
    // A difference of 1e-10 lies inside the 1e-9 tolerance, so cutoff still counts as default. The
    // key that is not in the table is dropped however far its value is from anything.
    near["cutoff"] += 1e-10;
    near["not_a_key"] = 3;
    EXPECT_TRUE(vintrel_known_params(near).empty());
    // Each case shows one rule: 50000 is held at the top of the range, 2.5 rounds away from zero
    // to 3, -2.5 ends at the lowest octave count of 1, 0.6 on a toggle rounds to 1, and 12.25
    // cents stays unrounded because tune is continuous.
    struct {
        const char* key;
        double in, stored;
    } cases[] = {{"cutoff", 50000, 20000}, {"arp_octaves", 2.5, 3}, {"arp_octaves", -2.5, 1}, {"osc1_wave", 9, 6},
                 {"resonance", 0.5, 0.5},  {"aenv_decay_ms", 0, 1}, {"bass_comp", 0.6, 1},  {"tune", 12.25, 12.25}};
    for (auto c : cases) {
        // A fresh patch for each case keeps one stored value from hiding the result of another.
        VintrelPatch p = vintrel_default_params();
        ASSERT_TRUE(merge_vintrel_params(p, {{c.key, c.in}})) << c.key;
        EXPECT_EQ(p[c.key], c.stored) << c.key << " " << c.in;
    }
    EXPECT_EQ(merge_error("cutof", 1), "Vintrel has no parameter 'cutof'. Close: cutoff");
    // "lforate" is inside no key, since the real ones have a digit after "lfo". The search falls
    // back to the part before the underscore and lists the eight keys that start with "lfo";
    // osc3_lfo only ends with it.
    EXPECT_EQ(merge_error("lfo_rate", 1),
              "Vintrel has no parameter 'lfo_rate'. Close: lfo1_shape, lfo1_rate, lfo1_sync, lfo1_retrig, lfo2_shape, "
              "lfo2_rate, lfo2_sync, lfo2_retrig");
    EXPECT_EQ(merge_error("seq_q", 1), "Vintrel has no parameter 'seq_q'. Close: seq_on, seq_rate, seq_length, seq_gate, seq_latch");
    EXPECT_EQ(merge_error("zzz", 1), std::string("Vintrel has no parameter 'zzz'. ") + sections);
    // Found by containment this time: "rate" sits at the end of four keys, listed in table order
    // and not by how well they match.
    EXPECT_EQ(merge_error("rate", 1), "Vintrel has no parameter 'rate'. Close: lfo1_rate, lfo2_rate, arp_rate, seq_rate");
    EXPECT_EQ(merge_error("cutoff", std::nan("")), "cutoff must be a finite number");
    // Updates before a failing one stay; the failing one writes nothing.
    VintrelPatch p = vintrel_default_params();
    // Updates run in key order: age is stored, drive stops the merge with its infinity, and tune
    // is never reached. That is why tune still holds 0 below.
    auto s = merge_vintrel_params(p, {{"age", 0.5}, {"drive", INFINITY}, {"tune", 3}});
    EXPECT_FALSE(s);
    EXPECT_EQ(p["age"], 0.5);
    EXPECT_EQ(p["drive"], 0.15);
    EXPECT_EQ(p["tune"], 0.0);
}

TEST(VintrelPatch, ValueTextsAndChoices) {
    // Several cases depend on the row. "1" on keytrack is full (3) and not index 1, "ramp" is
    // saw_up on an LFO and saw on an oscillator although both have index 2, and "pwm" names the
    // variable wave on osc1_wave. "S&H" loses its sign, becomes "sh" and ends at sample_hold (5).
    // "2" on sub_octave gains a dash and gives 1.
    struct {
        const char* key;
        const char* text;
        double value;
    } ok[] = {{"glide_ms", "250 ms", 250}, {"cutoff", "1.2kHz", 1200}, {"cutoff", "1 K", 1000}, {"cutoff", "900 Hz", 900},
              {"osc2_sync", "Yes", 1},     {"osc2_sync", "TRUE", 1},     {"osc2_sync", "off", 0},  {"slope", "24 dB", 3},
              {"sub_octave", "2", 1},      {"sub_octave", "-1", 0},      {"lfo1_shape", "S&H", 5}, {"arp_mode", "ping-pong", 2},
              {"voicing", "Paraphonic", 1}, {"keytrack", "1", 3},        {"keytrack", "kbd", 3},   {"mod1_src", "mw", 9},
              {"mod1_src", "contour", 4},  {"mod1_dst", "filter", 3},    {"lfo2_shape", "ramp", 2}, {"osc1_wave", "ramp", 2},
              {"osc1_wave", "pwm", 6},     {"lfo1_sync", "free", 0},     {"osc3_octave", "16", 1}, {"delay_sync", "1/8 D", 8},
              {"transpose", "+7 st", 7},   {"glide_curve", "exp", 1}};
    for (auto c : ok) {
        auto r = parse_vintrel_value(c.key, c.text);
        // Two layers are checked: r is empty for an unknown name, and *r is false for a refused
        // text. The message needs r tested again before it can read the error.
        ASSERT_TRUE(r && *r) << c.key << " " << c.text << ": " << (r ? r->error() : "none");
        EXPECT_EQ(**r, c.value) << c.key << " " << c.text;
    }
    // "filter" is turned into "cutoff" by the aliases before it fails, yet the message quotes the
    // text as typed. "2" on osc1_wave is refused because a number is read as a label here and
    // never as an index; "variable" is refused only because oscillator 3 lacks that label.
    struct {
        const char* key;
        const char* text;
        const char* error;
    } bad[] = {{"cutoff", "50%", "cutoff needs a number"},
               {"osc2_sync", "maybe", "osc2_sync is on/off"},
               {"osc3_wave", "variable", "'variable' is not a choice for osc3_wave. Use one of: triangle, sharktooth, saw, "
                                         "square, wide_pulse, narrow_pulse"},
               {"arp_mode", "filter", "'filter' is not a choice for arp_mode. Use one of: up, down, up_down, order, random"},
               {"osc1_wave", "2", "'2' is not a choice for osc1_wave. Use one of: triangle, sharktooth, saw, square, "
                                  "wide_pulse, narrow_pulse, variable"}};
    for (auto c : bad) {
        auto r = parse_vintrel_value(c.key, c.text);
        ASSERT_TRUE(r && !*r) << c.key << " " << c.text;
        EXPECT_EQ(r->error(), c.error);
    }
    // An unknown name gives an empty optional and no error text, which leaves the wording to the
    // caller.
    EXPECT_FALSE(parse_vintrel_value("nope", "1"));
    auto n = vintrel_choice_index(*vintrel_param_index("cutoff"), "x");
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), "'cutoff' is a number, not a named choice");
}

// The amount is taken as a JSON value so that the tests can also pass a string or null. "wheel" is
// left out of the object unless given, as an absent flag and a false one are treated differently.
json::Value route(const char* from, const char* to, json::Value amount, std::optional<bool> wheel = std::nullopt) {
    json::Value r = {{"from", from}, {"to", to}, {"amount", amount}};
    if (wheel) r["wheel"] = *wheel;
    return r;
}

TEST(VintrelPatch, RoutesFindTheirRow) {
    VintrelPatch p = vintrel_default_params();
    // The first new route lands in slot 2, because the defaults already use slot 1 for lfo1 to
    // pitch.
    ASSERT_TRUE(set_vintrel_mod_row(p, route("lfo2", "cutoff", 0.3)));
    EXPECT_EQ(p["mod2_src"], 2);
    EXPECT_EQ(p["mod2_dst"], 3);
    EXPECT_EQ(p["mod2_amount"], 0.3);
    // The pair is already in slot 2, so amount and wheel change there and no second row is taken.
    ASSERT_TRUE(set_vintrel_mod_row(p, route("lfo2", "cutoff", 0.5, true)));
    EXPECT_EQ(p["mod2_amount"], 0.5);
    EXPECT_EQ(p["mod2_wheel"], 1);
    // "cut" is resolved to cutoff before the search, so it finds the same row. The amount 3 is
    // clamped to 1.
    ASSERT_TRUE(set_vintrel_mod_row(p, route("lfo2", "cut", 3)));
    EXPECT_EQ(p["mod2_amount"], 1);
    EXPECT_EQ(p["mod2_wheel"], 1);  // kept without "wheel"
    // An amount of 0 removes the route: all four fields go to 0, the wheel flag included, and the
    // slot is free again.
    ASSERT_TRUE(set_vintrel_mod_row(p, route("lfo2", "cutoff", 0)));
    for (const char* f : {"mod2_src", "mod2_dst", "mod2_amount", "mod2_wheel"}) EXPECT_EQ(p[f], 0) << f;
    // Six rows in use: a new pair fails, a pair in use updates its row.
    const char* sources[] = {"lfo1", "lfo2", "osc3", "fenv", "aenv", "noise"};
    // Starts at 1 because slot 1 still holds its default lfo1 route. The five routes fill slots 2
    // to 6 in order, which puts fenv in slot 4.
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(set_vintrel_mod_row(p, route(sources[i], "drive", 0.1)));
    auto full = set_vintrel_mod_row(p, route("velocity", "amp", 0.2));
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "all six modulation rows are in use; set one's amount to 0 to free it");
    // No slot is free, but filter_env to drive is the route stored above as "fenv", so its row is
    // updated.
    ASSERT_TRUE(set_vintrel_mod_row(p, route("filter_env", "drive", -0.4)));
    EXPECT_EQ(p["mod4_amount"], -0.4);
    auto bad_src = set_vintrel_mod_row(p, route("lfo3", "pitch", 0.1));
    ASSERT_FALSE(bad_src);
    EXPECT_EQ(bad_src.error(), "'lfo3' is not a choice for mod1_src. Use one of: none, lfo1, lfo2, osc3, filter_env, "
                               "amp_env, noise, velocity, keytrack, modwheel, aftertouch");
    // A number written as a string is not converted, and null is treated like a missing amount.
    EXPECT_EQ(set_vintrel_mod_row(p, route("lfo1", "pitch", "0.5")).error(), "each mod needs 'amount' (-1 to 1)");
    EXPECT_EQ(set_vintrel_mod_row(p, route("lfo1", "pitch", nullptr)).error(), "each mod needs 'amount' (-1 to 1)");
    // An array has no members to look up, so it gets the message for the first required field.
    EXPECT_EQ(set_vintrel_mod_row(p, json::Value::array()).error(), "each mod needs 'from'");
    EXPECT_EQ(set_vintrel_mod_row(p, json::Value{{"from", "lfo1"}}).error(), "each mod needs 'to'");
    EXPECT_EQ(vintrel_mod_key(5, 3), "mod6_wheel");
}

TEST(VintrelPattern, TextStepsAndParameters) {
    auto steps = parse_vintrel_pattern("0 0 12 0 r 7~ 5! 3/");
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 8u);
    // Parsing and writing back gives the same text, so the marks and rests survive the round trip.
    EXPECT_EQ(vintrel_pattern_text(*steps), "0 0 12 0 r 7~ 5! 3/");
    EXPECT_FALSE((*steps)[4].on);
    EXPECT_TRUE((*steps)[5].tie);
    // Notes outside the range are clamped (36 to 24, -99 to -24), while a number with far too many
    // digits is refused. A lone "-" is a rest although "-0" is a note, and "R" and "rest" are
    // accepted where "Rest" is not. An error names the token that failed and not the whole text.
    // The last case holds only white space, including the Unicode space U+2003.
    struct {
        const char* text;
        const char* back;  // the steps written back as text, or the error
    } cases[] = {{"+7 ++7 -0 36 -99", "7 7 0 24 -24"},
                 {"R . _ - rest r~ 7!/~", "r r r r r r~ 7!/~"},
                 {"Rest", "'Rest' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
                 {"!", "'!' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
                 {"- 3+", "'3+' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
                 {"99999999999", "'99999999999' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
                 {"0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "a pattern has at most 16 steps"},
                 {"", "the pattern is empty"},
                 {" \t\xE2\x80\x83 ", "the pattern is empty"}};
    for (auto c : cases) {
        auto r = parse_vintrel_pattern(c.text);
        EXPECT_EQ(r ? vintrel_pattern_text(*r) : r.error(), c.back) << c.text;
    }
    // Starts from an empty map, so its size afterwards shows how many keys the writer sets.
    ParamMap m;
    write_vintrel_pattern(m, *parse_vintrel_pattern("5! r 7/"));
    EXPECT_EQ(m["seq_length"], 3);
    EXPECT_EQ(m["seq_s1_note"], 5);
    EXPECT_EQ(m["seq_s1_accent"], 1);
    EXPECT_EQ(m["seq_s2_on"], 0);
    // Steps beyond the three given are written with their defaults; otherwise an earlier, longer
    // pattern would leave its notes behind them.
    EXPECT_EQ(m["seq_s4_note"], 0);
    EXPECT_EQ(m["seq_s16_on"], 1);
    // One key for the length and five for each of sixteen steps: 1 + 80.
    EXPECT_EQ(m.size(), 81u);
    // A stored length is not trusted to be whole or in range: 3.5 rounds up to 4 and -2 is raised
    // to 1.
    m["seq_length"] = 3.5;
    EXPECT_EQ(vintrel_pattern_from_params(&m).size(), 4u);
    m["seq_length"] = -2;
    EXPECT_EQ(vintrel_pattern_from_params(&m).size(), 1u);
    // A null patch reads as all defaults: sixteen steps, each on and at offset 0.
    EXPECT_EQ(vintrel_pattern_from_params(nullptr).size(), 16u);
    EXPECT_EQ(vintrel_pattern_text(vintrel_pattern_from_params(nullptr)), "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0");
}

// The reader's messages, one text each, with the line they name.
TEST(VintrelPresetReader, MessagesWithLineNumbers) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cutoff=1", "presets.txt line 1: settings before the first header"},
        {"# c\r\n\r\n= A | bass | x\r\n", "presets.txt line 3: header is = Name | category | about | tags | level"},
        {"= A | jazz | x | t", "presets.txt line 1: unknown category 'jazz'"},
        {"= A | bass | x | t\n@ B", "presets.txt line 2: no earlier preset 'B'"},
        {"= A | bass | x | t\n= B | bass | x | t\n@ a", "presets.txt line 3: no earlier preset 'a'"},
        {"= A | bass | x | t\ncutoff=1 drive", "presets.txt line 2: 'drive' is not name=value"},
        {"= A | bass | x | t\nfenv=1,2,3", "presets.txt line 2: fenv=attack,decay,sustain,release"},
        {"= A | bass | x | t\naenv=1,2,x,4", "presets.txt line 2: bad number in aenv=1,2,x,4"},
        {"= A | bass | x | t\nmod=lfo2>cutoff", "presets.txt line 2: mod=source>destination:amount"},
        {"= A | bass | x | t\nwmod=lfo2:0.3", "presets.txt line 2: wmod=source>destination:amount"},
        {"= A | bass | x | t\nmod=lfo2>cutoff:lots", "presets.txt line 2: bad amount in mod=lfo2>cutoff:lots"},
        {"= A | bass | x | t\nnope=1", "presets.txt line 2: no parameter 'nope'"},
        {"= A | bass | x | t\ncutoff=inf", "presets.txt line 2: cutoff must be a finite number"},
        {"= A | bass | x | t\nosc1_wave=2", "presets.txt line 2: '2' is not a choice for osc1_wave. Use one of: triangle, "
                                            "sharktooth, saw, square, wide_pulse, narrow_pulse, variable"},
        {"= A | bass | x | t\nosc2_sync=sometimes", "presets.txt line 2: osc2_sync is on/off"},
        {"= A | bass | x | t\nseq: 0 x", "presets.txt line 2: 'x' is not a step: a semitone number (0, 12, -5) or r for a "
                                         "rest, with ! accent, / glide, ~ tie"},
        {"= A | bass | x | t\nmod=lfo3>pitch:0.2", "presets.txt line 2: 'lfo3' is not a choice for mod1_src. Use one of: "
                                                   "none, lfo1, lfo2, osc3, filter_env, amp_env, noise, velocity, "
                                                   "keytrack, modwheel, aftertouch"},
    };
    for (auto c : cases) {
        auto r = parse_vintrel_factory_presets(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(VintrelPresetReader, FormatRules) {
    // A text with nothing but comments and blank lines is valid and gives an empty list, not an
    // error.
    auto only_comments = parse_vintrel_factory_presets("# a\r\n\r\n   # b\n");
    ASSERT_TRUE(only_comments);
    EXPECT_TRUE(only_comments->empty());
    // Written so that the order of lines matters: Child sets cutoff before it names its parent,
    // two presets are called Parent, and the headers try a missing level, a word as level, a level
    // above the range and one field too many.
    auto r = parse_vintrel_factory_presets(
        "= Four | bass | no level | a, ,b\n"
        "= Loud | lead | word level | x | loud\n"
        "level_db=3\n"
        "= Hot | lead | clamped level | x | 20 | extra\n"
        "= Parent | pad | p | x | -4\n"
        "bass_comp=0.3 osc2_sync=on osc3_octave=16 slope=24 cutoff=99999 mod=lfo2>cutoff:0.18\n"
        "= Child | pad | c | x\n"
        "cutoff=300\n"
        "@ Parent\n"
        "cutoff=1kHz mod=lfo1>pitch:0\n"
        "seq: 0! r 12/ 7~\n"
        "= Parent | pad | second of that name | x | -30\n"
        "= Grandchild | pad | g | x\n"
        "@ Parent\n");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->size(), 7u);
    const auto& v = *r;
    // The blank tag between the two commas is dropped and the others are trimmed.
    EXPECT_EQ(v[0].tags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(v[0].patch.at("level_db"), -6);
    // Each preset carries the full table, so reading one never depends on defaults filled in
    // later.
    EXPECT_EQ(v[0].patch.size(), 195u);
    EXPECT_EQ(v[1].patch.at("level_db"), 3);  // "loud" is no level
    // The level 20 in the header is clamped to the row's maximum of 12.
    EXPECT_EQ(v[2].patch.at("level_db"), 12);
    const auto& parent = v[3].patch;
    // A number on a toggle is rounded, so 0.3 becomes off.
    EXPECT_EQ(parent.at("bass_comp"), 0);
    EXPECT_EQ(parent.at("osc2_sync"), 1);
    // For octave and slope the reader takes the label: 16 is index 1 and 24 is index 3.
    EXPECT_EQ(parent.at("osc3_octave"), 1);
    EXPECT_EQ(parent.at("slope"), 3);
    EXPECT_EQ(parent.at("cutoff"), 20000);
    EXPECT_EQ(parent.at("mod2_src"), 2);
    EXPECT_EQ(parent.at("mod2_amount"), 0.18);
    const auto& child = v[4].patch;
    EXPECT_EQ(child.at("cutoff"), 1000);    // 300 was lost with the inheritance; 1 kHz is 1000
    EXPECT_EQ(child.at("level_db"), -4);    // inherited
    // A default patch would have 1 here. The route with amount 0 matched slot 1 and wrote zeros
    // over it.
    EXPECT_EQ(child.at("mod1_src"), 0);     // cleared
    EXPECT_EQ(child.at("seq_length"), 4);
    EXPECT_EQ(child.at("seq_s1_accent"), 1);
    EXPECT_EQ(child.at("seq_s2_on"), 0);
    EXPECT_EQ(child.at("seq_s3_glide"), 1);
    EXPECT_EQ(child.at("seq_s4_tie"), 1);
    // The step after the four given ones is back at its default, on.
    EXPECT_EQ(child.at("seq_s5_on"), 1);
    EXPECT_EQ(v[6].patch.at("level_db"), -4);  // the first preset of the name
}

TEST(VintrelPresetReader, ShippedTextAndTheFourGivenPresets) {
    auto text = embedded_file("vintrel/presets.txt");
    ASSERT_TRUE(text);
    // The text is parsed here as well as through vintrel_factory_presets, so that a mistake in it
    // shows the reader's message with its line.
    auto parsed = parse_vintrel_factory_presets(*text);
    ASSERT_TRUE(parsed) << parsed.error();
    auto list = vintrel_factory_presets();
    ASSERT_EQ(list.size(), 138u);
    std::map<std::string, int> per_category;
    std::vector<std::string> order;
    for (const auto& p : list) {
        // The post-increment is 0 only at the first preset of a category, so "order" collects the
        // categories as they first appear, to be compared with the published order.
        if (per_category[p.category]++ == 0) order.push_back(p.category);
        EXPECT_EQ(p.patch.size(), 195u) << p.name;
    }
    auto cats = vintrel_preset_categories();
    EXPECT_EQ(order, std::vector<std::string>(cats.begin(), cats.end()));
    // These counts add up to the 138 checked above, so adding a preset means changing both.
    std::map<std::string, int> want = {{"bass", 31}, {"lead", 19}, {"brass", 10}, {"keys", 8}, {"pad", 10}, {"sequence", 14},
                                       {"arp", 10},  {"sync", 8},  {"fx", 10},    {"perc", 8}, {"modern", 10}};
    EXPECT_EQ(per_category, want);
    // Returns a reference and so needs something to return for an unknown name: it records a
    // failure and hands back the first preset, which lets the remaining checks run.
    auto find = [&](std::string_view name) -> const VintrelPatch& {
        for (const auto& p : list)
            if (p.name == name) return p.patch;
        ADD_FAILURE() << name;
        return list[0].patch;
    };
    const auto& rubber = find("Rubber Funk");
    EXPECT_EQ(rubber.at("level_db"), -8.9);
    EXPECT_EQ(rubber.at("osc2_wave"), 3);
    EXPECT_EQ(rubber.at("bass_comp"), 0);
    EXPECT_EQ(rubber.at("fenv_decay_ms"), 200);
    EXPECT_EQ(rubber.at("glide_mode"), 1);
    const auto& thumb = find("Elastic Thumb");
    // Inherited values have to survive in a preset that sets only a few of its own.
    EXPECT_EQ(thumb.at("glide_ms"), 40);  // from Rubber Funk
    EXPECT_EQ(thumb.at("osc1_wave"), 3);
    EXPECT_EQ(thumb.at("level_db"), -9);
    const auto& berlin = find("Berlin Night Train");
    EXPECT_EQ(vintrel_pattern_text(vintrel_pattern_from_params(&berlin)), "0 12 7 0 15 12 7 3 0 12 7 0 15 12 10 7");
    // Index 8 is 1/8d, one before the table's default of 1/8.
    EXPECT_EQ(berlin.at("delay_sync"), 8);
    EXPECT_EQ(berlin.at("mod2_src"), 2);
    const auto& wobble = find("Wheel Wobble");
    // The lfo1 to cutoff route is in slot 2 with the wheel flag on, while slot 1 has amount 0 and
    // therefore counts as free.
    EXPECT_EQ(wobble.at("mod2_src"), 1);
    EXPECT_EQ(wobble.at("mod2_dst"), 3);
    EXPECT_EQ(wobble.at("mod2_wheel"), 1);
    EXPECT_EQ(wobble.at("mod1_amount"), 0);
    EXPECT_EQ(wobble.at("bass_comp"), 1);
    EXPECT_EQ(wobble.at("level_db"), -14.6);
    int sequences_with_pattern = 0;
    for (const auto& p : list)
        if (p.category == "sequence" && p.patch.at("seq_on") == 1) ++sequences_with_pattern;
    // Equal to the size of the category, so each "sequence" preset has its sequencer switched on.
    EXPECT_EQ(sequences_with_pattern, 14);
    // Short Boom is Long Boom with a shorter amp envelope and its own level.
    VintrelPatch boom = find("Long Boom");
    const VintrelPatch& short_boom = find("Short Boom");
    EXPECT_LT(short_boom.at("aenv_decay_ms"), boom.at("aenv_decay_ms"));
    // After these three keys are made equal the whole maps are compared, so a difference in any
    // other key fails the test.
    for (const char* key : {"aenv_decay_ms", "aenv_release_ms", "level_db"}) boom[key] = short_boom.at(key);
    EXPECT_EQ(boom, short_boom);
}

}  // namespace
}  // namespace quelvor

#include "dsp/vintrel/audition.h"

namespace quelvor {
namespace {

// Every factory preset plays: finite, audible, inside full scale.
TEST(VintrelPresetReader, EveryShippedPresetPlays) {
    VaspAudition a;
    // The key is held for 0.25 s of a 0.4 s render, which leaves 0.15 s for the release and the
    // effects after it.
    a.note = 48;
    a.hold_s = 0.25;
    a.length_s = 0.4;
    for (const auto& p : vintrel_factory_presets()) {
        AudioChannels out = render_vintrel_patch(p.patch, a);
        AuditionLevels levels = measure_audition(out, a.sample_rate);
        EXPECT_TRUE(levels.finite) << p.name;
        // A peak of 1.0 is full scale. The lower bound of 0.001, 60 dB below it, catches a preset
        // that renders as silence.
        EXPECT_LE(levels.peak, 1.0) << p.name;
        EXPECT_GT(levels.peak, 0.001) << p.name;
    }
}

}  // namespace
}  // namespace quelvor
