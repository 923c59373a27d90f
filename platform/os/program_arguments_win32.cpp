/*
 * Splits the process's wide command line into UTF-8 words and drops the first, the program's path.
 * If the split gives nothing, argv serves instead.
 */
#include "os/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "os/wide_text.h"

namespace quelvor::platform {

namespace {

std::vector<std::string> split_wide(const wchar_t* line) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(line, &count);
    if (wide == nullptr) return {};
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(utf8_from_wide(wide[i]));
    // The array and its strings are one allocation, so a single LocalFree releases them all.
    LocalFree(wide);
    return out;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    return split_wide(wide_from_utf8(line).c_str());
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> words = split_wide(GetCommandLineW());
    // A successful split holds at least the program's path, so empty means failure.
    if (!words.empty()) return std::vector<std::string>(words.begin() + 1, words.end());
    if (argc < 2 || argv == nullptr) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace quelvor::platform
