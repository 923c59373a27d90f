/*
 * Exercises the preset store against real files: the settings folder, the mapping from names to
 * file names, the JSON text, saving, listing, and the moves of older presets and favourites. Store
 * tests work in a scratch settings folder, fill it through save_user_preset or directly with spit,
 * then compare what the store answers with the names and bytes left on disk. Writing a file
 * directly produces states that a finished save does not leave, such as broken text, retired file
 * names or a move stopped half way. The store reads the disk on every call, so a file added or
 * removed between two calls counts in the second.
 */
#include "services/settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "files/utf8_path.h"
#include "services/settings/files.h"
#include "test_support/file_size_limit.h"
#include "test_support/known_folders_override.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::EnvVar;
using testing::TempDir;
using testing::TempSettings;

// Binary mode keeps "\r\n" as it is on Windows. A file that cannot be opened gives an empty
// string, so a comparison with expected text fails instead of throwing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// An output stream does not make folders, so they come first. The temporary stream closes at the
// end of its statement, which means the text is in the file before the caller goes on.
void spit(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The one parameter has a fraction that binary floating point holds exactly, so written and parsed
// values can be compared with ==.
UserPreset preset(std::string name, std::string type = "vasp") {
    UserPreset p;
    p.name = std::move(name);
    p.type = std::move(type);
    p.params["cutoff"] = 1200.5;
    return p;
}

// The override is tried in a block of its own, so the platform's folder is tested afterwards
// without it. The override is taken as it stands, while the platform's folder gains "Quelvor".
TEST(SettingsDir, EnvironmentThenRoamingFolder) {
    {
        EnvVar env("QUELVOR_SETTINGS_DIR", "/some/where");
        EXPECT_EQ(settings_dir(), fs::path("/some/where"));
        EXPECT_EQ(user_presets_dir("vasp"), fs::path("/some/where/presets/vasp"));
    }
    EnvVar env("QUELVOR_SETTINGS_DIR", nullptr);
#ifdef _WIN32
    // Windows' roaming application-data folder, as the system answers it.
    // (Its folder names are UTF-16 text: nothing there stands for the POSIX
    // side's variable that is not UTF-8.)
    TempDir dir("quelvor-settings-dir");
    platform::testing::KnownFoldersOverride folders(dir.path() / "profile", dir.path() / "Roaming",
                                                    dir.path() / "Music");
    // Without the override in force the expectations below would be measured against the real
    // user's folders.
    ASSERT_TRUE(folders.active());
    EXPECT_EQ(settings_dir(), dir.path() / "Roaming" / "Quelvor");
    EXPECT_EQ(user_presets_dir("vasp"), dir.path() / "Roaming" / "Quelvor" / "presets" / "vasp");
#else
    EnvVar cfg("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(settings_dir(), fs::path("/cfg/Quelvor"));
    EXPECT_EQ(user_presets_dir("vasp"), fs::path("/cfg/Quelvor/presets/vasp"));
    // The byte 0xff occurs in no UTF-8 text, so the variable counts as unusable and the answer
    // falls through to the last resort, not to a damaged path.
    EnvVar bad("XDG_CONFIG_HOME", "/cfg/\xff");
    EXPECT_EQ(settings_dir(), fs::path("./Quelvor"));
#endif
}

TEST(SafeFileStem, Table) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  Warm Pad  ", "Warm Pad"},
        {"a/b:c", "a_b_c"},
        {"???", "___"},
        {"", "preset"},
        {"   ", "preset"},
        {".", "preset"},
        {"..", "preset"},
        {"...", "preset"},
        {"..a", "..a"},
        {"Rock & Roll's +1 - v2.0", "Rock & Roll's +1 - v2.0"},
        {"Caf\u00e9 \u00bd", "Caf\u00e9 \u00bd"},
        {"tab\there", "tab_here"},
        {"\u00a0\u3000Bengali \u09f4\u2003", "Bengali \u09f4"},  // other numbers stay; trimmed of any white space
        {"turned \u218a\u218b", "turned __"},                       // symbols, not numbers
        {"\u00b2\u2460\u2189", "\u00b2\u2460\u2189"},
    };
    // The input is printed on failure because five rows share the result "preset" and the expected
    // text alone would not tell them apart.
    for (const auto& c : cases) EXPECT_EQ(safe_file_stem(c.in), c.out) << c.in;
}

