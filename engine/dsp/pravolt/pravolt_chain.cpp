// The knob chain: drive, tone, wide and pump over the dry mix, the pads, the
// echo and reverb sends, level and the soft clip.
#include <algorithm>
#include <cmath>

#include "dsp/common/lane_math.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/pravolt/pravolt_engine.h"

namespace quelvor {

namespace {

constexpr float k_pi = 3.14159265358979323846f;

// The state-variable filter's factors from its tuning and damping, made once
// for every frame until the tone moves on.
std::array<float, 4> svf_factors(float g, float k) {
    // In pravolt_chain g is tan(pi * cutoff / rate) and k is one over the resonance. The fourth
    // slot only passes k through, because the high-pass output needs it again.
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return {a1, a2, g * a2, k};
}

// One frame of a trapezoidal state-variable filter: q is the band-pass and r the low-pass, both
// solved from the old states before s1 and s2 move on. The high-pass is what is left of the input
// once k * q and r are taken out. Each channel of each filter needs its own s1 and s2.
float svf(float x, const std::array<float, 4>& a, float& s1, float& s2, bool high) {
    const float a1 = a[0], a2 = a[1], a3 = a[2], k = a[3];
    float p = x - s2;
    float q = a1 * s1 + a2 * p;
    float r = s2 + a2 * s1 + a3 * p;
    s1 = 2.0f * q - s1;
    s2 = 2.0f * r - s2;
    // Silence decays the states, and a long block would carry them into
    // denormals before its end.
    flush_denormal(s1, s2);
    return high ? x - k * q - r : r;
}

float ring_read(const std::vector<float>& ring, std::uint64_t newest, float back) {
    // The mask needs a ring whose size is a power of two, and then also holds when newest - i0
    // wraps below zero. A back of 528.25 gives 75% of the sample 528 frames behind and 25% of the
    // one 529 behind.
    std::size_t mask = ring.size() - 1;
    auto i0 = static_cast<std::uint64_t>(std::floor(back));
    float frac = back - static_cast<float>(i0);
    float a = ring[(newest - i0) & mask];
    float b = ring[(newest - i0 - 1) & mask];
    return a + (b - a) * frac;
}

}  // namespace

void pravolt_chain(PravoltEngine& e, float* left, float* right, std::uint32_t n, const ProcessContext& ctx,
                   std::uint64_t position, bool owner) noexcept {
    const float rate = e.rate;
    // One-pole glide with a 20 ms time constant, about 0.00104 of the remaining distance per frame
    // at 48 kHz.
    const float ck = 1.0f - std::exp(-1.0f / (0.02f * rate));
    std::array<float, 8> target;
    // A knob the controller has taken follows the controller's value; the others follow the stored
    // parameter.
    for (std::size_t k = 0; k < 8; ++k) target[k] = e.knob_owned[k] ? e.knob_ctl[k] : e.params[k];
    const double beat_step = e.tempo_use / (60.0 * rate);
    const std::size_t ens_mask = e.ens_left.size() - 1;
    const std::size_t hist_mask = e.hist_left.size() - 1;
    const float fade_step = 1.0f / (0.005f * rate);

    auto smooth = [&] {
        for (std::size_t k = 0; k < 8; ++k) e.knob_smooth[k] += (target[k] - e.knob_smooth[k]) * ck;
    };
    struct Drive {
        bool on;
        float g, a, norm;
    };
    // The gain g runs from 1 to 10 with the square of d, while the blend a is already full at d =
    // 0.125; d = 0.5 gives g = 3.25 and a = 1. The pow is repeated only when d differs from the
    // value the kept normalisation was made for.
    auto drive_of = [&](float d) {
        if (!(d > 1e-4f)) return Drive{false, 0.0f, 0.0f, 1.0f};
        const float g = 1.0f + 9.0f * d * d, a = std::min(8.0f * d, 1.0f);
        if (d != e.drive_for) {
            e.drive_for = d;
            e.drive_norm = std::pow(g, 0.55f);
        }
        return Drive{true, g, a, e.drive_norm};
    };
    // Everything after the drive, for frame m with the knobs at its values.
    auto rest = [&](std::uint32_t m, float L, float R) {
        float t = e.knob_smooth[p_tone];
        // The tan and pow calls run on one frame in 16, and the count carries over between blocks.
        // A count of 0 forces new factors on the next frame.
        if (e.tone_countdown == 0) {
            float u_lp = std::clamp((-t - 0.05f) / 0.95f, 0.0f, 1.0f);
            float u_hp = std::clamp((t - 0.05f) / 0.95f, 0.0f, 1.0f);
            // Tone within 0.05 of the centre leaves both filters at their outer ends. Turning down
            // sweeps the low-pass from F to 140 Hz, turning up sweeps the high-pass from 16 Hz to
            // 5000 Hz. F stays under half the rate, where tan would blow up: 20000 at 48 kHz,
            // 19845 at 44.1 kHz.
            float F = std::min(0.45f * rate, 20000.0f);
            float lp_cut = F * std::pow(140.0f / F, u_lp);
            float hp_cut = 16.0f * std::pow(312.5f, u_hp);
            e.lp_g = std::tan(k_pi * lp_cut / rate);
            e.hp_g = std::tan(k_pi * hp_cut / rate);
            e.lp_k = 1.0f / (0.707f + 1.3f * u_lp);
            e.hp_k = 1.0f / (0.707f + 0.9f * u_hp);
            e.lp_factors = svf_factors(e.lp_g, e.lp_k);
            e.hp_factors = svf_factors(e.hp_g, e.hp_k);
            e.tone_countdown = 15;
        } else {
            --e.tone_countdown;
        }
        L = svf(svf(L, e.lp_factors, e.lp_s1[0], e.lp_s2[0], false), e.hp_factors, e.hp_s1[0], e.hp_s2[0], true);
        R = svf(svf(R, e.lp_factors, e.lp_s1[1], e.lp_s2[1], false), e.hp_factors, e.hp_s1[1], e.hp_s2[1], true);

        // Written even with wide at 0, so that opening the knob finds real signal behind it in the
        // ring.
        e.ens_left[e.ens_write & ens_mask] = L;
        e.ens_right[e.ens_write & ens_mask] = R;
        std::uint64_t newest = e.ens_write;
        ++e.ens_write;

        float w = e.knob_smooth[p_wide];
        if (w > 1e-4f) {
            float b = 1.0f - 0.2f * w;
            e.phase1 += 0.31f / rate;
            e.phase1 -= std::floor(e.phase1);
            e.phase2 += 0.43f / rate;
            e.phase2 -= std::floor(e.phase2);
            // The two delays swing between 7.5 and 14.5 ms, 360 to 696 frames at 48 kHz, which the
            // ring of at least 40 ms holds. Each side receives the other side's delayed signal.
            float d1 = (0.011f + 0.0035f * std::sin(2.0f * k_pi * e.phase1)) * rate;
            float d2 = (0.011f + 0.0035f * std::sin(2.0f * k_pi * e.phase2)) * rate;
            float dr = 0.6f * ring_read(e.ens_right, newest, d1);
            float dl = 0.6f * ring_read(e.ens_left, newest, d2);
            float nl = b * L + w * dr, nr = b * R + w * dl;
            L = nl;
            R = nr;
        }

        e.beat_pos += beat_step;
        float p = e.knob_smooth[p_pump];
        if (p > 1e-4f) {
            auto phi = static_cast<float>(e.beat_pos - std::floor(e.beat_pos));
            // The dip fades in over the first 2% of the beat, which avoids a click at the beat
            // edge, then recovers. With p = 1 the gain is 1 at phi = 0, about 0.12 at 0.02 and
            // about 0.83 at 0.5.
            float gain = 1.0f - 0.92f * p * std::min(1.0f, phi / 0.02f) * std::pow(1.0f - phi, 2.4f);
            L *= gain;
            R *= gain;
        }

        e.hist_left[e.hist_write & hist_mask] = L;
        e.hist_right[e.hist_write & hist_mask] = R;
        ++e.hist_write;

        PadMix pads;
        if (owner) {
            // Actions are sorted by offset, so those due by frame m take effect before the pads
            // produce that frame. An engine that is not the owner leaves the pads alone and mixes
            // in zeros.
            std::uint64_t pos = position + m;
            while (e.action_next < e.action_count && e.actions[e.action_next].offset <= m)
                pravolt_pad_action(e, e.actions[e.action_next++], pos);
            e.pad_fade = std::min(1.0f, e.pad_fade + fade_step);
            pads = pravolt_pads_sample(e, L, R, pos);
        }

        float E = e.knob_smooth[p_echo], S = e.knob_smooth[p_space], O = e.knob_smooth[p_loops];
        // The factor 1.25 brings the pads to unity at the default loops value of 0.8. The same
        // knob also scales what the pads send to echo and reverb.
        e.loop_left[m] = 1.25f * O * pads.left;
        e.loop_right[m] = 1.25f * O * pads.right;
        e.echo_left[m] = E * L + O * pads.echo_left;
        e.echo_right[m] = E * R + O * pads.echo_right;
        e.rev_left[m] = S * L + O * pads.space_left;
        e.rev_right[m] = S * R + O * pads.space_right;
        left[m] = L;
        right[m] = R;
    };

    // Frames go in pairs, so one tanh call drives both frames' channels;
    // the knobs are stepped for both first and put back for each frame.
    std::uint32_t f = 0;
    for (; f + 1 < n; f += 2) {
        smooth();
        const std::array<float, 8> k0 = e.knob_smooth;
        const Drive d0 = drive_of(k0[p_drive]);
        smooth();
        const std::array<float, 8> k1 = e.knob_smooth;
        const Drive d1 = drive_of(k1[p_drive]);
        float L0 = left[f], R0 = right[f], L1 = left[f + 1], R1 = right[f + 1];
        // One driven frame is enough to run the shared tanh; the other frame then skips its blend
        // and keeps its dry samples.
        if (d0.on || d1.on) {
            const lanes4 t = tanh_lanes(lanes4{d0.g * L0, d0.g * R0, d1.g * L1, d1.g * R1});
            if (d0.on) {
                L0 = L0 + d0.a * (t[0] / d0.norm - L0);
                R0 = R0 + d0.a * (t[1] / d0.norm - R0);
            }
            if (d1.on) {
                L1 = L1 + d1.a * (t[2] / d1.norm - L1);
                R1 = R1 + d1.a * (t[3] / d1.norm - R1);
            }
        }
        e.knob_smooth = k0;
        rest(f, L0, R0);
        // These values stay in place after the call, so the next pair glides on from the second
        // frame.
        e.knob_smooth = k1;
        rest(f + 1, L1, R1);
    }
    for (; f < n; ++f) {
        smooth();
        const Drive d = drive_of(e.knob_smooth[p_drive]);
        float L = left[f], R = right[f];
        if (d.on) {
            const lanes4 t = tanh_lanes(lanes4{d.g * L, d.g * R, 0.0f, 0.0f});
            L = L + d.a * (t[0] / d.norm - L);
            R = R + d.a * (t[1] / d.norm - R);
        }
        rest(f, L, R);
    }
    // Actions whose offset lies at or past the end of the block still run here, at the block's end
    // position, before the pads are closed for the block.
    if (owner) {
        while (e.action_next < e.action_count) pravolt_pad_action(e, e.actions[e.action_next++], position + n);
        pravolt_end_pads(e);
    }
    // A knob turned to 0 glides there: below 1e-20 it ends at exactly 0
    // instead of sitting as a denormal.
    for (std::size_t k = 0; k < 8; ++k)
        if (std::fabs(target[k] - e.knob_smooth[k]) < 1e-20f) e.knob_smooth[k] = target[k];

    // The effects get the timing of the block but neither its notes nor its sidechain.
    ProcessContext fx = ctx;
    fx.events = {};
    fx.sidechain.reset();
    echo_process(e.echo, std::span<float>(e.echo_left.data(), n), std::span<float>(e.echo_right.data(), n), fx);
    space_process(e.reverb, std::span<float>(e.rev_left.data(), n), std::span<float>(e.rev_right.data(), n), fx);

    // Square law with unity at 0.75; a level of 1 gives about 1.78. The gain is taken once, from
    // the smoothed value at the end of the block.
    float v = e.knob_smooth[p_level] / 0.75f;
    v *= v;
    float peak_l = 0.0f, peak_r = 0.0f;
    // tanh reaches 1 exactly in 32-bit floats for loud input; the output
    // stays one step below full scale so integer conversions never clip.
    static constexpr float below_full = 0.99999994f;
    // Linear up to 0.8, then a tanh knee that starts with the same slope: an input of 1.0 comes
    // out near 0.952.
    auto clip = [](float y) {
        float a = std::fabs(y);
        if (a <= 0.8f) return y;
        return std::copysign(std::min(0.8f + 0.2f * std::tanh((a - 0.8f) / 0.2f), below_full), y);
    };
    for (std::uint32_t m = 0; m < n; ++m) {
        float yl = clip(v * (left[m] + e.loop_left[m] + 0.8f * e.echo_left[m] + 0.9f * e.rev_left[m]));
        float yr = clip(v * (right[m] + e.loop_right[m] + 0.8f * e.echo_right[m] + 0.9f * e.rev_right[m]));
        left[m] = yl;
        right[m] = yr;
        peak_l = std::max(peak_l, std::fabs(yl));
        peak_r = std::max(peak_r, std::fabs(yr));
    }
    pravolt_raise_output_peaks(e, peak_l, peak_r);
}

}  // namespace quelvor
