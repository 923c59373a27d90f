#include "os/environment.h"

#include <cstdlib>

#include "os/wide_text.h"

namespace quelvor::platform {

std::optional<std::string> environment_variable(const char* name) {
    const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    return utf8_from_wide(v);
}

std::optional<std::filesystem::path> environment_path(const char* name) {
    const wchar_t* v = _wgetenv(wide_from_utf8(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::filesystem::path(std::wstring(v));
}

}  // namespace quelvor::platform
