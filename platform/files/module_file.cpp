#include "files/module_file.h"

#include <dlfcn.h>

namespace quelvor::platform {

std::optional<std::filesystem::path> module_file_containing(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || *info.dli_fname == '\0') return std::nullopt;
    std::error_code ec;
    // Links followed: a plug-in linked into ~/.clap is found where it really lies.
    std::filesystem::path file = std::filesystem::weakly_canonical(std::filesystem::absolute(info.dli_fname, ec), ec);
    if (ec) return std::nullopt;
    return file;
}

}  // namespace quelvor::platform
