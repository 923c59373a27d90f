#include "os/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "os/environment.h"

namespace quelvor::platform {

namespace {

// The known folder of the signed-in user, without creating it.
std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw != nullptr && *raw != L'\0') out = std::filesystem::path(std::wstring(raw));
    CoTaskMemFree(raw);  // also when the call failed
    return out;
}

}  // namespace

std::optional<std::filesystem::path> profile_dir() { return known_folder(FOLDERID_Profile); }
std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::filesystem::path> music_dir() { return known_folder(FOLDERID_Music); }

// Read from WINDIR rather than asked of the shell: the folder a user's
// environment names is the one its programs see.
std::optional<std::filesystem::path> system_fonts_dir() {
    std::optional<std::filesystem::path> windows = environment_path("WINDIR");
    if (!windows || windows->empty()) windows = std::filesystem::path(L"C:\\Windows");
    return *windows / L"Fonts";
}

}  // namespace quelvor::platform
