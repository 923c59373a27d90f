/*
 * Plays a rig in real time: pedals, amp and cabinet, rack, then an optional crossfade to a looping
 * target clip. set_state() either updates the playing build in place or leaves a new one in
 * pending_; process() fades the amp out, swaps the builds and parks the old one in retired_, which
 * set_state() and prepare() empty. Knobs write target_, and process() glides current_settings_
 * towards it. No lock guards this shared state here, so the calls must not overlap.
 */
#include "dsp/hendrove/hendrove.h"

#include <algorithm>
#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/hendrove/cab.h"

namespace quelvor::hendrove {

namespace {

// Indexes both params_ and the catalogue rows, so the order must match the catalogue's.
// render_through_rig() also relies on cab_blend being number 6.
enum Param : std::size_t { gain, bass, mid, treble, presence, tight, cab_blend, level_db, input_db, ab };

const ParamDescriptor& row(std::size_t i) { return find_builtin("hendrove")->params[i]; }

float clamp_to_row(std::size_t i, double v) {
    const ParamDescriptor& r = row(i);
    return static_cast<float>(std::clamp(v, r.min, r.max));
}

float db_to_gain(float db) { return std::pow(10.0f, db / 20.0f); }

// Readout cells of the taps block.
enum Readout : std::size_t { input_peak, drive, output_peak, sag_reduction, target_progress, ab_position };

}  // namespace

// current_ is filled here and from then on replaced by swapping, so the other methods use it
// without a null check. prepare() makes the full build for the actual rate.
HendroveProcessor::HendroveProcessor()
    : current_(std::make_unique<RigBuild>()), taps_(new_delay_bank(1, 8192)) {
    current_->rig = new_amp_rig(Instrument::guitar, "crunch");
    voicing_ = &find_amp_voicing(current_->rig.instrument, current_->rig.voicing);
    channels_[0] = new_rig_channel(rate_);
    channels_[1] = new_rig_channel(rate_);
    for (std::size_t i = 0; i < k_param_count; ++i) params_[i] = static_cast<float>(row(i).default_value);
    derive_target();
    current_settings_ = target_;
}

HendroveProcessor::~HendroveProcessor() = default;

AmpSettings derive_amp_settings(const Rig& r, const std::array<float, k_param_count>& p) noexcept {
    AmpSettings s;
    // One sum feeds two ranges: drive_db for the parametric stages and the narrower capture_gain.
    float g = p[gain] + static_cast<float>(r.gain_db);
    s.input_gain = db_to_gain(p[input_db]);
    s.drive_db = std::clamp(g, -12.0f, 80.0f);
    // The knob moves the cut-off in octaves: 1.5 per unit both ways on a parametric rig, 4 per
    // unit and upwards only with a capture or a solo learned model. A capture rig at 15 Hz reaches
    // 240 Hz at 1 and stays at 15 for 0 or less.
    float t = p[tight];
    float e;
    if (r.learned && r.learned->solo)
        e = 4.0f * std::max(t, 0.0f);
    else if (!r.nam)
        e = 1.5f * t;
    else
        e = 4.0f * std::max(t, 0.0f);
    s.tight_hz = std::clamp(static_cast<float>(r.tight_hz) * std::exp2(e), 15.0f, 500.0f);
    s.push_db = static_cast<float>(r.push_db);
    s.sag = static_cast<float>(r.sag);
    s.low_clean = static_cast<float>(r.low_clean);
    s.bass_db = p[bass];
    s.mid_db = p[mid];
    s.treble_db = p[treble];
    s.presence_db = p[presence];
    s.cab_blend = std::clamp(p[cab_blend], 0.0f, 1.0f);
    s.out_gain = db_to_gain(static_cast<float>(r.level_db) + p[level_db]);
    s.capture_gain = db_to_gain(std::clamp(g, -24.0f, 36.0f));
    return s;
}

// Works from the playing rig even while another is pending; install() calls it again after the
// swap.
void HendroveProcessor::derive_target() noexcept {
    target_ = derive_amp_settings(current_->rig, params_);
    ab_target_ = params_[ab] > 0.5f ? 1.0f : 0.0f;
}

// On return, build holds the former build, and the caller decides where it is freed. Both sets of
// channels are reset because process() uses the engine's when there is one and channels_
// otherwise. Settings jump to the target, as gliding from the old rig's values would be heard in
// the new one. fade_ is left to the caller.
void HendroveProcessor::install(std::unique_ptr<RigBuild>& build) noexcept {
    std::swap(current_, build);
    voicing_ = &find_amp_voicing(current_->rig.instrument, current_->rig.voicing);
    for (auto& ch : channels_) {
        set_fir_taps(ch.cab, current_->impulse);
        reset_rig_channel(ch);
        ch.cached_instrument = 2;
    }
    if (current_->engine) {
        for (auto& ch : current_->engine->channels) {
            reset_rig_channel(ch);
            ch.cached_instrument = 2;
        }
        for (auto& p : current_->engine->convert)
            if (p) neural::reset_rate_converter_pair(*p);
    }
    derive_target();
    current_settings_ = target_;
    target_pos_ = 0;
}

void HendroveProcessor::free_retired() noexcept {
    for (auto& r : retired_) r.reset();
}

void HendroveProcessor::prepare(float sample_rate, std::uint32_t max_frames) {
    bool rate_changed = !(sample_rate == rate_);
    rate_ = sample_rate;
    block_ = std::max<std::uint32_t>(max_frames, 64);
    // Rounds to a whole number of samples per point, about 120 points a second: 400 samples at 48
    // kHz.
    float steps = std::max(1.0f, std::round(rate_ / 120.0f));
    taps_->sample_rate.store(rate_, std::memory_order_relaxed);
    taps_->point_rate.store(rate_ / steps, std::memory_order_relaxed);
    // 2048 samples at 48 kHz, the bass tap count in render_through_rig().
    auto longest = static_cast<std::size_t>(std::max(64.0f, std::round(0.042666666f * rate_)));
    if (rate_changed) {
        channels_[0] = new_rig_channel(rate_);
        channels_[1] = new_rig_channel(rate_);
    }
    for (auto& ch : channels_) reserve_cab_history(ch, longest);
    free_retired();
    // A waiting rig is newer than the playing one, so it wins; its build is discarded because it
    // was made for the old rate and block size.
    Rig rig = pending_ ? std::move(pending_->rig) : clone_rig(current_->rig);
    pending_.reset();
    auto build = build_rig(std::move(rig), block_, rate_);
    install(build);
    fade_ = 1.0f;
    first_block_ = true;
    // Lets a set_state() before the next process() install directly, without a fade.
    heard_ = false;
}

// Replaces the full set: a key not in the map goes back to its default.
void HendroveProcessor::apply_params(const ParamMap& params) {
    for (std::size_t i = 0; i < k_param_count; ++i) {
        auto it = params.find(row(i).key);
        params_[i] = clamp_to_row(i, it == params.end() ? row(i).default_value : it->second);
    }
    derive_target();
}

bool HendroveProcessor::set_param(std::uint32_t index, double value) {
    if (index >= k_param_count) return true;
    params_[index] = clamp_to_row(index, value);
    derive_target();
    return true;
}

void HendroveProcessor::set_state(std::optional<std::string_view> text) {
    free_retired();
    bool same = text ? (state_text_ && *state_text_ == *text) : !state_text_;
    if (same) {
        const Rig& r = current_->rig;
        // The clip may not have been found earlier, so sending the same text again retries the
        // lookup.
        if (!current_->target && r.target) current_->target = find_target_clip(*r.target);
        return;
    }
    // Kept even if parsing fails, so repeating bad text does not rebuild the default rig.
    state_text_ = text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
    std::optional<Rig> parsed = parse_rig_json(state_text_);
    Rig rig = parsed ? std::move(*parsed) : new_amp_rig(Instrument::guitar, "crunch");

    const Rig& old = current_->rig;
    // True when the differences need no new build, for instance gain, level or stage values. A
    // pending build rules this out: it would later replace current_ and undo the update.
    bool keeps = !pending_ && cab_mic_curve(rig.chain, rig.cab_db) == cab_mic_curve(old.chain, old.cab_db) &&
                 stage_slot_list(rig.chain) == current_->slot_list && rig.voicing == old.voicing &&
                 rig.instrument == old.instrument && rig.learned == old.learned && rig.nam == old.nam;
    if (keeps) {
        current_->target = rig.target ? find_target_clip(*rig.target) : nullptr;
        // Must precede the next line, which moves the chain out of rig.
        update_stage_params(current_->pedals, current_->rack, rig.chain);
        current_->rig = std::move(rig);
        derive_target();
        return;
    }
    auto build = build_rig(std::move(rig), block_, rate_);
    if (!heard_) {
        // Nothing has played the current rig yet: take the new one at once.
        install(build);
        fade_ = 1.0f;
        first_block_ = true;
        pending_.reset();
        return;
    }
    // Replaces a build still waiting, so the latest state wins.
    pending_ = std::move(build);
}

void HendroveProcessor::run_stages(std::vector<StageInstance>& list, std::span<float> l, std::span<float> r,
                                   const ProcessContext& ctx) noexcept {
    for (auto& inst : list) {
        // Looked up on each block, so switching a slot on or off works without a rebuild. A stage
        // that is off is skipped and keeps its state.
        const Slot* slot = find_chain_slot(current_->rig.chain, inst.id);
        if (slot && slot->on) inst.processor->process(l, r, ctx);
    }
}

void HendroveProcessor::play_target(float* l, float* r, std::size_t n, float ab_step) noexcept {
    const TargetClip* clip = current_->target.get();
    if (!clip || clip->samples.empty()) {
        ab_pos_ = 0.0f;
        return;
    }
    std::size_t count = clip->samples.size();
    // Matches the clip to the running loudness of the rig, or to 0.1 RMS (-20 dB) before there is
    // one.
    float level = loudness_ms_ > 0.0f ? std::sqrt(loudness_ms_) : 0.1f;
    float g = std::clamp(level / clip->rms, 0.05f, 8.0f);
    // clamp passes NaN through, so it is caught separately.
    if (std::isnan(g)) g = 8.0f;
    // 20 ms of fade at each end, at most a quarter of the clip; the minimum of 1 avoids dividing
    // by zero.
    auto edge = std::max<std::size_t>(1, std::min(static_cast<std::size_t>(0.02f * rate_), count / 4));
    for (std::size_t i = 0; i < n; ++i) {
        ab_pos_ = std::clamp(ab_pos_ + ab_step, 0.0f, 1.0f);
        // set_state() can put in a shorter clip without resetting the position.
        if (target_pos_ >= count) target_pos_ = 0;
        // Distance to the nearer end, so the gain is zero on the first and last samples and the
        // loop joins without a click.
        std::size_t d = std::min(target_pos_, count - 1 - target_pos_);
        float fade = std::min(static_cast<float>(d) / static_cast<float>(edge), 1.0f);
        float v = std::clamp(clip->samples[target_pos_] * g * fade, -1.0f, 1.0f) * ab_pos_;
        l[i] = l[i] * (1.0f - ab_pos_) + v;
        r[i] = r[i] * (1.0f - ab_pos_) + v;
        if (++target_pos_ >= count) target_pos_ = 0;
    }
    taps_->set_readout(target_progress, static_cast<float>(target_pos_) / static_cast<float>(count));
}

void HendroveProcessor::process(std::span<float> left, std::span<float> right, const ProcessContext& ctx) {
    std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    float* L = left.data();
    float* R = right.data();
    auto l = left.first(n), r = right.first(n);

    bool identical = true;
    // Compared before the pedals. After more than a second of equal channels just one is computed
    // and copied to the other; a single differing sample ends that.
    for (std::size_t i = 0; i < n && identical; ++i) identical = L[i] == R[i];
    bool was_mono = mono_;
    if (identical) {
        mono_count_ += n;
        mono_ = mono_count_ > static_cast<std::uint64_t>(rate_);
    } else {
        mono_count_ = 0;
        mono_ = false;
    }
    if (!mono_ && was_mono) {
        // The right channel stood idle during mono, so it takes over the left one's state before
        // this block; its stale filters would otherwise click.
        copy_rig_channel_state(channels_[1], channels_[0]);
        if (current_->engine) {
            RigEngine& e = *current_->engine;
            copy_rig_channel_state(e.channels[1], e.channels[0]);
            if (e.convert[0] && e.convert[1]) {
                neural::copy_rate_converter_state(e.convert[1]->into_model, e.convert[0]->into_model);
                neural::copy_rate_converter_state(e.convert[1]->out_of_model, e.convert[0]->out_of_model);
            }
        }
    }

    run_stages(current_->pedals, l, r, ctx);

    if (first_block_) {
        current_settings_ = target_;
        first_block_ = false;
    }
    // Gains at the start of the block, which play_rig_chain() gets along with the new ones.
    const float prev_in = current_settings_.input_gain, prev_cab = current_settings_.cab_blend,
                prev_out = current_settings_.out_gain;
    if (!same_settings(current_settings_, target_)) {
        // A 25 ms time constant whatever the block size: 480 frames at 48 kHz cover 1 - exp(-0.4),
        // about 33 % of the distance.
        float k = std::exp(-static_cast<float>(n) / (0.025f * rate_));
        auto cur = settings_values(current_settings_);
        auto tgt = settings_values(target_);
        for (std::size_t i = 0; i < k_amp_settings_count; ++i) {
            cur[i] += (tgt[i] - cur[i]) * (1.0f - k);
            // Snapping ends the glide, which would otherwise creep on by ever smaller steps.
            if (std::fabs(cur[i] - tgt[i]) < (std::fabs(tgt[i]) + 1.0f) * 0.00001f) cur[i] = tgt[i];
        }
        current_settings_ = settings_from_values(cur);
    }
    // A full swing takes 20 ms at a constant rate; a step scaled by the distance
    // left would stall short of the target once it drops below float resolution.
    const float ab_dir = ab_target_ > ab_pos_ ? 1.0f : (ab_target_ < ab_pos_ ? -1.0f : 0.0f);
    const float ab_step = ab_dir / (0.02f * rate_);
    const float fade_step = 1.0f / (0.006f * rate_);
    const bool pending = pending_ != nullptr;

    RigChannel* chs = current_->engine ? current_->engine->channels : channels_;
    const Instrument inst = current_->rig.instrument;
    float in_peak = 0.0f;
    float h_end = fade_;
    for (int c = 0; c < (mono_ ? 1 : 2); ++c) {
        RigChannel& ch = chs[c];
        float* buf = c == 0 ? L : R;
        update_amp_coefficients(ch, current_settings_, *voicing_, inst);
        ch.drive_meter = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            float m = std::fabs(buf[i]);
            if (m > in_peak) in_peak = m;
        }
        AmpSettings from = current_settings_;
        from.input_gain = prev_in;
        from.cab_blend = prev_cab;
        from.out_gain = prev_out;
        auto* pair = current_->engine && current_->engine->convert[c] ? &*current_->engine->convert[c] : nullptr;
        play_rig_chain(ch, pair, buf, n, current_settings_, from, *voicing_);
        // Both channels start from the same fade_, so it is stored after the loop.
        float h = fade_;
        for (std::size_t i = 0; i < n; ++i) {
            h = pending ? std::max(h - fade_step, 0.0f) : std::min(h + fade_step, 1.0f);
            buf[i] *= h;
        }
        h_end = h;
    }
    fade_ = h_end;
    if (mono_) std::copy_n(L, n, R);

