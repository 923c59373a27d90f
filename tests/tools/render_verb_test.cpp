// quelvor-engine render: any built-in through its operations into a WAV.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;
namespace fs = std::filesystem;

TEST(RenderVerb, InstrumentsAndEffectsRenderToWav) {
    fs::path dir = fs::temp_directory_path() / ("render-verb-" + std::to_string(quelvor::platform::process_id()));
    fs::create_directories(dir);
    std::string notes = quelvor::platform::path_to_utf8((dir / "a.notes")), wav = quelvor::platform::path_to_utf8((dir / "out.wav"));
    std::ofstream(notes) << "0 note 57 100 1\n0.5 param level_db -12\n";

    auto synth = run_tool("quelvor-engine", {"render", "vasp", "--notes", notes, "--out", wav, "--tail", "0.5"});
    ASSERT_EQ(synth.exit_code, 0) << synth.out;
    auto j = nlohmann::json::parse(synth.out);
    EXPECT_EQ(j["frames"], 48000);  // one beat at 120 plus half a second
    EXPECT_TRUE(j["finite"].get<bool>());
    EXPECT_GT(j["peak"].get<double>(), 0.01);
    qhost::Audio a;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(wav, a, err)) << err;
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.frames(), 48000u);

    auto fx = run_tool("quelvor-engine", {"render", "limiter", "--input-sine", "1000", "--seconds", "0.25", "--out", wav,
                                          "--params", R"({"ceiling_db":-12,"gain_db":12})"});
    ASSERT_EQ(fx.exit_code, 0) << fx.out;
    auto k = nlohmann::json::parse(fx.out);
    EXPECT_LT(k["peak"].get<double>(), 0.26);  // held under its -12 dB ceiling
    EXPECT_GT(k["latency"].get<int>(), 0);

    for (const char* id : {"ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"}) {
        auto r = run_tool("quelvor-engine", {"render", id, "--input-sine", "220", "--seconds", "0.3", "--out", wav});
        ASSERT_EQ(r.exit_code, 0) << id;
        auto rep = nlohmann::json::parse(r.out);
        EXPECT_TRUE(rep["finite"].get<bool>()) << id;
        EXPECT_GT(rep["peak"].get<double>(), 0.0) << id;
    }

    EXPECT_EQ(run_tool("quelvor-engine", {"render", "no_such_builtin", "--out", wav}).exit_code, 1);
    EXPECT_EQ(run_tool("quelvor-engine", {"render", "vasp"}).exit_code, 2);                  // no --out
    EXPECT_EQ(run_tool("quelvor-engine", {"render", "vasp", "--out", wav, "--params", "[1]"}).exit_code, 2);
    fs::remove_all(dir);
}

}  // namespace