// A retired name is recognised whatever its letter case and outer spaces. A name that is not
// retired comes back untouched, its spaces included.
TEST(RenameOldPreset, Table) {
    EXPECT_EQ(rename_old_preset(" vintrel ORGAN "), "Hearth Organ");
    EXPECT_EQ(rename_old_preset("Clavinet Bite"), "Clav Bite");
    EXPECT_EQ(rename_old_preset(" Other "), " Other ");
}

// Pins the exact bytes, so a change of key order, indentation or number format shows here.
// Parameters come out sorted by key, not in the order they were set, and whole numbers keep a ".0"
// (3 is written 3.0). The state is itself JSON text but is stored as a string, so its quotes are
// escaped once more.
TEST(UserPresetFile, RoundTripAndLayout) {
    UserPreset p = preset("Lead \"One\"");
    p.category = "lead";
    p.about = "bright";
    p.tags = {"warm", "pad"};
    p.params["attack"] = 1.0;
    p.params["voices"] = 3;
    p.state = "{\"preset\":\"x\"}";
    std::string text = write_user_preset(p);
    EXPECT_EQ(text,
              "{\n  \"name\": \"Lead \\\"One\\\"\",\n  \"type\": \"vasp\",\n  \"category\": \"lead\",\n"
              "  \"about\": \"bright\",\n  \"tags\": [\n    \"warm\",\n    \"pad\"\n  ],\n  \"params\": {\n"
              "    \"attack\": 1.0,\n    \"cutoff\": 1200.5,\n    \"voices\": 3.0\n  },\n"
              "  \"state\": \"{\\\"preset\\\":\\\"x\\\"}\"\n}");
    auto back = parse_user_preset(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->name, p.name);
    EXPECT_EQ(back->tags, p.tags);
    EXPECT_EQ(back->params, p.params);
    EXPECT_EQ(back->state, p.state);
}

// Name, type and params are required, and unknown keys are ignored. A null state is accepted, but
// a null parameter is not. A repeated key, a tag that is no string, text after the closing brace
// or a root that is no object makes the whole preset unreadable, so nothing is half loaded.
TEST(UserPresetFile, ReadingRules) {
    struct Case { const char* text; bool ok; } cases[] = {
        {R"({"type":"vasp","params":{"a":1,"b":-2,"c":0.5},"name":"x","extra":[1,{}]})", true},
        {R"({"name":"x","type":"vasp","params":{},"state":null,"tags":[]})", true},
        {R"({"name":"x","type":"vasp"})", false},
        {R"({"name":"x","params":{}})", false},
        {R"({"name":"x","type":"vasp","params":{"a":null}})", false},
        {R"({"name":"x","type":"vasp","params":{},"name":"y"})", false},
        {R"({"name":"x","type":"vasp","params":{},"tags":["a",3]})", false},
        {R"({"name":"x","type":"vasp","params":{}} x)", false},
        {R"(["x","vasp"])", false},
        {R"({"name":7,"type":"vasp","params":{}})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_user_preset(c.text).has_value(), c.ok) << c.text;
    // Absent optional fields leave an empty category and no state, and whole numbers in the text
    // arrive as floating-point parameters.
    auto p = parse_user_preset(R"({"name":"x","type":"vasp","params":{"a":1,"b":-2}})");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->category, "");
    EXPECT_FALSE(p->state);
    EXPECT_EQ(p->params.at("b"), -2.0);
}

TEST(UserPresets, SaveNamesAndErrors) {
    TempSettings settings;
    auto saved = save_user_preset(preset("  Night Drive  "));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, settings.path() / "presets" / "vasp" / "Night Drive.json");
    // The file name is made from the trimmed name, but the JSON keeps the spaces, so the stem
    // cannot be used to recover the name.
    EXPECT_EQ(parse_user_preset(slurp(*saved))->name, "  Night Drive  ");  // stored untrimmed
    EXPECT_EQ(*save_user_preset(preset("a/b:c")), settings.path() / "presets" / "vasp" / "a_b_c.json");
    EXPECT_EQ(*save_user_preset(preset("???")), settings.path() / "presets" / "vasp" / "___.json");
    // The type passes through the same stem rule as the name, so a blank type lands in a folder
    // called "preset".
    EXPECT_EQ(*save_user_preset(preset("x", "  ")), settings.path() / "presets" / "preset" / "x.json");
    // A blank name is refused before any file is chosen, although safe_file_stem alone would turn
    // it into "preset".
    EXPECT_EQ(save_user_preset(preset("   ")).error(), "the preset needs a name");
    EXPECT_FALSE(fs::exists(settings.path() / "presets" / "vasp" / "Night Drive.json.tmp"));
}

