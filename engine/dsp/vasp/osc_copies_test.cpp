/*
 * Checks the copy renderers in two stages. The first test feeds pseudo-random tables, phases,
 * steps and gains to the baseline loop and to the wide builds the processor can run, then compares
 * output and final phases as raw bytes. That proves only agreement, so the second test compares
 * the baseline and the build chosen at load with a phase recurrence written out in the test
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dsp/vasp/osc_copies.h"
#include "dsp/vasp/voice.h"

namespace quelvor {
namespace {

// Xorshift generator that keeps its state in x. A zero state would stay zero forever, so the seed
// must be nonzero; a fixed seed repeats the same cases on every run.
std::uint32_t next(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

using CopiesFn = void (*)(const OscCopies&, float*, float*, std::size_t) noexcept;

// The wide builds give the baseline loop's bits: every copy count (pairs and
// an odd copy), with and without a crossfade, block lengths that leave a
// partial vector, rising and falling (wrapping) step ramps, and bus contents
// the copies add into.
TEST(VaspOscCopies, WideBuildsMatchTheBaselineBitForBit) {
    std::vector<std::pair<const char*, CopiesFn>> wide;
    // An AVX-512 processor passes both conditions and so tests both wide builds.
    if (osc_copies_isa() != VectorIsa::baseline) wide.push_back({"avx2", osc_copies_avx2});
    if (osc_copies_isa() == VectorIsa::avx512f) wide.push_back({"avx512", osc_copies_avx512});
    if (wide.empty()) GTEST_SKIP() << "no wide build runs on this processor";

    std::uint32_t seed = 2463534242u;
    // Two cycles back to back, for s0 and s1. Each has 2049 samples because a read at index 2047
    // also takes sample 2048.
    std::vector<float> table(2 * 2049);
    for (float& s : table) s = static_cast<float>(static_cast<std::int32_t>(next(seed))) * (1.0f / 2147483648.0f);
    float xf[vasp_max_block];
    for (std::size_t i = 0; i < vasp_max_block; ++i) xf[i] = 0.3f + 0.01f * static_cast<float>(i);

    int cases = 0;
    // In 8-frame vectors, a length of 13 leaves 5 frames over; 24 fills three of those but only
    // one and a half 16-frame vectors.
    for (std::size_t count = 1; count <= vasp_max_unison; ++count)
        for (std::size_t n : {16u, 64u, 13u, 7u, 1u, 24u})
            for (bool crossfade : {false, true}) {
                std::uint32_t phases[vasp_max_unison], start[vasp_max_unison], step[vasp_max_unison];
                float gl[vasp_max_unison], gr[vasp_max_unison];
                for (std::size_t j = 0; j < count; ++j) {
                    phases[j] = next(seed);
                    // Stays below 2^31, which is under half a cycle per frame.
                    start[j] = next(seed) % 2000000000u;
                    // Ramps up and down; a falling one wraps below zero.
                    step[j] = (next(seed) % 2 == 0 ? 1u : ~0u) * (next(seed) % 3000000u);
                    gl[j] = static_cast<float>(next(seed) % 1000u) * 1e-3f;
                    // Negative where the left gain is positive, so mixed-up channels change the
                    // result.
                    gr[j] = static_cast<float>(next(seed) % 1000u) * -1e-3f;
                }
                float base_l[vasp_max_block], base_r[vasp_max_block];
                for (std::size_t i = 0; i < n; ++i) {
                    base_l[i] = static_cast<float>(i) * 0.125f;
                    base_r[i] = -static_cast<float>(i) * 0.25f;
                }
                // Rendering advances the phases and adds into the buses in place, so each build
                // gets fresh copies of the same starting state.
                auto run = [&](CopiesFn fn, float* l, float* r, std::uint32_t* ph) {
                    std::memcpy(ph, phases, sizeof phases);
                    std::memcpy(l, base_l, sizeof base_l);
                    std::memcpy(r, base_r, sizeof base_r);
                    OscCopies c;
                    c.s0 = table.data();
                    c.s1 = table.data() + 2049;
                    c.xf = crossfade ? xf : nullptr;
                    c.count = count;
                    c.phases = ph;
                    c.start = start;
                    c.step = step;
                    c.gain_l = gl;
                    c.gain_r = gr;
                    fn(c, l, r, n);
                };
                float want_l[vasp_max_block], want_r[vasp_max_block];
                std::uint32_t want_ph[vasp_max_unison];
                run(osc_copies_baseline, want_l, want_r, want_ph);
                for (auto [name, fn] : wide) {
                    float l[vasp_max_block], r[vasp_max_block];
                    std::uint32_t ph[vasp_max_unison];
                    run(fn, l, r, ph);
                    // Comparing bytes allows no rounding tolerance and even tells -0 from +0. Only
                    // the n rendered frames are compared.
                    ASSERT_EQ(std::memcmp(l, want_l, n * sizeof(float)), 0) << name << " copies " << count << " n " << n;
                    ASSERT_EQ(std::memcmp(r, want_r, n * sizeof(float)), 0) << name << " copies " << count << " n " << n;
                    ASSERT_EQ(std::memcmp(ph, want_ph, count * sizeof(std::uint32_t)), 0) << name << " copies " << count;
                    ++cases;
                }
            }
    // Fails if the loops ever end without comparing anything.
    EXPECT_GT(cases, 0);
}

// The phase chain itself: one copy at a fixed step reads where the plain
// recurrence says, so a wrong closed form cannot hide behind matching builds.
TEST(VaspOscCopies, PhasesAdvanceByTheRampedStep) {
    float table[2049];
    // With each sample equal to its index, an interpolated read returns the table position itself,
    // so the output shows the phase directly.
    for (int i = 0; i < 2049; ++i) table[i] = static_cast<float>(i);
    for (auto fn : {osc_copies_baseline, osc_copies_render}) {
        // The first frame reads at 0x10000000 / 2^21 = 128. The step then grows to 0x01010000
        // before the phase moves, so the second reads at 136.03125.
        std::uint32_t ph = 0x10000000u, start = 0x01000000u, step = 0x00010000u;
        const float gl = 1.0f, gr = 0.5f;
        float l[40] = {}, r[40] = {};
        OscCopies c;
        c.s0 = table;
        c.count = 1;
        c.phases = &ph;
        c.start = &start;
        c.step = &step;
        c.gain_l = &gl;
        c.gain_r = &gr;
        fn(c, l, r, 40);
        std::uint32_t p = 0x10000000u, cur = start;
        for (int i = 0; i < 40; ++i) {
            EXPECT_FLOAT_EQ(l[i], static_cast<float>(p >> 21) + static_cast<float>(p & 0x1FFFFF) / 2097152.0f) << i;
            EXPECT_FLOAT_EQ(r[i], 0.5f * l[i]) << i;
            cur += step;
            p += cur;
        }
        // The phase written back must be the one for frame 40, where a following block would
        // continue.
        EXPECT_EQ(ph, p);
    }
}

}  // namespace
}  // namespace quelvor
