#pragma once
// Sample file paths as kits name them: "/" and "\" both separate, repeated
// separators and "." components do not count, letter case does.
//
// [thread-safe] Pure.
#include <filesystem>
#include <string>
#include <string_view>

namespace quelvor {

// The path's one spelling: components joined by "/", with a leading "/" when
// it has a root. Two paths are the same file path exactly when their keys are
// equal.
std::string sample_path_key(std::string_view path);

// A file entry of a kit: an entry with a root stands for itself, any other
// lands inside the folder. The result is in key form.
std::filesystem::path resolve_sample_path(const std::filesystem::path& folder, std::string_view entry);

}  // namespace quelvor
