/*
 * Checks the cabinet code from name lookup through microphone terms to the finished FIR. The curve
 * tests compare whole vectors exactly, which works because clamped and in-range inputs lead to the
 * same arithmetic. The impulse tests measure the taps themselves, by energy and by a transform at
 * chosen frequencies.
 */
#include "dsp/hendrove/cab.h"

#include <cmath>
#include <complex>
#include <numbers>

#include <gtest/gtest.h>

namespace quelvor::hendrove {
namespace {

TEST(CabModels, NamesAreFoundForgivingly) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"4X12 Closed", "4x12_closed"}, {"4x12-closed", "4x12_closed"}, {"c212", "2x12_open"},
        {"bass-8x10", "8x10_bass"},     {" 1x12 ", "1x12_open"},        {"B410", "4x10_bass"},
        {"4x12closed", ""},             {"flange", ""},                 {"", ""},
        {"\u3000C212\u00a0", "2x12_open"}, {"\u202f", ""}};
    for (const auto& [text, id] : cases) {
        auto m = find_cab_model(text);
        // An empty id in the table means that no model may be found.
        EXPECT_EQ(m ? m->id : std::string_view(), id) << text;
    }
}

TEST(CabModels, MicrophoneTermsClampAndMatchExactly) {
    std::vector<float> own(k_cab_points, 1.5f);
    Chain c;
    EXPECT_EQ(cab_mic_curve(c, own), own);
    c.cab = "nothing known";
    EXPECT_EQ(cab_mic_curve(c, own), own);
    c.cab = "4x12";
    auto base = cab_mic_curve(c, own);
    EXPECT_NE(base, own);
    Chain cond = c;
    cond.mic = "Condenser";
    // The capital letter keeps "Condenser" from matching, so the curve equals the one for the
    // chain's default microphone.
    EXPECT_EQ(cab_mic_curve(cond, own), base);
    cond.mic = "condenser";
    EXPECT_NE(cab_mic_curve(cond, own), base);
    Chain near = c, one = c;
    near.mic_dist = 0;
    one.mic_dist = 1;
    EXPECT_EQ(cab_mic_curve(near, own), cab_mic_curve(one, own));
    Chain far = c, thirty = c;
    far.mic_dist = 100;
    thirty.mic_dist = 30;
    EXPECT_EQ(cab_mic_curve(far, own), cab_mic_curve(thirty, own));
    // Point 8 is about 63 Hz, below the guitar family's 200 Hz shelf, whose gain is +3.5 dB at
    // distance 1 and -2.5 dB at 30.
    EXPECT_GT(cab_mic_curve(one, own)[8], cab_mic_curve(thirty, own)[8]);  // proximity lift near 100 Hz
    Chain neg = c, zero = c;
    neg.mic_pos = -1;
    zero.mic_pos = 0;
    EXPECT_EQ(cab_mic_curve(neg, own), cab_mic_curve(zero, own));
}

TEST(CabImpulse, TapCounts) {
    EXPECT_EQ(cab_tap_count(Instrument::guitar, 48000), 1024u);
    EXPECT_EQ(cab_tap_count(Instrument::bass, 48000), 2048u);
    EXPECT_EQ(cab_tap_count(Instrument::guitar, 44100), 941u);
    EXPECT_EQ(cab_tap_count(Instrument::bass, 192000), 8192u);
    EXPECT_EQ(cab_tap_count(Instrument::guitar, 1000), 64u);
}

TEST(CabImpulse, FlatCurveIsAUnitPulse) {
    // 0 dB throughout is a log magnitude of 0, so the cepstrum is zero, the spectrum 1 everywhere
    // and the response a single tap of 1.
    auto taps = build_cab_impulse(std::vector<float>(k_cab_points, 0.0f), 48000, 1024);
    ASSERT_EQ(taps.size(), 1024u);
    EXPECT_NEAR(taps[0], 1.0f, 1e-4);
    float rest = 0;
    for (std::size_t i = 1; i < taps.size(); ++i) rest = std::max(rest, std::fabs(taps[i]));
    EXPECT_LT(rest, 1e-4f);
}

TEST(CabImpulse, MinimumPhaseMagnitudeFollowsTheCurve) {
    for (Instrument inst : {Instrument::guitar, Instrument::bass}) {
        std::vector<float> curve(k_cab_points);
        for (std::size_t i = 0; i < k_cab_points; ++i)
            curve[i] = std::clamp(eq_curve_db(default_cab_bands(inst), cab_curve_frequency(i)), -60.0f, 12.0f);
        std::size_t n = cab_tap_count(inst, 48000);
        auto taps = build_cab_impulse(curve, 48000, n);
        // Energy sits at the start, as a minimum-phase response should.
        double head = 0, total = 0;
        for (std::size_t i = 0; i < n; ++i) {
            total += double(taps[i]) * taps[i];
            // For 1024 taps the head is the first 128, which must hold over 95% of the energy.
            if (i < n / 8) head += double(taps[i]) * taps[i];
        }
        EXPECT_GT(head / total, 0.95);
        // Steps of three points are half an octave; the last one tested is 45, about 4.5 kHz.
        for (std::size_t i = 12; i < 48; i += 3) {  // about 100 Hz to 6.4 kHz
            double f = cab_curve_frequency(i);
            std::complex<double> h = 0;
            // Summed directly instead of by FFT, because the curve's frequencies do not fall on
            // FFT bins.
            for (std::size_t k = 0; k < n; ++k) h += double(taps[k]) * std::polar(1.0, -2.0 * std::numbers::pi * f * k / 48000.0);
            EXPECT_NEAR(20.0 * std::log10(std::abs(h)), curve[i], 1.0) << "point " << i;
        }
    }
}

}  // namespace
}  // namespace quelvor::hendrove
