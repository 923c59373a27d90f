#include "services/audio/output_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "files/file_status.h"
#include "files/safe_write.h"

namespace quelvor {

std::string system_error_text(int code) {
    // The one a user meets most, said plainly.
    if (code == ENOSPC) return "no space left on the disk";
#ifdef EDQUOT  // a quota full is the same to the user; Windows reports a full disk only
    if (code == EDQUOT) return "no space left on the disk";
#endif
    return std::generic_category().message(code);
}

Status make_parent_folders(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    if (parent.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return fail(ec.message());
    return {};
}

OutputFile::OutputFile(std::FILE* file, std::filesystem::path final_path, std::filesystem::path temp_path)
    : file_(file), final_path_(std::move(final_path)), temp_path_(std::move(temp_path)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(other.file_),
      final_path_(std::move(other.final_path_)),
      temp_path_(std::move(other.temp_path_)),
      done_(other.done_) {
    other.file_ = nullptr;
    other.done_ = true;
}

OutputFile::~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_) {
        std::error_code ec;
        std::filesystem::remove(temp_path_, ec);
    }
}

Result<OutputFile> OutputFile::open(const std::filesystem::path& path) {
    // The rename at the end would replace whatever stands there: a device or
    // a folder under the final name is refused instead.
    std::error_code st;
    auto status = std::filesystem::status(path, st);
    if (!st && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return fail("not a regular file");
    // A final name up to the system's limit is written too: the temporary
    // one is cut to fit.
    auto temp = platform::temporary_path_beside(path, k_output_temporary_suffix);
    std::FILE* f = platform::open_stdio_file(temp, "wb");
    if (f == nullptr) return fail(system_error_text(errno));
    std::setvbuf(f, nullptr, _IOFBF, 8192);
    return OutputFile(f, path, std::move(temp));
}

Status OutputFile::finish() {
    if (const int error = platform::sync_stdio_file(file_); error != 0) return fail(system_error_text(error));
    std::FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) return fail(system_error_text(errno));
    std::error_code ec;
    std::filesystem::rename(temp_path_, final_path_, ec);
    if (ec) return fail(ec.message());
    done_ = true;
    return {};
}

}  // namespace quelvor
