#pragma once
// Files that the project's generated content (kits, instruments) writes
// beside its samples.
// [any thread] Writes only the path it is given.
#include <filesystem>
#include <string_view>

#include "services/result.h"

namespace quelvor {

// Replaces the file with the text. Error: "cannot write PATH".
Status write_text_file(const std::filesystem::path& path, std::string_view text);
// LICENSE.txt in the folder: the CC0 1.0 legal text.
Status write_cc0_license(const std::filesystem::path& folder);

}  // namespace quelvor
