/*
 * Plays separated stems in place of the incoming audio, following the song position, and can
 * record that input into a shared session. set_state() parses the saved record, joins the live
 * session with that id and, if its stems are absent or at another rate, starts a detached loader
 * thread. The loader and the audio thread meet only through the session's atomics: process()
 * notices a new stem revision, takes the published set and mixes it with gliding gains. Outside
 * the stems' range, or while recording, the input passes unchanged.
 */
#include "dsp/fenlowe/fenlowe.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "catalogue/catalogue.h"
#include "os/thread_name.h"

namespace quelvor::fenlowe {

namespace {

// The parameter indices double as positions in the catalogue entry, so both orders must stay the
// same. The lookup result is dereferenced unchecked: the entry has to exist.
const ParamDescriptor& row(std::size_t i) { return find_builtin("fenlowe")->params[i]; }

bool on(double v) { return v >= 0.5; }

// Counts attempts across all processors; it rises before the thread is created, so a failed start
// counts too.
std::atomic<int> g_loader_starts{0};

// Levels are non-negative, so their bit patterns order as unsigned integers.
void merge_max(std::atomic<std::uint32_t>& cell, float v) noexcept {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    std::uint32_t cur = cell.load(std::memory_order_relaxed);
    // A failed exchange reloads `cur`, so the loop ends either by storing or by finding a value at
    // least as large from another thread.
    while (bits > cur && !cell.compare_exchange_weak(cur, bits, std::memory_order_relaxed)) {
    }
}
// Lowers only, so the cell has to start out high for a first value to register.
void merge_min(std::atomic<std::uint64_t>& cell, std::uint64_t v) noexcept {
    std::uint64_t cur = cell.load(std::memory_order_relaxed);
    while (v < cur && !cell.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}
void merge_max(std::atomic<std::uint64_t>& cell, std::uint64_t v) noexcept {
    std::uint64_t cur = cell.load(std::memory_order_relaxed);
    while (v > cur && !cell.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

// max(|l|, |r|) where a NaN on one side yields the other.
float level_of(float l, float r) noexcept { return std::fmax(std::fabs(l), std::fabs(r)); }

}  // namespace

// Turns dB, solo and mute into one linear gain per stem; -6 dB gives about 0.501, and -59.9 or
// lower is full silence. Any solo silences the stems without one, and mute beats solo: if the only
// soloed stem is also muted, everything is silent. Each parameter group must list the stems
// consecutively in the same order, since `+ k` walks it.
std::array<float, k_stems> stem_gains(const std::array<double, k_param_count>& p) {
    std::array<float, k_stems> level{}, out{};
    bool any_solo = false;
    for (std::size_t k = 0; k < k_stems; ++k) {
        const double db = p[p_vocals_db + k];
        level[k] = db <= -59.9 ? 0.0f : std::pow(10.0f, static_cast<float>(db) / 20.0f);
        any_solo = any_solo || on(p[p_vocals_solo + k]);
    }
    for (std::size_t k = 0; k < k_stems; ++k) {
        const bool muted = on(p[p_vocals_mute + k]);
        out[k] = any_solo ? (on(p[p_vocals_solo + k]) && !muted ? level[k] : 0.0f) : (muted ? 0.0f : level[k]);
    }
    return out;
}

FenloweProcessor::FenloweProcessor() : taps_(new_meter_taps(2, 0)) {
    for (std::size_t i = 0; i < k_param_count; ++i) params_[i] = row(i).default_value;
}

FenloweProcessor::~FenloweProcessor() { attach(nullptr); }

// Keeps the attach and release calls paired, one of each per session held. Joining the new session
// comes before leaving the old one, and setting the same session again changes nothing.
void FenloweProcessor::attach(LiveRef next) {
    if (next == live_) return;
    if (next) attach_processor(*next);
    if (live_) release_processor(*live_);
    live_ = std::move(next);
}

void FenloweProcessor::prepare(float sample_rate, std::uint32_t) {
    rate_ = sample_rate;
    taps_.set_rate(sample_rate);
    // One-pole smoothing with a 10 ms time constant: at 48 kHz it is 1 - exp(-1/480), about 0.0021
    // per sample.
    coeff_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.01 * static_cast<double>(sample_rate))));
    if (live_) live_->engine_rate.store(sample_rate);
}

void FenloweProcessor::apply_params(const ParamMap& params) {
    for (std::size_t i = 0; i < k_param_count; ++i) {
        const ParamDescriptor& d = row(i);
        auto it = params.find(d.key);
        // Absent keys keep their current value. NaN is tested separately because clamp would let
        // it through.
        if (it != params.end() && !std::isnan(it->second))
            params_[i] = std::clamp(it->second, d.min, d.max);
    }
}

bool FenloweProcessor::set_param(std::uint32_t index, double value) {
    if (index >= k_param_count) return false;
    if (!std::isnan(value)) params_[index] = std::clamp(value, row(index).min, row(index).max);
    return true;
}

void FenloweProcessor::set_state(std::optional<std::string_view> text) {
    StemSession record = parse_stem_session(text);
    if (record.id.empty()) {
        attach(nullptr);
        playing_.reset();
        // All ones stands for "nothing cached", so the next refresh takes the set whatever its
        // revision.
        cached_revision_ = ~std::uint64_t{0};
        record_ = std::move(record);
        return;
    }
    LiveRef s = live_stem_session(record.id);
    s->engine_rate.store(rate_);
    if (record.has_stems()) {
        const auto current = s->current.load();
        const double engine = rate_;
        // Uses the same 0.5 Hz tolerance as process(), so a set that would be refused there is
        // loaded again.
        if (!current || std::fabs(current->rate - engine) >= 0.5) {
            PendingLoad next{record.files, engine};
            bool start = false;
            {
                // Processors sharing a session may ask for the same load; whoever changes
                // `pending` under the lock is the one that starts it.
                std::lock_guard g(s->loader_lock);
                if (s->pending != next) {
                    s->pending = next;
                    start = true;
                }
            }
            if (start) {
                // Cleared before the thread exists; clearing it afterwards could overwrite what
                // the loader had stored and leave poll() waiting.
                s->loaded.store(0);
                try {
                    g_loader_starts.fetch_add(1);
                    // Everything is captured by value, because the detached thread can outlive
                    // this processor and `record` is moved from below.
                    std::thread([copy = record, s, engine] {
                        (void)platform::set_current_thread_name("fenlowe-load");
                        load_stems_from_files(copy, s, engine);
                    }).detach();
                } catch (const std::system_error&) {
                    // No loader is running, so poll() must not sit out its timeout.
                    s->loaded.store(1);
                }
            }
        }
    }
    prune_keep_alive(*s);
    attach(std::move(s));
    record_ = std::move(record);
    refresh_playing_stems();
}

// [audio-thread] The keep-alive list holds every published set, so letting go
// of the previous one here is never the last release.
void FenloweProcessor::refresh_playing_stems() noexcept {
    if (!live_) return;
    // The revision is read before the set. If a newer set is published in between, the older
    // number stays cached and the next block refreshes again; the reverse order could pair an old
    // set with a new number.
    const std::uint64_t rev = live_->stem_revision.load(std::memory_order_acquire);
    if (rev == cached_revision_) return;
    cached_revision_ = rev;
    playing_ = live_->current.load();
}

void FenloweProcessor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    const std::size_t n = std::min(left.size(), right.size());
    // The input meter has to run first, as the stems overwrite these buffers.
    for (std::size_t i = 0; i < n; ++i) taps_.feed(0, level_of(left[i], right[i]));

