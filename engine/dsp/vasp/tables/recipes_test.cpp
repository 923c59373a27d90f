#include <gtest/gtest.h>

#include <set>

#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/table_test_support.h"

namespace quelvor {
namespace {

using namespace table_testing;

std::vector<std::size_t> sounding(const FrameSpectrum& s, std::size_t upto) {
    std::vector<std::size_t> out;
    for (std::size_t k = 1; k <= upto; ++k)
        if (mag(s, k) > 0.0f) out.push_back(k);
    return out;
}

TEST(TableRecipes, TableHas108RowsWithAboutTexts) {
    auto rows = recipe_table();
    ASSERT_EQ(rows.size(), 108u);
    std::set<std::string> names;
    for (const TableRecipe& r : rows) {
        EXPECT_FALSE(r.about.empty()) << r.name;
        EXPECT_GE(r.frames, 16u) << r.name;
        names.insert(r.name);
    }
    EXPECT_EQ(names.size(), 108u);
    EXPECT_EQ(rows[0].about, "three saws an octave apart fading in from the bottom");
    EXPECT_EQ(rows[122 - 52].kind, "fm");
    EXPECT_FLOAT_EQ(rows[122 - 52].p2, -2.5f);
}

TEST(TableRecipes, AdditiveSelectionsAndEntry) {
    auto primes = run_kind(kind_additive, {20, 0, 3, 3}, 0.5f);
    EXPECT_EQ(sounding(primes, 14), (std::vector<std::size_t>{1, 2, 3, 5, 7, 11, 13}));
    auto threes = run_kind(kind_additive, {20, 0, 4, 3}, 0.5f);
    EXPECT_EQ(sounding(threes, 12), (std::vector<std::size_t>{1, 3, 4, 6, 8, 9, 12}));
    auto octaves = run_kind(kind_additive, {100, 0, 2, 3}, 0.5f);
    EXPECT_EQ(sounding(octaves, 100), (std::vector<std::size_t>{1, 2, 4, 8, 16, 32, 64}));
    // Envelope 0 at t = 0: only partial 1, at level 0.5 before the tilt.
    auto first = run_kind(kind_additive, {64, 1.2f, 0, 0}, 0.0f);
    EXPECT_EQ(sounding(first, 1023), (std::vector<std::size_t>{1}));
    EXPECT_FLOAT_EQ(first.bins[1].imag(), -0.5f);
}

TEST(TableRecipes, MorphEndsAndModes) {
    FrameSpectrum saw, square;
    add_basic_wave(0, saw);
    add_basic_wave(1, square);
    auto a = run_kind(kind_morph, {0, 1, 0, 0}, 0.0f), b = run_kind(kind_morph, {0, 1, 0, 0}, 1.0f);
    for (std::size_t k = 1; k < table_bins; ++k) {
        ASSERT_EQ(a.bins[k], saw.bins[k]) << k;
        ASSERT_EQ(b.bins[k], square.bins[k]) << k;
    }
    // p3 = 0 behaves as 1.
    auto m0 = run_kind(kind_morph, {0, 3, 1, 0}, 0.6f), m1 = run_kind(kind_morph, {0, 3, 1, 1}, 0.6f);
    for (std::size_t k = 1; k < table_bins; ++k) ASSERT_EQ(m0.bins[k], m1.bins[k]);
    // Smear at t = 0 still blurs (w = 1) and leaves every partial in cosine phase.
    auto smear = run_kind(kind_morph, {0, 7, 2, 1}, 0.0f);
    for (std::size_t k = 1; k < table_bins; ++k) ASSERT_EQ(smear.bins[k].imag(), 0.0f);
    EXPECT_LT(smear.bins[1].real(), 1.0f);
    EXPECT_GT(smear.bins[1].real(), 0.5f);
}

TEST(TableRecipes, CombNeverSilencesAndBandSkipsFaintPartials) {
    FrameSpectrum saw;
    add_basic_wave(0, saw);
    auto c = run_kind(kind_comb, {0, 4, 4, 8}, 0.3f);
    for (std::size_t k = 1; k < table_bins; ++k) ASSERT_GE(mag(c, k), 0.08f * mag(saw, k) * 0.9999f) << k;
    auto narrow = run_kind(kind_band, {10, 10, 0.1f, 3}, 0.0f), half = run_kind(kind_band, {10, 10, 0.5f, 3}, 0.0f);
    for (std::size_t k = 1; k < table_bins; ++k) ASSERT_EQ(narrow.bins[k], half.bins[k]);
    EXPECT_EQ(sounding(half, 1023), (std::vector<std::size_t>{9, 10, 11}));
}

TEST(TableRecipes, VoiceMetalOrganGrowl) {
    auto bass = raw_recipe_frame(103, 0.3f);
    EXPECT_GT(mag(bass, 146), 0.0f);
    EXPECT_EQ(mag(bass, 147), 0.0f);
    // Metal always has its fundamental, even when no scattered partial lands.
    auto bare = run_kind(kind_metal, {1, 60, 3, 40, 0}, 0.0f);
    EXPECT_EQ(sounding(bare, 1023), (std::vector<std::size_t>{1}));
    EXPECT_FLOAT_EQ(bare.bins[1].imag(), -0.8f);
    // Organ ends equal the registrations: 147 goes from one drawbar to all nine.
    auto flute = raw_recipe_frame(147, 0.0f), full = raw_recipe_frame(147, 1.0f);
    EXPECT_EQ(sounding(flute, 1023), (std::vector<std::size_t>{1}));
    EXPECT_EQ(sounding(full, 1023), (std::vector<std::size_t>{1, 2, 3, 4, 6, 8, 10, 12, 16}));
    EXPECT_NEAR(mag(full, 16), 1.0f, 1e-6f);
    EXPECT_GT(mag(raw_recipe_frame(148, 0.5f), 59), 0.0f) << "key click";
    auto growl = raw_recipe_frame(127, 0.5f);
    for (std::size_t k = 700; k < table_bins; ++k) ASSERT_EQ(growl.bins[k], TableBin{}) << k;
    EXPECT_GT(mag(growl, 699), 0.0f);
}

TEST(TableRecipes, WaveformKindsAtTheirEnds) {
    // Phase distortion at 0: -cos in the single-knee mode, cos in the two-cycle one.
    auto single = run_kind(kind_pd, {0, 1}, 0.0f), two = run_kind(kind_pd, {2, 1}, 0.0f);
    EXPECT_NEAR(single.bins[1].real(), -1.0f, 1e-4f);
    EXPECT_NEAR(two.bins[1].real(), 1.0f, 1e-4f);
    EXPECT_LT(mag(single, 2) + mag(two, 2), 1e-4f);
    // FM at 0 is a sine at the carrier ratio, except row 122's fixed index.
    auto fm = raw_recipe_frame(118, 0.0f);
    EXPECT_NEAR(mag(fm, 3), 1.0f, 1e-4f);
    EXPECT_LT(mag(fm, 1) + mag(fm, 5), 1e-4f);
    auto inner = raw_recipe_frame(122, 0.0f);
    EXPECT_LT(mag(inner, 1), 0.9f);
    EXPECT_GT(mag(inner, 5), 0.1f);
    // Sync with R = 1 and softness 0: the saw, fading out over the last 1/24.
    auto sync = run_kind(kind_sync, {0, 1, 1, 0}, 0.5f);
    auto x = render_frame_cycle(sync.bins, 1023);
    EXPECT_NEAR(x[512], 0.5f, 0.03f);
    EXPECT_NEAR(x[1800], -0.758f, 0.03f);
    EXPECT_NEAR(x[2000], -0.536f, 0.03f);
    // A 12-bit sine held at 64 steps: its first images sit at 63 and 65.
    auto held = run_kind(kind_crush, {3, 12, 12, 64, 64}, 0.0f);
    for (std::size_t k = 2; k < 63; ++k) ASSERT_LT(mag(held, k), 1e-2f) << k;
    EXPECT_GT(mag(held, 63), 0.01f);
    EXPECT_GT(mag(held, 65), 0.01f);
    // Chip duty: 50 % at 0 (no even harmonics), 6.25 % at 1.
    auto half = run_kind(kind_chip, {0}, 0.0f);
    EXPECT_LT(mag(half, 2), 1e-4f);
    auto narrow = render_frame_cycle(run_kind(kind_chip, {0}, 1.0f).bins, 1023);
    std::size_t high = 0;
    for (float v : narrow) high += v > 0.0f;
    EXPECT_NEAR(static_cast<float>(high) / 2048.0f, 0.0625f, 0.01f);
    // Shape 3 at 0 (width 3) repeats every 8 of the 64 slots: only multiples of 8 sound.
    auto reg = run_kind(kind_chip, {3}, 0.0f);
    for (std::size_t k = 1; k < 64; ++k)
        if (k % 8 != 0) {
            ASSERT_LT(mag(reg, k), 1e-4f) << k;
        }
}

TEST(TableRecipes, FoldWrapsAround) {
    // Folder 3 wraps: a sine with drive 1.1 reappears just above -1 at its top.
    auto s = run_kind(kind_fold, {0, 1.1f, 1.1f, 0, 3}, 0.0f);
    auto x = render_frame_cycle(s.bins, 1023);
    EXPECT_LT(x[512], -0.5f);
}

TEST(TableRecipes, BuildsAreDeterministic) {
    for (std::size_t i : {50u, 83u, 98u, 110u, 139u, 154u}) {
        auto a = table_frame_spectra(i, 4), b = table_frame_spectra(i, 4);
        for (std::size_t f = 0; f < 4; ++f)
            for (std::size_t k = 0; k < table_bins; ++k) ASSERT_EQ(a[f].bins[k], b[f].bins[k]) << i;
    }
}

}  // namespace
}  // namespace quelvor
