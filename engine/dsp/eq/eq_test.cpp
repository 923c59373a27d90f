/*
 * Checks the equaliser at three levels: reading band settings from a parameter map, designing
 * filter sections, and processing audio. The design checks evaluate a band's response directly and
 * run no samples. The processing checks drive an EqState through a small wrapper that prepares
 * first, applies the parameter map next and then filters buffers in place, so outputs, fades and
 * readout slots can be compared with worked-out values. The last case goes through the builtin
 * factory and counts real-time violations while blocks run.
 */
#include "dsp/eq/eq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

constexpr double k_pi = 3.14159265358979323846;
constexpr double k_rate = 48000.0;

std::string key(int band, const char* field) { return "b" + std::to_string(band) + "_" + field; }

// Evaluates the designed sections without running audio. The frequency goes through tan(pi * hz /
// rate), the same warp the sections' g uses, so a corner set at 1000 Hz is met exactly at 1000 Hz
// instead of being shifted by the bilinear transform.
double power_db(const EqBandSettings& s, double gain, double hz) {
    EqResponse r = eq_response_sections(s, k_rate, gain);
    return eq_response_power_at(r, std::tan(k_pi * hz / k_rate));
}

// Gain is not part of the result: design calls take it as a separate argument. Place, bypass and
// dynamics keep the defaults of EqBandSettings.
EqBandSettings band(std::uint8_t type, double freq, double q = 1.0, double slope = 12.0) {
    EqBandSettings s;
    s.type = type;
    s.freq = freq;
    s.q = q;
    s.slope = slope;
    s.on = true;
    return s;
}

// Ties sit halfway between neighbouring steps: 15 lies between 12 and 18 and goes to 12, 84 lies
// between 72 and 96 and goes to 72. Values beyond the ends clamp, so 1 gives 6 and 200 gives 96.
TEST(EqBandReading, SlopesSnapWithTiesToTheLowerStep) {
    struct Case {
        double in, out;
    } cases[] = {{15, 12}, {15.1, 18}, {84, 72}, {1, 6}, {200, 96}, {30, 24}, {42, 36}, {60, 48}};
    for (auto c : cases) EXPECT_EQ(snap_eq_slope(c.in), c.out) << c.in;
}

TEST(EqBandReading, AbsentKeysTakeTheBandsDefaultsAndChoicesClamp) {
    // Keys count bands from 1 while the reader takes an index from 0, so "b2_" belongs to index 1.
    // The values probe the edges: 9.4 clamps to the last type, 7, -3 clamps to place 0, and a
    // switch at exactly 0.5 still reads as off.
    ParamMap p{{"b2_type", 9.4}, {"b2_place", -3}, {"b2_on", 0.6}, {"b2_bypass", 0.5}};
    EqBandSettings s = eq_band_from_params(p, 1);
    EXPECT_EQ(s.type, 7);
    EXPECT_EQ(s.place, 0);
    EXPECT_TRUE(s.on);
    EXPECT_FALSE(s.bypass);
    EXPECT_EQ(s.freq, 1000.0);
    EXPECT_EQ(s.q, 1.0);
    EXPECT_EQ(s.dyn_thresh, -30.0);
    // Default frequencies depend on the band: index 23 starts at 100 Hz, index 1 at 1000 Hz.
    EXPECT_EQ(eq_band_from_params({}, 23).freq, 100.0);
    EXPECT_EQ(eq_band_from_params({{"b1_type", 2.5}}, 0).type, 3);  // halves away from zero
    EXPECT_EQ(eq_band_key(11, k_eq_dyn_thresh).view(), "b12_dyn_thresh");
}

// A two-pole section contributes 12 dB per octave and a one-pole section 6. A slope of 18
// therefore needs one of each, with the one-pole first, while 96 takes eight two-pole sections.
TEST(EqDesign, SectionCountsFollowTheSlope) {
    struct Case {
        double slope;
        std::uint64_t sections;
        bool one_pole_first;
    } cases[] = {{6, 1, true},   {12, 1, false}, {18, 2, true},  {24, 2, false},
                 {36, 3, false}, {48, 4, false}, {72, 6, false}, {96, 8, false}};
    for (auto c : cases) {
        EqResponse r = eq_response_sections(band(k_eq_low_cut, 100, 0.7071067811865476, c.slope), k_rate, 0);
        EXPECT_EQ(r.count, c.sections) << c.slope;
        EXPECT_EQ(r.sections[0].one_pole, c.one_pole_first) << c.slope;
    }
    EXPECT_EQ(eq_response_sections(band(k_eq_bell, 1000), k_rate, 6).count, 1u);
}

