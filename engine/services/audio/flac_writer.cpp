/*
 * Encodes float channels as 24-bit FLAC through libFLAC's stream callbacks, into a temporary file
 * that takes the final name only at the very end. write_flac opens the output, refuses audio the
 * format cannot describe, sets up the encoder and feeds it interleaved chunks converted by
 * flac_sample_24. The callbacks share one Sink, which carries the stream in and the system's error
 * number out to encoder_failure. The encoder must finish before the output file does, since
 * finishing still writes and seeks. On an early return the locals go in reverse order: encoder,
 * sink, then the file, which removes its temporary.
 */
#include "services/audio/flac_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <vector>

#include <FLAC/stream_encoder.h>

#include "files/utf8_path.h"
#include "services/audio/output_file.h"

namespace quelvor {

namespace {

struct EncoderDeleter {
    void operator()(FLAC__StreamEncoder* e) const { FLAC__stream_encoder_delete(e); }
};

// The encoder writes through the buffered stream; an input/output failure
// keeps the system's error number for the message.
struct Sink {
    // Borrowed from the OutputFile, which closes it.
    std::FILE* file = nullptr;
    // 0 until a callback fails.
    int error = 0;
};

FLAC__StreamEncoderWriteStatus write_cb(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t,
                                        uint32_t, void* data) {
    auto* sink = static_cast<Sink*>(data);
    // A short count is a failure even when some bytes went out. errno is read at once, before
    // another call can change it.
    if (std::fwrite(buffer, 1, bytes, sink->file) != bytes) {
        sink->error = errno;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seek_cb(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data) {
    auto* sink = static_cast<Sink*>(data);
    // Needed because the encoder goes back to the header at the end to fill in the totals and the
    // MD5.
    if (fseeko(sink->file, static_cast<off_t>(offset), SEEK_SET) != 0) {
        sink->error = errno;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    }
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tell_cb(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data) {
    auto* sink = static_cast<Sink*>(data);
    const off_t at = ftello(sink->file);
    // ftello reports failure as −1, which would become a huge offset once cast to unsigned.
    if (at < 0) {
        sink->error = errno;
        return FLAC__STREAM_ENCODER_TELL_STATUS_ERROR;
    }
    *offset = static_cast<FLAC__uint64>(at);
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// The system's error comes first because the encoder's own state would only say that a callback
// failed, not that the disk is full, for example.
std::string encoder_failure(const FLAC__StreamEncoder* enc, const Sink& sink) {
    if (sink.error != 0) return "FLAC encoding failed: " + system_error_text(sink.error);
    return std::string("FLAC encoding failed: ") + FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(enc)];
}

}  // namespace

std::int32_t flac_sample_24(float x) {
    // NaN passes through clamp unchanged, and casting it to an integer is undefined, so it is
    // caught first.
    if (std::isnan(x)) return 0;
    const double v = std::trunc(static_cast<double>(std::clamp(x, -1.0f, 1.0f)) * 8388608.0);
    // The positive side has one step less: 1.0 scales to 8388608 and is brought down to 8388607,
    // while −1.0 fits as −8388608 and 0.5 gives 4194304.
    return static_cast<std::int32_t>(std::clamp(v, -8388608.0, 8388607.0));
}

Status write_flac(const std::filesystem::path& path, const AudioChannels& channels, std::uint32_t sample_rate) {
    // With no channels this still gives a valid count of 1, but frames is then 0 and the call is
    // refused below.
    const std::size_t nch = channels.empty() ? 1 : std::min<std::size_t>(channels.size(), 2);
    const std::uint64_t frames = channels.empty() ? 0 : channels[0].size();

    if (auto made = make_parent_folders(path); !made) return made;
    auto out = OutputFile::open(path);
    if (!out) return fail("cannot write " + platform::path_to_utf8(path) + ": " + out.error());

    // These checks run after the open, so a path that cannot be written is reported before
    // unusable audio.
    if (frames == 0) return fail("FLAC encoding failed: invalid total samples count");
    // STREAMINFO stores the rate in 20 bits, hence 1048575, and the total frames in 36 bits, hence
    // the next limit.
    if (sample_rate == 0 || sample_rate > 1048575) return fail("FLAC encoding failed: invalid frame sample rate");
    if (frames > (std::uint64_t{1} << 36) - 1) return fail("FLAC encoding failed: too many samples requested");

    Sink sink{out->stream(), 0};  // outlives the encoder, which may still write when deleted
    std::unique_ptr<FLAC__StreamEncoder, EncoderDeleter> enc(FLAC__stream_encoder_new());
    if (!enc) return fail("FLAC encoding failed: out of memory");
    // The settings only take effect before the stream is initialised; afterwards libFLAC rejects
    // them.
    FLAC__stream_encoder_set_channels(enc.get(), static_cast<uint32_t>(nch));
    FLAC__stream_encoder_set_bits_per_sample(enc.get(), 24);
    FLAC__stream_encoder_set_sample_rate(enc.get(), sample_rate);
    FLAC__stream_encoder_set_blocksize(enc.get(), 4096);
    FLAC__stream_encoder_set_total_samples_estimate(enc.get(), frames);
    FLAC__stream_encoder_set_verify(enc.get(), false);
    // The streamable subset stops at 655350 Hz; the format itself goes higher.
    if (sample_rate > 655350) FLAC__stream_encoder_set_streamable_subset(enc.get(), false);

    const auto status =
        FLAC__stream_encoder_init_stream(enc.get(), write_cb, seek_cb, tell_cb, nullptr, &sink);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
        // This status only says that the encoder's state holds the reason; the others have a text
        // of their own.
        if (status == FLAC__STREAM_ENCODER_INIT_STATUS_ENCODER_ERROR) return fail(encoder_failure(enc.get(), sink));
        return fail(std::string("FLAC encoding failed: ") + FLAC__StreamEncoderInitStatusString[status]);
    }

    constexpr std::size_t k_chunk = 8192;
    std::vector<FLAC__int32> buffer(k_chunk * nch);
    for (std::uint64_t start = 0; start < frames; start += k_chunk) {
        // 20000 frames go out as 8192, 8192 and 3616.
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(k_chunk, frames - start));
        std::size_t at = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t frame = start + i;
            for (std::size_t c = 0; c < nch; ++c) {
                const auto& ch = channels[c];
                // The first channel sets the length: a shorter second one is padded with silence,
                // a longer one is cut.
                buffer[at++] = flac_sample_24(frame < ch.size() ? ch[frame] : 0.0f);
            }
        }
        // The count is in frames, not in values: a full stereo chunk passes 8192 for 16384
        // integers.
        if (!FLAC__stream_encoder_process_interleaved(enc.get(), buffer.data(), static_cast<uint32_t>(count)))
            return fail(encoder_failure(enc.get(), sink));
    }
    // Writes the last partial block and updates the header, so the stream must still be open.
    // After this, deleting the encoder writes nothing more.
    if (!FLAC__stream_encoder_finish(enc.get())) return fail(encoder_failure(enc.get(), sink));
    if (auto done = out->finish(); !done) return fail("FLAC encoding failed: " + done.error());
    return {};
}

}  // namespace quelvor