// Two spellings that differ only in case are one preset: the later save wins, and its spelling is
// the one listed.
TEST(UserPresets, CaseChangeReplacesOlderFile) {
    TempSettings settings;
    ASSERT_TRUE(save_user_preset(preset("warm pad")));
    UserPreset newer = preset("Warm Pad");
    newer.about = "newer";
    ASSERT_TRUE(save_user_preset(newer));
    auto all = list_user_presets("vasp");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].name, "Warm Pad");
    EXPECT_EQ(all[0].about, "newer");
    // One preset file is left (where names that differ in case are one
    // name, as on Windows, it is the same file written over).
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(settings.path() / "presets" / "vasp"))
        files += e.path().extension() == ".json";
    EXPECT_EQ(files, 1u);
#ifndef _WIN32
    // Where file names ignore case this look-up would find the new file under its old spelling, so
    // the check runs only on the other platforms.
    EXPECT_FALSE(fs::exists(settings.path() / "presets" / "vasp" / "warm pad.json"));
#endif
    // Look-up ignores outer spaces as well as letter case.
    auto found = find_user_preset("vasp", "  WARM PAD ");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->about, "newer");
}

// A full disk: the temporary file cannot take the preset, and the old one stays.
TEST(UserPresets, FailedSaveOnAFullDiskKeepsOldPreset) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    TempSettings settings;
    ASSERT_TRUE(save_user_preset(preset("bass one")));
    const fs::path dir = settings.path() / "presets" / "vasp";
    Result<fs::path> r;
    {
        // Sixteen bytes is less than the opening brace and name line of any preset written here,
        // so the write must fail. The limit ends with the block, before the checks read the
        // folder.
        platform::testing::FileSizeLimit full(16);
        r = save_user_preset(preset("Bass One"));
    }
    ASSERT_FALSE(r);
    // A match of rfind at position 0 means "starts with". The prefix stops after "Bass One.json."
    // because the temporary file adds its own ending to the target's name; only the closing ".tmp:
    // " before the system's reason is pinned as well.
    EXPECT_EQ(r.error().rfind("could not write " + platform::path_to_utf8((dir / "Bass One.json.")), 0), 0u) << r.error();
    EXPECT_NE(r.error().find(".tmp: "), std::string::npos) << r.error();
    auto kept = list_user_presets("vasp");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].name, "bass one");
    // Counts every entry, whatever its extension, so a leftover temporary file would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "temporary file left behind";
}

