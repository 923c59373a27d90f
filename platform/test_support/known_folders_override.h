#pragma once
// For tests: points the user's known folders (profile, roaming application
// data, Music) at folders of the test's own and puts them back afterwards.
// On POSIX through HOME, XDG_CONFIG_HOME and XDG_MUSIC_DIR; on Windows
// through the shell's own known-folder settings (SHSetKnownFolderPath), so
// the code under test asks the system exactly as it does for a user (the
// profile folder cannot be moved there and stays as it is).
#include <filesystem>
#include <optional>
#include <string>

namespace quelvor::platform::testing {

class KnownFoldersOverride {
public:
    KnownFoldersOverride(const std::filesystem::path& profile, const std::filesystem::path& roaming,
                         const std::filesystem::path& music);
    ~KnownFoldersOverride();
    KnownFoldersOverride(const KnownFoldersOverride&) = delete;
    KnownFoldersOverride& operator=(const KnownFoldersOverride&) = delete;
    // Whether the system took all three.
    bool active() const noexcept { return active_; }

private:
    std::optional<std::filesystem::path> saved_[3];
    std::optional<std::string> saved_env_[3];
    bool active_ = false;
};

}  // namespace quelvor::platform::testing
