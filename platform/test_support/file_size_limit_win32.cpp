#include "test_support/file_size_limit.h"

namespace quelvor::platform::testing {

// Windows limits no process's file sizes (disk quotas are per user and
// volume, and need an administrator).
bool FileSizeLimit::available() noexcept { return false; }

FileSizeLimit::FileSizeLimit(std::uint64_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace quelvor::platform::testing
