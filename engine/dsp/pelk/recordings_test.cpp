/*
 * Tests the recording cache, range reading, and saving against real WAV files. Each test gets its
 * own temporary folder from the fixture, whose helpers write the input and give its path as text.
 * The cache belongs to the process and outlives a test, so tests that count entries must first
 * push out what earlier ones left. The saving test redirects the output folder through an
 * environment variable and unsets it at its end.
 */
#include "dsp/pelk/recordings.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "services/paths/paths.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh folder and removes it afterwards. The random name matters beyond
// tidiness: paths are cache keys, so a reused path could hit an entry from an earlier test.
class Recordings : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pelk_rec_" + random_id());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string wav(const std::string& name, AudioChannels ch, double rate) {
        const fs::path p = dir_ / name;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(write_wav_file(p, ch, rate).has_value());
        return platform::path_to_utf8(p);
    }
    // Channel c runs at (1 + c) times the base frequency, so the channels differ from each other.
    std::string tone(const std::string& name, double seconds, double rate, int channels = 1) {
        AudioChannels ch(static_cast<std::size_t>(channels),
                         std::vector<float>(static_cast<std::size_t>(seconds * rate)));
        for (std::size_t c = 0; c < ch.size(); ++c)
            for (std::size_t i = 0; i < ch[c].size(); ++i)
                ch[c][i] = 0.5f * static_cast<float>(std::sin(0.05 * static_cast<double>(i) * (1.0 + c)));
        return wav(name, ch, rate);
    }
    fs::path dir_;
};

TEST_F(Recordings, CacheReturnsOneEntryPerPathWithoutDecodingAgain) {
    const std::string p = tone("a.wav", 0.5, 8000);
    auto a = load_audio_cached(p);
    ASSERT_TRUE(a.has_value()) << a.error();
    fs::remove(p);  // a second decode would now fail
    auto b = load_audio_cached(p);
    ASSERT_TRUE(b.has_value());
    // The same pointer, not just equal samples: both calls must share one entry.
    EXPECT_EQ(a->get(), b->get());
    // 0.5 s at 8000 Hz; the cache keeps the file's own rate.
    EXPECT_EQ((*a)->audio.frames, 4000u);
    EXPECT_EQ((*a)->audio.sample_rate, 8000.0f);
    auto missing = load_audio_cached(platform::path_to_utf8((dir_ / "none.wav")));
    ASSERT_FALSE(missing.has_value());
    EXPECT_NE(missing.error().find("cannot open"), std::string::npos);
}

TEST_F(Recordings, CacheDropsOnlyTheOldestUnusedEntries) {
    // Fill the cache with entries no one else holds, so earlier tests' entries leave.
    std::vector<std::string> paths;
    for (int i = 0; i < 13; ++i) paths.push_back(tone("e" + std::to_string(i) + ".wav", 0.05, 8000));
    // The results aren't kept, so each entry is held by the list alone and may be dropped. After
    // these twelve loads the cache holds exactly paths 0 to 11.
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(load_audio_cached(paths[static_cast<std::size_t>(i)]).has_value());
    EXPECT_EQ(audio_cache_size(), 12u);
    // The thirteenth entry puts the list over its limit, and path 0, the oldest with no other
    // holder, leaves.
    auto newest = load_audio_cached(paths[12]);  // held: the oldest unused one goes
    ASSERT_TRUE(newest.has_value());
    EXPECT_EQ(audio_cache_size(), 12u);
    EXPECT_EQ(find_audio_cached(paths[0]), nullptr);
    EXPECT_NE(find_audio_cached(paths[1]), nullptr);

    // Every entry in use: none can go and the list grows past 12.
    std::vector<CachedAudioPtr> held;
    for (int i = 1; i < 13; ++i) held.push_back(find_audio_cached(paths[static_cast<std::size_t>(i)]));
    // Twelve held entries and this one, held by its own load, leave nothing to drop.
    auto extra = load_audio_cached(paths[0]);
    ASSERT_TRUE(extra.has_value());
    EXPECT_EQ(audio_cache_size(), 13u);
    for (const auto& h : held) EXPECT_NE(h, nullptr);
}

#ifndef _WIN32  // named pipes of POSIX
// Opening a FIFO for reading blocks until a writer comes, so without the check on the file type
// this test would hang rather than fail. The folder covers the other kind of path that exists but
// isn't a regular file.
TEST_F(Recordings, OnlyRegularFilesAreDecoded) {
    const fs::path fifo = dir_ / "pipe.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& p : {dir_, fifo}) {
        auto r = load_audio_cached(platform::path_to_utf8(p));
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "cannot open " + platform::path_to_utf8(p) + ": not a regular file");
    }
}
#endif

