// quelvor-engine command hendrove ...: the six amp rig commands end to end,
// with the settings folder in a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsp/hendrove/neural/nam.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_tool;

// Runs the real tool once per command. Nothing carries over between runs but the files in the
// settings folder and the state text a test passes back in, so each test starts with no user rigs.
class HendroveCommand : public ::testing::Test {
protected:
    // Set in this process before a command runs, so that the tool started from it finds its
    // settings in the temporary folder.
    void SetUp() override { quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(dir_.path())); }
    // Removes the variable rather than putting back an earlier value, so a later test in this
    // process must set its own.
    void TearDown() override { quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt); }

    // The tool's whole answer: code, error, reply, state, params.
    json run(const std::string& name, const json& args, const std::optional<std::string>& state = {},
             const json& params = json::object()) {
        // (in ASCII: the arguments reach a Windows program through its command line)
        std::vector<std::string> a = {"command", "hendrove", name, args.dump(-1, ' ', true)};
        // An optional that holds a value is passed even when its text is empty; only nullopt
        // leaves the option out.
        if (state) a.insert(a.end(), {"--state", *state});
        if (!params.empty()) a.insert(a.end(), {"--params", params.dump()});
        auto r = run_tool("quelvor-engine", a);
        // Output that is not JSON becomes a discarded value instead of an exception, and the check
        // below then shows the raw text.
        auto j = json::parse(r.out, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r.out;
        return j;
    }
    // Runs a command that must be refused: code 255 with a text. An error that is missing or not a
    // string comes back as "", which then fails the caller's comparison with the wanted text.
    std::string error(const std::string& name, const json& args, const std::optional<std::string>& state = {}) {
        auto j = run(name, args, state);
        EXPECT_EQ(j["code"], 255) << j.dump();
        return j["error"].is_string() ? j["error"].get<std::string>() : std::string();
    }
    // The rig a chain edit left, and its reply.
    json edit(const json& args, std::string& state) {
        // Empty text means no rig yet, so the first edit of a test runs without --state.
        auto j = run("hendrove_rig", args, state.empty() ? std::nullopt : std::optional<std::string>(state));
        EXPECT_EQ(j["code"], 5) << j.dump();
        // The new state is written back into the caller's string, so successive calls build up one
        // chain. When the answer has no state text the old one stays.
        if (j["state"].is_string()) state = j["state"];
        return j["reply"];
    }
    fs::path write_file(const std::string& name, const std::string& text) {
        fs::path p = dir_ / name;
        // Binary mode keeps the bytes exactly as given on Windows too, and the unnamed stream is
        // closed before the path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    testing::TempFolder dir_;
};

TEST_F(HendroveCommand, SetParsesRelativeTextsAndClamps) {
    // One call: the arguments, the knob values before it, and the value that one key must have
    // among the edits.
    struct Case {
        json args;
        json params;
        const char* key;
        double want;
    };
    // Signed text is relative and everything else is absolute: "+3" on 22 makes 25, held to 24,
    // while " 3dB " over 1 is simply 3. With reset the relative step starts from zero, so "+2"
    // over a bass of 5 gives 2. Reset brings mid and treble to 0 but leaves ab at 1.
    const Case cases[] = {
        {{{"gain", "+3"}}, {{"gain", 22}}, "gain", 24},
        {{{"gain", -30}}, {}, "gain", -24},
        {{{"level_db", "-2 dB"}}, {{"level_db", 1}}, "level_db", -1},
        {{{"level_db", " 3dB "}}, {{"level_db", 1}}, "level_db", 3},
        {{{"reset", true}, {"bass", "+2"}}, {{"bass", 5}, {"mid", 4}}, "bass", 2},
        {{{"reset", true}, {"bass", "+2"}}, {{"bass", 5}, {"mid", 4}}, "mid", 0},
        {{{"reset", true}}, {{"ab", 1}, {"treble", 3}}, "ab", 1},
        {{{"reset", true}}, {{"ab", 1}, {"treble", 3}}, "treble", 0},
        {{{"mid", "++1"}}, {{"mid", 1}}, "mid", 2},
    };
    for (const auto& c : cases) {
        auto j = run("hendrove_set", c.args, {}, c.params);
        ASSERT_EQ(j["code"], 5) << c.args.dump() << j.dump();
        EXPECT_DOUBLE_EQ(j["reply"]["edits"][c.key].get<double>(), c.want) << c.args.dump();
        // The answer's params are the edits and nothing more, so knobs that were passed in but not
        // changed must not turn up there.
        EXPECT_EQ(j["params"], j["reply"]["edits"]);
    }

    const std::string nothing =
        "nothing to set: give gain, bass, mid, treble, presence, tight, cab_blend, level_db or input_db";
    // A null counts as not given, and neither ab nor an unknown name is a knob here, so both calls
    // have nothing to set.
    EXPECT_EQ(error("hendrove_set", {{"mid", nullptr}}), nothing);
    EXPECT_EQ(error("hendrove_set", {{"ab", 1}, {"volume", 3}}), nothing);
    EXPECT_EQ(error("hendrove_set", {{"treble", "bright"}}),
              "treble: 'bright' is not a number (use 3, \"+2\" or \"-1.5\")");
    // The text has the form of a number, but it overflows a double, so it is refused rather than
    // clamped to the top of the range.
    EXPECT_EQ(error("hendrove_set", {{"gain", "1e999"}}), "gain: '1e999' is not a number (use 3, \"+2\" or \"-1.5\")");
    EXPECT_EQ(error("hendrove_set", {{"gain", "5%"}}), "gain: '5%' is not a number (use 3, \"+2\" or \"-1.5\")");
    // A value that is neither a number nor text gets its own message, without the advice on how to
    // write one.
    EXPECT_EQ(error("hendrove_set", {{"gain", true}}), "gain: give a number");
}

TEST_F(HendroveCommand, AbNeedsATargetThatCanPlay) {
    // Switching the target off must work whatever the state holds: this one is not even JSON, and
    // the answer is still ab 0.
    auto off = run("hendrove_ab", {{"target", false}}, "not a rig", {{"ab", 1}});
    ASSERT_EQ(off["code"], 5);
    EXPECT_EQ(off["reply"]["edits"]["ab"], 0.0);
    // The number 1 does not stand in for true; it is refused with the same text as a missing
    // target.
    EXPECT_EQ(error("hendrove_ab", {{"target", 1}}), "target: true or false");
    EXPECT_EQ(error("hendrove_ab", json::object()), "target: true or false");
    const std::string none = "this rig has no target section to play (it was loaded, not captured in this project)";
    EXPECT_EQ(error("hendrove_ab", {{"target", true}}), none);
    // A rig naming a section nobody registered cannot play it either.
    auto rig = json::parse(run("hendrove_load", {{"rig", "crunch guitar"}})["state"].get<std::string>());
    // The section name is put into an otherwise good rig, so the name alone cannot be what makes
    // the target playable.
    rig["target"] = "Verse 1";
    EXPECT_EQ(error("hendrove_ab", {{"target", true}}, rig.dump()), none);
}

TEST_F(HendroveCommand, OtherNamesAreNotAnswered) {
    // Code 254 sets a name that is not a command here apart from a refused one, which answers 255.
    // The last name shows that the case of the command counts.
    for (const char* name : {"hendrove_capture", "hendrove_scan", "hendrove_describe", "Hendrove_set"})
        EXPECT_EQ(run(name, json::object())["code"], 254) << name;
}

TEST_F(HendroveCommand, RigListsNarrowByInstrument) {
    // The instrument is matched loosely: "Bass Guitar" narrows both lists to the bass rigs.
    auto bass = run("hendrove_rigs", {{"instrument", "Bass Guitar"}})["reply"];
    EXPECT_EQ(bass["starting_rigs"].size(), 3u);
    EXPECT_EQ(bass["rig_presets"].size(), 2u);
    EXPECT_EQ(bass["starting_rigs"][0]["name"], "Clean bass");
    // An instrument that matches nothing does not empty the lists; all eight of each come back.
    auto all = run("hendrove_rigs", {{"instrument", "ukulele"}})["reply"];
    ASSERT_EQ(all["starting_rigs"].size(), 8u);
    ASSERT_EQ(all["rig_presets"].size(), 8u);
    // The whole object is compared, so a field added to or dropped from a preset's listing fails
    // here.
    EXPECT_EQ(all["rig_presets"][3],
              json({{"about", "gate and a tight boost into high gain, 4x12"}, {"instrument", "guitar"},
                    {"name", "Modern high gain"}, {"voicing", "high_gain"}}));
    EXPECT_EQ(all["starting_rigs"][3]["name"], "High gain guitar");
    // The folder is reported although no rig has been saved, and the list of user rigs is simply
    // empty.
    EXPECT_EQ(all["folder"], platform::path_to_utf8((dir_.path() / "presets" / "hendrove")));
    EXPECT_TRUE(all["user_rigs"].empty());
}

TEST_F(HendroveCommand, SaveListAndLoadAUserRig) {
    auto loaded = run("hendrove_load", {{"rig", "Bass grit"}});
    std::string state = loaded["state"];
    auto rig = json::parse(state);
    // Gives the rig a target so that the checks below can show that saving takes it out again.
    rig["target"] = "Chorus";
    rig["target_rms"] = 0.25;
    // The name is padded to show that it is trimmed. Of the two values, gain belongs in the preset
    // and ab does not.
    auto saved = run("hendrove_save", {{"name", "  My Rig  "}}, rig.dump(), {{"gain", 4}, {"ab", 1}});
    ASSERT_EQ(saved["code"], 5) << saved.dump();
    EXPECT_EQ(saved["reply"]["saved"], "My Rig");
    // Compared as text: the state comes back just as it was sent, target included, and only the
    // stored file is changed.
    EXPECT_EQ(saved["state"], rig.dump()) << "saving leaves the context";
    fs::path file = saved["reply"]["file"].get<std::string>();
    ASSERT_TRUE(fs::is_regular_file(file));
    // A temporary file with this ending must not be left beside the finished preset.
    EXPECT_FALSE(fs::exists(platform::path_to_utf8(file) + ".tmp"));
    auto preset = json::parse(std::ifstream(file));
    EXPECT_EQ(preset["type"], "hendrove");
    EXPECT_EQ(preset["category"], "bass");
    EXPECT_EQ(preset["tags"], json({"bass", "grit"}));
    EXPECT_EQ(preset["about"], "Grit voicing");
    EXPECT_FALSE(preset["params"].contains("ab"));
    // The preset holds its rig as JSON text, so it needs a second parse. In it the target is gone,
    // its level is back to 0, and the rig carries the name it was saved under.
    auto stored = json::parse(preset["state"].get<std::string>());
    EXPECT_FALSE(stored.contains("target"));
    EXPECT_EQ(stored["target_rms"], 0.0);
    EXPECT_EQ(stored["name"], "My Rig");

    auto list = run("hendrove_rigs", json::object())["reply"]["user_rigs"];
    ASSERT_EQ(list.size(), 1u);
    // A rig with no capture still lists these fields, as null or false, so a reader finds the same
    // keys for it.
    EXPECT_EQ(list[0], json({{"captured", false}, {"instrument", "bass"}, {"nam", nullptr}, {"name", "My Rig"},
                             {"score", nullptr}, {"source", nullptr}, {"voicing", "grit"}}));
    EXPECT_TRUE(run("hendrove_rigs", {{"instrument", "guitar"}})["reply"]["user_rigs"].empty());

    // The name is found without regard to case but reported as it was saved. The knobs passed in
    // do not survive the load: mid goes from 3 to 0 and gain comes from the preset.
    auto back = run("hendrove_load", {{"rig", "my rig"}}, {}, {{"ab", 1}, {"mid", 3}});
    ASSERT_EQ(back["code"], 5);
    EXPECT_EQ(back["reply"]["rig"], "My Rig");
    EXPECT_EQ(back["params"]["gain"], 4.0);
    EXPECT_EQ(back["params"]["ab"], 0.0) << "a load stops the comparison";
    EXPECT_EQ(back["params"]["mid"], 0.0);
    // Parsed before comparing, so the order of the keys and the spacing do not matter.
    EXPECT_EQ(json::parse(back["state"].get<std::string>()), stored);

    // A missing name and one that is blank once trimmed are refused with different texts.
    EXPECT_EQ(error("hendrove_save", json::object()), "missing 'name'");
    EXPECT_EQ(error("hendrove_save", {{"name", "   "}}), "the preset needs a name");
}

// Names whose files would share a stem, name a Windows device or pass the
// 255-byte limit with the temporary file's ending: each is kept, lists and
// loads back by its own name.
TEST_F(HendroveCommand, EveryRigNameKeepsItsOwnRig) {
    std::string greek, greek_too;
    for (int i = 0; i < 127; ++i) greek += "\u03b1";  // 254 bytes, the field's limit is 255
    // Each letter takes two bytes, so cutting at 252 leaves 126 whole letters and the beta brings
    // it back to 254 bytes. The two names differ in their last letter alone, which a file name cut
    // short would lose.
    greek_too = greek.substr(0, 252) + "\u03b2";
    const std::string names[] = {"NUL", "Aux", "con", "Com1", "PRN", "lpt1", "LPT9", "aux.x",
                                 "Pad \U0001F3B9", "Pad \U0001F941", "a/b:c", "a:b/c", greek, greek_too};
    const std::string state = run("hendrove_load", {{"rig", "Bass grit"}})["state"];
    std::set<std::string> files;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        // The position in the list is saved as the gain, so the load further down can tell whose
        // rig it got.
        auto saved = run("hendrove_save", {{"name", names[i]}}, state, {{"gain", static_cast<double>(i)}});
        ASSERT_EQ(saved["code"], 5) << names[i] << ": " << saved.dump();
        EXPECT_EQ(saved["reply"]["saved"], names[i]);
        const std::string file = saved["reply"]["file"];
        EXPECT_TRUE(fs::is_regular_file(platform::path_from_utf8(file))) << file;
        files.insert(file);
    }
    // A set drops duplicates, so a smaller size means that two names were written to the same
    // file.
    EXPECT_EQ(files.size(), std::size(names));
    // "CON" is the name "con" again: it replaces that rig.
    auto again = run("hendrove_save", {{"name", "CON"}}, state, {{"gain", 20.0}});
    ASSERT_EQ(again["code"], 5) << again.dump();
    // Counts just the presets themselves. Fifteen saves must leave fourteen files, since the last
    // one took the place of "con".
    std::size_t stored = 0;
    for (const auto& e : fs::directory_iterator(dir_.path() / "presets" / "hendrove")) stored += e.path().extension() == ".json";
    EXPECT_EQ(stored, std::size(names));

    // A multiset, so that a rig listed twice would show up as a difference.
    std::multiset<std::string> listed;
    const json rigs = run("hendrove_rigs", json::object());
    for (const auto& rig : rigs["reply"]["user_rigs"]) listed.insert(rig["name"]);
    std::multiset<std::string> want(std::begin(names), std::end(names));
    // Erasing through the iterator removes that one entry; the list must then show the spelling of
    // the latest save.
    want.erase(want.find("con"));
    want.insert("CON");
    EXPECT_EQ(listed, want);
    for (std::size_t i = 0; i < std::size(names); ++i) {
        const std::string& name = names[i] == "con" ? std::string("CON") : names[i];
        auto back = run("hendrove_load", {{"rig", name}});
        ASSERT_EQ(back["code"], 5) << name << ": " << back.dump();
        EXPECT_EQ(back["reply"]["rig"], name);
        // The replaced rig must answer with 20, a gain the loop never saved (it stops at 13), so
        // an old file being read instead would be noticed.
        EXPECT_EQ(back["params"]["gain"], names[i] == "con" ? 20.0 : static_cast<double>(i)) << name;
    }
}

