/*
 * Keeps split sessions alive across processors and publishes their finished stems. stem_session
 * reads the saved state, gives it an id when it has none, and finds or makes the live session in a
 * process-wide table. load_stems_from_files then decodes the named files and resamples them to the
 * engine's rate, build_stem_set turns them into 16-bit samples with envelopes and levels, and
 * publish_stem_set swaps the result in. Readers take the current set from an atomic pointer, while
 * a keep-alive list holds replaced sets until prune_keep_alive finds them unused. The table, the
 * job state, the loader state and that list have separate locks.
 */
#include "dsp/fenlowe/session.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <new>
#include <system_error>

#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/resample.h"
#include "services/json/json.h"
#include "services/paths/paths.h"

namespace quelvor::fenlowe {

namespace {

bool read_u64(const json::Value& v, std::uint64_t& out) {
    const auto n = json::as_u64(v);
    if (!n) return false;
    out = *n;
    return true;
}

// The index is a position in k_keys, which lets the object and array forms share this code. A
// value of the wrong type returns false, and the caller then drops the whole record.
bool read_field(std::size_t index, const json::Value& v, StemSession& s) {
    switch (index) {
        case 0:
        case 1:
        case 6: {
            if (!v.is_string()) return false;
            std::string& dst = index == 0 ? s.id : index == 1 ? s.name : s.source;
            dst = v.get<std::string>();
            return true;
        }
        case 2:
            if (!v.is_array()) return false;
            for (const auto& f : v) {
                if (!f.is_string()) return false;
                s.files.push_back(f.get<std::string>());
            }
            return true;
        case 3:
            return read_u64(v, s.start);
        case 4:
            if (!v.is_number()) return false;
            s.sr = v.get<double>();
            return true;
        case 5:
            return read_u64(v, s.frames);
    }
    return true;
}

// The order is part of the array form and must match the cases in read_field. Moving a key would
// send values to the wrong field.
constexpr std::string_view k_keys[] = {"id", "name", "files", "start", "sr", "frames", "source"};

std::int64_t steady_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// The pointer is atomic because the clock can be replaced while other threads read it.
std::atomic<std::int64_t (*)()> g_clock{steady_ms};

struct Registry {
    std::mutex lock;
    std::map<std::string, LiveRef, std::less<>> sessions;
};
Registry& registry() {
    static Registry* r = new Registry;  // lives to the end of the process
    return *r;
}

constexpr std::int64_t k_forget_ms = 60'000;

// Under the registry lock.
void forget_idle(Registry& r) {
    const std::int64_t now = g_clock.load()();
    for (auto it = r.sessions.begin(); it != r.sessions.end();) {
        LiveStemSession& s = *it->second;
        // A count of 1 means that just the table holds the session. Both lookups copy the
        // reference under the registry lock, so nobody can pick it up between this test and the
        // erase.
        bool idle = it->second.use_count() == 1 && s.attached.load() == 0 &&
                    now - s.released_ms.load() >= k_forget_ms;
        if (idle) {
            // A session whose split is still running stays. The job lock is taken inside the
            // registry lock, so code that holds a job lock must not look up a session.
            std::lock_guard job(s.job_lock);
            idle = !s.splitting;
        }
        it = idle ? r.sessions.erase(it) : std::next(it);
    }
}

}  // namespace

// All or nothing: bad JSON, a repeated key or one field of the wrong type gives an empty record
// and not a half-filled one. Unknown keys are ignored, and missing fields keep their defaults.
StemSession parse_stem_session(std::optional<std::string_view> text) {
    if (!text) return {};
    auto parsed = json::parse(*text, {.reject_duplicate_keys = true});
    if (!parsed) return {};
    StemSession s;
    if (parsed->is_object()) {
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            auto k = std::find(std::begin(k_keys), std::end(k_keys), it.key());
            if (k == std::end(k_keys)) continue;
            if (!read_field(static_cast<std::size_t>(k - std::begin(k_keys)), it.value(), s)) return {};
        }
        return s;
    }
    if (parsed->is_array()) {
        // A longer array is refused, while a shorter one fills the leading fields: ["a","b"] sets
        // the id and the name.
        if (parsed->size() > std::size(k_keys)) return {};
        for (std::size_t i = 0; i < parsed->size(); ++i)
            if (!read_field(i, (*parsed)[i], s)) return {};
        return s;
    }
    return {};
}

// Empty files and source are left out. The parser leaves a missing field at its default, so they
// read back as empty.
std::optional<std::string> stem_session_json(const StemSession& s) {
    if (s.empty()) return std::nullopt;
    json::Record r = json::Record::object();
    r["id"] = s.id;
    r["name"] = s.name;
    if (!s.files.empty()) r["files"] = s.files;
    r["start"] = s.start;
    r["sr"] = s.sr;
    r["frames"] = s.frames;
    if (!s.source.empty()) r["source"] = s.source;
    return json::write(r);
}

