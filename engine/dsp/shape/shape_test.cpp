/*
 * Pins the transfer curves to values worked out from their formulas: zero, slope, clamps, signs,
 * NaN and the limits at both ends. Most checks go through shape_sample; the limits test also
 * compares shape_run with it bit for bit. Kinds appear as plain numbers, so reordering ShapeKind
 * would break the tables.
 */
#include "dsp/shape/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quelvor {
namespace {

constexpr float inf = std::numeric_limits<float>::infinity();

TEST(ShapeSample, ZeroMapsToZeroForNamedCurves) {
    for (int k = 0; k <= 7; ++k) EXPECT_EQ(shape_sample(static_cast<std::uint8_t>(k), 0.0f), 0.0f) << "kind " << k;
    // The transistor curve shifts its input by 0.15 and subtracts 0.15 again after soft_unit,
    // which shrinks it by about 4.8e-9; half of that remains. The tolerance also admits an exact
    // zero.
    EXPECT_NEAR(shape_sample(8, 0.0f), -2.4e-9f, 1e-8f);
}

// One expected curve value; a tolerance of 0 asks for exact equality.
struct Point {
    std::uint8_t kind;
    float x;
    float expected;
    float tolerance;
};

TEST(ShapeSample, CurveValues) {
    // Saturated entries follow from the offsets: tube at 12 gives (1 - 0.2913126) / 0.9151371 =
    // 0.7744, and transistor at 100 gives (1 - 0.15) * 0.5 = 0.425.
    const Point table[] = {
        {0, 0.5f, std::tanh(0.5f), 0.0f},
        {0, -2.0f, std::tanh(-2.0f), 0.0f},
        {1, 1.0f, 1.0f - std::exp(-1.0f), 0.0f},
        {1, -100.0f, -1.0f / 0.7f, 1e-4f},
        {2, 1.5f, 1.0f, 0.0f},
        {2, -3.0f, -1.0f, 0.0f},
        {2, 0.25f, 0.25f, 0.0f},
        {3, 0.5f, std::pow(std::tanh(1.5f), 0.6f), 1e-6f},
        {4, 12.0f, 0.7744f, 1e-3f},
        {4, -12.0f, -1.4111f, 1e-3f},
        {5, 1000.0f, 1.05f, 1e-2f},
        {5, -1000.0f, -0.95f, 1e-2f},
        {6, 0.3f, std::tanh(0.3f + 0.08f * 0.09f / 1.09f), 1e-6f},
        {7, -100.0f, -1.0f / 1.8f, 1e-4f},
        {7, 1.0f, 1.0f / std::pow(2.0f, 0.25f), 1e-6f},
        {8, 100.0f, 0.425f, 1e-4f},
        {8, -100.0f, -0.575f, 1e-4f},
    };
    for (const Point& p : table) {
        float y = shape_sample(p.kind, p.x);
        if (p.tolerance == 0.0f)
            EXPECT_EQ(y, p.expected) << "kind " << int(p.kind) << " x " << p.x;
        else
            EXPECT_NEAR(y, p.expected, p.tolerance) << "kind " << int(p.kind) << " x " << p.x;
    }
}

TEST(ShapeSample, TubeHasUnitSlopeAtZero) {
    float h = 1e-3f;
    // The slope of tanh at 0.3 is 1 - 0.2913126^2 = 0.9151371, the curve's divisor, so small
    // signals pass at unity gain.
    EXPECT_NEAR(shape_sample(4, h) / h, 1.0f, 2e-3f);
}

TEST(ShapeSample, ClampedCurvesAgreeBeyondTwelve) {
    for (std::uint8_t k : {std::uint8_t{4}, std::uint8_t{6}}) {
        EXPECT_EQ(shape_sample(k, 12.0f), shape_sample(k, 50.0f));
        EXPECT_EQ(shape_sample(k, 12.0f), shape_sample(k, inf));
        EXPECT_EQ(shape_sample(k, -12.0f), shape_sample(k, -inf));
    }
}

TEST(ShapeSample, PentodeFloorsNegativeInputAtMinusTwenty) {
    EXPECT_EQ(shape_sample(7, -100.0f), shape_sample(7, -20.0f));
}

TEST(ShapeSample, FuzzIsOddAndKeepsSignOfZero) {
    EXPECT_EQ(shape_sample(3, -0.5f), -shape_sample(3, 0.5f));
    // Fuzz takes the sign from signbit rather than from a comparison with zero, which is what
    // keeps -0 negative.
    EXPECT_TRUE(std::signbit(shape_sample(3, -0.0f)));
}

// The negative limits are -1/0.7 = -1.43 for warm and -1/1.8 = -0.56 for pentode, against +1 on
// the positive side for both.
TEST(ShapeSample, AsymmetricCurvesSaturateUnevenly) {
    EXPECT_NEAR(shape_sample(1, 100.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(shape_sample(7, 100.0f), 1.0f, 1e-6f);
    EXPECT_LT(shape_sample(1, -100.0f), -1.4f);
    EXPECT_GT(shape_sample(7, -100.0f), -0.6f);
}

TEST(ShapeSample, NaNHandling) {
    float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN fails both clip comparisons and falls through; fuzz returns it before the sign and power
    // step.
    EXPECT_TRUE(std::isnan(shape_sample(2, nan)));
    EXPECT_TRUE(std::isnan(shape_sample(3, nan)));
    EXPECT_TRUE(std::isnan(shape_sample(1, nan)));
}

// Each curve's limits as its formula gives them, reached at infinity and at
// finite inputs large enough to overflow the powers inside the formula.
TEST(ShapeSample, LimitsAtBothInfinitiesForEveryKind) {
    struct Limits {
        std::uint8_t kind;
        float plus, minus;
    };
    // The clamp to 12 comes before the 0.3 offset, hence tanh at 12.3 and -11.7.
    const float tube_plus = (std::tanh(12.3f) - 0.2913126f) / 0.9151371f;
    const float tube_minus = (std::tanh(-11.7f) - 0.2913126f) / 0.9151371f;
    const Limits table[] = {
        {0, 1.0f, -1.0f},           {1, 1.0f, -1.0f / 0.7f},  {2, 1.0f, -1.0f},
        {3, 1.0f, -1.0f},           {4, tube_plus, tube_minus}, {5, 1.05f, -0.95f},
        {6, 1.0f, -1.0f},           {7, 1.0f, -1.0f / 1.8f},  {8, 0.425f, -0.575f},
        {9, 0.425f, -0.575f},       {255, 0.425f, -0.575f},
    };
    const float big = std::numeric_limits<float>::max();
    for (const Limits& l : table) {
        // The powers overflow at different inputs: 1e5 is enough for transistor's eighth power,
        // 1e10 for pentode's fourth, while console's 2.5th needs 1e30. Without soft_unit's
        // overflow branch these would give 0 or NaN instead of the limit.
        for (float x : {inf, big, 1e30f, 1e10f, 1e5f}) {
            SCOPED_TRACE("kind " + std::to_string(int(l.kind)) + " x " + std::to_string(x));
            EXPECT_NEAR(shape_sample(l.kind, x), l.plus, 1e-6f);
            EXPECT_NEAR(shape_sample(l.kind, -x), l.minus, 1e-6f);
            float in[2] = {x, -x}, out[2] = {};
            shape_run(l.kind, in, out, 2);
            EXPECT_EQ(out[0], shape_sample(l.kind, x));
            EXPECT_EQ(out[1], shape_sample(l.kind, -x));
        }
    }
}

TEST(ShapeSample, KindsAboveEightAreTransistor) {
    for (float x : {-0.7f, 0.0f, 0.3f, 2.0f}) {
        EXPECT_EQ(shape_sample(9, x), shape_sample(8, x));
        EXPECT_EQ(shape_sample(255, x), shape_sample(8, x));
    }
}

}  // namespace
}  // namespace quelvor
