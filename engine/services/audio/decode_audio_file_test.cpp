/*
 * Checks the decoder against signals whose samples can be computed again. Most tests write their
 * own WAV or FLAC files into a temporary folder, through the engine's writers or the small WAV
 * writer below; lossy formats and other containers come from stored fixtures. Lossless results are
 * compared sample by sample, lossy ones by length and by the frequency of each channel. The later
 * tests cut, overwrite or relabel files, and check how much audio survives or which error text
 * comes back.
 */
#include "services/audio/decode_audio_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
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
    // A single crossing encloses no period, and last - first would be zero below.
    if (count < 2) return 0.0;
    // The crossings enclose count - 1 whole periods: 442 crossings, each 100 samples after the one
    // before, span 44100 samples, which gives 441 Hz at a rate of 44100.
    return static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

// Writes the low `bytes` bytes of v, least significant first, which is the order RIFF uses
// whatever the host's own: put(f, 0x1234, 2) writes 34 12.
void put(std::ofstream& f, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A plain PCM (tag 1) or float (tag 3, 32 or 64 bits) WAV of interleaved frames.
template <class Sample>
void write_plain_wav(const std::filesystem::path& path, const std::vector<std::vector<Sample>>& ch, int bits,
                     bool is_float, std::uint32_t rate) {
    // There must be at least one channel, and none may be shorter than the first, whose length
    // sets the frame count for all.
    const auto nch = static_cast<std::uint32_t>(ch.size());
    const std::size_t frames = ch[0].size();
    const std::uint32_t bytes = static_cast<std::uint32_t>(bits / 8);
    const auto data = static_cast<std::uint32_t>(frames * nch * bytes);
    std::ofstream f(path, std::ios::binary);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for the
    // data header make the 36.
    put(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    put(f, 16, 4);
    put(f, is_float ? 3 : 1, 2);
    put(f, nch, 2);
    put(f, rate, 4);
    // Bytes per second, then bytes per frame: six 16-bit channels at 44100 Hz give 529200 and 12.
    put(f, rate * nch * bytes, 4);
    put(f, nch * bytes, 2);
    put(f, static_cast<std::uint32_t>(bits), 2);
    f.write("data", 4);
    put(f, data, 4);
    for (std::size_t i = 0; i < frames; ++i)
        for (std::uint32_t c = 0; c < nch; ++c) {
            const double x = ch[c][i];
            if (is_float && bits == 64) {
                // The bit pattern goes out as two halves, low one first, because put takes 32 bits
                // at a time.
                std::uint64_t u;
                std::memcpy(&u, &x, 8);
                put(f, static_cast<std::uint32_t>(u), 4);
                put(f, static_cast<std::uint32_t>(u >> 32), 4);
            } else if (is_float) {
                float v = static_cast<float>(x);
                std::uint32_t u;
                std::memcpy(&u, &v, 4);
                put(f, u, 4);
            } else if (bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128: 0.5 becomes lround(63.5) +
                // 128 = 192, which decodes to 64 / 128 = 0.5.
                put(f, static_cast<std::uint32_t>(std::lround(x * 127.0) + 128), 1);
            } else {
                // Scaling by one less than the power of two keeps +1.0 in range: at 16 bits, 0.5
                // gives lround(16383.5) = 16384. The decoder divides by 32768 instead, and the
                // test tolerances leave room for that small difference.
                const double full = std::ldexp(1.0, bits - 1) - 1.0;
                put(f, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(x * full))), bytes);
            }
        }
}

// Files made by other encoders, kept beside this test (so that every system
// decodes the same bytes): 0.5 * sin of 441 Hz on the left and 882 Hz on the
// right at 44100 Hz; 0.25 s, or 0.05 s for the lossless ones, the mono MP3 1 s.
std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(QUELVOR_SOURCE_DIR) / "engine" / "services" / "audio" / "fixtures" / name;
}

