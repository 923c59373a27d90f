// The stem splitter through quelvor-engine: an offline render plays stems a
// state names in place of the track, and the commands run in one process.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "services/audio/wav_writer.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;

TEST(FenloweTools, AnOfflineRenderPlaysTheStemMixInsideTheSplitAndTheTrackOutside) {
    quelvor::testing::TempFolder dir;
    // In frames: the split covers 24000 up to but not including 72000 of a 96000-frame render, so
    // the track is heard for half a second on either side of it.
    constexpr std::size_t rate = 48000, start = 24000, frames = 48000;
    std::vector<std::vector<float>> stems_l(4), stems_r(4);
    nlohmann::json files = nlohmann::json::array();
    for (int k = 0; k < 4; ++k) {
        stems_l[k].resize(frames);
        stems_r[k].resize(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            // Each stem gets its own pitch, 110 to 440 Hz on the left and 70 to 280 Hz on the
            // right, so a missing stem or swapped channels would show. Four stems at 0.2 sum to at
            // most 0.8, which stays under full scale.
            stems_l[k][i] = 0.2f * std::sin(2.0f * 3.14159265f * 110.0f * (k + 1) * i / rate);
            stems_r[k][i] = 0.1f * std::cos(2.0f * 3.14159265f * 70.0f * (k + 1) * i / rate);
        }
        const auto path = dir / ("stem" + std::to_string(k) + ".wav");
        ASSERT_TRUE(quelvor::write_wav_file(path, {stems_l[k], stems_r[k]}, rate));
        files.push_back(quelvor::platform::path_to_utf8(path));
    }
    const nlohmann::json state = {{"id", "fnw_render"}, {"name", "Song"}, {"files", files},
                                  {"start", start},     {"sr", 48000.0},   {"frames", frames}};
    const std::string out = quelvor::platform::path_to_utf8((dir / "out.wav"));
    auto r = run_tool("quelvor-engine", {"render", "fenlowe", "--input-sine", "440", "--seconds", "2", "--tail", "0",
                                         "--state", state.dump(), "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // The same render without a state gives the plain track to compare against outside the split.
    auto track = run_tool("quelvor-engine", {"render", "fenlowe", "--input-sine", "440", "--seconds", "2", "--tail",
                                             "0", "--out", quelvor::platform::path_to_utf8((dir / "track.wav"))});
    ASSERT_EQ(track.exit_code, 0);
    qhost::Audio a, t;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(out, a, err)) << err;
    ASSERT_TRUE(qhost::read_wav(quelvor::platform::path_to_utf8((dir / "track.wav")), t, err)) << err;
    ASSERT_EQ(a.frames(), 2 * rate);
    double worst_inside = 0, worst_outside = 0;
    for (std::size_t i = 0; i < a.frames(); ++i) {
        // Stem frame 0 belongs at render frame 24000, hence i - start below.
        if (i >= start && i < start + frames) {
            float want_l = 0, want_r = 0;
            for (int k = 0; k < 4; ++k) {
                want_l += stems_l[k][i - start];
                want_r += stems_r[k][i - start];
            }
            // Only the largest error is kept, so a wrong render fails once rather than for
            // thousands of frames.
            worst_inside = std::max({worst_inside, std::fabs(double(a.channels[0][i]) - want_l),
                                     std::fabs(double(a.channels[1][i]) - want_r)});
        } else {
            worst_outside = std::max({worst_outside, std::fabs(double(a.channels[0][i]) - t.channels[0][i]),
                                      std::fabs(double(a.channels[1][i]) - t.channels[1][i])});
        }
    }
    EXPECT_LT(worst_inside, 4.0 / 32767.0);  // one 16-bit step per stem
    // Exactly zero, not merely close: outside its range the split must leave the samples as the
    // render without a state has them.
    EXPECT_EQ(worst_outside, 0.0);
}

TEST(FenloweTools, CommandsRunInOneProcessAtTheEngineRate) {
    // --then adds further commands to the same run. The status in the middle can report true only
    // if the recording begun by the first command is still alive.
    auto r = run_tool("quelvor-engine", {"command", "fenlowe", "fenlowe_record", R"({"on":true})", "--rate", "44100",
                                         "--then", "fenlowe_status", "--then", "fenlowe_record", R"({"on":false})"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    std::vector<nlohmann::json> replies;
    std::size_t at = 0;
    // One line of JSON comes back per command, in the order given.
    while (at < r.out.size()) {
        const std::size_t end = r.out.find('\n', at);
        replies.push_back(nlohmann::json::parse(r.out.substr(at, end - at)));
        at = end + 1;
    }
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[0]["reply"]["recording"], true);
    EXPECT_EQ(replies[1]["reply"]["recording"], true);
    EXPECT_EQ(replies[2]["reply"]["recording"], false);
    // The state is JSON inside a string, so it is parsed a second time. An equal id shows that
    // stopping stayed in the session the recording began.
    const auto id = nlohmann::json::parse(replies[0]["state"].get<std::string>())["id"];
    EXPECT_EQ(nlohmann::json::parse(replies[2]["state"].get<std::string>())["id"], id);
}

TEST(FenloweTools, AClassicSplitOfAFileReachesDoneAndLandsItsStems) {
    quelvor::testing::TempFolder dir;
    const auto song = dir / "tune.wav";
    quelvor::AudioChannels audio(2, std::vector<float>(44100 * 2));
    for (std::size_t i = 0; i < audio[0].size(); ++i) audio[0][i] = audio[1][i] = 0.3f * std::sin(0.02f * i);
    ASSERT_TRUE(quelvor::write_wav_file(song, audio, 44100));
    // The tool is a child process that takes this setting from the environment, so the variable
    // has to be set before the run.
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", quelvor::platform::path_to_utf8((dir / "stems")));
    // dump() quotes and escapes the path; pasted in raw, the backslashes of a Windows path would
    // make broken JSON.
    const std::string args = R"({"method":"classic","file":)" + nlohmann::json(quelvor::platform::path_to_utf8(song)).dump() + R"(,"name":"Tune"})";
    // A state with an id: the processor prepared at 44.1 kHz gives its live session that rate.
    const std::string state = R"({"id":"fnw_tool01","name":"","start":0,"sr":0,"frames":0})";
    auto r = run_tool("quelvor-engine",
                      {"command", "fenlowe", "fenlowe_split", args, "--state", state, "--rate", "44100", "--wait", "120"});
    // Cleared before the first ASSERT after the run, since a failed ASSERT returns at once and
    // would leave the variable set for later tests.
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", std::nullopt);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    // Takes the last line. Searching from size() - 2 steps over the closing newline: in "a\nb\n",
    // 4 characters, it finds the newline at 1 and leaves "b\n". With a single line rfind gives
    // npos, and npos + 1 is 0, so the whole text is parsed.
    const auto last = nlohmann::json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    EXPECT_EQ(last["reply"]["stage"], "done");
    EXPECT_EQ(last["reply"]["landed"], true);
    EXPECT_EQ(last["reply"]["progress"], 1.0);
    ASSERT_EQ(last["reply"]["stems"]["files"].size(), 4u);
    for (const auto& f : last["reply"]["stems"]["files"]) {
        qhost::Audio a;
        std::string err;
        ASSERT_TRUE(qhost::read_wav(f.get<std::string>(), a, err)) << err;
        EXPECT_EQ(a.frames(), 88200u);
    }
    EXPECT_EQ(last["reply"]["stems"]["seconds"], 2.0);
}

TEST(FenloweTools, TheStandInModelSplitsThroughTheModelPath) {
    quelvor::testing::TempFolder dir;
    const auto song = dir / "tune.wav";
    quelvor::AudioChannels audio(2, std::vector<float>(44100));
    for (std::size_t i = 0; i < audio[0].size(); ++i) audio[0][i] = audio[1][i] = 0.3f * std::sin(0.02f * i);
    ASSERT_TRUE(quelvor::write_wav_file(song, audio, 44100));
    const auto model = dir / "fenlowe-1.bin";
    // The model has to be on disk before the split that QUELVOR_FENLOWE_MODEL sends to it.
    ASSERT_EQ(run_tool("quelvor-engine", {"stand-in-model", quelvor::platform::path_to_utf8(model)}).exit_code, 0);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8(model));
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", quelvor::platform::path_to_utf8((dir / "stems")));
    const std::string args = R"({"file":)" + nlohmann::json(quelvor::platform::path_to_utf8(song)).dump() + R"(})";
    const std::string state = R"({"id":"fnw_tool02","name":"","start":0,"sr":0,"frames":0})";
    auto r = run_tool("quelvor-engine",
                      {"command", "fenlowe", "fenlowe_split", args, "--state", state, "--rate", "44100", "--wait", "120"});
    // A model file that is not one is refused with the parser's text.
    std::ofstream(dir / "bad.bin") << "GQSPLIT1";
    // The unnamed stream above closes its file at the end of its own statement, so the bad model
    // is complete before the next run reads it.
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8((dir / "bad.bin")));
    auto bad = run_tool("quelvor-engine", {"command", "fenlowe", "fenlowe_split", args, "--wait", "60"});
    // Both runs are over here, and their checks wait until the variables are gone, so a failure
    // can't hand them to a later test.
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", std::nullopt);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", std::nullopt);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    const auto last = nlohmann::json::parse(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1));
    EXPECT_EQ(last["reply"]["stage"], "done");
    EXPECT_EQ(last["reply"]["stems"]["files"].size(), 4u);
    const auto failed = nlohmann::json::parse(bad.out.substr(bad.out.rfind('\n', bad.out.size() - 2) + 1));
    EXPECT_EQ(failed["reply"]["stage"], "stopped");
    EXPECT_EQ(failed["reply"]["error"], "not a Gurnick splitter model");
}

}  // namespace

