/*
 * Carries the slicer from saved state and parameters to finished blocks. set_state stores the cuts
 * in frames when the recording is at hand, and otherwise as negative pending times that attach
 * converts once process or poll gets hold of it. process splits the block at event offsets, calls
 * render_span for the stretches between them and then passes each chunk through run_chain.
 * Parameters take a separate path: apply_params clamps them against the catalogue's table and
 * apply_settings spreads them to the engine and its effects. prepare comes first, as it sets the
 * rate and forces settings into all four effects.
 */
#include "dsp/pelk/engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "catalogue/catalogue.h"
#include "dsp/pelk/pelk_state.h"

namespace quelvor {

namespace {

// The order must match PelkParam, because one index serves both the key and the value. A key
// missing from the catalogue aborts, but two swapped keys would silently exchange their settings.
constexpr std::array<std::string_view, k_pelk_param_count> k_keys = {
    "level_db", "keymap",  "split",     "slice",     "pitch_lock",  "root",    "transpose",  "play",
    "attack_ms", "release_ms", "glide_ms", "mono",   "stutter",     "reverse", "velocity",   "filter",
    "cutoff",   "resonance", "wobble",  "wobble_rate", "drive",     "crush",   "squash",     "comp",
    "delay",    "delay_sync", "delay_feedback", "reverb", "reverb_size", "width"};

struct Row {
    double lo = 0, hi = 0, def = 0;
};

const std::array<Row, k_pelk_param_count>& rows() {
    // Built on the first call, which the constructor makes, so later calls from the audio thread
    // only read it.
    static const std::array<Row, k_pelk_param_count> table = [] {
        std::array<Row, k_pelk_param_count> t{};
        const BuiltinDescriptor* d = find_builtin("pelk");
        for (std::size_t i = 0; i < k_pelk_param_count; ++i) {
            bool found = false;
            if (d != nullptr)
                for (const ParamDescriptor& p : d->params)
                    if (p.key == k_keys[i]) {
                        t[i] = {p.min, p.max, p.default_value};
                        found = true;
                    }
            if (!found) {
                std::fputs("quelvor: the slicer's parameter table is incomplete\n", stderr);
                std::abort();
            }
        }
        return t;
    }();
    return table;
}

// Aborts instead of returning null, so the code that uses fx_ needs no null checks.
BuiltinPtr make_effect(std::string_view id) {
    BuiltinPtr fx = create_builtin(id);
    if (!fx) {
        std::fputs("built-in effect\n", stderr);
        std::abort();
    }
    return fx;
}

void log_load_failure(const std::string& path, const std::string& text) {
    std::fprintf(stderr, "quelvor: pelk: cannot load %s: %s\n", path.c_str(), text.c_str());
}

// Converts a slice still waiting for the recording's rate.
void convert_pending(PlaySlice& s, double rate) {
    // The sign of start alone marks a pending slice, and the extra -1 makes even time 0 negative.
    // A cut at 0.25 s waits as -1.25 and becomes 12000 at 48 kHz. Converted slices are not
    // negative, so a second call leaves them alone.
    if (s.start < 0.0) {
        s.start = (-1.0 - s.start) * rate;
        s.end = (-1.0 - s.end) * rate;
    }
}

}  // namespace

std::span<const std::string_view> pelk_param_keys() { return k_keys; }

PelkEngine::PelkEngine()
    : scratch_l_(k_pelk_chunk, 0.0f),
      scratch_r_(k_pelk_chunk, 0.0f),
      slot_(std::make_shared<PelkLoaderSlot>()),
      meters_(new_delay_bank(0, 2)) {
    for (std::size_t i = 0; i < k_pelk_param_count; ++i) values_[i] = rows()[i].def;
    // run_chain and apply_settings address these by position, so the order is fixed.
    fx_ = {make_effect("ott"), make_effect("compressor"), make_effect("delay"), make_effect("reverb")};
}

PelkEngine::~PelkEngine() = default;

void PelkEngine::prepare(float sample_rate, std::uint32_t max_frames) {
    rate_ = sample_rate;
    // run_chain hands the effects at most one chunk at a time, so they need no room for more.
    block_limit_ = std::min<std::uint32_t>(max_frames, k_pelk_chunk);
    meters_->sample_rate.store(sample_rate, std::memory_order_relaxed);
    // The effects learn their rate before apply_settings sends them parameters.
    for (auto& fx : fx_) fx->prepare(rate_, block_limit_);
    force_ = true;
    apply_settings(values_);
}

// The map is taken as the whole setting: a key it lacks falls back to the default, not to the
// current value.
void PelkEngine::apply_params(const ParamMap& params) {
    std::array<double, k_pelk_param_count> v{};
    for (std::size_t i = 0; i < k_pelk_param_count; ++i) {
        auto it = params.find(k_keys[i]);
        const double x = it == params.end() ? rows()[i].def : it->second;
        // NaN needs its own case because std::clamp would return it unchanged, and it would then
        // spread into the gains and filters.
        v[i] = std::isnan(x) ? rows()[i].lo : std::clamp(x, rows()[i].lo, rows()[i].hi);
    }
    apply_settings(v);
}

// Needs a non-null recording and an empty attached_. Both callers check this, so the assignment
// releases no earlier recording on the audio thread.
void PelkEngine::attach(CachedAudioPtr audio) {
    const double rate = audio->audio.sample_rate;
    for (std::size_t i = 0; i < slice_count_; ++i) convert_pending(slices_[i], rate);
    attached_ = std::move(audio);
}

void PelkEngine::set_state(std::optional<std::string_view> text) {
    PelkState state = parse_pelk_state(text);
    // The same source again only rebuilds the cuts, so editing slices does not reload the
    // recording.
    if (state.source != source_) {
        source_ = state.source;
        // Without emptying the slot, process would pick up the previous source's recording from
        // it.
        CachedAudioPtr old_slot = slot_->exchange(nullptr);
        attached_.reset();
        if (source_) {
            if (CachedAudioPtr hit = find_audio_cached(*source_)) {
                attached_ = std::move(hit);
            } else if (!wait_) {
                // Raised before the thread starts, so the loader's 0 cannot be overwritten by a
                // late 1.
                meters_->set_readout(7, 1.0f);
                // The thread holds its own references, so it may outlive the engine.
                auto run = [path = *source_, slot = slot_, meters = meters_] {
                    auto loaded = load_audio_cached(path);
                    if (loaded) {
                        CachedAudioPtr previous = slot->exchange(std::move(*loaded));
                        (void)previous;
                    } else {
                        log_load_failure(path, loaded.error());
                    }
                    // Cleared after success and failure alike, so 0 means the attempt has ended,
                    // not that it worked.
                    meters->set_readout(7, 0.0f);
                };
                try {
                    std::thread(run).detach();
                } catch (const std::system_error&) {
                    run();  // no thread to be had: load here, as with the wait flag
                    // run left its result in the slot; taking it now lets the loop below store the
                    // cuts in frames directly. After a failed load this is null and they stay
                    // pending.
                    attached_ = slot_->load();
                }
            } else {
                auto loaded = load_audio_cached(*source_);
                if (loaded)
                    attached_ = std::move(*loaded);
                else
                    log_load_failure(*source_, loaded.error());
            }
        }
    }

    slice_count_ = std::min(state.slices.size(), k_pelk_slices);
    // 0 stands for no recording yet and selects the pending form below.
    const double rate = attached_ ? attached_->audio.sample_rate : 0.0;
    for (std::size_t i = 0; i < slice_count_; ++i) {
        const Slice& in = state.slices[i];
        PlaySlice& out = slices_[i];
        // Times before the recording's start mean its start; this keeps the
        // pending mark (a negative start) unambiguous.
        const double s = std::isfinite(in.s) ? std::max(in.s, 0.0) : 0.0;
        const double e = std::isfinite(in.e) ? std::max(in.e, 0.0) : 0.0;
        out.has_pitch = in.pitch ? 1u : 0u;
        out.pitch = in.pitch.value_or(0.0f);
        out.gain = std::pow(10.0f, in.gain_db / 20.0f);
        out.tune = in.tune;
        out.rev = in.rev;
        if (rate > 0.0) {
            out.start = s * rate;
            out.end = e * rate;
        } else {
            out.start = -1.0 - s;
            out.end = -1.0 - e;
        }
    }
    meters_->set_readout(6, static_cast<float>(slice_count_));
}

void PelkEngine::poll(bool wait) {
    // The flag persists, so a call made before any source is set makes the next set_state load on
    // its own thread.
    wait_ = wait;
    if (!wait || attached_ || !source_) return;
    auto loaded = load_audio_cached(*source_);
    if (!loaded) {
        log_load_failure(*source_, loaded.error());
        return;
    }
    attach(std::move(*loaded));
}

// Silences the sound but keeps the recording, the cuts and the settings.
void PelkEngine::reset() {
    for (PelkVoice& v : voices_) v.state = 0;
    held_count_ = 0;
    for (float& s : filter_state_) s = 0.0f;
    for (auto& fx : fx_) fx->reset();
}

void PelkEngine::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    if (!attached_) {
        // A copy of what the slot holds; the slot keeps its own reference, so
        // nothing is released here.
        CachedAudioPtr published = slot_->load();
        if (published) attach(std::move(published));
    }
    last_tempo_ = ctx.tempo;
    meters_->set_readout(0, attached_ ? 1.0f : 0.0f);
    meters_->set_readout(1, static_cast<float>(selected_));