// Expected values follow from the analogue prototypes. A cut's corner is half power, -3.0103 dB,
// at any slope when q is 0.7071; with q 4 the corner gain equals q, 12.04 dB. The 12 dB low cut at
// 250 Hz is two octaves down: 10 * log10(1 + 4^4) = 24.1 dB of loss. A tilt splits its gain, so 6
// dB becomes -3 at the bottom and +3 at the top. The notch centre reads about -300 dB rather than
// minus infinity, hence its tolerance of 1.
TEST(EqDesign, ResponsesPerBandType) {
    struct Case {
        const char* what;
        EqBandSettings s;
        double gain;
        double hz;
        double expect_db;
        double tol;
    } cases[] = {
        {"bell centre", band(k_eq_bell, 1000), 6, 1000, 6, 0.01},
        {"bell far", band(k_eq_bell, 1000), 6, 20, 0, 0.05},
        {"bell cut centre", band(k_eq_bell, 1000, 3), -12, 1000, -12, 0.01},
        {"bell flat", band(k_eq_bell, 1000), 0, 1000, 0, 1e-9},
        {"low shelf bottom", band(k_eq_low_shelf, 200, 0.7071), 6, 10, 6, 0.05},
        {"low shelf top", band(k_eq_low_shelf, 200, 0.7071), 6, 15000, 0, 0.05},
        {"low shelf corner", band(k_eq_low_shelf, 200, 0.7071), 6, 200, 3, 0.05},
        {"high shelf top", band(k_eq_high_shelf, 2000, 0.7071), 6, 20000, 6, 0.1},
        {"high shelf bottom", band(k_eq_high_shelf, 2000, 0.7071), 6, 20, 0, 0.05},
        {"tilt lows", band(k_eq_tilt, 700, 0.5), 6, 10, -3, 0.05},
        {"tilt highs", band(k_eq_tilt, 700, 0.5), 6, 22000, 3, 0.1},
        {"low cut corner 12", band(k_eq_low_cut, 1000, 0.7071067811865476, 12), 0, 1000, -3.0103, 0.01},
        {"low cut octave 12", band(k_eq_low_cut, 1000, 0.7071067811865476, 12), 0, 250, -24.1, 0.2},
        {"low cut corner 96", band(k_eq_low_cut, 1000, 0.7071067811865476, 96), 0, 1000, -3.0103, 0.01},
        {"low cut pass 96", band(k_eq_low_cut, 1000, 0.7071067811865476, 96), 0, 4000, 0, 0.01},
        {"low cut corner 18", band(k_eq_low_cut, 1000, 0.7071067811865476, 18), 0, 1000, -3.0103, 0.01},
        {"high cut corner 24", band(k_eq_high_cut, 1000, 0.7071067811865476, 24), 0, 1000, -3.0103, 0.01},
        {"high cut pass 24", band(k_eq_high_cut, 1000, 0.7071067811865476, 24), 0, 100, 0, 0.01},
        {"high cut octave 6", band(k_eq_high_cut, 1000, 0.7071067811865476, 6), 0, 4000, -12.3, 0.3},
        {"resonant low cut", band(k_eq_low_cut, 1000, 4, 12), 0, 1000, 20 * std::log10(4.0), 0.01},
        {"notch centre", band(k_eq_notch, 1000, 4), 0, 1000, -300, 1},
        {"notch far", band(k_eq_notch, 1000, 4), 0, 100, 0, 0.05},
        {"band-pass centre", band(k_eq_band_pass, 1000, 2), 0, 1000, 0, 1e-6},
        {"band-pass far", band(k_eq_band_pass, 1000, 2), 0, 50, -32.03, 0.05},
    };
    for (const Case& c : cases) EXPECT_NEAR(power_db(c.s, c.gain, c.hz), c.expect_db, c.tol) << c.what;
}

// Out-of-range settings must design the same section as the limit itself: 40000 Hz acts as 0.49 of
// the rate (23520 Hz), q 100 as q 40, and 90 dB of gain as 60.
TEST(EqDesign, LimitsFrequencyQAndGain) {
    EqBandSettings hi = band(k_eq_bell, 40000);
    EqBandSettings at = band(k_eq_bell, 0.49 * k_rate);
    EXPECT_EQ(eq_response_sections(hi, k_rate, 6).sections[0].g, eq_response_sections(at, k_rate, 6).sections[0].g);
    EXPECT_EQ(eq_response_sections(band(k_eq_bell, 1000, 100), k_rate, 6).sections[0].k,
              eq_response_sections(band(k_eq_bell, 1000, 40), k_rate, 6).sections[0].k);
    EXPECT_NEAR(power_db(band(k_eq_bell, 1000), 90, 1000), 60, 0.01);
    EXPECT_EQ(eq_response_sections(band(k_eq_bell, 1000), 8.0, 6).count, 0u);  // outside the domain: flat
}

