// The rack units whose inner loops were restructured for speed, against the
// per-sample loops they replaced, kept here as references: the arithmetic is
// the same operation for operation, so the outputs must match bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/space/reverb.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"

namespace quelvor {
namespace {

void zero(std::vector<float>& v) noexcept { std::fill(v.begin(), v.end(), 0.0f); }

constexpr int k_comb_tunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int k_allpass_tunings[4] = {556, 441, 341, 225};

struct ReferenceReverbUnit final : VaspFxUnit {
    std::array<ReverbComb, 8> combs_l, combs_r;
    std::array<ReverbAllpass, 4> allpasses_l, allpasses_r;
    std::vector<float> pre;
    std::size_t pre_pos = 0;
    std::size_t pre_samples = 1;
    BiquadSection high_pass[2];
    float sample_rate = 48000.0f;
    float size = 0.6f, damping = 0.4f, width = 1.0f;
    float settings[5];
    float dry_l[64] = {}, dry_r[64] = {};

    ReferenceReverbUnit() { std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN()); }

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        auto length = [rate](int tuning, int spread) {
            return std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<float>(tuning + spread) * rate / 44100.0f));
        };
        for (int side = 0; side < 2; ++side) {
            const int spread = side == 0 ? 0 : 23;
            auto& combs = side == 0 ? combs_l : combs_r;
            auto& aps = side == 0 ? allpasses_l : allpasses_r;
            for (int i = 0; i < 8; ++i) combs[i] = ReverbComb{std::vector<float>(length(k_comb_tunings[i], spread), 0.0f), 0, 0.0f};
            for (int i = 0; i < 4; ++i) aps[i] = ReverbAllpass{std::vector<float>(length(k_allpass_tunings[i], spread), 0.0f), 0};
        }
        pre.assign(static_cast<std::size_t>(0.25f * rate), 0.0f);
        pre_pos = 0;
        std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN());
    }
    void reset() override {
        for (auto* combs : {&combs_l, &combs_r})
            for (ReverbComb& c : *combs) {
                zero(c.line);
                c.store = 0.0f;
            }
        for (auto* aps : {&allpasses_l, &allpasses_r})
            for (ReverbAllpass& a : *aps) zero(a.line);
        zero(pre);
        high_pass[0].clear();
        high_pass[1].clear();
    }
    void set_values(std::span<const float> v) override {
        require_values(v, 5);
        bool same = true;
        for (int i = 0; i < 5; ++i)
            if (!(v[i] == settings[i])) same = false;
        if (same) return;
        std::copy(v.begin(), v.begin() + 5, settings);
        size = v[0];
        damping = v[1];
        width = v[4];
        const std::size_t p = pre.size();
        const std::size_t q = static_cast<std::size_t>(std::max(0.0f, v[2] * 0.001f * sample_rate));
        pre_samples = q == 0 ? 1 : (p < 3 ? 1 : std::min(q, p - 1));
        const BiquadCoefficients c = butter_section(true, sample_rate, limit_to_rate(v[3], sample_rate));
        high_pass[0].set(c);
        high_pass[1].set(c);
    }
    static float comb_sum(std::array<ReverbComb, 8>& combs, float x, float fb, float damp) noexcept {
        float sum = 0.0f;
        for (ReverbComb& c : combs) {
            float& slot = c.line[c.index];
            const float g = slot;
            c.store = c.store * damp + g * (1.0f - damp);
            slot = c.store * fb + x;
            if (++c.index == c.line.size()) c.index = 0;
            sum += g;
        }
        return sum;
    }
    static float allpass_chain(std::array<ReverbAllpass, 4>& aps, float in) noexcept {
        for (ReverbAllpass& a : aps) {
            float& slot = a.line[a.index];
            const float b = slot;
            slot = b * 0.5f + in;
            if (++a.index == a.line.size()) a.index = 0;
            in = b - in;
        }
        return in;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 6);
        const std::size_t n = std::min<std::size_t>(std::min(left.size(), right.size()), 64);
        const std::size_t P = pre.size();
        if (P == 0) return;
        std::copy_n(left.begin(), n, dry_l);
        std::copy_n(right.begin(), n, dry_r);
        const float fb = size * 0.28f + 0.7f, damp = damping * 0.4f;
        const float w1 = 0.5f + width / 2.0f, w2 = 0.5f - width / 2.0f;
        const float mix = v[5];
        for (std::size_t i = 0; i < n; ++i) {
            const float x = pre[(pre_pos + P - pre_samples) % P];
            pre[pre_pos] = (dry_l[i] + dry_r[i]) * 0.015f;
            pre_pos = (pre_pos + 1) % P;
            const float sl = allpass_chain(allpasses_l, comb_sum(combs_l, x, fb, damp));
            const float sr = allpass_chain(allpasses_r, comb_sum(combs_r, x, fb, damp));
            const float yl = high_pass[0].process(sl), yr = high_pass[1].process(sr);
            const float ol = 3.0f * (yl * w1 + yr * w2), orr = 3.0f * (yr * w1 + yl * w2);
            left[i] = ol * mix + dry_l[i] * (1.0f - mix);
            right[i] = orr * mix + dry_r[i] * (1.0f - mix);
        }
    }
};


