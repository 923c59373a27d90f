/*
 * Writes, copies, backs up and locks files with POSIX calls. A replace and a copy share their
 * first steps: a uniquely named file is created beside the target, filled, synced and closed, and
 * removed again when one of these fails. The replace then renames it over the target, which works
 * as one step because both lie in the same folder; the copy leaves that rename to its caller.
 * Backups take a free name without overwriting one that exists, and the lock lasts as long as its
 * descriptor stays open.
 */
#include "files/safe_write.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor::platform {

namespace {

mode_t current_umask() {
    // umask can only be read by setting it; set it straight back.
    mode_t old = ::umask(022);
    ::umask(old);
    return old;
}

// One write may take only part of the bytes, so the pointer and the count move on by what was
// taken until nothing is left. A call interrupted by a signal is repeated; `error` is set only
// when the answer is false.
bool write_all(int fd, std::string_view bytes, int& error) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// For targets that are neither folders nor regular files: a rename would put a regular file where
// the device or pipe was. A close error counts only when the writes went through, so the first
// error is the one reported.
std::optional<WriteFailure> write_in_place(const std::filesystem::path& target, std::string_view bytes) {
    int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return WriteFailure{target, errno};
    int error = 0;
    bool ok = write_all(fd, bytes, error);
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) return WriteFailure{target, error};
    return std::nullopt;
}

// Plain data without a destructor: whoever receives it must close the descriptor and then rename
// or unlink the path.
struct TemporaryFile {
    int fd = -1;
    std::filesystem::path path;
};

// target + ".XXXXXX.tmp" for mkostemps, the name cut to fit.
std::string temporary_pattern(const std::filesystem::path& target) {
    return temporary_path_beside(target, ".XXXXXX.tmp").string();
}

std::optional<TemporaryFile> create_temporary_beside(const std::filesystem::path& target, int* error) {
    std::string pattern = temporary_pattern(target);
    // The 4 is the length of ".tmp" after the X's. The call writes the letters it chose into
    // `pattern` itself, which from then on holds the real name.
    int fd = ::mkostemps(pattern.data(), 4, O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno;
        return std::nullopt;
    }
    // mkostemps makes the file private; a settings file gets the permissions
    // any other new file would.
    (void)::fchmod(fd, 0666 & ~current_umask());
    return TemporaryFile{fd, std::filesystem::path(pattern)};
}

}  // namespace

std::filesystem::path temporary_path_beside(const std::filesystem::path& target, std::string_view suffix,
                                            std::string_view prefix) {
    std::string name = target.filename().string();
    const std::size_t affixes = prefix.size() + suffix.size();
    // Affixes of 255 bytes or more leave no room; the test keeps the unsigned subtraction from
    // wrapping round.
    const std::size_t room = affixes < k_file_name_bytes ? k_file_name_bytes - affixes : 0;
    if (name.size() > room) {
        // With ".XXXXXX.tmp" and no prefix the room is 255 - 11 = 244 bytes. A byte of the form
        // 10xxxxxx continues a character, so `keep` steps back until the first byte dropped is one
        // that starts a character.
        std::size_t keep = room;
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
        name.resize(keep);
    }
    return target.parent_path() / (std::string(prefix) + name + std::string(suffix));
}

std::optional<WriteFailure> replace_file_contents(const std::filesystem::path& target, std::string_view bytes) {
    struct stat st{};
    // A failed stat is not an error here, since the target need not exist yet.
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return WriteFailure{target, EISDIR};
        if (!S_ISREG(st.st_mode)) return write_in_place(target, bytes);
    }
    int error = 0;
    auto tmp = create_temporary_beside(target, &error);
    if (!tmp) return WriteFailure{temporary_pattern(target), error};
    bool ok = write_all(tmp->fd, bytes, error);
    // A full disk often shows only at the sync or the close.
    if (ok && ::fsync(tmp->fd) != 0) {
        ok = false;
        error = errno;
    }
    // Closed whether or not the writes worked, so the descriptor is not leaked; an earlier error
    // is kept over one from the close.
    if (::close(tmp->fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tmp->path.c_str(), target.c_str()) != 0) {
        (void)::unlink(tmp->path.c_str());
        return WriteFailure{target, errno};
    }
    if (!ok) {
        (void)::unlink(tmp->path.c_str());
        return WriteFailure{tmp->path, error};
    }
    return std::nullopt;
}

