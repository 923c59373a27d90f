#pragma once
// For tests: makes ordinary files of this process (and of the tools it
// starts) unable to grow past `bytes`, as on a full disk; writes beyond fail
// with EFBIG instead of raising SIGXFSZ. Puts the limit and the signal back
// when it goes. Only POSIX systems have such a limit (RLIMIT_FSIZE): on
// Windows `available()` is false and the object does nothing, so a test
// skips its full-disk case there.
#include <cstdint>

namespace quelvor::platform::testing {

class FileSizeLimit {
public:
    static bool available() noexcept;
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t saved_soft_ = 0, saved_hard_ = 0;
    void (*old_handler_)(int) = nullptr;
    bool handler_set_ = false;
    bool active_ = false;
};

}  // namespace quelvor::platform::testing
