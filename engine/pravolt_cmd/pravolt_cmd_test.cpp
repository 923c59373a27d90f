/*
 * Drives the describe and set commands through a bare command context, with no plug-in around it.
 * Arguments are written as JSON text, and results are checked both in the reply and in the state
 * text left in the context. The cases cover the defaults, error texts that must leave the state
 * alone, the order in which one command's changes apply, the key order of a stored theme, and name
 * matching beyond ASCII. Scene and preset names come from the product's own tables, so a change to
 * those tables shows up here.
 */
#include "pravolt_cmd/pravolt_cmd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/pravolt/pravolt_state.h"

namespace quelvor {
namespace {

// Without an argument the context has no state text, so the commands start from the parser's
// default state.
CommandContext context(std::optional<std::string> state = std::nullopt) {
    CommandContext c;
    c.builtin = c.label = "pravolt";
    c.state = std::move(state);
    return c;
}

// The parse result is dereferenced without a check, so the text handed in must be valid JSON.
json::Value args(const char* text) { return *json::parse(text); }

TEST(PravoltCommands, DescribeListsEverythingInKeyOrder) {
    CommandContext c = context();
    c.params["wide"] = 0.5;
    // NaN stands for a value that JSON cannot hold; the stick must report it as null.
    c.params["x"] = std::nan("");
    json::Value d = pravolt_describe(c);
    std::string text = json::write(d);
    // Matching at position 0 pins the key order: "knobs" is written first, although
    // pravolt_describe adds "plugin" first.
    EXPECT_EQ(text.rfind(R"({"knobs":[{"name":"tone","value":0.0},)", 0), 0u) << text;
    EXPECT_EQ(d["plugin"], "plugin");
    EXPECT_EQ(d["scene"], "Night Drive");
    // Index 3 is the slot "down", which ties the order of the sounds to the slot names.
    EXPECT_EQ(d["sounds"][3], json::Value({{"octave", -1}, {"slot", "down"}, {"sound", "Outrun Bass"}}));
    EXPECT_EQ(d["knobs"][3]["value"], 0.5);
    EXPECT_EQ(d["knobs"][4]["value"], 0.15);  // absent: the product's default
    EXPECT_TRUE(d["stick"]["x"].is_null());
    EXPECT_EQ(d["stick"]["y"], 0.0);
    EXPECT_EQ(d["stick"]["hold"], false);
    // Rises or falls with the scene table, as does the list of names in the error text below.
    EXPECT_EQ(d["scenes"].size(), 10u);
    EXPECT_EQ(json::write(d["map"]),
              R"({"knobs":[0,0,0,0,0,0,0,0],"pad_channel":10,"pads_a":[],"pads_b":[],"pads_on":"auto","y_down":0,"y_up":1})");
}

struct ErrorCase {
    const char* args;
    const char* error;
};

TEST(PravoltCommands, SetErrorsKeepTheOldText) {
    const ErrorCase cases[] = {
        {"{}", "nothing to set: give a scene, a slot with a sound or octave, or a map"},
        {"[1]", "nothing to set: give a scene, a slot with a sound or octave, or a map"},
        {R"({"scene":3})", "nothing to set: give a scene, a slot with a sound or octave, or a map"},
        {R"({"slot":"home"})", "nothing to set: give a scene, a slot with a sound or octave, or a map"},
        {R"({"scene":" Nope "})",
         "no scene ' Nope '. Scenes: Night Drive, Main Stage, Deep End, Dust, Wide Screen, After Dark, Pocket, "
         "Glasshouse, Warehouse, Cabinet"},
        {R"({"sound":"Neon Pad"})", "say which 'slot': home, up, right, down or left"},
        {R"({"slot":"Up","sound":"Neon Pad"})", "no slot 'Up': home, up, right, down, left"},
        {R"({"scene":"Dust","slot":"middle","sound":"Juno Poly"})", "no slot 'middle': home, up, right, down, left"},
        {R"({"slot":"up","sound":"808"})", "'808' matches several presets: 808 Long, 808 Punchy, Kick 808"},
    };
    for (const auto& c : cases) {
        // The text "old" is a marker: a successful set would replace it with a freshly written
        // state, so finding it unchanged proves that nothing was stored.
        CommandContext ctx = context(std::string("old"));
        CommandOutcome o = pravolt_command("pravolt_set", args(c.args), ctx);
        ASSERT_TRUE(o.is_error()) << c.args;
        EXPECT_EQ(o.error_text(), c.error) << c.args;
        // This matters most for the case with "Dust" and slot "middle": the scene was already
        // loaded into the working copy when the slot failed, and must not reach the context.
        EXPECT_EQ(ctx.state, "old");
    }
    CommandContext ctx = context();
    // Two knob entries are refused where the described map has eight. Only the prefix is compared,
    // since the rest of the message comes from the map reader.
    CommandOutcome m = pravolt_command("pravolt_set", args(R"({"map":{"knobs":[1,2]}})"), ctx);
    ASSERT_TRUE(m.is_error());
    EXPECT_EQ(m.error_text().rfind("map: ", 0), 0u);
    // A context that had no state must still have none after the error.
    EXPECT_FALSE(ctx.state);
}

TEST(PravoltCommands, SetScenesSlotsMapAndTheme) {
    CommandContext ctx = context();
    CommandOutcome o = pravolt_command("pravolt_set", args(R"({"scene":"  nIGHT dRIVE "})"), ctx);
    ASSERT_TRUE(o.is_reply());
    EXPECT_EQ(o.value()["scene"], "Night Drive");

    ctx = context();
    // The scene is loaded first and its home slot then replaced. The scene name becomes empty
    // because of the new sound, while slot "up" still holds the Tape Pad that came with Dust.
    o = pravolt_command("pravolt_set", args(R"({"scene":"Dust","slot":"home","sound":"juno poly"})"), ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    EXPECT_EQ(o.value()["scene"], "");
    EXPECT_EQ(o.value()["sounds"][0]["sound"], "Juno Poly");
    EXPECT_EQ(o.value()["sounds"][1]["sound"], "Tape Pad");

    ctx = context();
    // Octave 5 is clamped to 3, and the scene name stays because no sound changed.
    o = pravolt_command("pravolt_set", args(R"({"slot":"up","octave":5})"), ctx);
    ASSERT_TRUE(o.is_reply());
    EXPECT_EQ(o.value()["sounds"][1]["octave"], 3);
    EXPECT_EQ(o.value()["scene"], "Night Drive");
    std::string before = *ctx.state;
    // 1.0 is a JSON number but not an integer, so the octave of 3 stays. The command still
    // succeeds, as naming an octave counts as a change.
    o = pravolt_command("pravolt_set", args(R"({"slot":"up","octave":1.0})"), ctx);
    ASSERT_TRUE(o.is_reply());
    EXPECT_EQ(*ctx.state, before);  // a fraction is ignored, the text is still rewritten

    o = pravolt_command("pravolt_set", args(R"({"map":{"pad_channel":0,"unknown":1}})"), ctx);
    // Continues from the state above. Channel 0 comes back as 1, and an unknown key does not make
    // the command fail.
    ASSERT_TRUE(o.is_reply());
    EXPECT_EQ(o.value()["map"]["pad_channel"], 1);

    o = pravolt_command("pravolt_set", args(R"({"theme":{"deck":"walnut"}})"), ctx);
    ASSERT_TRUE(o.is_reply());
    EXPECT_NE(ctx.state->find(R"("theme":{"deck":"walnut"})"), std::string::npos);
    // Null takes the whole key out of the text rather than storing a null.
    o = pravolt_command("pravolt_set", args(R"({"theme":null})"), ctx);
    EXPECT_EQ(ctx.state->find("theme"), std::string::npos);

    ctx = context();
    // A negative octave takes the signed branch of the number reading, which the positive ones
    // above do not reach. The stored text is parsed again here, so the octave is checked in the
    // state and not just in the reply.
    o = pravolt_command("pravolt_set", args(R"({"slot":"up","octave":-1})"), ctx);
    PravoltState s = parse_pravolt_state(std::string_view(*ctx.state));
    EXPECT_EQ(s.scene, "Night Drive");
    EXPECT_EQ(s.sounds[1].octave, -1);
}

// The keys of the theme's object, in the order the state text holds them.
std::vector<std::string> theme_keys(const std::string& state) {
    std::vector<std::string> keys;
    // Read as a record because it keeps the keys in the order of the text; a plain value would
    // sort them and hide what is being tested.
    auto doc = json::parse_record(state);
    const json::Record* theme = doc ? json::member(*doc, "theme") : nullptr;
    // A state without a theme, or with one that is no object, gives an empty list.
    if (theme != nullptr && theme->is_object())
        for (const auto& [key, value] : theme->items()) keys.push_back(key);
    return keys;
}

// A look arrives as a value whose keys are in byte order; the state keeps its
// keys in the look's field order, others after them, through later writes.
TEST(PravoltCommands, ThemeKeysInTheLooksFieldOrder) {
    const std::vector<std::string> field_order = {"name",   "deck",   "ink",    "knob",   "stick",
                                                  "accent", "pads",   "keys",   "sharps", "sounds",
                                                  "layout", "plate",  "plate_fade", "knob_style"};
    struct Case {
        const char* theme;
        std::vector<std::string> keys;
    };
    std::vector<std::string> all_and_more = field_order;
    // Unknown keys come after the known ones. They are sent as "zz" and then "aaa", but parsing
    // the arguments sorts them, so "aaa" is expected first.
    all_and_more.insert(all_and_more.end(), {"aaa", "zz"});
    const Case cases[] = {
        {R"({"zz":1,"sounds":[],"plate_fade":0.5,"name":"Mine","layout":"auto","knob_style":"","aaa":[2],)"
         R"("deck":[1,2,3],"ink":[1,2,3],"knob":[1,2,3],"stick":[1,2,3],"accent":[1,2,3],"pads":[],)"
         R"("keys":[1,2,3],"sharps":[1,2,3],"plate":""})",
         all_and_more},
        {R"({"plate_fade":0.1,"deck":[0,0,0],"name":"Two"})", {"name", "deck", "plate_fade"}},
        {R"({"z":1,"a":2})", {"a", "z"}},
        {R"(["Mine",[0,0,0]])", {}},
    };
    for (const Case& c : cases) {
        CommandContext ctx = context();
        const std::string given = std::string(R"({"theme":)") + c.theme + "}";
        // The theme text is placed into the arguments as it stands, so each case must be valid
        // JSON by itself. The array case is accepted as well and simply has no keys to list.
        ASSERT_TRUE(pravolt_command("pravolt_set", args(given.c_str()), ctx).is_reply()) << c.theme;
        EXPECT_EQ(theme_keys(*ctx.state), c.keys) << *ctx.state;
        // The same value as was sent, and a later change keeps the order.
        EXPECT_EQ(*json::parse(json::write(*parse_pravolt_state(std::string_view(*ctx.state)).theme)),
                  *json::parse(c.theme));
        // Changing the scene parses the stored state and writes it again, so this checks that the
        // order survives a round trip that does not touch the theme.
        ASSERT_TRUE(pravolt_command("pravolt_set", args(R"({"scene":"Dust"})"), ctx).is_reply());
        EXPECT_EQ(theme_keys(*ctx.state), c.keys) << *ctx.state;
    }
}

// A state an older build saved holds its look's keys in the order that build
// wrote them; the next save writes them in the look's field order, any other
// keys after them in the order they came.
TEST(PravoltCommands, AnOlderStatesLookIsSavedInFieldOrder) {
    struct Case {
        const char* theme;
        std::vector<std::string> keys;
    };
    // Unknown keys keep the order of the old text here, "z" before "a", whereas the test above
    // expects "a" first. The difference is the route: this theme is read from the state text and
    // never passes through a sorted argument value.
    const Case cases[] = {
        {R"({"sounds":[[1,2,3],[1,2,3],[1,2,3],[1,2,3],[1,2,3]],"knob_style":"metal","plate":"walnut",)"
         R"("layout":"auto","sharps":[9,9,9],"keys":[8,8,8],"pads":[[7,7,7]],"accent":[6,6,6],"stick":[5,5,5],)"
         R"("knob":[4,4,4],"ink":[3,3,3],"deck":[2,2,2],"plate_fade":0.25,"name":"Walnut copy"})",
         {"name", "deck", "ink", "knob", "stick", "accent", "pads", "keys", "sharps", "sounds", "layout", "plate",
          "plate_fade", "knob_style"}},
        {R"({"zz":1,"plate_fade":0.1,"old_gloss":true,"deck":[0,0,0],"name":"Two"})",
         {"name", "deck", "plate_fade", "zz", "old_gloss"}},
        {R"({"z":1,"a":2})", {"z", "a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theme);
        const std::string old = std::string(R"({"scene":"Dust","sounds":[{"preset":"Glass Keys","octave":0}],)") +
                                R"("theme":)" + c.theme + "}";
        // Neither change mentions the theme, so the new order comes from the save itself. Both a
        // scene change and a slot change are tried.
        for (const char* change : {R"({"scene":"Night Drive"})", R"({"slot":"up","octave":1})"}) {
            // A new context for each change makes both start from the old text, not from one
            // already saved in the new order.
            CommandContext ctx = context(old);
            ASSERT_TRUE(pravolt_command("pravolt_set", args(change), ctx).is_reply()) << change;
            EXPECT_EQ(theme_keys(*ctx.state), c.keys) << *ctx.state;
            // Only the order moved.
            EXPECT_EQ(*json::parse(json::write(*parse_pravolt_state(std::string_view(*ctx.state)).theme)),
                      *json::parse(c.theme));
        }
    }
}

// Names are trimmed of white space of any script and lower-cased by Unicode
// rules: a pasted no-break space is a blank, the Kelvin sign a "k".
TEST(PravoltCommands, NamesTrimmedAndLowerCasedInAnyScript) {
    // Each pair holds the name as given and the scene's own spelling, which the reply must show.
    const std::pair<const char*, const char*> scenes[] = {
        {"Dust\u00a0", "Dust"},
        {"\u3000main stage\u2003", "Main Stage"},
        {"\u202f\u205fCabinet\u2029", "Cabinet"},
        {"POC\u212aET", "Pocket"},
        {"\u1680after dark\u0085", "After Dark"},
    };
    for (auto [given, name] : scenes) {
        CommandContext ctx = context();
        // The characters go into the JSON text as they are, so the command sees them as part of
        // the scene name.
        const std::string text = std::string(R"({"scene":")") + given + "\"}";
        CommandOutcome o = pravolt_command("pravolt_set", args(text.c_str()), ctx);
        EXPECT_TRUE(o.is_reply()) << given << ": " << o.error_text();
        if (o.is_reply()) {
            EXPECT_EQ(o.value()["scene"], name) << given;
        }
    }
    // Blanks alone, or a character that is no white space, name no scene; the
    // message keeps the argument as it was given.
    for (const char* given : {"\u00a0\u3000", "Dust\u200b"}) {
        // The marker text shows again that a refused name leaves the state untouched.
        CommandContext ctx = context(std::string("old"));
        const std::string text = std::string(R"({"scene":")") + given + "\"}";
        CommandOutcome o = pravolt_command("pravolt_set", args(text.c_str()), ctx);
        ASSERT_TRUE(o.is_error()) << given;
        // Only the start of the message is compared, up to the list of scenes, so this test does
        // not depend on which scenes exist.
        EXPECT_EQ(o.error_text().rfind("no scene '" + std::string(given) + "'. Scenes: ", 0), 0u) << o.error_text();
        EXPECT_EQ(ctx.state, "old");
    }
    CommandContext ctx = context();
    // In a raw string the two escapes reach the JSON parser undecoded, and it turns them into the
    // blanks. Preset lookup must trim and ignore case just as scene lookup does.
    CommandOutcome o = pravolt_command("pravolt_set", args(R"({"slot":"up","sound":"\u00a0neon pad\u3000"})"), ctx);
    ASSERT_TRUE(o.is_reply()) << o.error_text();
    EXPECT_EQ(o.value()["sounds"][1]["sound"], "Neon Pad");
}

TEST(PravoltCommands, OnlyForThePravoltBuiltin) {
    CommandContext ctx = context();
    ctx.builtin = "vasp";
    // The name is right but the built-in is not, so the command is left for another step of the
    // chain instead of being reported as an error.
    EXPECT_TRUE(pravolt_command("pravolt_describe", json::Value::object(), ctx).is_not_handled());
    ctx.builtin = "pravolt";
    // With the right built-in, an unknown name is passed on in the same way.
    EXPECT_TRUE(pravolt_command("pravolt_other", json::Value::object(), ctx).is_not_handled());
    EXPECT_EQ(pravolt_command("pravolt_describe", json::Value::object(), ctx).code(), 5);
}

}  // namespace
}  // namespace quelvor
