#pragma once
// Tests that drive a plug-in's editor through quelvor-gui-host (X11 or
// Win32): a temporary folder per test, one run of the tool with a step
// script, and the events of its JSON log.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"

#include "files/utf8_path.h"
#include "os/process.h"

namespace quelvor::testing {

class GuiHostFixture : public ::testing::Test {
protected:
    // The folder is named after `prefix`, the process and the test.
    void make_dir(const std::string& prefix) {
        dir = std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(platform::process_id()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // One run of quelvor-gui-host on `plugin` with the steps, at `scale` when
    // given, with further options of the host after them.
    static nlohmann::json run_gui_host(const std::string& plugin, const std::string& steps,
                                       const std::string& scale = "", const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {plugin, "--do", steps};
        if (!scale.empty()) {
            args.push_back("--scale");
            args.push_back(scale);
        }
        args.insert(args.end(), more.begin(), more.end());
        auto r = run_tool("quelvor-gui-host", args);
        EXPECT_EQ(r.exit_code, 0) << r.out;
        return nlohmann::json::parse(r.out);
    }
    static std::vector<nlohmann::json> events(const nlohmann::json& report, const std::string& kind) {
        std::vector<nlohmann::json> out;
        for (const auto& e : report["log"])
            if (e["event"] == kind) out.push_back(e);
        return out;
    }
    std::string file(const char* name) const { return platform::path_to_utf8(dir / name); }

    std::filesystem::path dir;
};

}  // namespace quelvor::testing