// Parameter map helpers for the processor tests.
struct Eq {
    EqState s = new_eq_state();
    ParamMap p;
    // Prepare must come before the first apply, because sections depend on the sample rate. That
    // first apply puts bands straight at full fade; changes made later through set() fade instead.
    explicit Eq(ParamMap params = {}) : p(std::move(params)) {
        eq_prepare(s, 48000.0f);
        eq_apply_params(s, p);
    }
    // The whole map is applied again, not just the changed key, since an absent key would fall
    // back to its default.
    void set(const std::string& k, double v) {
        p[k] = v;
        eq_apply_params(s, p);
    }
    void run(std::vector<float>& l, std::vector<float>& r) { eq_process(s, l, r); }
    // Slots 0 to 23 hold the bands' dynamic offsets in dB, and slot 24 holds the auto gain.
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
};

// `start` offsets the phase, so a later block can continue an earlier one without a step that
// would excite the filters.
std::vector<float> sine(std::size_t n, double amp, double hz, std::size_t start = 0) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>(amp * std::sin(2 * k_pi * hz * static_cast<double>(start + i) / k_rate));
    return v;
}

// Skips the first `from` samples to leave out the filter's settling. The tests measure whole
// cycles, so a tone of amplitude a gives a / sqrt(2).
double rms(const std::vector<float>& v, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < v.size(); ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

TEST(EqProcess, EverythingOffPassesTheInputExactly) {
    Eq eq;
    std::vector<float> l = sine(1000, 0.5, 440), r = sine(1000, 0.25, 1234);
    auto l0 = l, r0 = r;
    eq.run(l, r);
    EXPECT_EQ(l, l0);
    EXPECT_EQ(r, r0);
}

TEST(EqProcess, BellGainMatchesItsResponse) {
    Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 6}, {"b1_q", 2}});
    std::vector<float> l = sine(9600, 0.1, 1000), r = l;
    eq.run(l, r);
    EXPECT_NEAR(20 * std::log10(rms(l, 4800) / (0.1 / std::sqrt(2.0))), 6.0, 0.05);
    EXPECT_EQ(l, r);
}

// The scale multiplies band gains, so 12 dB at scale 0 becomes 0 dB and the tone keeps its input
// level.
TEST(EqProcess, ScaleZeroFlattensGainBands) {
    Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 12}, {"scale", 0}});
    std::vector<float> l = sine(4800, 0.1, 1000), r = l;
    eq.run(l, r);
    EXPECT_NEAR(rms(l, 2400), 0.1 / std::sqrt(2.0), 1e-5);
}

TEST(EqProcess, PlacementFiltersOnlyItsChannels) {
    struct Case {
        int place;
        bool left_changes, right_changes;
    } cases[] = {{0, true, true}, {1, true, false}, {2, false, true}};
    for (auto c : cases) {
        Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 12}, {"b1_place", double(c.place)}});
        std::vector<float> l = sine(2400, 0.1, 1000), r = l;
        auto dry = l;
        eq.run(l, r);
        EXPECT_EQ(l != dry, c.left_changes) << c.place;
        EXPECT_EQ(r != dry, c.right_changes) << c.place;
    }
    // Side on a mono signal has nothing to work on.
    Eq side({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 12}, {"b1_place", 4}});
    std::vector<float> l = sine(2400, 0.1, 1000), r = l;
    auto dry = l;
    side.run(l, r);
    // Only near equality is asked for, since the trip through mid and side may round.
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_NEAR(l[i], dry[i], 1e-7);
}

TEST(EqProcess, BypassFadesLikeSwitchingOff) {
    ParamMap base{{"b3_on", 1}, {"b3_freq", 500}, {"b3_gain", 9}};
    Eq a(base), b(base);
    std::vector<float> l = sine(480, 0.3, 500), r = l;
    auto l2 = l, r2 = r;
    a.run(l, r);
    b.run(l2, r2);
    a.set("b3_bypass", 1);
    b.set("b3_on", 0);
    // Starts at sample 480, where the first block ended, so the fade is the only change the bands
    // see.
    std::vector<float> la = sine(960, 0.3, 500, 480), ra = la, lb = la, rb = la;
    a.run(la, ra);
    b.run(lb, rb);
    EXPECT_EQ(la, lb);
    EXPECT_DOUBLE_EQ(a.s.bands[2].fade, 0.0);  // 6 ms is 288 frames
    a.set("b3_bypass", 0);
    // Exactly one fade length, 6 ms at 48 kHz, so the band must be fully back on the last frame.
    std::vector<float> lc(288, 0.1f), rc = lc;
    a.run(lc, rc);
    EXPECT_NEAR(a.s.bands[2].fade, 1.0, 1e-9);
}

