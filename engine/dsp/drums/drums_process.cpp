/*
 * Renders a block of drum voices and shapes the mix. drums_process clears the outputs, then
 * walk_events alternates between rendering the frames up to an event and applying it. Voices keep
 * phases, envelopes, filter states and age in DrumKitState and add into the shared buffers, so
 * they ring on across events and blocks. A tanh drive stage, the meter tap and per-voice readouts
 * follow once the block is mixed.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/event_walk.h"
#include "dsp/drums/drums.h"

namespace quelvor {

namespace {

constexpr float k_two_pi = 6.28318530717958647692f;
constexpr float k_metal_ratios[6] = {2.0f, 3.0f, 4.16f, 5.43f, 6.79f, 8.21f};

struct Svf {
    float a1, a2, a3, k;
};

// fc has to stay below half the rate, where the tangent blows up; both callers clamp it to 0.45 of
// the rate. k is the damping, 1/Q.
Svf design_svf(float fc, float k, float rate) noexcept {
    float g = std::tan(3.14159265358979323846f * fc / rate);
    Svf f;
    f.k = k;
    f.a1 = 1.0f / (1.0f + g * (g + k));
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
    return f;
}

struct SvfOut {
    float low, band, high;
};

SvfOut svf_tick(const Svf& f, float x, float& s1, float& s2) noexcept {
    float d = x - s2;
    float band = f.a1 * s1 + f.a2 * d;
    float low = s2 + f.a2 * s1 + f.a3 * d;
    s1 = 2.0f * band - s1;
    s2 = 2.0f * low - s2;
    return {low, band, x - f.k * band - low};
}

// Per-sample factor that brings an envelope down to 1/e after the given seconds. The 2 ms floor
// keeps the divisor off zero: at 48 kHz it means exp(-1/96), about 0.9896.
float envelope_step(float seconds, float rate) noexcept { return std::exp(-1.0f / (std::max(seconds, 0.002f) * rate)); }

void render_voice(DrumKitState& s, int index, std::span<float> left, std::span<float> right, std::size_t from,
                  std::size_t to) noexcept {
    DrumVoiceState& v = s.voices[index];
    // A voice that has ended still has to run while a retrigger fade is left to play out.
    if (!v.active && v.fade_left == 0) return;
    const DrumVoiceParams& p = s.params[index];
    const float r = s.sample_rate;
    const float tone_mul = envelope_step(p.tone_decay * s.decay, r);
    const float noise_mul = envelope_step(p.noise_decay * s.decay, r);
    const float metal_mul = envelope_step(p.metal_decay * s.decay, r);
    const float pitch_mul = envelope_step(p.pitch_decay, r);
    // Not stored in the voice but rebuilt from its age, so a sweep carries on where it was when an
    // event splits the block.
    float penv = std::pow(pitch_mul, static_cast<float>(v.age));
    const float t = std::pow(2.0f, s.tone);
    const Svf noise_f = design_svf(std::clamp(p.noise_hz * t, 40.0f, 0.45f * r), 1.0f / std::max(p.noise_q, 0.3f), r);
    const Svf metal_f = design_svf(std::clamp(6800.0f * t, 1000.0f, 0.45f * r), 1.2f, r);
    // Equal-power pan scaled to unity at the centre: pan 0 gives 1 on both sides, pan 1 gives 0
    // and about 1.414. Outside -1 to 1 a root would be NaN.
    const float gl = std::sqrt((1.0f - p.pan) / 2.0f) * std::sqrt(2.0f);
    const float gr = std::sqrt((1.0f + p.pan) / 2.0f) * std::sqrt(2.0f);
    const std::uint32_t burst = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(0.011f * r)));
    const std::uint32_t click = static_cast<std::uint32_t>(std::floor(0.0012f * r));
    const float metal_step = p.metal_hz * s.tune * 5.0f / r;
    const float voice_gain = p.level * s.group_gain[index];
    for (std::size_t i = from; i < to; ++i) {
        float out = 0.0f;
        if (v.active) {
            float sum = 0.0f;
            if (p.tone_level > 0.0f) {
                float f = s.tune * (p.pitch_end + (p.pitch_start - p.pitch_end) * penv);
                v.tone_phase += f / r;
                if (v.tone_phase >= 1.0f) v.tone_phase -= 1.0f;
                sum += std::sin(k_two_pi * v.tone_phase) * v.tone_env * p.tone_level;
                v.tone_env *= tone_mul;
                penv *= pitch_mul;
            }
            if (p.noise_level > 0.0f) {
                // Xorshift never leaves zero, so the seed must be nonzero. hit leaves it alone, so
                // repeated hits draw different noise.
                std::uint32_t x = v.noise_seed;
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                v.noise_seed = x;
                float white = 2.0f * static_cast<float>(x) * 2.3283064365386963e-10f - 1.0f;
                SvfOut o = svf_tick(noise_f, white, v.noise_s1, v.noise_s2);
                float filtered = p.noise_mode == k_noise_low_pass    ? o.low
                                 : p.noise_mode == k_noise_band_pass ? o.band * 1.6f
                                                                     : o.high;
                float env;
                // Three falling ramps, at 48 kHz starting at ages 0, 528 and 1056. noise_env waits
                // at 1 meanwhile, so the tail from age 1584 starts at full level.
                if (p.clap_bursts && v.age < 3 * burst) {
                    env = 1.0f - static_cast<float>(v.age % burst) / static_cast<float>(burst);
                } else {
                    env = v.noise_env;
                    v.noise_env *= noise_mul;
                }
                sum += filtered * env * p.noise_level;
            }
            if (p.metal_level > 0.0f) {
                float square = 0.0f;
                for (int k = 0; k < 6; ++k) {
                    v.metal_phases[k] += metal_step * k_metal_ratios[k];
                    while (v.metal_phases[k] >= 1.0f) v.metal_phases[k] -= 1.0f;
                    square += v.metal_phases[k] < 0.5f ? 1.0f : -1.0f;
                }
                SvfOut o = svf_tick(metal_f, square / 6.0f, v.metal_s1, v.metal_s2);
                sum += o.high * v.metal_env * p.metal_level * 1.6f;
                v.metal_env *= metal_mul;
            }
            if (p.click_level > 0.0f && v.age < click)
                sum += std::sin(3.14159265358979323846f * static_cast<float>(v.age) / static_cast<float>(click)) *
                       p.click_level;
            out = sum * v.velocity_gain * voice_gain * v.release;
            // A release below 1 is a choke under way: from 0.999 it falls under 1e-4 in 1838
            // frames, about 38 ms at 48 kHz.
            if (v.release < 1.0f) v.release *= 0.995f;
            v.age += 1;
            v.last_out = out;
            float ring =
                std::max({v.tone_env * p.tone_level, v.noise_env * p.noise_level, v.metal_env * p.metal_level});
            // The age test keeps a voice alive through its bursts and click, which ring does not
            // measure: a click alone would otherwise end on its first frame.
            if ((ring < 1e-4f && v.age > 3 * burst + click) || v.release < 1e-4f) {
                v.active = false;
                v.last_out = 0.0f;
            }
        }
        // The interrupted hit's last value ramps down over 96 frames, starting at its full size so
        // that the old sound does not stop with a jump.
        if (v.fade_left > 0) {
            out += v.fade_value * static_cast<float>(v.fade_left) / 96.0f;
            v.fade_left -= 1;
        }
        left[i] += out * gl;
        right[i] += out * gr;
    }
}

void render(DrumKitState& s, std::span<float> left, std::span<float> right, std::size_t from, std::size_t to) noexcept {
    for (int i = 0; i < k_drum_voices; ++i) render_voice(s, i, left, right, from, to);
}

void hit(DrumKitState& s, int index, std::uint8_t velocity) noexcept {
    DrumVoiceState& v = s.voices[index];
    if (v.active) {
        // Has to be read before last_out is cleared below.
        v.fade_value = v.last_out;
        v.fade_left = 96;
    }
    v.age = 0;
    v.velocity_gain = std::pow(static_cast<float>(velocity) / 127.0f, 1.6f);
    v.tone_phase = 0.0f;
    for (float& ph : v.metal_phases) ph = 0.0f;
    v.noise_s1 = v.noise_s2 = v.metal_s1 = v.metal_s2 = 0.0f;
    v.tone_env = v.noise_env = v.metal_env = 1.0f;
    v.last_out = 0.0f;
    v.release = 1.0f;
    v.active = true;
    // A closed hat chokes a ringing open hat.
    if (index == 4 && s.voices[5].active) s.voices[5].release = 0.999f;
}

void apply_event(DrumKitState& s, const MidiEvent& e) noexcept {
    // The channel is masked off, so hits on any channel play. Note-offs and velocity 0 do nothing:
    // voices ring out by their envelopes.
    const std::uint8_t kind = e.status & 0xF0;
    if (kind == 0x90 && e.data2 > 0) {
        int voice = drum_voice_for_note(e.data1);
        if (voice >= 0) hit(s, voice, e.data2);
    } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
        // The minimum keeps a choke already under way from jumping back up.
        for (DrumVoiceState& v : s.voices)
            if (v.active) v.release = std::min(v.release, 0.999f);
    }
}

}  // namespace

void drums_process(DrumKitState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill_n(left.begin(), n, 0.0f);
    std::fill_n(right.begin(), n, 0.0f);
    walk_events(
        ctx.events, n, [&](std::size_t from, std::size_t to) { render(s, left, right, from, to); },
        [&](const MidiEvent& e) { apply_event(s, e); });
    // Dividing by norm holds a full-scale sample at 0.8 times the gain for any drive from 0 up,
    // while more drive lifts the quieter samples towards it.
    const float k = 5.0f * s.drive + 1.0f;
    const float norm = std::max(std::tanh(0.8f * k), 0.2f);
    const float scale = 0.8f * s.gain / norm;
    for (std::size_t i = 0; i < n; ++i) {
        left[i] = std::tanh(0.8f * k * left[i]) * scale;
        right[i] = std::tanh(0.8f * k * right[i]) * scale;
        s.taps.push(0, (left[i] + right[i]) * 0.5f);
    }
    // Readouts show the state at the block's end: the loudest layer, capped at 1, without the
    // voice's level or group gain.
    for (int i = 0; i < k_drum_voices; ++i) {
        const DrumVoiceState& v = s.voices[i];
        const DrumVoiceParams& p = s.params[i];
        float level = 0.0f;
        if (v.active)
            level = std::min(
                1.0f, std::max({v.tone_env * p.tone_level, v.noise_env * p.noise_level, v.metal_env * p.metal_level}) *
                          v.velocity_gain * v.release);
        s.taps.set_readout(static_cast<std::size_t>(i), level);
    }
}

}  // namespace quelvor
