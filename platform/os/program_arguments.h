#pragma once
// A program's own arguments as UTF-8 text. On Windows the C runtime's narrow
// argv passes through the ANSI code page, which turns every letter the code
// page lacks into '?' (a Greek name typed in a Western console arrives as
// "????"); the wide command line holds them all.
#include <string>
#include <string_view>
#include <vector>

namespace quelvor::platform {

// [main thread] The arguments after the program's own path: on POSIX main's
// argv as it is (its bytes), on Windows those of the process's wide command
// line (argv only where that cannot be split).
std::vector<std::string> program_arguments(int argc, char** argv);

#ifdef _WIN32
// The words of a command line (UTF-8), the program's path first, split as
// Windows splits a program's (CommandLineToArgvW); none when it cannot be.
// An empty line gives the running program's path, as the system's
// splitting does.
std::vector<std::string> split_command_line(std::string_view line);
#endif

}  // namespace quelvor::platform
