#pragma once
// Whole-file reading and replacing for the settings folder.
// [thread-safe] No shared state; concurrent writers of one file race, and the
// last rename wins.
#include <filesystem>
#include <string>
#include <string_view>

#include "services/result.h"

namespace quelvor {

// The file's bytes; fails with "could not read {path}: {reason}", also when the
// bytes are not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes `bytes` to `temporary` and renames it over `target`, so a reader sees
// the old file or the new one. Fails with "could not write {path}: {reason}".
Status replace_file(const std::filesystem::path& target, const std::filesystem::path& temporary,
                    std::string_view bytes);
// The same with `target` + ".tmp" as the temporary file.
Status replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quelvor
