// `vintrel_patch` and `vintrel_preset_save` through `quelvor-engine command`:
// descriptions, lookups, edits, the state text and the errors, which leave
// parameters and state as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "services/json/json.h"
#include "services/settings/settings.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

// One run of the tool: its exit code and its output parsed as JSON. The tests read `reply`,
// `params`, `state` and `error` from the document.
struct Answer {
    int exit_code;
    json::Value doc;
};

// Runs one command of the `vintrel` chain. An empty state or params text leaves its option off the
// command line, so the command sees none rather than an empty one. Output that does not parse
// fails the test and yields a null value, so a caller never dereferences a missing document.
Answer vintrel(const std::string& name, const std::string& args, const std::string& state = "",
               const std::string& params = "") {
    std::vector<std::string> a = {"command", "vintrel", name, args};
    if (!state.empty()) a.insert(a.end(), {"--state", state});
    if (!params.empty()) a.insert(a.end(), {"--params", params});
    auto r = testing::run_tool("quelvor-engine", a);
    auto doc = json::parse(r.out);
    EXPECT_TRUE(doc) << r.out;
    return {r.exit_code, doc ? *doc : json::Value()};
}

// For calls that must succeed. The exit code check is not fatal: the document is returned either
// way, and a failing call shows its arguments and error text.
json::Value patch(const std::string& args, const std::string& state = "", const std::string& params = "") {
    Answer a = vintrel("vintrel_patch", args, state, params);
    EXPECT_EQ(a.exit_code, 0) << args << ": " << a.doc["error"];
    return a.doc;
}

