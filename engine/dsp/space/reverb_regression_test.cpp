// The reverb against the loop it replaced (every delay-line read one at a
// time, in double-precision positions), kept here as the reference: lines are
// now read four lanes at a time in 32-bit positions, and while pre-delay and
// size hold, the pre-delay, early taps and diffusers as runs of frames; while
// every setting holds, the network runs a whole run of frames at once. Every
// algorithm must match bit for bit, through an algorithm change and moving
// size, modulation and pre-delay, and with settings at rest (default and
// extreme modulation, the high cut on, block sizes that leave short runs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/common/delay_read.h"
#include "dsp/common/host_tempo.h"
#include "dsp/space/reverb.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace reference_space {


namespace {

constexpr float k_inline_spread[8] = {0.8f, 0.85f, 0.9f, 0.95f, 1.0f, 1.05f, 1.1f, 1.15f};

struct Line {
    const std::vector<float>& v;
    std::size_t pos;
    float read(double d) const noexcept {
        return read_delay_linear(v.data(), v.size(), pos, clamp_delay(d, 1.0, static_cast<double>(v.size()) - 2.0));
    }
};

// Per-block targets of the network's eight lines.
void network_targets(ReverbState& s, const ReverbVoicing& v, bool space) {
    const float sr = s.sample_rate;
    const float size = std::clamp(s.size.target, 0.0f, 1.0f);
    const float h = 0.5f + size;
    const float limit = 0.26f * sr - 200.0f;
    const float cos_d = std::cos(2.0f * std::numbers::pi_v<float> * std::min(0.45f * sr, 8000.0f) / sr);
    const float ratio = 1.0f / (1.0f - 0.85f * std::min(s.damping, 1.0f)) - 1.0f;
    for (int k = 0; k < 8; ++k) {
        float d = std::min(v.line_times[k] * h * 0.001f * sr, limit);
        float x = space ? v.inline_time * k_inline_spread[k] * std::min(h, 1.0f) * 0.001f * sr : 0.0f;
        float e = -3.0f * (d + x) / (s.decay_s * sr);  // 60 dB down after decay_s
        s.line_delay_target[k] = d;
        s.line_gain_target[k] = std::pow(10.0f, e);
        float coef = 0.0f;
        if (s.damping >= 0.001f) {
            // The one-pole low-pass whose gain at the damping frequency is t.
            float t = std::clamp(std::pow(10.0f, e * ratio), 1e-4f, 0.99999f);
            float a = 1.0f - cos_d * t * t;
            float b = 1.0f - t * t;
            coef = std::clamp((a - std::sqrt(std::max(a * a - b * b, 0.0f))) / b, 0.0f, 0.999f);
        }
        s.line_damp_target[k] = coef;
    }
    if (s.line_delay[0] == 0.0f || s.reinit_network) {
        s.reinit_network = false;
        for (int k = 0; k < 8; ++k) {
            s.line_delay[k] = s.line_delay_target[k];
            s.line_gain[k] = s.line_gain_target[k];
            s.line_damp[k] = s.line_damp_target[k];
        }
    }
}

}  // namespace

float classic_decay_estimate(float size, float damping, float sample_rate) noexcept {
    float d = std::clamp(damping, 0.0f, 1.0f) * 0.4f;
    float w = 2.0f * std::numbers::pi_v<float> * std::min(500.0f, 0.49f * sample_rate) / sample_rate;
    float fb = std::clamp(size, 0.0f, 1.0f) * 0.28f + 0.7f;
    float h = std::clamp((1.0f - d) / std::sqrt(d * d + 1.0f - 2.0f * d * std::cos(w)) * fb, 0.001f, 0.9995f);
    // The combs' average loop is 1378 samples at 44.1 kHz.
    return -3.0f * (1378.0f / 44100.0f) / std::log10(h);
}