struct WavCase {
    int bits;
    bool is_float;
    std::size_t channels;
    // Largest absolute difference allowed from the signal written; 0 demands equal values, which
    // 32-bit float files can meet.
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
        // Channel k carries 220 * (k + 1) Hz, so a wrong, swapped or mixed channel would miss its
        // tolerance.
        for (std::size_t k = 0; k < c.channels; ++k) ch.push_back(sine(4410, 220.0 * static_cast<double>(k + 1), 44100));
        // Depth, kind and channel count all go into the name, so the two 16-bit cases become
        // t16i2.wav and t16i6.wav.
        const auto path = dir / ("t" + std::to_string(c.bits) + (c.is_float ? "f" : "i") + std::to_string(c.channels) + ".wav");
        // The 24-bit case goes through the engine's own writer, which checks writer and decoder
        // against each other.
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
    // A float's 24-bit significand holds every 24-bit sample divided by 2^23 exactly, so this
    // comparison needs no tolerance.
    for (std::size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(got->channels[0][i], static_cast<float>(flac_sample_24(x[i])) / 8388608.0f) << i;
}

struct CodecCase {
    const char* file;
    int channels;
    std::size_t frames;     // the signal's length
    std::size_t slack;      // frames the codec may add (encoder delay, whole frames or blocks)
    float sample_error;     // largest difference from the signal; negative: not compared
};

// Computes the fixtures' signal again for one frame, so the lossless ones can be compared without
// a stored reference.
float source_sample(int channel, std::size_t frame) {
    return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 441.0 * (channel + 1) * static_cast<double>(frame) / 44100.0));
}

TEST(DecodeAudioFile, CompressedAndOtherContainers) {
    const double rate = 44100;
    // 16-bit lossless files are the signal rounded to 1/32768.
    const float pcm16 = 1.0f / 32768;
    const CodecCase cases[] = {
        {"mono.mp3", 1, 44100, 3000, -1},   {"stereo.mp2", 2, 11025, 2000, -1},  {"stereo.ogg", 2, 11025, 2000, -1},
        {"stereo.aac", 2, 11025, 3000, -1}, {"aac.m4a", 2, 11025, 3000, -1},     {"alac.m4a", 2, 2205, 0, pcm16},
        {"stereo.aiff", 2, 2205, 0, pcm16}, {"adpcm.wav", 2, 2205, 1100, -1}, {"stereo.caf", 2, 2205, 0, pcm16},
        {"flac.mkv", 2, 2205, 0, pcm16},    {"vorbis.webm", 2, 11025, 2000, -1},
    };
    for (const auto& c : cases) {
        auto got = decode_audio_file(fixture(c.file));
        ASSERT_TRUE(got) << c.file << ": " << got.error();
        ASSERT_EQ(got->channels.size(), static_cast<std::size_t>(c.channels)) << c.file;
        EXPECT_EQ(got->sample_rate, rate) << c.file;
        const std::size_t frames = got->channels[0].size();
        EXPECT_GE(frames, c.frames) << c.file;
        EXPECT_LE(frames, c.frames + c.slack) << c.file;
        EXPECT_EQ(got->channels.back().size(), frames) << c.file;
        // Untrimmed: MPEG audio comes back in whole frames, delay and padding included.
        if (std::string_view(c.file).ends_with(".mp3")) {
            // At this rate an MP3 frame holds 1152 samples. The signal fills 38.3 of them, so
            // untrimmed output is a multiple of 1152 and longer than the signal.
            EXPECT_EQ(frames % 1152, 0u);
            EXPECT_GT(frames, 44100u);
        }
        for (int k = 0; k < c.channels; ++k) {
            // The channels lie an octave apart, so a slack of 2 or 3 Hz absorbs coding noise but
            // still catches swapped channels.
            EXPECT_NEAR(measured_hz(got->channels[k], rate), 441.0 * (k + 1), 2.0 + k) << c.file << " channel " << k;
            if (c.sample_error < 0) continue;
            float worst = 0.0f;
            for (std::size_t i = 0; i < c.frames; ++i)
                worst = std::max(worst, std::fabs(got->channels[k][i] - source_sample(k, i)));
            EXPECT_LE(worst, c.sample_error) << c.file << " channel " << k;
        }
    }
}