// Pins the full wording of the description for the default patch, then selected rows of four
// factory presets that differ in oscillators, filter, modulation, delay and pattern.
TEST(VintrelPatchCommand, DefaultAndGivenPresetDescriptions) {
    json::Value d = patch("{}")["reply"];
    json::Value want = json::parse(R"({
        "age": 0.2, "amp_env": "A 1 ms D 300 ms S 1.00 R 110 ms, velocity 0.30", "changed": {},
        "filter": "ladder 24 dB, cutoff 1.20 kHz, resonance 0.15, drive 0.15, keytrack third, envelope +0.40",
        "filter_env": "A 1 ms D 320 ms S 0.25 R 220 ms, velocity 0.30", "glide": "off", "instrument": "Vintrel",
        "level_db": -6, "lfos": ["lfo1 triangle 5.50 Hz"], "mixer": [], "mods": ["lfo1 -> pitch +0.48 st x mod wheel"],
        "oscillators": ["osc1 saw 8', level 0.80", "osc2 saw 8' +6 ct, level 0.80", "osc3 triangle 8' -5 ct, level 0.00"],
        "output": [], "preset": null, "voicing": "mono, last note priority, envelopes retrigger"})")
                           .value();
    // Compares the whole reply, so a row that appears without need fails too: the default patch
    // must have no `seq` or `arp` entry.
    EXPECT_EQ(d, want);

    json::Value rubber = patch(R"({"preset": "Rubber Funk"})")["reply"];
    // The shape is written for the square wave but not for saw or triangle, and a detune of zero,
    // as on osc1, is left out.
    EXPECT_EQ(rubber["oscillators"], json::Value({"osc1 saw 8', level 0.85", "osc2 square 8' shape 0.50 +4 ct, level 0.55",
                                                  "osc3 triangle 8' -5 ct, level 0.00"}));
    EXPECT_EQ(rubber["filter"], "ladder 24 dB, cutoff 800 Hz, resonance 0.50, drive 0.50, keytrack third, envelope +0.55");
    EXPECT_EQ(rubber["filter_env"], "A 0 ms D 200 ms S 0.10 R 80 ms, velocity 0.35");
    EXPECT_EQ(rubber["amp_env"], "A 1 ms D 320 ms S 0.72 R 55 ms, velocity 0.30");
    EXPECT_EQ(rubber["glide"], "40 ms exponential, legato");
    EXPECT_EQ(rubber["output"], json::Value({"output drive 0.20"}));
    EXPECT_EQ(rubber["level_db"], -8.9);
    EXPECT_EQ(rubber["age"], 0.15);
    // `changed` holds raw parameter values that differ from the defaults: 0.85 here against the
    // default level of 0.80.
    EXPECT_EQ(rubber["changed"]["mix_osc1"], 0.85);
    EXPECT_FALSE(rubber["changed"].contains("bass_comp"));  // 0.3 rounds to its default 0

    json::Value thumb = patch(R"({"preset": "Elastic Thumb"})")["reply"];
    EXPECT_EQ(thumb["oscillators"][0], "osc1 square 8' shape 0.50, level 0.85");
    EXPECT_EQ(thumb["oscillators"][1], "osc2 saw 8' +4 ct, level 0.55");
    EXPECT_EQ(thumb["filter"], "ladder 24 dB, cutoff 650 Hz, resonance 0.48, drive 0.50, keytrack third, envelope +0.62");
    EXPECT_EQ(thumb["filter_env"], "A 0 ms D 130 ms S 0.00 R 80 ms, velocity 0.60");
    EXPECT_EQ(thumb["amp_env"], "A 0 ms D 260 ms S 0.60 R 50 ms, velocity 0.30");
    EXPECT_EQ(thumb["glide"], "40 ms exponential, legato");

    json::Value berlin = patch(R"({"preset": "Berlin Night Train"})")["reply"];
    // The pattern row lists the steps as semitone numbers, sixteen of them to match the stated
    // length.
    EXPECT_EQ(berlin["seq"], "16 steps of 1/16, gate 0.45: 0 12 7 0 15 12 7 3 0 12 7 0 15 12 10 7");
    EXPECT_EQ(berlin["mods"], json::Value({"lfo1 -> pitch +0.48 st x mod wheel", "lfo2 -> cutoff +0.90 oct"}));
    // An LFO is listed when a modulation row uses it: lfo2 appears here because it drives the
    // cutoff, while the default patch lists lfo1 alone.
    EXPECT_EQ(berlin["lfos"], json::Value({"lfo1 triangle 5.50 Hz", "lfo2 sine 0.08 Hz"}));
    EXPECT_EQ(berlin["output"], json::Value({"tape delay 1/8d feedback 0.45 mix 0.25"}));
    EXPECT_EQ(berlin["level_db"], -2.4);

    json::Value wobble = patch(R"({"preset": "Wheel Wobble"})")["reply"];
    // The default lfo1 -> pitch row must not show up beside the preset's own routing.
    EXPECT_EQ(wobble["mods"], json::Value({"lfo1 -> cutoff +3.00 oct x mod wheel"}));
    EXPECT_EQ(wobble["lfos"], json::Value({"lfo1 triangle 1/16, restarts per note"}));
    EXPECT_EQ(wobble["mixer"], json::Value({"sub -1 oct sine 0.50"}));
    EXPECT_EQ(wobble["filter"],
              "ladder 24 dB, cutoff 500 Hz, resonance 0.60, drive 0.55, keytrack off, envelope +0.00, bass kept");
    EXPECT_EQ(wobble["output"], json::Value({"output drive 0.25"}));
    EXPECT_EQ(wobble["oscillators"][1], "osc2 square 4' shape 0.50 +7 ct, level 0.80");
}

