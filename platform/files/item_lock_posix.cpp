#include "files/item_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelvor::platform {

ItemLock::ItemLock(const std::filesystem::path& file) : file_(file) {
    // A holder removes the file before it lets go, so a lock taken on a file
    // that is no longer the one at the path holds nothing: open it again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        int taken = 0;
        while ((taken = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
        }
        if (taken != 0) {
            const int e = errno;
            ::close(fd);
            if (e == EWOULDBLOCK) busy_ = true;
            else error_ = e;
            return;
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            handle_ = fd;
            return;
        }
        ::close(fd);
    }
    busy_ = true;  // taken and let go again every time: others are at it
}

ItemLock::~ItemLock() {
    if (handle_ == k_none) return;
    ::unlink(file_.c_str());                 // while still held (see the constructor)
    ::close(static_cast<int>(handle_));  // closing lets go of the lock
}

}  // namespace quelvor::platform
