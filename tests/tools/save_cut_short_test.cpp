// A save of a kit or an instrument stopped after any of its renames (a kill,
// a crash): the folders each step leaves are laid out from real saves, and
// the commands then list the item once and load it, old or new, whole. Two
// processes saving one item: the second says another save is under way.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "commands/dispatch.h"
#include "dsp/gurnick/pack_install.h"
#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/audio/wav_writer.h"
#include "services/json/json.h"
#include "services/paths/folder_replace.h"
#include "services/paths/paths.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

AudioChannels tone() {
    std::vector<float> x(4800, 0.0f);
    for (std::size_t i = 480; i < x.size(); ++i) x[i] = 0.5f;
    return {x};
}

CommandOutcome run(std::string_view builtin, std::string_view name, const json::Value& args,
                   std::optional<std::string> state = std::nullopt, std::optional<std::string>* state_out = nullptr) {
    CommandContext ctx = make_command_context(builtin, default_param_map(builtin), std::move(state));
    CommandOutcome out = dispatch_command(name, args, ctx);
    if (state_out) *state_out = ctx.state;
    return out;
}

// The names in a folder, sorted.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const fs::path& name : platform::folder_entries(folder).value_or(std::vector<fs::path>{}))
        out.insert(platform::path_to_utf8(name));
    return out;
}

void copy_folder(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy(from, to, fs::copy_options::recursive);
}

// Dates an item file as the save of that turn wrote it (a copy gets the
// time of the copy on one system and keeps the source's on another).
void saved_as(const fs::path& item_file, int turn) {
    const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(item_file, day_ago + std::chrono::minutes(turn));
}

// ---- kits ------------------------------------------------------------------------

// A library with a source kit, and the user kit "Mine" saved from it twice
// (category "first", then "second"), each kept aside as the test's own copy.
struct KitLibrary {
    testing::TempDir root{"quelvor-cut-kits"};
    fs::path lib = root.path() / "kits";
    fs::path user = lib / "user";
    fs::path first = root.path() / "first", second = root.path() / "second";
    testing::EnvVar kits{"QUELVOR_KITS_DIR", lib};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};

    KitLibrary() {
        EXPECT_TRUE(write_wav_file(lib / "src" / "samples" / "kick.wav", tone(), 44100.0));
        write_text(lib / "src" / "kit.json", R"({"id": "src", "name": "Source", "mics": ["main"],
          "pads": [{"note": 36, "name": "Kick", "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/kick.wav"}}]}]}]})");
        save("first");
        copy_folder(user / "mine", first);
        save("second");
        copy_folder(user / "mine", second);
        fs::remove_all(user);
    }
    std::string state() const {
        return R"({"kit":)" + json::write(json::Value(platform::path_to_utf8(lib / "src"))) +
               R"(,"kit_id":"src","pads":{},"mics":{},"samples":[]})";
    }
    CommandOutcome save(std::string_view category) const {
        json::Value args = json::Value::object();
        args["name"] = "Mine";
        args["category"] = std::string(category);
        CommandOutcome out = run("gurnick", "gurnick_kit_save", args, state());
        EXPECT_TRUE(out.is_reply()) << out.error_text();
        return out;
    }
};

// The categories of the kits named "Mine" the listing gives.
std::vector<std::string> listed_mine() {
    CommandOutcome listed = run("gurnick", "gurnick_kits", json::Value::object());
    EXPECT_TRUE(listed.is_reply()) << listed.error_text();
    std::vector<std::string> out;
    if (listed.is_reply())
        for (const json::Value& k : listed.value()["installed"])
            if (k["name"] == "Mine") out.push_back(k["category"].get<std::string>());
    return out;
}

// The category of the kit that loading "Mine" gives, its samples all there.
std::string loaded_mine() {
    json::Value args = json::Value::object();
    args["kit"] = "Mine";
    std::optional<std::string> state;
    CommandOutcome loaded = run("gurnick", "gurnick_kit_load", args, std::nullopt, &state);
    if (!loaded.is_reply() || !state) return "(not loaded: " + loaded.error_text() + ")";
    auto parsed = json::parse(*state);
    if (!parsed) return "(no state)";
    const fs::path folder = platform::path_from_utf8((*parsed)["kit"].get<std::string>());
    std::ifstream in(folder / "kit.json", std::ios::binary);
    auto kit = json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
    if (!kit) return "(no kit.json in " + platform::path_to_utf8(folder) + ")";
    for (const json::Value& pad : (*kit)["pads"])
        for (const json::Value& layer : pad["layers"])
            for (const json::Value& rr : layer["rr"])
                for (const auto& [mic, file] : rr["files"].items())
                    if (!fs::is_regular_file(folder / platform::path_from_utf8(file.get<std::string>())))
                        return "(missing " + file.get<std::string>() + ")";
    return (*kit)["category"].get<std::string>();
}

