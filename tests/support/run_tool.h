#pragma once
// Runs one of the project's command-line tools and collects its standard output.
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "os/process.h"

namespace quelvor::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// `tool` is a file name under the build's bin folder; standard error is dropped.
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::string program = platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" / tool);
#ifdef _WIN32
    program += ".exe";
#endif
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun r;
    if (auto run = platform::run_program(argv)) {
        r.exit_code = run->exit_code;
        r.out = std::move(run->output);
    }
    return r;
}

}  // namespace quelvor::testing
