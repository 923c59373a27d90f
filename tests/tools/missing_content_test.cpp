// quelvor-engine installed without the content the build makes (the tools on
// their own, in PREFIX/bin): a render of a kit or instrument it cannot find
// fails and names every place it looked, and only those, and plays once the
// content is where the tools' install puts it. A render with no state asks
// for the kit a new drum sampler starts with.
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
    const char* state;  // null: none given
    const char* library_variable;
    const char* content;  // the build's folder of it, and its folder under share/pravolt
};

const Case k_cases[] = {
    {"gurnick", R"({"kit_id":"starter-kit"})", "QUELVOR_KITS_DIR", "kits"},
    {"gurnick", nullptr, "QUELVOR_KITS_DIR", "kits"},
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
        SCOPED_TRACE(std::string(c.id) + (c.state ? " with a state" : " with none"));
        const fs::path out = dir / (std::string(c.id) + (c.state ? "" : "-no-state") + ".wav");
        pt::ProgramOptions options;
        options.environment = {{c.library_variable, path_to_utf8(library)},
                               {"QUELVOR_FACTORY_DIR", std::nullopt},
                               {"QUELVOR_PACKS_URL", packs}};
        std::vector<std::string> argv{path_to_utf8(prefix / "bin" / engine_name), "render", c.id,
                                      "--notes", path_to_utf8(notes), "--out", path_to_utf8(out)};
        if (c.state) argv.insert(argv.end(), {"--state", c.state});
        pt::ProgramOutput missing = pt::run_captured(argv, options);
        ASSERT_TRUE(missing.started) << missing.start_error;
        std::erase(missing.err, '\r');  // Windows' text-mode line ends
        EXPECT_EQ(missing.exit_code, 1) << missing.out;
        EXPECT_FALSE(fs::exists(out)) << "no silent render is written";
        // Every place, in the order they are searched, each named for what it is; none else.
        std::vector<std::string> places{path_to_utf8(library) + " (the library, " + c.library_variable + ")",
                                        path_to_utf8(prefix / share / c.content) + " (installed with the tools)"};
        if (std::string(c.id) == "gurnick") places.push_back(packs + " (kit packs; QUELVOR_PACKS_URL names another)");
        std::string named;
        for (const std::string& place : places) named += "\n  " + place;
        EXPECT_NE(missing.err.find(":" + named), std::string::npos) << missing.err;
        for (const fs::path& unused : {dir / share, prefix / local})
            EXPECT_EQ(missing.err.find(path_to_utf8(unused)), std::string::npos) << path_to_utf8(unused) << " is named in:\n" << missing.err;

        // The content where an install puts it: the same command plays.
        fs::create_directories(prefix / share);
        fs::copy(fs::path(QUELVOR_BINARY_DIR) / c.content, prefix / share / c.content, fs::copy_options::recursive);
        const pt::ProgramOutput played = pt::run_captured(argv, options);
        ASSERT_EQ(played.exit_code, 0) << played.err;
        const auto report = nlohmann::json::parse(played.out);
        EXPECT_GT(report["peak"].get<double>(), 0.1) << played.out;
        EXPECT_GT(report["rms"].get<double>(), 0.01) << played.out;
        fs::remove_all(prefix / share);
    }
}

}  // namespace
}  // namespace quelvor
