// The shipped Pravolt.clap played by quelvor-host: notes, the stick, a pad
// loop of exactly two beats, and an output that never reaches full scale.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "wav.h"

#include "files/utf8_path.h"
#include "os/process.h"
#include "test_support/program_run.h"

namespace {

namespace fs = std::filesystem;

namespace qt = quelvor::platform::testing;

const std::string k_host =
    quelvor::platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name("quelvor-host"));
const std::string k_pravolt = QUELVOR_BINARY_DIR "/plugins/Pravolt.clap";

class PravoltHost : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pravolt-" + std::to_string(quelvor::platform::process_id()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Renders a note list and returns the host's report; the audio is in `audio`.
    nlohmann::json render(const std::string& notes, const std::vector<std::string>& extra = {}) {
        std::string list = quelvor::platform::path_to_utf8((dir / "in.notes")), wav = quelvor::platform::path_to_utf8((dir / "out.wav"));
        std::ofstream(dir / "in.notes") << notes;
        std::vector<std::string> argv{k_host, "render", k_pravolt, "--notes", list, "--out", wav,
                                      "--rate", "48000", "--block", "256", "--tempo", "120"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const qt::ProgramOutput r = qt::run_captured(argv);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        const std::string& out = r.out;
        std::string err;
        EXPECT_TRUE(qhost::read_wav(wav, audio, err)) << err;
        return nlohmann::json::parse(out);
    }
    fs::path dir;
    qhost::Audio audio;
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

TEST_F(PravoltHost, NotesPlayAndTheStickMorphsWithoutClicks) {
    auto j = render(
        "0 note 60 100 6\n0 note 64 90 6\n"
        "1 bend 10000\n1.5 bend 13000\n2 bend 16383\n3 cc 1 60\n3.5 cc 1 127\n4 bend 8192\n5 cc 1 0\n",
        {"--rt-check", "--tail", "0.5"});
    EXPECT_TRUE(j["finite"].get<bool>());
    EXPECT_EQ(j["rt"]["allocations"], 0);
    EXPECT_EQ(j["rt"]["frees"], 0);
    EXPECT_EQ(j["rt"]["locks"], 0);
    const auto& l = audio.channels[0];
    EXPECT_GT(rms(l, 0, 24000), 1e-3);  // the home sound
    // Moving the stick changes the sound smoothly: no step larger than the
    // signal itself moves between neighbouring samples.
    double peak = 0, step = 0;
    for (std::size_t i = 1; i < 6 * 24000; ++i) {
        peak = std::max(peak, static_cast<double>(std::fabs(l[i])));
        step = std::max(step, static_cast<double>(std::fabs(l[i] - l[i - 1])));
    }
    EXPECT_GT(peak, 0.01);
    EXPECT_LT(step, 0.5 * peak);
}

TEST_F(PravoltHost, APadHeldForTwoBeatsLoopsEveryTwoBeats) {
    // echo and space off so what follows the phrase is the loop alone
    render(
        "0 param echo 0\n0 param space 0\n"
        "0 note 36 110 2.1 10\n"
        "0 note 60 100 0.4\n0.5 note 67 100 0.4\n1 note 63 100 0.4\n1.5 note 70 100 0.4\n",
        {"--seconds", "6"});
    const auto& l = audio.channels[0];
    const std::size_t period = 48000;  // two beats at 120 bpm
    const std::size_t a = 3 * 24000;   // from beat 3 on only the loop plays
    double diff = 0, level = 0, other = 0;
    for (std::size_t i = a; i < a + period; ++i) {
        level += std::fabs(l[i]);
        diff += std::fabs(l[i] - l[i + period]);
        other += std::fabs(l[i] - l[i + period - 6000]);
    }
    EXPECT_GT(level / period, 1e-3);
    EXPECT_LT(diff, 0.02 * level);  // one loop later the same samples
    EXPECT_GT(other, 0.2 * level);  // and not at another distance
}

TEST_F(PravoltHost, LevelAndSoftClipStayBelowFullScale) {
    std::string notes = "0 param level 1\n0 param drive 1\n0 param wide 1\n";
    for (int k = 36; k < 84; k += 3) notes += "0 note " + std::to_string(k) + " 127 4\n";
    auto j = render(notes, {"--tail", "1"});
    EXPECT_TRUE(j["finite"].get<bool>());
    EXPECT_GT(j["peak"].get<double>(), 0.5);
    EXPECT_LT(j["peak"].get<double>(), 1.0);
}

}  // namespace
