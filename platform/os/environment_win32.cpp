#include "os/environment.h"

#include <cstdlib>

#include "os/wide_text.h"

namespace quelvor::platform {

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    return utf8_from_wide(v);
}

bool set_environment_variable(const char* name, const std::optional<std::string>& value) {
    // The C runtime's copy is what _wgetenv reads; it passes the change on
    // to the process environment too. An empty value would remove it there.
    const std::wstring wide = wide_from_utf8(name);
    return _wputenv_s(wide.c_str(), value ? wide_from_utf8(*value).c_str() : L"") == 0;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::filesystem::path(std::wstring(v));
}

}  // namespace quelvor::platform
