/*
 * Turns planar float audio into a 32-bit float WAV and reads PCM or float WAV files back into the
 * same form, one vector per channel. Both directions work on the whole file in memory and go
 * through the little-endian helpers for header fields. Writing checks the size limit before
 * building the header, then interleaves the samples behind it. Reading walks the chunks in file
 * order and finishes at the first data chunk, so the format chunk has to come before it.
 */
#include "wav.h"

#include "files/utf8_path.h"
#include "host.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>


namespace qhost {

namespace {
// Lowest byte first, whatever the machine's own order: 18 becomes 12 00 00 00 in hex.
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
// The top byte is widened to unsigned before the shift, because shifting it into the sign bit of
// an int is not a valid way to build the value.
std::uint32_t get32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

bool write_wav_float(const std::string& path, const Audio& audio, std::string& error) {
    auto nch = static_cast<std::uint16_t>(audio.channels.size());
    std::size_t frames = audio.frames();
    // Widened to 64 bits before multiplying, so the limit check sees the true size even where
    // size_t is narrower.
    const std::uint64_t bytes = static_cast<std::uint64_t>(frames) * nch * 4;
    // RIFF sizes are 32 bits wide; the header below adds 50 bytes.
    if (bytes > 0xFFFFFFFFull - 50) {
        error = "cannot write " + path + ": audio too long for a WAV file";
        return false;
    }
    const auto data_bytes = static_cast<std::uint32_t>(bytes);
    // A float WAV as readers expect it: an 18-byte format chunk (with its
    // empty extension size) and a fact chunk holding the frame count.
    std::string h;
    h += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 26 for the format chunk, 12 for the
    // fact chunk and 8 for the data header make 50.
    put32(h, 50 + data_bytes);
    h += "WAVEfmt ";
    put32(h, 18);
    put16(h, 3);  // IEEE float
    put16(h, nch);
    put32(h, static_cast<std::uint32_t>(audio.rate));
    // Bytes per second, then bytes per frame: stereo at 48000 Hz gives 384000 and 8.
    put32(h, static_cast<std::uint32_t>(audio.rate) * nch * 4);
    put16(h, static_cast<std::uint16_t>(nch * 4));
    put16(h, 32);
    put16(h, 0);
    h += "fact";
    put32(h, 4);
    put32(h, static_cast<std::uint32_t>(frames));
    h += "data";
    put32(h, data_bytes);
    std::string file = std::move(h);
    const std::size_t head = file.size();
    file.resize(head + static_cast<std::size_t>(data_bytes));
    char* dst = file.data() + head;
    // dst moves on by 4 for each sample, giving frame order L R L R for stereo. Each channel must
    // hold at least frames samples.
    for (std::size_t f = 0; f < frames; ++f)
        for (std::size_t c = 0; c < nch; ++c, dst += 4) std::memcpy(dst, &audio.channels[c][f], 4);
    return write_file(path, file, error);
}

bool read_wav(const std::string& path, Audio& audio, std::string& error) {
    std::ifstream in(quelvor::platform::path_from_utf8(path), std::ios::binary);
    if (!in) { error = "cannot read " + path; return false; }
    std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        error = path + " is not a WAV file";
        return false;
    }
    std::size_t pos = 12;
    std::uint16_t fmt = 0, nch = 0, bits = 0;
    std::uint32_t rate = 0;
    while (pos + 8 <= b.size()) {
        std::uint32_t len = get32(&b[pos + 4]);
        const std::uint8_t* body = &b[pos + 8];
        // The declared length may exceed what the file holds; a cut-off data chunk is read as far
        // as its bytes go.
        std::size_t avail = b.size() - pos - 8;
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            fmt = get16(body);
            nch = get16(body + 2);
            rate = get32(body + 4);
            bits = get16(body + 14);
            if (fmt == 0xFFFE && len >= 26) fmt = get16(body + 24);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            // A channel count of 0 means no usable format chunk came first; stopping here also
            // keeps it out of the division below.
            if (nch == 0) { error = path + ": data before format"; return false; }
            std::size_t n = std::min<std::size_t>(len, avail);
            std::size_t bps = bits / 8;
            if (!((fmt == 1 && (bits == 16 || bits == 24 || bits == 32)) || (fmt == 3 && bits == 32))) {
                error = path + ": unsupported WAV encoding";
                return false;
            }
            // An incomplete last frame is dropped: 10 bytes of 16-bit stereo give 10 / 4 = 2
            // frames.
            std::size_t frames = n / (bps * nch);
            audio.rate = rate;
            audio.channels.assign(nch, std::vector<float>(frames));
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < nch; ++c) {
                    const std::uint8_t* p = body + (f * nch + c) * bps;
                    float v;
                    // Integers are scaled so that the most negative value becomes -1.0. A 24-bit
                    // sample is placed in the upper three bytes and shifted back down, which
                    // extends its sign: 00 00 80 gives -8388608, hence -1.0.
                    if (fmt == 3) std::memcpy(&v, p, 4);
                    else if (bits == 16) v = static_cast<std::int16_t>(get16(p)) / 32768.0f;
                    else if (bits == 24) v = static_cast<float>(static_cast<std::int32_t>((p[0] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[2]) << 24)) >> 8) / 8388608.0f;
                    else v = static_cast<float>(static_cast<std::int32_t>(get32(p)) / 2147483648.0);
                    audio.channels[c][f] = v;
                }
            return true;
        }
        // Chunks start at even offsets, so an odd length is followed by a pad byte: length 5 moves
        // on by 8 + 5 + 1 = 14.
        pos += 8 + len + (len & 1);
    }
    error = path + ": no data chunk";
    return false;
}

}  // namespace qhost