// One row per wording rule, each starting from the default patch. The limits are tested from both
// sides: 999 Hz against 1.00 kHz, and resonance 0.88 against 0.89, which adds "self-oscillating".
// A time of 1500 ms turns into 1.50 s, and a velocity amount of 0 drops its words. A modulation
// row with amount 0 or destination 0 disappears, and its LFO disappears with it.
TEST(VintrelPatchCommand, DescriptionTexts) {
    struct {
        const char* params;
        const char* key;
        json::Value want;
    } cases[] = {
        {R"({"cutoff": 999})", "filter", "ladder 24 dB, cutoff 999 Hz, resonance 0.15, drive 0.15, keytrack third, envelope +0.40"},
        {R"({"cutoff": 1000, "resonance": 0.89})", "filter",
         "ladder 24 dB, cutoff 1.00 kHz, resonance 0.89 (self-oscillating), drive 0.15, keytrack third, envelope +0.40"},
        {R"({"resonance": 0.88})", "filter", "ladder 24 dB, cutoff 1.20 kHz, resonance 0.88, drive 0.15, keytrack third, envelope +0.40"},
        {R"({"fenv_decay_ms": 1500, "fenv_loop": 1, "fenv_velocity": 0})", "filter_env", "A 1 ms D 1.50 s S 0.25 R 220 ms, looping"},
        {R"({"mod1_amount": 0, "mod2_src": 2, "mod2_dst": 0, "mod2_amount": 0.5})", "lfos", json::Value::array()},
        {R"({"mod1_amount": 0, "mod2_src": 2, "mod2_dst": 0, "mod2_amount": 0.5})", "mods", json::Value::array()},
        {R"({"mod3_src": 7, "mod3_dst": 8, "mod3_amount": -0.25})", "mods",
         json::Value({"lfo1 -> pitch +0.48 st x mod wheel", "velocity -> drive -0.25"})},
        {R"({"osc3_wave": 4, "osc3_semi": -7, "osc3_lfo": 1, "osc3_keytrack": 0, "osc2_sync": 1})", "oscillators",
         json::Value({"osc1 saw 8', level 0.80", "osc2 saw 8' +6 ct, hard-synced to osc1, level 0.80",
                      "osc3 wide_pulse 8' shape 0.50 -7 st -5 ct, low range (modulator), keyboard off, level 0.00"})},
        {R"({"mix_sub": 0.3, "sub_octave": -2, "mix_noise": 0.25, "noise_type": 1, "feedback": 0.5})", "mixer",
         json::Value({"sub -2 oct square 0.30", "pink noise 0.25", "feedback (overdrive loop) 0.50"})},
        {R"({"glide_ms": 2500, "glide_curve": 0, "glide_mode": 1})", "glide", "2.50 s linear, legato"},
        {R"({"voicing": 1})", "voicing", "duo (two notes: low on osc1/osc3/sub, high on osc2)"},
        {R"({"delay_on": 1, "delay_sync": 0, "delay_ms": 420, "spring_on": 1})", "output",
         json::Value({"tape delay 420 ms feedback 0.35 mix 0.22", "spring decay 0.50 mix 0.20"})},
        {R"({"arp_on": 1, "arp_mode": "up_down", "arp_octaves": 2, "arp_swing": 0.17, "arp_latch": 1})", "arp",
         "up_down 2 oct, 1/16 gate 0.50 swing 0.17, latched"},
    };
    // Each row's text is spliced in as the `params` object, so it has to be valid JSON by itself.
    for (const auto& c : cases) {
        json::Value d = patch(std::string(R"({"params": )") + c.params + "}")["reply"];
        EXPECT_EQ(d[c.key], c.want) << c.params;
    }
    // A choice that was never clamped shows "?".
    json::Value raw = patch("[]", "", R"({"osc1_wave": 9})")["reply"];
    // The 9 comes in through `--params`, not as an edit, which is how it gets past the choice
    // check. The unknown wave is still described with its shape.
    EXPECT_EQ(raw["oscillators"][0], "osc1 ? 8' shape 0.50, level 0.80");
}

// The pattern text in the reply uses the same notation that the command accepts, so feeding it
// back must give identical parameters.
TEST(VintrelPatchCommand, PatternComesBackAndCanBeGivenBack) {
    // Four steps that cover the notation: an accented and tied 7, a rest, a negative semitone and
    // a glide.
    json::Value first = patch(R"({"params": {"seq_on": 1}, "pattern": "7!~ r -5 12/"})");
    std::string seq = first["reply"]["seq"];
    EXPECT_EQ(seq, "4 steps of 1/16, gate 0.50: 7!~ r -5 12/");
    // The first ": " in the row ends the heading "4 steps of 1/16, gate 0.50", and adding 2 skips
    // the colon and the space.
    std::string text = seq.substr(seq.find(": ") + 2);
    // The text goes between the quotes unescaped, which works because step notation has no quotes
    // or backslashes.
    json::Value again = patch(R"({"params": {"seq_on": 1}, "pattern": ")" + text + "\"}");
    EXPECT_EQ(again["params"], first["params"]);
    // The length follows from the number of steps given; no `seq_length` was passed.
    EXPECT_EQ(first["params"]["seq_length"], 4);
    // The second step is the rest `r`, so its on switch is 0.
    EXPECT_EQ(first["params"]["seq_s2_on"], 0);
}

