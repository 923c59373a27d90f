#include <gtest/gtest.h>

#include <set>

#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/table_test_support.h"
#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {
namespace {

using namespace table_testing;

TEST(TableGenerators, RowsMatchTheirData) {
    auto rows = table_generators();
    ASSERT_EQ(rows.size(), 52u);
    auto doc = json::parse(*embedded_file("vasp/wavetables.json"));
    ASSERT_TRUE(doc.has_value());
    const json::Value& list = (*doc)["generators"];
    ASSERT_EQ(list.size(), 52u);
    std::set<std::size_t> frame_counts;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].time_domain, list[i]["writes"] == "waveform") << i;
        EXPECT_EQ(rows[i].time_domain ? rows[i].render_wave != nullptr : rows[i].render_spectrum != nullptr, true) << i;
        EXPECT_FALSE(rows[i].name.empty());
        EXPECT_FALSE(rows[i].about.empty());
        frame_counts.insert(rows[i].frames);
    }
    EXPECT_EQ(frame_counts, (std::set<std::size_t>{4, 16, 32, 64}));
    EXPECT_EQ(builtin_table_info(0).frames, 4u);
    EXPECT_EQ(builtin_table_info(7).frames, 64u);
    EXPECT_EQ(builtin_table_info(27).name, "FM 1:1");
}

TEST(TableGenerators, BasicShapesAreSineTriangleSawSquare) {
    auto f0 = raw_generator_frame(0, 0.0f), f1 = raw_generator_frame(0, 1.0f / 3.0f);
    auto f2 = raw_generator_frame(0, 0.5f), f3 = raw_generator_frame(0, 1.0f);
    EXPECT_EQ(f0.bins[1], TableBin(0.0f, -1.0f));
    EXPECT_EQ(mag(f0, 2), 0.0f);
    EXPECT_NEAR(f1.bins[3].imag(), 1.0f / 9.0f, 1e-7f);  // -(-1/9): odd j flips the sign
    EXPECT_EQ(mag(f1, 2), 0.0f);
    EXPECT_NEAR(f2.bins[2].imag(), -0.5f, 1e-7f) << "round(1.5) = 2 gives the saw";
    EXPECT_NEAR(f3.bins[3].imag(), -1.0f / 3.0f, 1e-7f);
    EXPECT_EQ(mag(f3, 2), 0.0f);
}

TEST(TableGenerators, SpectralPeaksMoveWithPosition) {
    EXPECT_EQ(peak_harmonic(raw_generator_frame(12, 0.0f), 2), 2u);
    EXPECT_EQ(peak_harmonic(raw_generator_frame(12, 1.0f), 2), 40u);
    // Formant Sweep's resonance rides on a saw: its peak shows over the 1/k slope.
    for (auto [t, at] : {std::pair{0.0f, 2u}, std::pair{1.0f, 46u}}) {
        FrameSpectrum f = raw_generator_frame(22, t);
        for (std::size_t k = 1; k < table_bins; ++k) f.bins[k] *= static_cast<float>(k);
        EXPECT_EQ(peak_harmonic(f, 1), at) << t;
    }
    // Square PWM: a square at 0 (no even harmonics), a 4 % pulse at 1.
    auto sq = raw_generator_frame(2, 0.0f);
    for (std::size_t k = 2; k < 200; k += 2) EXPECT_LT(mag(sq, k), 1e-6f) << k;
    auto narrow = render_frame_cycle(raw_generator_frame(2, 1.0f).bins, 1023);
    std::size_t high = 0;
    for (float v : narrow) high += v > 0.0f;
    EXPECT_NEAR(static_cast<float>(high) / 2048.0f, 0.04f, 0.01f);
    // Harmonic Build at 1: harmonics 1-64 sound, 65-79 are silent.
    auto hb = raw_generator_frame(19, 1.0f);
    EXPECT_GT(mag(hb, 64), 0.1f);
    EXPECT_EQ(mag(hb, 65), 0.0f);
}

TEST(TableGenerators, VoiceRowsFollowTheirVowels) {
    // Choir at 0 peaks near a's F1 (730 Hz on 180 Hz harmonics: 4), at 1 near u's (300 Hz: 2).
    EXPECT_EQ(peak_harmonic(raw_generator_frame(23, 0.0f), 2), 4u);
    EXPECT_EQ(peak_harmonic(raw_generator_frame(23, 1.0f), 2), 2u);
    // Talk rests on o at 1/3 and on i at 1: F1 570 and 270 Hz over 82 Hz.
    auto o = raw_generator_frame(25, 1.0f / 3.0f), i = raw_generator_frame(25, 1.0f);
    EXPECT_EQ(peak_harmonic(o, 1), 7u);
    EXPECT_EQ(peak_harmonic(i, 2), 3u);
    // Whisper keeps no harmonic above 399.
    auto w = raw_generator_frame(26, 0.4f);
    EXPECT_GT(mag(w, 399), 0.0f);
    EXPECT_EQ(mag(w, 400), 0.0f);
}

