// The one place that talks to the media library (libavformat/libavcodec).
// Everything else sees only decode_audio_file, so the library can be swapped.
#include "services/audio/decode_audio_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "services/text/utf8.h"

namespace quelvor {

namespace {

std::string av_error_text(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> buf{};
    if (av_strerror(code, buf.data(), buf.size()) < 0) return "error " + std::to_string(code);
    return std::string(buf.data());
}

// Containers the engine reads. Untrusted files only ever reach these
// demuxers, and a text file never passes as, say, a subtitle stream.
constexpr std::array<std::string_view, 10> k_containers = {
    "wav", "w64", "aiff", "flac", "mp3", "aac", "mov,mp4,m4a,3gp,3g2,mj2", "ogg", "matroska,webm", "caf",
};

bool is_audio_container(const char* name) {
    if (name == nullptr) return false;
    for (auto c : k_containers)
        if (c == name) return true;
    return false;
}

// The extension hint: text after the last dot of the file name, unless the
// name is ".." or begins with its only dot, and only when it is valid UTF-8.
std::string probe_hint(const std::filesystem::path& path) {
    std::string name = platform::path_to_utf8(path.filename());
    if (name == "..") return {};
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string ext = name.substr(dot + 1);
    if (!is_valid_utf8(ext)) return {};
    return "probe." + ext;
}

// The file behind a buffered media stream.
struct FileSource {
    platform::InputFile file;
};

int read_source(void* opaque, std::uint8_t* buf, int size) {
    auto* src = static_cast<FileSource*>(opaque);
    int error = 0;
    const long long n = src->file.read(buf, static_cast<std::size_t>(size), &error);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return AVERROR_EOF;
    return AVERROR(error);
}

std::int64_t seek_source(void* opaque, std::int64_t offset, int whence) {
    auto* src = static_cast<FileSource*>(opaque);
    int error = 0;
    if (whence & AVSEEK_SIZE) {
        const auto st = src->file.status(&error);
        if (!st) return AVERROR(error);
        return static_cast<std::int64_t>(st->size);
    }
    const long long r = src->file.seek(offset, whence & ~AVSEEK_FORCE, &error);
    return r < 0 ? AVERROR(error) : r;
}

struct IoDeleter {
    void operator()(AVIOContext* io) const {
        if (io == nullptr) return;
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct FormatDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Signed integers scale by 2^-(bits-1), unsigned ones are centred first,
// doubles are narrowed. A float that is not a number (or a double beyond
// float's range) is a corrupt sample, not a sound: it gives silence, since
// one NaN or infinity smears over every later block of any filter, window
// or network it reaches.
float sample_at(const std::uint8_t* data, AVSampleFormat fmt, std::size_t index) {
    switch (fmt) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
            return (static_cast<float>(data[index]) - 128.0f) * (1.0f / 128.0f);
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P: {
            std::int16_t v;
            std::memcpy(&v, data + index * 2, 2);
            return static_cast<float>(v) * (1.0f / 32768.0f);
        }
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
            std::int32_t v;
            std::memcpy(&v, data + index * 4, 4);
            return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
        }
        case AV_SAMPLE_FMT_S64:
        case AV_SAMPLE_FMT_S64P: {
            std::int64_t v;
            std::memcpy(&v, data + index * 8, 8);
            return static_cast<float>(static_cast<double>(v) * (1.0 / 9223372036854775808.0));
        }
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
            float v;
            std::memcpy(&v, data + index * 4, 4);
            return std::isfinite(v) ? v : 0.0f;
        }
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: {
            double v;
            std::memcpy(&v, data + index * 8, 8);
            return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? static_cast<float>(v) : 0.0f;
        }
        default:
            return 0.0f;
    }
}

// Deals a decoded buffer out to the output channels. A buffer with fewer
// channels than the first one pads the missing ones with silence, so the
// channels always stay of equal length.
// False, appending nothing, when the buffer would take the channels past
// `max_frames`. Storage grows by doubling but never past the limit.
// With `clip`, the part of the buffer that fits is appended first.
bool append_frame(const AVFrame& frame, DecodedAudio& out, std::uint64_t max_frames, bool clip = false) {
    const int in_channels = frame.ch_layout.nb_channels;
    const auto fmt = static_cast<AVSampleFormat>(frame.format);
    auto frames = static_cast<std::size_t>(frame.nb_samples);
    const bool planar = av_sample_fmt_is_planar(fmt) != 0;
    const std::size_t have = out.channels.empty() ? 0 : out.channels[0].size();
    bool fits = true;
    if (static_cast<std::uint64_t>(have) + frames > max_frames) {
        if (!clip) return false;
        frames = static_cast<std::size_t>(max_frames - std::min<std::uint64_t>(have, max_frames));
        fits = false;
    }
    for (std::size_t c = 0; c < out.channels.size(); ++c) {
        auto& dst = out.channels[c];
        const std::size_t base = dst.size();
        if (base + frames > dst.capacity())
            dst.reserve(static_cast<std::size_t>(
                std::min<std::uint64_t>(max_frames, std::max<std::uint64_t>(base + frames, 2 * dst.capacity()))));
        dst.resize(base + frames, 0.0f);
        if (static_cast<int>(c) >= in_channels) continue;
        if (planar) {
            const std::uint8_t* plane = frame.extended_data[c];
            for (std::size_t i = 0; i < frames; ++i) dst[base + i] = sample_at(plane, fmt, i);
        } else {
            const std::uint8_t* data = frame.extended_data[0];
            const auto stride = static_cast<std::size_t>(in_channels);
            for (std::size_t i = 0; i < frames; ++i) dst[base + i] = sample_at(data, fmt, i * stride + c);
        }
    }
    return fits;
}

void quiet_library_once() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

}  // namespace