TEST_F(HendroveCommand, UserRigNamedLikeAPresetWins) {
    // Saves a fuzz rig under a built-in preset's name. The voicing then tells which of the two was
    // loaded, as the name alone could not.
    std::string rig = run("hendrove_load", {{"rig", "fuzz guitar"}})["state"];
    ASSERT_EQ(run("hendrove_save", {{"name", "Classic Rock"}}, rig)["code"], 5);
    auto j = run("hendrove_load", {{"rig", "classic rock"}});
    EXPECT_EQ(j["reply"]["rig"], "Classic Rock");
    EXPECT_EQ(json::parse(j["state"].get<std::string>())["voicing"], "fuzz");
    // An unknown name is answered with what could be loaded, and the user's own rigs are listed
    // after the starting rigs.
    EXPECT_EQ(error("hendrove_load", {{"rig", "Polka"}}),
              "no rig 'Polka'. Starting rigs: Clean guitar, Edge guitar, Crunch guitar, High gain guitar, Fuzz guitar, "
              "Clean bass, Grit bass, Driven bass. User rigs: Classic Rock");
}

TEST_F(HendroveCommand, LoadByName) {
    // Spaces around the name and its case are ignored. The knobs passed in are replaced by the
    // preset's, so gain 7 becomes 0 and the comparison stops.
    auto sparkle = run("hendrove_load", {{"rig", "  CLEAN sparkle "}}, {}, {{"ab", 1}, {"gain", 7}});
    ASSERT_EQ(sparkle["code"], 5);
    EXPECT_EQ(sparkle["reply"], json({{"rig", "Clean sparkle"}}));
    EXPECT_EQ(sparkle["params"]["treble"], 2.0);
    EXPECT_EQ(sparkle["params"]["presence"], 1.5);
    EXPECT_EQ(sparkle["params"]["gain"], 0.0);
    EXPECT_EQ(sparkle["params"]["ab"], 0.0);
    auto chain = json::parse(sparkle["state"].get<std::string>())["chain"];
    // The knob values under "v" may be empty: a slot is valid with none of its own stored.
    EXPECT_EQ(chain["pre"][0], json({{"id", 1}, {"kind", "squeeze"}, {"on", true}, {"v", json::object()}}));
    EXPECT_EQ(chain["pre"][1]["id"], 2);
    // Slot ids run on from the pedals into the rack: the pre list holds 1 and 2, so the first post
    // slot is 3.
    EXPECT_EQ(chain["post"][0], json({{"id", 3}, {"kind", "hall"}, {"on", true},
                                       {"v", {{"decay", 2.6}, {"mix", 24.0}, {"size", 55.0}}}}));
    EXPECT_EQ(chain["cab"], "2x12_open");
    EXPECT_EQ(chain["mic"], "condenser");

    // Besides a full name, a voicing or an instrument alone finds a rig, with a space or an
    // underscore. Empty text gives the clean guitar.
    const std::pair<const char*, const char*> by_name[] = {
        {"high gain", "High gain guitar"}, {"high_gain", "High gain guitar"}, {"bass", "Clean bass"},
        {"", "Clean guitar"}, {"GRIT BASS", "Grit bass"}, {"driven", "Driven bass"}};
    for (const auto& [arg, name] : by_name) {
        auto j = run("hendrove_load", {{"rig", arg}});
        EXPECT_EQ(j["reply"]["rig"], name) << arg;
    }
    EXPECT_EQ(error("hendrove_load", json::object()), "give rig (a rig name) or file (a .nam capture)");
    // A rig that is not text is treated as not given, so it gets the same answer as no arguments.
    EXPECT_EQ(error("hendrove_load", {{"rig", 3}}), "give rig (a rig name) or file (a .nam capture)");
    // Without a file or a rig, cab acts on the capture already loaded, and no state was passed
    // here.
    EXPECT_EQ(error("hendrove_load", {{"cab", true}}),
              "cab alone switches the cabinet after a NAM capture; this Hendrove plays no NAM capture");
}

