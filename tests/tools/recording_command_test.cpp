// The recording commands through quelvor-engine's command verb, with the
// library in a temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "dsp/sampled/recording/recording_fixture.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/json/json.h"
#include "support/run_tool.h"
#include "support/test_env.h"

namespace quelvor {
namespace {
namespace fs = std::filesystem;

// Builds a sampled instrument from a recorded take through one run of quelvor-engine, then adds a
// take to it through a second run. The runs share nothing but the library folder named by the
// environment variable, so the second must find on disk what the first wrote. Each reply is parsed
// from the tool's output, and the files are then looked up in the instrument's folder.
TEST(RecordingCommandVerb, FromRecordingThenAdd) {
    testing::TempDir temp("quelvor-rec-verb");
    testing::EnvVar library("QUELVOR_INSTRUMENTS_DIR", (temp.path() / "lib"));
    testing::TakeWriter w;
    w.silence(0.3);
    // Two notes with silence before, between and after them: 0.3 + 2 × (1.2 + 0.4) = 3.5 seconds
    // in all.
    for (int n : {52, 59}) {
        w.pluck(n, 1.2, 0.4f);
        w.silence(0.4);
    }
    const fs::path take = temp.path() / "nylon.flac";
    ASSERT_TRUE(write_flac(take, {w.samples}, 48000));

    auto made = testing::run_tool("quelvor-engine", {"command", "sampled", "sampled_from_recording",
                                                     json::write(json::Value{{"path", platform::path_to_utf8(take)}, {"family", "guitar"}})});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    auto doc = json::parse(made.out);
    ASSERT_TRUE(doc) << made.out;
    // No name is given in the arguments, so the folder takes its name from the file: nylon.flac
    // becomes lib/nylon.
    const fs::path folder = temp.path() / "lib" / "nylon";
    EXPECT_EQ((*doc)["reply"]["folder"], platform::path_to_utf8(folder));
    for (const char* f : {"recording.json", "source/take-01.flac", "instrument.json", "report.json"})
        EXPECT_TRUE(fs::exists(folder / f)) << f;

    // The command is given to the eq built-in here, so it has to work whichever built-in it's sent
    // through. The same file is added again and still counts as a second take.
    auto added = testing::run_tool("quelvor-engine", {"command", "eq", "sampled_recording_add",
                                                      json::write(json::Value{{"instrument", "nylon"}, {"path", platform::path_to_utf8(take)}})});
    ASSERT_EQ(added.exit_code, 0) << added.out;
    auto grown = json::parse(added.out);
    ASSERT_TRUE(grown);
    EXPECT_EQ((*grown)["reply"]["report"]["takes"], 2);
    EXPECT_TRUE(fs::exists(folder / "source/take-02.flac"));
}

}  // namespace
}  // namespace quelvor
