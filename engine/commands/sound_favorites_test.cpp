/*
 * Checks the key renaming, the JSON list reader and the library's dealings with its file, from a
 * missing one to one shared by many writers. Each library test works in its own TempDir and passes
 * an explicit path, so the user's settings folder is not touched. Replies are compared as JSON
 * text, and the stored file is read back directly, so that the list in memory and the one on disk
 * are checked apart. The last groups force failures and run forked processes and threads against
 * one file.
 */
#include "commands/sound_favorites.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "files/utf8_path.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Dereferences the result unchecked, so the text must be valid JSON; broken content goes into a
// file through spit() instead.
json::Value parse(const char* text) { return *json::parse(text); }

// Binary mode keeps the bytes as stored, so line ends and invalid UTF-8 compare exactly. A file
// that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Folds replies and errors into one string, so a single EXPECT_EQ covers both the kind of outcome
// and its content.
std::string reply_text(const CommandOutcome& o) { return o.is_reply() ? json::write(o.value()) : "error: " + o.error_text(); }

// The cases pair each renaming with a near miss: "inst:quenrick2" only begins like a renamed key,
// and " Warm" keeps its leading space because no preset is renamed there, while " WURLI " is
// matched despite its spaces and capitals.
TEST(FavoriteKeys, Normalised) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"inst:quenrick", "inst:vintrel"},
        {"inst:quenrick2", "inst:quenrick2"},
        {"preset:quenrick: Vintrel Organ", "preset:vintrel:Hearth Organ"},
        {"preset:quenrick:Bass", "preset:vintrel:Bass"},
        {"preset:vintrel:clavinet bite", "preset:vintrel:Clav Bite"},
        {"preset:vintrel: Warm", "preset:vintrel: Warm"},
        {"preset:vasp:moog bass", "preset:vasp:Ladder Bass"},
        {"preset:vasp: WURLI ", "preset:vasp:Reed Piano"},
        {"preset:vasp:Reese", "preset:vasp:Reese"},
        {"inst:sampled", "inst:sampled"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_favorite_key(c.in), c.out) << c.in;
}

