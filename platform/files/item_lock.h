#pragma once
// The lock a replace of one library item holds while it works, across
// threads and processes: two saves of one kit never share their working
// folders, and a listing never puts back or removes a folder that a running
// save set aside or fills. The lock is a file beside the item that exists
// while it is held and goes when it is let go; the system lets go of a lock
// whose process ended (a crash, a kill), so no lock outlives its holder.
//
// [thread-safe] No shared state; two threads of one process that each take
// an ItemLock on one file exclude each other too.
#include <cstdint>
#include <filesystem>

namespace quelvor::platform {

class ItemLock {
public:
    // Tries once, without waiting, to take the lock `file` (created for the
    // time it is held: flock on POSIX, an unshared handle on Windows).
    explicit ItemLock(const std::filesystem::path& file);
    ~ItemLock();
    ItemLock(const ItemLock&) = delete;
    ItemLock& operator=(const ItemLock&) = delete;

    bool locked() const noexcept { return handle_ != k_none; }
    // Another thread or process holds it.
    bool busy() const noexcept { return busy_; }
    // The errno when the lock file could not be made (neither locked nor busy).
    int error() const noexcept { return error_; }

private:
    static constexpr std::intptr_t k_none = -1;
    std::filesystem::path file_;
    std::intptr_t handle_ = k_none;  // a descriptor or a HANDLE
    bool busy_ = false;
    int error_ = 0;
};

}  // namespace quelvor::platform
