#pragma once
// The stem splitter's session: the small record kept as the built-in's state
// text, and the process-wide live session found by its id.
//
// Who touches a LiveStemSession:
//  - the audio thread (the processor): recorded range and record buffers while
//    recording, meters, playing flag and song position, a lock-free load of the
//    current stems;
//  - the main thread: processors attach and let go, the stems loader is started
//    from set_state, the keep-alive list is pruned there;
//  - command threads and the panel: recording switch, status, clear;
//  - the "fenlowe-load" thread: publishes a StemSet and sets the loaded flag.
// Locks: the registry lock, and per session the keep-alive, job and loader
// locks; no code holds two at once. Nothing on the audio path locks.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/audio/decoded_audio.h"
#include "services/threads/guarded_ref.h"

namespace quelvor::fenlowe {

inline constexpr std::size_t k_stems = 4;  // vocals, drums, bass, other

struct StemSession {
    std::string id;
    std::string name;
    std::vector<std::string> files;
    std::uint64_t start = 0;
    double sr = 0.0;
    std::uint64_t frames = 0;
    std::string source;

    bool empty() const { return *this == StemSession{}; }
    bool has_stems() const { return files.size() == k_stems; }
    bool operator==(const StemSession&) const = default;
};

// Never fails: no text, damage, a wrong kind, a repeated key or trailing
// characters all give the empty record.
StemSession parse_stem_session(std::optional<std::string_view> text);
// None for the empty record.
std::optional<std::string> stem_session_json(const StemSession& s);

// Four stems as 16-bit stereo at a song position. Immutable once built.
struct StemSet {
    std::vector<std::int16_t> left[k_stems];
    std::vector<std::int16_t> right[k_stems];
    std::vector<float> envelopes[k_stems];  // peak per 10 ms block, 0..1
    double rate = 0.0;
    std::uint64_t start = 0;
    std::uint64_t frames = 0;
    float levels[k_stems] = {};  // RMS over both channels
};

std::int16_t stem_sample_i16(float x) noexcept;
// One channel of one stem as 16-bit samples, padded with zeros to `frames`;
// a missing channel falls back to channel 0, a stem without channels is silent.
std::vector<std::int16_t> stem_channel_i16(const std::vector<AudioChannels>& stems, std::size_t stem,
                                           std::size_t channel, std::uint64_t frames);
// Exactly four stems.
StemSet build_stem_set(const std::vector<AudioChannels>& stems, double rate, std::uint64_t start);

struct PendingLoad {
    std::vector<std::string> files;
    double rate = 0.0;
    bool operator==(const PendingLoad&) const = default;
};

struct FreeDeleter {
    void operator()(float* p) const noexcept { std::free(p); }
};

struct LiveStemSession {
    explicit LiveStemSession(std::string session_id) : id(std::move(session_id)) {}
    LiveStemSession(const LiveStemSession&) = delete;
    LiveStemSession& operator=(const LiveStemSession&) = delete;

    static constexpr std::size_t k_record_frames = 57'600'000;  // 20 minutes at 48 kHz

    const std::string id;

    // Record buffers: made once, never freed while the session lives. The
    // audio thread sees them through the acquire load of `record_left`.
    std::once_flag buffers_once;
    std::unique_ptr<float, FreeDeleter> left_owner, right_owner;
    std::atomic<float*> record_left{nullptr};
    std::atomic<float*> record_right{nullptr};
    std::atomic<std::uint64_t> recorded_start{~std::uint64_t{0}};
    std::atomic<std::uint64_t> recorded_end{0};

    std::atomic<double> engine_rate{48000.0};
    std::atomic<std::uint64_t> song_position{0};
    std::atomic<std::uint32_t> stem_peaks[k_stems] = {};  // f32 bit patterns
    std::atomic<std::uint32_t> input_peak{0};

    GuardedRef<std::shared_ptr<const StemSet>> current;
    std::atomic<std::uint64_t> stem_revision{0};

    std::mutex keep_alive_lock;
    std::vector<std::shared_ptr<const StemSet>> keep_alive;

    // Guarded by job_lock.
    std::mutex job_lock;
    std::string stage;
    std::optional<std::string> error;
    std::optional<StemSession> finished;
    double progress = 0.0;
    double elapsed = 0.0;
    bool splitting = false;

    // Guarded by loader_lock.
    std::mutex loader_lock;
    std::optional<PendingLoad> pending;

    std::atomic<std::uint8_t> recording{0};
    std::atomic<std::uint8_t> playing{0};
    std::atomic<std::uint8_t> cancel{0};
    std::atomic<std::uint8_t> loaded{1};

    // Processors attached to the session, and when the last one let go; the
    // registry forgets a session nobody has used for a minute.
    std::atomic<int> attached{0};
    std::atomic<std::int64_t> released_ms{0};
};

using LiveRef = std::shared_ptr<LiveStemSession>;

// [thread-safe] The session of an id, made on first use. A lookup also forgets
// sessions that no processor has used for 60 s, that run no job and that no one
// else holds; their stem files stay, and a state naming the id builds it again.
LiveRef live_stem_session(std::string_view id);
// [thread-safe] The session of an id when one is registered; never makes one
// (panels look, commands and processors make).
LiveRef find_live_stem_session(std::string_view id);
// [thread-safe] Test hook: the clock the registry's forgetting reads, in ms.
void set_session_clock_for_test(std::int64_t (*now_ms)());
// [main-thread] a processor attaches to and lets go of a session.
void attach_processor(LiveStemSession& s);
void release_processor(LiveStemSession& s);

// The live session a built-in's state text names, writing a new id into the
// text when it has none.
LiveRef stem_session(std::optional<std::string>& state_text);

// Switching on makes the record buffers the first time and starts a fresh
// take; false when the buffers cannot be had (recording stays off).
bool set_recording_on(LiveStemSession& s, bool on);
void clear_stems(LiveStemSession& s);
void set_split_stage(LiveStemSession& s, std::string_view stage, double progress);

// [any thread but audio] The set becomes current; the keep-alive list holds it
// so that the audio thread never lets go of the last reference.
std::shared_ptr<const StemSet> publish_stem_set(LiveStemSession& s, StemSet set);
// [main-thread] Drops the sets nobody else holds that are not current.
void prune_keep_alive(LiveStemSession& s);

// Body of the "fenlowe-load" thread: decode, resample, build and publish; the
// loaded flag is set at the end in every case.
void load_stems_from_files(const StemSession& record, const LiveRef& s, double engine_rate);

// Stems longer than this are refused by the loader.
inline constexpr double k_stem_max_seconds = 15.0 * 60.0;

}  // namespace quelvor::fenlowe
