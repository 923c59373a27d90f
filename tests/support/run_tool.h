#pragma once
// Runs one of the project's command-line tools and collects its standard output.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

namespace quelvor::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

// `tool` is a file name under the build's bin folder; standard error is dropped.
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args) {
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s) {
            if (c == '\'') q += "'\\''";
            else q.push_back(c);
        }
        return q + "'";
    };
    std::string cmd = quoted(std::string(QUELVOR_BINARY_DIR) + "/bin/" + tool);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " 2>/dev/null";
    ToolRun r;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (pipe == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    int status = pclose(pipe);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace quelvor::testing
