#pragma once
// Whole-file reading and replacing for the settings folder.
// [thread-safe] No shared state. Concurrent writers of one file never mix
// their bytes; the last rename wins, so lists that several processes add to
// are changed under a platform::FileLock (files/safe_write.h).
#include <filesystem>
#include <string>
#include <string_view>

#include "services/result.h"

namespace quelvor {

// The file's bytes; fails with "could not read {path}: {reason}", also when the
// bytes are not UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path);

// Writes `bytes` to a temporary file of its own beside `target` (target +
// ".XXXXXX.tmp") and renames it over `target` after a checked flush, sync and
// close, so a reader sees the old file or the new one and a failed write
// keeps the old one. Fails with "could not write {path}: {reason}".
Status replace_file(const std::filesystem::path& target, std::string_view bytes);
// The same write, failing with the system's text alone ("no space left on the
// disk"): for files whose commands answer that text unchanged.
Status replace_file_system_text(const std::filesystem::path& target, std::string_view bytes);

}  // namespace quelvor