// Seeded noise with bursts and silences, so tails ring out between them.
std::vector<float> noise_bursts(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        v[i] = (i / 12000) % 3 == 2 ? 0.0f : 0.7f * x;
    }
    return v;
}

// Drives both units through the same uneven pieces (the rack's last piece of a
// host block is shorter) and the same value changes; every sample must match.
void expect_same_output(VaspFxUnit& ours, VaspFxUnit& reference, float rate,
                        const std::vector<std::vector<float>>& value_sets) {
    for (VaspFxUnit* u : {&ours, &reference}) {
        u->prepare(rate, 512);
        u->reset();
    }
    const std::size_t total = 96000;
    std::vector<float> l = noise_bursts(total, 7), r = noise_bursts(total, 11);
    std::vector<float> l2 = l, r2 = r;
    const ProcessContext pc;
    const UnitContext ctx{pc, rate, 220.0f};
    static constexpr std::size_t pieces[] = {64, 64, 37, 64, 1, 64, 64, 13};
    std::size_t o = 0, k = 0;
    while (o < total) {
        const std::vector<float>& values = value_sets[(o / 24000) % value_sets.size()];
        const std::size_t m = std::min(pieces[k++ % std::size(pieces)], total - o);
        ours.set_values(values);
        reference.set_values(values);
        ours.process(values, std::span<float>(l).subspan(o, m), std::span<float>(r).subspan(o, m), ctx);
        reference.process(values, std::span<float>(l2).subspan(o, m), std::span<float>(r2).subspan(o, m), ctx);
        o += m;
    }
    std::size_t differ = 0;
    for (std::size_t i = 0; i < total; ++i)
        if (std::memcmp(&l[i], &l2[i], sizeof(float)) != 0 || std::memcmp(&r[i], &r2[i], sizeof(float)) != 0) ++differ;
    EXPECT_EQ(differ, 0u) << "first samples " << l[1000] << " / " << l2[1000];
    EXPECT_GT(std::fabs(l[total - 20000]) + std::fabs(r[total - 20000]), 0.0f);  // the tail is there
}

TEST(VaspFxRegression, ReverbMatchesThePerSampleCombs) {
    const std::vector<std::vector<float>> sets = {
        {0.6f, 0.4f, 20, 200, 1, 0.5f}, {0.95f, 0.1f, 0, 40, 0.3f, 1}, {0.2f, 0.9f, 120, 600, 0, 0.7f}};
    for (float rate : {48000.0f, 44100.0f, 96000.0f, 8000.0f}) {
        SCOPED_TRACE(rate);
        auto ours = new_reverb_unit();
        ReferenceReverbUnit reference;
        expect_same_output(*ours, reference, rate, sets);
    }
}

}  // namespace
}  // namespace quelvor
