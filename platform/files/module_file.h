#pragma once
// The file of the loaded module (shared object or executable) that holds an
// address: the plug-in finds what its build or install put beside it.
// [thread-safe]
#include <filesystem>
#include <optional>

namespace quelvor::platform {

// None when the system knows no module there or gives no file name.
std::optional<std::filesystem::path> module_file_containing(const void* address);

}  // namespace quelvor::platform