TEST_F(Recordings, RangesAreCutLimitedAndNamed) {
    // At 1000 Hz a sample index is a time in milliseconds, and 200 s is longer than the 120 s
    // limit.
    const std::string long_file = tone("long take.v1.wav", 200.0, 1000);
    // In order: no end, so the limit cuts 10 to 130 s; a negative start taken as 0; a start of the
    // wrong type taken as 0; arguments that aren't an object; a range of 0.05 s, below the 0.1 s
    // minimum; and a start past the file's end.
    struct Case {
        const char* args;
        double seconds;  // expected length, or -1 for the empty-range error
    } cases[] = {
        {R"({"start":10})", 120.0},
        {R"({"start":-5,"end":3})", 3.0},
        {R"({"start":"x","end":2.5})", 2.5},
        {R"(7)", 120.0},
        {R"({"start":30,"end":30.05})", -1},
        {R"({"start":300})", -1},
    };
    for (const Case& c : cases) {
        auto r = read_audio_range(long_file, json::parse(c.args).value());
        if (c.seconds < 0) {
            ASSERT_FALSE(r.has_value()) << c.args;
            EXPECT_EQ(r.error(), "that range of the file is empty");
            continue;
        }
        ASSERT_TRUE(r.has_value()) << c.args << r.error();
        ASSERT_EQ(r->channels.size(), 1u);
        // The tolerance is two samples at this rate, for rounding at both ends.
        EXPECT_NEAR(static_cast<double>(r->channels[0].size()) / r->sample_rate, c.seconds, 0.002) << c.args;
        EXPECT_EQ(r->name, "long take.v1");
    }
    // The range starts where asked: sample 10 s in is the file's sample at 10 s.
    auto r = read_audio_range(long_file, json::parse(R"({"start":10,"end":11})").value());
    ASSERT_TRUE(r.has_value());
    // Sample 5 of a range that starts at 10 s is sample 10,005 of the file.
    EXPECT_NEAR(r->channels[0][5], 0.5f * std::sin(0.05 * 10005.0), 1e-4);

    AudioChannels four(4, std::vector<float>(2000, 0.25f));
    // Opposite values in the first two channels make their average 0, so the mix below shows that
    // both were read and nothing else was added.
    four[1].assign(2000, -0.25f);
    auto q = read_audio_range(wav(".hidden", four, 1000), json::Value::object());
    ASSERT_TRUE(q.has_value()) << q.error();
    ASSERT_EQ(q->channels.size(), 2u);
    EXPECT_NEAR(q->channels[1][0], -0.25f, 1e-5);
    EXPECT_EQ(q->name, ".hidden");
    EXPECT_EQ(mix_pair_to_mono(q->channels), std::vector<float>(2000, 0.0f));

    // A null value isn't an object either, so the whole second is read.
    auto mono = read_audio_range(tone("m.wav", 1.0, 1000), json::Value());
    ASSERT_TRUE(mono.has_value());
    ASSERT_EQ(mono->channels.size(), 1u);
    EXPECT_EQ(mix_pair_to_mono(mono->channels), mono->channels[0]);
    EXPECT_TRUE(mix_pair_to_mono({}).empty());
}

TEST_F(Recordings, SavedRecordingsPeakAt089AndAreCached) {
    quelvor::platform::set_environment_variable("QUELVOR_PELKS_DIR", quelvor::platform::path_to_utf8((dir_ / "pelks")));
    EXPECT_EQ(pelks_dir(), dir_ / "pelks");
    AudioChannels ch = {std::vector<float>(800, 0.1f), std::vector<float>(800, -0.4f)};
    // The name shows both rules of the stem: the space becomes "_", and the underscores at the
    // ends go.
    auto saved = save_pelk_recording(ch, 8000, "__a b__");
    ASSERT_TRUE(saved.has_value()) << saved.error();
    const std::string file = platform::path_to_utf8(fs::path(*saved).filename());
    EXPECT_EQ(file.rfind("a_b_pelk_", 0), 0u) << file;
    EXPECT_EQ(file.size(), std::string("a_b_pelk_123456.wav").size());
    EXPECT_EQ(fs::path(*saved).parent_path(), dir_ / "pelks");
    ASSERT_NE(find_audio_cached(*saved), nullptr);
    auto back = decode_audio_file(*saved);
    ASSERT_TRUE(back.has_value());
    // The louder channel sets the gain, 0.89 / 0.4 = 2.225, and the quieter one follows with 0.1 *
    // 2.225 = 0.2225.
    EXPECT_NEAR(back->channels[1][10], -0.89f, 1e-5);
    EXPECT_NEAR(back->channels[0][10], 0.2225f, 1e-5);

    // This peak lies below the 0.00001 threshold, so the samples must come back without gain.
    AudioChannels quiet = {std::vector<float>(800, 0.000005f)};
    auto q = save_pelk_recording(quiet, 8000, "My take!");
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(platform::path_to_utf8(fs::path(*q).filename()).rfind("My_take_pelk_", 0), 0u);
    auto qb = decode_audio_file(*q);
    ASSERT_TRUE(qb.has_value());
    EXPECT_NEAR(qb->channels[0][0], 0.000005f, 1.5e-7);  // unscaled, to the 24-bit step

    EXPECT_EQ(pelk_file_stem("Grüße-1 über"), "Grüße-1_über");
    quelvor::platform::set_environment_variable("QUELVOR_PELKS_DIR", std::string(""));  // empty counts as not set
    EXPECT_EQ(pelks_dir().filename(), "Pelks");
    // Unset again, because the variable would otherwise last for the rest of the process.
    quelvor::platform::set_environment_variable("QUELVOR_PELKS_DIR", std::nullopt);
}

}  // namespace
}  // namespace quelvor
