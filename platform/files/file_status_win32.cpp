/*
 * Serves the same interface through Win32 handles, with failures turned into errno values so that
 * callers handle one set of codes. Status by path opens a short-lived handle and then shares its
 * conversion with the status of an open InputFile. An InputFile owns its handle, hands it on when
 * moved, and closes it on destruction or when another is assigned to it.
 */
#include "files/file_status.h"

#include <cerrno>
#include <io.h>

#include <windows.h>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

void set(int* error, int value) {
    if (error != nullptr) *error = value;
}

// The empty value -1 of an InputFile corresponds to INVALID_HANDLE_VALUE, so no open file can be
// mistaken for an empty one.
HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// FILETIME counts 100 ns steps from 1601; the interface counts from 1970.
std::uint64_t unix_ns(const FILETIME& t) {
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    constexpr std::uint64_t k_epoch = 116444736000000000ull;
    // One second after the start of 1970 is 10000000 ticks past `k_epoch`, which gives 1000000000
    // ns. Earlier times become 0, because the unsigned subtraction would wrap to a huge value.
    return ticks < k_epoch ? 0 : (ticks - k_epoch) * 100;
}

std::optional<FileStatus> status_of(HANDLE h, int* error) {
    BY_HANDLE_FILE_INFORMATION info{};
    // This counts as success, with kind `other`, size 0 and a zero identity, so the identity
    // cannot tell two such objects apart.
    if (GetFileType(h) != FILE_TYPE_DISK) return FileStatus{};  // a console, pipe or device
    if (!GetFileInformationByHandle(h, &info)) {
        set(error, errno_from_win32(GetLastError()));
        return std::nullopt;
    }
    FileStatus s;
    s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
    // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes.
    s.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    s.modified_ns = unix_ns(info.ftLastWriteTime);
    // A file index is unique only within its volume, so the volume's serial number has to go with
    // it.
    s.identity = {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return s;
}

}  // namespace

std::optional<FileStatus> file_status(const std::filesystem::path& path, int* error) {
    // Backup semantics open folders too; no access right is needed for the
    // information, and links are followed to their target.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set(error, errno_from_win32(GetLastError()));
        return std::nullopt;
    }
    auto s = status_of(h, error);
    // Any error code was already stored by status_of, so closing cannot overwrite it.
    CloseHandle(h);
    return s;
}

InputFile::~InputFile() {
    if (handle_ != k_none) CloseHandle(as_handle(handle_));
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        if (handle_ != k_none) CloseHandle(as_handle(handle_));
        handle_ = other.handle_;
        other.handle_ = k_none;
    }
    return *this;
}

// Backup semantics let a folder open here as well; the failure then comes from read(), as EISDIR.
std::optional<InputFile> InputFile::open(const std::filesystem::path& path, int* error, bool /*refuse_blocking*/) {
    // Opening never waits on Windows; readers share the file with writers.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        set(error, errno_from_win32(GetLastError()));
        return std::nullopt;
    }
    InputFile f;
    f.handle_ = reinterpret_cast<std::intptr_t>(h);
    return f;
}

long long InputFile::read(void* out, std::size_t size, int* error) {
    DWORD got = 0;
    // ReadFile takes a 32-bit count. A plain cast would turn a request of 4 GiB into 0 bytes,
    // which looks like the end of the file, so one call reads at most 1 GiB and callers must
    // expect a short count.
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!ReadFile(as_handle(handle_), out, want, &got, nullptr)) {
        const DWORD e = GetLastError();
        // A pipe whose writer has closed it has simply ended, so this is reported as the end and
        // not as a failure.
        if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return 0;
        // Reading a folder fails as on POSIX.
        set(error, e == ERROR_INVALID_FUNCTION || e == ERROR_ACCESS_DENIED ? EISDIR : errno_from_win32(e));
        return -1;
    }
    return got;
}

long long InputFile::seek(long long offset, int whence, int* error) {
    LARGE_INTEGER to{}, at{};
    to.QuadPart = offset;
    // A `whence` other than SEEK_CUR or SEEK_END counts from the start.
    const DWORD method = whence == SEEK_CUR ? FILE_CURRENT : whence == SEEK_END ? FILE_END : FILE_BEGIN;
    if (!SetFilePointerEx(as_handle(handle_), to, &at, method)) {
        set(error, errno_from_win32(GetLastError()));
        return -1;
    }
    return at.QuadPart;
}

std::optional<FileStatus> InputFile::status(int* error) const { return status_of(as_handle(handle_), error); }

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
    // "N": not inherited by programs started later ("e" on POSIX).
    std::wstring m;
    // The 'e' is dropped and 'N' takes its place: "wbe" becomes "wbN". Widening char by char is
    // enough because mode letters are ASCII.
    for (const char* c = mode; *c != '\0'; ++c)
        if (*c != 'e') m += static_cast<wchar_t>(*c);
    m += L'N';
    return _wfopen(path.c_str(), m.c_str());
}

int sync_stdio_file(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    // The handle still belongs to the stdio file and must not be closed here.
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    // FlushFileBuffers needs write access, so a file opened only for reading gives an error.
    if (h == INVALID_HANDLE_VALUE || !FlushFileBuffers(h)) return errno_from_win32(GetLastError());
    return 0;
}

}  // namespace quelvor::platform