// The platforms need different obstacles at the target: on Windows an open file makes the
// replacement fail, elsewhere a folder in the way makes the save choose another file.
TEST(UserPresets, FailedSaveKeepsOldPreset) {
    TempSettings settings;
    ASSERT_TRUE(save_user_preset(preset("bass one")));
    const fs::path dir = settings.path() / "presets" / "vasp";
    Result<fs::path> r;
#ifdef _WIN32
    // The rename failing keeps the old preset too: where "Bass One.json" and
    // "bass one.json" are one name, the target held open without delete
    // sharing, which refuses the move.
    {
        std::ifstream held(dir / "bass one.json");
        ASSERT_TRUE(held);
        r = save_user_preset(preset("Bass One"));
    }
    ASSERT_FALSE(r);
    // The message names the target itself, not a temporary file as on a full disk, which shows
    // that the text was written and the replacement was what failed.
    EXPECT_EQ(r.error().rfind("could not write " + platform::path_to_utf8((dir / "Bass One.json")) + ": ", 0), 0u) << r.error();
    EXPECT_EQ(list_user_presets("vasp").at(0).name, "bass one");
#else
    // A folder standing at the target is no preset of this name: it stays,
    // and the save takes the next file of the series.
    fs::create_directories(dir / "Bass One.json" / "x");
    r = save_user_preset(preset("Bass One"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, dir / "Bass One-2.json");
    EXPECT_TRUE(fs::is_directory(dir / "Bass One.json" / "x"));
    // The preset saved first as "bass one" is the same name in other case, so the new spelling
    // must come first even though its file is number 2 in the series.
    EXPECT_EQ(list_user_presets("vasp").at(0).name, "Bass One");
#endif
}

// Names that share a stem each keep their file: stem.json, stem-2.json, ...;
// the same name again replaces its own file wherever it lies in the series.
TEST(UserPresets, NamesSharingAStemKeepTheirOwnFiles) {
    TempSettings settings;
    const fs::path dir = settings.path() / "presets" / "vasp";
    // "!", "?" and "*" all become "_", so the three names meet at the stem "Drums_". The first
    // three steps fill the series; the last three save again in another order, and each must
    // return to its own file instead of the first free one.
    struct Step { const char* name; const char* file; } steps[] = {
        {"Drums!", "Drums_.json"}, {"Drums?", "Drums_-2.json"}, {"Drums*", "Drums_-3.json"},
        {"Drums?", "Drums_-2.json"}, {"Drums*", "Drums_-3.json"}, {"Drums!", "Drums_.json"},
    };
    for (const auto& s : steps) {
        // Asked before the save, so the path foretold must be the one the save then uses.
        EXPECT_EQ(user_preset_path("vasp", s.name), dir / s.file) << s.name;
        auto saved = save_user_preset(preset(s.name));
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, dir / s.file) << s.name;
        EXPECT_EQ(find_user_preset("vasp", s.name)->name, s.name);
    }
    // A gap in the series: the name still finds its own file beyond it, and a new name takes the gap.
    fs::remove(dir / "Drums_-2.json");
    // Number 2 is free at this point, but stopping at the first gap would leave "Drums*" in two
    // files, numbers 2 and 3. The whole series has to be searched for the name before a gap is
    // taken.
    EXPECT_EQ(*save_user_preset(preset("Drums*")), dir / "Drums_-3.json");
    EXPECT_EQ(*save_user_preset(preset("Drums#")), dir / "Drums_-2.json");
    EXPECT_EQ(list_user_presets("vasp").size(), 3u);
    // A file that holds no readable preset is not overwritten.
    spit(dir / "Broken.json", "{\"name\": ");
    // An unreadable file cannot be shown to hold this name, so it counts as taken and the save
    // moves on to number 2.
    EXPECT_EQ(*save_user_preset(preset("Broken")), dir / "Broken-2.json");
    EXPECT_EQ(slurp(dir / "Broken.json"), "{\"name\": ");
}

// Files written before devices and long names were mended keep their
// meaning: they list and load, and a save of their name moves them to the
// mended file.
TEST(UserPresets, OlderFilesOfMendedNames) {
    TempSettings settings;
    const fs::path dir = settings.path() / "presets" / "vasp";
    std::string greek;
    for (int i = 0; i < 120; ++i) greek += "\u03b1";  // 240 bytes: once a working stem
    // Written directly, because save_user_preset would already choose the shortened stem.
    spit(dir / platform::path_from_utf8(greek + ".json"), write_user_preset(preset(greek)));
    // Each letter takes two bytes, so the cut at 238 leaves 119 whole letters. With ".json" the
    // name has 243 bytes, which leaves room for the temporary file's longer ending below the 255
    // bytes that common file systems allow.
    std::vector<std::string> want = {greek.substr(0, 238) + ".json"};
#ifndef _WIN32  // (where Windows had only a device)
    spit(dir / "Aux.json", write_user_preset(preset("Aux")));
    // Goes to the front because the list is compared with sorted names, and "A" sorts before the
    // first byte of a Greek letter.
    want.insert(want.begin(), "Aux_.json");
    ASSERT_TRUE(find_user_preset("vasp", "aux"));
    EXPECT_EQ(*save_user_preset(preset("Aux")), dir / "Aux_.json");
#endif
    EXPECT_EQ(list_user_presets("vasp").size(), want.size());
    ASSERT_TRUE(find_user_preset("vasp", greek));
    // The old 240-byte file must go once the shortened one is written; otherwise the sorted file
    // list below would hold one name more.
    EXPECT_EQ(*save_user_preset(preset(greek)), dir / platform::path_from_utf8(greek.substr(0, 238) + ".json"));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(platform::path_to_utf8(e.path().filename()));
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, want);
    EXPECT_EQ(list_user_presets("vasp").size(), want.size());
}

