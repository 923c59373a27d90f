// quelvor-engine installed without the content the build makes (the tools on
// their own, in PREFIX/bin): a render of a kit or instrument it cannot find
// fails and names every place it looked, and plays once the content is in
// one of them.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files/utf8_path.h"
#include "support/temp_folder.h"
#include "test_support/program_run.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
namespace pt = platform::testing;
using platform::path_to_utf8;

struct Case {
    const char* id;
    const char* state;
    const char* library_variable;
    const char* content;  // the build's folder of it, and its folder under share/pravolt
};

const Case k_cases[] = {
    {"gurnick", R"({"kit_id":"starter-kit"})", "QUELVOR_KITS_DIR", "kits"},
    {"sampled", R"({"id":"tine-keys"})", "QUELVOR_INSTRUMENTS_DIR", "instruments"},
};

TEST(MissingContent, AToolInstalledWithoutItSaysWhereItLookedAndPlaysOnceItIsThere) {
    testing::TempFolder dir;
    const fs::path prefix = dir / "prefix";
    const std::string engine_name = pt::executable_name("quelvor-engine");
    fs::create_directories(prefix / "bin");
    fs::copy_file(fs::path(QUELVOR_BINARY_DIR) / "bin" / engine_name, prefix / "bin" / engine_name);
    const fs::path library = dir / "library";
    fs::create_directories(library);
    const std::string packs = "file:///nonexistent/quelvor-missing-content-packs/";
    const fs::path notes = dir / "hits.notes";
    std::ofstream(notes) << "0 note 36 110 0.5\n0.5 note 60 100 0.5\n1 note 38 110 0.5\n1.5 note 48 100 0.5\n";
    const fs::path share = fs::path("share") / "pravolt", local = fs::path(".local") / share;

    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.id);
        const fs::path out = dir / (std::string(c.id) + ".wav");
        pt::ProgramOptions options;
        options.environment = {{c.library_variable, path_to_utf8(library)},
                               {"QUELVOR_FACTORY_DIR", std::nullopt},
                               {"QUELVOR_PACKS_URL", packs}};
        const std::vector<std::string> argv{path_to_utf8(prefix / "bin" / engine_name), "render", c.id, "--state", c.state,
                                            "--notes", path_to_utf8(notes), "--out", path_to_utf8(out)};
        const pt::ProgramOutput missing = pt::run_captured(argv, options);
        ASSERT_TRUE(missing.started) << missing.start_error;
        EXPECT_EQ(missing.exit_code, 1) << missing.out;
        EXPECT_FALSE(fs::exists(out)) << "no silent render is written";
        // Every place, in the order they are searched.
        std::vector<std::string> places{path_to_utf8(library), path_to_utf8(dir / share / c.content),
                                        path_to_utf8(prefix / share / c.content), path_to_utf8(prefix / local / c.content)};
        if (std::string(c.id) == "gurnick") places.push_back(packs);
        std::size_t at = 0;
        for (const std::string& place : places) {
            const std::size_t found = missing.err.find("\n  " + place + " (", at);
            EXPECT_NE(found, std::string::npos) << place << " is not named (in order) in:\n" << missing.err;
            if (found != std::string::npos) at = found;
        }

        // The content where an install puts it: the same command plays.
        fs::create_directories(prefix / share);
        fs::copy(fs::path(QUELVOR_BINARY_DIR) / c.content, prefix / share / c.content, fs::copy_options::recursive);
        const pt::ProgramOutput played = pt::run_captured(argv, options);
        ASSERT_EQ(played.exit_code, 0) << played.err;
        const auto report = nlohmann::json::parse(played.out);
        EXPECT_GT(report["peak"].get<double>(), 0.1) << played.out;
        EXPECT_GT(report["rms"].get<double>(), 0.01) << played.out;
    }
}

}  // namespace
}  // namespace quelvor