// The active type is the one being heard, and it may change only at fade 0. After 144 of the 288
// fade-out frames the fade is 0.5 and the bell still runs; after 144 + 176 = 320 the swap has
// happened, and 320 more frames complete the fade-in.
TEST(EqProcess, TypeChangeFadesOutSwapsAndFadesIn) {
    Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 12}});
    std::vector<float> l = sine(480, 0.3, 1000), r = l;
    eq.run(l, r);
    eq.set("b1_type", 3);
    std::vector<float> l1(144, 0.1f), r1 = l1;
    eq.run(l1, r1);
    EXPECT_EQ(eq.s.bands[0].active.type, k_eq_bell);  // still fading out
    EXPECT_NEAR(eq.s.bands[0].fade, 0.5, 0.01);
    std::vector<float> l2(176, 0.1f), r2 = l2;
    eq.run(l2, r2);
    EXPECT_EQ(eq.s.bands[0].active.type, k_eq_low_cut);
    std::vector<float> l3(320, 0.1f), r3 = l3;
    eq.run(l3, r3);
    EXPECT_NEAR(eq.s.bands[0].fade, 1.0, 1e-9);
    // The swap is heard as a fade: neighbouring output samples never jump.
    Eq eq2({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 12}});
    // A 200 Hz sine of amplitude 0.2 moves at most 0.2 * 2 * pi * 200 / 48000 = 0.0052 per sample,
    // so the 0.03 limit leaves room for the fade but not for a hard switch.
    std::vector<float> a = sine(4800, 0.2, 200), b = a;
    std::vector<float> first(a.begin(), a.begin() + 2400), first_r = first;
    eq2.run(first, first_r);
    eq2.set("b1_type", 3);
    std::vector<float> second(a.begin() + 2400, a.end()), second_r = second;
    eq2.run(second, second_r);
    float jump = 0.0f;
    for (std::size_t i = 1; i < second.size(); ++i) jump = std::max(jump, std::fabs(second[i] - second[i - 1]));
    EXPECT_LT(jump, 0.03f);
}

// The offset is half the overshoot, limited by the range and carrying its sign: 10 dB over gives
// 5, 20 dB over would give 10 but stops at 6, and below the threshold it is 0. For 10 dB over a
// -30 dB threshold the amplitude is 10^(-20/20) = 0.1.
TEST(EqProcess, DynamicBellSettlesOnHalfTheOvershootUpToItsRange) {
    struct Case {
        double range, over_db, expect;
    } cases[] = {{-6, 10, -5}, {-6, 20, -6}, {-6, -3, 0}, {-6, -10, 0}, {6, 10, 5}, {6, 20, 6}};
    for (auto c : cases) {
        Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_q", 4}, {"b1_dyn_thresh", -30}, {"b1_dyn_range", c.range}});
        double amp = std::pow(10.0, (-30 + c.over_db) / 20.0);
        std::vector<float> l = sine(48000, amp, 1000), r = l;
        eq.run(l, r);
        EXPECT_NEAR(eq.slot(0), c.expect, 0.25) << c.range << " " << c.over_db;
        EXPECT_NEAR(eq.s.bands[0].dyn_offset, c.expect, 0.25);
    }
}

TEST(EqProcess, StaticBandsShowZeroInTheirSlot) {
    Eq eq({{"b2_on", 1}, {"b2_type", 3}, {"b2_dyn_range", -6}});
    // A stale value is planted so that the zero below proves processing writes the slot.
    eq.s.taps.set_readout(1, 7.0f);
    std::vector<float> l = sine(480, 0.5, 1000), r = l;
    eq.run(l, r);
    EXPECT_EQ(eq.slot(1), 0.0f);  // cuts are never dynamic
}