// A save of a name that two files held, stopped before it removed the
// other: the name finds the latest save, whichever file holds it, and it is
// listed first of the two.
TEST(UserPresets, ASaveCutShortBeforeTheOtherFileWentFindsTheLatest) {
    TempSettings settings;
    const fs::path dir = settings.path() / "presets" / "vasp";
    // Both placements are tried, so neither "first in the series" nor "last in the series" can
    // pass for "latest".
    for (const bool latest_in_first : {true, false}) {
        SCOPED_TRACE(latest_in_first ? "in the first file" : "in the second file");
        fs::remove_all(dir);
        UserPreset latest = preset("Warm Pad"), earlier = preset("warm pad");
        latest.about = "latest";
        earlier.about = "earlier";
        const fs::path first = dir / "warm pad.json", second = dir / "warm pad-2.json";
        const fs::path& latest_file = latest_in_first ? first : second;
        const fs::path& earlier_file = latest_in_first ? second : first;
        // (the earlier written last, so that a listing in the order of the
        // files' making does not pass by chance)
        spit(latest_file, write_user_preset(latest));
        spit(earlier_file, write_user_preset(earlier));
        const auto now = fs::file_time_type::clock::now();
        // Set by hand, an hour apart, because two writes in quick succession can get the same time
        // on a file system with coarse time stamps.
        fs::last_write_time(earlier_file, now - std::chrono::hours(2));
        fs::last_write_time(latest_file, now - std::chrono::hours(1));
        // This spelling matches neither file exactly, so only the time of writing can decide
        // between them.
        const auto found = find_user_preset("vasp", "WARM PAD");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->about, "latest");
        const auto listed = list_user_presets("vasp");
        // Listing does not tidy up: both files still appear, and only their order says which one
        // counts.
        ASSERT_EQ(listed.size(), 2u);
        EXPECT_EQ(listed[0].about, "latest");
    }
}

