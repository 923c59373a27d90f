/*
 * Checks the number helpers against the C library: strtod and strtof for reading, snprintf for
 * writing. Reading runs over a table of awkward texts and compares value, sign and characters
 * used. Writing compares a large set of seeded random values and some hand-picked extremes. Cases
 * the C library has no direct counterpart for, such as read_integer and the whole-text rule, have
 * literal expectations.
 */
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace quelvor {
namespace {

// The tests run in the C locale, where the C library's own conversions are
// the reference the helpers must match.
const char* const k_read_cases[] = {
    "0", "-0", "+0", "1", "-1", "+1.5", "  \t 2.25x", "1.", ".5", "-.5", ".", "-", "+", "+-1", "-+1", "--1", "",
    "   ", "1e3", "1E-3", "1e", "1e+", "1e-x", "2.5e+2kHz", "12.5 dB", "0,5", "1,5", "3.14159265358979323846264338",
    "1e308", "1.7976931348623157e308", "1.8e308", "1e400", "-1e400", "1e99999999999999999999", "1e-400", "-1e-400",
    "4e-320", "2e-324", "3e-324", "1e-99999999999999999999", "0.000000000000000000000000000001e-300",
    "123456789012345678901234567890e-330", "0e999999", "inf", "-inf", "+INF", "Infinity", "infinit", "nan", "-NaN",
    "nan(123)", "nan(", "0x", "0x1", "0x1p3", "0X1.8P+3", "-0x1.8p-2", "0x.8", "0x.", "0x1p", "0xg", "0x-1",
    "0xinf", "0x1p99999", "0x1p-99999", "0x0.0000000001p-1070", "0x10000000000000000000p1000", "00012", "1e2.5",
    "e5", "-e5", "5e05", "0.1e-0", "7.", "\n42\n",
};

TEST(number_text_read, matches_strtod_and_strtof_in_the_c_locale) {
    for (const char* text : k_read_cases) {
        std::string_view view(text);
        char* end = nullptr;
        const double expected = std::strtod(text, &end);
        const std::size_t expected_used = static_cast<std::size_t>(end - text);
        // A marker no table entry evaluates to, so a write to the output shows even when nothing
        // was read.
        double got = 99.0;
        const std::size_t used = read_double_prefix(view, got);
        EXPECT_EQ(used, expected_used) << "'" << text << "'";
        if (expected_used == 0) {
            EXPECT_EQ(got, 99.0) << "'" << text << "' leaves the output alone";
        } else if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got)) << "'" << text << "'";
        } else {
            EXPECT_EQ(got, expected) << "'" << text << "'";
            // -0.0 == 0.0 holds, so the comparison above would miss a lost sign on "-0" or
            // "-1e-400".
            EXPECT_EQ(std::signbit(got), std::signbit(expected)) << "'" << text << "'";
        }
        // Sets `end` anew for the float checks. The float range is narrower: "1e308" is finite as
        // a double but must give infinity here.
        const float expected_f = std::strtof(text, &end);
        float got_f = 99.0f;
        EXPECT_EQ(read_float_prefix(view, got_f), static_cast<std::size_t>(end - text)) << "'" << text << "'";
        // NaN never equals itself, so only its length is compared, in the line above.
        if (end != text && !std::isnan(expected_f)) {
            EXPECT_EQ(got_f, expected_f) << "'" << text << "' as float";
        }
        // A value is due only if strtod used everything: "1,5" stops after one of three characters
        // and gives nothing, and the empty text is ruled out by the test for 0.
        EXPECT_EQ(read_double(view).has_value(), expected_used != 0 && expected_used == view.size()) << "'" << text << "'";
    }
}

