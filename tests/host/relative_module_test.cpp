// A plug-in module loaded by a relative path (a host given "./Pravolt.clap",
// a relative CLAP_PATH) still finds the build's factory content beside it:
// a new drum sampler starts on the starter kit of this build tree, named by
// its absolute path, also when the host changes folders after the load.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/utf8_path.h"
#include "host.h"
#include "support/test_env.h"
#include "test_support/program_run.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
namespace qt = platform::testing;

const fs::path k_build = platform::path_from_utf8(QUELVOR_BINARY_DIR);
const std::string k_gurnick = "com.quelvor.gurnick";

// The kit a saved drum-sampler state names (empty when the state has none).
std::string kit_of_saved_state(const std::string& bytes) {
    const auto saved = nlohmann::json::parse(bytes, nullptr, false);
    if (!saved.is_object() || !saved.contains("state") || !saved["state"].is_string()) return "not a saved state";
    const auto state = nlohmann::json::parse(saved["state"].get<std::string>(), nullptr, false);
    if (!state.is_object() || !state.contains("kit") || !state["kit"].is_string()) return "";
    return state["kit"].get<std::string>();
}

// Whether `kit` names this build's starter kit by an absolute path. (The
// build folder is given as a path on the drive the tests start on, which
// under wine is not that of the temporary folder.)
::testing::AssertionResult names_the_built_starter_kit(const std::string& kit) {
    static const fs::path built = fs::absolute(k_build / "kits" / "starter-kit");
    const fs::path p = platform::path_from_utf8(kit);
    std::error_code ec;
    if (p.is_absolute() && fs::equivalent(p, built, ec)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << kit << "\" is not " << platform::path_to_utf8(built);
}

// A user with no library of their own: only factory content can name a kit.
struct NoLibrary {
    testing::TempDir home{"quelvor-relative-module"};
    testing::TempDir kits{"quelvor-relative-module-kits"};
    std::vector<std::pair<std::string, std::optional<std::string>>> environment() const {
        return {{"HOME", platform::path_to_utf8(home.path())},
                {"XDG_CONFIG_HOME", std::nullopt},
                {"QUELVOR_SETTINGS_DIR", std::nullopt},
                {"QUELVOR_FACTORY_DIR", std::nullopt},
                {"QUELVOR_KITS_DIR", platform::path_to_utf8(kits.path())}};
    }
};

TEST(RelativeModule, TheHostGivenARelativePathFindsTheFactoryKit) {
    ASSERT_TRUE(fs::is_regular_file(k_build / "kits" / "starter-kit" / "kit.json")) << "the build writes the starter kit";
    const std::string host = platform::path_to_utf8(k_build / "bin" / qt::executable_name("quelvor-host"));
    for (const char* plugin : {"plugins/Quelvor-all.clap", "./plugins/Quelvor-all.clap"}) {
        SCOPED_TRACE(plugin);
        NoLibrary user;
        const std::string out = platform::path_to_utf8(user.home.path() / "state.bin");
        qt::ProgramOptions options;
        options.environment = user.environment();
        options.working_folder = k_build;
        const qt::ProgramOutput r = qt::run_captured({host, "save-state", plugin, "--id", k_gurnick, "--out", out}, options);
        ASSERT_TRUE(r.started) << r.start_error;
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        std::string bytes;
        ASSERT_TRUE(qhost::read_file(out, bytes));
        EXPECT_TRUE(names_the_built_starter_kit(kit_of_saved_state(bytes)));
    }
}

#ifndef _WIN32
// The loader names a program by its argv[0]: started as "bin/quelvor-engine"
// from the build folder, the engine harness still plays the factory kit.
TEST(RelativeModule, AProgramStartedByARelativePathFindsTheFactoryKit) {
    NoLibrary user;
    const std::string notes = platform::path_to_utf8(user.home.path() / "hits.notes");
    std::ofstream(platform::path_from_utf8(notes)) << "0 note 36 110 0.2\n0.5 note 38 115 0.2\n";
    const std::string wav = platform::path_to_utf8(user.home.path() / "hits.wav");
    qt::ProgramOptions options;
    options.environment = user.environment();
    options.working_folder = k_build;
    const qt::ProgramOutput r = qt::run_captured(
        {"bin/quelvor-engine", "render", "gurnick", "--notes", notes, "--state", R"({"kit_id":"starter-kit"})", "--out", wav},
        options);
    ASSERT_TRUE(r.started) << r.start_error;
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const auto report = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(report.is_object()) << r.out;
    EXPECT_GT(report["peak"].get<double>(), 0.3) << "the kick and snare of the factory kit sound";
}
#endif

// Restores the working folder.
struct WorkingFolder {
    fs::path was = fs::current_path();
    ~WorkingFolder() {
        std::error_code ec;
        fs::current_path(was, ec);
    }
};

// The same user for this process.
struct NoLibraryHere : NoLibrary {
    testing::EnvVar home_env{"HOME", home.path()};
    testing::EnvVar config{"XDG_CONFIG_HOME", nullptr};
    testing::EnvVar settings{"QUELVOR_SETTINGS_DIR", nullptr};
    testing::EnvVar factory{"QUELVOR_FACTORY_DIR", nullptr};
    testing::EnvVar kits_env{"QUELVOR_KITS_DIR", kits.path()};
};

TEST(RelativeModule, AFolderChangeAfterTheLoadKeepsTheFactoryKit) {
    NoLibraryHere user;
    ASSERT_FALSE(names_the_built_starter_kit(""));  // takes the build's folder before the test moves
    WorkingFolder restore;
    fs::current_path(k_build);
    qhost::Module m;
    std::string error;
    ASSERT_TRUE(m.load("./plugins/Quelvor-all.clap", error)) << error;
    // The host moves on before it makes an instance.
    fs::current_path(user.home.path());
    qhost::Host host;
    qhost::Instance in;
    ASSERT_TRUE(in.create(m, host, k_gurnick, error)) << error;
    std::string bytes;
    ASSERT_TRUE(in.save_state(bytes));
    EXPECT_TRUE(names_the_built_starter_kit(kit_of_saved_state(bytes)));
}

}  // namespace
}  // namespace quelvor
