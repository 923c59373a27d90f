// The settings folder and the Music-folder libraries follow the user's known
// folders, whatever the user's name is written in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "dsp/fenlowe/job.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/lurra/jobs.h"
#include "dsp/pelk/recordings.h"
#include "dsp/sampled/instrument_library.h"
#include "files/utf8_path.h"
#include "os/known_folders.h"
#include "services/settings/settings.h"
#include "services/text/utf8.h"
#include "support/test_env.h"
#include "test_support/known_folders_override.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using platform::path_to_utf8;

// Points the known folders into a temporary tree with non-ASCII names, then checks every folder
// function against it and sends a preset through save, find and list.
TEST(UserFolders, SettingsAndLibrariesLiveInTheKnownFoldersOfANonAsciiUser) {
    // Declared first and so destroyed last: the folders exist until the overrides are gone.
    testing::TempDir root;
    // Windows-1252 has no Ł, nor the Japanese characters below, so a detour through that code page
    // would damage the path.
    const fs::path home = root.path() / path_from_utf8("Zoë Łukasiewicz-Ångström");
    const fs::path roaming = home / path_from_utf8("Anwendungsdaten");
    const fs::path music = home / path_from_utf8("Musik ♫ 音楽");
    platform::testing::KnownFoldersOverride folders(home, roaming, music);
    // Must stop the test here: without the override the preset below would be saved in the real
    // user's settings.
    ASSERT_TRUE(folders.active());
    // Nothing may come from the test machine's own overrides.
    const char* overrides[] = {"QUELVOR_SETTINGS_DIR", "QUELVOR_KITS_DIR",  "QUELVOR_INSTRUMENTS_DIR",
                               "QUELVOR_LURRA_DIR",    "QUELVOR_FENLOWE_DIR", "QUELVOR_PELKS_DIR"};
    std::vector<std::unique_ptr<testing::EnvVar>> unset;
    // The vector holds the objects to the end of the test, since the folder functions are called
    // throughout.
    for (const char* name : overrides) unset.push_back(std::make_unique<testing::EnvVar>(name, nullptr));

    ASSERT_EQ(platform::roaming_app_data_dir(), roaming);
    ASSERT_EQ(platform::music_dir(), music);
    EXPECT_EQ(settings_dir(), roaming / "Quelvor");

    UserPreset preset;
    preset.name = "Nachtflug — Überland";
    preset.type = "vasp";
    preset.about = "gespeichert für Zoë";
    auto saved = save_user_preset(preset);
    ASSERT_TRUE(saved) << saved.error();
    // The preset's type names its subfolder.
    EXPECT_EQ(saved->parent_path(), roaming / "Quelvor" / "presets" / "vasp");
    EXPECT_TRUE(fs::is_regular_file(*saved));
    // The path reads back as the same UTF-8 text it was built from.
    const std::string text = path_to_utf8(*saved);
    EXPECT_TRUE(is_valid_utf8(text));
    EXPECT_NE(text.find("Zoë Łukasiewicz-Ångström"), std::string::npos) << text;
    // Completes the round trip from path to UTF-8 and back; a lossy conversion would name another
    // file.
    EXPECT_EQ(path_from_utf8(text), *saved);
    // Asked for in lower case, so the match must ignore case beyond ASCII: "ü" has to find "Ü".
    auto found = find_user_preset("vasp", "nachtflug — überland");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name, preset.name);
    EXPECT_EQ(found->about, preset.about);
    // Exactly one also shows that no presets from elsewhere are listed.
    ASSERT_EQ(list_user_presets("vasp").size(), 1u);

    // The folders are fetched while the array is built, so the overrides must already be in place.
    const struct {
        const char* library;
        fs::path got;
        fs::path want;
    } libraries[] = {
        {"kits", kits_dir(), music / "Quelvor" / "Kits"},
        {"instruments", instruments_dir(), music / "Quelvor" / "Instruments"},
        {"audio-to-MIDI takes", lurra::lurra_folder(), music / "Quelvor" / "Lurra"},
        {"stems", fenlowe::stems_base_dir(), music / "Quelvor" / "Fenlowe"},
        {"recordings", pelks_dir(), music / "Quelvor" / "Pelks"},
    };
    for (const auto& l : libraries) EXPECT_EQ(l.got, l.want) << l.library;
}

}  // namespace
}  // namespace quelvor
