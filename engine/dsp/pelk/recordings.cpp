/*
 * Supplies the slicer's audio: whole files decoded into a shared cache, time ranges cut out of
 * files, and new recordings saved to disk. Loading and range reading both pass through
 * decode_regular, but only loading keeps its result. Saving scales and writes a file, then loads
 * it back through the cache, so the path it gives can be found there at once. One mutex guards the
 * cache's list, and an entry's reference count decides whether it may be dropped.
 */
#include "dsp/pelk/recordings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/output_file.h"
#include "services/audio/wav_writer.h"
#include "os/known_folders.h"
#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// The order is that of loading: a hit doesn't move an entry, so what leaves first is the oldest
// load, not the least recently used one.
struct AudioCache {
    std::mutex lock;
    std::vector<std::shared_ptr<const CachedAudio>> entries;  // oldest first
};

AudioCache& cache() {
    static AudioCache* c = new AudioCache;  // lives to the process's end: engines may outlive static teardown
    return *c;
}

// The caller holds the lock. The returned copy raises the entry's count while the lock is held, so
// eviction can't take the entry for an unused one.
CachedAudioPtr lookup_locked(AudioCache& c, std::string_view path) {
    for (const auto& e : c.entries)
        if (e->path == path) return e;
    return nullptr;
}

// A state text from a shared project can name anything: only regular files
// are decoded, so a folder, device or FIFO fails before it is opened.
Result<DecodedAudio> decode_regular(std::string_view text, double head_seconds) {
    const std::filesystem::path path = path_from_stored_text(text);
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    // A missing path, or one whose status can't be read, passes this test, and the decoder reports
    // the error.
    if (!ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return fail("cannot open " + platform::path_to_utf8(path) + ": not a regular file");
    return head_seconds > 0.0 ? decode_audio_head(path, head_seconds) : decode_audio_file(path);
}

}  // namespace

CachedAudioPtr find_audio_cached(std::string_view path) {
    AudioCache& c = cache();
    std::lock_guard guard(c.lock);
    return lookup_locked(c, path);
}

std::size_t audio_cache_size() {
    AudioCache& c = cache();
    std::lock_guard guard(c.lock);
    return c.entries.size();
}

Result<CachedAudioPtr> load_audio_cached(std::string_view path) {
    if (CachedAudioPtr hit = find_audio_cached(path)) return hit;
    auto decoded = decode_regular(path, 0.0);
    if (!decoded) return fail(decoded.error());
    auto entry = std::make_shared<CachedAudio>();
    entry->path = std::string(path);
    entry->audio = pack_pcm(decoded->channels, static_cast<float>(decoded->sample_rate));
    // `entry` and `result` both refer to the new entry, so the loop below, which drops only
    // entries with a count of 1, can't pick it.
    CachedAudioPtr result = entry;
    std::vector<CachedAudioPtr> dropped;  // let go of outside the lock
    {
        AudioCache& c = cache();
        std::lock_guard guard(c.lock);
        c.entries.push_back(result);
        while (c.entries.size() > k_audio_cache_entries) {
            // A count of 1 means that only the list holds the entry, and no one can get another
            // reference from the cache while the lock is held. The search runs from the front, so
            // the oldest such entry goes.
            auto unused = std::find_if(c.entries.begin(), c.entries.end(),
                                       [](const CachedAudioPtr& e) { return e.use_count() == 1; });
            // With every entry in use the list stays above its limit; a later load drops as many
            // as it then can.
            if (unused == c.entries.end()) break;
            // Moved out first, so that erase destroys an empty pointer and the samples are freed
            // after the guard's scope ends.
            dropped.push_back(std::move(*unused));
            c.entries.erase(unused);
        }
    }
    return result;
}

