// quelvor-wav-diff: the peak of the difference of two renders in dBFS, and
// its verdict against a limit (the Windows renders are held against Linux).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;

// Writes pairs of float WAV files into a temporary folder, runs quelvor-wav-diff on each pair and
// checks the exit code and the printed verdict. The reference is written once from a computed
// tone, so a second call gives the same samples and a case differs only by what is changed on
// purpose. The second file is overwritten before each comparison, so the runs have to stay in
// sequence. Exit code 0 means within the limit, 1 means different, and 2 means no comparison was
// possible.
qhost::Audio tone(std::size_t frames, std::size_t channels = 2) {
    qhost::Audio a;
    a.channels.assign(channels, std::vector<float>(frames));
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < frames; ++i)
            a.channels[c][i] = 0.5f * static_cast<float>(std::sin(0.01 * static_cast<double>(i) + static_cast<double>(c)));
    return a;
}

TEST(WavDiff, PeakDifferenceAgainstTheLimit) {
    quelvor::testing::TempFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string ref = quelvor::platform::path_to_utf8(dir / "ref.wav");
    std::string err;
    ASSERT_TRUE(qhost::write_wav_float(ref, tone(4800), err)) << err;

    struct Case {
        const char* name;
        qhost::Audio other;
        int exit_code;
        const char* says;  // part of the printed verdict
    };
    // The changed sample sits in the second channel, so comparing the first channel alone would
    // miss it.
    auto nudged = [](float by, std::size_t at) {
        qhost::Audio a = tone(4800);
        a.channels[1][at] += by;
        return a;
    };
    // Comparisons with a NaN are false, so a plain search for the largest difference could pass
    // over it.
    auto with_nan = tone(4800);
    with_nan.channels[0][100] = std::numeric_limits<float>::quiet_NaN();
    auto longer = tone(4800);
    // The first 4800 frames stay identical; only the extra one can fail the case.
    for (auto& ch : longer.channels) ch.push_back(0.25f);
    const Case cases[] = {
        {"identical", tone(4800), 0, "-inf dBFS"},
        {"one sample 2^-20 off (about -120 dBFS)", nudged(std::ldexp(1.0f, -20), 4799), 0, "same"},
        {"one sample 1e-4 off (-80 dBFS)", nudged(1e-4f, 0), 1, "DIFFERENT"},
        {"a NaN", with_nan, 1, "nan"},
        {"one frame longer, not silent", longer, 1, "lengths differ"},
        {"mono against stereo", tone(4800, 1), 2, ""},
    };
    for (const Case& c : cases) {
        const std::string other = quelvor::platform::path_to_utf8(dir / "other.wav");
        ASSERT_TRUE(qhost::write_wav_float(other, c.other, err)) << err;
        auto run = run_tool("quelvor-wav-diff", {ref, other, "--max-db", "-100"});
        EXPECT_EQ(run.exit_code, c.exit_code) << c.name << ": " << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << ": " << run.out;
    }
    // The limit is the caller's: -80 dBFS passes at -60.
    const std::string other = quelvor::platform::path_to_utf8(dir / "other.wav");
    ASSERT_TRUE(qhost::write_wav_float(other, nudged(1e-4f, 0), err)) << err;
    // The same pair fails at -100 in the table above.
    EXPECT_EQ(run_tool("quelvor-wav-diff", {ref, other, "--max-db", "-60"}).exit_code, 0);
    EXPECT_EQ(run_tool("quelvor-wav-diff", {ref, quelvor::platform::path_to_utf8(dir / "missing.wav")}).exit_code, 2);
    EXPECT_EQ(run_tool("quelvor-wav-diff", {ref}).exit_code, 2);
}

}  // namespace
