// The slicer's bus: filter with tempo-synced wobble, drive, crush, the four
// effect built-ins, output level and soft clip; and the settings pass that
// feeds it. [audio-thread] after the first pass, which runs in prepare.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/common/assign_param_map.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/pelk/engine.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

// Beats per wobble turn, picked by the rounded pk_wobble_rate. Index 3 is half a beat, 0.25 s at
// 120 BPM; the last entry fits three turns into two beats.
constexpr double k_wobble_beats[6] = {4.0, 2.0, 1.0, 0.5, 0.25, 2.0 / 3.0};
// At or below this amount the drive, the crush and each effect are skipped outright.
constexpr float k_level = 0.001f;

}  // namespace

// Up to 0.8 the sample passes untouched; above it a tanh knee bends towards 1. The slope is 1 on
// both sides of 0.8, so the join has no corner. An input of 1.0 gives 0.8 + 0.2 * tanh(1), about
// 0.952.
float pelk_soft_clip(float y) {
    const float a = std::fabs(y);
    if (a <= 0.8f) return y;
    return std::copysign(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), y);
}

double pelk_filter_frequency(double cutoff, double wobble, double phase, double rate) {
    // The raised cosine is 0 at phase 0 and 1 at phase 0.5, so a turn starts at the bottom of the
    // swing. At wobble 1 a 1000 Hz cutoff moves between about 177 and 5657 Hz; at wobble 0 it
    // stays put.
    const double lfo = wobble > 0.0 ? 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * phase) : 0.0;
    const double octaves = lfo * 5.0 * wobble - 2.5 * wobble;
    // The ceiling stays under half the rate because run_chain takes tan(pi * freq / rate), which
    // blows up there.
    return std::min(std::max(cutoff * std::exp2(octaves), 30.0), 0.45 * rate);
}

void PelkCrush::run(float* left, float* right, std::size_t n, float crush) {
    // Samples per held value, from 1 at crush 0 to 25 at crush 1. The square keeps low settings
    // mild: 0.5 gives 7.
    const float hold = 1.0f + 24.0f * crush * crush;
    // Grid steps per unit of level: 32768 at crush 0, 8 at crush 1.
    const float steps = std::exp2(15.0f - 12.0f * crush);
    for (std::size_t i = 0; i < n; ++i) {
        counter += 1.0f;
        if (counter >= hold) {
            // Subtracting instead of zeroing keeps the fraction, so a hold of 2.5 alternates
            // between 3 and 2 samples and averages out right.
            counter -= hold;
            held[0] = std::round(left[i] * steps) / steps;  // half away from zero
            held[1] = std::round(right[i] * steps) / steps;
        }
        left[i] = held[0];
        right[i] = held[1];
    }
}

// Keeps the old values for comparison, then rebuilds and applies only the effects whose inputs
// moved. The gain target and drive compensation are cheap and are redone on every call.
void PelkEngine::apply_settings(const std::array<double, k_pelk_param_count>& next) {
    const std::array<double, k_pelk_param_count> old = values_;
    values_ = next;
    // The selection follows the parameter only when the parameter itself moves. Otherwise any
    // other settings change would undo a selection made by playing a pad.
    if (values_[pk_slice] != last_slice_param_) {
        last_slice_param_ = values_[pk_slice];
        selected_ = static_cast<std::size_t>(std::max(std::lround(values_[pk_slice]), 0L));
    }
    target_gain_ = std::pow(10.0f, static_cast<float>(values_[pk_level_db]) / 20.0f);
    // Offsets the loudness that the drive's pre-gain adds: 1 at no drive, 0.3125 at full drive.
    drive_comp_ = 1.0f / (1.0f + 2.2f * static_cast<float>(values_[pk_drive]));

    auto changed = [&](std::initializer_list<PelkParam> inputs) {
        // Set by prepare, which passes the values already held; comparing them would find no
        // change and leave the effects without settings.
        if (force_) return true;
        for (PelkParam p : inputs)
            if (old[p] != values_[p]) return true;
        return false;
    };
    const double squash = values_[pk_squash], comp = values_[pk_comp], delay = values_[pk_delay];
    const double size = values_[pk_reverb_size];
    if (changed({pk_squash})) {
        const ParamPair m[] = {{"amount", squash}, {"attack_ms", 6}, {"release_ms", 90}, {"makeup_db", -2 * squash},
                               {"mix", 1}};
        assign_param_map(fx_maps_[0], m);
        fx_[0]->apply_params(fx_maps_[0]);
        ++fx_applies_[0];
    }
    if (changed({pk_comp})) {
        // One amount moves threshold, ratio and make-up together. At 0.35 they are -14.4 dB, 4.1
        // and 2.1 dB.
        const ParamPair m[] = {{"threshold_db", -24 * comp - 6}, {"ratio", 2 + 6 * comp}, {"attack_ms", 3},
                               {"release_ms", 80}, {"knee_db", 6}, {"makeup_db", 6 * comp}, {"mix", 1}};
        assign_param_map(fx_maps_[1], m);
        fx_[1]->apply_params(fx_maps_[1]);
        ++fx_applies_[1];
    }
    if (changed({pk_delay, pk_delay_sync, pk_delay_feedback})) {
        const ParamPair m[] = {{"sync", values_[pk_delay_sync]}, {"feedback", values_[pk_delay_feedback]},
                               {"mix", 0.6 * delay}, {"style", 4}, {"ping_pong", 1}, {"low_cut", 250},
                               {"high_cut", 7000}, {"duck", 0.4}};
        assign_param_map(fx_maps_[2], m);
        fx_[2]->apply_params(fx_maps_[2]);
        ++fx_applies_[2];
    }
    if (changed({pk_reverb, pk_reverb_size})) {
        // The algorithm switches at exactly 0.5, which already counts as the larger one: size 0.6,
        // decay 2.8 s.
        const ParamPair m[] = {{"algo", size < 0.5 ? 1.0 : 2.0}, {"size", 0.3 + 0.6 * size},
                               {"decay_s", 0.8 + 4 * size}, {"mix", 0.5 * values_[pk_reverb]}, {"predelay_ms", 20},
                               {"low_cut", 250}, {"damping", 0.5}};
        assign_param_map(fx_maps_[3], m);
        fx_[3]->apply_params(fx_maps_[3]);
        ++fx_applies_[3];
    }
    force_ = false;
}