// A user rig whose learned amp or capture is too large to run is refused with
// its text, as a capture file is; one that fits loads. (The rigs are written straight
// into the settings folder: the large one does not fit on a command line.)
TEST_F(HendroveCommand, LearnedAmpsOverTheBudgetAreRefusedWithTheirText) {
    // The lambda below holds this by reference and overwrites its name and learned part on each
    // call; the rest stays that of the crunch rig.
    json rig = json::parse(run("hendrove_load", {{"rig", "crunch guitar"}})["state"].get<std::string>());
    auto save_learned = [&](const std::string& name, std::uint64_t width, std::uint64_t kernel,
                            const std::vector<std::uint64_t>& dilations) {
        const std::uint64_t inputs = 2, cab_taps = 16;
        // Must match the number of floats the network's shape asks for. "Fits" has 4 * (2 + 1 + 1
        // * (4 * 2 + 2)) = 52, plus 1 and 16 cabinet taps: 69 floats, 276 bytes, 368 characters.
        // "Huge" comes to 98,897 floats.
        const std::uint64_t floats = width * (inputs + 1 + dilations.size() * (width * kernel + 2)) + 1 + cab_taps;
        const std::uint64_t bytes = 4 * floats;  // all zero: "A" per six zero bits, unpadded
        rig["name"] = name;
        rig["learned"] = {{"arch", {{"kind", "tcn"}, {"inputs", inputs}, {"width", width}, {"kernel", kernel}, {"dilations", dilations}}},
                          {"in_gain", {1.0, 1.0}},
                          {"cab_taps", cab_taps},
                          {"weights", std::string(bytes / 3 * 4 + (bytes % 3 == 0 ? 0 : bytes % 3 + 1), 'A')}};
        // No save command has run in this test, so the folder has to be made before the file can
        // be written.
        fs::create_directories(dir_ / "presets" / "hendrove");
        std::ofstream(dir_ / "presets" / "hendrove" / (name + ".json"))
            << json({{"name", name}, {"type", "hendrove"}, {"params", json::object()}, {"state", rig.dump()}}).dump();
    };
    save_learned("Fits", 4, 2, {1});
    save_learned("Huge", 64, 8, {1, 1, 1});  // 98,624 multiplies a sample: over the work a second allows
    auto fits = run("hendrove_load", {{"rig", "fits"}});
    ASSERT_EQ(fits["code"], 5) << fits.dump();
    // Code 5 alone would not show that the network was kept, as a rig may also load without one.
    EXPECT_TRUE(json::parse(fits["state"].get<std::string>()).contains("learned"));
    EXPECT_EQ(error("hendrove_load", {{"rig", "huge"}}), "this learned amp's TCN has an unusable size");
    std::string state = run("hendrove_load", {{"rig", "crunch guitar"}})["state"];
    // Taking a saved rig as the amp is a second way in for the same network, and it must refuse it
    // with the same text.
    EXPECT_EQ(error("hendrove_rig", {{"op", "amp"}, {"amp", "huge"}}, state), "this learned amp's TCN has an unusable size");
    EXPECT_EQ(run("hendrove_rig", {{"op", "amp"}, {"amp", "fits"}}, state)["code"], 5);

    // A saved rig's capture the same way; a capture refused for another reason
    // still plays without its network, as the rig says nothing of it.
    namespace fx = hendrove::neural::fixture;
    // A small LSTM that really loads, so the variants below start from a good rig and differ only
    // in what is changed.
    const std::vector<float> w = fx::random_weights(fx::lstm_weight_count(1, 8), 3, 0.3f);
    fs::path file = write_file("small.nam", fx::nam_file_text(fx::capture("LSTM", fx::lstm_config(1, 8), w), w));
    json captured = json::parse(run("hendrove_load", {{"file", platform::path_to_utf8(file)}})["state"].get<std::string>());
    auto save_capture = [&](const std::string& name, const json& config, const std::string& architecture) {
        // Works on a copy, so one variant's changes do not reach the next.
        json r = captured;
        r["name"] = name;
        r["nam"]["config"] = config;
        r["nam"]["architecture"] = architecture;
        // The weights belong to the original shape, so a changed one gets none. "Wide" must still
        // be refused for its size, which shows that this text does not depend on the weights being
        // there.
        if (architecture != "LSTM" || config != captured["nam"]["config"]) r["nam"]["weights"] = "";
        std::ofstream(dir_ / "presets" / "hendrove" / (name + ".json"))
            << json({{"name", name}, {"type", "hendrove"}, {"params", json::object()}, {"state", r.dump()}}).dump();
    };
    save_capture("Small", captured["nam"]["config"], "LSTM");
    save_capture("Wide", json::parse(fx::lstm_config(1, 512).dump()), "LSTM");  // fits the shape, not the budgets
    save_capture("Odd", captured["nam"]["config"], "ConvNet");
    EXPECT_EQ(run("hendrove_load", {{"rig", "small"}})["code"], 5);
    EXPECT_EQ(error("hendrove_load", {{"rig", "wide"}}), "this capture's LSTM has an unusable size");
    // An architecture that is not the capture's own is no reason to refuse the rig, unlike a size
    // over the budget.
    EXPECT_EQ(run("hendrove_load", {{"rig", "odd"}})["code"], 5);
}

