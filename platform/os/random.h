#pragma once
// Random bytes from the system's generator, for seeds and identifiers.
// [thread-safe]
#include <cstddef>

namespace quelvor::platform {

// Fills `size` bytes at `out`; false when the system gave none.
bool system_random_bytes(void* out, std::size_t size);

}  // namespace quelvor::platform
