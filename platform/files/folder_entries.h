#pragma once
// The entries of one folder. std::filesystem's folder listing goes, under
// mingw, through a C library that builds the folder's full path in a
// MAX_PATH (260) buffer: past that it fails or lists what the buffer last
// held. A kit or instrument folder with a long name lies past it, and so may
// any folder a user picks, so every folder the program lists is listed here.
// Errors are errno values (std::generic_category).
// [thread-safe]
#include <filesystem>
#include <optional>
#include <vector>

namespace quelvor::platform {

// The names of the folder's entries, "." and ".." left out, in the system's
// order; none (and `error` set when given) when it cannot be listed.
std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder,
                                                                 int* error = nullptr);

}  // namespace quelvor::platform
