/*
 * Checks each frame-building step on inputs whose answers can be worked out by hand, then runs the
 * built-in tables through the whole chain. Levels are judged on the rendered cycle, not on the
 * bins, because peak and RMS are properties of the waveform. Exact comparisons are used where two
 * paths must do identical arithmetic, and tolerances where a transform rounds.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/table_test_support.h"

namespace quelvor {
namespace {

using namespace table_testing;

TEST(TableFrames, CycleSpectrumOfASineIsOneSineBin) {
    std::vector<float> x(table_wave_samples);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(2.0f * std::numbers::pi_v<float> * n / 16384.0f) + 0.5f;
    FrameSpectrum s;
    // A marker: the 0.5 offset in the input would show up here if the transform's bin 0 were
    // copied.
    s.bins[0] = {7.0f, 0.0f};
    cycle_spectrum(x, s);
    EXPECT_NEAR(s.bins[1].real(), 0.0f, 1e-5f);
    EXPECT_NEAR(s.bins[1].imag(), -1.0f, 1e-5f);
    EXPECT_EQ(s.bins[0], TableBin(7.0f, 0.0f)) << "the offset bin is never assigned";
    for (std::size_t k = 2; k < table_bins; ++k) EXPECT_LT(mag(s, k), 1e-5f) << k;
}

TEST(TableFrames, RenderedCycleIsTheSumUpToTheLimit) {
    FrameSpectrum s;
    s.bins[1] = {0.0f, -1.0f};
    s.bins[3] = {0.5f, 0.0f};
    // An offset of 9 would swamp both comparisons if bin 0 were rendered. Bin 3 has only a real
    // part, so it must come out as a cosine, and a limit of 2 must drop it.
    s.bins[0] = {9.0f, 0.0f};
    auto full = render_frame_cycle(s.bins, 1023);
    auto low = render_frame_cycle(s.bins, 2);
    for (std::size_t n = 0; n < 2048; n += 37) {
        float th = 2.0f * std::numbers::pi_v<float> * n / 2048.0f;
        EXPECT_NEAR(full[n], std::sin(th) + 0.5f * std::cos(3.0f * th), 1e-5f);
        EXPECT_NEAR(low[n], std::sin(th), 1e-5f);
    }
}

TEST(TableFrames, NormalisationSetsTheLevel) {
    // Silent: a unit sine, nothing else.
    FrameSpectrum zero;
    FrameSpectrum s = normalize_table_frame(zero.bins);
    EXPECT_EQ(s.bins[1], TableBin(0.0f, -1.0f));
    for (std::size_t k = 2; k < table_bins; ++k) EXPECT_EQ(s.bins[k], TableBin{});
    // A unit sine stays as it is (its rms/peak gives the floor gain 1/peak).
    FrameSpectrum sine;
    sine.bins[1] = {0.0f, -1.0f};
    sine.bins[0] = {3.0f, 3.0f};
    s = normalize_table_frame(sine.bins);
    EXPECT_EQ(s.bins[0], TableBin{});
    EXPECT_NEAR(s.bins[1].imag(), -1.0f, 1e-5f);
    // Sharp pulses: rms/peak 0.1 reaches peak 2.5; 0.05 stops at 3.5.
    struct Case { float width; float expect_peak; };
    for (Case c : {Case{0.01f, 2.5f}, Case{0.0025f, 3.5f}}) {
        std::vector<float> x(table_wave_samples);
        // The widths give 163 and 40 samples. The low part sits at -width, so the pulse has almost
        // no offset.
        const std::size_t on = static_cast<std::size_t>(c.width * 16384.0f);
        for (std::size_t n = 0; n < x.size(); ++n) x[n] = n < on ? 1.0f - c.width : -c.width;
        FrameSpectrum p;
        cycle_spectrum(x, p);
        FrameSpectrum out = normalize_table_frame(p.bins);
        auto y = render_frame_cycle(out.bins, 1023);
        // The ratio is measured on the band-limited cycle, since cutting the pulse at harmonic
        // 1023 changes its peak and with it the gain.
        const float ratio = rms_of(render_frame_cycle(p.bins, 1023)) / peak_of(render_frame_cycle(p.bins, 1023));
        if (c.expect_peak < 3.5f) {
            EXPECT_NEAR(peak_of(y), 0.25f / ratio, 1e-3f);
            EXPECT_NEAR(rms_of(y), 0.25f, 1e-3f);
        } else {
            // Below about 0.0714 the peak needed for an RMS of 0.25 would pass 3.5, so the cap
            // decides and the RMS stays lower.
            EXPECT_LT(ratio, 0.25f / 3.5f);
            EXPECT_NEAR(peak_of(y), 3.5f, 1e-3f);
        }
    }
}

TEST(TableFrames, NormalisationResizesTo1024Bins) {
    // One list is shorter than 1024 bins and must be padded with zeros; the other is longer and
    // must be cut.
    std::vector<TableBin> short_list(700), long_list(2048);
    short_list[5] = {0.0f, -1.0f};
    long_list[5] = {0.0f, -1.0f};
    long_list[1500] = {0.0f, -100.0f};  // cut before rendering, so it cannot change the level
    FrameSpectrum a = normalize_table_frame(short_list), b = normalize_table_frame(long_list);
    EXPECT_NEAR(a.bins[5].imag(), -1.0f, 1e-5f);
    EXPECT_EQ(a.bins[5], b.bins[5]);
}

TEST(TableFrames, TriangleFoldReflectsIntoTheUnitRange) {
    struct Case { float in, out; };
    // The cases cover both slopes, the turning points and negative wrap: -7.5 + 1 leaves -2.5
    // after fmod, becomes 1.5 and returns 0.5.
    for (Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.5f}, Case{1.0f, 1.0f}, Case{1.25f, 0.75f}, Case{3.0f, -1.0f},
                   Case{-1.25f, -0.75f}, Case{5.0f, 1.0f}, Case{-7.5f, 0.5f}})
        EXPECT_NEAR(triangle_fold(c.in), c.out, 1e-6f) << c.in;
}

TEST(TableFrames, FrameLoopCountsAndPositions) {
    EXPECT_TRUE(table_frame_spectra(5, 0).empty());
    // One frame sits at t = 0: Basic Shapes' sine.
    auto one = table_frame_spectra(0, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].bins[1].imag(), -1.0f, 1e-5f);
    EXPECT_LT(mag(one[0], 2) + mag(one[0], 3), 1e-6f);
    // Indexes past the end read the last recipe row.
    auto last = table_frame_spectra(159, 3), past = table_frame_spectra(300, 3);
    // The bins match exactly because both the recipe row and the index handed to the recipe stop
    // at the last table.
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t k = 0; k < table_bins; ++k) ASSERT_EQ(last[f].bins[k], past[f].bins[k]);
    EXPECT_EQ(builtin_table_info(52).name, "Soft Saw Stack");
    EXPECT_EQ(builtin_table_info(52).frames, 16u);
    EXPECT_EQ(builtin_table_info(159).name, "Shift Register");
    EXPECT_EQ(builtin_table_info(300).name, "Shift Register");
}

// Case and trailing spaces count. The loop at the end catches a row with a misspelt kind, which
// table_frame_spectra would otherwise play as a unit sine without any error.
TEST(TableFrames, KindNamesCompareExactly) {
    EXPECT_NE(find_recipe_kind("additive"), nullptr);
    EXPECT_EQ(find_recipe_kind("Additive"), nullptr);
    EXPECT_EQ(find_recipe_kind("additive "), nullptr);
    EXPECT_EQ(find_recipe_kind(""), nullptr);
    for (const TableRecipe& r : recipe_table()) EXPECT_NE(find_recipe_kind(r.kind), nullptr) << r.name;
}

// Every frame of every built-in table leaves the level step with an RMS of
// 0.25, or a peak clamped to 1 or 3.5; bin 0 is clear and every value finite.
TEST(TableFrames, EveryBuiltinFrameIsNormalised) {
    for (std::size_t i = 0; i < builtin_table_count; ++i) {
        // Three frames put t at 0, 0.5 and 1, so both ends of each formula are reached.
        for (const FrameSpectrum& s : table_frame_spectra(i, 3)) {
            ASSERT_EQ(s.bins[0], TableBin{}) << i;
            for (const TableBin& b : s.bins) ASSERT_TRUE(std::isfinite(b.real()) && std::isfinite(b.imag())) << i;
            auto x = render_frame_cycle(s.bins, 1023);
            float peak = peak_of(x), rms = rms_of(x);
            // A frame passes if its RMS was reached or its peak was clamped. A plain sine has an
            // RMS near 0.707 and passes only through the peak of 1.
            bool rms_set = std::fabs(rms - 0.25f) < 2e-3f && peak >= 1.0f - 1e-3f && peak <= 3.5f + 1e-3f;
            bool peak_set = std::fabs(peak - 1.0f) < 1e-3f || std::fabs(peak - 3.5f) < 2e-3f;
            EXPECT_TRUE(rms_set || peak_set) << i << " " << builtin_table_info(i).name << " peak " << peak << " rms " << rms;
        }
    }
}

}  // namespace
}  // namespace quelvor
