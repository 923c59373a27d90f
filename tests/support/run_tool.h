#pragma once
// Runs one of the project's command-line tools and collects its standard output.
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "test_support/program_run.h"

namespace quelvor::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// `tool` is a file name under the build's bin folder; standard error is dropped.
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv{platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" /
                                                         platform::testing::executable_name(tool))};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::testing::ProgramOutput run = platform::testing::run_captured(argv);
    return {run.started ? run.exit_code : -1, std::move(run.out)};
}

}  // namespace quelvor::testing