void space_process(ReverbState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    if (s.predelay_left.empty()) return;
    s.started = true;
    const float sr = s.sample_rate;
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t L = s.predelay_left.size();
    const std::size_t N = s.network_lines[0].size();

    // Pre-delay, at most 0.7 of its line.
    double seconds = s.predelay_sync > 0.0f ? static_cast<double>(s.predelay_sync) * 60.0 / host_tempo(ctx)
                                            : static_cast<double>(s.predelay_ms) * 0.001;
    float pre_max = 0.7f * static_cast<float>(L);
    float pre = static_cast<float>(seconds * sr);
    pre = clamp_delay(pre, std::min(1.0f, pre_max), std::max(1.0f, pre_max));
    s.predelay_samples = pre;
    s.predelay.set(pre);

    if (s.algo != s.pending_algo && s.algo_fade >= 1.0f) s.algo_fade = 0.999f;

    const std::uint64_t block_algo = s.algo;
    // Classic has no voicing; a switch away from it in this block uses the new one.
    const ReverbVoicing& v = reverb_voicing(block_algo != 0 ? block_algo : s.pending_algo);
    const bool space = (block_algo != 0 ? block_algo : s.pending_algo) == 5;
    const bool early_taps = block_algo >= 2;
    if (block_algo != 0 || s.pending_algo != 0) network_targets(s, v, space);

    const float depth = v.modulation_depth_ms * 0.001f * sr;
    float rot_c = 1.0f, rot_s = 0.0f;
    if (block_algo != 0) {
        float w = 2.0f * std::numbers::pi_v<float> * s.mod_rate / sr;
        rot_c = std::cos(w);
        rot_s = std::sin(w);
    }

    std::size_t pd;
    if (s.predelay_sync > 0.0f) {
        pd = static_cast<std::size_t>(s.predelay_samples);
    } else {
        double ms = static_cast<double>(s.predelay_ms) * 0.001 * sr;
        std::size_t t = ms > 0.0 ? static_cast<std::size_t>(ms) : 0;
        pd = std::min<std::size_t>(std::max<std::size_t>(t, 1), L - 1);
    }
    const float comb_fb = s.size.target * 0.28f + 0.7f;
    const float comb_damp = s.damping * 0.4f;
    const float fade_step = 1.0f / (0.015f * sr);
    const float inline_base = v.inline_time * 0.001f * sr;

    for (std::size_t i = 0; i < frames; ++i) {
        const float in_l = left[i];
        const float in_r = right[i];
        const float u = s.predelay.step();
        const float size_fac = std::clamp(s.size.step(), 0.0f, 1.0f) + 0.5f;
        for (int k = 0; k < 8; ++k) {
            s.line_delay[k] += (s.line_delay_target[k] - s.line_delay[k]) * 0.12f * s.smooth_30ms;
            s.line_gain[k] += (s.line_gain_target[k] - s.line_gain[k]) * s.smooth_30ms;
            s.line_damp[k] += (s.line_damp_target[k] - s.line_damp[k]) * s.smooth_30ms;
        }
        const float mod = s.mod_depth.step();
        const float early = s.early.step();
        const float width = s.width.step();
        const float mix = s.mix.step();
        const float duck = s.duck.step();

        if (s.algo_fade < 1.0f) {
            if (s.algo == s.pending_algo) {
                s.algo_fade = std::min(s.algo_fade + fade_step, 1.0f);
            } else {
                s.algo_fade -= fade_step;
                if (s.algo_fade <= 0.0f) {
                    // Faded out: the old tail is cleared before the new algorithm fades in.
                    s.algo_fade = 0.0f;
                    s.algo = s.pending_algo;
                    space_clear(s);
                    s.reinit_network = true;
                }
            }
        }

        const std::size_t pp = s.predelay_pos;
        const std::size_t np = s.network_pos;
        float l, r;
        if (s.algo != 0) {
            s.predelay_left[pp] = in_l;
            s.predelay_right[pp] = in_r;
            Line pl{s.predelay_left, pp}, pr{s.predelay_right, pp};
            float dl = pl.read(u), dr = pr.read(u);

            float er_l = 0.0f, er_r = 0.0f;
            if (early_taps) {
                for (int j = 0; j < 8; ++j) {
                    float t = v.early_taps[j][0] * size_fac * 0.001f * sr + u;
                    float t2 = 1.07f * t;
                    float g = v.early_taps[j][1];
                    if ((j & 1) == 0) {
                        er_l += g * pl.read(t);
                        er_r += 0.6f * g * pr.read(t2);
                    } else {
                        er_l += 0.6f * g * pl.read(t2);
                        er_r += g * pr.read(t);
                    }
                }
            }

            const float cd = v.diffuser_coefficient;
            for (int j = 0; j < 4; ++j) {
                float dj = v.diffuser_times[j] * size_fac * 0.001f * sr;
                float rl = Line{s.diffusers_left[j], np}.read(dj);
                float vl = dl + cd * rl;
                s.diffusers_left[j][np] = flush_denormal(vl);
                dl = rl - cd * vl;
                float rr = Line{s.diffusers_right[j], np}.read(1.071f * dj);
                float vr = dr + cd * rr;
                s.diffusers_right[j][np] = flush_denormal(vr);
                dr = rr - cd * vr;
            }

            float o[8];
            const float swing = mod * depth;
            for (int k = 0; k < 8; ++k) {
                const float re = s.lfo[k][0], im = s.lfo[k][1];
                float m = s.line_delay[k] + im * swing * (1.0f + 0.25f * re);
                float x = Line{s.network_lines[k], np}.read(m);
                if (space) {
                    float a = re * (swing * 0.3f) + (0.8f + 0.05f * static_cast<float>(k)) * inline_base * std::min(size_fac, 1.0f);
                    float rd = Line{s.inline_lines[k], np}.read(a);
                    float y = x + 0.6f * rd;
                    s.inline_lines[k][np] = flush_denormal(y);
                    x = rd - 0.6f * y;
                }
                s.damp_state[k] = flush_denormal(s.line_damp[k] * s.damp_state[k] + (1.0f - s.line_damp[k]) * x);
                o[k] = s.damp_state[k] * s.line_gain[k];
            }
            // Householder feedback.
            const float f = 0.25f * (o[0] + o[1] + o[2] + o[3] + o[4] + o[5] + o[6] + o[7]);
            for (int k = 0; k < 8; ++k) s.network_lines[k][np] = flush_denormal(o[k] - f + ((k & 1) == 0 ? dl : dr));

            const float G = v.output_gain;
            const float er_amt = std::min(2.0f * early, 1.0f) * v.early_level;
            const float tail_amt = std::min(2.0f * (1.0f - early), 1.0f) * G;
            float wet_l = er_l * er_amt * G / 2.0f + tail_amt * 0.5f * (o[0] + o[1] - o[2] + o[3] - o[4] - o[5] + o[6] - o[7]);
            float wet_r = er_r * er_amt * G / 2.0f + tail_amt * 0.5f * (o[0] - o[1] + o[2] + o[3] - o[4] + o[5] - o[6] - o[7]);
            wet_l = s.high_pass[0].process(wet_l);
            wet_r = s.high_pass[1].process(wet_r);

            // The odd phasors run about 13 % faster.
            for (int k = 0; k < 8; ++k) {
                const float sk = (k & 1) == 0 ? rot_s : 1.13f * rot_s;
                const float re = s.lfo[k][0], im = s.lfo[k][1];
                s.lfo[k][0] = re * rot_c - im * sk;
                s.lfo[k][1] = im * rot_c + re * sk;
            }
            if ((++s.lfo_count & 0xffu) == 0) {
                for (auto& p : s.lfo) {
                    float n = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1]), 1e-6f);
                    p[0] /= n;
                    p[1] /= n;
                }
            }
            const float w = width / 2.0f;
            l = (0.5f + w) * wet_l + (0.5f - w) * wet_r;
            r = (0.5f + w) * wet_r + (0.5f - w) * wet_l;
        } else {
            const float x = s.predelay_left[(pp + L - pd) % L];
            s.predelay_left[pp] = (in_l + in_r) * 0.015f;
            auto comb_sum = [&](std::array<ReverbComb, 8>& combs) {
                float sum = 0.0f;
                for (ReverbComb& c : combs) {
                    float out = c.line[c.index];
                    c.store = flush_denormal(c.store * comb_damp + out * (1.0f - comb_damp));
                    c.line[c.index] = flush_denormal(x + c.store * comb_fb);
                    if (++c.index == c.line.size()) c.index = 0;
                    sum += out;
                }
                return sum;
            };
            auto allpass = [](std::array<ReverbAllpass, 4>& aps, float sum) {
                for (ReverbAllpass& a : aps) {
                    float out = a.line[a.index];
                    a.line[a.index] = flush_denormal(out * 0.5f + sum);
                    sum = out - sum;
                    if (++a.index == a.line.size()) a.index = 0;
                }
                return sum;
            };
            float hl = s.high_pass[0].process(allpass(s.allpasses_left, comb_sum(s.combs_left)));
            float hr = s.high_pass[1].process(allpass(s.allpasses_right, comb_sum(s.combs_right)));
            const float w = width / 2.0f;
            l = 3.0f * ((0.5f + w) * hl + (0.5f - w) * hr);
            r = 3.0f * ((0.5f + w) * hr + (0.5f - w) * hl);
        }
        s.predelay_pos = pp + 1 == L ? 0 : pp + 1;
        s.network_pos = np + 1 == N ? 0 : np + 1;
        if (s.low_pass_on) {
            l = s.low_pass[0].process(l);
            r = s.low_pass[1].process(r);
        }
        const float lvl = std::max(std::fabs(in_l), std::fabs(in_r));
        const float gain = std::min(s.algo_fade, 1.0f) * s.ducking.gain(lvl, duck);
        const float wl = flush_denormal(l * gain);
        const float wr = flush_denormal(r * gain);
        s.taps.feed(0, lvl);
        s.taps.feed(1, std::max(std::fabs(wl), std::fabs(wr)));
        left[i] = in_l * (1.0f - mix) + wl * mix;
        right[i] = in_r * (1.0f - mix) + wr * mix;
    }

    for (int k = 0; k < 2; ++k) {
        flush_denormal(s.high_pass[k]);
        flush_denormal(s.low_pass[k]);
    }
    s.taps.set_readout(0, s.ducking.reduction_db);
    s.taps.set_readout(1, std::atan2(s.lfo[0][1], s.lfo[0][0]) / (2.0f * std::numbers::pi_v<float>) + 0.5f);
    s.taps.set_readout(2, static_cast<float>(s.algo));
    s.taps.set_readout(3, s.algo == 0 ? classic_decay_estimate(s.size.target, s.damping, sr) : s.decay_s);
}


}  // namespace reference_space

