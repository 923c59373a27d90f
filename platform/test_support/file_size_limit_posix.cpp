/*
 * Lowers the process's soft file size limit for the object's lifetime; the destructor undoes only
 * the steps that the constructor got through.
 */
#include "test_support/file_size_limit.h"

#include <sys/resource.h>

#include <csignal>

namespace quelvor::platform::testing {

bool FileSizeLimit::available() noexcept { return true; }

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    rlimit saved{};
    if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
    saved_soft_ = saved.rlim_cur;
    saved_hard_ = saved.rlim_max;
    // Ignored before the limit drops, because the signal's default action would end the process at
    // the first oversized write.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    handler_set_ = true;
    rlimit lim = saved;
    // The hard limit stays: an unprivileged process could not raise it again.
    lim.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &lim) == 0;
}

FileSizeLimit::~FileSizeLimit() {
    if (!handler_set_) return;
    rlimit saved{};
    saved.rlim_cur = static_cast<rlim_t>(saved_soft_);
    saved.rlim_max = static_cast<rlim_t>(saved_hard_);
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler_);
}

}  // namespace quelvor::platform::testing
