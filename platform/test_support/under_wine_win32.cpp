/*
 * Detects wine and hides chosen DLLs from one program through wine's registry settings. The
 * constructor writes one entry per DLL under a key named after the program, and active_ becomes
 * true only if every write succeeded. The destructor deletes that key, so the object must still be
 * alive when the program starts.
 */
#include "test_support/under_wine.h"

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform::testing {

namespace {

// Wine reads a program's own overrides when the program starts; an empty
// load order means "never load".
std::wstring app_key(const std::string& program) { return L"Software\\Wine\\AppDefaults\\" + wide_from_utf8(program); }

}  // namespace

bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

WineDllsDisabled::WineDllsDisabled(const std::string& program, const std::vector<std::string>& dlls)
    : program_(program) {
    // Without a program name app_key would end at the branch shared by all programs, and the
    // cleanup would delete from there.
    if (!running_under_wine() || program.empty()) return;
    const std::wstring key = app_key(program) + L"\\DllOverrides";
    HKEY overrides = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &overrides, nullptr) !=
        ERROR_SUCCESS)
        return;
    bool all = true;
    for (const std::string& dll : dlls) {
        std::wstring name = wide_from_utf8(dll);
        // The entry is named without its extension: "d3d12.dll" becomes "d3d12", in whatever case
        // ".dll" is written.
        if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".dll") == 0) name.resize(name.size() - 4);
        const wchar_t empty[] = L"";
        // The write stands first in the &&, so the remaining DLLs are still tried after one fails.
        all = RegSetValueExW(overrides, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(empty), sizeof empty) ==
                  ERROR_SUCCESS &&
              all;
    }
    RegCloseKey(overrides);
    active_ = all;
    if (!all) RegDeleteTreeW(HKEY_CURRENT_USER, app_key(program).c_str());
}

WineDllsDisabled::~WineDllsDisabled() {
    if (active_) RegDeleteTreeW(HKEY_CURRENT_USER, app_key(program_).c_str());
}

}  // namespace quelvor::platform::testing
