/*
 * Checks the vector kernels for mixing and soft clipping against plain scalar arithmetic,
 * comparing the stored bits and not values within a tolerance. The mix test fills buses and
 * outputs from one running sequence, computes the expected outputs one frame at a time, then runs
 * each available build on its own copy of the same starting outputs. The clip test packs a sweep
 * of floats four at a time and compares each lane with the one-sample function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/vasp/output.h"
#include "dsp/vasp/voice.h"
#include "dsp/vasp/voice_mix.h"

namespace quelvor {
namespace {

// Values in [-2, 2) from a linear congruential sequence.
float signal(std::uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(seed)) * (1.0f / 1073741824.0f);
}

// Comparing memory lets identical NaNs match and tells -0.0 from 0.0, where == would do the
// opposite on both counts.
bool same_bits(const float* a, const float* b, std::size_t n) { return std::memcmp(a, b, n * sizeof(float)) == 0; }

// Block lengths that leave partial vectors of four and of eight, gains that
// rise, fall and hold, and sums with zeros of both signs, infinities and NaN.
constexpr std::size_t k_lengths[] = {16, 64, 1, 3, 7, 12, 13, 24, 33};

// Needs at least 12 elements, as index 11 is written. Blocks of 1 and 3 frames meet only the -0.0,
// 7 frames reach the 0.0 too, and from 12 frames on the infinity and the NaN take part.
void fill(std::vector<float>& v, std::uint32_t& seed) {
    for (float& x : v) x = signal(seed);
    v[0] = -0.0f;
    v[5] = 0.0f;
    v[9] = std::numeric_limits<float>::infinity();
    v[11] = std::numeric_limits<float>::quiet_NaN();
}

using AddFn = void (*)(const VaspRampedAdd&, std::size_t) noexcept;
using MixFn = void (*)(const VaspAmpMix&, std::size_t) noexcept;

// Each build against the one-frame-at-a-time sums, bit for bit.
TEST(VaspVoiceMix, BuildsMatchOneFrameAtATime) {
    std::vector<std::pair<const char*, AddFn>> adds = {{"baseline", vasp_add_ramped_baseline}};
    std::vector<std::pair<const char*, MixFn>> mixes = {{"baseline", vasp_amp_mix_baseline}};
    // The AVX2 functions join only when load-time selection picked them, since running them on a
    // processor without AVX2 would stop the test with an illegal instruction.
    if (vasp_mix_isa() != VectorIsa::baseline) {
        adds.push_back({"avx2", vasp_add_ramped_avx2});
        mixes.push_back({"avx2", vasp_amp_mix_avx2});
    }
    // The seed is fixed, so a failure repeats, and it runs on through the loops, so each case gets
    // fresh samples.
    std::uint32_t seed = 88172645u;
    int cases = 0;
    for (std::size_t n : k_lengths)
        for (const float g0 : {0.0f, 0.37f, -1.5f})
            for (const float g1 : {0.0f, 0.37f, 2.25f}) {
                SCOPED_TRACE(testing::Message() << "n " << n << " gains " << g0 << " " << g1);
                // Frame i uses step i + 1, so the ramp has already moved at frame 0 and lands on
                // g1 at the last frame. With n 16, g0 0 and g1 2.25, dg is 0.140625: frame 0 gets
                // 0.140625 and frame 15 gets 2.25.
                const float dg = (g1 - g0) / static_cast<float>(n);
                std::vector<float> bus[4][2], out[4];
                for (auto& b : bus)
                    for (auto& c : b) {
                        c.resize(vasp_max_block);
                        fill(c, seed);
                    }
                for (auto& o : out) {
                    o.resize(vasp_max_block);
                    fill(o, seed);
                }
                // The routed add.
                std::vector<float> want_l = out[0], want_r = out[1];
                for (std::size_t i = 0; i < n; ++i) {
                    const float t = static_cast<float>(i + 1);
                    want_l[i] += bus[0][0][i] * (g0 + dg * t);
                    // The right channel ramps the other way, from g1 towards g0, so a kernel that
                    // mixed up the two channels' gains would differ whenever g0 and g1 do.
                    want_r[i] += bus[0][1][i] * (g1 + -dg * t);
                }
                for (const auto& [name, fn] : adds) {
                    std::vector<float> l = out[0], r = out[1];
                    fn(VaspRampedAdd{l.data(), r.data(), bus[0][0].data(), bus[0][1].data(), g0, dg, g1, -dg}, n);
                    // The whole buffer is compared, not just n frames, so a kernel that writes
                    // past the block's end fails as well.
                    EXPECT_TRUE(same_bits(l.data(), want_l.data(), vasp_max_block)) << name;
                    EXPECT_TRUE(same_bits(r.data(), want_r.data(), vasp_max_block)) << name;
                    ++cases;
                }
                // The amp stage, bus 1 alone or with bus 0 added first.
                const float w1 = 0.6f * g1, w2 = 1.0f - g0;
                // The weights vary with the gains: g0 -1.5 and g1 2.25 give w1 1.35 and w2 2.5,
                // while g1 0 makes w1 0, which turns the infinity in bus 0 into NaN.
                for (const bool serial : {false, true}) {
                    std::vector<float> want[4] = {out[0], out[1], out[2], out[3]};
                    for (std::size_t i = 0; i < n; ++i) {
                        const float g = g0 + dg * static_cast<float>(i + 1);
                        for (int ch = 0; ch < 2; ++ch) {
                            const float second = serial ? bus[1][ch][i] + bus[0][ch][i] : bus[1][ch][i];
                            // Float addition is not associative, so regrouping these terms can
                            // change the last bit and break the comparison.
                            want[ch][i] += (w1 * bus[0][ch][i] + w2 * second + bus[2][ch][i]) * g;
                            want[2 + ch][i] += bus[3][ch][i] * g;
                        }
                    }
                    for (const auto& [name, fn] : mixes) {
                        std::vector<float> got[4] = {out[0], out[1], out[2], out[3]};
                        VaspAmpMix m{};
                        for (int k = 0; k < 4; ++k)
                            for (int ch = 0; ch < 2; ++ch) m.bus[k][ch] = bus[k][ch].data();
                        m.w1 = w1;
                        m.w2 = w2;
                        m.g0 = g0;
                        m.dg = dg;
                        m.second_adds_first = serial;
                        m.main_l = got[0].data();
                        m.main_r = got[1].data();
                        m.dry_l = got[2].data();
                        m.dry_r = got[3].data();
                        fn(m, n);
                        for (int k = 0; k < 4; ++k)
                            EXPECT_TRUE(same_bits(got[k].data(), want[k].data(), vasp_max_block)) << name << " " << k;
                        ++cases;
                    }
                }
            }
    // Guards against loops that ran nothing. The 81 combinations of length and gains make three
    // checks per build: 243 with the baseline alone, 486 with both.
    EXPECT_GT(cases, 0);
}

// The output stage's four-lane soft clip gives the one-sample clip's bits
// across the floats (every 997th bit pattern of each sign), at the knee and
// the ceiling, and for zeros, infinities and NaN.
TEST(VaspVoiceMix, SoftClipLanesMatchTheOneSampleClip) {
    std::vector<float> xs = {0.0f, -0.0f, 0.708f, -0.708f, std::nextafter(0.708f, 1.0f), 1.584f, -1.584f, 1e30f,
                             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(), 0.5f};
    // The counter is 64 bits wide because a 32-bit one would wrap before reaching the limit and
    // never end the loop. The sweep adds about 4.3 million values.
    for (std::uint64_t b = 0; b < 0x100000000ull; b += 997) {
        float x;
        const auto bits = static_cast<std::uint32_t>(b);
        std::memcpy(&x, &bits, sizeof x);
        xs.push_back(x);
    }
    while (xs.size() % 4 != 0) xs.push_back(0.9f);
    // Mismatches are counted and asserted once, so a broken clip gives one failure with a total
    // instead of one for each lane.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < xs.size(); i += 4) {
        // The list was padded to a multiple of four, so this load stays inside it even for the
        // last group.
        const vasp_v4 got = vasp_soft_clip4(vasp_load4(&xs[i]));
        for (int k = 0; k < 4; ++k) {
            const float want = vasp_soft_clip(xs[i + static_cast<std::size_t>(k)]);
            differ += std::memcmp(&got[k], &want, sizeof want) != 0;
        }
    }
    EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace quelvor