    const std::size_t frames = std::min(left.size(), right.size());
    const auto events = ctx.events;
    std::size_t next = 0;
    // The scratch buffers hold one chunk, so longer blocks are worked through in pieces.
    for (std::size_t chunk = 0; chunk < frames; chunk += k_pelk_chunk) {
        const std::size_t n = std::min(k_pelk_chunk, frames - chunk);
        std::size_t pos = 0;
        while (pos < n) {
            // Events must come sorted by offset. All that are due by this frame are applied before
            // it is rendered.
            while (next < events.size() && events[next].offset <= chunk + pos) {
                const MidiEvent& e = events[next++];
                if (e.length >= 2) apply_midi(e.status, e.data1, e.length >= 3 ? e.data2 : 0);
            }
            std::size_t end = n;
            // The next event lies after pos, so each span has at least one frame and the loop
            // advances. With events at 0 and 100 in a 256-frame block, the spans are 0 to 100 and
            // 100 to 256.
            if (next < events.size() && events[next].offset < chunk + n) end = events[next].offset - chunk;
            render_span(pos, end - pos, ctx.tempo);
            pos = end;
        }
        run_chain(left, right, chunk, n, ctx);
    }
    // Events past the block's last frame still count (a note-off is never lost).
    while (next < events.size()) {
        const MidiEvent& e = events[next++];
        if (e.length >= 2) apply_midi(e.status, e.data1, e.length >= 3 ? e.data2 : 0);
    }

    std::size_t busy = 0;
    const PelkVoice* newest = nullptr;
    for (const PelkVoice& v : voices_) {
        if (v.state == 0) continue;
        ++busy;
        // Serials grow with each note, so the highest one marks the voice whose position is shown.
        if (newest == nullptr || v.serial > newest->serial) newest = &v;
    }
    meters_->set_readout(2, static_cast<float>(busy));
    // Keeps the larger value, so a peak between two looks at the meter is not lost; nothing here
    // lowers it again.
    meters_->set_readout(3, std::max(meters_->readout(3), out_peak_));
    out_peak_ = 0.0f;
    const float rec_rate = attached_ ? attached_->audio.sample_rate : 0.0f;
    // Seconds into the recording, or -1 when there is no voice or no recording.
    meters_->set_readout(5, newest != nullptr && rec_rate > 0.0f
                                ? static_cast<float>(newest->position / rec_rate)
                                : -1.0f);
}

BuiltinPtr new_pelk() { return std::make_unique<PelkEngine>(); }

}  // namespace quelvor