// A plain file stands where a parent folder is needed, so making the folder fails. The error names
// the whole type folder, not the part in the way.
TEST(UserPresets, CreateFolderFailure) {
    TempSettings settings;
    spit(settings.path() / "presets", "a file where the folder should be");
    auto r = save_user_preset(preset("x"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().rfind("could not create " + platform::path_to_utf8((settings.path() / "presets" / "vasp")) + ": ", 0), 0u)
        << r.error();
}

TEST(UserPresets, ListingFiltersAndOrder) {
    TempSettings settings;
    const fs::path base = settings.path() / "presets";
    // None of these three counts as a preset file: the extension must be ".json" in lower case,
    // and a file called just ".json" has a stem but no extension.
    spit(base / "odd" / "UPPER.JSON", write_user_preset(preset("upper")));
    spit(base / "odd" / "notes.txt", write_user_preset(preset("txt")));
    spit(base / "odd" / ".json", write_user_preset(preset("dot")));
    EXPECT_TRUE(list_user_presets("odd").empty());
    ASSERT_TRUE(save_user_preset(preset("beta", "vintrel")));
    ASSERT_TRUE(save_user_preset(preset("Zed", "vasp")));
    ASSERT_TRUE(save_user_preset(preset("alpha", "vasp")));
    ASSERT_TRUE(save_user_preset(preset("Rig", "hendrove")));
    // A preset that does not parse is left out without spoiling the rest of the listing.
    spit(base / "vasp" / "null.json", R"({"name":"n","type":"vasp","params":{"a":null}})");
    spit(base / "vasp" / "untyped.json", R"({"name":"u","params":{}})");
    // A preset in another type's folder keeps its own type.
    spit(base / "vasp" / "stray.json", write_user_preset(preset("Stray", "vintrel")));
    // A link to a folder is not listed twice (wine makes no links: there the
    // case runs without one).
    std::error_code link_error;
    // Were the link followed, alpha, Zed and Stray would each be listed a second time.
    fs::create_directory_symlink(base / "vasp", base / "linked", link_error);
#ifndef _WIN32
    ASSERT_FALSE(link_error) << link_error.message();
#endif
    auto all = list_user_presets(std::nullopt);
    std::vector<std::string> seen;
    for (const auto& p : all) seen.push_back(p.type + "/" + p.name);
    // "alpha" comes before "Zed" only because lower-cased names are compared; by plain byte order
    // "Z" (0x5A) would precede "a" (0x61). Stray sorts under the type in its text, not under its
    // folder.
    EXPECT_EQ(seen, (std::vector<std::string>{"hendrove/Rig", "vasp/alpha", "vasp/Zed", "vintrel/beta",
                                              "vintrel/Stray"}));
}

// A settings folder whose path passes 260 characters (where std::filesystem's
// listing stops under mingw): every preset there is listed and found, by its
// type and among all types, and an old analog preset there moves over.
TEST(UserPresets, PresetsPastTheOldPathLimitAreListed) {
    std::string greek;
    // This letter takes two bytes in UTF-8 but one unit in UTF-16, so the second folder is 240
    // bytes and only 120 characters long. With the 250 plain letters of the first, lengths in
    // bytes and in characters are both put to the test.
    for (int i = 0; i < 120; ++i) greek += "\u03A8";
    for (const std::string& folder : {std::string(250, 's'), greek}) {
        SCOPED_TRACE(folder.size());
        TempDir root;
        const fs::path dir = root.path() / platform::path_from_utf8(folder) / "Quelvor";
        // Declared after the folder, so the variable is put back before the folder is removed.
        EnvVar env("QUELVOR_SETTINGS_DIR", dir);
        spit(dir / "presets" / "quenrick" / "Hearth Organ.json", write_user_preset(preset("Hearth Organ", "quenrick")));
        ASSERT_TRUE(save_user_preset(preset("Zed", "vasp")));
        ASSERT_TRUE(save_user_preset(preset("alpha", "vasp")));
        ASSERT_TRUE(save_user_preset(preset("Rig", "hendrove")));
        std::vector<std::string> seen;
        for (const auto& p : list_user_presets(std::nullopt)) seen.push_back(p.type + "/" + p.name);
        EXPECT_EQ(seen, (std::vector<std::string>{"hendrove/Rig", "vasp/alpha", "vasp/Zed", "vintrel/Hearth Organ"}));
        EXPECT_EQ(list_user_presets("vasp").size(), 2u);
        ASSERT_TRUE(find_user_preset("vasp", "ZED"));
        EXPECT_EQ(find_user_preset("vasp", "ZED")->name, "Zed");
        EXPECT_FALSE(fs::exists(dir / "presets" / "quenrick" / "Hearth Organ.json"));
    }
}

TEST(UserPresets, MigratesOldAnalogPresets) {
    TempSettings settings;
    const fs::path old_dir = settings.path() / "presets" / "quenrick";
    UserPreset a = preset("Hearth Organ", "quenrick");
    // The move adds the three octave parameters at 1.0 only where they are absent, so this 2.0 has
    // to survive while the other two are filled in.
    a.params["osc2_octave"] = 2.0;
    spit(old_dir / "Hearth Organ.json", write_user_preset(a));
    spit(old_dir / "Taken.json", write_user_preset(preset("Taken", "quenrick")));
    spit(old_dir / "broken.json", "{");
    // The file name is what blocks the move, not the preset's name: Taken.json is occupied by
    // "Mine", so the old "Taken" stays where it is and nothing is overwritten.
    spit(settings.path() / "presets" / "vintrel" / "Taken.json", write_user_preset(preset("Mine", "vintrel")));

    // Nobody calls the migration here; listing has to run it first. The two results are the moved
    // Hearth Organ and Mine.
    auto list = list_user_presets("vintrel");
    ASSERT_EQ(list.size(), 2u);
    auto moved = find_user_preset("vintrel", "hearth organ");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->type, "vintrel");
    EXPECT_EQ(moved->params.at("osc1_octave"), 1.0);
    EXPECT_EQ(moved->params.at("osc2_octave"), 2.0);
    EXPECT_EQ(moved->params.at("osc3_octave"), 1.0);
    EXPECT_FALSE(fs::exists(old_dir / "Hearth Organ.json"));
    // What could not move stays, and so does the old folder.
    EXPECT_TRUE(fs::exists(old_dir / "Taken.json"));
    EXPECT_TRUE(fs::exists(old_dir / "broken.json"));
    EXPECT_EQ(find_user_preset("vintrel", "Mine")->name, "Mine");
}

// A move of an old analog preset stopped after its copy was written and
// before the old file went: listed once, and the old file goes.
TEST(UserPresets, AMoveOfAnOldPresetCutShortListsItOnce) {
    TempSettings settings;
    const fs::path old_dir = settings.path() / "presets" / "quenrick";
    spit(old_dir / "Hearth Organ.json", write_user_preset(preset("Hearth Organ", "quenrick")));
    UserPreset moved = preset("Hearth Organ", "vintrel");
    // Fills in the octaves the way the move does, so this copy equals what a move leaves just
    // before it removes the old file.
    for (const char* key : {"osc1_octave", "osc2_octave", "osc3_octave"}) moved.params.try_emplace(key, 1.0);
    spit(settings.path() / "presets" / "vintrel" / "Hearth Organ.json", write_user_preset(moved));
    std::vector<std::string> seen;
    for (const auto& p : list_user_presets(std::nullopt)) seen.push_back(p.type + "/" + p.name);
    EXPECT_EQ(seen, std::vector<std::string>{"vintrel/Hearth Organ"});
    // With its last file gone, the emptied folder of the former id is removed too.
    EXPECT_FALSE(fs::exists(old_dir));
}

