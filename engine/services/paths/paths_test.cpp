#include "services/paths/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/known_folders.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

using testing::EnvVar;
using testing::TempDir;

#ifdef _WIN32
// The profile folder is the system's; a relative rest follows one "\\".
TEST(ExpandHomePath, Table) {
    const auto profile = platform::profile_dir();
    ASSERT_TRUE(profile);
    const std::string home = platform::path_to_utf8(*profile);
    struct Case { const char* in; std::string out; } cases[] = {
        {"~/Music/Kits", home + "\\Music/Kits"},
        {"~/", home + "\\"},
        {"~", "~"},
        {"~\\Music", "~\\Music"},
        {"~ana/x", "~ana/x"},
        {"C:/x", "C:/x"},
        {"", ""},
        {"~/D:/kits", "D:/kits"},  // an absolute rest replaces the folder
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home_path(c.in), c.out) << c.in;
}
#else
TEST(ExpandHomePath, Table) {
    EnvVar home("HOME", "/home/ana");
    struct Case { const char* in; const char* out; } cases[] = {
        {"~/Music/Kits", "/home/ana/Music/Kits"},
        {"~/", "/home/ana/"},
        {"~", "~"},
        {"~\\Music", "~\\Music"},
        {"~ana/x", "~ana/x"},
        {"C:/x", "C:/x"},
        {"", ""},
        {"/abs/~/x", "/abs/~/x"},
        {"~//etc/kits", "/etc/kits"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home_path(c.in), c.out) << c.in;
}

TEST(ExpandHomePath, WithoutProfileStaysAsTyped) {
    EnvVar home("HOME", nullptr);
    EXPECT_EQ(expand_home_path("~/Music"), "~/Music");
}
#endif

TEST(AsciiSlug, Table) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  Big Drum Kit!!", "big-drum-kit"},
        {"808 & Snares", "808-snares"},
        {"--Hello--", "hello"},
        {"!!!", ""},
        {" \t\u3000 ", ""},
        {"Caf\u00e9 Noir", "caf-noir"},
        {"\u212Aelvin", "kelvin"},  // the Kelvin sign lower-cases to k
        {"A__B", "a-b"},
        {"\u00a0Pad 2\u00a0", "pad-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_slug(c.in), c.out) << c.in;
}

TEST(RandomId, AlphabetAndSuffix) {
    const std::string allowed = "abcdefghjkmnpqrstuvwxyz23456789";
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = random_id();
        ASSERT_EQ(id.size(), 6u);
        for (char c : id) {
            ASSERT_NE(allowed.find(c), std::string::npos) << id;
            seen.insert(c);
        }
    }
    EXPECT_EQ(seen.size(), allowed.size());  // 12000 draws reach every character
    std::string s = with_random_suffix("take");
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s.substr(0, 5), "take_");
    EXPECT_EQ(s.find_first_of("ilo01", 5), std::string::npos);
}

TEST(RandomId, ThreadsHaveTheirOwnSequences) {
    std::string a, b;
    std::thread ta([&] { for (int i = 0; i < 8; ++i) a += random_id(); });
    std::thread tb([&] { for (int i = 0; i < 8; ++i) b += random_id(); });
    ta.join();
    tb.join();
    EXPECT_NE(a, b);
}

TEST(RemoveFolderTree, RemovesEverythingBelowButNothingALinkPointsAt) {
    TempDir dir("quelvor-remove-tree");
    const std::filesystem::path tree = dir.path() / "tree", outside = dir.path() / "outside";
    std::filesystem::create_directories(tree / "a/b/c");
    std::filesystem::create_directories(outside);
    std::ofstream(tree / "a/b/c/deep.txt") << "x";
    std::ofstream(tree / "top.txt") << "x";
    std::ofstream(outside / "keep.txt") << "keep";
    std::error_code ec;
    std::filesystem::create_directory_symlink(outside, tree / "a/link", ec);  // (wine makes none: then without)
    EXPECT_TRUE(remove_folder_tree(tree));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
    // Nothing there is nothing to do; a plain file goes too.
    EXPECT_TRUE(remove_folder_tree(tree));
    EXPECT_TRUE(remove_folder_tree(outside / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "keep.txt"));
}

// A file that stays (still open on Windows) makes the removal answer false at
// once, and the rest goes when it is tried again after the file is closed.
TEST(RemoveFolderTree, GivesUpOnWhatStaysAndFinishesLater) {
    TempDir dir("quelvor-remove-tree");
    const std::filesystem::path tree = dir.path() / "tree";
    std::filesystem::create_directories(tree / "samples");
    std::ofstream(tree / "samples/open.wav") << "x";
    std::ofstream(tree / "kit.json") << "{}";
    {
        auto open = platform::InputFile::open(tree / "samples/open.wav", nullptr);
        ASSERT_TRUE(open);
        const bool gone = remove_folder_tree(tree);
        // POSIX removes an open file's name at once; Windows keeps it until closed.
        EXPECT_EQ(gone, !std::filesystem::exists(tree));
    }
    EXPECT_TRUE(remove_folder_tree(tree));
    EXPECT_FALSE(std::filesystem::exists(tree));
}

TEST(StoredPaths, BothSeparators) {
    EXPECT_EQ(path_from_stored_text("Kits\\Loft\\kick.flac"), std::filesystem::path("Kits/Loft/kick.flac"));
    struct Case { const char* a; const char* b; bool same; } cases[] = {
        {"a/b/c", "a\\b\\c", true},
        {"a//b/./c/", "a/b/c", true},
        {"/a/b", "a/b", false},
        {"a/B", "a/b", false},
        {"a/b/..", "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path_key(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

#ifndef _WIN32  // the XDG rules of POSIX desktops
TEST(KnownFolders, XdgRules) {
    TempDir dir;
    const auto& tmp = dir.path();
    std::filesystem::create_directories(tmp / "cfg");
    EnvVar home("HOME", "/home/ana");
    {
        EnvVar cfg("XDG_CONFIG_HOME", nullptr);
        EnvVar music("XDG_MUSIC_DIR", nullptr);
        EXPECT_EQ(platform::roaming_app_data_dir(), std::filesystem::path("/home/ana/.config"));
    }
    EnvVar cfg("XDG_CONFIG_HOME", (tmp / "cfg"));
    EnvVar music("XDG_MUSIC_DIR", nullptr);
    EXPECT_EQ(platform::roaming_app_data_dir(), tmp / "cfg");
    EXPECT_EQ(platform::music_dir(), std::filesystem::path("/home/ana/Music"));
    std::ofstream(tmp / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                   << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    EXPECT_EQ(platform::music_dir(), std::filesystem::path("/home/ana/Musik"));
    {
        EnvVar rel("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(platform::roaming_app_data_dir(), std::filesystem::path("/home/ana/.config"));
    }
}
#endif

}  // namespace
}  // namespace quelvor
