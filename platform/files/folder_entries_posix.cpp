/*
 * Lists a folder with the standard directory iterator in its error-code form, so a failure at
 * opening or partway through gives an errno value and no partial list.
 */
#include "files/folder_entries.h"

#include <cerrno>

namespace quelvor::platform {

std::optional<std::vector<std::filesystem::path>> folder_entries(const std::filesystem::path& folder, int* error) {
    std::error_code ec;
    std::vector<std::filesystem::path> names;
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) names.push_back(it->path().filename());
    if (ec) {
        if (error != nullptr) *error = ec.value() != 0 ? ec.value() : EIO;
        return std::nullopt;
    }
    return names;
}

}  // namespace quelvor::platform