Result<AudioRange> read_audio_range(std::string_view path, const json::Value& args) {
    double start = 0.0;
    std::optional<double> end_arg;
    if (args.is_object()) {
        if (const json::Value* v = json::member(args, "start"))
            if (auto n = json::as_f64(*v)) start = std::max(*n, 0.0);
        if (const json::Value* v = json::member(args, "end"))
            if (auto n = json::as_f64(*v)) end_arg = *n;
    }
    // A NaN gets through std::max above, since its comparison is false; it counts as 0 here, as
    // infinity does.
    if (!std::isfinite(start)) start = 0.0;
    // Nothing past the range's end is decoded; the range is at most 120 s long.
    double limit = start + 120.0;
    if (end_arg && std::isfinite(*end_arg)) limit = std::min(limit, *end_arg);
    // The floor matters because decode_regular takes 0 or less as "the whole file": an "end" of -5
    // asks for 0.011 s instead.
    auto decoded = decode_regular(path, std::max(limit, 1e-3) + 0.01);
    if (!decoded) return fail(decoded.error());
    const AudioChannels& ch = decoded->channels;
    if (ch.empty() || ch[0].empty()) return fail("that file has no audio");
    const double rate = decoded->sample_rate;
    // This is the length of the decoded head, not of the file. For a 200 s file with start 10 and
    // no end, about 130.01 s are decoded and the end is then capped at 130.
    const double duration = static_cast<double>(ch[0].size()) / rate;
    double end = end_arg ? std::min(duration, *end_arg) : duration;
    end = std::min(end, start + 120.0);
    // Ranges of 0.1 s or less are refused, and so is a start past the file's end, because `end`
    // never exceeds the duration.
    if (!(end > start + 0.1)) return fail("that range of the file is empty");

    AudioRange out;
    out.sample_rate = rate;
    const std::size_t from = static_cast<std::size_t>(start * rate);
    for (std::size_t c = 0; c < std::min<std::size_t>(ch.size(), 2); ++c) {
        // The second channel may be shorter than the first; taking the smaller of from and to then
        // gives an empty channel rather than a reversed range.
        const std::size_t to = std::min(static_cast<std::size_t>(end * rate), ch[c].size());
        out.channels.emplace_back(ch[c].begin() + static_cast<std::ptrdiff_t>(std::min(from, to)),
                                  ch[c].begin() + static_cast<std::ptrdiff_t>(to));
    }
    std::string_view file = path;
    if (auto slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    // Only the last extension goes: "long take.v1.wav" gives "long take.v1". A dot in first place
    // is kept, so ".hidden" stays whole.
    if (auto dot = file.rfind('.'); dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
    out.name = (file.empty() || !is_valid_utf8(file)) ? std::string("Audio") : std::string(file);
    return out;
}

std::vector<float> mix_pair_to_mono(const AudioChannels& channels) {
    if (channels.empty()) return {};
    if (channels.size() == 1) return channels[0];
    // The shorter channel sets the length, and channels past the second are ignored.
    const std::size_t n = std::min(channels[0].size(), channels[1].size());
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = (channels[0][i] + channels[1][i]) * 0.5f;
    return out;
}

std::filesystem::path pelks_dir() {
    if (auto env = platform::environment_path("QUELVOR_PELKS_DIR"); env && !env->empty()) return *env;
    std::filesystem::path base;
    if (auto music = platform::music_dir()) {
        base = *music;
    } else {
        std::error_code ec;
        base = std::filesystem::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    return base / "Quelvor" / "Pelks";
}

std::string pelk_file_stem(std::string_view name) {
    std::string out;
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t begin = pos;
        const char32_t c = next_code_point(name, pos);
        // Whole code points are copied, so a multi-byte letter stays intact. U+FFFD becomes "_"
        // like any other character that isn't kept.
        if (c == U'-' || (c != 0xFFFD && is_unicode_alnum(c)))
            out.append(name.substr(begin, pos - begin));
        else
            out.push_back('_');
    }
    const auto first = out.find_first_not_of('_');
    if (first == std::string::npos) return {};
    return out.substr(first, out.find_last_not_of('_') - first + 1);
}

Result<std::string> save_pelk_recording(const AudioChannels& channels, double sample_rate, std::string_view name) {
    const std::filesystem::path dir = pelks_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return fail("cannot make " + path_text(dir) + ": " + ec.message());
    // A long source name is cut so that the file and the writer's temporary name fit.
    const std::string tail = "_" + with_random_suffix("pelk") + ".wav";
    // Room is kept for the tail and the temporary suffix. The cut can expose a "_" at the end,
    // which the loop below removes because the tail brings its own. An empty stem gives a name
    // that starts with the tail.
    std::string stem(cut_at_char_boundary(pelk_file_stem(name),
                                          k_max_name_bytes - tail.size() - k_output_temporary_suffix.size()));
    while (!stem.empty() && stem.back() == '_') stem.pop_back();
    const std::filesystem::path file = dir / platform::path_from_utf8(stem + tail);

    float peak = 0.0f;
    for (const auto& ch : channels)
        for (float x : ch) peak = std::max(peak, std::fabs(x));
    AudioChannels scaled = channels;
    // One gain for all channels keeps their balance: a peak of 0.4 gives 2.225, so 0.1 becomes
    // 0.2225. Silence and near-silence stay unscaled, which also avoids dividing by 0.
    if (peak > 0.00001f) {
        const float g = 0.89f / peak;
        for (auto& ch : scaled)
            for (float& x : ch) x *= g;
    }
    if (auto written = write_wav_file(file, scaled, sample_rate); !written)
        return fail("cannot write " + path_text(file) + ": " + written.error());
    // The same string is cache key and result, so a lookup with the returned path matches byte for
    // byte. If loading fails, the written file stays on disk.
    std::string text = path_text(file);
    if (auto loaded = load_audio_cached(text); !loaded) return fail(loaded.error());
    return text;
}

}  // namespace quelvor