    if (live_) {
        LiveStemSession& s = *live_;
        refresh_playing_stems();
        const std::uint64_t p = ctx.position;
        s.playing.store(ctx.playing ? 1 : 0, std::memory_order_relaxed);
        s.song_position.store(p, std::memory_order_relaxed);

        // Starting at zero keeps NaN out of the shared peak, since fmax returns the other operand.
        float peak = 0.0f;
        for (std::size_t i = 0; i < n; ++i) peak = std::fmax(peak, level_of(left[i], right[i]));
        merge_max(s.input_peak, peak);

        const bool recording = s.recording.load(std::memory_order_relaxed) != 0;
        float* rec_l = s.record_left.load(std::memory_order_acquire);
        float* rec_r = s.record_right.load(std::memory_order_acquire);
        constexpr std::uint64_t L = LiveStemSession::k_record_frames;
        // `p < L` also guards the unsigned `L - p` below from wrapping.
        if (recording && ctx.playing && rec_l != nullptr && rec_r != nullptr && p < L) {
            const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, L - p));
            std::copy_n(left.data(), m, rec_l + p);
            std::copy_n(right.data(), m, rec_r + p);
            // The two merges widen one extent covering everything recorded, also when the
            // transport jumps back.
            merge_min(s.recorded_start, p);
            merge_max(s.recorded_end, p + m);
        }

        const auto target = stem_gains(params_);
        const StemSet* set = playing_.get();
        bool played = false;
        if (set != nullptr && !recording && on(params_[p_play]) && ctx.playing &&
            std::fabs(set->rate - static_cast<double>(rate_)) < 0.5) {
            const std::uint64_t S = set->start, E = S + set->frames;
            // True when the block [p, p + n) overlaps the stems [S, E). With p = 900, n = 512, S =
            // 1000 and E = 1300, `first` is 100 and `last` is 400; frames outside those keep the
            // input.
            if (p < E && p + n > S) {
                played = true;
                float stem_peak[k_stems] = {};
                const std::size_t first = p < S ? static_cast<std::size_t>(S - p) : 0;
                const std::size_t last = static_cast<std::size_t>(std::min<std::uint64_t>(n, E - p));
                for (std::size_t i = first; i < last; ++i) {
                    for (std::size_t k = 0; k < k_stems; ++k) gains_[k] += (target[k] - gains_[k]) * coeff_;
                    const std::size_t at = static_cast<std::size_t>(p + i - S);
                    float l = 0.0f, r = 0.0f;
                    for (std::size_t k = 0; k < k_stems; ++k) {
                        const float sl = set->left[k][at] / 32767.0f, sr = set->right[k][at] / 32767.0f;
                        l += gains_[k] * sl;
                        r += gains_[k] * sr;
                        // Peaks are taken before the gains, so a muted stem still shows its level.
                        stem_peak[k] = std::fmax(stem_peak[k], std::fmax(std::fabs(sl), std::fabs(sr)));
                    }
                    left[i] = l;
                    right[i] = r;
                }
                for (std::size_t k = 0; k < k_stems; ++k) merge_max(s.stem_peaks[k], stem_peak[k]);
            }
        }
        // With no stems heard there is nothing to smooth, so the gains jump and playback later
        // starts at the right level.
        if (!played) gains_ = target;
    }

    for (std::size_t i = 0; i < n; ++i) taps_.feed(1, level_of(left[i], right[i]));
}

void FenloweProcessor::reset() { gains_ = stem_gains(params_); }

// Sleeps in 10 ms steps for up to 60 seconds until `loaded` is non-zero, so it must stay off the
// audio thread. The cached revision is then dropped to force a refresh, even after a timeout.
void FenloweProcessor::poll(bool wait) {
    if (!wait) return;
    if (live_) {
        const auto began = std::chrono::steady_clock::now();
        while (live_->loaded.load() == 0 && std::chrono::steady_clock::now() - began < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    cached_revision_ = ~std::uint64_t{0};
    refresh_playing_stems();
}

BuiltinPtr new_fenlowe() { return std::make_unique<FenloweProcessor>(); }

int loader_starts() { return g_loader_starts.load(); }

}  // namespace quelvor::fenlowe