TEST_F(HendroveCommand, CaptureFilesAreCheckedBeforeAnythingIsBuilt) {
    const fs::path missing = dir_ / "none.nam";
    std::error_code ec;
    struct Case {
        std::string text;
        std::string want;
    };
    // The cases go from the outside in: the JSON itself, then architecture, config and weights. A
    // null config counts as present, so the next complaint is about the weights. 1e39 is a fine
    // double but more than a float can hold, which ends near 3.4e38.
    const Case cases[] = {
        {"{\"architecture\":", "not a NAM capture (the file is not valid JSON: EOF while parsing a value at line 1 column 16)"},
        {"{}", "not a NAM capture: no \"architecture\""},
        {"[1]", "not a NAM capture: no \"architecture\""},
        {R"({"architecture":5,"config":{},"weights":[]})", "not a NAM capture: no \"architecture\""},
        {R"({"architecture":"WaveNet","weights":[]})", "not a NAM capture: no \"config\""},
        {R"({"architecture":"WaveNet","config":null,"weights":{}})", "not a NAM capture: no \"weights\""},
        {R"({"architecture":"WaveNet","config":null,"weights":[1,"2"]})", "not a NAM capture: weights are not numbers"},
        {R"({"architecture":"Linear","config":{},"weights":[1,1e39]})", "not a NAM capture: a weight is beyond the range of a float"},
    };
    for (const auto& c : cases) {
        fs::path p = write_file("c.nam", c.text);
        // A rig is named as well, and the error is still about the file: the file goes first, with
        // no fallback to the rig.
        EXPECT_EQ(error("hendrove_load", {{"file", platform::path_to_utf8(p)}, {"rig", "crunch"}}), c.want) << c.text;
    }
    EXPECT_EQ(error("hendrove_load", {{"file", platform::path_to_utf8(missing)}}),
              "can't read " + platform::path_to_utf8(missing) + ": No such file or directory");
    // A folder exists but cannot be read as a capture, so it has its own text rather than the
    // system's.
    EXPECT_EQ(error("hendrove_load", {{"file", platform::path_to_utf8(dir_.path())}}),
              "can't read " + platform::path_to_utf8(dir_.path()) + ": not a regular file");

    // Sparse files: the size decides before anything is read.
    fs::path big = dir_ / "big.nam";
    { std::ofstream(big) << ""; }
    // One byte over 64 MiB. Growing the file by resizing writes no data, so the test stays quick.
    fs::resize_file(big, 64ull * 1024 * 1024 + 1, ec);
    ASSERT_FALSE(ec);
    EXPECT_EQ(error("hendrove_load", {{"file", platform::path_to_utf8(big)}}), "that file is far too big for a NAM capture");
    // At exactly the limit the file is read, and its zero bytes then fail as JSON. Searching
    // backwards from position 0 is a test for how the text begins, since the rest of the message
    // is the parser's.
    fs::resize_file(big, 64ull * 1024 * 1024, ec);
    EXPECT_EQ(error("hendrove_load", {{"file", platform::path_to_utf8(big)}}).rfind("not a NAM capture (the file is not valid JSON: ", 0),
              0u)
        << "exactly the limit is read";

#ifdef _WIN32
    // "~/" is the profile folder, the system's own on Windows (it cannot be
    // moved, and there always is one): a capture in a fresh folder under it.
    const auto profile = platform::profile_dir();
    // Stops here when there is no folder, because the next line uses its value.
    ASSERT_TRUE(profile);
    testing::TempFolder under_profile(*profile);
    ASSERT_FALSE(under_profile.path().empty());
    { std::ofstream(under_profile / "x.nam") << "{}"; }
    // Only the folder's last name goes after "~/", so the command must add the profile folder
    // itself. The spaces around the path are trimmed before that.
    EXPECT_EQ(error("hendrove_load", {{"file", " ~/" + platform::path_to_utf8(under_profile.path().filename()) + "/x.nam "}}),
              "not a NAM capture: no \"architecture\"");
#else
    // "~/" stays as it is without HOME, and is the home folder with it.
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // HOME is changed for this whole process, since the tool takes it from here. Both answers are
    // collected first and compared only once HOME is back.
    quelvor::platform::set_environment_variable("HOME", std::nullopt);
    std::string unset = error("hendrove_load", {{"file", "~/x.nam"}});
    quelvor::platform::set_environment_variable("HOME", quelvor::platform::path_to_utf8(dir_.path()));
    write_file("x.nam", "{}");
    std::string set = error("hendrove_load", {{"file", " ~/x.nam "}});
    // An empty HOME is treated as one that was not set.
    if (home.empty()) quelvor::platform::set_environment_variable("HOME", std::nullopt);
    else quelvor::platform::set_environment_variable("HOME", home);
    // The message names the path as it was typed, which shows that "~/" was not expanded.
    EXPECT_EQ(unset, "can't read ~/x.nam: No such file or directory");
    EXPECT_EQ(set, "not a NAM capture: no \"architecture\"");
#endif
}

