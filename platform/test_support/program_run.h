#pragma once
// For tests: runs a program with an argument vector (no shell between: every
// argument reaches the program as it is, blanks and quotes included) and
// answers its exit code with standard output and standard error, each kept
// apart. Standard input is the null device. The answer comes when the
// program ends, with what it wrote until then, even while a process it
// started still holds its output.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvor::platform::testing {

struct ProgramOptions {
    // Variables set (a value) or removed (none) for the program only; the
    // rest of this process's environment is passed on.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // The program's current folder; empty keeps this process's.
    std::filesystem::path working_folder;
};

struct ProgramOutput {
    bool started = false;  // false when the program could not be started
    int exit_code = -1;    // -1 when a signal ended it (or it never started)
    std::string out, err;
    // Why it could not be started (the system's text and code); empty when
    // it was.
    std::string start_error;
};

// `argv[0]` is a path, or a bare name looked up on the search path.
ProgramOutput run_captured(const std::vector<std::string>& argv, const ProgramOptions& options = {});

// The full path of program `name` on the search path (".exe" added on
// Windows), or none.
std::optional<std::filesystem::path> find_on_search_path(std::string_view name);

// The name of the system's null device as a path a program can be given
// ("/dev/null", "NUL").
std::string null_device();

// The file name of a program of this build ("quelvor-host", "quelvor-host.exe").
std::string executable_name(std::string_view stem);

}  // namespace quelvor::platform::testing
