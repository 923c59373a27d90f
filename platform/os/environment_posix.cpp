#include "os/environment.h"

#include <cstdlib>

namespace quelvor::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::filesystem::path(v);
}

}  // namespace quelvor::platform