TEST(EqProcess, SoloPlaysTheBandPassedLeftInputOnly) {
    Eq eq({{"b5_on", 1}, {"b5_freq", 1000}, {"b5_q", 2}, {"b5_place", 1}, {"solo_band", 5}});
    std::vector<float> l = sine(9600, 0.2, 1000), r = l;
    eq.run(l, r);
    for (float v : r) ASSERT_EQ(v, 0.0f);
    EXPECT_NEAR(rms(l, 4800), 0.2 / std::sqrt(2.0), 0.002);  // unity at the centre
    std::vector<float> l2 = sine(9600, 0.2, 100), r2 = l2;
    eq.run(l2, r2);
    // At 100 Hz a band-pass at 1000 Hz with q 2 passes about 1 / sqrt(1 + (2 * 9.9)^2) = 0.05,
    // well under the limit.
    EXPECT_LT(rms(l2, 4800), 0.2 * 0.15);  // far from the centre little is heard
}

TEST(EqProcess, AutoGainCompensatesAShelfBoost) {
    Eq eq({{"b1_on", 1}, {"b1_type", 2}, {"b1_freq", 2000}, {"b1_gain", 6}, {"auto_gain", 1}});
    EXPECT_LT(eq.s.auto_gain_db, -0.5);
    EXPECT_GE(eq.s.auto_gain_db, -18.0);
    // No block has run yet: applying parameters alone computes and publishes the auto gain.
    EXPECT_FLOAT_EQ(eq.slot(24), static_cast<float>(eq.s.auto_gain_db));
    // Twenty-four boosts of 30 dB ask for far more compensation than allowed, so the result must
    // rest on the -18 dB floor.
    ParamMap huge{{"auto_gain", 1}};
    for (int b = 1; b <= 24; ++b) {
        huge[key(b, "on")] = 1;
        huge[key(b, "type")] = 2;
        huge[key(b, "gain")] = 30;
        huge[key(b, "freq")] = 20;
    }
    Eq big(huge);
    EXPECT_DOUBLE_EQ(big.s.auto_gain_db, -18.0);
}

TEST(EqProcess, PrepareAtANewRateRebuildsEveryBand) {
    Eq eq({{"b1_on", 1}, {"b1_freq", 1000}, {"b1_gain", 6}});
    std::vector<float> l = sine(480, 0.3, 1000), r = l;
    eq.run(l, r);
    // A new rate makes the old coefficients and memories meaningless, so prepare clears
    // `initialized` and the next apply rebuilds from zero memories at full fade, with no fade-in.
    eq_prepare(eq.s, 96000.0f);
    EXPECT_FALSE(eq.s.initialized);
    eq_apply_params(eq.s, eq.p);
    EXPECT_DOUBLE_EQ(eq.s.bands[0].sections[0].g, std::tan(k_pi * 1000.0 / 96000.0));
    EXPECT_DOUBLE_EQ(eq.s.bands[0].fade, 1.0);
    EXPECT_EQ(eq.s.bands[0].mem[0][0][0], 0.0);
    EXPECT_EQ(eq.s.taps.record->sample_rate.load(), 96000.0f);
    EXPECT_EQ(eq.s.taps.record->point_rate.load(), 0.0f);
}

// Stepping type by 8 and place by 5 gives 24 different pairings, three per type. Every third band
// gets a dynamic range, which reaches each type once, and slope 48 makes the cuts run four
// sections.
ParamMap all_bands_on() {
    ParamMap p;
    for (int b = 1; b <= 24; ++b) {
        p[key(b, "on")] = 1;
        p[key(b, "type")] = (b - 1) % 8;
        p[key(b, "gain")] = (b % 2 ? 3 : -3);
        p[key(b, "place")] = (b - 1) % 5;
        p[key(b, "dyn_range")] = (b % 3 == 0 ? -6 : 0);
        p[key(b, "slope")] = 48;
    }
    return p;
}

TEST(EqRealTime, FactoryBuiltEqRunsAllBandsWithoutAllocating) {
    BuiltinPtr eq = create_builtin("eq");
    ASSERT_TRUE(eq);
    eq->prepare(48000.0f, 512);
    ParamMap p = all_bands_on();
    eq->apply_params(p);
    std::vector<float> l = sine(512, 0.5, 300), r = sine(512, 0.4, 3000);
    // The map is edited before the scope opens, because inserting new keys allocates and would be
    // counted against the equaliser.
    p["b1_type"] = 3;
    p["b2_freq"] = 5000;
    p["solo_band"] = 3;
    testing::RtScope scope;
    for (int i = 0; i < 20; ++i) {
        eq->process(l, r, ProcessContext{});
        // Applying and resetting inside the scope holds both to the same no-allocation rule as
        // processing. The buffers are filtered in place, so each block's output is the next
        // block's input.
        if (i == 5) eq->apply_params(p);
        if (i == 12) eq->reset();
    }
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_EQ(eq->latency(), 0u);
    ASSERT_TRUE(eq->taps());
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace quelvor