std::int16_t stem_sample_i16(float x) noexcept {
    // NaN would pass through clamp, and converting it to an integer is undefined.
    if (std::isnan(x)) return 0;
    // Both ends scale by 32767, so -1 becomes -32767, and 0.5 gives 16383.5, which rounds away
    // from zero to 16384.
    const float v = std::round(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
    return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::vector<std::int16_t> stem_channel_i16(const std::vector<AudioChannels>& stems, std::size_t stem,
                                           std::size_t channel, std::uint64_t frames) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(frames));
    const AudioChannels& chans = stems[stem];
    // A mono stem serves both sides from channel 0. A stem without channels gives silence.
    const std::vector<float>* src = channel < chans.size() ? &chans[channel] : chans.empty() ? nullptr : &chans[0];
    if (src != nullptr)
        for (float x : *src) out.push_back(stem_sample_i16(x));
    // Short channels are padded with zeros, so that all planes of a set have the same length.
    out.resize(static_cast<std::size_t>(frames), 0);
    return out;
}

StemSet build_stem_set(const std::vector<AudioChannels>& stems, double rate, std::uint64_t start) {
    StemSet set;
    // The longest channel of any stem sets the common length.
    std::uint64_t frames = 0;
    for (const auto& st : stems)
        for (const auto& ch : st) frames = std::max<std::uint64_t>(frames, ch.size());
    for (std::size_t k = 0; k < k_stems; ++k) set.left[k] = stem_channel_i16(stems, k, 0, frames);
    for (std::size_t k = 0; k < k_stems; ++k) set.right[k] = stem_channel_i16(stems, k, 1, frames);

    const double blocks_per_rate = std::floor(rate / 100.0);
    // An envelope block lasts a hundredth of a second: 441 frames at 44100. It is at least 1 so
    // that the loop below advances, also for a rate under 100 or NaN. The upper bound comes first
    // because converting a double of 2^64 or more is undefined.
    const std::uint64_t block =
        blocks_per_rate >= 1.8446744073709552e19 ? ~std::uint64_t{0}
                                                 : std::max<std::uint64_t>(1, blocks_per_rate > 0 ? static_cast<std::uint64_t>(blocks_per_rate) : 0);
    for (std::size_t k = 0; k < k_stems; ++k) {
        auto& env = set.envelopes[k];
        env.reserve(static_cast<std::size_t>(frames / block + 1));
        for (std::uint64_t j = 0; j < frames; j += block) {
            const std::uint64_t end = std::min(frames, j + block);
            int peak = 0;
            for (std::uint64_t i = j; i < end; ++i)
                peak = std::max({peak, std::abs(int{set.left[k][i]}), std::abs(int{set.right[k][i]})});
            env.push_back(static_cast<float>(peak) / 32767.0f);
            // Leaving here keeps j + block from wrapping when the block is huge.
            if (end == frames) break;
        }
        double sum = 0.0;
        for (std::uint64_t i = 0; i < frames; ++i) {
            const double l = set.left[k][i] / 32767.0, r = set.right[k][i] / 32767.0;
            sum += l * l + r * r;
        }
        // The root mean square over both sides, hence 2 * frames samples. An empty set gets 0 and
        // not 0 / 0.
        set.levels[k] = frames == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / (2.0 * static_cast<double>(frames))));
    }
    set.rate = rate;
    set.start = start;
    set.frames = frames;
    return set;
}

LiveRef live_stem_session(std::string_view id) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    // Old sessions are swept before the lookup, so an id left idle for a minute comes back as a
    // fresh session.
    forget_idle(r);
    auto it = r.sessions.find(id);
    if (it == r.sessions.end()) {
        auto s = std::make_shared<LiveStemSession>(std::string(id));
        // A new session has no processor attached yet. The stamp starts its idle minute at
        // creation.
        s->released_ms.store(g_clock.load()());
        it = r.sessions.emplace(std::string(id), std::move(s)).first;
    }
    return it->second;
}

// A plain lookup: it makes nothing and sweeps nothing, and an unknown id gives null.
LiveRef find_live_stem_session(std::string_view id) {
    Registry& r = registry();
    std::lock_guard g(r.lock);
    const auto it = r.sessions.find(id);
    return it == r.sessions.end() ? nullptr : it->second;
}

void set_session_clock_for_test(std::int64_t (*now_ms)()) { g_clock.store(now_ms ? now_ms : steady_ms); }

void attach_processor(LiveStemSession& s) { s.attached.fetch_add(1); }
void release_processor(LiveStemSession& s) {
    // The stamp comes before the count drops. In the other order a sweep could see no processor
    // along with the old time and forget the session at once.
    s.released_ms.store(g_clock.load()());
    s.attached.fetch_sub(1);
}

LiveRef stem_session(std::optional<std::string>& state_text) {
    StemSession record = parse_stem_session(state_text);
    if (record.id.empty()) {
        // The new id is written back into the caller's text, so the next load of that state finds
        // the same session. State that does not parse also ends up here and starts from defaults.
        record.id = with_random_suffix("fnw");
        state_text = stem_session_json(record);
    }
    return live_stem_session(record.id);
}

