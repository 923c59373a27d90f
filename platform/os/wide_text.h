#pragma once
// Conversions the Windows side of the platform layer needs: UTF-8 to and
// from the UTF-16 of the wide Win32 calls, and Win32 error codes to the
// errno values the interfaces answer with. Only *_win32.cpp files use them.
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::platform {

std::wstring wide_from_utf8(std::string_view utf8);
std::string utf8_from_wide(std::wstring_view wide);
int errno_from_win32(unsigned long error);
// The system's text for a Win32 error code, in UTF-8.
std::string win32_error_text(unsigned long error);
// A command line for CreateProcessW that CommandLineToArgvW and the C
// runtime split back into exactly `args` (quoted where needed).
std::wstring command_line_from(const std::vector<std::string>& args);

}  // namespace quelvor::platform