TEST(UserPresets, MigratesOldFavourites) {
    TempSettings settings;
    // The old list has a Windows line end, two retired names and a blank line. "Clavinet Bite"
    // becomes "Clav Bite", which the new list already holds, so only "Hearth Organ" is appended
    // and the existing entry keeps its place.
    spit(settings.path() / "quenrick-favourites.txt", "Vintrel Organ\r\nClavinet Bite\n  \n");
    fs::create_directories(settings.path() / "presets" / "vintrel");
    spit(settings.path() / "presets" / "vintrel" / "vintrel-favourites.txt", "Clav Bite\n");
    // Asking for the path is enough to bring the old list over, since nothing before this line
    // calls the store.
    EXPECT_EQ(vintrel_favourites_path(), settings.path() / "presets" / "vintrel" / "vintrel-favourites.txt");
    EXPECT_EQ(slurp(vintrel_favourites_path()), "Clav Bite\nHearth Organ\n");
    EXPECT_FALSE(fs::exists(settings.path() / "quenrick-favourites.txt"));
    EXPECT_FALSE(fs::exists(settings.path() / "presets" / "quenrick"));
}

TEST(UserPresets, SavesFromManyProcessesStayReadable) {
#ifdef _WIN32
    GTEST_SKIP() << "the writers are forked copies of this test, and Windows has no fork";
#else
    TempSettings settings;
    constexpr int writers = 8, rounds = 12;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must not return into the test framework. It leaves through _exit, which runs
        // no destructors, so it cannot remove the scratch folder the others still use; its exit
        // code carries the result.
        if (pid == 0) {
            bool ok = true;
            for (int r = 0; r < rounds; ++r) {
                UserPreset shared = preset("Shared Pad");
                // Writer 0 stores 2000 times "a" and writer 7 stores 2679 times "h", so mixed
                // bytes or a longer text's leftover tail would show.
                shared.about = std::string(2000 + 97 * w, static_cast<char>('a' + w));  // writes of different sizes
                // The save stands before "&& ok", so an earlier failure does not skip the saves
                // that follow.
                ok = save_user_preset(shared).has_value() && ok;
                ok = save_user_preset(preset("own " + std::to_string(w))).has_value() && ok;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting starts only after all the writers have been forked, so that they run against each
    // other.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save was refused";
    }
    fs::path dir = settings.path() / "presets" / "vasp";
    auto shared = parse_user_preset(slurp(dir / "Shared Pad.json"));
    ASSERT_TRUE(shared) << shared.error();
    ASSERT_FALSE(shared->about.empty());
    EXPECT_EQ(shared->about, std::string(shared->about.size(), shared->about[0])) << "two writers' bytes mixed";
    // Eight names of their own and the shared one make nine; fewer would mean that a save had
    // removed or replaced another name's file.
    EXPECT_EQ(list_user_presets("vasp").size(), static_cast<std::size_t>(writers + 1));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().extension(), ".json") << entry.path() << " left behind";
#endif
}

TEST(ReplaceFile, WritesThroughTemporary) {
    TempDir dir;
    fs::path target = dir.path() / "a.json";
    ASSERT_TRUE(replace_file(target, "one"));
    ASSERT_TRUE(replace_file(target, "two"));
    EXPECT_EQ(slurp(target), "two");
    EXPECT_FALSE(fs::exists(dir.path() / "a.json.tmp"));
    // replace_file does not make the missing folder; its caller has to do so first.
    auto missing = replace_file(dir.path() / "no" / "a.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("could not write"), std::string::npos);
    // These bytes are not UTF-8, and the reader refuses the file instead of passing them on.
    spit(dir.path() / "bad.txt", "\xff\xfe");
    EXPECT_FALSE(read_utf8_file(dir.path() / "bad.txt"));
    EXPECT_EQ(*read_utf8_file(target), "two");
}

}  // namespace
}  // namespace quelvor
