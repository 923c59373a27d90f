#include "test_support/known_folders_override.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "test_support/under_wine.h"

namespace quelvor::platform::testing {

namespace {

const KNOWNFOLDERID* const k_ids[3] = {&FOLDERID_Profile, &FOLDERID_RoamingAppData, &FOLDERID_Music};
// The same folders' values under "User Shell Folders", which wine's shell
// reads on every call (wine has no SHSetKnownFolderPath).
const wchar_t* const k_shell_values[3] = {nullptr, L"AppData", L"My Music"};
const wchar_t k_shell_folders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

std::optional<std::filesystem::path> current(const KNOWNFOLDERID& id) {
    PWSTR raw = nullptr;
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &raw)) && raw != nullptr)
        out = std::filesystem::path(std::wstring(raw));
    CoTaskMemFree(raw);
    return out;
}

bool set_folder(int i, const std::filesystem::path& path) {
    if (!running_under_wine()) return SUCCEEDED(SHSetKnownFolderPath(*k_ids[i], 0, nullptr, path.c_str()));
    const std::wstring& value = path.native();
    return RegSetKeyValueW(HKEY_CURRENT_USER, k_shell_folders, k_shell_values[i], REG_EXPAND_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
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
        active_ = set_folder(i, *values[i]) && active_;
    }
}

KnownFoldersOverride::~KnownFoldersOverride() {
    for (int i = 1; i < 3; ++i)
        if (saved_[i]) (void)set_folder(i, *saved_[i]);
}

}  // namespace quelvor::platform::testing
