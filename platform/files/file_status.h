#pragma once
// What the code asks of the file system beyond std::filesystem: a file's
// identity (to see the same folder reached twice) and modification time to
// the nanosecond, and plain reading of files the way the decoders want it.
// Errors are errno values (std::generic_category).
// [thread-safe] Each object belongs to one thread at a time.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace quelvor::platform {

enum class FileKind { regular, directory, other };

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;  // inode, or the Windows file index
    bool operator==(const FileIdentity&) const = default;
    auto operator<=>(const FileIdentity&) const = default;
};

struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    std::uint64_t modified_ns = 0;  // since the Unix epoch
    FileIdentity identity;
};

// The status of the file at `path`, following links; none (and `error` set
// when given) when it cannot be had.
std::optional<FileStatus> file_status(const std::filesystem::path& path, int* error = nullptr);

// A file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = k_none; }
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`. With `refuse_blocking`, a named pipe or device that would
    // make the open wait is opened without waiting (check `status().kind`).
    static std::optional<InputFile> open(const std::filesystem::path& path, int* error, bool refuse_blocking = false);

    // Up to `size` bytes; 0 at the end; -1 with `error` set on failure.
    long long read(void* out, std::size_t size, int* error);
    // Moves to `offset` from the start (SEEK_SET), the current place
    // (SEEK_CUR) or the end (SEEK_END); answers the new place or -1.
    long long seek(long long offset, int whence, int* error);
    std::optional<FileStatus> status(int* error) const;

private:
    static constexpr std::intptr_t k_none = -1;
    std::intptr_t handle_ = k_none;  // a descriptor or a HANDLE
};

// fopen with a path that keeps its Unicode name on every platform.
std::FILE* open_stdio_file(const std::filesystem::path& path, const char* mode);

// Flushes a stdio file's data through to the disk (fflush, then fsync or
// FlushFileBuffers); 0, or the errno of the failure.
int sync_stdio_file(std::FILE* file);

}  // namespace quelvor::platform