namespace {

TEST(ReverbRegression, EveryAlgorithmMatchesTheOneByOneReads) {
    for (double algo : {0.0, 1.0, 2.0, 3.0, 4.0, 5.0}) {
        SCOPED_TRACE(algo);
        ReverbState ours = new_reverb(), ref = new_reverb();
        const ParamMap first = {{"algo", algo}, {"size", 0.8}, {"mod_depth", 0.7}, {"duck", 0.2}, {"high_cut", 7000.0}};
        const ParamMap second = {{"algo", algo == 5.0 ? 2.0 : algo + 1.0}, {"size", 0.3}, {"predelay_ms", 60.0}, {"early", 0.8}};
        for (ReverbState* s : {&ours, &ref}) {
            space_set_sample_rate(*s, 48000.0f);
            space_apply_params(*s, first);
        }
        std::uint32_t seed = 21;
        ProcessContext ctx;
        static constexpr std::size_t sizes[] = {256, 3, 480, 64};
        const auto c = testing::compare_blocks(
            96000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    const float x = 0.5f * testing::lcg_noise(seed);
                    l[i] = (at + i) % 20000 < 9000 ? x : 0.0f;
                    r[i] = 0.8f * l[i];
                }
            },
            [&](std::size_t block) {
                if (block != 120) return;
                space_apply_params(ours, second);
                space_apply_params(ref, second);
            },
            [&](std::span<float> l, std::span<float> r) { space_process(ours, l, r, ctx); },
            [&](std::span<float> l, std::span<float> r) { reference_space::space_process(ref, l, r, ctx); });
        EXPECT_EQ(c.differ, 0u);
    }
}

