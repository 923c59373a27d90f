#pragma once
// A file written under a temporary name (the final name + ".tmp", the name
// cut where that would pass the system's limit) and renamed over the final
// name only when complete, so a failed write never leaves a partial file
// where readers look.
//
// [thread-safe] One object per file; different paths may be written at once.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/result.h"

namespace quelvor {

// What the temporary name adds to the final one.
inline constexpr std::string_view k_output_temporary_suffix = ".tmp";

// Creates the parent folder and its missing ancestors. Error: the system's
// text alone.
Status make_parent_folders(const std::filesystem::path& path);

class OutputFile {
public:
    // Opens "<path>.tmp" (platform::temporary_path_beside) for writing behind
    // a buffer of 8192 bytes. Error: the system's text alone.
    static Result<OutputFile> open(const std::filesystem::path& path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    ~OutputFile();  // an unfinished file is closed and removed

    std::FILE* stream() const { return file_; }
    // Flushes, syncs, closes and renames onto the final path. Error: the
    // system's text alone.
    Status finish();

private:
    OutputFile(std::FILE* file, std::filesystem::path final_path, std::filesystem::path temp_path);
    std::FILE* file_ = nullptr;
    std::filesystem::path final_path_;
    std::filesystem::path temp_path_;
    bool done_ = false;
};

// The system's text for an error number; a full disk (ENOSPC, EDQUOT) is
// "no space left on the disk".
std::string system_error_text(int code);

}  // namespace quelvor
