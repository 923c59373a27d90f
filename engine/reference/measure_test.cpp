// Measuring a reference song from its file.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "reference/measure.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor::reference {
namespace {

// The channels take successive draws from one generator, so they differ from each other. The same
// seed with another rms gives the same noise at another level, which the gain comparison below
// depends on.
AudioChannels noise(std::size_t channels, std::size_t frames, float rms, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, rms);
    AudioChannels a(channels);
    for (auto& c : a)
        for (std::size_t i = 0; i < frames; ++i) c.push_back(std::clamp(d(gen), -1.0f, 1.0f));
    return a;
}

// Goes through a real WAV file so that the tests cover decoding as well as measuring. The returned
// path is UTF-8, as make_reference_entry expects.
std::string write(const testing::TempFolder& dir, const std::string& name, const AudioChannels& a, double rate = 48000) {
    const std::string path = platform::path_to_utf8((dir / name));
    EXPECT_TRUE(write_wav_file(path, a, rate).has_value());
    return path;
}

TEST(ReferenceMeasure, RefusesShortAndSilentFiles) {
    testing::TempFolder dir;
    // 43200 frames at 48000 Hz are 0.9 s; the file of exactly one second further down is the first
    // length accepted.
    auto shorter = make_reference_entry(write(dir, "short.wav", noise(2, 43200, 0.1f, 1)));
    ASSERT_FALSE(shorter);
    EXPECT_EQ(shorter.error(), "that file is shorter than a second: a reference needs to be a piece of music");
    EXPECT_TRUE(make_reference_entry(write(dir, "second.wav", noise(2, 48000, 0.1f, 1))));
    auto silent = make_reference_entry(write(dir, "silent.wav", AudioChannels(2, std::vector<float>(96000, 0.0f))));
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), "that file is silent");
    // About -75 LUFS.
    auto quiet = make_reference_entry(write(dir, "quiet.wav", noise(2, 96000, 0.00013f, 2)));
    ASSERT_FALSE(quiet);
    EXPECT_EQ(quiet.error(), "that file is silent");
    EXPECT_FALSE(make_reference_entry(platform::path_to_utf8((dir / "missing.wav"))));
    // Calls the measurement directly, since this case needs audio without channels and no file at
    // all.
    auto none = measure_reference("x.wav", DecodedAudio{{}, 48000});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "that file has no audio channels");
}

TEST(ReferenceMeasure, MonoSongIsNarrowAndCorrelated) {
    testing::TempFolder dir;
    auto e = make_reference_entry(write(dir, "mono.wav", noise(1, 5 * 48000, 0.1f, 3)));
    ASSERT_TRUE(e) << e.error();
    const Profile& p = *e->profile;
    EXPECT_EQ(e->name, "mono");
    // One channel stands in for both sides, so each band has no side signal and sits exactly on
    // the -60 floor.
    for (std::size_t b = 0; b < 30; ++b) {
        EXPECT_EQ(p.correlation[b], 1.0f) << b;
        EXPECT_EQ(p.width_db[b], -60.0f) << b;
    }
    EXPECT_EQ(p.low_correlation, 1.0);
    EXPECT_EQ(p.width_overall_db, -60.0);
    // Same seed at half the amplitude: loudness drops by 20 log10(2) = 6.02 dB, while the crest, a
    // ratio of peak to average, stays put.
    auto softer = make_reference_entry(write(dir, "softer.wav", noise(1, 5 * 48000, 0.05f, 3)));
    ASSERT_TRUE(softer);
    EXPECT_NEAR(softer->profile->integrated_lufs, p.integrated_lufs - 6.02, 0.02);
    EXPECT_NEAR(p.crest_db, softer->profile->crest_db, 0.02);
    EXPECT_EQ(p.band_hz.size(), 30u);
    EXPECT_EQ(p.duration_s, 5.0);
    EXPECT_EQ(p.short_term_lufs.size(), 3u);  // (50 - 30) / 10 + 1
    // Rounding again changes nothing, which shows that the stored loudness already has two
    // decimals.
    EXPECT_EQ(std::round(p.integrated_lufs * 100) / 100, p.integrated_lufs);
}

TEST(ReferenceMeasure, ShortTermCurveAndLoudPassages) {
    testing::TempFolder dir;
    auto twenty = make_reference_entry(write(dir, "twenty.wav", noise(2, 20 * 48000, 0.1f, 4)));
    ASSERT_TRUE(twenty);
    EXPECT_EQ(twenty->profile->short_term_lufs.size(), 18u);  // (200 - 30) / 10 + 1
    // Two seconds are 20 blocks, fewer than one window of 30, so the curve is a single value over
    // the whole song.
    auto two = make_reference_entry(write(dir, "two.wav", noise(2, 2 * 48000, 0.1f, 5)));
    ASSERT_TRUE(two);
    EXPECT_EQ(two->profile->short_term_lufs.size(), 1u);

    // A quiet 1 kHz intro and a loud 100 Hz chorus: the spectrum is the chorus's.
    AudioChannels song(2);
    // Ten seconds of each tone, the same in both channels.
    for (std::size_t i = 0; i < 20 * 48000; ++i) {
        const bool chorus = i >= 10 * 48000;
        const double hz = chorus ? 100.0 : 1000.0, a = chorus ? 0.5 : 0.02;
        const auto v = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
        song[0].push_back(v);
        song[1].push_back(v);
    }
    auto e = make_reference_entry(write(dir, "song.final.wav", song));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, "song.final");
    // Band 16 lies at 1000 Hz and band 6, ten third-octaves lower, near 100 Hz. The amplitudes
    // 0.02 and 0.5 are only 28 dB apart, so a gap of 60 dB appears only if the intro's frames are
    // kept out of the average.
    EXPECT_LT(e->profile->spectrum_db[16], e->profile->spectrum_db[6] - 60.0f);
    // Half of the 200 blocks belong to the chorus. The tolerance of 10 blocks allows for the 3 s
    // averaging, which blurs the change between the parts.
    EXPECT_NEAR(e->profile->loud_share, 0.5, 0.05);
}

TEST(ReferenceMeasure, Names) {
    EXPECT_EQ(reference_name("/music/song.final.wav"), "song.final");
    EXPECT_EQ(reference_name("/music/.wav"), ".wav");
    EXPECT_EQ(reference_name("C:\\music\\mix.flac"), "mix");
    EXPECT_EQ(reference_name("plain"), "plain");
    EXPECT_EQ(reference_name("/"), "Reference");
    EXPECT_EQ(reference_name("/a/.."), "Reference");
    // The byte 0xFF never occurs in valid UTF-8, so it turns into the replacement character.
    EXPECT_EQ(reference_name("/a/b\xff.wav"), "b\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quelvor::reference