TEST_F(HendroveCommand, CaptureFileBecomesACalibratedRig) {
    namespace fx = hendrove::neural::fixture;
    const std::vector<float> w = fx::random_weights(fx::lstm_weight_count(1, 8), 11, 0.3f);
    auto c = fx::capture("LSTM", fx::lstm_config(1, 8), w, 44100.0);
    auto doc = json::parse(fx::nam_file_text(c, w));
    // The maker is padded and the model is empty: the rig's gear must come out as "Maker" alone,
    // trimmed and with nothing added for the model.
    doc["metadata"] = {{"gear_make", "  Maker  "}, {"gear_model", ""}, {"gear_type", "amp"}, {"loudness", -18.5}};
    // The extra dot checks that only the last ending is cut, which leaves "My Amp.v2" as the rig's
    // name.
    fs::path p = write_file("My Amp.v2.nam", doc.dump());

    // A rig is named too, but the file decides. Gain and ab are passed in to show that loading a
    // capture sets both to 0.
    auto first = run("hendrove_load", {{"file", platform::path_to_utf8(p)}, {"rig", "Classic rock"}}, {}, {{"ab", 1}, {"gain", 5}});
    ASSERT_EQ(first["code"], 5) << first.dump();
    EXPECT_EQ(first["reply"]["rig"], "My Amp.v2");
    EXPECT_EQ(first["params"]["gain"], 0.0);
    EXPECT_EQ(first["params"]["ab"], 0.0);
    auto rig = json::parse(first["state"].get<std::string>());
    EXPECT_EQ(rig["voicing"], "linear");
    EXPECT_EQ(rig["nam"]["architecture"], "LSTM");
    EXPECT_EQ(rig["nam"]["file"], "My Amp.v2.nam");
    EXPECT_EQ(rig["nam"]["gear"], "Maker");
    EXPECT_EQ(rig["nam"]["sample_rate"], 44100.0);
    EXPECT_EQ(rig["nam"]["loudness"], -18.5);
    // The level comes from calibration, so only its range of 36 dB either way is checked, not a
    // value.
    EXPECT_GE(rig["level_db"].get<double>(), -36.0);
    EXPECT_LE(rig["level_db"].get<double>(), 36.0);
    auto again = run("hendrove_load", {{"file", platform::path_to_utf8(p)}});
    EXPECT_EQ(again["state"], first["state"]) << "the same file gives the same rig, byte for byte";

    // The cabinet switch recalibrates the capture the rig plays and keeps the knobs and name.
    auto flat = run("hendrove_load", {{"cab", false}}, first["state"].get<std::string>(), {{"gain", 5}});
    ASSERT_EQ(flat["code"], 5) << flat.dump();
    // Unlike a load from a file, the switch leaves gain at 5.
    EXPECT_EQ(flat["params"]["gain"], 5.0);
    auto flat_rig = json::parse(flat["state"].get<std::string>());
    EXPECT_EQ(flat_rig["name"], "My Amp.v2");
    // With the cabinet off, each band of its curve has to be flat.
    for (const auto& v : flat_rig["cab_db"]) EXPECT_EQ(v, 0.0);

    // The loader's own refusals pass through unchanged.
    auto empty_doc = doc;
    // An empty list is still a list of numbers, so it passes the checks on the file and gets as
    // far as the loader.
    empty_doc["weights"] = json::array();
    fs::path empty = write_file("empty.nam", empty_doc.dump());
    auto refused = run("hendrove_load", {{"file", platform::path_to_utf8(empty)}});
    EXPECT_EQ(refused["code"], 255);
    hendrove::Capture none = fx::capture("LSTM", fx::lstm_config(1, 8), {});
    none.weights.clear();
    // The loader is called directly, in this process, to get the wanted text. The test then holds
    // even when the wording changes, as long as the command passes it on as it is.
    auto direct = hendrove::neural::load_nam_capture(none);
    ASSERT_FALSE(direct.has_value());
    EXPECT_EQ(refused["error"], direct.error());
}