// Covers how a preset is chosen, what state text results, how values of different kinds are
// converted, and how an incoming state text is read.
TEST(VintrelPatchCommand, LookupEditsAndStateText) {
    struct {
        // Case, hyphens and outer spaces do not matter, and a fragment such as "berlin" is enough
        // when it fits one name. "Clavinet Bite" and "Vintrel Organ" are not substrings of the
        // names they resolve to. A category alone picks a preset from it, and together with a word
        // it narrows the search: "hypnotic" finds Berlin Night Train, whose name does not contain
        // it.
        const char* args;
        const char* state;  // the state text after the command, "" for none
        const char* preset;
    } cases[] = {
        {R"({"preset": "acid wire"})", R"({"preset":"Acid Wire"})", "Acid Wire"},
        {R"({"preset": "ACID-WIRE"})", R"({"preset":"Acid Wire"})", "Acid Wire"},
        {R"({"preset": "berlin"})", R"({"preset":"Berlin Night Train"})", "Berlin Night Train"},
        {R"({"preset": "  Clavinet Bite "})", R"({"preset":"Clav Bite"})", "Clav Bite"},
        {R"({"preset": "Vintrel Organ"})", R"({"preset":"Hearth Organ"})", "Hearth Organ"},
        {R"({"category": "BASS"})", R"({"preset":"Rubber Funk"})", "Rubber Funk"},
        {R"({"category": "sequence", "preset": "hypnotic"})", R"({"preset":"Berlin Night Train"})", "Berlin Night Train"},
        {R"({"init": true})", "", nullptr},
    };
    for (const auto& c : cases) {
        // Starts from a state that names another preset, so a null state after `init` shows that
        // the name was cleared and not merely absent.
        json::Value d = patch(c.args, R"({"preset":"Old"})");
        if (*c.state)
            EXPECT_EQ(d["state"], c.state) << c.args;
        else
            EXPECT_TRUE(d["state"].is_null()) << c.args;
        EXPECT_EQ(d["reply"]["preset"], c.preset ? json::Value(c.preset) : json::Value(nullptr)) << c.args;
    }
    // Init sets every parameter to its default.
    json::Value init = patch(R"({"init": true})", "", R"({"cutoff": 400, "seq_on": 1})");
    // The incoming 400 must give way to the default of 1200; the empty `changed` below shows that
    // `seq_on` went back as well.
    EXPECT_EQ(init["params"]["cutoff"], 1200);
    EXPECT_TRUE(init["reply"]["changed"].empty());
    // Edits by value kind.
    json::Value e = patch(R"({"params": {"slope": 12, "osc1_octave": 8.9, "sub_octave": -2, "osc2_sync": true,
                                          "cutoff": "2kHz", "lfo1_shape": "S&H", "glide_ms": "250 ms"},
                              "mods": [{"from": "aftertouch", "to": "cutoff", "amount": 0.4}]})");
    // Choices are given by their visible value but stored as an index into their list, while times
    // and frequencies are stored in ms and Hz.
    const json::Value& p = e["params"];
    // 12 is the second entry of 6, 12, 18, 24, hence index 1.
    EXPECT_EQ(p["slope"], 1);
    // The fraction is dropped before the lookup: 8.9 becomes 8, the third entry of 32, 16, 8, 4,
    // 2. Rounding to 9 would match none of them.
    EXPECT_EQ(p["osc1_octave"], 2);
    // The list is -1, -2, so -2 has index 1.
    EXPECT_EQ(p["sub_octave"], 1);
    EXPECT_EQ(p["osc2_sync"], 1);
    // A unit in the text scales the number: "2kHz" is 2000 Hz, while "250 ms" below stays 250.
    EXPECT_EQ(p["cutoff"], 2000);
    EXPECT_EQ(p["lfo1_shape"], 5);
    EXPECT_EQ(p["glide_ms"], 250);
    // The new routing goes to the second row because the first already holds the default lfo1 ->
    // pitch.
    EXPECT_EQ(p["mod2_src"], 10);
    EXPECT_EQ(p["mod2_amount"], 0.4);
    // The name is read leniently from the state text and written back compactly.
    struct {
        const char* in;
        json::Value preset;
    } states[] = {{R"({"preset": "Acid Wire", "extra": 1})", "Acid Wire"},
                  {R"(["Acid Wire"])", "Acid Wire"},
                  {"not json", nullptr},
                  {R"({"preset": 3})", nullptr},
                  {R"({"preset": "A", "preset": "B"})", nullptr},
                  {R"({"preset": null})", nullptr}};
    // A name is taken from an object or from a one-element array. Text that is not JSON, a number,
    // a null and a repeated key give no name, and the call still succeeds.
    for (const auto& s : states) {
        json::Value d = patch("{}", s.in);
        EXPECT_EQ(d["reply"]["preset"], s.preset) << s.in;
        // The extra key and the array form do not survive: both are written back as the same
        // compact object.
        if (s.preset.is_string())
            EXPECT_EQ(d["state"], R"({"preset":"Acid Wire"})");
        else
            EXPECT_TRUE(d["state"].is_null()) << s.in;
    }
    // Arguments that are not an object only complete and describe.
    json::Value plain = patch("[1]", R"({"preset":"Acid Wire"})", R"({"cutoff": 500})");
    EXPECT_EQ(plain["params"]["cutoff"], 500);
    EXPECT_EQ(plain["state"], R"({"preset":"Acid Wire"})");
}

