// quelvor-engine's command verb: one JSON object per run, exit 0 for a reply.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/json/json.h"
#include "files/utf8_path.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

// args is a copy, so putting the verb in front leaves the caller's list as it was.
testing::ToolRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "command");
    return testing::run_tool("quelvor-engine", args);
}

TEST(CommandVerb, ReplyWithStateAndParams) {
    testing::TempSettings settings;
    // The blanks round the name are there to be trimmed: the reply, the file name and the stored
    // state below hold "Verb Lead".
    testing::ToolRun r = run({"vasp", "synth_preset_save", R"({"name": " Verb Lead "})", "--params", R"({"osc1_level": 0.25, "extra": 2})",
                       "--state", R"({"preset":"Reese"})"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto doc = json::parse_record(r.out);
    ASSERT_TRUE(doc) << doc.error();
    // Collected in document order, so the comparison fixes the order of the six keys and not just
    // their presence.
    std::vector<std::string> keys;
    for (const auto& [k, v] : doc->items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"code", "error", "reply", "state", "params", "notes"}));
    EXPECT_EQ((*doc)["code"], 5);
    EXPECT_TRUE((*doc)["error"].is_null());
    EXPECT_EQ((*doc)["reply"]["saved"], "Verb Lead");
    EXPECT_EQ((*doc)["reply"]["file"], platform::path_to_utf8((settings.path() / "presets" / "vasp" / "Verb Lead.json")));
    // The saved preset takes the place of the "Reese" passed in --state.
    EXPECT_EQ((*doc)["state"], R"({"preset":"Verb Lead","user":[]})");
    EXPECT_EQ((*doc)["params"]["osc1_level"], 0.25);
    EXPECT_EQ((*doc)["params"]["extra"], 2.0);
    EXPECT_GT((*doc)["params"].size(), 400u);  // the synth's defaults are all there
    EXPECT_TRUE(std::filesystem::exists(settings.path() / "presets" / "vasp" / "Verb Lead.json"));
}

TEST(CommandVerb, ErrorsAndNotHandled) {
    testing::TempSettings settings;
    // exit_code is the process's and code is the one in the JSON. The rows with 255 expect an
    // error text, while 254 comes with a null error, which the table marks with nullptr.
    struct Case { std::vector<std::string> args; int exit_code; int code; const char* error; } cases[] = {
        {{"vasp", "synth_preset_save", R"({"name": "REESE"})"}, 1, 255,
         "'REESE' is a factory preset; save yours under another name"},
        {{"vintrel", "synth_preset_save", R"({"name": "x"})"}, 1, 254, nullptr},
        {{"pravolt", "bexlow_audition"}, 1, 255, "Bexlow is not running yet"},
        {{"eq", "sound_favorite", "[]"}, 1, 255, "missing 'id'"},
    };
    for (const auto& c : cases) {
        testing::ToolRun r = run(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.args[1];
        auto doc = json::parse_record(r.out);
        ASSERT_TRUE(doc) << r.out;
        EXPECT_EQ((*doc)["code"], c.code);
        if (c.error) EXPECT_EQ((*doc)["error"], c.error);
        else EXPECT_TRUE((*doc)["error"].is_null());
        EXPECT_TRUE((*doc)["reply"].is_null());
    }
}

TEST(CommandVerb, AuditionNotes) {
    // A velocity of 0 comes back as 1: in MIDI a note-on with velocity 0 means note off, so
    // passing it on would sound nothing.
    testing::ToolRun r = run({"pravolt", "gurnick_audition", R"({"pad": 36, "velocity": 0})"});
    ASSERT_EQ(r.exit_code, 0);
    auto doc = json::parse(r.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ(json::write((*doc)["notes"]), R"([{"length":0.6,"note":36,"velocity":1}])");
}

// Exit code 1 is for a command line that reads well but names an unknown builtin. Code 2 is for
// one that can't be read: no command, broken JSON, a parameter that is not a number, or --state
// without a value.
TEST(CommandVerb, BadInvocations) {
    EXPECT_EQ(run({"no-such-builtin", "sound_list"}).exit_code, 1);
    EXPECT_EQ(run({"vasp"}).exit_code, 2);
    EXPECT_EQ(run({"vasp", "sound_list", "{bad"}).exit_code, 2);
    EXPECT_EQ(run({"vasp", "sound_list", "--params", R"({"a": "x"})"}).exit_code, 2);
    EXPECT_EQ(run({"vasp", "sound_list", "--state"}).exit_code, 2);
}

}  // namespace
}  // namespace quelvor