// Works in place on the first n scratch frames and writes the result to the outputs from offset
// on. n must not exceed k_pelk_chunk, the scratch length.
void PelkEngine::run_chain(std::span<float> left, std::span<float> right, std::size_t offset, std::size_t n,
                           const ProcessContext& ctx) {
    const double r = rate_;
    float* bl = scratch_l_.data();
    float* br = scratch_r_.data();

    const long filter = std::lround(param(pk_filter));
    if (filter != 0) {
        const double cycle = k_wobble_beats[std::clamp(std::lround(param(pk_wobble_rate)), 0L, 5L)];
        if (ctx.playing) {
            // While the transport plays, the phase comes from the song position, so the same bar
            // wobbles the same way each time. Beat 3.25 with a half-beat cycle is 6.5 turns, phase
            // 0.5. When stopped, the phase runs on from where it was.
            const double seconds = static_cast<double>(ctx.position) / r;
            const double beats = ctx.tempo_map != nullptr ? seconds_to_beats(ctx.tempo_map->segments, seconds)
                                                           : seconds * ctx.tempo / 60.0;
            const double phase = beats / cycle;
            wobble_phase_ = phase - std::floor(phase);
        }
        const double step = ctx.tempo / 60.0 / r / cycle;
        const double wobble = param(pk_wobble);
        const double cutoff = param(pk_cutoff);
        // Damping: 2.0 at resonance 0, 0.1 at resonance 1. It stays above zero there, so the
        // filter rings but does not sustain itself.
        const double k = 2.0 - 1.9 * param(pk_resonance);
        for (std::size_t i = 0; i < n; ++i) {
            const double freq = pelk_filter_frequency(cutoff, wobble, wobble_phase_, r);
            wobble_phase_ += step;
            wobble_phase_ -= std::floor(wobble_phase_);
            // The tangent prewarps the corner so that it lands on freq despite the bilinear
            // mapping. It is redone per sample because the wobble moves freq.
            const auto g = static_cast<float>(std::tan(std::numbers::pi * freq / r));
            const auto kf = static_cast<float>(k);
            const float a1 = 1.0f / (1.0f + g * (g + kf));
            const float a2 = g * a1;
            const float a3 = g * a2;
            float* chans[2] = {bl, br};
            for (int c = 0; c < 2; ++c) {
                float& s1 = filter_state_[2 * c];
                float& s2 = filter_state_[2 * c + 1];
                const float x = chans[c][i];
                const float d = x - s2;
                const float bp = a1 * s1 + a2 * d;
                const float lp = s2 + a2 * s1 + a3 * d;
                // Each integrator's state becomes twice its new output minus the old state, the
                // trapezoidal rule. Both outputs must be computed before either state changes.
                s1 = 2.0f * bp - s1;
                s2 = 2.0f * lp - s2;
                flush_denormal(s1, s2);
                // 1 is low-pass, 2 high-pass, anything else band-pass. Scaling the band by kf
                // holds its peak at unity whatever the resonance.
                chans[c][i] = filter == 1 ? lp : filter == 2 ? x - kf * bp - lp : kf * bp;
            }
        }
    }

    const auto drive = static_cast<float>(param(pk_drive));
    if (drive > k_level) {
        const float pre = 1.0f + 14.0f * drive;
        for (std::size_t i = 0; i < n; ++i) {
            bl[i] = std::tanh(bl[i] * pre) * drive_comp_;
            br[i] = std::tanh(br[i] * pre) * drive_comp_;
        }
    }

    const auto crush = static_cast<float>(param(pk_crush));
    if (crush > k_level) crush_.run(bl, br, n, crush);

    // The block's events are not copied over: they have already been applied to the voices.
    ProcessContext fx_ctx;
    fx_ctx.tempo = ctx.tempo;
    fx_ctx.time_sig_num = ctx.time_sig_num;
    fx_ctx.time_sig_den = ctx.time_sig_den;
    fx_ctx.position = ctx.position;
    fx_ctx.tempo_map = ctx.tempo_map;
    fx_ctx.sample_rate = rate_;
    fx_ctx.playing = ctx.playing;
    // Must stay in the order of fx_, since one index picks both the level and the effect.
    const PelkParam levels[4] = {pk_squash, pk_comp, pk_delay, pk_reverb};
    for (std::size_t e = 0; e < 4; ++e)
        if (param(levels[e]) > k_level) fx_[e]->process({bl, n}, {br, n}, fx_ctx);

    for (std::size_t i = 0; i < n; ++i) {
        // Closes 0.2 % of the remaining distance per sample, a time constant of about 500 samples
        // or 10 ms at 48 kHz, so level changes do not click.
        gain_ += (target_gain_ - gain_) * 0.002f;
        const float yl = pelk_soft_clip(bl[i] * gain_);
        const float yr = pelk_soft_clip(br[i] * gain_);
        left[offset + i] = yl;
        right[offset + i] = yr;
        // Measured after the clip; process publishes and clears it once per block.
        out_peak_ = std::max({out_peak_, std::fabs(yl), std::fabs(yr)});
    }
}

}  // namespace quelvor