TEST(number_text_read, a_number_must_fill_the_whole_text) {
    EXPECT_EQ(read_double("24.80314"), 24.80314);
    EXPECT_EQ(read_double("-6"), -6.0);
    EXPECT_FALSE(read_double("24,8"));
    EXPECT_FALSE(read_double("1.5 "));
    EXPECT_FALSE(read_double(""));
    // Parsed straight to float, so it must be the same float as the literal, not a double rounded
    // a second time.
    EXPECT_EQ(read_float("0.1"), 0.1f);
    EXPECT_EQ(read_integer<int>("42"), 42);
    EXPECT_EQ(read_integer<int>("+42"), 42);
    EXPECT_EQ(read_integer<int>("-7"), -7);
    // read_integer drops a leading "+" only if no "-" follows; otherwise this would read as -7.
    EXPECT_FALSE(read_integer<int>("+-7"));
    EXPECT_FALSE(read_integer<int>("+"));
    EXPECT_FALSE(read_integer<int>("4 2"));
    EXPECT_FALSE(read_integer<int>("1.0"));
    EXPECT_FALSE(read_integer<std::uint8_t>("256"));
    // from_chars takes no minus sign for unsigned types, so the value does not wrap round.
    EXPECT_FALSE(read_integer<unsigned>("-1"));
    EXPECT_EQ(read_integer<std::int64_t>("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
}

TEST(number_text_write, fixed_text_is_printf_f_in_the_c_locale) {
    // A fixed seed makes a failure repeat with the same values.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> scale(-12, 24), places(0, 6);
    char buf[512];
    for (int i = 0; i < 20000; ++i) {
        double v = mantissa(rng) * std::pow(10.0, scale(rng));
        // 0.125 with two decimals lies exactly between 0.12 and 0.13 and must give "0.12", the
        // even neighbour.
        if (i % 7 == 0) v = std::round(v * 8.0) / 8.0;  // exact halves and eighths: the ties
        const int d = places(rng);
        std::snprintf(buf, sizeof buf, "%.*f", d, v);
        ASSERT_EQ(fixed_text(v, d), buf) << v << " with " << d;
        std::snprintf(buf, sizeof buf, "%+.*f", d, v);
        ASSERT_EQ(fixed_text(v, d, true), buf) << v << " signed with " << d;
    }
    // With no decimals 12.5 gives "12" and 13.5 gives "14", both ties to even; -0.04 with one
    // decimal keeps its minus as "-0.0".
    const double specials[] = {0.0, -0.0, 0.125, -0.04, 12.5, 13.5, 1e300, -1e-300,
                               std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // The largest double has 309 whole digits; with the point, 17 decimals and a sign that makes
    // 328 characters, which fits the buffer of 512.
    for (double v : specials)
        for (int d : {0, 1, 2, 3, 17}) {
            std::snprintf(buf, sizeof buf, "%.*f", d, v);
            EXPECT_EQ(fixed_text(v, d), buf) << v << " with " << d;
            std::snprintf(buf, sizeof buf, "%+.*f", d, v);
            EXPECT_EQ(fixed_text(v, d, true), buf) << v << " signed with " << d;
        }
}

TEST(number_text_write, general_and_shortest_texts) {
    char buf[64];
    for (double v : {0.1, 24.80314064025879, 1e21, 1e-7, -3.0, 0.0, 123456789.0, 5e-324}) {
        // With six digits 123456789 becomes "1.23457e+08"; with 17 it is written out in full.
        for (int p : {1, 6, 17}) {
            std::snprintf(buf, sizeof buf, "%.*g", p, v);
            EXPECT_EQ(general_text(v, p), buf) << v << " with " << p;
        }
        // The text itself is not compared, only that it reads back to the identical double.
        EXPECT_EQ(std::strtod(shortest_text(v).c_str(), nullptr), v);
    }
    EXPECT_EQ(shortest_text(0.1f), "0.1");
    // At width 8, 0x2a is padded to "0000002a", 0x80004005 fits exactly, and ~0ull keeps all its
    // 16 digits, as the width is a minimum.
    for (unsigned long long v : {0ull, 0x2aull, 0x80004005ull, ~0ull})
        for (int width : {1, 8}) {
            std::snprintf(buf, sizeof buf, "%0*llx", width, v);
            EXPECT_EQ(hex_text(v, width), buf);
            std::snprintf(buf, sizeof buf, "%0*llu", width, v);
            EXPECT_EQ(zero_padded_text(v, width), buf);
        }  // not the widened 0.10000000149011612
    EXPECT_EQ(shortest_text(0.25), "0.25");
}

}  // namespace
}  // namespace quelvor
