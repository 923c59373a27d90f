/*
 * Checks the WAV and FLAC writers by writing into a temporary folder and reading the result back,
 * as raw bytes, through decode_audio_file or through libFLAC's metadata reader. Expected samples
 * come from tables or from flac_sample_24, so the conversion cases at the top underpin the round
 * trips further down. The failure tests look at the final name as well as the same name with
 * ".tmp" added, to see that old content stays and nothing is left behind.
 */
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <FLAC/metadata.h>

#include <gtest/gtest.h>

#include "services/audio/decode_audio_file.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"
#include "test_support/file_size_limit.h"
#include "test_support/md5.h"

namespace quelvor {
namespace {

using testing::TempFolder;

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
// Little-endian, with at + 3 inside the vector. The top byte is widened to unsigned first, because
// shifting a byte of 0x80 or more by 24 would overflow an int.
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::int32_t s24_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    const std::uint32_t u = b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
    // Moves bit 23 into the sign bit and shifts back down to extend the sign: the bytes 01 00 80
    // read as 0x800001 and come out as -8388607.
    return static_cast<std::int32_t>(u << 8) >> 8;
}

// Both ends are included, so n must be at least 2: n - 1 is the divisor.
std::vector<float> ramp(std::size_t n, float from, float to) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1);
    return x;
}

TEST(SampleConversion, FlacTruncatesAtTwoToTheTwentyThreeWavRoundsBelowIt) {
    struct Case {
        float x;
        std::int32_t flac, wav;
    };
    // The last row separates the two rules best: 1e-7 scales to about 0.84, which FLAC cuts to 0
    // and WAV rounds to 1. For 0.5 the WAV product is 4194303.5, and rounding away from zero
    // brings it to the same 4194304 that FLAC gets exactly.
    const Case cases[] = {
        {1.5f, 8388607, 8388607},   {1.0f, 8388607, 8388607},   {-1.0f, -8388608, -8388607},
        {-2.0f, -8388608, -8388607}, {0.0f, 0, 0},               {NAN, 0, 0},
        {0.5f, 4194304, 4194304},   {-0.3f, -2516582, -2516582}, {1e-7f, 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flac_sample_24(c.x), c.flac) << c.x;
        EXPECT_EQ(wav_sample_24(c.x), c.wav) << c.x;
    }
}

TEST(WriteFlac, StereoRoundTripAndOnlyTwoChannels) {
    TempFolder dir;
    // The first ramp runs past ±1, so the round trip also covers clamping. Channels three and four
    // must not reach the file.
    const AudioChannels four = {ramp(10000, -1.2f, 1.2f), ramp(10000, 0.7f, -0.9f), ramp(10000, 0.1f, 0.2f),
                                ramp(10000, 0.3f, 0.4f)};
    const auto path = dir / "deep" / "er" / "hit.flac";
    ASSERT_TRUE(write_flac(path, four, 44100));
    EXPECT_FALSE(std::filesystem::exists(platform::path_to_utf8(path) + ".tmp"));
    auto got = decode_audio_file(path);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->sample_rate, 44100.0);
    ASSERT_EQ(got->channels.size(), 2u);
    // Exact equality holds because a 24-bit integer divided by a power of two fits a float without
    // rounding.
    for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(got->channels[c].size(), 10000u);
        for (std::size_t i = 0; i < 10000; ++i)
            ASSERT_EQ(got->channels[c][i], static_cast<float>(flac_sample_24(four[c][i])) / 8388608.0f) << c << " " << i;
    }
}

TEST(WriteFlac, EveryRateTheFormatHolds) {
    TempFolder dir;
    // 1048575 is 2^20 - 1, the largest value the 20-bit rate field of STREAMINFO can hold. Each
    // pass writes over the file of the one before.
    for (std::uint32_t rate : {1u, 8000u, 192000u, 655350u, 700000u, 1048575u}) {
        ASSERT_TRUE(write_flac(dir / "r.flac", {std::vector<float>(5000, 0.25f)}, rate)) << rate;
        FLAC__StreamMetadata info;
        ASSERT_TRUE(FLAC__metadata_get_streaminfo(platform::path_to_utf8(dir / "r.flac").c_str(), &info));
        EXPECT_EQ(info.data.stream_info.sample_rate, rate);
    }
}

