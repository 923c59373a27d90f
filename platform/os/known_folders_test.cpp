/*
 * Checks that the folder lookups follow the system's settings, with names outside ASCII. The first
 * test points the folders into a temporary tree, compares what is read back and writes a file
 * there through replace_file_contents. The second changes WINDIR on Windows and expects no font
 * folder elsewhere.
 */
#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "test_support/known_folders_override.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

// The folders of a user whose name is not ASCII, moved by the system's own
// means, read back and written into.
TEST(KnownFolders, ANonAsciiUsersFoldersReadBackAndTakeFiles) {
    std::random_device rd;
    // The random number keeps runs at the same time out of each other's folders.
    const fs::path root = fs::temp_directory_path() / path_from_utf8("quelvor-known-" + std::to_string(rd()));
    const fs::path home = root / path_from_utf8("Zoë Łukasiewicz-Ångström");
    const fs::path roaming = home / path_from_utf8("Anwendungsdaten ✓");
    const fs::path music = home / path_from_utf8("Musik ♫ 音楽");
    {
        testing::KnownFoldersOverride folders(home, roaming, music);
        // The assertions stop the test before anything is written if the folders were not moved,
        // so the user's real ones stay untouched.
        ASSERT_TRUE(folders.active());
        ASSERT_EQ(roaming_app_data_dir(), roaming);
        ASSERT_EQ(music_dir(), music);
        EXPECT_TRUE(profile_dir().has_value());

        const fs::path settings = *roaming_app_data_dir() / "Quelvor" / "presets";
        fs::create_directories(settings);
        const fs::path file = settings / path_from_utf8("Nachtflug — Überland.json");
        // An empty result means success, hence ASSERT_FALSE.
        ASSERT_FALSE(replace_file_contents(file, "{\"name\": \"Nachtflug\"}"));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"name\": \"Nachtflug\"}");
        EXPECT_NE(path_to_utf8(file).find("Zoë Łukasiewicz-Ångström"), std::string::npos);
    }
    // The block above has ended, so the stream is closed; Windows would refuse to delete an open
    // file. With an error_code, a failed removal neither throws nor fails the test.
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Windows' font folder follows WINDIR, and is C:\Windows\Fonts without
// it; elsewhere there is no one font folder.
TEST(KnownFolders, TheSystemsFontFolder) {
#ifdef _WIN32
    // Kept to be put back at the end, as the variable belongs to the whole process and later tests
    // would see the change.
    const std::optional<std::string> old = environment_variable("WINDIR");
    ASSERT_TRUE(old) << "Windows sets WINDIR";
    const std::optional<fs::path> fonts = system_fonts_dir();
    ASSERT_TRUE(fonts);
    EXPECT_EQ(*fonts, path_from_utf8(*old) / "Fonts");
    EXPECT_TRUE(fs::is_directory(*fonts)) << path_to_utf8(*fonts);
    ASSERT_TRUE(set_environment_variable("WINDIR", "D:\\Fenster ✓"));
    EXPECT_EQ(system_fonts_dir(), path_from_utf8("D:\\Fenster ✓\\Fonts"));
    // Removing the variable, not emptying it, leads to the fixed fallback path.
    ASSERT_TRUE(set_environment_variable("WINDIR", std::nullopt));
    EXPECT_EQ(system_fonts_dir(), fs::path(L"C:\\Windows\\Fonts"));
    ASSERT_TRUE(set_environment_variable("WINDIR", old));
#else
    EXPECT_FALSE(system_fonts_dir());
#endif
}

}  // namespace
}  // namespace quelvor::platform
