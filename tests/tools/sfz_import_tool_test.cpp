// The generated Tine Keys' SFZ imported through the engine harness's command
// verb plays like the native instrument.
#include <cmath>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/audio/decode_audio_file.h"
#include "files/utf8_path.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;

// Adjacent literals are joined at compile time, so QUELVOR_BINARY_DIR has to expand to a quoted
// string.
const std::string k_instruments = QUELVOR_BINARY_DIR "/instruments";

TEST(SfzImportTool, TineKeysSfzImportsAndPlaysLikeTheNativeInstrument) {
    ASSERT_TRUE(fs::exists(k_instruments + "/tine-keys/tine-keys.sfz")) << "the build writes the instruments";
    testing::TempFolder dir;
    fs::path lib = dir / "lib";
    // Points the engine's instrument folder into the temp folder; the imported instrument is read
    // back from there as lib/tine-sfz, the id given below.
    testing::EnvVar env("QUELVOR_INSTRUMENTS_DIR", lib);
    const std::string args = nlohmann::json{{"path", k_instruments + "/tine-keys/tine-keys.sfz"}, {"id", "tine-sfz"}}.dump();
    auto imported = run_tool("quelvor-engine", {"command", "sampled", "sampled_import_sfz", args});
    ASSERT_EQ(imported.exit_code, 0) << imported.out;
    auto reply = nlohmann::json::parse(imported.out)["reply"];
    // Must stop the test on failure, since the checks below index element 0.
    ASSERT_EQ(reply["imported"].size(), 1u) << imported.out;
    EXPECT_EQ(reply["imported"][0]["license"], "CC0-1.0");
    // Needs an empty object: a missing key would read as null and fail too.
    EXPECT_EQ(reply["imported"][0]["report"]["skipped"], nlohmann::json::object());

    // The temporary stream closes at the end of this statement, so the notes are on disk before
    // render runs.
    std::ofstream(dir / "n.notes") << "0 note 60 90 1\n0.2 note 67 70 0.8\n";
    // Returns the first channel only, or an empty vector if decoding fails. It uses EXPECT because
    // ASSERT's bare return won't compile in a lambda that returns a value.
    auto render = [&](const std::string& id, const std::string& folder) {
        fs::path out = dir / (id + ".wav");
        auto r = run_tool("quelvor-engine", {"render", "sampled", "--notes", platform::path_to_utf8((dir / "n.notes")), "--state",
                                             nlohmann::json{{"instrument", folder}}.dump(), "--seconds", "1", "--out",
                                             platform::path_to_utf8(out)});
        EXPECT_EQ(r.exit_code, 0) << r.out;
        Result<DecodedAudio> audio = decode_audio_file(out);
        EXPECT_TRUE(audio) << id;
        return audio ? audio->channels.at(0) : std::vector<float>{};
    };
    std::vector<float> native = render("native", k_instruments + "/tine-keys");
    std::vector<float> sfz = render("sfz", platform::path_to_utf8((lib / "tine-sfz")));
    ASSERT_EQ(native.size(), sfz.size());
    // Keeps the 40000-sample loop in bounds and rejects two empty renders, which would pass the
    // size comparison.
    ASSERT_GT(native.size(), 40000u);
    // Same samples, roots and loops: the two renders agree sample by sample
    // (a pitch apart by 3 cents would drift a quarter cycle apart here).
    double energy = 0, diff = 0;
    for (std::size_t i = 0; i < 40000; ++i) {
        energy += double(native[i]) * native[i];
        diff += double(native[i] - sfz[i]) * (native[i] - sfz[i]);
    }
    // Two silent renders would match perfectly and divide zero by zero. The floor of 1.0 over
    // 40000 samples means an RMS above 0.005.
    ASSERT_GT(energy, 1.0);
    // Relative RMS error under 5%: with energy 400, diff must stay below 1.
    EXPECT_LT(std::sqrt(diff / energy), 0.05);
}

}  // namespace
}  // namespace quelvor