bool set_recording_on(LiveStemSession& s, bool on) {
    if (on) {
        // 460.8 MB at once; a failure leaves recording off and the host running.
        std::call_once(s.buffers_once, [&] {
            auto* l = static_cast<float*>(std::calloc(LiveStemSession::k_record_frames, sizeof(float)));
            auto* r = static_cast<float*>(std::calloc(LiveStemSession::k_record_frames, sizeof(float)));
            // If either half fails, both are given up; free accepts null. Returning still
            // completes the once flag, so later calls do not try again and report false below.
            if (l == nullptr || r == nullptr) {
                std::free(l);
                std::free(r);
                return;
            }
            s.left_owner.reset(l);
            s.right_owner.reset(r);
            // The right pointer is stored before the left, so a reader that acquires a non-null
            // left one also sees the right one and the zeroed buffers.
            s.record_right.store(r, std::memory_order_release);
            s.record_left.store(l, std::memory_order_release);
        });
        if (s.record_left.load(std::memory_order_acquire) == nullptr) {
            s.recording.store(0);
            return false;
        }
        // A start above the end marks an empty range. It is reset before the recording flag is
        // raised, so a thread that sees the flag does not find the last take's range.
        s.recorded_start.store(~std::uint64_t{0});
        s.recorded_end.store(0);
    }
    s.recording.store(on ? 1 : 0);
    return true;
}

void clear_stems(LiveStemSession& s) {
    // The exchange waits out any reader inside its load; the keep-alive list
    // still holds the set, so this release is never the last.
    (void)s.current.exchange(nullptr);
    // The revision moves after the pointer, so whoever notices the new number finds the stems
    // already gone.
    s.stem_revision.fetch_add(1);
    // The same files may load again afterwards.
    std::lock_guard g(s.loader_lock);
    s.pending.reset();
}

void set_split_stage(LiveStemSession& s, std::string_view stage, double progress) {
    std::lock_guard g(s.job_lock);
    // Progress is reported often within one stage, so the string is rebuilt just when the stage
    // changes.
    if (s.stage != stage) s.stage = std::string(stage);
    s.progress = progress;
}

std::shared_ptr<const StemSet> publish_stem_set(LiveStemSession& s, StemSet set) {
    auto ref = std::make_shared<const StemSet>(std::move(set));
    {
        std::lock_guard g(s.keep_alive_lock);
        // The list takes its reference before readers can reach the set. Letting go of it in a
        // reader is then not the last release, and the memory is freed in prune_keep_alive.
        s.keep_alive.push_back(ref);
    }
    (void)s.current.exchange(ref);
    s.stem_revision.fetch_add(1);
    return ref;
}

void prune_keep_alive(LiveStemSession& s) {
    const auto current = s.current.load();
    std::lock_guard g(s.keep_alive_lock);
    std::erase_if(s.keep_alive, [&](const std::shared_ptr<const StemSet>& p) {
        // A count below 2 means that the list is the sole owner. A set being published meanwhile
        // is still held by its publisher or by the current pointer, so it stays.
        return p != current && p.use_count() < 2;
    });
}

void load_stems_from_files(const StemSession& record, const LiveRef& s, double engine_rate) {
    std::vector<AudioChannels> stems;
    std::optional<std::string> failure;
    // The first file that fails ends the loop. Stems decoded before it are dropped and nothing is
    // published, so the set in use stays.
    for (const std::string& file : record.files) {
        // Only regular files named in the state are opened.
        std::error_code ec;
        const std::filesystem::path path = platform::path_from_utf8(file);
        if (!std::filesystem::is_regular_file(path, ec)) {
            failure = "a stem file is missing (" + file + "): not a regular file";
            break;
        }
        auto decoded = decode_audio_file(path, k_decode_frame_limit, k_stem_max_seconds);
        if (!decoded) {
            failure = "a stem file is missing (" + file + "): " + decoded.error();
            break;
        }
        stems.push_back(resample_to_rate(std::move(decoded->channels), decoded->sample_rate, engine_rate));
    }
    if (failure) {
        {
            std::lock_guard g(s->job_lock);
            s->error = *failure;
        }
        // A failed load may be tried again with the same files.
        std::lock_guard g(s->loader_lock);
        // The job lock has been released by now, so the two locks are not held together.
        s->pending.reset();
    } else {
        std::uint64_t start = record.start;
        if (record.sr > 0.0) {
            // The start is counted in frames at the recorded rate and is carried over to the
            // engine's: 44100 at 44100 becomes 48000 at 48000. Without a recorded rate it is used
            // as it stands.
            const double scaled = std::round(static_cast<double>(record.start) * engine_rate / record.sr);
            // The negated test also sends NaN to 0, and the upper bound keeps the conversion
            // within 64 bits.
            start = !(scaled > 0.0) ? 0 : scaled >= 1.8446744073709552e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(scaled);
        }
        (void)publish_stem_set(*s, build_stem_set(stems, engine_rate, start));
    }
    // Set after success and failure alike, once the stems or the error text are in place.
    s->loaded.store(1);
}

}  // namespace quelvor::fenlowe