TEST_F(HendroveCommand, ChainAddSetRemoveMove) {
    std::string state;
    auto plain = edit({{"op", "add"}, {"kind", "phaser"}}, state);
    // Reads the phaser's default rate from the tool, so the relative step below needs no fixed
    // number here.
    const double rate = plain["chain"]["pedals"][0]["values"]["rate"];
    edit({{"op", "clear"}}, state);
    // Kind and knob name are matched without regard to case, and "+1" counts from the default, as
    // a new slot has no value yet.
    auto added = edit({{"op", "add"}, {"kind", "Phaser"}, {"values", {{"Rate", "+1"}}}}, state);
    EXPECT_EQ(added["added"], 1);
    EXPECT_EQ(added["chain"]["pedals"][0]["kind"], "phaser");
    EXPECT_EQ(added["chain"]["pedals"][0]["name"], "Phaser");
    EXPECT_DOUBLE_EQ(added["chain"]["pedals"][0]["values"]["rate"].get<double>(), rate + 1);
    // Only the knob that was given is stored, under its lowercase key; the others are left to
    // their defaults.
    EXPECT_EQ(json::parse(state)["chain"]["pre"][0]["v"], json({{"rate", rate + 1}})) << "stored under the key";
    edit({{"op", "remove"}, {"slot", 1}}, state);
    // Removing slot 1 left the chain empty, so the next id is 1 again.
    EXPECT_EQ(edit({{"op", "add"}, {"kind", "chorus"}}, state)["added"], 1) << "ids follow the largest present";

    // Positions: at 0 and below go first, past the end appends.
    edit({{"op", "add"}, {"kind", "overdrive"}, {"at", 0}}, state);   // 2
    edit({{"op", "add"}, {"kind", "fuzz"}, {"at", -5}}, state);       // 3
    // Starting from slot 1, the adds give 2 1, then 3 2 1, then 3 2 1 4.
    auto last = edit({{"op", "add"}, {"kind", "squeeze"}, {"at", 99}}, state);  // 4
    // Reduces a list to its slot ids in playing order, so that one comparison covers both order
    // and length.
    auto ids = [](const json& list) {
        std::vector<int> out;
        for (const auto& s : list) out.push_back(s["slot"]);
        return out;
    };
    EXPECT_EQ(ids(last["chain"]["pedals"]), (std::vector<int>{3, 2, 1, 4}));
    // The kind decides where a slot goes: a hall lands in the rack, yet takes its id from the same
    // count as the pedals.
    auto rack = edit({{"op", "add"}, {"kind", "hall"}}, state);
    EXPECT_EQ(ids(rack["chain"]["rack"]), (std::vector<int>{5}));

    auto moved = edit({{"op", "move"}, {"slot", 4}, {"to", 0}}, state);
    EXPECT_EQ(ids(moved["chain"]["pedals"]), (std::vector<int>{4, 3, 2, 1}));
    // A position past the end means last in the slot's own list; the rack is not a continuation of
    // the pedals.
    moved = edit({{"op", "move"}, {"slot", 4}, {"to", 50}}, state);
    EXPECT_EQ(ids(moved["chain"]["pedals"]), (std::vector<int>{3, 2, 1, 4})) << "a pre slot stays in pre";
    EXPECT_EQ(ids(moved["chain"]["rack"]), (std::vector<int>{5}));

    // A fraction in the slot number is dropped, so 3.7 is slot 3, the first pedal in the order 3 2
    // 1 4.
    auto off = edit({{"op", "set"}, {"slot", 3.7}, {"on", false}}, state);
    EXPECT_EQ(off["chain"]["pedals"][0]["on"], false);
    // Slot 2 is at index 1 in that order: ids name slots, not positions.
    auto setv = edit({{"op", "set"}, {"slot", 2}, {"values", {{"drive", 99}}}}, state);
    EXPECT_EQ(setv["chain"]["pedals"][1]["values"]["drive"], 10.0) << "clamped to the row";

    EXPECT_EQ(error("hendrove_rig", {{"op", "remove"}, {"slot", 42}}, state), "no such slot");
    // Text is not taken as a slot id, even when it spells one that exists.
    EXPECT_EQ(error("hendrove_rig", {{"op", "set"}, {"slot", "2"}}, state), "slot: the slot id");
    EXPECT_EQ(error("hendrove_rig", {{"op", "move"}, {"slot", 2}}, state), "to: the new position");
    EXPECT_EQ(error("hendrove_rig", {{"op", "move"}, {"slot", 9}, {"to", 1}}, state), "no such slot");

    // Four more pedals make eight; the ninth is refused, a bad value first.
    for (int i = 0; i < 4; ++i) edit({{"op", "add"}, {"kind", "gate"}}, state);
    // The pedals are full at 3 2 1 4 and four gates; the hall in the rack does not count towards
    // the eight.
    EXPECT_EQ(error("hendrove_rig", {{"op", "add"}, {"kind", "gate"}}, state), "that part of the rig is full (8 at most)");
    EXPECT_EQ(error("hendrove_rig", {{"op", "add"}, {"kind", "gate"}, {"values", {{"release", "slow"}}}}, state),
              "release: 'slow' is not a number (use 3, \"+2\" or \"-1.5\")");
}