// Each failing call must exit with 1, give the exact message and hand back the state and
// parameters it was started with.
TEST(VintrelPatchCommand, ErrorsChangeNothing) {
    const std::string state = R"({"preset":"Keep"})";
    const std::string params = R"({"cutoff": 777})";
    struct {
        // "qq" gets no suggestions because words under 3 bytes are not searched. "sub" and "arp"
        // fail although names contain them, since a fragment has to fit one name only; "arp" also
        // finds Harp Drip. "crystal funk" is searched word by word and reaches Elastic Thumb
        // through a tag. 1e300 and -1e19 lie far outside the integer range and must still end in
        // the ordinary list message. An unknown parameter is worded differently for a text value
        // and for a number.
        const char* args;
        const char* error;
    } cases[] = {
        {R"({"preset": "qq"})", "no Vintrel preset 'qq' (vintrel_presets lists them)"},
        {R"({"preset": "sub"})", "no Vintrel preset 'sub'. Close: Basement Sub, Sidestep Sub"},
        {R"({"preset": "arp"})",
         "no Vintrel preset 'arp'. Close: Harp Drip, Spiral Arp, Rising Ladder Arp, Falling Water Arp, Dice Arp, Shuffle "
         "Arp, Trance Gate Arp, Legato Arp Glide"},
        {R"({"preset": "crystal funk"})",
         "no Vintrel preset 'crystal funk'. Close: Rubber Funk, Elastic Thumb, Strut Bass, Portamento Prince, Clav Bite, "
         "Electro Funk Line"},
        {R"({"category": "jazz"})", "no category 'jazz'. Categories: bass, lead, brass, keys, pad, sequence, arp, sync, fx, perc, modern"},
        {R"({"category": "bass", "preset": "zzz"})", "no bass preset like 'zzz'"},
        {R"({"params": {"slope": 13}})", "slope is one of: 6, 12, 18, 24"},
        {R"({"params": {"slope": 1e300}})", "slope is one of: 6, 12, 18, 24"},
        {R"({"params": {"osc1_octave": -1e19}})", "osc1_octave is one of: 32, 16, 8, 4, 2"},
        {R"({"params": {"cutoff": null}})", "'cutoff' needs a number or a name"},
        {R"({"params": {"nope": "on"}})", "Vintrel has no parameter 'nope'"},
        {R"({"params": {"nope": 1}})",
         "Vintrel has no parameter 'nope'. Sections: osc1-3_*, osc2_sync, osc3_lfo, sub_*, noise_type, mix_*, feedback, "
         "cutoff, resonance, slope, drive, keytrack, env_amount, fenv_*, aenv_*, lfo1-2_*, mod1-6_*, glide_*, voicing, "
         "arp_*, seq_*, out_drive, delay_*, spring_*"},
        {R"({"params": {"sub_octave": 1}})", "sub_octave is one of: -1, -2"},
        {R"({"params": {"cutoff": "bright"}})", "cutoff needs a number"},
        {R"({"params": {"cutoff": 300}, "pattern": "0 x"})",
         "'x' is not a step: a semitone number (0, 12, -5) or r for a rest, with ! accent, / glide, ~ tie"},
        {R"({"params": {"cutoff": 300}, "mods": [{"from": "lfo1", "to": "pitch"}]})", "each mod needs 'amount' (-1 to 1)"},
    };
    for (const auto& c : cases) {
        Answer a = vintrel("vintrel_patch", c.args, state, params);
        EXPECT_EQ(a.exit_code, 1) << c.args;
        EXPECT_EQ(a.doc["error"], c.error) << c.args;
        EXPECT_EQ(a.doc["state"], state) << c.args;
        // Several rows set cutoff to 300 before a bad pattern or mod, so 777 here shows that the
        // earlier, valid edit was not kept.
        EXPECT_EQ(a.doc["params"]["cutoff"], 777) << c.args;
    }
}

