/*
 * Replaces, copies, backs up and locks files through the Win32 API, reporting failures as errno
 * values. Content for an ordinary file goes first into a new temporary file in the target's own
 * folder, which is flushed and closed before use, so a failed write leaves the target as it was.
 * replace_file_contents then renames that file over the target, while copy_to_temporary_beside
 * hands its path to the caller. Devices and pipes are written in place. GetLastError keeps only
 * the latest code, so it is read before any clean-up call.
 */
#include "files/safe_write.h"

#include <cerrno>

#include <windows.h>

#include "files/utf8_path.h"
#include "os/random.h"
#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

int last_errno() { return errno_from_win32(GetLastError()); }

bool write_all(HANDLE h, std::string_view bytes, int& error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // WriteFile counts in 32 bits, so longer text goes in pieces of at most 1 GiB and the cast
        // loses nothing: 2.5 GiB takes writes of 1, 1 and 0.5 GiB.
        const DWORD want = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD wrote = 0;
        if (!WriteFile(h, p, want, &wrote, nullptr)) {
            error = last_errno();
            return false;
        }
        // Advances by what was really written, since a pipe or device may take less than asked.
        p += wrote;
        left -= wrote;
    }
    return true;
}

// Appends to the whole name and keeps the extension: "a.json" with ".bak" gives "a.json.bak".
std::filesystem::path with_suffix(const std::filesystem::path& file, std::wstring_view suffix) {
    std::wstring name = file.native();
    name += suffix;
    return std::filesystem::path(std::move(name));
}

// The target opened as it stands when it is a device or pipe ("NUL",
// "CON"), which are written in place; null for files and missing targets.
HANDLE open_if_device(const std::filesystem::path& target) {
    // OPEN_EXISTING neither creates nor truncates, so this probe leaves an ordinary file's content
    // alone. Any failure to open counts as "no device", and the caller goes on to the temporary
    // file.
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    if (GetFileType(h) == FILE_TYPE_DISK) {
        CloseHandle(h);
        return nullptr;
    }
    return h;
}

// Has no destructor: whoever receives one must close the handle, then rename, delete or hand on
// the file.
struct TemporaryFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::filesystem::path path;
};

// target + "." + six random letters + ".tmp", created only when the name is
// free, so two writers never share one.
std::optional<TemporaryFile> create_temporary_beside(const std::filesystem::path& target, int& error) {
    static constexpr char k_letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (!system_random_bytes(random, sizeof random)) {
            error = EIO;
            return std::nullopt;
        }
        std::string suffix = ".";
        // Byte 200 gives 200 % 62 = 14, the letter 'o'. The first eight letters come up slightly
        // more often, which does no harm because CREATE_NEW catches a repeated name.
        for (unsigned char r : random) suffix += k_letters[r % 62];
        suffix += ".tmp";
        std::filesystem::path path = temporary_path_beside(target, suffix);
        // Share mode 0 keeps everyone else from opening the file until this handle is closed.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return TemporaryFile{h, std::move(path)};
        // Only a taken name is worth another draw; a missing folder or denied access would fail
        // the same way again.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            error = last_errno();
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

}  // namespace

// Measured in UTF-8 bytes, not the system's UTF-16 units, as every other name
// here is, so that the files fit where names are stored in UTF-8 (wine, a
// copy to Linux); never cut between a surrogate pair.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view suffix,
                                            std::string_view prefix) {
    std::wstring name = target.filename().native();
    const auto utf8_bytes = [](wchar_t unit) -> std::size_t {
        if (unit < 0x80) return 1;
        if (unit < 0x800) return 2;
        if (unit >= 0xD800 && unit <= 0xDFFF) return 2;  // half of a four-byte letter
        return 3;
    };
    const std::size_t affixes = prefix.size() + suffix.size();
    // Affixes that fill the limit leave no room for the name; the check keeps the unsigned
    // subtraction from wrapping round.
    const std::size_t room = affixes < k_file_name_bytes ? k_file_name_bytes - affixes : 0;
    std::size_t bytes = 0;
    for (wchar_t unit : name) bytes += utf8_bytes(unit);
    // Drops units from the end: "abä" is 4 bytes, so with room for 3 it loses the "ä" and becomes
    // "ab", 2 bytes.
    while (!name.empty() && bytes > room) {
        bytes -= utf8_bytes(name.back());
        name.pop_back();
        if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) {  // the pair's first half
            bytes -= utf8_bytes(name.back());
            name.pop_back();
        }
    }
    std::wstring whole = path_from_utf8(prefix).native();
    whole += name;
    whole += path_from_utf8(suffix).native();
    return target.parent_path() / std::filesystem::path(std::move(whole));
}

