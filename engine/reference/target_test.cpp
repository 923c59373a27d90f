/*
 * Checks the target ranges and the measures behind them: floors for an empty profile, tolerances
 * by band centre, which bands count in which figure, and the mapping from a parameter value to a
 * genre. Most cases use small hand-made band lists whose results can be worked out on paper. The
 * genre cases read the embedded statistics, so their expected numbers must change whenever those
 * statistics do.
 */
#include "reference/target.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/mireth/meter.h"

namespace quelvor::reference {
namespace {

// Compares with gtest's float tolerance, since the edges come from float sums; what names the
// figure in a failure message.
void expect_range(const TargetRange& r, float lo, float mid, float hi, const char* what) {
    EXPECT_FLOAT_EQ(r.lo, lo) << what;
    EXPECT_FLOAT_EQ(r.mid, mid) << what;
    EXPECT_FLOAT_EQ(r.hi, hi) << what;
}

// Copies the fixed centres into a vector so that a profile can take them as its band_hz.
std::vector<float> centres() {
    const auto& c = mireth::band_centres_hz();
    return {c.begin(), c.end()};
}

// The profile has loudness and peak but no band lists, so the tone, width and low-end figures must
// come from the floors, each with its usual tolerance around it.
TEST(MixTarget, EmptyProfileFallsBackToFloors) {
    Profile p;
    p.integrated_lufs = -9.0;
    p.true_peak_dbtp = -1.0;
    const MixTarget t = reference_target("song", p);
    EXPECT_EQ(t.name, "song");
    EXPECT_EQ(t.label, "the reference");
    EXPECT_EQ(t.top_hz, 16000.0f);
    EXPECT_TRUE(t.is_reference);
    ASSERT_EQ(t.tone.size(), 30u);
    ASSERT_EQ(t.width.size(), 30u);
    // Band 0 has the wide 3.5 dB tolerance of the lowest bands and band 10 the 2 dB of the middle.
    expect_range(t.tone[0], -123.5f, -120.0f, -116.5f, "tone 0");
    expect_range(t.tone[10], -122.0f, -120.0f, -118.0f, "tone 10");
    expect_range(t.width[5], -63.0f, -60.0f, -57.0f, "width 5");
    expect_range(t.width_overall, -61.5f, -60.0f, -58.5f, "width_overall");
    expect_range(t.low_side, -64.0f, -60.0f, -56.0f, "low_side");
    expect_range(t.low_level, -121.5f, -120.0f, -118.5f, "low_level");
    // Both halves of the low end sit at the same floor, so their difference is 0.
    expect_range(t.sub_tilt, -2.0f, 0.0f, 2.0f, "sub_tilt");
    // The true peak of -1 less the loudness of -9 gives 8, plus or minus 1.
    expect_range(t.plr, 7.0f, 8.0f, 9.0f, "plr");
    expect_range(t.lufs, -10.0f, -9.0f, -8.0f, "lufs");
    expect_range(t.true_peak, -1.5f, -1.0f, -0.5f, "true_peak");
}

TEST(MixTarget, ToneToleranceByBandCentre) {
    Profile p;
    // With every level at 0 dB, the upper edge is the tolerance itself and the lower edge its
    // negative.
    p.spectrum_db.assign(30, 0.0f);
    const MixTarget t = reference_target("x", p);
    // Bands 0 to 2 and 27 to 29 have 3.5, bands 3 to 5 and band 26 have 2.5, and the rest have 2.
    const float want[30] = {3.5f, 3.5f, 3.5f, 2.5f, 2.5f, 2.5f, 2, 2, 2, 2, 2, 2, 2, 2, 2,
                            2,    2,    2,    2,    2,    2,    2, 2, 2, 2, 2, 2.5f, 3.5f, 3.5f, 3.5f};
    for (std::size_t k = 0; k < 30; ++k) {
        EXPECT_FLOAT_EQ(t.tone[k].hi, want[k]) << "band " << k;
        EXPECT_FLOAT_EQ(t.tone[k].lo, -want[k]) << "band " << k;
    }
}

TEST(MixTarget, LowEndMeasuresBandRules) {
    // Equal side and mid (ratio 0 dB) in every band: a band that counts adds
    // equal side and mid power, so the figures only move when the set of
    // bands changes. Band 1 has a narrow image to tell it apart.
    const std::vector<float> hz{30.0f, 59.0f, 60.0f, 119.0f, 120.0f, 149.0f, 150.0f, 1000.0f};
    std::vector<float> level{-10.0f, -10.0f, -10.0f, -10.0f, -10.0f, -10.0f, -10.0f, -10.0f};
    std::vector<float> side{0.0f, -20.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    auto m = low_end_measures(hz, level, side, -9.0, -1.0, 3.0, 0.5);
    EXPECT_DOUBLE_EQ(m.plr, 8.0);
    EXPECT_DOUBLE_EQ(m.lra, 3.0);
    EXPECT_DOUBLE_EQ(m.correlation, 0.5);
    // width_overall: bands at 150 and 1000 Hz, both 0 dB.
    EXPECT_NEAR(m.width_overall, 0.0, 1e-9);
    // low_side: 30, 59, 60, 119 Hz (120 Hz belongs to neither).
    const double r = std::pow(10.0, -2.0);
    // Each 0 dB band gives half its power to side and half to mid, and the band at -20 dB gives r
    // / (1 + r) and 1 / (1 + r). The common band power of 0.1 cancels in the quotient, which comes
    // to about -2.17 dB.
    const double s = 3 * 0.5 + r / (1 + r), mi = 3 * 0.5 + 1 / (1 + r);
    EXPECT_NEAR(m.low_side, 10 * std::log10(s / mi), 1e-6);
    // Four bands at -10 dB, each with power 0.1, add up to 0.4, or about -3.98 dB.
    EXPECT_NEAR(m.low_level, 10 * std::log10(4 * 0.1), 1e-6);
    // 60 Hz is in the upper half: 30 and 59 Hz against 60 and 119 Hz.
    EXPECT_NEAR(m.sub_tilt, 0.0, 1e-9);

    // A band below -70 dB leaves the side-to-mid figures but counts in the levels;
    // one at exactly -70 dB counts everywhere.
    std::vector<float> quiet_hz{50.0f, 80.0f, 200.0f};
    // The quiet bands are wide and the loud one is narrow, so a quiet band that is let in pulls
    // the ratio upward.
    std::vector<float> quiet_side{-30.0f, 10.0f, 10.0f};
    auto q = low_end_measures(quiet_hz, std::vector<float>{-10.0f, -70.5f, -70.5f}, quiet_side, 0, 0, 0, 0);
    // Only the 50 Hz band passes the gate, so its own -30 dB comes back unchanged.
    EXPECT_NEAR(q.low_side, -30.0, 1e-6);
    // The 200 Hz band is the only one in this range and is gated out, which leaves the floor for
    // an empty range.
    EXPECT_DOUBLE_EQ(q.width_overall, -60.0);
    EXPECT_NEAR(q.low_level, 10 * std::log10(0.1 + std::pow(10.0, -7.05)), 1e-6);
    // The band at 80 Hz still counts here: -10 dB below 60 Hz against -70.5 dB above gives 60.5.
    EXPECT_NEAR(q.sub_tilt, -10.0 + 70.5, 1e-4);
    auto e = low_end_measures(quiet_hz, std::vector<float>{-10.0f, -70.0f, -70.0f}, quiet_side, 0, 0, 0, 0);
    // The 80 Hz band now adds a little side power, so the ratio rises just above -30 dB.
    EXPECT_GT(e.low_side, -30.0);
    EXPECT_NEAR(e.width_overall, 10.0, 1e-5);

    // Nothing at all.
    auto none = low_end_measures({}, {}, {}, -20.0, -3.0, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(none.width_overall, -60.0);
    EXPECT_DOUBLE_EQ(none.low_side, -60.0);
    EXPECT_DOUBLE_EQ(none.low_level, -120.0);
    EXPECT_DOUBLE_EQ(none.sub_tilt, 0.0);
    // A side of nothing at all: the quotient floor, then the clamp.
    auto mono = low_end_measures(quiet_hz, std::vector<float>{-10.0f, -10.0f, -10.0f},
                                 std::vector<float>{-400.0f, -400.0f, -400.0f}, 0, 0, 0, 0);
    // A width of -400 dB is a ratio of 1e-40, under the 1e-30 limit, so the logarithm is skipped
    // and the clamp gives -60.
    EXPECT_DOUBLE_EQ(mono.width_overall, -60.0);
}

TEST(MixTarget, ReferenceFiguresComeFromTheBandLists) {
    Profile p;
    const auto c = centres();
    p.band_hz = c;
    // All bands share one level and one width, so the summed ratio is -10 dB whichever bands a
    // range takes in. A result of 5 would mean the profile's stored figures had been used.
    p.spectrum_db.assign(30, -20.0f);
    p.width_db.assign(30, -10.0f);
    p.width_overall_db = 5.0;  // not used
    p.low_side_db = 5.0;       // not used
    const MixTarget t = reference_target("x", p);
    expect_range(t.width_overall, -11.5f, -10.0f, -8.5f, "width_overall");
    expect_range(t.low_side, -14.0f, -10.0f, -6.0f, "low_side");
    expect_range(t.width[3], -13.0f, -10.0f, -7.0f, "width 3");
}

TEST(MixTarget, GenreTargetsByParameterValue) {
    struct Case {
        double value;
        const char* name;
        const char* label;
    };
    // Covers values below and above the range, NaN, and rounding both ways: 2.6 goes up to 3 and
    // 13.4 down to 13.
    for (const Case& c : std::initializer_list<Case>{
             {0, "All genres", "most current releases"},
             {-2, "All genres", "most current releases"},
             {std::numeric_limits<double>::quiet_NaN(), "All genres", "most current releases"},
             {1, "Pop", "most Pop releases"},
             {2.6, "R&B", "most R&B releases"},
             {13, "Singer-songwriter", "most singer-songwriter releases"},
             {13.4, "Singer-songwriter", "most singer-songwriter releases"},
             {40, "Singer-songwriter", "most singer-songwriter releases"},
         }) {
        auto t = genre_target_for(c.value);
        ASSERT_TRUE(t.has_value()) << c.value;
        EXPECT_EQ(t->name, c.name) << c.value;
        EXPECT_EQ(t->label, c.label) << c.value;
        EXPECT_FALSE(t->is_reference);
        EXPECT_EQ(t->top_hz, 12700.0f);
    }
    const auto all = genre_target_for(0);
    expect_range(all->lufs, -12.8f, -9.8f, -7.9f, "lufs");
    expect_range(all->true_peak, -0.4f, 0.2f, 0.6f, "true_peak");
    expect_range(all->plr, 8.3f, 9.8f, 11.9f, "plr");
    expect_range(all->width_overall, -10.2f, -7.6f, -5.4f, "width_overall");
    expect_range(all->low_side, -26.1f, -19.4f, -13.8f, "low_side");
    expect_range(all->low_level, -7.1f, -4.6f, -2.4f, "low_level");
    expect_range(all->sub_tilt, -8.9f, -4.8f, -1.2f, "sub_tilt");
    expect_range(all->tone[16], -17.2f, -15.3f, -13.5f, "tone 16");
    expect_range(all->width[16], -10.8f, -7.8f, -5.0f, "width 16");
    EXPECT_EQ(all->tone.size(), 30u);

    // Row counts follow the genre; a missing id has no target.
    Genre g;
    // An id other than "all" takes the label built from the name. genre_target works on the record
    // it is given, so this genre need not exist in the statistics.
    g.id = "x";
    g.name = "Singer-songwriter and friends";
    g.tone.resize(3);
    const MixTarget t = genre_target(g);
    EXPECT_EQ(t.label, "most singer-songwriter and friends releases");
    EXPECT_EQ(t.tone.size(), 3u);
    EXPECT_TRUE(t.width.empty());
}

}  // namespace
}  // namespace quelvor::reference
