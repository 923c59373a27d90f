/*
 * Lists a folder through the Win32 find calls, on an absolute path in the long form that MAX_PATH
 * does not bound. The search handle is closed before either way out of the loop, and a listing
 * that breaks off midway is an error, not a short list.
 */
#include "files/folder_entries.h"

#include <cerrno>
#include <string>

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

// The folder's full path in the "\\?\" form, which the wide calls take at
// any length.
std::wstring long_form(const std::filesystem::path& folder) {
    const std::wstring given = folder.native();
    // Without a buffer the call answers the size with the closing null; the second call answers
    // the length without it, so the resize drops the null.
    DWORD size = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (size == 0) return given;
    std::wstring full(size, L'\0');
    size = GetFullPathNameW(given.c_str(), size, full.data(), nullptr);
    full.resize(size);
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
    // A share \\server\share becomes \\?\UNC\server\share.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

}  // namespace

std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder, int* error) {
    std::wstring pattern = long_form(folder);
    if (!pattern.ends_with(L'\\')) pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (h == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = errno_from_win32(GetLastError());
        return std::nullopt;
    }
    std::vector<std::filesystem::path> names;
    for (;;) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") names.emplace_back(std::wstring(name));
        if (FindNextFileW(h, &found)) continue;
        // Read before FindClose, which may set the last error itself.
        const DWORD last = GetLastError();
        FindClose(h);
        if (last == ERROR_NO_MORE_FILES) return names;
        if (error != nullptr) *error = errno_from_win32(last);
        return std::nullopt;
    }
}

}  // namespace quelvor::platform
