#include "os/known_folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "test_support/known_folders_override.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

// The folders of a user whose name is not ASCII, moved by the system's own
// means, read back and written into.
TEST(KnownFolders, ANonAsciiUsersFoldersReadBackAndTakeFiles) {
    std::random_device rd;
    const fs::path root = fs::temp_directory_path() / path_from_utf8("quelvor-known-" + std::to_string(rd()));
    const fs::path home = root / path_from_utf8("Zoë Łukasiewicz-Ångström");
    const fs::path roaming = home / path_from_utf8("Anwendungsdaten ✓");
    const fs::path music = home / path_from_utf8("Musik ♫ 音楽");
    {
        testing::KnownFoldersOverride folders(home, roaming, music);
        ASSERT_TRUE(folders.active());
        ASSERT_EQ(roaming_app_data_dir(), roaming);
        ASSERT_EQ(music_dir(), music);
        EXPECT_TRUE(profile_dir().has_value());

        const fs::path settings = *roaming_app_data_dir() / "Quelvor" / "presets";
        fs::create_directories(settings);
        const fs::path file = settings / path_from_utf8("Nachtflug — Überland.json");
        ASSERT_FALSE(replace_file_contents(file, "{\"name\": \"Nachtflug\"}"));
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{\"name\": \"Nachtflug\"}");
        EXPECT_NE(path_to_utf8(file).find("Zoë Łukasiewicz-Ångström"), std::string::npos);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace quelvor::platform
