#include "dsp/halfband/halfband.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelvor {
namespace {

TEST(HalfBand, CoefficientsAlternateAndShrink) {
    HalfBandFilter f;
    design_halfband_fir(f);
    for (int c = 0; c < 16; ++c) {
        EXPECT_EQ(f.coefficients[c] > 0.0f, c % 2 == 0) << c;
        if (c > 0) {
            EXPECT_LT(std::fabs(f.coefficients[c]), std::fabs(f.coefficients[c - 1])) << c;
        }
    }
}

TEST(HalfBand, HalfBandResponse) {
    HalfBandFilter f;
    design_halfband_fir(f);
    // With the centre tap completing unit gain at DC, it must come out near 0.5:
    // then the response at a quarter of the rate (the centre alone) is one half.
    double odd = 0.0;
    for (float v : f.coefficients) odd += 2.0 * v;
    double centre = 1.0 - odd;
    EXPECT_NEAR(centre, 0.5, 1e-3);
    auto response = [&](double w) {
        double h = centre;
        for (int c = 0; c < 16; ++c) h += 2.0 * f.coefficients[c] * std::cos((2.0 * c + 1.0) * w);
        return h;
    };
    EXPECT_NEAR(response(0.0), 1.0, 1e-6);
    EXPECT_NEAR(response(M_PI * 0.2), 1.0, 1e-3);
    EXPECT_LT(std::fabs(response(M_PI * 0.8)), 1e-3);
}

TEST(HalfBand, RedesignClearsHistory) {
    HalfBandFilter f;
    design_halfband_fir(f);
    float first[16];
    std::copy(std::begin(f.coefficients), std::end(f.coefficients), first);
    f.history[7] = 1.0f;
    f.position = 42;
    design_halfband_fir(f);
    EXPECT_EQ(f.history[7], 0.0f);
    EXPECT_EQ(f.position, 0u);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(f.coefficients[c], first[c]);
}

}  // namespace
}  // namespace quelvor
