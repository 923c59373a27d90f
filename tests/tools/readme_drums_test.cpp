// The README's drum-kit example, run as it is written from a checkout with a
// build in build/: it plays the groove it ships, and every hit of the groove
// is heard (the render without that one hit differs where it falls).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "files/utf8_path.h"
#include "support/temp_folder.h"
#include "test_support/program_run.h"
#include "wav.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
namespace qt = platform::testing;
using platform::path_to_utf8;

std::string read_text(const fs::path& p) {
    std::stringstream s;
    s << std::ifstream(p, std::ios::binary).rdbuf();
    return s.str();
}

// The README's command that renders the drum kit, continuation lines and all.
std::string readme_drum_command() {
    std::istringstream in(read_text(fs::path(QUELVOR_SOURCE_DIR) / "README.md"));
    std::string line, command;
    while (std::getline(in, line)) {
        if (command.empty() && line.find("quelvor-engine render gurnick") == std::string::npos) continue;
        const std::size_t text = line.find_first_not_of(' ');
        if (text == std::string::npos) break;
        command += line.substr(text) + "\n";
        if (line.back() != '\\') break;
    }
    return command;
}

// The peak of a - b over frames [from, to).
float peak_difference(const qhost::Audio& a, const qhost::Audio& b, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t c = 0; c < std::min(a.channels.size(), b.channels.size()); ++c)
        for (std::size_t f = from; f < std::min({to, a.frames(), b.frames()}); ++f)
            peak = std::max(peak, std::fabs(a.channels[c][f] - b.channels[c][f]));
    return peak;
}

TEST(ReadmeDrums, TheExampleRunsAsWrittenAndEveryHitOfItsGrooveSounds) {
#ifdef _WIN32
    GTEST_SKIP() << "the README's commands are for a Linux shell";
#else
    const std::string command = readme_drum_command();
    ASSERT_NE(command.find("--notes demo/groove.notes"), std::string::npos) << command;
    // A checkout as the README has it: the build in build/, the demo files beside it.
    testing::TempFolder checkout;
    fs::create_directory_symlink(QUELVOR_BINARY_DIR, checkout / "build");
    fs::create_directory_symlink(fs::path(QUELVOR_SOURCE_DIR) / "demo", checkout / "demo");
    testing::TempFolder library;  // your own kits: none
    qt::ProgramOptions options;
    options.working_folder = checkout.path();
    options.environment = {{"QUELVOR_KITS_DIR", path_to_utf8(library.path())}, {"QUELVOR_FACTORY_DIR", std::nullopt}};
    const qt::ProgramOutput run = qt::run_captured({"bash", "-c", command}, options);
    ASSERT_EQ(run.exit_code, 0) << command << run.err;
    qhost::Audio full;
    std::string error;
    ASSERT_TRUE(qhost::read_wav(path_to_utf8(checkout / "drums.wav"), full, error)) << error;
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_TRUE(report["finite"].get<bool>());
    EXPECT_GT(report["peak"].get<double>(), 0.3);
    EXPECT_LT(report["peak"].get<double>(), 1.0);

    // Each hit, left out: the render differs in the 100 ms after it by more than -30 dBFS.
    std::vector<std::string> hits;
    std::istringstream notes(read_text(fs::path(QUELVOR_SOURCE_DIR) / "demo" / "groove.notes"));
    for (std::string line; std::getline(notes, line);)
        if (!line.empty() && line[0] != '#') hits.push_back(line);
    ASSERT_GE(hits.size(), 32u);
    const std::string engine = path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name("quelvor-engine"));
    const std::string seconds = std::to_string(static_cast<double>(full.frames()) / full.rate);
    for (std::size_t k = 0; k < hits.size(); ++k) {
        SCOPED_TRACE(hits[k]);
        std::string rest;
        for (std::size_t j = 0; j < hits.size(); ++j)
            if (j != k) rest += hits[j] + "\n";
        std::ofstream(checkout / "rest.notes") << rest;
        const qt::ProgramOutput minus_run =
            qt::run_captured({engine, "render", "gurnick", "--state", R"({"kit_id":"starter-kit"})", "--notes",
                              path_to_utf8(checkout / "rest.notes"), "--seconds", seconds, "--out",
                              path_to_utf8(checkout / "rest.wav")},
                             options);
        ASSERT_EQ(minus_run.exit_code, 0) << minus_run.err;
        qhost::Audio minus;
        ASSERT_TRUE(qhost::read_wav(path_to_utf8(checkout / "rest.wav"), minus, error)) << error;
        const double beat = std::stod(hits[k]);
        const auto at = static_cast<std::size_t>(std::llround(beat * 0.5 * full.rate));  // 120 BPM
        EXPECT_GT(peak_difference(full, minus, at, at + static_cast<std::size_t>(0.1 * full.rate)), 0.0316f);
    }
#endif
}

}  // namespace
}  // namespace quelvor
