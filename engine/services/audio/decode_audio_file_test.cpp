#include "services/audio/decode_audio_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

using testing::TempFolder;

std::vector<float> sine(std::size_t frames, double hz, double rate, double amp = 0.5) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

// Frequency from the rising crossings (with hysteresis, so coding noise near
// zero does not count) between the first and the last.
double measured_hz(const std::vector<float>& x, double rate) {
    std::size_t first = 0, last = 0, count = 0;
    bool low = false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < -0.1f) low = true;
        if (low && x[i] > 0.1f) {
            low = false;
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

void put(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A plain PCM (tag 1) or float (tag 3) WAV of interleaved frames.
void write_plain_wav(const std::filesystem::path& path, const std::vector<std::vector<float>>& ch, int bits,
                     bool is_float, std::uint32_t rate) {
    const auto nch = static_cast<std::uint32_t>(ch.size());
    const std::size_t frames = ch[0].size();
    const std::uint32_t bytes = static_cast<std::uint32_t>(bits / 8);
    const auto data = static_cast<std::uint32_t>(frames * nch * bytes);
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    put(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    put(f, 16, 4);
    put(f, is_float ? 3 : 1, 2);
    put(f, nch, 2);
    put(f, rate, 4);
    put(f, rate * nch * bytes, 4);
    put(f, nch * bytes, 2);
    put(f, static_cast<std::uint32_t>(bits), 2);
    f.write("data", 4);
    put(f, data, 4);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < nch; ++c) {
            const double x = ch[c][i];
            if (is_float) {
                float v = static_cast<float>(x);
                std::uint32_t u;
                std::memcpy(&u, &v, 4);
                put(f, u, 4);
            } else if (bits == 8) {
                put(f, static_cast<std::uint32_t>(std::lround(x * 127.0) + 128), 1);
            } else {
                const double full = std::ldexp(1.0, bits - 1) - 1.0;
                put(f, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(x * full))), bytes);
            }
        }
}

bool have_ffmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

bool ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -hide_banner -loglevel error -y " + args + " > /dev/null 2>&1").c_str()) == 0;
}

struct WavCase {
    int bits;
    bool is_float;
    std::size_t channels;
    float tolerance;
};

TEST(DecodeAudioFile, WavOfEveryDepthKeepsTheFirstTwoChannels) {
    TempFolder dir;
    const WavCase cases[] = {
        {8, false, 1, 1.0f / 64}, {16, false, 2, 1e-4f}, {24, false, 6, 1e-6f},
        {32, false, 2, 1e-6f},    {32, true, 1, 0.0f},   {16, false, 6, 1e-4f},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<float>> ch;
        for (std::size_t k = 0; k < c.channels; ++k) ch.push_back(sine(4410, 220.0 * static_cast<double>(k + 1), 44100));
        const auto path = dir / ("t" + std::to_string(c.bits) + (c.is_float ? "f" : "i") + std::to_string(c.channels) + ".wav");
        if (c.bits == 24)
            ASSERT_TRUE(write_wav_file(path, ch, 44100.0));
        else
            write_plain_wav(path, ch, c.bits, c.is_float, 44100);
        auto got = decode_audio_file(path);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->channels.size(), std::min<std::size_t>(c.channels, 2)) << path;
        EXPECT_EQ(got->sample_rate, 44100.0);
        for (std::size_t k = 0; k < got->channels.size(); ++k) {
            ASSERT_EQ(got->channels[k].size(), 4410u) << path;
            float worst = 0.0f;
            for (std::size_t i = 0; i < 4410; ++i) worst = std::max(worst, std::fabs(got->channels[k][i] - ch[k][i]));
            EXPECT_LE(worst, c.tolerance) << path << " channel " << k;
        }
    }
}

TEST(DecodeAudioFile, FlacOfOurWriterDecodesExactly) {
    TempFolder dir;
    const auto x = sine(10000, 440, 48000, 0.9);
    ASSERT_TRUE(write_flac(dir / "a.flac", {x}, 48000));
    auto got = decode_audio_file(dir / "a.flac");
    ASSERT_TRUE(got) << got.error();
    ASSERT_EQ(got->channels.size(), 1u);
    ASSERT_EQ(got->channels[0].size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(got->channels[0][i], static_cast<float>(flac_sample_24(x[i])) / 8388608.0f) << i;
}

struct CodecCase {
    const char* name;
    const char* ext;
    const char* args;  // encoder arguments
    int channels;
};

TEST(DecodeAudioFile, CompressedAndOtherContainers) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempFolder dir;
    const auto src = dir / "src.wav";
    const double rate = 44100;
    ASSERT_TRUE(write_wav_file(src, {sine(44100, 441, rate), sine(44100, 882, rate)}, rate));
    const CodecCase cases[] = {
        {"mp3 mono", "mp3", "-ac 1 -c:a libmp3lame -b:a 128k", 1},
        {"mp2", "mp2", "-c:a mp2 -b:a 192k", 2},
        {"ogg vorbis", "ogg", "-c:a libvorbis", 2},
        {"aac adts", "aac", "-c:a aac -b:a 128k", 2},
        {"aac m4a", "m4a", "-c:a aac -b:a 128k", 2},
        {"alac m4a", "m4a", "-c:a alac", 2},
        {"aiff", "aiff", "-c:a pcm_s16be", 2},
        {"adpcm wav", "wav", "-c:a adpcm_ms", 2},
        {"caf", "caf", "-c:a pcm_s16le", 2},
        {"matroska flac", "mkv", "-c:a flac", 2},
        {"webm vorbis", "webm", "-c:a libvorbis", 2},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto out = dir / ("c" + std::to_string(index++) + "." + c.ext);
        ASSERT_TRUE(ffmpeg("-i " + platform::path_to_utf8(src) + " " + c.args + " " + platform::path_to_utf8(out))) << c.name;
        auto got = decode_audio_file(out);
        ASSERT_TRUE(got) << c.name << ": " << got.error();
        ASSERT_EQ(got->channels.size(), static_cast<std::size_t>(c.channels)) << c.name;
        EXPECT_EQ(got->sample_rate, rate) << c.name;
        const auto frames = static_cast<double>(got->channels[0].size());
        EXPECT_NEAR(frames, 44100.0, 3000.0) << c.name;
        EXPECT_EQ(got->channels.back().size(), got->channels[0].size()) << c.name;
        // Untrimmed: MPEG audio comes back in whole frames, delay and padding included.
        if (std::string_view(c.ext) == "mp3") {
            EXPECT_EQ(got->channels[0].size() % 1152, 0u);
            EXPECT_GT(got->channels[0].size(), 44100u);
        }
        EXPECT_NEAR(measured_hz(got->channels[0], rate), 441.0, 2.0) << c.name;
        if (c.channels == 2) {
            EXPECT_NEAR(measured_hz(got->channels[1], rate), 882.0, 3.0) << c.name;
        }
    }
}

