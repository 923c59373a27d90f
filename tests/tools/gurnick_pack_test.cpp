// Kit packs end to end through the tools: quelvor-engine makes the starter
// kit's pack, installs it from a file:// endpoint by command, and a drum
// sampler whose library is empty installs its default kit and plays it once
// the kit has landed (quelvor-host, real-time pacing so the install can land
// while it plays).
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/run_tool.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

struct PackSetup {
    testing::TempFolder dir;
    fs::path kits = dir / "kits";
    fs::path packs = dir / "packs";
    testing::EnvVar kits_env{"QUELVOR_KITS_DIR", kits.c_str()};
    testing::EnvVar url_env{"QUELVOR_PACKS_URL", ("file://" + platform::path_to_utf8(packs)).c_str()};
    testing::EnvVar factory_env{"QUELVOR_FACTORY_DIR", ""};  // the build's own starter kit is not there
    PackSetup() {
        fs::create_directories(kits);
        auto r = run_tool("quelvor-engine", {"content", "pack", platform::path_to_utf8(packs)});
        EXPECT_EQ(r.exit_code, 0) << r.out;
    }
};

TEST(GurnickPacks, CommandInstallsThePackAndTheCatalogueShowsIt) {
    PackSetup s;
    auto index = nlohmann::json::parse(std::ifstream(s.packs / "index.json"));
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0]["bytes"].get<std::uint64_t>(), fs::file_size(s.packs / "starter-kit.zip"));
    EXPECT_EQ(index[0]["sha256"].get<std::string>().size(), 64u);

    auto listed = nlohmann::json::parse(run_tool("quelvor-engine", {"command", "gurnick", "gurnick_kits", R"({"online": true})"}).out);
    EXPECT_EQ(listed["reply"]["downloadable"][0]["id"], "starter-kit");
    auto r = run_tool("quelvor-engine", {"command", "gurnick", "gurnick_pack_install", R"({"id": "Starter Kit"})"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(nlohmann::json::parse(r.out)["reply"], nlohmann::json::parse(R"({"installing": "Starter Kit", "track": ""})"));
    ASSERT_TRUE(fs::exists(s.kits / "starter-kit/kit.json"));
    EXPECT_FALSE(fs::exists(s.kits / ".installing-starter-kit"));
    auto after = nlohmann::json::parse(run_tool("quelvor-engine", {"command", "gurnick", "gurnick_kits", "{}"}).out);
    EXPECT_EQ(after["reply"]["installed"][0]["id"], "starter-kit");
    EXPECT_TRUE(after["reply"]["downloadable"].empty());
    auto load = nlohmann::json::parse(run_tool("quelvor-engine", {"command", "gurnick", "gurnick_kit_load", R"({"kit": "starter-kit"})"}).out);
    EXPECT_EQ(load["state"], R"({"kit":)" + nlohmann::json(platform::path_to_utf8(s.kits / "starter-kit")).dump() + R"(,"kit_id":"starter-kit","pads":{},"mics":{},"samples":[]})");
}

TEST(GurnickPacks, EmptyLibraryInstallsTheDefaultKitAndPlaysIt) {
    PackSetup s;
    std::ostringstream g;
    // Eight seconds of hits: the kit lands while the render runs in real time,
    // and under a sanitizer its install and load take some seconds.
    for (int step = 0; step < 64; ++step) g << step * 0.25 << " note " << (step % 2 ? 38 : 36) << " 110 0.2\n";
    const fs::path notes = s.dir / "g.notes";
    std::ofstream(notes) << g.str();
    auto r = run_tool("quelvor-host", {"render", QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap", "--id", "com.quelvor.gurnick",
                                       "--notes", platform::path_to_utf8(notes), "--block", "256", "--realtime", "--threaded", "--out",
                                       platform::path_to_utf8((s.dir / "h.wav"))});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto rep = nlohmann::json::parse(r.out);
    EXPECT_TRUE(fs::exists(s.kits / "starter-kit/kit.json"));
    EXPECT_GE(rep["main_thread_callbacks"].get<int>(), 1);  // the rebuild the landed kit asked for
    EXPECT_TRUE(rep["finite"].get<bool>());
    EXPECT_GT(rep["peak"].get<double>(), 0.3);
}

}  // namespace
}  // namespace quelvor