// A preset saved from the current parameters can be loaded by name in a later run of the tool, but
// it cannot take a factory preset's name.
TEST(VintrelPatchCommand, SavedUserPresetIsFoundAndFactoryNamesAreRefused) {
    // Has to outlive all the runs below, since a later one looks up what an earlier one saved.
    testing::TempSettings settings;
    Answer saved = vintrel("vintrel_preset_save", R"({"name": "My Wire"})", "", R"({"cutoff": 432, "resonance": 0.7})");
    ASSERT_EQ(saved.exit_code, 0) << saved.doc;
    // Saving also makes the new name the current preset in the state text.
    EXPECT_EQ(saved.doc["state"], R"({"preset":"My Wire"})");
    EXPECT_EQ(saved.doc["reply"]["type"], "vintrel");
    // User presets are matched as loosely as factory ones: the leading space and the lower case
    // are ignored, and the reply shows the name as it was saved.
    json::Value found = patch(R"({"preset": " my wire"})");
    EXPECT_EQ(found["reply"]["preset"], "My Wire");
    EXPECT_EQ(found["params"]["cutoff"], 432);
    // Only the two values that were passed in differ from the defaults, so nothing else may have
    // been saved with a different value.
    EXPECT_EQ(found["reply"]["changed"], json::parse(R"({"cutoff": 432, "resonance": 0.7})").value());
    // With a category no user preset is looked up.
    Answer narrowed = vintrel("vintrel_patch", R"({"preset": "My Wire", "category": "bass"})");
    EXPECT_EQ(narrowed.doc["error"], "no bass preset like 'My Wire'");
    Answer refused = vintrel("vintrel_preset_save", R"({"name": "acid WIRE"})");
    EXPECT_EQ(refused.exit_code, 1);
    // The comparison with factory names ignores case, and the message repeats the name as typed.
    EXPECT_EQ(refused.doc["error"], "'acid WIRE' is a factory preset; save yours under another name");
}

// Names whose files would share a stem, name a Windows device or pass the
// 255-byte limit with the temporary file's ending each keep their own preset.
TEST(VintrelPatchCommand, EveryNameKeepsItsOwnPreset) {
    testing::TempSettings settings;
    std::string greek;
    // Each omega takes two bytes in UTF-8, so the name is 254 bytes long: within the limit alone,
    // beyond it with an ending of two bytes or more.
    for (int i = 0; i < 127; ++i) greek += "\u03c9";
    // The two Pad names differ only in their emoji, and "a/b:c" and "a:b/c" would coincide if both
    // separators were replaced by the same character. "Lpt1" checks that device names are
    // recognised in mixed case.
    const std::string names[] = {"Pad \U0001F3B9", "Pad \U0001F941", "a/b:c", "a:b/c", "PRN", "Lpt1", greek};
    // Gives each name its own cutoff, from 300 to 360 in steps of 10, so that a mixed-up preset
    // can be recognised later.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        json::Value args = json::Value::object();
        args["name"] = names[i];
        // (in ASCII: the arguments reach a Windows program through its command line)
        Answer saved = vintrel("vintrel_preset_save", args.dump(-1, ' ', true), "",
                               "{\"cutoff\": " + std::to_string(300 + 10 * i) + "}");
        ASSERT_EQ(saved.exit_code, 0) << names[i] << ": " << saved.doc;
        EXPECT_EQ(saved.doc["reply"]["saved"], names[i]);
    }
    std::vector<std::string> listed;
    for (const auto& p : list_user_presets("vintrel")) listed.push_back(p.name);
    std::vector<std::string> want(std::begin(names), std::end(names));
    // Both lists are sorted because the order of the listing is not what is tested; a lost or
    // altered name still shows.
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    // Loads only after all the saves, so an overwritten file would be noticed: "a/b:c" must still
    // give 320 although "a:b/c" was saved after it with 330.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        json::Value args = json::Value::object();
        args["preset"] = names[i];
        json::Value found = patch(args.dump(-1, ' ', true));
        EXPECT_EQ(found["reply"]["preset"], names[i]);
        EXPECT_EQ(found["params"]["cutoff"], static_cast<double>(300 + 10 * i)) << names[i];
    }
}

}  // namespace
}  // namespace quelvor