// Settings that hold still for long stretches (where the network runs whole
// runs of frames), with a change mid-way that moves them for a while.
TEST(ReverbRegression, HeldSettingsMatchTheOneByOneReads) {
    struct Case {
        const char* name;
        ParamMap first, second;
        float rate = 48000.0f;
    };
    const Case cases[] = {
        {"plate defaults", {{"algo", 1.0}}, {{"algo", 1.0}, {"size", 0.9}, {"mix", 0.5}}},
        {"plate, fastest deepest modulation, high cut",
         {{"algo", 1.0}, {"mod_rate", 5.0}, {"mod_depth", 1.0}, {"high_cut", 6000.0}, {"width", 0.3}},
         {{"algo", 1.0}, {"mod_rate", 0.05}, {"mod_depth", 1.0}, {"damping", 0.0}}},
        {"plate, ducking comes in", {{"algo", 1.0}, {"early", 0.1}}, {{"algo", 1.0}, {"duck", 0.6}}},
        {"hall defaults", {{"algo", 2.0}}, {{"algo", 2.0}, {"decay_s", 6.0}, {"early", 0.9}}},
        {"room", {{"algo", 3.0}, {"mod_depth", 0.8}}, {{"algo", 3.0}, {"predelay_ms", 5.0}}},
        {"chamber", {{"algo", 4.0}, {"size", 0.1}}, {{"algo", 4.0}, {"width", 0.0}, {"mod_rate", 3.0}}},
        {"plate at 44.1 kHz", {{"algo", 1.0}, {"size", 0.0}}, {{"algo", 1.0}, {"mod_depth", 0.0}}, 44100.0f},
        {"hall at 96 kHz", {{"algo", 2.0}, {"mod_rate", 2.0}}, {{"algo", 2.0}, {"size", 1.0}}, 96000.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ReverbState ours = new_reverb(), ref = new_reverb();
        for (ReverbState* s : {&ours, &ref}) {
            space_set_sample_rate(*s, k.rate);
            space_apply_params(*s, k.first);
        }
        std::uint32_t seed = 5;
        ProcessContext ctx;
        static constexpr std::size_t sizes[] = {256, 256, 100, 512, 7, 256};
        const auto c = testing::compare_blocks(
            240000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    l[i] = (at + i) % 48000 < 30000 ? 0.5f * testing::lcg_noise(seed) : 0.0f;
                    r[i] = (at + i) % 48000 < 20000 ? 0.5f * testing::lcg_noise(seed) : 0.0f;
                }
            },
            [&](std::size_t block) {
                if (block != 500) return;
                space_apply_params(ours, k.second);
                space_apply_params(ref, k.second);
            },
            [&](std::span<float> l, std::span<float> r) { space_process(ours, l, r, ctx); },
            [&](std::span<float> l, std::span<float> r) { reference_space::space_process(ref, l, r, ctx); });
        EXPECT_EQ(c.differ, 0u);
    }
}

}  // namespace
}  // namespace quelvor