static std::string too_long_text(std::uint64_t max_frames) {
    return "the audio is longer than " + std::to_string(max_frames) +
           " frames per channel, the most a file may decode to";
}

namespace {

Result<DecodedAudio> decode_file(const std::filesystem::path& path, std::uint64_t max_frames, double max_seconds,
                                 bool keep_head) {
    quiet_library_once();

    auto source = std::make_unique<FileSource>();
    int open_error = 0;
    auto opened = platform::InputFile::open(path, &open_error);
    if (!opened) return fail("cannot open " + platform::path_to_utf8(path) + ": " + std::strerror(open_error));
    source->file = std::move(*opened);

    constexpr int k_buffer = 64 * 1024;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(k_buffer));
    if (buffer == nullptr) return fail("unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
    std::unique_ptr<AVIOContext, IoDeleter> io(
        avio_alloc_context(buffer, k_buffer, 0, source.get(), read_source, nullptr, seek_source));
    if (!io) {
        av_free(buffer);
        return fail("unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
    }

    const std::string hint = probe_hint(path);
    const char* hint_name = hint.empty() ? "" : hint.c_str();
    const AVInputFormat* format = nullptr;
    int rc = av_probe_input_buffer2(io.get(), &format, hint_name, nullptr, 0, 0);
    if (rc < 0) return fail("unsupported audio file: " + av_error_text(rc));
    if (!is_audio_container(format->name)) return fail("unsupported audio file: " + av_error_text(AVERROR_INVALIDDATA));

    AVFormatContext* raw_ctx = avformat_alloc_context();
    if (raw_ctx == nullptr) return fail("unsupported audio file: " + av_error_text(AVERROR(ENOMEM)));
    raw_ctx->pb = io.get();
    raw_ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    rc = avformat_open_input(&raw_ctx, hint_name, format, nullptr);  // frees the context on failure
    if (rc < 0) return fail("unsupported audio file: " + av_error_text(rc));
    std::unique_ptr<AVFormatContext, FormatDeleter> ctx(raw_ctx);
    avformat_find_stream_info(ctx.get(), nullptr);  // fills codec parameters some containers leave open

    int track = -1;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters* par = ctx->streams[i]->codecpar;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->sample_rate > 0) {
            track = static_cast<int>(i);
            break;
        }
    }
    if (track < 0 && ctx->nb_streams > 0) {
        int d = av_find_default_stream_index(ctx.get());
        if (d >= 0 && ctx->streams[d]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) track = d;
    }
    if (track < 0) return fail("no audio track in file");
    AVStream* stream = ctx->streams[track];
    if (max_seconds > 0.0 && stream->codecpar->sample_rate > 0)
        max_frames = std::min<std::uint64_t>(
            max_frames, static_cast<std::uint64_t>(std::ceil(max_seconds * stream->codecpar->sample_rate)));
    // A declared length over the limit is refused before anything is decoded.
    if (stream->duration > 0 && stream->time_base.num > 0 && stream->time_base.den > 0 &&
        stream->codecpar->sample_rate > 0) {
        const std::int64_t declared =
            av_rescale_q(stream->duration, stream->time_base, AVRational{1, stream->codecpar->sample_rate});
        if (!keep_head && declared > 0 && static_cast<std::uint64_t>(declared) > max_frames)
            return fail(too_long_text(max_frames));
    }

    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) return fail("no decoder: " + av_error_text(AVERROR_DECODER_NOT_FOUND));
    std::unique_ptr<AVCodecContext, CodecDeleter> dec(avcodec_alloc_context3(codec));
    if (!dec) return fail("no decoder: " + av_error_text(AVERROR(ENOMEM)));
    rc = avcodec_parameters_to_context(dec.get(), stream->codecpar);
    if (rc < 0) return fail("no decoder: " + av_error_text(rc));
    dec->pkt_timebase = stream->time_base;
    // No gapless trimming: every decoded frame is kept, encoder delay and
    // padding included.
    dec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
    rc = avcodec_open2(dec.get(), codec, nullptr);
    if (rc < 0) return fail("no decoder: " + av_error_text(rc));

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) return fail("no decoder: " + av_error_text(AVERROR(ENOMEM)));

    DecodedAudio out;
    bool have_buffer = false;
    bool too_long = false;
    // Takes every ready buffer; false when the decoder failed for good.
    auto drain = [&]() -> bool {
        for (;;) {
            int r = avcodec_receive_frame(dec.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r == AVERROR_INVALIDDATA) return true;  // malformed data: drop it and go on
            if (r < 0) return false;
            if (frame->ch_layout.nb_channels > 0 && frame->nb_samples > 0) {
                if (!have_buffer) {
                    out.channels.resize(static_cast<std::size_t>(std::min(frame->ch_layout.nb_channels, 2)));
                    have_buffer = true;
                }
                if (!append_frame(*frame, out, max_frames, keep_head)) {
                    too_long = !keep_head;
                    av_frame_unref(frame.get());
                    return false;
                }
                const int rate = frame->sample_rate > 0 ? frame->sample_rate : dec->sample_rate;
                if (rate > 0) out.sample_rate = rate;
            }
            av_frame_unref(frame.get());
        }
    };

    bool decoder_ok = true;
    while (decoder_ok && av_read_frame(ctx.get(), packet.get()) >= 0) {
        if (packet->stream_index == track) {
            int r = avcodec_send_packet(dec.get(), packet.get());
            if (r == AVERROR(EAGAIN)) {  // full: take its buffers, then hand the packet in again
                decoder_ok = drain();
                if (decoder_ok) r = avcodec_send_packet(dec.get(), packet.get());
            }
            if (r >= 0)
                decoder_ok = decoder_ok && drain();
            else if (r != AVERROR_INVALIDDATA)
                decoder_ok = false;  // malformed packets are skipped, anything else ends reading
        }
        av_packet_unref(packet.get());
    }
    // Codecs that hold frames back give them up at the end.
    if (decoder_ok && avcodec_send_packet(dec.get(), nullptr) >= 0) (void)drain();

    if (too_long) return fail(too_long_text(max_frames));
    if (!have_buffer || out.channels.empty() || out.channels[0].empty()) return fail("file decoded to zero samples");
    return out;
}

}  // namespace

Result<DecodedAudio> decode_audio_file(const std::filesystem::path& path, std::uint64_t max_frames, double max_seconds) {
    return decode_file(path, max_frames, max_seconds, false);
}

Result<DecodedAudio> decode_audio_head(const std::filesystem::path& path, double seconds) {
    return decode_file(path, k_decode_frame_limit, seconds, true);
}

}  // namespace quelvor