// STREAMINFO declares the frame count, 24 bits, blocks of 4096 and the MD5
// of the samples as 3-byte little-endian values, interleaved.
TEST(WriteFlac, StreamInfo) {
    TempFolder dir;
    const AudioChannels ch = {ramp(10000, -0.9f, 0.9f), ramp(10000, 0.5f, -0.5f)};
    const auto path = dir / "info.flac";
    ASSERT_TRUE(write_flac(path, ch, 96000));
    FLAC__StreamMetadata info;
    ASSERT_TRUE(FLAC__metadata_get_streaminfo(platform::path_to_utf8(path).c_str(), &info));
    const auto& si = info.data.stream_info;
    EXPECT_EQ(si.total_samples, 10000u);
    EXPECT_EQ(si.channels, 2u);
    EXPECT_EQ(si.bits_per_sample, 24u);
    EXPECT_EQ(si.sample_rate, 96000u);
    EXPECT_EQ(si.max_blocksize, 4096u);

    // Rebuilds the byte stream that the MD5 covers, frame by frame and channel by channel within a
    // frame. Another order would give another digest.
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < 10000; ++i)
        for (const auto& c : ch) {
            const auto u = static_cast<std::uint32_t>(flac_sample_24(c[i]));
            bytes.insert(bytes.end(), {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
                                       static_cast<std::uint8_t>(u >> 16)});
        }
    const auto md5 = platform::testing::md5_digest(bytes.data(), bytes.size());
    ASSERT_TRUE(md5);
    EXPECT_TRUE(std::equal(md5->begin(), md5->end(), si.md5sum));
}

TEST(WriteFlac, RefusalsLeaveNoFile) {
    TempFolder dir;
    struct Case {
        AudioChannels channels;
        std::uint32_t rate;
        const char* error;
    };
    // No channels and one empty channel fail alike, on the sample count. The rates 1048576 and 0
    // lie just outside the range accepted above.
    const Case cases[] = {
        {{}, 48000, "FLAC encoding failed: invalid total samples count"},
        {{std::vector<float>{}}, 48000, "FLAC encoding failed: invalid total samples count"},
        {{std::vector<float>(10, 0.1f)}, 1048576, "FLAC encoding failed: invalid frame sample rate"},
        {{std::vector<float>(10, 0.1f)}, 0, "FLAC encoding failed: invalid frame sample rate"},
    };
    for (const auto& c : cases) {
        const auto path = dir / "x.flac";
        auto r = write_flac(path, c.channels, c.rate);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(platform::path_to_utf8(path) + ".tmp"));
    }
    // A folder that cannot be made: the system's text alone.
    std::ofstream(dir / "file") << "x";
    // "file" is a regular file, so no folder can be created below it.
    auto r = write_flac(dir / "file" / "sub" / "x.flac", {{0.1f}}, 48000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Not a directory");
}

TEST(WriteWavFile, HeaderAndSamples) {
    TempFolder dir;
    // Two frames of four channels, with one value beyond full scale and one so small that it
    // rounds to a single step.
    const AudioChannels four = {{1.5f, -1.0f}, {0.5f, 0.0f}, {-0.25f, 0.25f}, {0.0f, 1e-7f}};
    const auto path = dir / "a" / "b.wav";
    ASSERT_TRUE(write_wav_file(path, four, 44100.9));
    const auto b = file_bytes(path);
    // Two frames of four channels at 3 bytes make 24 bytes after the header, 92 in all.
    ASSERT_EQ(b.size(), 68u + 2 * 4 * 3);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(b, 4), b.size() - 8);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(b, 16), 40u);
    EXPECT_EQ(b[20] | (b[21] << 8), 0xFFFE);
    EXPECT_EQ(b[22] | (b[23] << 8), 4);
    EXPECT_EQ(u32_at(b, 24), 44100u);
    EXPECT_EQ(u32_at(b, 28), 44100u * 4 * 3);
    EXPECT_EQ(b[32] | (b[33] << 8), 12);
    EXPECT_EQ(b[34] | (b[35] << 8), 24);
    EXPECT_EQ(b[36] | (b[37] << 8), 22);
    EXPECT_EQ(b[38] | (b[39] << 8), 24);
    EXPECT_EQ(u32_at(b, 40), 0xFu);
    // The first eight bytes of the PCM subformat GUID, read as two little-endian words.
    EXPECT_EQ(u32_at(b, 44), 1u);
    EXPECT_EQ(u32_at(b, 48), 0x00100000u);
    EXPECT_EQ(std::string(b.begin() + 60, b.begin() + 64), "data");
    EXPECT_EQ(u32_at(b, 64), 24u);
    // File order: the first sample of each of the four channels, then the second of each. -0.25
    // scales to -2097151.75 and rounds to -2097152.
    const std::int32_t expected[] = {8388607, 4194304, -2097152, 0, -8388607, 0, 2097152, 1};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s24_at(b, 68 + 3 * i), expected[i]) << i;

    auto got = decode_audio_file(path);
    ASSERT_TRUE(got) << got.error();
    // Four channels were written, but the decoder hands back two.
    EXPECT_EQ(got->channels.size(), 2u);
    // Full negative scale is written as -8388607, so it decodes to just above -1.
    EXPECT_EQ(got->channels[0][1], -8388607.0f / 8388608.0f);
}

