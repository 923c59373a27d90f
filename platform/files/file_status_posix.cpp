/*
 * Serves file status, raw reading and stdio opening through POSIX calls. Status by path and status
 * by open descriptor end in the same conversion from struct stat, so both give the same identity
 * and time for one file. An InputFile owns one descriptor, which passes on when the object is
 * moved and is closed by the last holder.
 */
#include "files/file_status.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor::platform {

namespace {

FileStatus status_of(const struct stat& st) {
    FileStatus s;
    s.kind = S_ISREG(st.st_mode) ? FileKind::regular : S_ISDIR(st.st_mode) ? FileKind::directory : FileKind::other;
    s.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // Seconds and nanoseconds join into one count: 5 s and 20 ns give 5000000020.
    s.modified_ns = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<std::uint64_t>(st.st_mtim.tv_nsec);
    s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return s;
}

void set(int* error, int value) {
    if (error != nullptr) *error = value;
}

}  // namespace

std::optional<FileStatus> file_status(const std::filesystem::path& path, int* error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        set(error, errno);
        return std::nullopt;
    }
    return status_of(st);
}

InputFile::~InputFile() {
    if (handle_ != k_none) ::close(static_cast<int>(handle_));
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    // Without this check, moving an object onto itself would close its own descriptor and then
    // lose it.
    if (this != &other) {
        if (handle_ != k_none) ::close(static_cast<int>(handle_));
        handle_ = other.handle_;
        other.handle_ = k_none;
    }
    return *this;
}

std::optional<InputFile> InputFile::open(const std::filesystem::path& path, int* error, bool refuse_blocking) {
    // O_NONBLOCK lets a named pipe open at once with no writer present. The flag stays on the
    // descriptor, so later reads from a pipe do not wait either.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (refuse_blocking ? O_NONBLOCK : 0));
    if (fd < 0) {
        set(error, errno);
        return std::nullopt;
    }
    InputFile f;
    f.handle_ = fd;
    return f;
}

long long InputFile::read(void* out, std::size_t size, int* error) {
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), out, size);
        if (n >= 0) return n;
        // A signal came before any byte was read, so repeating the call loses nothing.
        if (errno == EINTR) continue;
        set(error, errno);
        return -1;
    }
}

long long InputFile::seek(long long offset, int whence, int* error) {
    const off_t r = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    if (r < 0) set(error, errno);
    return r;
}

std::optional<FileStatus> InputFile::status(int* error) const {
    struct stat st {};
    if (::fstat(static_cast<int>(handle_), &st) != 0) {
        set(error, errno);
        return std::nullopt;
    }
    return status_of(st);
}

std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode) {
    // "e": close-on-exec, so a started helper program never inherits it.
    std::string m(mode);
    // "wb" becomes "wbe"; a mode that already has the letter stays as it is.
    if (m.find('e') == std::string::npos) m += 'e';
    return std::fopen(path.c_str(), m.c_str());
}

int sync_stdio_file(std::FILE* file) {
    if (std::fflush(file) != 0) return errno;
    // fsync covers only what the kernel holds, so the stdio buffer has to be flushed first.
    if (::fsync(fileno(file)) != 0) return errno;
    return 0;
}

}  // namespace quelvor::platform
