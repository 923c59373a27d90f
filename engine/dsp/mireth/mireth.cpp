/*
 * Meters the stereo signal and, on request, blends a reference song in its place. process() acts
 * on restart requests and transport changes, refreshes the cached references, meters the input and
 * last calls listen(), which may overwrite the buffers, so the meters read the mix and not the
 * song. set_state() turns the state text into paths and starts the analysis; songs come back
 * through the shared slots and are used only while their path still matches. Panel requests and
 * readouts both travel through the taps.
 */
#include "dsp/mireth/mireth.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp/mireth/ref_entries.h"
#include "dsp/mireth/references.h"

namespace quelvor::mireth {

namespace {

std::uint64_t fnv1a64(std::optional<std::string_view> text) {
    if (!text) return 0;
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : *text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// Rounds to the nearest integer within 0 to hi: with hi 4, 2.6 gives 3 and 4.2 gives 4. NaN and
// negatives give 0. The limits are tested on the double, since casting an out-of-range value to an
// integer is undefined.
std::uint64_t clamped_round(double v, std::uint64_t hi) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= 0.0) return 0;
    return r >= static_cast<double>(hi) ? hi : static_cast<std::uint64_t>(r);
}

}  // namespace

std::array<std::optional<std::string>, k_ref_slots> reference_paths_of(std::optional<std::string_view> text) {
    std::array<std::optional<std::string>, k_ref_slots> paths;
    const std::vector<RefEntry> entries = refs_of_state(text);
    // An entry with an empty path still uses up its slot, so slot numbers stay equal to list
    // positions.
    for (std::size_t i = 0; i < entries.size() && i < k_ref_slots; ++i)
        if (!entries[i].path.empty()) paths[i] = entries[i].path;
    return paths;
}

MirethProcessor::MirethProcessor()
    : taps_(new_delay_bank(7, k_ring_length)), slots_(std::make_shared<ReferenceSlots>()) {}

void MirethProcessor::prepare(float sample_rate, std::uint32_t /*max_frames*/) {
    // Taken before rate_ is overwritten. A first prepare at 48 kHz equals the default rate, so it
    // starts no analysis.
    const float delta = sample_rate - rate_;
    rate_ = sample_rate;
    if (meters_.fft && std::fabs(static_cast<double>(sample_rate) - meters_.setup_rate) < 0.5)
        reset_mireth_meters(meters_);
    else
        setup_mireth_meters(meters_, sample_rate);
    meters_.published_sub_blocks = 0;
    taps_->sample_rate.store(sample_rate, std::memory_order_relaxed);
    taps_->point_rate.store(10.0f, std::memory_order_relaxed);
    taps_->set_readout(slot_held_peak, -120.0f);
    if (std::fabs(delta) > 0.5f) {
        for (auto& c : cached_) c.reset();
        start_reference_analysis(paths_, rate_, offline_, slots_, taps_);
    }
}

void MirethProcessor::apply_params(const ParamMap& params) {
    auto g = params.find("genre");
    genre_ = g == params.end() ? 1 : clamped_round(g->second, 13);
    auto r = params.find("reference");
    reference_ = r == params.end() ? 0 : clamped_round(r->second, 4);
}

bool MirethProcessor::set_param(std::uint32_t index, double value) {
    if (index == 0) genre_ = clamped_round(value, 13);
    else if (index == 1) reference_ = clamped_round(value, 4);
    else return false;
    return true;
}

void MirethProcessor::set_state(std::optional<std::string_view> text) {
    const std::uint64_t h = fnv1a64(text);
    // The same text again must not start the analysis anew. The initial hash is all ones, so a
    // first call with no text, which hashes to 0, still goes through.
    if (h == state_hash_) return;
    state_hash_ = h;
    paths_ = reference_paths_of(text);
    for (std::size_t i = 0; i < k_ref_slots; ++i)
        if (!paths_[i]) slots_->slots[i].store(nullptr);
    start_reference_analysis(paths_, rate_, offline_, slots_, taps_);
}

void MirethProcessor::reset() {
    fade_ = 0.0f;
    // Makes the next known target apply at once instead of gliding from the old gain.
    gain_set_ = false;
    next_index_ = k_no_index;
    last_out_ = {};
    offset_ = {};
}

void MirethProcessor::poll(bool offline) {
    // Only the switch to offline clears the meters; repeated offline polls leave a running
    // measurement alone.
    if (offline && !offline_) {
        reset_mireth_meters(meters_);
        meters_.published_sub_blocks = 0;
    }
    offline_ = offline;
}

void MirethProcessor::refresh_references() noexcept {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < k_ref_slots; ++i) {
        ReferenceRef& c = cached_[i];
        // A cached song whose path still matches is kept without reading the shared slot.
        const bool keep = c && paths_[i] && c->path == *paths_[i];
        if (!keep) {
            c.reset();
            if (paths_[i]) {
                ReferenceRef shared = slots_->slots[i].load();
                if (shared && shared->path == *paths_[i]) c = std::move(shared);
            }
        }
        // Bit i stands for slot i: songs in slots 0 and 2 publish 5.
        if (c) mask |= 1u << i;
    }
    taps_->set_readout(slot_ready_mask, static_cast<float>(mask));
}