TEST(WriteWavFile, ChannelMaskAndEmptyAudio) {
    TempFolder dir;
    ASSERT_TRUE(write_wav_file(dir / "twenty.wav", AudioChannels(20, std::vector<float>(3, 0.1f)), 48000));
    EXPECT_EQ(u32_at(file_bytes(dir / "twenty.wav"), 40), 0x3FFFFu);
    // One channel without frames is not refused, unlike a list without channels. The file is the
    // header alone, with a RIFF size of 60 and a data size of 0.
    ASSERT_TRUE(write_wav_file(dir / "empty.wav", {{}}, 48000));
    const auto b = file_bytes(dir / "empty.wav");
    ASSERT_EQ(b.size(), 68u);
    EXPECT_EQ(u32_at(b, 4), 60u);
    EXPECT_EQ(u32_at(b, 64), 0u);
}

// A write that fails half way (here: the file size limit) leaves the old
// file under the final name untouched and no temporary behind.
TEST(Writers, FailedWriteKeepsTheOldFile) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    TempFolder dir;
    const auto wav = dir / "take.wav";
    const auto flac = dir / "hit.flac";
    std::ofstream(wav) << "old";
    std::ofstream(flac) << "old";
    // Noise, so that FLAC cannot squeeze it below the limit.
    AudioChannels loud(2, std::vector<float>(200000));
    // A xorshift generator with a fixed start gives the same noise on every run. The state must
    // not be zero, or it would stay zero. It carries on from one channel to the next, so the two
    // differ and neither can be predicted from the other.
    std::uint32_t state = 2463534242u;
    for (auto& ch : loud)
        for (auto& x : ch) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            x = static_cast<float>(state) / 4294967296.0f * 2.0f - 1.0f;
        }

    // Declared outside the block so that the limit is lifted before anything is checked.
    Status wav_result, flac_result;
    {
        // The WAV alone needs 2 × 200000 × 3 = 1200000 bytes, far above this limit, so the write
        // breaks off after part of the data.
        platform::testing::FileSizeLimit full(100000);
        wav_result = write_wav_file(wav, loud, 48000);
        flac_result = write_flac(flac, loud, 48000);
    }

    ASSERT_FALSE(wav_result);
    EXPECT_EQ(wav_result.error(), "File too large");
    ASSERT_FALSE(flac_result);
    EXPECT_EQ(flac_result.error(), "FLAC encoding failed: File too large");
    for (const auto& p : {wav, flac}) {
        // Three bytes are the length of "old".
        EXPECT_EQ(file_bytes(p).size(), 3u) << p;
        EXPECT_FALSE(std::filesystem::exists(platform::path_to_utf8(p) + ".tmp")) << p;
    }
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(Writers, NeverRenameOverSomethingThatIsNotAFile) {
    testing::TempFolder dir;
    auto target = dir.path() / "take.wav";
    // A folder takes the final name, so putting the finished file there would have to replace
    // something that is not a file.
    std::filesystem::create_directory(target);
    std::vector<std::vector<float>> ch = {std::vector<float>(64, 0.25f)};
    auto r = write_wav_file(target, ch, 48000.0);
    ASSERT_FALSE(r);
    // Only the telling part of the message is compared.
    EXPECT_NE(r.error().find("not a regular file"), std::string::npos) << r.error();
    EXPECT_TRUE(std::filesystem::is_directory(target));
    EXPECT_FALSE(std::filesystem::exists(platform::path_to_utf8(target) + ".tmp"));
}

}  // namespace
}  // namespace quelvor
