#include "files/item_lock.h"

#include <cerrno>

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform {

ItemLock::ItemLock(const std::filesystem::path& file) : file_(file) {
    // Unshared, so any other open of the file fails while it is held, and
    // removed by the system when the handle closes, the holder's end included.
    for (int attempt = 0; attempt < 16; ++attempt) {
        HANDLE h = CreateFileW(file_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            handle_ = reinterpret_cast<std::intptr_t>(h);
            return;
        }
        const DWORD e = GetLastError();
        if (e == ERROR_SHARING_VIOLATION) {
            busy_ = true;
            return;
        }
        // A file its holder just closed stays a moment, refusing every open,
        // until the system has removed it; a folder we may not write in
        // refuses the same way with no file there.
        if (e == ERROR_ACCESS_DENIED && GetFileAttributesW(file_.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetLastError() == ERROR_FILE_NOT_FOUND) {
            error_ = EACCES;
            return;
        }
        if (e != ERROR_ACCESS_DENIED) {
            error_ = errno_from_win32(e);
            return;
        }
        Sleep(1);
    }
    busy_ = true;
}

ItemLock::~ItemLock() {
    if (handle_ != k_none) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // removes the file and lets go
}

}  // namespace quelvor::platform