std::optional<WriteFailure> replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // A missing target yields INVALID_FILE_ATTRIBUTES, which has every bit set, so it must be
    // ruled out before the directory bit is tested.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return WriteFailure{target, EISDIR};
    if (HANDLE device = open_if_device(target)) {
        int error = 0;
        const bool ok = write_all(device, bytes, error);
        CloseHandle(device);
        if (!ok) return WriteFailure{target, error};
        return std::nullopt;
    }
    int error = 0;
    auto tmp = create_temporary_beside(target, error);
    // No temporary file exists to name here, so the failure shows the pattern, with XXXXXX in
    // place of the six random letters.
    if (!tmp) return WriteFailure{temporary_path_beside(target, ".XXXXXX.tmp"), error};
    bool ok = write_all(tmp->handle, bytes, error);
    // A full disk often shows only at the flush or the close.
    if (ok && !FlushFileBuffers(tmp->handle)) {
        ok = false;
        error = last_errno();
    }
    // CloseHandle stands first in the condition so that it runs even after a failed write; the
    // unshared file can't be deleted or renamed while open. Testing ok second keeps the earlier
    // error.
    if (!CloseHandle(tmp->handle) && ok) {
        ok = false;
        error = last_errno();
    }
    if (!ok) {
        (void)DeleteFileW(tmp->path.c_str());
        return WriteFailure{tmp->path, error};
    }
    // Both paths are in one folder, so this is a rename and not a copy. If it fails, the target
    // keeps its old content and the temporary file is removed.
    if (!MoveFileExW(tmp->path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = last_errno();
        (void)DeleteFileW(tmp->path.c_str());
        return WriteFailure{target, error};
    }
    return std::nullopt;
}

// On success the caller owns the closed temporary file and must rename or delete it. Failures on
// the reading side name the source, those on the writing side name the target.
CopyResult copy_to_temporary_beside(const std::filesystem::path& source, const std::filesystem::path& target) {
    const DWORD attributes = GetFileAttributesW(source.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {std::nullopt, {source, EISDIR}};
    // Sharing all three kinds of access lets the copy open a source that another program already
    // holds open for writing.
    HANDLE in = CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) return {std::nullopt, {source, last_errno()}};
    int error = 0;
    auto tmp = create_temporary_beside(target, error);
    if (!tmp) {
        CloseHandle(in);
        return {std::nullopt, {target, error}};
    }
    WriteFailure failure;
    // One buffer per thread, so copies running at once don't mix their data, and 64 KiB stays off
    // the stack.
    static thread_local char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, buffer, sizeof buffer, &got, nullptr)) {
            failure = {source, last_errno()};
            break;
        }
        // A successful read of zero bytes is the end of the file.
        if (got == 0) break;
        if (!write_all(tmp->handle, std::string_view(buffer, got), error)) {
            failure = {target, error};
            break;
        }
    }
    CloseHandle(in);
    // A full disk often shows only at the flush or the close.
    if (failure.error == 0 && !FlushFileBuffers(tmp->handle)) failure = {target, last_errno()};
    // An error of 0 means nothing has failed so far; later steps record theirs only then, so the
    // first cause is reported.
    if (!CloseHandle(tmp->handle) && failure.error == 0) failure = {target, last_errno()};
    if (failure.error != 0) {
        (void)DeleteFileW(tmp->path.c_str());
        return {std::nullopt, failure};
    }
    return {tmp->path, {}};
}

// Tries "x.bak", "x.bak.1" and so on up to "x.bak.9999" and takes the first free name, so an older
// backup is not overwritten.
BackupResult move_to_new_backup(const std::filesystem::path& file) {
    for (int n = 0; n < 10000; ++n) {
        const std::filesystem::path backup =
            with_suffix(file, n == 0 ? std::wstring(L".bak") : L".bak." + std::to_wstring(n));
        // Making the link fails when the name is taken, so it claims the name and keeps the
        // content in one step. The file has at least one name throughout.
        if (CreateHardLinkW(backup.c_str(), file.c_str(), nullptr)) {
            if (!DeleteFileW(file.c_str())) {
                // The original can't be removed, so the new link is taken away again and the file
                // stays under its old name.
                const int e = last_errno();
                (void)DeleteFileW(backup.c_str());
                return {std::nullopt, e};
            }
            return {backup, 0};
        }
        DWORD e = GetLastError();
        if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) continue;
        // File systems without hard links (FAT, some shares): a move without
        // replacing, which fails when the name was taken meanwhile.
        if (e != ERROR_INVALID_FUNCTION && e != ERROR_NOT_SUPPORTED && e != ERROR_NOT_SAME_DEVICE &&
            e != ERROR_ACCESS_DENIED)
            return {std::nullopt, errno_from_win32(e)};
        if (MoveFileExW(file.c_str(), backup.c_str(), MOVEFILE_WRITE_THROUGH)) return {backup, 0};
        e = GetLastError();
        // A name taken between the two attempts moves the loop on to the next number.
        if (e != ERROR_ALREADY_EXISTS && e != ERROR_FILE_EXISTS) return {std::nullopt, errno_from_win32(e)};
    }
    return {std::nullopt, EEXIST};
}

// The lock sits on a separate ".lock" file because replacing the file itself would swap it out
// from under a lock. handle_ is set only once the lock is held; the destructor leaves the ".lock"
// file in place.
FileLock::FileLock(const std::filesystem::path& file, const std::function<void()>& on_wait) {
    const std::filesystem::path lock_path = with_suffix(file, L".lock");
    // Full sharing lets other holders open the same file and wait at the lock instead of failing
    // here.
    HANDLE h = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error_ = last_errno();
        return;
    }
    // The whole range, exclusive, waiting until it is free.
    OVERLAPPED at{};
    // First tries without waiting, so on_wait is called only when someone else holds the lock,
    // once, before the blocking call below.
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at)) {
        handle_ = reinterpret_cast<std::intptr_t>(h);
        return;
    }
    if (GetLastError() == ERROR_LOCK_VIOLATION && on_wait) on_wait();
    at = OVERLAPPED{};
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
        error_ = last_errno();
        CloseHandle(h);
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

FileLock::~FileLock() {
    if (handle_ != k_none) CloseHandle(reinterpret_cast<HANDLE>(handle_));  // closing releases the lock
}

}  // namespace quelvor::platform
