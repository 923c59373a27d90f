#pragma once
// Read-only files compiled into the program from the project's data folder.
// [thread-safe] The contents live for the whole process.
#include <optional>
#include <string_view>
#include <vector>

namespace quelvor {

// The file at `path` relative to the data folder ("catalogue/eq.json"), or none.
std::optional<std::string_view> embedded_file(std::string_view path);

// Paths of all embedded files that start with `prefix`, in byte order.
std::vector<std::string_view> embedded_files(std::string_view prefix);

}  // namespace quelvor