TEST_F(HendroveCommand, ChainRefusals) {
    // All of these run without a state, so a refusal must not need a rig. The op has to match in
    // case, unlike a kind. Where a name is unknown, the text lists the ones there are.
    const std::pair<json, std::string> cases[] = {
        {json::object(), "missing 'op'"},
        {{{"op", 1}}, "missing 'op'"},
        {{{"op", "Add"}}, "op 'Add': add, set, remove, move, clear, cab or amp"},
        {{{"op", "add"}}, "missing 'kind'"},
        {{{"op", "add"}, {"kind", "wah"}},
         "no such pedal or rack effect; there are overdrive, fuzz, squeeze, gate, chorus, phaser, flanger, tremolo, "
         "echo, hall, graphic_eq"},
        {{{"op", "add"}, {"kind", "chorus"}, {"values", {{"speed", 1}}}}, "Chorus has no knob 'speed'; it has rate, depth, mix"},
        {{{"op", "add"}, {"kind", "chorus"}, {"values", {{"rate", nullptr}}}}, "rate: give a number"},
        {{{"op", "cab"}, {"cab", "2x15"}},
         "no cabinet '2x15'; there are 1x12_open, 2x12_open, 4x12_closed, 4x10_bass, 8x10_bass, or own"},
        {{{"op", "cab"}, {"mic", "piezo"}}, "mic: dynamic, ribbon or condenser"},
        {{{"op", "cab"}, {"mic_pos", nullptr}}, "mic_pos: give a number"},
        {{{"op", "amp"}}, "missing 'amp'"},
        {{{"op", "amp"}, {"amp", "Vox"}}, "no amp 'Vox': a voicing (clean, edge, crunch, high_gain, fuzz) or a saved rig"},
    };
    for (const auto& [args, want] : cases) EXPECT_EQ(error("hendrove_rig", args), want) << args.dump();
}