    run_stages(current_->rack, l, r, ctx);

    // Swaps once the amp is silent; fade_ then rises from 0 in later blocks. Without an empty
    // retired_ slot the build waits and tries again next block, as freeing one here could stall
    // the audio thread.
    if (pending && fade_ <= 0.0f) {
        for (auto& slot : retired_) {
            if (slot) continue;
            install(pending_);
            slot = std::move(pending_);  // freed later on the main thread
            break;
        }
    }

    if (ctx.playing && !was_playing_) target_pos_ = 0;
    was_playing_ = ctx.playing;

    double ms = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double m = 0.5 * (static_cast<double>(L[i]) + R[i]);
        ms += m * m;
    }
    ms /= static_cast<double>(n);
    // Below about -70 dB the average is held, so pauses do not lower the clip's matched level.
    // Taken before play_target(), so the clip does not measure itself.
    if (ms > 1e-7) {
        auto v = static_cast<float>(ms);
        loudness_ms_ = loudness_ms_ <= 0.0f
                           ? v
                           : loudness_ms_ + (v - loudness_ms_) * (1.0f - std::exp(-static_cast<float>(n) / (1.5f * rate_)));
    }

    // Runs on after switching back until the crossfade reaches zero.
    if (ab_target_ == 1.0f || ab_pos_ > 0.0f) play_target(L, R, n, ab_step);

    float out_peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        float m = 0.5f * (L[i] + R[i]);
        taps_->push(0, m);
        out_peak = std::max(out_peak, std::fabs(m));
    }
    taps_->set_readout(input_peak, in_peak);
    // After a swap chs may point into the retired build, which is still alive in retired_.
    taps_->set_readout(drive, chs[0].drive_meter);
    taps_->set_readout(output_peak, out_peak);
    // Shown as positive dB of reduction: a gain of 0.5 reads about 6.
    taps_->set_readout(sag_reduction, -20.0f * std::log10(std::max(chs[0].last_sag_gain, 1e-6f)));
    taps_->set_readout(ab_position, ab_pos_);
    heard_ = true;
}

// Clears signal history but leaves settings, fade and a pending build as they are.
void HendroveProcessor::reset() {
    for (auto& ch : channels_) reset_rig_channel(ch);
    for (auto* list : {&current_->pedals, &current_->rack})
        for (auto& s : *list) s.processor->reset();
    if (current_->engine) {
        for (auto& ch : current_->engine->channels) reset_rig_channel(ch);
        for (auto& p : current_->engine->convert)
            if (p) neural::reset_rate_converter_pair(*p);
    }
    target_pos_ = 0;
    mono_count_ = 0;
}

std::uint32_t HendroveProcessor::latency() const {
    // Reports the pending build's delay before it is swapped in.
    return build_latency(pending_ ? *pending_ : *current_);
}

BuiltinPtr new_hendrove() { return std::make_unique<HendroveProcessor>(); }

}  // namespace quelvor::hendrove
