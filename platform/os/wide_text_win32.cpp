/*
 * Converts text between UTF-8 and UTF-16 and turns Win32 error codes into errno values or readable
 * text. Both text conversions call the system twice, once to measure and once to fill a string of
 * exactly that size, and give an empty string when the measuring fails. The error text arrives
 * from the system as UTF-16 and leaves through the same conversion.
 */
#include "os/wide_text.h"

#include <cerrno>

#include <windows.h>

namespace quelvor::platform {

std::wstring wide_from_utf8(std::string_view utf8) {
    // The system call treats a length of 0 as an error, so empty input is answered here.
    if (utf8.empty()) return {};
    // The input length is passed explicitly, so n counts no terminator: the two bytes of "é" give
    // n = 1.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8_from_wide(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int errno_from_win32(unsigned long error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED: return ENOTSUP;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    // Codes without a closer match end here, and so does ERROR_SUCCESS: call this only after a
    // failure.
    default: return EIO;
    }
}

std::string win32_error_text(unsigned long error) {
    wchar_t* text = nullptr;
    // The system allocates the buffer and stores its address in `text`, hence the cast and the
    // LocalFree below. Inserts are ignored because no arguments are passed for placeholders such
    // as %1.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n > 0 ? utf8_from_wide(std::wstring_view(text, n)) : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out;
}

}  // namespace quelvor::platform
