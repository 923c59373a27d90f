#pragma once
// Runs one of the project's command-line tools and collects its standard output.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/utf8_path.h"
#include "test_support/program_run.h"

namespace quelvor::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// `tool` is a file name under the build's bin folder; standard error is
// dropped. A tool that could not be started fails the test with the
// system's reason (its output would only be empty).
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<std::string> argv{platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" /
                                                         platform::testing::executable_name(tool))};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::testing::ProgramOutput run = platform::testing::run_captured(argv);
    if (!run.started) ADD_FAILURE() << tool << " could not be started: " << run.start_error;
    return {run.started ? run.exit_code : -1, std::move(run.out)};
}

}  // namespace quelvor::testing
