#include "test_support/known_folders_override.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace quelvor::platform::testing {

namespace {

const KNOWNFOLDERID* const k_ids[3] = {&FOLDERID_Profile, &FOLDERID_RoamingAppData, &FOLDERID_Music};

std::optional<std::filesystem::path> current(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw != nullptr)
        out = std::filesystem::path(std::wstring(raw));
    CoTaskMemFree(raw);
    return out;
}

}  // namespace

KnownFoldersOverride::KnownFoldersOverride(const std::filesystem::path& profile, const std::filesystem::path& roaming,
                                           const std::filesystem::path& music) {
    const std::filesystem::path* values[3] = {&profile, &roaming, &music};
    active_ = true;
    // The profile folder is fixed on Windows (it cannot be moved); tests
    // that need it read it back from the system.
    for (int i = 1; i < 3; ++i) {
        saved_[i] = current(*k_ids[i]);
        std::error_code ec;
        std::filesystem::create_directories(*values[i], ec);
        active_ = SUCCEEDED(SHSetKnownFolderPath(*k_ids[i], 0, nullptr, values[i]->c_str())) && active_;
    }
}

KnownFoldersOverride::~KnownFoldersOverride() {
    for (int i = 1; i < 3; ++i)
        if (saved_[i]) (void)SHSetKnownFolderPath(*k_ids[i], 0, nullptr, saved_[i]->c_str());
}

}  // namespace quelvor::platform::testing