TEST(SaveCutShort, KitSavedAgainStoppedAfterEachRenameIsListedOnceAndLoads) {
    KitLibrary l;
    // What the user folder holds when a save of "Mine" over "Mine" stops:
    // name in the folder → the saved copy it holds.
    struct Step {
        const char* when;
        std::vector<std::pair<std::string, bool>> folders;  // (name, holds the second save)
        const char* plays;
    } steps[] = {
        {"while it fills its folder", {{"mine", false}, {".saving-mine", true}}, "first"},
        {"after the old kit went aside", {{".old-mine-abcdef", false}, {".saving-mine", true}}, "first"},
        {"after the new kit came in", {{"mine", true}, {".old-mine-abcdef", false}}, "second"},
        {"with an older aside left too", {{".old-mine-abcdef", false}, {".old-mine-ghjkmn", false}}, "first"},
        // The same name's kit under an earlier id went aside after this id's:
        // the later save of the two comes back, whichever name sorts first.
        {"after both went aside, the first named the later",
         {{".old-mine-abcdef", true}, {".old-mine-ghjkmn", false}, {".saving-mine", false}},
         "second"},
        {"after both went aside, the second named the later",
         {{".old-mine-abcdef", false}, {".old-mine-ghjkmn", true}, {".saving-mine", false}},
         "second"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        fs::remove_all(l.user);
        for (const auto& [name, second] : step.folders) {
            copy_folder(second ? l.second : l.first, l.user / name);
            saved_as(l.user / name / "kit.json", second ? 2 : 1);
        }
        EXPECT_EQ(listed_mine(), std::vector<std::string>{step.plays});
        EXPECT_EQ(loaded_mine(), step.plays);
        // Nothing a replace set aside or filled stays once the kit is in place.
        EXPECT_EQ(names_in(l.user), std::set<std::string>{"mine"});
        // And the next save replaces it as usual.
        l.save("third");
        EXPECT_EQ(listed_mine(), std::vector<std::string>{"third"});
        EXPECT_EQ(names_in(l.user), std::set<std::string>{"mine"});
    }
}

// What the listing gave when the save first removed an old folder, the new
// kit being in place then; -1 before.
int g_listed_at_first_removal = -1;

bool list_then_remove(const fs::path& folder) {
    static bool listing = false;  // (a listing may remove old folders itself)
    if (g_listed_at_first_removal < 0 && !listing) {
        listing = true;
        g_listed_at_first_removal = static_cast<int>(listed_mine().size());
        listing = false;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return !ec;
}

TEST(SaveCutShort, AKitOfTheSameNameUnderAnotherIdLeavesAsTheNewOneComesIn) {
    KitLibrary l;
    // "Mine" twice (a copy of the series' second member, as an earlier save
    // left it): a save takes "mine" and replaces "mine-2".
    copy_folder(l.first, l.user / "mine");
    copy_folder(l.first, l.user / "mine-2");
    g_listed_at_first_removal = -1;
    set_kit_folder_remover_for_testing(list_then_remove);
    l.save("third");
    set_kit_folder_remover_for_testing(nullptr);
    // Stopped once the new kit was in, the user had seen "Mine" once.
    EXPECT_EQ(g_listed_at_first_removal, 1);
    EXPECT_EQ(listed_mine(), std::vector<std::string>{"third"});
    EXPECT_EQ(names_in(l.user), std::set<std::string>{"mine"});
}

// ---- instruments -----------------------------------------------------------------

// A library with the instrument "Keys" imported with its samples copied from
// low.sfz, then again from high.sfz; each import kept aside as the test's
// own copy. The two name different sample files.
struct InstrumentLibrary {
    testing::TempDir root{"quelvor-cut-instruments"};
    fs::path lib = root.path() / "instruments";
    fs::path old_copy = root.path() / "low", new_copy = root.path() / "high";
    testing::EnvVar instruments{"QUELVOR_INSTRUMENTS_DIR", lib};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", ""};

    InstrumentLibrary() {
        for (const char* stem : {"low", "high"}) {
            const fs::path source = root.path() / "sources";
            EXPECT_TRUE(write_wav_file(source / (std::string(stem) + ".wav"), tone(), 44100.0));
            write_text(source / (std::string(stem) + ".sfz"), "<region> sample=" + std::string(stem) + ".wav key=60\n");
        }
        EXPECT_TRUE(import("low").is_reply());
        copy_folder(lib / "keys", old_copy);
        EXPECT_TRUE(import("high").is_reply());
        copy_folder(lib / "keys", new_copy);
        fs::remove_all(lib);
        fs::create_directories(lib);
    }
    CommandOutcome import(std::string_view stem) const { return run("sampled", "sampled_import_sfz", import_args(stem)); }
    json::Value import_args(std::string_view stem) const {
        json::Value args = json::Value::object();
        args["path"] = platform::path_to_utf8(root.path() / "sources" / (std::string(stem) + ".sfz"));
        args["id"] = "keys";
        args["name"] = "Keys";
        args["copy"] = true;
        return args;
    }
};

// What each instrument named "Keys" the listing gives holds, as `of` reads
// its listing entry, in listing order.
template <typename Of>
std::vector<std::string> listed_keys_as(Of of) {
    CommandOutcome listed = run("sampled", "sampled_instruments", json::Value::object());
    EXPECT_TRUE(listed.is_reply()) << listed.error_text();
    std::vector<std::string> out;
    if (listed.is_reply())
        for (const json::Value& e : listed.value()["installed"])
            if (e["name"] == "Keys") out.push_back(of(e));
    return out;
}

// What the instrument that loading "Keys" gives holds, its samples all
// there, as `of` reads its folder and manifest.
template <typename Of>
std::string loaded_keys_as(Of of) {
    json::Value args = json::Value::object();
    args["instrument"] = "Keys";
    std::optional<std::string> state;
    CommandOutcome loaded = run("sampled", "sampled_load", args, std::nullopt, &state);
    if (!loaded.is_reply() || !state) return "(not loaded: " + loaded.error_text() + ")";
    auto parsed = json::parse(*state);
    if (!parsed) return "(no state)";
    const fs::path folder = platform::path_from_utf8((*parsed)["instrument"].get<std::string>());
    auto manifest = load_manifest(folder);
    if (!manifest) return "(" + manifest.error() + ")";
    for (const std::string& problem : check_manifest(*manifest, folder))
        if (problem.starts_with("missing sample")) return "(" + problem + ")";
    return of(folder, *manifest);
}

std::string import_of(std::string_view about) { return about.find("high.sfz") != std::string::npos ? "high" : "low"; }

// Which import each instrument named "Keys" in the listing came from.
std::vector<std::string> listed_keys() {
    return listed_keys_as([](const json::Value& e) { return import_of(e["about"].get<std::string>()); });
}

// Which import loading "Keys" gives.
std::string loaded_keys() {
    return loaded_keys_as([](const fs::path&, const auto& manifest) { return import_of(manifest.about); });
}

TEST(SaveCutShort, InstrumentReplacedStoppedAfterEachRenameIsListedOnceAndLoads) {
    InstrumentLibrary l;
    // What the library holds when a replace of "Keys" stops: a build from a
    // recording (".keys.new" swapped in), a take added (".keys.rebuild"),
    // an import that retired the same name's folder (".keys.old"), a build
    // that set the same name's under an earlier id aside (".keys.older").
    struct Step {
        const char* when;
        std::vector<std::pair<std::string, bool>> folders;  // (name, holds the later save)
        const char* plays;
    } steps[] = {
        {"a build filling its folder", {{"keys", false}, {".keys.new", true}}, "low"},
        {"a build after the old one went aside", {{".keys.old", false}, {".keys.new", true}}, "low"},
        {"a rebuild after the old one went aside", {{".keys.old", false}, {".keys.rebuild", true}}, "low"},
        {"after the new one came in", {{"keys", true}, {".keys.old", false}}, "high"},
        // the same name's under an earlier id, set aside as this one's
        {"a build after the earlier id's went aside", {{".keys.older", false}, {".keys.new", true}}, "low"},
        {"both old ones aside", {{".keys.old", false}, {".keys.older", false}, {".keys.new", true}}, "low"},
        {"after the new one came in beside the earlier id's", {{"keys", true}, {".keys.older", false}}, "high"},
        // Both old ones aside and two saves apart: the later comes back,
        // whichever of the two it is.
        {"both old ones aside, this id's the later",
         {{".keys.old", true}, {".keys.older", false}, {".keys.new", false}},
         "high"},
        {"both old ones aside, the earlier id's the later",
         {{".keys.old", false}, {".keys.older", true}, {".keys.new", false}},
         "high"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        fs::remove_all(l.lib);
        for (const auto& [name, fresh] : step.folders) {
            copy_folder(fresh ? l.new_copy : l.old_copy, l.lib / name);
            saved_as(l.lib / name / "instrument.json", fresh ? 2 : 1);
        }
        EXPECT_EQ(listed_keys(), std::vector<std::string>{step.plays});
        EXPECT_EQ(loaded_keys(), step.plays);
        EXPECT_EQ(names_in(l.lib), std::set<std::string>{"keys"});
    }
}

// An instrument whose folder name is near the system's limit (renamed by
// hand, or made by an earlier build): its hidden folders' names are cut to
// fit, and still belong to it, never to a folder of the cut name.
TEST(SaveCutShort, LeftoversOfAnInstrumentOfALongNameAreItsOwn) {
    InstrumentLibrary l;
    const std::string name(252, 'k');
    const fs::path folder = l.lib / platform::path_from_utf8(name);
    const auto hidden = [&](std::string_view suffix) {
        return platform::path_to_utf8(platform::temporary_path_beside(folder, suffix, ".").filename());
    };
    ASSERT_NE(hidden(".old"), "." + name + ".old") << "the test needs a name whose hidden names are cut";
    // (copied under a short name and renamed: mingw's std::filesystem copies
    // and removes no path past 260 characters)
    const auto lay = [&](const fs::path& from, const std::string& as) {
        copy_folder(from, l.lib / "laying");
        fs::rename(l.lib / "laying", l.lib / platform::path_from_utf8(as));
    };
    struct Step {
        const char* when;
        bool save_running;
        std::vector<std::pair<std::string, bool>> folders;  // (name, holds the new one)
        std::set<std::string> left;
    } steps[] = {
        {"after the new one came in", false, {{name, true}, {hidden(".old"), false}}, {name}},
        {"after the rebuild came in", false, {{name, true}, {hidden(".rebuild"), true}}, {name}},
        {"a rebuild still running", true, {{name, false}, {hidden(".rebuild"), true}}, {name, hidden(".rebuild")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        (void)remove_folder_tree(l.lib);
        fs::create_directories(l.lib);
        for (const auto& [as, fresh] : step.folders) lay(fresh ? l.new_copy : l.old_copy, as);
        std::optional<platform::ItemLock> saving;
        if (step.save_running) saving.emplace(item_lock_file(folder));
        EXPECT_EQ(listed_keys().size(), 1u);
        std::set<std::string> left = names_in(l.lib);
        left.erase(platform::path_to_utf8(item_lock_file(folder).filename()));
        EXPECT_EQ(left, step.left);
    }
    (void)remove_folder_tree(l.lib);
}

TEST(SaveCutShort, SfzReimportStoppedAfterEachRenameOfItsSamplesLoadsWhole) {
    InstrumentLibrary l;
    // The instrument folder when a copying re-import (high over low) stops:
    // entry in the folder → where it comes from.
    enum From { old_json, new_json, old_samples, new_samples };
    struct Step {
        const char* when;
        std::vector<std::pair<std::string, From>> entries;
        const char* plays;
    } steps[] = {
        {"before the swap",
         {{"instrument.json", old_json}, {"samples", old_samples}, {".samples-new", new_samples},
          {".instrument-new.json", new_json}},
         "low"},
        {"after the old samples went aside",
         {{"instrument.json", old_json}, {".samples-old", old_samples}, {".samples-new", new_samples},
          {".instrument-new.json", new_json}},
         "low"},
        {"after the new samples came in",
         {{"instrument.json", old_json}, {".samples-old", old_samples}, {"samples", new_samples},
          {".instrument-new.json", new_json}},
         "high"},
        {"after the new instrument.json came in",
         {{"instrument.json", new_json}, {".samples-old", old_samples}, {"samples", new_samples}},
         "high"},
        // stopped inside a write: the writer's temporary file stays behind
        {"while the new instrument.json was written",
         {{"instrument.json", old_json}, {"samples", old_samples}, {".samples-new", new_samples},
          {".instrument-new.json.Ab12Cd.tmp", new_json}},
         "low"},
        {"an import in place while its instrument.json was written",
         {{"instrument.json", old_json}, {"samples", old_samples}, {"instrument.json.x9Yz0Q.tmp", new_json}},
         "low"},
        {"while its report was written",
         {{"instrument.json", new_json}, {"samples", new_samples}, {"sfz-import.json.tmp", new_json}},
         "high"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.when);
        fs::remove_all(l.lib);
        const fs::path keys = l.lib / "keys";
        fs::create_directories(keys);
        for (const auto& [name, from] : step.entries) {
            const fs::path source = from == old_json      ? l.old_copy / "instrument.json"
                                    : from == new_json    ? l.new_copy / "instrument.json"
                                    : from == old_samples ? l.old_copy / "samples"
                                                          : l.new_copy / "samples";
            fs::copy(source, keys / name, fs::copy_options::recursive);
        }
        EXPECT_EQ(listed_keys(), std::vector<std::string>{step.plays});
        EXPECT_EQ(loaded_keys(), step.plays);
        for (const std::string& name : names_in(keys))
            EXPECT_FALSE(name.starts_with('.') || name.ends_with(".tmp")) << name;
        // The next import replaces it whole.
        ASSERT_TRUE(l.import("low").is_reply());
        EXPECT_EQ(loaded_keys(), "low");
    }
}

// Only what the writers name their temporary files goes, and only when no
// save of the instrument runs.
TEST(SaveCutShort, OnlyTheWritersTemporaryFilesInAnInstrumentGo) {
    InstrumentLibrary l;
    const struct {
        const char* name;
        bool swept;
    } files[] = {
        {"instrument.json.Ab12Cd.tmp", true},
        {".instrument-new.json.0zZ9aA.tmp", true},
        {"sfz-import.json.tmp", true},
        {"instrument.json.Ab12C.tmp", false},
        {"instrument.json.Ab12Cde.tmp", false},
        {"instrument.json.Ab-2Cd.tmp", false},
        {"instrument.json.Ab12Cd.tmp.txt", false},
        {"notes.txt.Ab12Cd.tmp", false},
        {"take.wav.tmp", false},
    };
    const fs::path keys = l.lib / "keys";
    for (bool save_running : {true, false}) {
        SCOPED_TRACE(save_running ? "a save running" : "no save running");
        fs::remove_all(l.lib);
        copy_folder(l.new_copy, keys);
        std::set<std::string> left = names_in(keys);
        for (const auto& f : files) {
            write_text(keys / f.name, "{");
            if (save_running || !f.swept) left.insert(f.name);
        }
        std::optional<platform::ItemLock> saving;
        if (save_running) saving.emplace(item_lock_file(keys));
        EXPECT_EQ(listed_keys(), std::vector<std::string>{"high"});
        EXPECT_EQ(names_in(keys), left);
    }
}

// ---- killed at each step ---------------------------------------------------------

// What a library held after each rename of a replace: what a kill there
// leaves. (Lock files are left out: a held one cannot be read on Windows,
// and one its holder left holds nothing.)
fs::path g_watched, g_snapshots;
int g_steps = 0;

// (The files keep their times: a listing goes by them.)
void copy_without_locks(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    for (const fs::path& name : platform::folder_entries(from).value_or(std::vector<fs::path>{})) {
        const std::string text = platform::path_to_utf8(name);
        if (text.starts_with('.') && text.ends_with(".lock")) continue;
        if (fs::is_directory(from / name)) {
            copy_without_locks(from / name, to / name);
        } else {
            fs::copy_file(from / name, to / name);
            fs::last_write_time(to / name, fs::last_write_time(from / name));
        }
    }
}

void take_snapshot() { copy_without_locks(g_watched, g_snapshots / std::to_string(++g_steps)); }

// The libraries `save` leaves at each of its renames, in order.
std::vector<fs::path> steps_of(const fs::path& library, const fs::path& into, const std::function<void()>& save) {
    g_watched = library;
    g_snapshots = into;
    g_steps = 0;
    set_replace_step_hook_for_testing(take_snapshot);
    save();
    set_replace_step_hook_for_testing(nullptr);
    std::vector<fs::path> out;
    for (int i = 1; i <= g_steps; ++i) out.push_back(into / std::to_string(i));
    return out;
}

// Names in a folder that a replace set aside or fills (lock files aside).
std::set<std::string> hidden_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const std::string& name : names_in(folder))
        if (name.starts_with('.') && !name.ends_with(".lock")) out.insert(name);
    return out;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A save of "Mine" over this id's copy and the same name's under another id
// (as an earlier build left them), two saves apart, stopped after each of its
// renames: the latest save there is stays listed and loads, and once both
// went aside only it comes back.
TEST(SaveCutShort, AKitSaveKilledAtEachStepKeepsTheLatestSave) {
    KitLibrary l;
    const struct {
        const char* in_mine;
        const char* in_mine_2;
        const char* latest;
    } cases[] = {{"first", "second", "second"}, {"second", "first", "second"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mine holds the ") + c.in_mine + " save");
        fs::remove_all(l.user);
        const fs::path steps_root = l.root.path() / "steps";
        fs::remove_all(steps_root);
        for (const auto& [id, category] : {std::pair{"mine", c.in_mine}, std::pair{"mine-2", c.in_mine_2}}) {
            copy_folder(category == std::string("first") ? l.first : l.second, l.user / id);
            saved_as(l.user / id / "kit.json", category == std::string("first") ? 1 : 2);
        }
        const std::vector<fs::path> steps = steps_of(l.lib, steps_root, [&] { l.save("third"); });
        // this id's copy aside, the other's aside, the new one in
        const std::vector<std::vector<std::string>> listed = {
            sorted({c.in_mine, c.in_mine_2}), {c.latest}, {"third"}};
        ASSERT_EQ(steps.size(), listed.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("stopped after rename " + std::to_string(i + 1));
            fs::remove_all(l.lib);
            copy_without_locks(steps[i], l.lib);
            EXPECT_EQ(sorted(listed_mine()), listed[i]);
            if (listed[i].size() == 1) {
                EXPECT_EQ(loaded_mine(), listed[i][0]);
            }
            EXPECT_EQ(hidden_in(l.user), std::set<std::string>{});
        }
    }
}

// A recorded instrument's take of that many notes, one after another.
fs::path recorded_take(const fs::path& file, int notes) {
    fs::create_directories(file.parent_path());
    testing::TakeWriter w;
    w.silence(0.3);
    for (int i = 0; i < notes; ++i) {
        w.sine(60 + 4 * i, 1.5, 0.3f);
        w.silence(0.4);
    }
    EXPECT_TRUE(write_flac(file, {w.samples}, w.rate));
    return file;
}

json::Value recording_args(const fs::path& take) {
    json::Value args = json::Value::object();
    args["path"] = platform::path_to_utf8(take);
    args["name"] = "Keys";
    return args;
}

// How many samples each instrument named "Keys" the listing gives has.
std::vector<std::string> listed_keys_samples() {
    std::vector<std::string> out = listed_keys_as(
        [](const json::Value& e) { return std::to_string(e["samples"].get<std::uint64_t>()); });
    std::sort(out.begin(), out.end());
    return out;
}

// How many samples the instrument that loading "Keys" gives has.
std::string loaded_keys_samples() {
    return loaded_keys_as([](const fs::path& folder, const auto& manifest) {
        return std::to_string(build_instrument_entry(folder, manifest).samples);
    });
}

// The same for instruments made from recordings: "Keys" of one note in this
// id's folder and of two in the same name's under another id, two saves
// apart, replaced by one of three notes.
TEST(SaveCutShort, ARecordedInstrumentBuildKilledAtEachStepKeepsTheLatestSave) {
    InstrumentLibrary l;
    const fs::path takes = l.root.path() / "takes";
    std::string samples_of[4];  // by notes in the take
    for (int notes = 1; notes <= 3; ++notes) {
        fs::remove_all(l.lib);
        CommandOutcome made = run("sampled", "sampled_from_recording",
                                  recording_args(recorded_take(takes / (std::to_string(notes) + ".flac"), notes)));
        ASSERT_TRUE(made.is_reply()) << made.error_text();
        ASSERT_EQ(listed_keys_samples().size(), 1u);
        samples_of[notes] = listed_keys_samples()[0];
        if (notes < 3) copy_folder(l.lib / "keys", l.root.path() / ("made-" + std::to_string(notes)));
    }
    ASSERT_TRUE(samples_of[1] != samples_of[2] && samples_of[2] != samples_of[3]);
    const struct {
        int in_keys, in_keys_2;  // notes
    } cases[] = {{1, 2}, {2, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("keys holds the save of " + std::to_string(c.in_keys) + " note(s)");
        fs::remove_all(l.lib);
        const fs::path steps_root = l.root.path() / "steps";
        fs::remove_all(steps_root);
        for (const auto& [id, notes] : {std::pair{"keys", c.in_keys}, std::pair{"keys-2", c.in_keys_2}}) {
            copy_folder(l.root.path() / ("made-" + std::to_string(notes)), l.lib / id);
            saved_as(l.lib / id / "instrument.json", notes);
        }
        const std::vector<fs::path> steps = steps_of(l.lib, steps_root, [&] {
            CommandOutcome made = run("sampled", "sampled_from_recording", recording_args(takes / "3.flac"));
            EXPECT_TRUE(made.is_reply()) << made.error_text();
        });
        // this id's aside, the other's aside, the new one in
        const std::vector<std::vector<std::string>> listed = {
            sorted({samples_of[1], samples_of[2]}), {samples_of[2]}, {samples_of[3]}};
        ASSERT_EQ(steps.size(), listed.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("stopped after rename " + std::to_string(i + 1));
            fs::remove_all(l.lib);
            copy_without_locks(steps[i], l.lib);
            EXPECT_EQ(listed_keys_samples(), listed[i]);
            if (listed[i].size() == 1) {
                EXPECT_EQ(loaded_keys_samples(), listed[i][0]);
            }
            EXPECT_EQ(hidden_in(l.lib), std::set<std::string>{});
        }
    }
}

// ---- two processes ---------------------------------------------------------------

// The engine harness's command verb, another process.
json::Value engine_command(const std::vector<std::string>& args) {
    std::vector<std::string> all{"command"};
    all.insert(all.end(), args.begin(), args.end());
    testing::ToolRun ran = testing::run_tool("quelvor-engine", all);
    auto doc = json::parse(ran.out);
    EXPECT_TRUE(doc) << ran.out;
    return doc ? *doc : json::Value::object();
}

TEST(SaveCutShort, ASecondProcessSavingTheSameItemSaysAnotherSaveIsUnderWay) {
    KitLibrary l;
    l.save("first");
    const std::string third = R"({"name": "Mine", "category": "third"})";
    {
        // This process saves "Mine" (it holds the kit's lock) while another one tries.
        const platform::ItemLock saving(item_lock_file(l.user / "mine"));
        ASSERT_TRUE(saving.locked());
        const json::Value other = engine_command({"gurnick", "gurnick_kit_save", third, "--state", l.state()});
        EXPECT_EQ(other["error"], "another save of the kit 'Mine' is under way");
        EXPECT_EQ(listed_mine(), std::vector<std::string>{"first"});
    }
    // A lock file its holder, killed, left behind holds nothing.
    write_text(item_lock_file(l.user / "mine"), "");
    const json::Value saved = engine_command({"gurnick", "gurnick_kit_save", third, "--state", l.state()});
    EXPECT_TRUE(saved["error"].is_null()) << json::write(saved);
    EXPECT_EQ(listed_mine(), std::vector<std::string>{"third"});
    EXPECT_EQ(names_in(l.user), std::set<std::string>{"mine"});

    InstrumentLibrary i;
    const platform::ItemLock importing(item_lock_file(i.lib / "keys"));
    ASSERT_TRUE(importing.locked());
    const json::Value other = engine_command({"sampled", "sampled_import_sfz", json::write(i.import_args("low"))});
    EXPECT_EQ(other["error"], "an import into " + platform::path_to_utf8(i.lib / "keys") + " is already running");
    EXPECT_FALSE(fs::exists(i.lib / "keys"));
}

}  // namespace
}  // namespace quelvor
