/*
 * Runs the transcription jobs on short sine tones written to temporary folders and checks the
 * replies they send. The jobs work on the calling thread, so a reply is already in the Replies
 * record when the call returns. The real network runs here too, which is why the tones are kept to
 * a second or less.
 */
#include "dsp/lurra/jobs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor::lurra {
namespace {

namespace fs = std::filesystem;

// The rate only sets the pitch step: n samples at `rate` last n / rate seconds.
std::vector<float> sine(std::size_t n, double rate) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = float(0.5 * std::sin(2 * 3.14159265358979 * 440.0 * i / rate));
    return x;
}

// The sender captures this object's address, so a Replies must stay in place for as long as its
// sender may be called.
struct Replies {
    std::vector<LurraJobResult> got;
    LurraReply sender() {
        return [this](LurraJobResult r) { got.push_back(std::move(r)); };
    }
};

TEST(LurraJobs, TakeNamesAndThreads) {
    // Bars of 2 s: 9 / 2 = 4.5, so the take starts within the fifth bar.
    EXPECT_EQ(take_name(9.0, 120, 4, 4), "Take at bar 5");
    EXPECT_EQ(take_name(0.0, 120, 4, 4), "Take at bar 1");
    // Three quarters at 0.5 s make bars of 1.5 s, and 3 s falls exactly on the start of the third.
    EXPECT_EQ(take_name(3.0, 120, 3, 4), "Take at bar 3");
    EXPECT_EQ(take_name(3.0, 120, 0, 0), "Take at bar 2");  // 0 counts as 1: 1/1 bars of 2 s
    EXPECT_EQ(take_name(std::nan(""), 120, 4, 4), "Take at bar 1");
    EXPECT_EQ(lurra_thread_count(12), 6u);
    EXPECT_EQ(lurra_thread_count(1), 1u);
    EXPECT_EQ(lurra_thread_count(0), 2u);
}

TEST(LurraJobs, FileJob) {
    testing::TempFolder dir;
    // The two lengths sit on either side of the file job's minimum. The files stay in the folder,
    // and the shorter one is read again at the end of this test.
    for (auto [n, ok] : {std::pair{2204u, false}, {2205u, true}}) {
        fs::path wav = dir / ("f" + std::to_string(n) + ".wav");
        ASSERT_TRUE(write_wav_file(wav, {sine(n, 22050)}, 22050));
        Replies r;
        transcribe_file_job(r.sender(), wav, "song", std::make_shared<LurraProgress>(), 96, 3, 4);
        // Checked for both outcomes: a refused file must not be followed by a second reply.
        ASSERT_EQ(r.got.size(), 1u);
        if (!ok) {
            ASSERT_TRUE(std::holds_alternative<JobFailed>(r.got[0]));
            EXPECT_EQ(std::get<JobFailed>(r.got[0]).error, "that file is too short to hold notes");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<JobTranscribed>(r.got[0]));
        const auto& t = std::get<JobTranscribed>(r.got[0]);
        EXPECT_EQ(t.state.kind, "file");
        EXPECT_EQ(t.state.name, "song");
        EXPECT_EQ(t.state.wav, platform::path_to_utf8(wav));
        EXPECT_EQ(t.state.bpm, 96.0);
        EXPECT_EQ(t.state.num, 3);
        EXPECT_NEAR(t.state.len_s, 2205.0 / 22050.0, 1e-9);
        EXPECT_EQ(t.audio->size(), 2205u);
        EXPECT_EQ(t.activations->frames, 8u);  // floor(2205 / 36164 x 142)
    }
    Replies bad;
    transcribe_path_job(bad.sender(), dir / "missing.wav", "t", std::make_shared<LurraProgress>());
    ASSERT_TRUE(std::holds_alternative<JobFailed>(bad.got.at(0)));
    EXPECT_EQ(std::get<JobFailed>(bad.got[0]).error.rfind("cannot open", 0), 0u);  // the decoder's text

    Replies again;
    // The same 2204 samples that the file job refused are accepted here.
    transcribe_path_job(again.sender(), dir / "f2204.wav", "tag-1", std::make_shared<LurraProgress>());
    ASSERT_TRUE(std::holds_alternative<JobReread>(again.got.at(0)));  // no minimum length
    EXPECT_EQ(std::get<JobReread>(again.got[0]).tag, "tag-1");
}

TEST(LurraJobs, TakeJobSavesIntoTheLurraFolder) {
    testing::TempFolder dir;
    // The variable belongs to the whole process, so it is cleared at the end of the test to keep
    // later tests out of this folder.
    quelvor::platform::set_environment_variable("QUELVOR_LURRA_DIR", quelvor::platform::path_to_utf8((dir / "takes")));
    EXPECT_EQ(lurra_folder(), dir / "takes");
    Replies r;
    transcribe_take_job(r.sender(), sine(48000, 48000), std::make_shared<LurraProgress>(), 48000, 120, 9.0, 4, 4);
    ASSERT_TRUE(std::holds_alternative<JobTranscribed>(r.got.at(0)));
    const auto& t = std::get<JobTranscribed>(r.got[0]);
    EXPECT_EQ(t.state.kind, "capture");
    EXPECT_EQ(t.state.name, "Take at bar 5");
    EXPECT_EQ(t.state.start, 9.0);
    EXPECT_EQ(fs::path(t.source).parent_path(), dir / "takes");
    EXPECT_EQ(platform::path_to_utf8(fs::path(t.source).filename()).rfind("take_", 0), 0u);
    EXPECT_TRUE(fs::exists(t.source));
    // One second of input, with a tolerance of 0.01 s, about 220 samples at 22050 Hz, for what the
    // resampling adds or drops at the edges.
    EXPECT_NEAR(t.state.len_s, 1.0, 0.01);

    auto stop = std::make_shared<LurraProgress>();
    // Cancelling before the job starts makes the outcome certain, with no race against the
    // network.
    stop->cancel = true;
    Replies s;
    transcribe_take_job(s.sender(), sine(4800, 48000), stop, 48000, 120, 0, 4, 4);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(s.got.at(0)));
    EXPECT_EQ(std::get<JobFailed>(s.got[0]).error, "stopped");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "takes"), fs::directory_iterator{}), 2);  // its WAV stays

    // A plain file standing where a parent folder is needed makes creating the folder fail on
    // every platform, whatever the user's rights.
    std::ofstream(dir / "file") << "x";
    quelvor::platform::set_environment_variable("QUELVOR_LURRA_DIR", quelvor::platform::path_to_utf8((dir / "file" / "sub")));
    Replies f;
    transcribe_take_job(f.sender(), sine(4800, 48000), std::make_shared<LurraProgress>(), 48000, 120, 0, 4, 4);
    ASSERT_TRUE(std::holds_alternative<JobFailed>(f.got.at(0)));
    // Only the start is compared, because the text after the colon comes from the system.
    EXPECT_EQ(std::get<JobFailed>(f.got[0]).error.rfind("cannot make " + platform::path_to_utf8((dir / "file" / "sub")) + ": ", 0), 0u);
    quelvor::platform::set_environment_variable("QUELVOR_LURRA_DIR", std::nullopt);
}

}  // namespace
}  // namespace quelvor::lurra