TEST(DecodeAudioFile, DamagedFilesKeepTheGoodAudio) {
    TempFolder dir;
    // Cut in the middle: the audio before the cut comes back.
    const auto wav = dir / "cut.wav";
    write_plain_wav<float>(wav, {sine(48000, 1000, 48000)}, 16, false, 48000);
    // Keeps the 44-byte header, 20000 two-byte samples and one odd byte. The check below allows
    // one frame either way, so it does not settle what becomes of the half sample.
    std::filesystem::resize_file(wav, 44 + 2 * 20000 + 1);
    auto got = decode_audio_file(wav);
    ASSERT_TRUE(got) << got.error();
    EXPECT_NEAR(static_cast<double>(got->channels[0].size()), 20000.0, 1.0);

    const auto flac = dir / "cut.flac";
    ASSERT_TRUE(write_flac(flac, {sine(48000, 1000, 48000)}, 48000));
    std::filesystem::resize_file(flac, std::filesystem::file_size(flac) / 2);
    got = decode_audio_file(flac);
    ASSERT_TRUE(got) << got.error();
    // Where the cut falls in time depends on how the encoder packed its blocks, hence loose
    // bounds: well past the start, yet short of the full 48000.
    EXPECT_GT(got->channels[0].size(), 8192u);
    EXPECT_LT(got->channels[0].size(), 48000u);

    // Garbage over early packets: the later ones still decode.
    auto whole = decode_audio_file(fixture("mono.mp3"));
    ASSERT_TRUE(whole) << whole.error();
    const auto mp3 = dir / "hurt.mp3";
    std::filesystem::copy_file(fixture("mono.mp3"), mp3);
    {
        // Opening for both reading and writing keeps the existing contents, so only bytes 1200 to
        // 2699 change.
        std::fstream f(mp3, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(1200);
        for (int i = 0; i < 1500; ++i) f.put(static_cast<char>((i * 73) & 0xFF));
    }
    got = decode_audio_file(mp3);
    ASSERT_TRUE(got) << got.error();
    // More than 30000 frames means decoding went on after the damage; fewer than the whole file's
    // means that dropped packets are not made up with silence.
    EXPECT_GT(got->channels[0].size(), 30000u);
    EXPECT_LT(got->channels[0].size(), whole->channels[0].size());
}

// Samples that are not numbers, or not finite, are corrupt: each decodes to
// silence and every other sample stays as it was.
TEST(DecodeAudioFile, SamplesThatAreNotFiniteBecomeSilence) {
    TempFolder dir;
    constexpr double rate = 48000, nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::vector<float> tone = sine(static_cast<std::size_t>(3 * rate), 440, rate);
    struct Bad {
        double at, seconds, value;  // from `at`, `seconds` long (0: one sample)
    };
    const Bad bad[] = {{2.0, 0.0, nan}, {1.0, 0.01, nan}, {1.5, 0.01, inf}, {2.5, 0.01, -inf}, {0.25, 0.0, -nan}};
    // Doubles, so that the same samples can later hold values past float's range. The tone itself
    // came from floats, so narrowing it back for the 32-bit file loses nothing.
    std::vector<double> x(tone.begin(), tone.end());
    std::vector<bool> spoilt(x.size(), false);
    for (const Bad& b : bad) {
        // The max turns a length of 0 into one sample: {2.0, 0.0} spoils sample 96000 alone, while
        // {1.0, 0.01} spoils 48000 to 48479.
        const auto from = static_cast<std::size_t>(b.at * rate), n = std::max<std::size_t>(1, static_cast<std::size_t>(b.seconds * rate));
        for (std::size_t i = from; i < from + n; ++i) {
            x[i] = b.value;
            spoilt[i] = true;
        }
    }
    for (const int bits : {32, 64}) {
        // Both passes share x, so these values go in only once the 32-bit file has been checked.
        // 1e39 lies just past float's largest value, about 3.4e38.
        if (bits == 64) {  // doubles past float's range, which would narrow to infinity
            x[100] = 1e300;
            x[101] = -1e39;
            spoilt[100] = spoilt[101] = true;
        }
        const auto path = dir / ("bad" + std::to_string(bits) + ".wav");
        write_plain_wav(path, std::vector<std::vector<double>>{x, x}, bits, true, 48000);
        auto got = decode_audio_file(path);
        ASSERT_TRUE(got) << got.error();
        ASSERT_EQ(got->channels.size(), 2u);
        for (const auto& ch : got->channels) {
            ASSERT_EQ(ch.size(), x.size());
            std::size_t wrong = 0, first = 0;
            // Negating the equality also counts a NaN as wrong, since NaN equals nothing; only the
            // first wrong index is kept for the message.
            for (std::size_t i = 0; i < ch.size(); ++i)
                if (!(ch[i] == (spoilt[i] ? 0.0f : tone[i])) && wrong++ == 0) first = i;
            EXPECT_EQ(wrong, 0u) << bits << " bits; the first at " << first << ": " << ch[first];
        }
    }
}

TEST(DecodeAudioFile, ErrorTexts) {
    TempFolder dir;
    const auto missing = dir / "missing.wav";
    auto got = decode_audio_file(missing);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "cannot open " + platform::path_to_utf8(missing) + ": No such file or directory");

    const auto text = dir / "notes.wav";
    // The name only gives the probe a hint, so text under a .wav name must still be refused.
    std::ofstream(text) << "These are my notes, not audio.\nSecond line.\n";
    got = decode_audio_file(text);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("unsupported audio file: ")) << got.error();
    // Some text must follow the prefix, whatever the media library's wording.
    EXPECT_GT(got.error().size(), std::string("unsupported audio file: ").size());

    const auto empty = dir / "empty.wav";
    std::ofstream(empty).close();
    got = decode_audio_file(empty);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().starts_with("unsupported audio file: ")) << got.error();

    const auto silent = dir / "nodata.wav";
    // One channel without samples makes a file that opens as audio, so the error comes from the
    // check after decoding, not from the probe.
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
    // The limit is inclusive: 48000 frames pass a limit of 48000 and fail one of 47999.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the audio is longer than 47999 frames per channel, the most a file may decode to");
    auto whole = decode_audio_file(flac, 48000);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->channels[0].size(), 48000u);
    // A small file that declares an hour of audio is refused before decoding.
    std::fstream f(flac, std::ios::in | std::ios::out | std::ios::binary);
    unsigned char info[8];
    // Offset 18 skips the 4-byte marker, the 4-byte block header and 10 bytes of block and frame
    // sizes. The next 64 bits, stored high byte first, hold rate, channels, depth and, in the low
    // 36 bits, the total sample count.
    f.seekg(18);
    f.read(reinterpret_cast<char*>(info), 8);
    std::uint64_t packed = 0;
    for (unsigned char b : info) packed = (packed << 8) | b;
    // The mask keeps the upper 28 bits and clears the old count. The new one, 172800000, exceeds
    // the default limit of 134217728.
    packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | std::uint64_t{48000} * 3600;  // total samples
    // Fills the bytes from last to first, taking the lowest eight bits each time, which restores
    // the high-byte-first order.
    for (int i = 7; i >= 0; --i, packed >>= 8) info[i] = static_cast<unsigned char>(packed & 0xFF);
    f.seekp(18);
    f.write(reinterpret_cast<const char*>(info), 8);
    // Closing flushes the changed header to disk before the decoder opens the file.
    f.close();
    // Silence packs so tightly that the file stays tiny: the hour exists only in the header, so
    // the refusal must come from the declared length.
    EXPECT_LT(std::filesystem::file_size(flac), 64u * 1024);
    auto hour = decode_audio_file(flac);
    ASSERT_FALSE(hour);
    EXPECT_EQ(hour.error(), "the audio is longer than " + std::to_string(k_decode_frame_limit) +
                                " frames per channel, the most a file may decode to");
}

}  // namespace
}  // namespace quelvor
