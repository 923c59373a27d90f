/*
 * Reads and changes the process environment through getenv, setenv and unsetenv, with the bytes
 * unconverted; a variable set to empty text counts as set, and only a null from getenv means none.
 */
#include "os/environment.h"

#include <cstdlib>

namespace quelvor::platform {

std::optional<std::string> environment_variable(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

bool set_environment_variable(const char* name, const std::optional<std::string>& value) {
    return (value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name)) == 0;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::filesystem::path(v);
}

}  // namespace quelvor::platform
