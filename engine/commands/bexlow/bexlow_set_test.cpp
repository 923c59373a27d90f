/*
 * Runs the chord built-in's set command on JSON text and checks the reply, the parameters and the
 * state it leaves behind, then the key map built from a context. `run` parses the arguments,
 * passes a context to `bexlow_command` and hands back outcome and context together, so a test can
 * compare both sides of one call. Many expected numbers rest on the catalogue's defaults (Deep
 * House, A dorian, lead on), so changing a default moves them. Tests that depend on another key or
 * scale write those parameters before the run.
 */
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/bexlow/bexlow_set.h"

namespace quelvor {
namespace {

// Without an argument the context holds default parameters and no state text; pass JSON to start
// from a chosen set, tonic or custom chords.
CommandContext context(std::optional<std::string> state = std::nullopt) {
    return make_command_context("bexlow", default_param_map("bexlow"), std::move(state));
}

struct SetRun {
    CommandOutcome outcome;
    CommandContext ctx;
};
// Takes the context by value, so the command edits a copy: one prepared context can feed several
// runs, and the edited copy comes back in the result.
SetRun run(const char* args, CommandContext ctx = context()) {
    auto a = json::parse(args);
    EXPECT_TRUE(a) << args;
    CommandOutcome o = bexlow_command("bexlow_set", *a, ctx);
    return {std::move(o), std::move(ctx)};
}
double param(const SetRun& r, const char* k) { return r.ctx.params.at(k); }
// A context without state text passes nullopt to the parser instead of an empty text. The view
// points into `r.ctx`, which outlives the call.
bexlow::State state(const SetRun& r) {
    return parse_bexlow_state_json(r.ctx.state ? std::optional<std::string_view>(*r.ctx.state) : std::nullopt);
}

TEST(BexlowSet, SetsAndKeys) {
    // Compares the whole state text, so it also proves that choosing a set drops the custom "ii9"
    // and brings the set's own tonic. Keys count semitones from C, which makes A 9; scale 4 is
    // dorian.
    SetRun deep = run(R"({"set":"Deep House"})", context(R"({"set":"pop","custom":["ii9"]})"));
    ASSERT_TRUE(deep.outcome.is_reply()) << deep.outcome.error_text();
    EXPECT_EQ(*deep.ctx.state, R"({"set":"deep-house","tonic":"A"})");
    EXPECT_EQ(param(deep, "key"), 9);
    EXPECT_EQ(param(deep, "scale"), 4);

    // A text key beside a set replaces only the tonic. "F#" names no scale, so the scale still
    // comes from the set.
    SetRun with_tonic = run(R"({"set":"rock","key":"F#"})");
    EXPECT_EQ(param(with_tonic, "key"), 6);
    EXPECT_EQ(param(with_tonic, "scale"), 0) << "the set's scale";
    EXPECT_EQ(state(with_tonic).tonic, "F#");
    // The tonic lives twice, as text in the state and as a number in the parameters, so both start
    // at D. Had the 5 been accepted, the key would read 5 and not 2.
    CommandContext before = context(R"({"set":"pop","tonic":"D"})");
    before.params["key"] = 2;
    SetRun numeric_key = run(R"({"set":"rock","key":5})", before);
    EXPECT_EQ(param(numeric_key, "key"), 2) << "a key that is not a text keeps the tonic";
    EXPECT_EQ(param(numeric_key, "scale"), 0);
    EXPECT_EQ(state(numeric_key).tonic, "D");

    // A tonic alone moves the key only; a tonic followed by a scale name moves both.
    SetRun tonic_only = run(R"({"key":"F#"})");
    EXPECT_EQ(param(tonic_only, "key"), 6);
    EXPECT_EQ(param(tonic_only, "scale"), 4) << "scale left alone";
    SetRun minor = run(R"({"key":"F# minor"})");
    EXPECT_EQ(param(minor, "scale"), 1);
    EXPECT_EQ(state(minor).tonic, "F#");
    // Starts in C major because its relative minor is A: a command that moved to the relative key
    // would leave 9 here instead of 0.
    CommandContext cmaj = context();
    cmaj.params["key"] = 0;
    cmaj.params["scale"] = 0;
    SetRun scale = run(R"({"scale":"minor"})", cmaj);
    EXPECT_EQ(param(scale, "key"), 0) << "no move to the relative key";
    EXPECT_EQ(param(scale, "scale"), 1);
}

TEST(BexlowSet, EntryValues) {
    // A row gives the arguments, the parameter to read and its expected value. Numbers out of
    // range are clamped: register 100 stops at 84, complexity 9 at 4. Rates are in beats with a
    // quarter note as 1, so "1/64" is 4/64 = 0.0625, "1/1" would be 4 but is held at 2, and "1/8d"
    // is 0.5 * 1.5 = 0.75. The number 3 for arp_pattern is not taken as an index, and the unlisted
    // layout "pad" gives 0 without an error.
    const std::tuple<const char*, const char*, double> cases[] = {
        {R"({"top":"TENSION"})", "top", 9}, {R"({"top":null})", "top", 0}, {R"({"register":"high"})", "register", 74},
        {R"({"register":"60"})", "register", 60}, {R"({"register":100})", "register", 84},
        {R"({"strum":"UP","strum_ms":10})", "strum_dir", 0}, {R"({"arp":"Up-Down"})", "arp", 3},
        {R"({"arp":true})", "arp", 1}, {R"({"arp":null})", "arp", 0}, {R"({"arp_rate":"0"})", "arp_rate", 0.0625},
        {R"({"arp_rate":"1/64"})", "arp_rate", 0.0625}, {R"({"arp_rate":"1/1"})", "arp_rate", 2},
        {R"({"arp_rate":"1/8d"})", "arp_rate", 0.75}, {R"({"arp_pattern":"Deep stab"})", "arp_pattern", 6},
        {R"({"arp_pattern":"two-step"})", "arp_pattern", 7}, {R"({"arp_pattern":3})", "arp_pattern", 6},
        {R"({"layout":"PADS"})", "layout", 1}, {R"({"layout":"pad"})", "layout", 0},
        {R"({"outside":"scale lock"})", "outside", 2}, {R"({"outside":"pass-through"})", "outside", 1},
        {R"({"mode":"Scale Lock"})", "mode", 1}, {R"({"voicing":"Drop-2"})", "voicing", 4},
        {R"({"voicing":" SHELL "})", "voicing", 6}, {R"({"lead":false})", "lead", 0},
        {R"({"complexity":9})", "complexity", 4}, {R"({"base_note":104})", "base_note", 104},
        {R"({"voices":5,"bass":2})", "bass", 2}, {R"({"latch":true})", "latch", 1},
    };
    for (auto [args, key, want] : cases) {
        SetRun r = run(args);
        ASSERT_TRUE(r.outcome.is_reply()) << args << ": " << r.outcome.error_text();
        EXPECT_DOUBLE_EQ(param(r, key), want) << args;
    }
    // A triplet eighth is 0.5 * 2/3 beats; a third has no exact binary form, hence the tolerance.
    EXPECT_NEAR(param(run(R"({"arp_rate":"1/8T"})"), "arp_rate"), 1.0 / 3.0, 1e-12);
    // "lead" is a switch: only true and false move it.
    for (const char* lead : {R"({"lead":0})", R"({"lead":0.2})", R"({"lead":"false"})", R"({"lead":null})"})
        EXPECT_DOUBLE_EQ(param(run(lead), "lead"), 1) << lead;
    // Lead is on by default, so the inner run switches it off first; otherwise `true` would have
    // nothing to change.
    EXPECT_DOUBLE_EQ(param(run(R"({"lead":true})", run(R"({"lead":false})").ctx), "lead"), 1);
    // A trailing dot lengthens like "d": one beat times 1.5.
    EXPECT_DOUBLE_EQ(*parse_note_value("1/4."), 1.5);
    EXPECT_DOUBLE_EQ(*parse_note_value("1/16"), 0.25);
    // A zero denominator yields no value rather than an infinite length.
    EXPECT_FALSE(parse_note_value("1/0"));
}

// Texts a script sends are trimmed of white space of any script and
// lower-cased by Unicode rules; entries compared "ignoring ASCII case" stay so.
TEST(BexlowSet, ArgumentsInAnyScript) {
    const std::tuple<const char*, const char*, double> cases[] = {
        {R"({"top":"fifth\u00a0"})", "top", 5},
        {R"({"top":"\u00a0\u3000"})", "top", 0},  // blanks alone: "any"
        {R"({"register":"\u3000HIGH"})", "register", 74},
        {R"({"register":"60\u2003"})", "register", 60},
        {R"({"voicing":"\u00a0Drop\u00a02\u00a0"})", "voicing", 4},
        {R"({"voicing":"SHELL\u205f"})", "voicing", 6},
        {R"({"arp":"\u00a0Up-Down"})", "arp", 3},
        {R"({"arp_rate":"\u00a01/\u202f8\u3000"})", "arp_rate", 0.5},
        {R"({"outside":"scale\u00a0lock"})", "outside", 2},
        {R"({"outside":"LOC\u212a"})", "outside", 2},  // the Kelvin sign lower-cases to k
        {R"({"mode":"LOC\u212a"})", "mode", 1},
        {R"({"scale":"LOCRIAN\u00a0"})", "scale", 11},
        {R"({"key":"\u00a0F#\u00a0minor\u3000"})", "scale", 1},
        {R"({"key":"\u3000Eb\u00a0"})", "key", 3},
        {R"({"key":"\u3000Eb\u00a0"})", "scale", 4},  // a tonic alone leaves the scale
    };
    for (auto [args, key, want] : cases) {
        SetRun r = run(args);
        EXPECT_TRUE(r.outcome.is_reply()) << args << ": " << r.outcome.error_text();
        EXPECT_DOUBLE_EQ(param(r, key), want) << args;
    }
    // A blank text keeps its place in the list, so "ii" lands in slot 1 and not slot 0. The short
    // list is filled up to 12 slots.
    SetRun blanks = run(R"({"chords":["\u00a0\u3000", "ii"]})");
    ASSERT_TRUE(blanks.outcome.is_reply()) << blanks.outcome.error_text();
    const bexlow::State st = state(blanks);
    ASSERT_EQ(st.custom.size(), 12u);
    EXPECT_FALSE(st.custom[0]) << "a slot of blanks stays empty";
    EXPECT_TRUE(st.custom[1]);
    // ASCII case only: a dotless i is no "i", and a blank inside a word stays.
    for (const char* args : {R"({"strum":"\u0130p"})", R"({"arp":"\u00a0chord\u00a0s"})", R"({"top":"f\u0131fth"})"})
        EXPECT_TRUE(run(args).outcome.is_error()) << args;
}

TEST(BexlowSet, FailuresChangeNothing) {
    // A null text marks the row whose message is checked only by its beginning. The last two rows
    // pair a valid "voices" with a failing entry, so a change applied halfway would show up in the
    // context.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"top":"11"})", "top is any, root, 3, 5, 7 or 9"},
        {R"({"register":"C4"})", "register is a MIDI note or low / mid / high"},
        {R"({"register":"nan"})", "register is a MIDI note or low / mid / high"},
        {R"({"register":"inf"})", "register is a MIDI note or low / mid / high"},
        {R"({"strum":" up"})", "strum is up, down or alternate"},
        {R"({"arp":"sideways"})", "arp is off, up, down, updown, random, chord or pattern"},
        {R"({"arp_rate":"1/0"})", "arp_rate is beats or a note value like 1/16"},
        {R"({"arp_rate":null})", "arp_rate is beats or a note value like 1/16"},
        {R"({"arp_rate":"infinity"})", "arp_rate is beats or a note value like 1/16"},
        {R"({"arp_pattern":"waltz"})",
         "arp_pattern is one of whole, half, quarters, eighths, pulse, offbeat, stab, garage, gospel, lazy, comp, "
         "afro, piano, funk, twofour, bossa, anthem, neo, push, church"},
        {R"({"outside":"maybe"})", "outside is chords_only, pass or scale_lock"},
        {R"({"voicing":"wide"})", "voicing is one of producer, close, open, spread, drop2, drop3, shell, quartal"},
        {R"({"scale":"lydian dominant"})", "unknown scale 'lydian dominant'"},
        {R"({"key":"H minor"})", "'H minor' is not a key (try \"A minor\", \"F# dorian\", \"Eb\")"},
        {R"({"set":"polka"})", nullptr},
        {R"({"chords":["xyz"]})", "'xyz' does not start with a note name (A-G)"},
        {R"({"voices":5,"latch":true,"match_song_key":true})", "matching the song's key happens in Quelvor, the free DAW"},
        {R"({"voices":5,"top":"11"})", "top is any, root, 3, 5, 7 or 9"},
    };
    // Fills set, tonic and custom chords, so losing any one of them after a failure breaks the
    // comparison.
    const std::string original = R"({"set":"jazz","tonic":"Bb","custom":["ii9"]})";
    for (auto [args, want] : cases) {
        CommandContext ctx = context(original);
        CommandContext before = ctx;
        SetRun r = run(args, ctx);
        ASSERT_TRUE(r.outcome.is_error()) << args;
        if (want) EXPECT_EQ(r.outcome.error_text(), want) << args;
        else EXPECT_EQ(r.outcome.error_text().rfind("no set 'polka'. Sets: Deep House, Classic House, UK Garage", 0), 0u);
        // Compares the whole context, not just the entry named in the arguments.
        EXPECT_EQ(r.ctx, before) << args;
    }
    // Only a true match_song_key is refused; with false the other entries are still applied.
    SetRun ignored = run(R"({"match_song_key":false,"voices":5})");
    EXPECT_TRUE(ignored.outcome.is_reply());
    // Arguments that are not an object hold no entries: the command replies and leaves the
    // parameters alone.
    SetRun list = run(R"([1,2])");
    EXPECT_TRUE(list.outcome.is_reply());
    EXPECT_EQ(list.ctx.params, context().params);
    // On another built-in even the right command name is declined without an error.
    CommandContext other = context();
    other.builtin = "pravolt";
    EXPECT_TRUE(bexlow_command("bexlow_set", json::Value::object(), other).is_not_handled());
    EXPECT_TRUE(bexlow_command("bexlow_describe", json::Value::object(), other).is_not_handled());
}

TEST(BexlowSet, CustomChords) {
    // C major gives the chord names below known degrees: A is the sixth, so "Am7" is kept as
    // "vi7".
    CommandContext cmaj = context();
    cmaj.params["key"] = 0;
    cmaj.params["scale"] = 0;
    // An empty list still makes 12 slots.
    SetRun empty = run(R"({"chords":[]})", cmaj);
    EXPECT_EQ(state(empty).custom.size(), 12u);
    SetRun mixed = run(R"({"chords":["ii9", "", 5, "Am7", "G/B", null, "E7", "x", "x", "x", "x", "x", "G"]})", cmaj);
    ASSERT_TRUE(mixed.outcome.is_error()) << "'x' is no chord";
    // The list has 13 entries. "bogus" is the thirteenth, past the last slot, so it is never an
    // error, while the "x" entries above sit inside the 12 and fail the command.
    SetRun filled = run(R"({"chords":["ii9", "", 5, "Am7", "G/B", null, "E7", "C", "C", "C", "C", "C", "bogus"]})", cmaj);
    ASSERT_TRUE(filled.outcome.is_reply()) << filled.outcome.error_text();
    auto custom = state(filled).custom;
    ASSERT_EQ(custom.size(), 12u);
    EXPECT_EQ(custom[0], "ii9");
    // An empty text and a number both leave their slot empty instead of failing.
    EXPECT_FALSE(custom[1]);
    EXPECT_FALSE(custom[2]);
    EXPECT_EQ(custom[3], "vi7");
    EXPECT_EQ(custom[4], "V/VII");
    EXPECT_EQ(custom[6], "III7");
    // The map turns stored degrees back into names in the current key: "ii9" in C reads "Dm9".
    const json::Value& keys = filled.outcome.value()["keys"];
    EXPECT_EQ(keys[0]["chord"], "Dm9");
    EXPECT_EQ(keys[3]["chord"], "Am7");
}

TEST(BexlowKeymap, Description) {
    json::Value d = describe_bexlow_keymap(context());
    // First and last names pin the sorted order of the reply's entries.
    EXPECT_EQ(d.begin().key(), "about");
    EXPECT_EQ((--d.end()).key(), "voicing");
    EXPECT_EQ(d["set"], "Deep House");
    EXPECT_EQ(d["key"], "A dorian");
    EXPECT_EQ(d["trigger_range"], json::Value::array({48, 71}));
    EXPECT_EQ(d["playing"]["velocity"], "as played");
    EXPECT_EQ(d["voicing"]["style"],
              "producer (stab: four-note close stabs, rootless over the bass, up where they cut)");
    EXPECT_TRUE(d["voicing"]["complexity"].is_number_float());
    const json::Value& keys = d["keys"];
    ASSERT_EQ(keys.size(), 24u);
    EXPECT_EQ(keys[0].begin().key(), "chord");
    EXPECT_EQ((--keys[0].end()).key(), "spelled");
    EXPECT_EQ(keys[0]["note"], 48);
    EXPECT_EQ(keys[0]["key"], "C3");
    // Slots do not follow pitch: slot 7 is an octave above slot 0, and the black key 49 comes only
    // at slot 14.
    EXPECT_EQ(keys[7]["note"], 60);
    EXPECT_EQ(keys[14]["note"], 49);
    EXPECT_EQ(keys[0]["chord"], "Am9");
    EXPECT_EQ(keys[0]["roman"], "i9");
    EXPECT_EQ(keys[0]["spelled"], json::Value::array({"A", "C", "E", "G", "B"}));
    EXPECT_EQ(keys[0]["play"]["midi"].size(), keys[0]["play"]["name"].size());
    EXPECT_EQ(keys[3]["kind"], "borrowed");
    for (const auto& k : keys) {
        // Played notes must rise in pitch and number at most 12.
        std::vector<int> midi = k["play"]["midi"];
        EXPECT_TRUE(std::is_sorted(midi.begin(), midi.end()));
        EXPECT_LE(midi.size(), 12u);
    }

    CommandContext c = context();
    // Slot 13 lies 23 semitones above the base, so 104 puts it on 127, the top MIDI note.
    c.params["base_note"] = 104;
    EXPECT_EQ(describe_bexlow_keymap(c)["keys"][13]["note"], 127);
    c.params["layout"] = 1;
    c.params["velocity"] = 100;
    c.params["voicing"] = 4;
    json::Value pads = describe_bexlow_keymap(c);
    // The pad layout starts at 36 although base_note is still 104: the base moves the keyboard
    // layout only.
    EXPECT_EQ(pads["trigger_range"], json::Value::array({36, 51}));
    EXPECT_EQ(pads["keys"][0]["note"], 36);
    EXPECT_EQ(pads["keys"][14]["note"], 43);
    EXPECT_EQ(pads["keys"][7]["note"], 48);
    // The 24 slots outnumber the 16 pads from 36 to 51, and these six share the last pad.
    for (int slot : {10, 11, 12, 13, 19, 23}) EXPECT_EQ(pads["keys"][slot]["note"], 51) << slot;
    // A velocity set in the parameters is reported as a number; the default reads "as played".
    EXPECT_EQ(pads["playing"]["velocity"], 100.0);
    EXPECT_TRUE(pads["playing"]["velocity"].is_number_float());
    EXPECT_EQ(pads["voicing"]["style"], "drop2");

    EXPECT_EQ(d["bypass"], false);
    c.bypass = true;
    EXPECT_EQ(describe_bexlow_keymap(c)["bypass"], true) << "the context's own flag";
}

}  // namespace
}  // namespace quelvor