void MirethProcessor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    // Any change of the panel's restart value, compared bit for bit so that a NaN
    // restarts once rather than every block.
    const float restart = taps_->readout(slot_restart);
    if (std::bit_cast<std::uint32_t>(restart) != std::bit_cast<std::uint32_t>(last_restart_)) {
        last_restart_ = restart;
        restart_mireth_measurement(meters_, *taps_);
    }
    if (ctx.playing && !was_playing_ && !offline_) {
        const auto second = static_cast<std::uint64_t>(rate_);
        // Restarts when playback resumes more than a second before the last stop. At 48 kHz after
        // a stop at 960000, starting at 0 restarts, while starting at 936000 gives 984000 and does
        // not. Adding the second on the left avoids an unsigned subtraction below zero.
        if (second + ctx.position < stop_position_) restart_mireth_measurement(meters_, *taps_);
    }
    if (!ctx.playing && was_playing_) stop_position_ = ctx.position;
    was_playing_ = ctx.playing;

    refresh_references();
    const std::size_t frames = std::min(left.size(), right.size());
    meter_block(meters_, *taps_, left.data(), right.data(), frames);
    listen(left.first(frames), right.first(frames), ctx);
}

void MirethProcessor::listen(std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const ReferenceAudio* ref = nullptr;
    if (reference_ >= 1 && reference_ <= k_ref_slots) ref = cached_[reference_ - 1].get();
    const bool want = !offline_ && ref != nullptr && taps_->readout(slot_listen) > 0.5f;
    // Leaving here keeps the mix bit-exact. While a fade-out is still running, the loop below goes
    // on until it ends.
    if (!want && fade_ <= 0.0f) {
        taps_->set_readout(slot_fade, 0.0f);
        return;
    }
    const std::size_t n = ref ? std::min(ref->left.size(), ref->right.size()) : 0;
    const double ref_lufs = ref ? ref->loudness : -120.0;
    float target = gain_;
    if (ref_lufs > -70.0) {
        // The short-term value stands in until the integrated loudness is above -70. With neither
        // usable, the target stays at the present gain.
        const double mix = meters_.integrated > -70.0 ? meters_.integrated : meters_.short_term;
        if (mix > -70.0) {
            const double d = std::clamp(mix - ref_lufs, -30.0, 12.0);
            target = static_cast<float>(std::pow(10.0, d / 20.0));
            if (!gain_set_) {
                gain_ = target;
                gain_set_ = true;
            }
        }
    }
    const float a = std::exp(-1.0f / (0.3f * rate_));
    // A full fade takes 12 ms, 576 frames at 48 kHz.
    const float step = 1.0f / std::max(0.012f * rate_, 1.0f);
    const float decay = std::exp(-1.0f / (0.003f * rate_));
    const float goal = want ? 1.0f : 0.0f;
    float x = (3.0f - 2.0f * fade_) * fade_ * fade_;
    for (std::size_t i = 0; i < left.size(); ++i) {
        float sl = 0.0f, sr = 0.0f;
        if (ctx.playing && n > 0) {
            const auto idx = static_cast<std::int64_t>((ctx.position + i) % n);
            sl = ref->left[static_cast<std::size_t>(idx)];
            sr = ref->right[static_cast<std::size_t>(idx)];
            // On a start, a jump or the song's wrap to its beginning, the offset bridges the step:
            // with 0.5 last put out and 0.2 coming next, it is 0.3, so the output continues at 0.5
            // and then decays onto the song.
            if (idx != next_index_) {
                offset_[0] = last_out_[0] - sl;
                offset_[1] = last_out_[1] - sr;
            }
            next_index_ = idx + 1;
        } else {
            // On a stop the last output becomes the offset, so the sound dies away instead of
            // clicking.
            if (next_index_ != k_no_index) offset_ = last_out_;
            next_index_ = k_no_index;
        }
        const float ol = sl + offset_[0], orr = sr + offset_[1];
        last_out_ = {ol, orr};
        for (float& o : offset_) {
            o *= decay;
            if (std::fabs(o) < 1e-9f) o = 0.0f;
        }
        gain_ += (target - gain_) * (1.0f - a);
        // The clamp lands exactly on 0 or 1, which ends the fade.
        if (fade_ != goal) fade_ = std::clamp(fade_ + (goal > fade_ ? step : -step), 0.0f, 1.0f);
        x = (3.0f - 2.0f * fade_) * fade_ * fade_;
        left[i] = left[i] * (1.0f - x) + ol * gain_ * x;
        right[i] = right[i] * (1.0f - x) + orr * gain_ * x;
    }
    taps_->set_readout(slot_fade, x);
    taps_->set_readout(slot_gain_db, 20.0f * std::log10(std::max(gain_, 1e-9f)));
}

BuiltinPtr new_mireth() { return std::make_unique<MirethProcessor>(); }

}  // namespace quelvor::mireth