CopyResult copy_to_temporary_beside(const std::filesystem::path& source, const std::filesystem::path& target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return {std::nullopt, {source, errno}};
    struct stat st{};
    // A folder can be opened for reading and would fail only at the first read, so it is refused
    // here, before a temporary file is made.
    if (::fstat(in, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(in);
        return {std::nullopt, {source, EISDIR}};
    }
    int error = 0;
    auto tmp = create_temporary_beside(target, &error);
    if (!tmp) {
        ::close(in);
        return {std::nullopt, {target, error}};
    }
    // Its `error` stays 0 while all goes well, so it also decides whether the sync is tried and
    // whether the temporary file is kept.
    WriteFailure failure;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = {source, errno};
            break;
        }
        if (n == 0) break;
        if (!write_all(tmp->fd, std::string_view(buffer, static_cast<std::size_t>(n)), error)) {
            failure = {target, error};
            break;
        }
    }
    ::close(in);
    // A full disk often shows only at the sync or the close.
    if (failure.error == 0 && ::fsync(tmp->fd) != 0) failure = {target, errno};
    if (::close(tmp->fd) != 0 && failure.error == 0) failure = {target, errno};
    if (failure.error != 0) {
        (void)::unlink(tmp->path.c_str());
        return {std::nullopt, failure};
    }
    return {tmp->path, {}};
}

BackupResult move_to_new_backup(const std::filesystem::path& file) {
    // Tries .bak, then .bak.1 up to .bak.9999, and answers EEXIST when all are taken. link checks
    // and takes the name in one step, so two processes cannot get the same one.
    for (int n = 0; n < 10000; ++n) {
        std::filesystem::path backup = file.string() + (n == 0 ? std::string(".bak") : ".bak." + std::to_string(n));
        if (::link(file.c_str(), backup.c_str()) == 0) {
            // Both names now mean the same file. If the old one cannot go, the new one is taken
            // back and the file stays where it was.
            if (::unlink(file.c_str()) != 0) {
                int e = errno;
                (void)::unlink(backup.c_str());
                return {std::nullopt, e};
            }
            return {backup, 0};
        }
        if (errno != EEXIST) {
            // File systems without hard links: rename, but only to a name
            // that is still free at this moment.
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV) return {std::nullopt, errno};
            // A name taken in the meantime gives EEXIST, which sends the loop on to the next
            // number.
            if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, backup.c_str(), RENAME_NOREPLACE) == 0)
                return {backup, 0};
            if (errno != EEXIST) return {std::nullopt, errno};
        }
    }
    return {std::nullopt, EEXIST};
}

FileLock::FileLock(const std::filesystem::path& file, const std::function<void()>& on_wait) {
    std::string lock_path = file.string() + ".lock";
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error_ = errno;
        return;
    }
    // Tried without waiting first, because a blocking call could not tell that another holder has
    // the lock and `on_wait` is due.
    int taken = 0;
    while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (taken == 0) {
        handle_ = fd;
        return;
    }
    if (errno == EWOULDBLOCK && on_wait) on_wait();
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        ::close(fd);
        return;
    }
    handle_ = fd;
}

// The lock file stays on disk: if it were removed, a waiter could lock the old file while a
// newcomer locks a new one at the same path.
FileLock::~FileLock() {
    if (handle_ != k_none) ::close(static_cast<int>(handle_));  // closing releases the lock
}

}  // namespace quelvor::platform
