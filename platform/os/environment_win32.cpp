#include "os/environment.h"

#include <windows.h>

#include <cstdlib>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

// Read from the process environment itself, which (unlike the C runtime's
// copy) holds a variable set to the empty text as set.
std::optional<std::wstring> read_variable(const char* name) {
    const std::wstring wide = wide_from_utf8(name);
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n = GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // too small: n counts the terminating NUL
    }
}

}  // namespace

std::optional<std::string> environment_variable(const char* name) {
    auto v = read_variable(name);
    if (!v) return std::nullopt;
    return utf8_from_wide(*v);
}

bool set_environment_variable(const char* name, const std::optional<std::string>& value) {
    // The C runtime's copy follows for libraries that read it (where an
    // empty value removes the variable, and the runtime passes that on to
    // the process environment); the process environment is set last, so an
    // empty value stays set there, as on POSIX.
    const std::wstring wide = wide_from_utf8(name);
    const std::wstring text = value ? wide_from_utf8(*value) : std::wstring();
    (void)_wputenv_s(wide.c_str(), text.c_str());
    return SetEnvironmentVariableW(wide.c_str(), value ? text.c_str() : nullptr) != 0;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    auto v = read_variable(name);
    if (!v) return std::nullopt;
    return std::filesystem::path(std::move(*v));
}

}  // namespace quelvor::platform
