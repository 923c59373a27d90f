/*
 * Each audio block is measured for its peak, recorded into the take if the link is armed, and then
 * mixed with a synthesized electric piano that plays the stored notes. Recording comes before
 * mixing, so a take holds the input without the piano. schedule turns a span of seconds into voice
 * starts and releases, and render then advances the voices by one block. The span follows the song
 * position, or a separate clock during an audition. last_end_ joins one span to the next; setting
 * it to NaN makes the next schedule call seek afresh.
 */
#include "dsp/lurra/lurra.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/lurra/state.h"

namespace quelvor::lurra {

namespace {

constexpr std::array<std::string_view, k_param_count> k_param_keys = {
    "sensitivity", "min_ms", "join_ms", "low", "high", "quantize", "q_strength", "preview", "preview_db", "mode"};

constexpr double k_nan = std::numeric_limits<double>::quiet_NaN();

// -6 dB gives about 0.501 and 0 dB gives 1.
float db_gain(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

}  // namespace

LurraProcessor::LurraProcessor() : taps_(new_delay_bank(0, 2)), last_end_(k_nan) {
    taps_->sample_rate.store(48000.0f);
    link_ = register_lurra_link(taps_);
    notes_.reserve(0);
}

void LurraProcessor::prepare(float sample_rate, std::uint32_t /*max_frames*/) {
    // NaN is tested first because std::max would hand it back. rate_ is thus at least 1, and the
    // divisions by it elsewhere never meet zero.
    rate_ = std::isnan(sample_rate) ? 1.0f : std::max(sample_rate, 1.0f);
    taps_->sample_rate.store(sample_rate);
    taps_->point_rate.store(0.0f);
    taps_->set_readout(r_audition_seconds, -1.0f);
}

// A missing key falls back to its default (preview off, -6 dB) instead of keeping the current
// value, so the map has to be complete. set_param is the way to change one value.
void LurraProcessor::apply_params(const ParamMap& params) {
    auto preview = params.find("preview");
    preview_on_ = preview != params.end() && preview->second >= 0.5;
    auto db = params.find("preview_db");
    gain_ = db_gain(db != params.end() ? db->second : -6.0);
    if (!preview_on_) release_all();
}

void LurraProcessor::set_state(std::optional<std::string_view> text) {
    LurraState st = parse_lurra_state_json(text);
    notes_.clear();
    notes_.reserve(st.notes.size());
    // Note times are relative to the state's start and become song seconds here: with start 0.1, a
    // note from 1.2 to 2 sounds from 1.3 to 2.1.
    for (const StateNote& n : st.notes)
        notes_.push_back({n.start + st.start, n.end + st.start, n.velocity / 127.0f, n.pitch});
    // schedule searches this list by start time and walks it with cursor_, so it must stay sorted.
    std::stable_sort(notes_.begin(), notes_.end(),
                     [](const PreviewNote& a, const PreviewNote& b) { return a.start < b.start; });
    cursor_ = 0;
    last_end_ = k_nan;
}

// The other valid indices are accepted but change nothing in the preview; false means the index is
// out of range.
bool LurraProcessor::set_param(std::uint32_t index, double value) {
    if (index >= k_param_count) return false;
    std::string_view key = k_param_keys[index];
    if (key == "preview") {
        preview_on_ = value >= 0.5;
        if (value < 0.5) release_all();
    } else if (key == "preview_db") {
        gain_ = db_gain(value);
    }
    return true;
}

// Cuts the voices at once, without the fade that release_all leads to.
void LurraProcessor::reset() {
    for (PreviewVoice& v : voices_) v.active = false;
    last_end_ = k_nan;
}

// The taps and the link move together because the registry finds a link by its taps. expected_pos_
// is not carried over, so a take that was running normally ends at this processor's first block,
// where the position looks like a jump.
void LurraProcessor::attach_link(const std::shared_ptr<DelayBank>& previous) {
    LinkRef found = find_lurra_link(previous);
    if (!found) return;
    taps_ = previous;
    link_ = std::move(found);
}

void LurraProcessor::release_all() noexcept {
    for (PreviewVoice& v : voices_)
        if (v.active) v.releasing = true;
}

void LurraProcessor::record(std::span<const float> left, std::span<const float> right,
                            const ProcessContext& ctx) noexcept {
    LurraLink& l = *link_;
    const std::uint64_t pos = ctx.position;
    auto end_take = [&l] {
        l.recording.store(false);
        l.finished.store(true);
        l.armed.store(false);
    };
    bool recording = l.recording.load(std::memory_order_acquire);
    if (ctx.playing && !recording) {
        if (l.finished.load()) return;  // a finished take waits for the panel
        l.start_pos.store(pos);
        l.rate.store(static_cast<std::uint32_t>(rate_));
        l.tempo.store(ctx.tempo);
        // Clamped before narrowing: 300 is stored as 255, where a plain cast would wrap to 44.
        l.numerator.store(static_cast<std::uint8_t>(std::min<std::uint32_t>(ctx.time_sig_num, 255)));
        l.denominator.store(static_cast<std::uint8_t>(std::min<std::uint32_t>(ctx.time_sig_den, 255)));
        l.recording.store(true, std::memory_order_release);
        expected_pos_ = pos;
        recording = true;
    }
    if (!recording) return;
    if (!ctx.playing) {
        end_take();
        return;
    }
    // Subtracting the smaller from the larger keeps the unsigned gap from wrapping. With 1256
    // expected, 1258 still continues the take, while 1259 ends it and that block is not recorded.
    std::uint64_t gap = pos > expected_pos_ ? pos - expected_pos_ : expected_pos_ - pos;
    if (gap > 2) {
        end_take();
        return;
    }
    const std::size_t n = left.size();
    expected_pos_ = pos + n;
    std::uint64_t w0 = l.write_pos.load(std::memory_order_relaxed);
    std::uint64_t dropped = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t w = w0 + k;
        // The capacity is 134,217,728 samples, about 46 minutes at 48 kHz. This exit skips the
        // code after the loop, so it has to publish the position and the dropped count itself.
        if (w >= k_take_capacity) {
            l.write_pos.store(k_take_capacity);
            if (dropped) l.dropped.fetch_add(dropped, std::memory_order_relaxed);
            end_take();
            return;
        }
        float* block = l.blocks[w / k_block_samples].load(std::memory_order_acquire);
        // A host's NaN or infinity would spread over the take's whole transcription.
        const float m = (left[k] + right[k]) * 0.5f;
        // A sample without a block is counted as dropped, yet the position still advances, so
        // later samples keep their place in time.
        if (block) block[w % k_block_samples] = std::isfinite(m) ? m : 0.0f;
        else ++dropped;
    }
    if (dropped) l.dropped.fetch_add(dropped, std::memory_order_relaxed);
    // Stored with release after the samples are written, so a reader that acquires this position
    // also sees the samples below it.
    l.write_pos.store(w0 + n, std::memory_order_release);
}

void LurraProcessor::start_voice(const PreviewNote& note) noexcept {
    std::size_t pick = k_voice_count;
    for (std::size_t i = 0; i < k_voice_count && pick == k_voice_count; ++i)
        if (!voices_[i].active) pick = i;
    if (pick == k_voice_count) {
        // The oldest releasing voice, else the oldest; ties to the lower index.
        std::size_t best_rel = k_voice_count, best_any = 0;
        for (std::size_t i = 0; i < k_voice_count; ++i) {
            const PreviewVoice& v = voices_[i];
            if (v.releasing && (best_rel == k_voice_count || v.age > voices_[best_rel].age)) best_rel = i;
            if (v.age > voices_[best_any].age) best_any = i;
        }
        pick = best_rel != k_voice_count ? best_rel : best_any;
    }
    PreviewVoice& v = voices_[pick];
    v.phase = 0.0f;
    // Equal temperament around pitch 69 at 440 Hz: pitch 81 is 880 Hz, or about 0.0183 cycles per
    // sample at 48 kHz.
    v.increment = static_cast<float>(440.0 * std::pow(2.0, (note.pitch - 69) / 12.0) / rate_);
    v.amp = 0.85f * note.velocity + 0.15f;
    v.level = 0.0f;
    v.age = 0;
    v.pitch = note.pitch;
    v.active = true;
    v.releasing = false;
}

// Covers the seconds from a up to a + d. A start within 50 ms of the last end counts as
// continuous, so small position jumps do not cut held notes. Anything else is a seek: all voices
// release and the cursor goes to the first note starting at or after a, so a note already under
// way there is not started.
void LurraProcessor::schedule(double a, double d) noexcept {
    if (!(std::isfinite(last_end_) && std::abs(a - last_end_) < 0.05)) {
        release_all();
        cursor_ = static_cast<std::size_t>(
            std::lower_bound(notes_.begin(), notes_.end(), a,
                             [](const PreviewNote& n, double t) { return n.start < t; }) -
            notes_.begin());
    }
    const double g = a + d;
    // A note starts with the first frame of the block that contains it: at 256 frames, one due at
    // frame 4800 begins at 4608. Notes that a small forward jump has passed entirely are skipped,
    // but the cursor still moves over them.
    while (cursor_ < notes_.size() && notes_[cursor_].start < g) {
        if (notes_[cursor_].end > a) start_voice(notes_[cursor_]);
        ++cursor_;
    }
    for (PreviewVoice& v : voices_) {
        if (!v.active || v.releasing) continue;
        bool held = false;
        // The search looks at no more than the last 64 started notes, which bounds the work per
        // voice. A voice whose note lies further back is released.
        std::size_t from = cursor_ > 64 ? cursor_ - 64 : 0;
        for (std::size_t i = cursor_; i > from && !held; --i) {
            const PreviewNote& n = notes_[i - 1];
            held = n.pitch == v.pitch && n.start < g && g < n.end;
        }
        if (!held) v.releasing = true;
    }
    last_end_ = g;
}

void LurraProcessor::render(std::span<float> left, std::span<float> right) noexcept {
    const float rate = rate_;
    // The attack lasts 4 ms, 192 frames at 48 kHz. The level then decays with a time constant of
    // 1.6 s, or 0.08 s once released.
    const auto attack_len = static_cast<std::uint32_t>(0.004f * rate);
    const float attack_step = 1.0f / (0.004f * rate);
    const float decay = std::exp(-1.0f / (1.6f * rate));
    const float release = std::exp(-1.0f / (0.08f * rate));
    const float gain = gain_;
    // The two decays of the bell run as per-frame products from their exact
    // values at the block's first frame: two exponentials per voice and block
    // instead of two per frame.
    const float step6 = std::exp(-6.0f / rate);
    const float step40 = std::exp(-40.0f / rate);
    for (PreviewVoice& v : voices_) {
        if (!v.active) continue;
        // The loop advances the age before using the decays, hence the + 1. At the top value that
        // sum would wrap to 0 and bring back the bright attack.
        const float t0 = static_cast<float>(v.age == std::numeric_limits<std::uint32_t>::max() ? v.age : v.age + 1) / rate;
        float e6 = std::exp(-6.0f * t0);
        float e40 = std::exp(-40.0f * t0);
        // After about a second the tine is below -170 dB; its sine is skipped.
        const bool tine_on = v.pitch <= 83 && t0 < 1.0f;
        for (std::size_t k = 0; k < left.size(); ++k) {
            if (v.releasing) v.level *= release;
            else if (v.age < attack_len) v.level = std::min(v.level + attack_step, 1.0f);
            else v.level *= decay;
            if (v.age != std::numeric_limits<std::uint32_t>::max()) ++v.age;
            const float w = 6.2831855f * v.phase;
            // The modulation depth falls as the note rings: at amp 1 it goes from about 2.2 down
            // to 0.55.
            const float index = (1.6f * v.amp + 0.6f) * (0.75f * e6 + 0.25f);
            const float tine = tine_on ? 0.12f * v.amp * e40 * std::sin(14.0f * w) : 0.0f;
            if (v.age != std::numeric_limits<std::uint32_t>::max()) {
                e6 *= step6;
                e40 *= step40;
            }
            const float out = v.amp * v.level * (std::sin(w + index * std::sin(w)) + tine) * gain * 0.25f;
            left[k] += out;
            right[k] += out;
            v.phase += v.increment;
            // The phase advances after the output is computed, so a new voice's first frame is
            // zero. One subtraction suffices while the increment stays below one cycle.
            if (v.phase >= 1.0f) v.phase -= 1.0f;
        }
    }
    // A release from full level takes about 0.74 s to reach this threshold. A held voice keeps its
    // slot however quiet it gets.
    for (PreviewVoice& v : voices_)
        if (v.active && v.releasing && v.level < 0.0001f) v.active = false;
}

void LurraProcessor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    const std::size_t n = std::min(left.size(), right.size());
    left = left.first(n);
    right = right.first(n);
    float peak = 0.0f;
    for (std::size_t k = 0; k < n; ++k) {
        float a = std::abs(left[k]), b = std::abs(right[k]);
        if (a > peak) peak = a;  // NaN compares false and is skipped
        if (b > peak) peak = b;
    }
    // Keeps the highest peak across blocks; a quieter block does not lower it.
    if (peak > taps_->readout(r_peak)) taps_->set_readout(r_peak, peak);
    const double pos_s = static_cast<double>(ctx.position) / rate_;
    taps_->set_readout(r_song_seconds, static_cast<float>(pos_s));
    taps_->set_readout(r_playing, ctx.playing ? 1.0f : 0.0f);
    taps_->set_readout(r_tempo, static_cast<float>(ctx.tempo));
    taps_->set_readout(r_numerator, static_cast<float>(ctx.time_sig_num));
    taps_->set_readout(r_denominator, static_cast<float>(ctx.time_sig_den));