TEST_F(HendroveCommand, ChainCabinetMicAndAmp) {
    std::string state;
    // With no other arguments this op only reports, and a rig without a chosen cabinet plays its
    // own.
    auto none = edit({{"op", "cab"}}, state);
    EXPECT_EQ(none["chain"]["cab"], "own");
    // A space serves for the underscore, the microphone's name is trimmed and lowercased, and a
    // distance of 0 is raised to the lowest allowed, 1.
    auto set = edit({{"op", "cab"}, {"cab", "4x12 closed"}, {"mic", " Ribbon "}, {"mic_pos", 0.8}, {"mic_dist", 0}}, state);
    EXPECT_EQ(set["chain"]["cab"], "4x12_closed");
    EXPECT_EQ(set["chain"]["mic"], "ribbon");
    EXPECT_EQ(set["chain"]["mic_dist"], 1.0);
    auto rel = edit({{"op", "cab"}, {"mic_pos", "+0.5"}}, state);
    // 0.8 + 0.5 = 1.3, held to the top of the range.
    EXPECT_EQ(rel["chain"]["mic_pos"], 1.0);
    auto round = edit({{"op", "cab"}, {"mic_pos", 0.125}}, state);
    // Positions are kept to two decimals, so 0.125 is stored as 0.13.
    EXPECT_EQ(round["chain"]["mic_pos"], 0.13);
    EXPECT_EQ(round, edit({{"op", "cab"}}, state)) << "no arguments change nothing";
    EXPECT_EQ(edit({{"op", "cab"}, {"cab", " OWN "}}, state)["chain"]["cab"], "own");

    // Amp changes keep the chain and fit the cabinet to the instrument.
    edit({{"op", "cab"}, {"cab", "4x12_closed"}}, state);
    edit({{"op", "add"}, {"kind", "squeeze"}}, state);
    // Changing to a bass amp replaces the guitar cabinet, while the pedal added above and the
    // ribbon microphone stay.
    auto bass = edit({{"op", "amp"}, {"amp", "Grit"}, {"instrument", "Bass"}}, state);
    EXPECT_EQ(bass["amp"], "Grit bass");
    EXPECT_EQ(bass["chain"]["cab"], "8x10_bass");
    EXPECT_EQ(bass["chain"]["pedals"].size(), 1u);
    EXPECT_EQ(bass["chain"]["mic"], "ribbon");
    // With no instrument given, the current rig's decides: it is a bass rig now, so the text
    // offers the bass voicings and crunch is not among them.
    EXPECT_EQ(error("hendrove_rig", {{"op", "amp"}, {"amp", "Crunch"}}, state),
              "no amp 'Crunch': a voicing (clean, grit, driven) or a saved rig");
    auto clean = edit({{"op", "amp"}, {"amp", "clean"}}, state);
    EXPECT_EQ(clean["chain"]["cab"], "8x10_bass") << "a bass cabinet stays on a bass voicing";
    // Naming the other instrument turns it round: the bass cabinet gives way to one for guitar.
    auto gtr = edit({{"op", "amp"}, {"amp", "High Gain"}, {"instrument", "guitar"}}, state);
    EXPECT_EQ(gtr["amp"], "High gain guitar");
    EXPECT_EQ(gtr["chain"]["cab"], "4x12_closed");

    // A saved rig as the amp: its settings and cabinet, the current chain.
    std::string saved = run("hendrove_load", {{"rig", "Blues crunch"}})["state"];
    ASSERT_EQ(run("hendrove_save", {{"name", "Bluesy"}}, saved)["code"], 5);
    // The voicing and the cabinet come from the saved rig, while the squeeze is still the first
    // pedal of the chain being edited.
    auto from_saved = edit({{"op", "amp"}, {"amp", "bluesy"}}, state);
    EXPECT_EQ(from_saved["amp"], "Bluesy");
    EXPECT_EQ(from_saved["chain"]["cab"], "1x12_open");
    EXPECT_EQ(from_saved["chain"]["pedals"][0]["kind"], "squeeze");
    EXPECT_EQ(json::parse(state)["voicing"], "edge");
}

}  // namespace
}  // namespace quelvor