TEST(TableGenerators, ScatteredPhasesAreTheSameInEveryFrame) {
    for (std::size_t row : {26u, 41u, 50u, 51u}) {
        auto a = raw_generator_frame(row, 0.1f), b = raw_generator_frame(row, 0.9f);
        for (std::size_t k = 1; k < 300; ++k) {
            if (mag(a, k) < 1e-6f || mag(b, k) < 1e-6f) continue;
            float d = std::arg(a.bins[k]) - std::arg(b.bins[k]);
            d = std::remainder(d, 2.0f * std::numbers::pi_v<float>);
            ASSERT_NEAR(d, 0.0f, 1e-4f) << row << " harmonic " << k;
        }
    }
}

TEST(TableGenerators, WaveformRowsAtTheirEnds) {
    // FM Feedback at 0 is a plain sine.
    auto fb0 = raw_generator_frame(32, 0.0f);
    EXPECT_NEAR(fb0.bins[1].imag(), -1.0f, 1e-4f);
    EXPECT_LT(mag(fb0, 2), 1e-4f);
    // ... above 0 the first sample already hears the previous pass.
    auto fb = raw_generator_wave(32, 1.0f);
    EXPECT_GT(std::fabs(fb[0]), 1e-3f);
    // Bit Crush: clean at 0, levels of 0.5 at 1.
    auto bc0 = raw_generator_wave(44, 0.0f);
    EXPECT_NEAR(bc0[4096], 1.0f, 1e-6f);
    for (float v : raw_generator_wave(44, 1.0f)) ASSERT_EQ(std::fmod(v * 2.0f, 1.0f), 0.0f);
    // Stairs at 1: three steps 1, 0, -1 of a third each.
    auto st = raw_generator_wave(45, 1.0f);
    EXPECT_EQ(st[100], 1.0f);
    EXPECT_EQ(st[8192], 0.0f);
    EXPECT_EQ(st[16000], -1.0f);
    EXPECT_NEAR(static_cast<double>(std::count(st.begin(), st.end(), 0.0f)), 5461.0, 2.0);
    // Rectified at 0.5: 2 max(sin, 0) - 0.64.
    auto re = raw_generator_wave(49, 0.5f);
    EXPECT_NEAR(re[4096], 1.36f, 1e-5f);
    EXPECT_NEAR(re[12288], -0.64f, 1e-5f);
    // Saw Sync Sweep fades the last 1/24 of the cycle to silence.
    auto ss = raw_generator_wave(7, 0.5f);
    EXPECT_NEAR(ss[16383], 0.0f, 1e-2f);
}

TEST(TableGenerators, SpectrumRowsRespectShortBuffersAndBinZero) {
    for (std::size_t row = 0; row < 52; ++row) {
        const TableGenerator& g = table_generators()[row];
        if (g.time_domain) continue;
        std::vector<TableBin> small(8, TableBin{});
        g.render_spectrum(0.7f, small);
        EXPECT_EQ(small[0], TableBin{}) << row;
        FrameSpectrum s = raw_generator_frame(row, 0.7f);
        EXPECT_EQ(s.bins[0], TableBin{}) << row;
        for (std::size_t k = 1; k < 8; ++k) EXPECT_EQ(small[k], s.bins[k]) << row << " " << k;
    }
}

TEST(TableGenerators, HashIsFixed) {
    // Pinned values: a changed hash would change every scattered table.
    EXPECT_EQ(unit_hash(0), 5345729.0f * 0x1p-24f);
    EXPECT_EQ(unit_hash(1), 6874128.0f * 0x1p-24f);
    EXPECT_EQ(unit_hash(0x9E3779B9u), 13058527.0f * 0x1p-24f);
    EXPECT_EQ(unit_hash(0xDEADBEEFu), 9654568.0f * 0x1p-24f);
    std::set<float> seen;
    for (std::uint32_t s = 0; s < 1000; ++s) {
        float v = unit_hash(s * 0x9E3779B9u);
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
        seen.insert(v);
    }
    EXPECT_GT(seen.size(), 990u);
}

}  // namespace
}  // namespace quelvor