    // The epoch is odd while this block may write into take blocks, so the
    // panel frees none of them until it has moved on.
    LurraLink& l = *link_;
    l.epoch.fetch_add(1, std::memory_order_seq_cst);
    // The sequentially consistent order puts the odd epoch before this read. Otherwise the panel
    // could see an even epoch after disarming while this block had already read armed as true.
    if (l.armed.load(std::memory_order_seq_cst)) record(left, right, ctx);
    l.epoch.fetch_add(1, std::memory_order_seq_cst);

    const double d = static_cast<double>(n) / rate_;
    if (l.audition_request.load(std::memory_order_acquire) && !ctx.playing) {
        std::uint32_t generation = l.audition_generation.load(std::memory_order_acquire);
        // A changed generation restarts the clock even when an audition is already playing.
        if (!auditioning_ || generation != seen_generation_) {
            seen_generation_ = generation;
            audition_pos_ = l.audition_start.load(std::memory_order_relaxed);
            last_end_ = k_nan;
        }
        auditioning_ = true;
        schedule(audition_pos_, d);
        audition_pos_ += d;
        taps_->set_readout(r_audition_seconds, static_cast<float>(audition_pos_));
        // back() is the note that starts last, which need not be the one that ends last. If it
        // ends at 0.06 s, the audition stops at about 0.56 s; with no notes it stops after one
        // block.
        if (notes_.empty() || audition_pos_ > notes_.back().end + 0.5) l.audition_request.store(false);
        render(left, right);
        return;
    }
    // Runs once when an audition ends or the host starts. The voices fade out, and the NaN makes
    // song playback seek instead of continuing from the audition's clock.
    if (auditioning_) {
        release_all();
        last_end_ = k_nan;
    }
    auditioning_ = false;
    taps_->set_readout(r_audition_seconds, -1.0f);
    if (preview_on_ && ctx.playing) {
        schedule(pos_s, d);
    } else if (std::isfinite(last_end_)) {
        release_all();
        last_end_ = k_nan;
    }
    bool any_active = false;
    for (const PreviewVoice& v : voices_) any_active = any_active || v.active;
    // With preview off, rendering goes on until the released voices have faded, so switching it
    // off does not click.
    if (!preview_on_ && !any_active) return;
    render(left, right);
}

BuiltinPtr new_lurra() { return std::make_unique<LurraProcessor>(); }

}  // namespace quelvor::lurra