TEST(FavoriteKeys, StringList) {
    // The 7 and the null are skipped without ending the list, so the "y" after them is still
    // found.
    EXPECT_EQ(json_string_list(parse(R"({"a": ["x", 7, null, "y"]})"), "a"), (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(json_string_list(parse(R"({"a": "x"})"), "a").empty());
    EXPECT_TRUE(json_string_list(parse(R"([["x"]])"), "a").empty());
}

TEST(SoundLibrary, NoFileListsNothing) {
    TempDir dir;
    SoundLibrary lib(dir.path() / "sounds.json");
    EXPECT_EQ(reply_text(lib.list()), R"({"items":[]})");
    // Listing must not create the file; only a change does.
    EXPECT_FALSE(fs::exists(dir.path() / "sounds.json"));
}

TEST(SoundLibrary, LoadsAndNormalisesTheFile) {
    TempDir dir;
    // The stray 7 and 3 must not spoil the rest of the file, and the second key has the new prefix
    // with an old preset name, which is renamed as well.
    spit(dir.path() / "sounds.json",
         R"({"favorites": ["inst:quenrick", "preset:vintrel: Vintrel Organ", 7, "preset:vasp:Reese"],
             "folders": ["/music/one", 3, "C:\\Samples"]})");
    SoundLibrary lib(dir.path() / "sounds.json");
    EXPECT_EQ(lib.favorites(),
              (std::vector<std::string>{"inst:vintrel", "preset:vintrel:Hearth Organ", "preset:vasp:Reese"}));
}

TEST(SoundLibrary, StarUnstarAndFileLayout) {
    TempDir dir;
    // Neither "deeper" nor "still" exists yet, so the first star has to create both.
    fs::path file = dir.path() / "deeper" / "still" / "sounds.json";
    SoundLibrary lib(file);
    EXPECT_EQ(reply_text(lib.favorite(parse(R"({"id": "inst:quenrick"})"))), R"({"favorite":true,"id":"inst:vintrel"})");
    // The number 1 for "on" must not be read as off; a missing "on" stars too, as in the call
    // above.
    EXPECT_EQ(reply_text(lib.favorite(parse(R"({"id": "preset:vasp:Reese", "on": 1})"))),
              R"({"favorite":true,"id":"preset:vasp:Reese"})");
    // Starring again moves the key to the end.
    lib.favorite(parse(R"({"id": "inst:vintrel"})"));
    // Compares the whole text, which pins the order of the keys, the indentation and the missing
    // newline at the end.
    EXPECT_EQ(slurp(file), "{\n  \"favorites\": [\n    \"preset:vasp:Reese\",\n    \"inst:vintrel\"\n  ],\n"
                           "  \"folders\": []\n}");
    EXPECT_EQ(reply_text(lib.favorite(parse(R"({"id": "inst:vintrel", "on": false})"))),
              R"({"favorite":false,"id":"inst:vintrel"})");
    EXPECT_EQ(reply_text(lib.list()), R"({"items":[{"id":"preset:vasp:Reese"}]})");
    // Unstarring what is not starred rewrites the same content.
    std::string before = slurp(file);
    EXPECT_EQ(reply_text(lib.favorite(parse(R"({"id": "inst:none", "on": false})"))),
              R"({"favorite":false,"id":"inst:none"})");
    EXPECT_EQ(slurp(file), before);
    EXPECT_FALSE(fs::exists(platform::path_to_utf8(file) + ".tmp"));
}

TEST(SoundLibrary, MissingId) {
    TempDir dir;
    SoundLibrary lib(dir.path() / "sounds.json");
    // No id, an id that is not text, and two argument values that are not objects: all end in the
    // same error, before any folder or file is made.
    for (const char* args : {"{}", R"({"id": 3})", R"(["inst:x"])", "null"})
        EXPECT_EQ(reply_text(lib.favorite(parse(args))), "error: missing 'id'") << args;
    EXPECT_FALSE(fs::exists(dir.path() / "sounds.json"));
}

TEST(SoundLibrary, FoldersSurviveWrites) {
    TempDir dir;
    spit(dir.path() / "sounds.json", R"({"folders": ["/a", "C:\\b"], "other": 1})");
    SoundLibrary lib(dir.path() / "sounds.json");
    lib.favorite(parse(R"({"id": "inst:a"})"));
    lib.favorite(parse(R"({"id": "inst:a", "on": false})"));
    auto doc = json::parse(slurp(dir.path() / "sounds.json"));
    ASSERT_TRUE(doc);
    // The folders pass through both writes unchanged, while "other" is gone, because only the two
    // known lists are written back.
    EXPECT_EQ(json::write(*doc), R"({"favorites":[],"folders":["/a","C:\\b"]})");
}

TEST(SoundLibrary, BrokenFileIsKeptAside) {
    // One case for each way to fail: JSON cut short, the byte 0xff that UTF-8 does not allow, and
    // valid JSON with an array on top.
    struct Case { const char* name; std::string content; } cases[] = {
        {"not json", "{\"favorites\": [\"inst:a\""},
        {"not utf-8", "{\"favorites\": [\"inst:\xff\"]}"},
        {"not an object", "[\"inst:a\"]"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        fs::path file = dir.path() / "sounds.json";
        spit(file, c.content);
        SoundLibrary lib(file);
        // Listing already rereads the file, so the broken one is moved aside here and the star
        // below finds the name free.
        EXPECT_EQ(reply_text(lib.list()), R"({"items":[]})") << c.name;
        EXPECT_EQ(reply_text(lib.favorite(parse(R"({"id": "inst:b"})"))), R"({"favorite":true,"id":"inst:b"})");
        EXPECT_EQ(slurp(platform::path_to_utf8(file) + ".bak"), c.content) << c.name;
        EXPECT_EQ(json::write(*json::parse(slurp(file))), R"({"favorites":["inst:b"],"folders":[]})") << c.name;
    }
}

TEST(SoundLibrary, EveryBrokenFileKeepsItsOwnBackup) {
    TempDir dir;
    fs::path file = dir.path() / "sounds.json";
    const std::string first = "{\"favorites\": [\"inst:first\"", second = "[\"second\"]";
    spit(file, first);
    // A new library for each star starts with empty lists, so "inst:a" cannot reach the last file
    // from memory. The second broken file must take ".bak.1" and leave the first backup as it is.
    EXPECT_EQ(reply_text(SoundLibrary(file).favorite(parse(R"({"id": "inst:a"})"))), R"({"favorite":true,"id":"inst:a"})");
    spit(file, second);
    EXPECT_EQ(reply_text(SoundLibrary(file).favorite(parse(R"({"id": "inst:b"})"))), R"({"favorite":true,"id":"inst:b"})");
    EXPECT_EQ(slurp(platform::path_to_utf8(file) + ".bak"), first);
    EXPECT_EQ(slurp(platform::path_to_utf8(file) + ".bak.1"), second);
    EXPECT_EQ(json::write(*json::parse(slurp(file))), R"({"favorites":["inst:b"],"folders":[]})");
}

TEST(SoundLibrary, TwoLongLivedLibrariesMerge) {
    // Two plug-in instances in two hosts: each keeps its own record of the file.
    TempDir dir;
    fs::path file = dir.path() / "sounds.json";
    SoundLibrary one(file), two(file);
    EXPECT_TRUE(one.list().is_reply());
    EXPECT_TRUE(two.list().is_reply());
    ASSERT_TRUE(one.favorite(parse(R"({"id": "inst:one"})")).is_reply());
    // The second library last looked when there was no file. Without the reread inside favorite()
    // it would write only "inst:two" and lose "inst:one".
    ASSERT_TRUE(two.favorite(parse(R"({"id": "inst:two"})")).is_reply());
    EXPECT_EQ(json_string_list(*json::parse(slurp(file)), "favorites"), (std::vector<std::string>{"inst:one", "inst:two"}));
    // The first library learns of "inst:two" here, since favorites() rereads the file as well.
    EXPECT_EQ(one.favorites(), (std::vector<std::string>{"inst:one", "inst:two"}));
}

TEST(SoundLibrary, ManyProcessesLoseNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "the writers are forked copies of this test, and Windows has no fork";
#else
    TempDir dir;
    fs::path file = dir.path() / "sounds.json";
    constexpr int writers = 16, each = 8;
    std::vector<pid_t> children;
    for (int w = 0; w < writers; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Created after the fork, so each child has a mutex and lists of its own and shares
            // nothing but the file.
            SoundLibrary lib(file);
            int ok = 0;
            for (int i = 0; i < each; ++i) {
                // Writer and round make the key unique, as in "inst:w3-5", so no star can replace
                // another and a missing key means a lost write.
                std::string args = R"({"id": "inst:w)" + std::to_string(w) + "-" + std::to_string(i) + R"("})";
                ok += lib.favorite(*json::parse(args)).is_reply() ? 1 : 0;
            }
            ::_exit(ok == each ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Waiting for every child comes before the file is read; a child reports through its exit
        // code, because its own test failures would not reach this process.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer was refused";
    }
    auto doc = json::parse(slurp(file));
    ASSERT_TRUE(doc);
    std::vector<std::string> stored = json_string_list(*doc, "favorites");
    // 16 writers with 8 keys each must leave 128 entries; the loop below then names any key that
    // is missing.
    EXPECT_EQ(stored.size(), static_cast<std::size_t>(writers * each));
    for (int w = 0; w < writers; ++w)
        for (int i = 0; i < each; ++i) {
            std::string key = "inst:w" + std::to_string(w) + "-" + std::to_string(i);
            EXPECT_NE(std::find(stored.begin(), stored.end(), key), stored.end()) << key << " lost";
        }
    // Only "sounds.json" and names ending in ".lock" may remain. A leftover ".tmp" or ".bak" would
    // mean an unfinished write or a file wrongly taken for broken.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().extension(), entry.path().filename() == "sounds.json" ? ".json" : ".lock")
            << entry.path() << " left behind";
#endif
}

TEST(SoundLibrary, UnreadableFileThatCannotMoveIsLeftAlone) {
    TempDir dir;
    // A folder named like the file cannot be read; with a non-empty folder
    // named like the backup it cannot be moved aside either.
    fs::path file = dir.path() / "sounds.json";
    // A folder is not a regular file, so reread_locked refuses before it tries a move, and
    // favorite() returns without changing the list.
    fs::create_directories(file / "inside");
    fs::create_directories(dir.path() / "sounds.json.bak" / "full");
    SoundLibrary lib(file);
    CommandOutcome o = lib.favorite(parse(R"({"id": "inst:b"})"));
    ASSERT_TRUE(o.is_error());
    EXPECT_NE(o.error_text().find("could not be read"), std::string::npos) << o.error_text();
    EXPECT_TRUE(fs::is_directory(file / "inside"));
    EXPECT_EQ(reply_text(lib.list()), R"({"items":[]})");
}

TEST(SoundLibrary, FailedWriteIsReported) {
    TempDir dir;
    // The file's folder cannot be made: a plain file stands where it should be.
    spit(dir.path() / "blocker", "x");
    // The parent of this path is the plain file "blocker", so create_directories fails before the
    // lock and the list are touched.
    SoundLibrary lib(dir.path() / "blocker" / "sounds.json");
    CommandOutcome o = lib.favorite(parse(R"({"id": "inst:b"})"));
    ASSERT_TRUE(o.is_error());
    EXPECT_EQ(o.error_text().rfind("could not create ", 0), 0u) << o.error_text();
    // What could not be written is not starred either.
    EXPECT_EQ(reply_text(lib.list()), R"({"items":[]})");
}

TEST(SoundLibrary, ConcurrentStarsAllLand) {
    TempDir dir;
    SoundLibrary lib(dir.path() / "sounds.json");
    std::vector<std::thread> threads;
    // The four threads share one library, so lock_ alone must keep their changes apart: 4 times 10
    // different keys give the 40 expected below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&lib, t] {
            for (int i = 0; i < 10; ++i) {
                std::string args = R"({"id": "inst:t)" + std::to_string(t) + "-" + std::to_string(i) + R"("})";
                lib.favorite(*json::parse(args));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(lib.favorites().size(), 40u);
    auto doc = json::parse(slurp(dir.path() / "sounds.json"));
    ASSERT_TRUE(doc);
    // Compares order as well as content, so memory and file must agree on the sequence in which
    // the stars landed.
    EXPECT_EQ(json_string_list(*doc, "favorites"), lib.favorites());
}

}  // namespace
}  // namespace quelvor
