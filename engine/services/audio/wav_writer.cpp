/*
 * Turns separate float channels into one interleaved 24-bit WAV file. write_wav_file puts out a
 * 68-byte header with zero sizes, streams the samples in blocks of 2048 frames, then seeks back to
 * bytes 4 and 64 to fill the sizes in. All of it goes to the stream of an OutputFile, and finish()
 * has to come last, after both sizes are in place.
 */
#include "services/audio/wav_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "files/utf8_path.h"
#include "services/audio/output_file.h"

namespace quelvor {

namespace {

void put_u16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t rate_u32(double rate) {
    if (!(rate > 0.0)) return 0;  // also NaN
    // Casting a double beyond the 32-bit range is undefined, so large rates stop here. Below that
    // the fraction is cut: 44100.9 gives 44100.
    if (rate >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(rate);
}

constexpr std::size_t k_header = 68;

// The two sizes stay 0 until the file is finished.
std::array<std::uint8_t, k_header> header(std::uint32_t channels, std::uint32_t rate) {
    std::array<std::uint8_t, k_header> h{};
    auto* p = h.data();
    std::copy_n("RIFF", 4, p);
    std::copy_n("WAVE", 4, p + 8);
    std::copy_n("fmt ", 4, p + 12);
    put_u32(p + 16, 40);
    put_u16(p + 20, 0xFFFE);
    put_u16(p + 22, channels);
    put_u32(p + 24, rate);
    put_u32(p + 28, rate * channels * 3);
    put_u16(p + 32, channels * 3);
    put_u16(p + 34, 24);
    put_u16(p + 36, 22);
    put_u16(p + 38, 24);
    // At most 18 speaker bits are set: 4 channels give 0xF, 20 channels give 0x3FFFF.
    const std::uint32_t mask_bits = std::min<std::uint32_t>(channels, 18);
    put_u32(p + 40, mask_bits >= 32 ? 0xFFFFFFFFu : (1u << mask_bits) - 1u);
    // KSDATAFORMAT_SUBTYPE_PCM: 00000001-0000-0010-8000-00aa00389b71
    static constexpr std::uint8_t k_pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::copy_n(k_pcm, 16, p + 44);
    std::copy_n("data", 4, p + 60);
    return h;
}

}  // namespace

std::int32_t wav_sample_24(float x) {
    // clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(x)) return 0;
    const float c = std::clamp(x, -1.0f, 1.0f);
    return static_cast<std::int32_t>(std::round(c * 8388607.0f));
}

Status write_wav_file(const std::filesystem::path& path, const AudioChannels& channels, double sample_rate) {
    if (channels.empty()) return fail("cannot write " + platform::path_to_utf8(path) + ": no channels to write");
    if (auto made = make_parent_folders(path); !made) return made;
    auto out = OutputFile::open(path);
    if (!out) return fail(out.error());
    std::FILE* f = out->stream();

    const auto nch = static_cast<std::uint32_t>(channels.size());
    const std::uint32_t rate = rate_u32(sample_rate);
    // The first channel sets the length for all: longer channels are cut there, shorter ones are
    // filled up with silence.
    const std::size_t frames = channels[0].size();
    // Computed in 64 bits so that a long take cannot wrap before it is compared with the limit.
    // The limit leaves room for the header because the RIFF size counts most of it too.
    const std::uint64_t data_bytes = static_cast<std::uint64_t>(frames) * nch * 3;
    // RIFF sizes are 32 bits wide.
    if (data_bytes > std::numeric_limits<std::uint32_t>::max() - k_header)
        return fail("cannot write " + platform::path_to_utf8(path) + ": audio too long for a WAV file");

    const auto head = header(nch, rate);
    if (std::fwrite(head.data(), 1, head.size(), f) != head.size()) return fail(system_error_text(errno));

    constexpr std::size_t k_frames = 2048;
    std::vector<std::uint8_t> bytes(k_frames * nch * 3);
    for (std::size_t start = 0; start < frames; start += k_frames) {
        const std::size_t count = std::min(k_frames, frames - start);
        std::uint8_t* p = bytes.data();
        for (std::size_t i = start; i < start + count; ++i) {
            for (std::size_t c = 0; c < nch; ++c) {
                const auto& ch = channels[c];
                // Unsigned, so that the shifts below take the two's complement bytes of a negative
                // value: -1 becomes FF FF FF.
                const auto u = static_cast<std::uint32_t>(wav_sample_24(i < ch.size() ? ch[i] : 0.0f));
                *p++ = static_cast<std::uint8_t>(u);
                *p++ = static_cast<std::uint8_t>(u >> 8);
                *p++ = static_cast<std::uint8_t>(u >> 16);
            }
        }
        // The last block is usually shorter than the buffer, so the length comes from how far p
        // has moved.
        const auto n = static_cast<std::size_t>(p - bytes.data());
        if (std::fwrite(bytes.data(), 1, n, f) != n) return fail(system_error_text(errno));
    }

    std::uint8_t size[4];
    // The RIFF size leaves out the first 8 bytes of the file: 24 bytes of samples give 60 + 24 =
    // 84.
    put_u32(size, static_cast<std::uint32_t>(k_header - 8 + data_bytes));
    if (std::fseek(f, 4, SEEK_SET) != 0 || std::fwrite(size, 1, 4, f) != 4) return fail(system_error_text(errno));
    put_u32(size, static_cast<std::uint32_t>(data_bytes));
    if (std::fseek(f, 64, SEEK_SET) != 0 || std::fwrite(size, 1, 4, f) != 4) return fail(system_error_text(errno));
    return out->finish();
}

}  // namespace quelvor
