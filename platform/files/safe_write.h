#pragma once
// Writing files that other processes may be writing or reading at the same
// time: every write goes to a temporary file of its own beside the target
// and is renamed over it only after a checked flush, sync and close, so a
// reader sees the old file or the new one and a failed write leaves the old
// file as it was. Lists that several processes add to are changed under an
// advisory lock on a lock file beside them.
//
// [thread-safe] No shared state; the lock is per open file description, so
// two threads of one process each taking a FileLock exclude each other too.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvor::platform {

// The bytes the temporary name of a replace adds to the target's.
inline constexpr std::size_t k_temporary_suffix_bytes = std::string_view(".XXXXXX.tmp").size();
// The longest file name, in UTF-8 bytes, that every system takes (Linux
// counts bytes, Windows 255 UTF-16 units).
inline constexpr std::size_t k_file_name_bytes = 255;

// The path beside `target` named `prefix` + the target's name + `suffix`,
// the name cut at a character boundary (UTF-8 bytes, never inside a letter)
// where the whole would pass k_file_name_bytes: the one rule for every name
// a write or a replace uses for a while beside a file or folder ("NAME.tmp",
// ".NAME.old"), so that a name up to the limit is written too. The target's
// own name stays whole; an affix that leaves no room gives the affixes alone.
std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view suffix,
                                            std::string_view prefix = {});

// Whether `name` is one that replace_file_contents gives its temporary file
// for `target`: the name temporary_path_beside makes of target + ".XXXXXX.tmp",
// each X an ASCII letter or digit. A write cut short (a kill, power lost)
// leaves that file behind.
bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& target);

struct WriteFailure {
    std::filesystem::path path;  // the file that could not be written
    int error = 0;               // errno (Windows errors are mapped to the nearest one)
};

// Replaces `target` by `bytes` through a new, empty temporary file beside it
// named target + ".XXXXXX.tmp" (the target's name cut where that would pass
// k_file_name_bytes), created exclusively (two writers never share
// one), with the usual permissions. Devices and pipes (/dev/null, /dev/stdout)
// are written in place; a folder is refused with EISDIR. On failure the
// temporary file is removed and the target is untouched.
std::optional<WriteFailure> replace_file_contents(const std::filesystem::path& target, std::string_view bytes);

// Copies `source` byte for byte into a new temporary file beside `target`
// (as create_temporary_beside), synced and closed, and answers its path; the
// caller renames it over `target` or removes it. On failure nothing is left
// behind and the failure names the file that could not be read (`source`) or
// written (`target`) with the real errno (ENOSPC on a full disk).
struct CopyResult {
    std::optional<std::filesystem::path> temporary;
    WriteFailure failure;
};
CopyResult copy_to_temporary_beside(const std::filesystem::path& source, const std::filesystem::path& target);

// Moves `file` to the first free name of file + ".bak", file + ".bak.1",
// file + ".bak.2", ... without ever replacing an earlier backup (link, then
// unlink). Answers the backup's path, or the errno of the failure.
struct BackupResult {
    std::optional<std::filesystem::path> backup;
    int error = 0;
};
BackupResult move_to_new_backup(const std::filesystem::path& file);

// An exclusive lock (flock, LockFileEx) on `file` + ".lock" (created when missing), released
// when the object goes. Blocks until the lock is free; `on_wait`, when
// given, is called once first when another holder has it. A lock file that
// cannot be opened leaves the object unlocked (`locked()` false, `error()`
// the errno); callers then fail the write rather than risk losing data.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file, const std::function<void()>& on_wait = {});
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const noexcept { return handle_ != k_none; }
    int error() const noexcept { return error_; }

private:
    static constexpr std::intptr_t k_none = -1;
    std::intptr_t handle_ = k_none;  // a descriptor or a HANDLE
    int error_ = 0;
};

}  // namespace quelvor::platform