TEST(DecodeAudioFile, DamagedFilesKeepTheGoodAudio) {
    TempFolder dir;
    // Cut in the middle: the audio before the cut comes back.
    const auto wav = dir / "cut.wav";
    write_plain_wav(wav, {sine(48000, 1000, 48000)}, 16, false, 48000);
    std::filesystem::resize_file(wav, 44 + 2 * 20000 + 1);
    auto got = decode_audio_file(wav);
    ASSERT_TRUE(got) << got.error();
    EXPECT_NEAR(static_cast<double>(got->channels[0].size()), 20000.0, 1.0);

    const auto flac = dir / "cut.flac";
    ASSERT_TRUE(write_flac(flac, {sine(48000, 1000, 48000)}, 48000));
    std::filesystem::resize_file(flac, std::filesystem::file_size(flac) / 2);
    got = decode_audio_file(flac);
    ASSERT_TRUE(got) << got.error();
    EXPECT_GT(got->channels[0].size(), 8192u);
    EXPECT_LT(got->channels[0].size(), 48000u);

    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    // Garbage over early packets: the later ones still decode.
    const auto src = dir / "src.wav";
    ASSERT_TRUE(write_wav_file(src, {sine(44100, 441, 44100)}, 44100.0));
    const auto mp3 = dir / "hurt.mp3";
    ASSERT_TRUE(ffmpeg("-i " + platform::path_to_utf8(src) + " -c:a libmp3lame " + platform::path_to_utf8(mp3)));
    {
        std::fstream f(mp3, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(1200);
        for (int i = 0; i < 1500; ++i) f.put(static_cast<char>((i * 73) & 0xFF));
    }
    got = decode_audio_file(mp3);
    ASSERT_TRUE(got) << got.error();
    EXPECT_GT(got->channels[0].size(), 30000u);
}

TEST(DecodeAudioFile, ErrorTexts) {
    TempFolder dir;
    const auto missing = dir / "missing.wav";
    auto got = decode_audio_file(missing);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cannot open " + platform::path_to_utf8(missing) + ": No such file or directory");

    const auto text = dir / "notes.wav";
    std::ofstream(text) << "These are my notes, not audio.\nSecond line.\n";
    got = decode_audio_file(text);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("unsupported audio file: ")) << got.error();
    EXPECT_GT(got.error().size(), std::string("unsupported audio file: ").size());

    const auto empty = dir / "empty.wav";
    std::ofstream(empty).close();
    got = decode_audio_file(empty);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("unsupported audio file: ")) << got.error();

    const auto silent = dir / "nodata.wav";
    ASSERT_TRUE(write_wav_file(silent, {{}}, 48000.0));
    got = decode_audio_file(silent);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "file decoded to zero samples");
}

TEST(DecodeAudioFile, LengthIsBounded) {
    TempFolder dir;
    const auto flac = dir / "silence.flac";
    ASSERT_TRUE(write_flac(flac, {std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f)}, 48000));
    // What it decodes to: a limit below the file's length refuses it, one at
    // its length takes it whole.
    auto refused = decode_audio_file(flac, 47999);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the audio is longer than 47999 frames per channel, the most a file may decode to");
    auto whole = decode_audio_file(flac, 48000);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->channels[0].size(), 48000u);
    // A small file that declares an hour of audio is refused before decoding.
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char info[8];
    f.seekg(18);
    f.read(reinterpret_cast<char*>(info), 8);
    std::uint64_t packed = 0;
    for (unsigned char b : info) packed = (packed << 8) | b;
    packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | std::uint64_t{48000} * 3600;  // total samples
    for (int i = 7; i >= 0; --i, packed >>= 8) info[i] = static_cast<unsigned char>(packed & 0xFF);
    f.seekp(18);
    f.write(reinterpret_cast<const char*>(info), 8);
    f.close();
    EXPECT_LT(std::filesystem::file_size(flac), 64u * 1024);
    auto hour = decode_audio_file(flac);
    ASSERT_FALSE(hour);
    EXPECT_EQ(hour.error(), "the audio is longer than " + std::to_string(k_decode_frame_limit) +
                                " frames per channel, the most a file may decode to");
}

}  // namespace
}  // namespace quelvor
