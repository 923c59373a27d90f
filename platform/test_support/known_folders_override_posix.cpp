/*
 * Swaps three environment variables for the test's paths, written as UTF-8, and hands the saved
 * values back on destruction.
 */
#include "test_support/known_folders_override.h"

#include "files/utf8_path.h"
#include "os/environment.h"

namespace quelvor::platform::testing {

namespace {
constexpr const char* k_names[3] = {"HOME", "XDG_CONFIG_HOME", "XDG_MUSIC_DIR"};
}

KnownFoldersOverride::KnownFoldersOverride(const std::filesystem::path& profile, const std::filesystem::path& roaming,
                                           const std::filesystem::path& music) {
    // Same order as k_names, since one index serves both and saved_env_.
    const std::filesystem::path* values[3] = {&profile, &roaming, &music};
    active_ = true;
    for (int i = 0; i < 3; ++i) {
        saved_env_[i] = environment_variable(k_names[i]);
        // The setter stands left of && so that it still runs after an earlier variable failed.
        active_ = set_environment_variable(k_names[i], path_to_utf8(*values[i])) && active_;
    }
}

KnownFoldersOverride::~KnownFoldersOverride() {
    for (int i = 0; i < 3; ++i) (void)set_environment_variable(k_names[i], saved_env_[i]);
}

}  // namespace quelvor::platform::testing
