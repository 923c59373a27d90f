/*
 * Checks what a processor holds after it is prepared for a sample rate and after it is given a
 * state text. Both tests run tables of cases, each on a fresh processor, and compare its public
 * fields, so neither needs audio or a parameter map. The state cases centre on input that must
 * fall back as a whole instead of being half read.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "dsp/bexlow/bexlow.h"

namespace quelvor {
namespace {

TEST(BexlowSetup, PrepareFloorsTheRateAndSetsTheTaps) {
    const struct {
        float rate;
        float want;
        std::uint32_t whole;
    } cases[] = {
        {44100.5f, 44100.5f, 44100},
        {500.0f, 1000.0f, 1000},
        {-3.0f, 1000.0f, 1000},
        {std::numeric_limits<float>::quiet_NaN(), 1000.0f, 1000},
        {1e12f, 1e12f, std::numeric_limits<std::uint32_t>::max()},
    };
    // The last case, 1e12, is kept as a float but saturates the integer copy, while NaN ends at
    // the 1000 floor because it fails the >= comparison.
    for (auto c : cases) {
        BexlowProcessor p;
        bexlow_prepare(p, c.rate);
        EXPECT_EQ(p.sample_rate, c.want);
        EXPECT_EQ(p.audition->sample_rate.load(), c.whole);
        EXPECT_EQ(p.taps.record->sample_rate.load(), c.want);
        EXPECT_EQ(p.taps.record->point_rate.load(), 1.0f);
    }
}

TEST(BexlowSetup, SetStateDefaultsTheSet) {
    const struct {
        std::optional<std::string> text;
        std::string set;
        std::optional<std::string> tonic;
        std::size_t custom;
    } cases[] = {
        {std::nullopt, "deep-house", std::nullopt, 0},
        {"{}", "deep-house", std::nullopt, 0},
        {"{broken", "deep-house", std::nullopt, 0},
        {"{\"set\": 5}", "deep-house", std::nullopt, 0},
        {"{\"set\": \"a\", \"set\": \"b\"}", "deep-house", std::nullopt, 0},
        {"{\"set\": \"lofi\", \"custom\": [\"Am7\", null, \"F\"], \"extra\": 1}", "lofi", std::nullopt, 3},
        {"{\"tonic\": \"A\", \"custom\": [\"C\"]}", "deep-house", "A", 1},
        // Only the object form is a state: a list of the same fields is none.
        {"[\"trance\", \"D\", [\"Dm\"]]", "deep-house", std::nullopt, 0},
        {"[null, null, [\"Dm\"]]", "deep-house", std::nullopt, 0},
        {"[\"pop\"]", "deep-house", std::nullopt, 0},
        {"{\"set\": \"pop\", \"custom\": null}", "deep-house", std::nullopt, 0},
        {"{\"set\": \"pop\"} x", "deep-house", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        BexlowProcessor p;
        // A leftover tonic shows that the new state replaces the old one outright, even when the
        // text is absent or unreadable.
        p.state.tonic = "stale";
        bexlow_set_state(p, c.text ? std::optional<std::string_view>(*c.text) : std::nullopt);
        // Must stop the test here on failure, since the next line dereferences the set.
        ASSERT_TRUE(p.state.set.has_value());
        EXPECT_EQ(*p.state.set, c.set) << c.text.value_or("(none)");
        EXPECT_EQ(p.state.tonic, c.tonic) << c.text.value_or("(none)");
        EXPECT_EQ(p.state.custom.size(), c.custom) << c.text.value_or("(none)");
    }
    // The table compares just the list's size; this checks that a null keeps its slot as an empty
    // entry.
    BexlowProcessor p;
    bexlow_set_state(p, "{\"set\": \"lofi\", \"custom\": [\"Am7\", null]}");
    ASSERT_EQ(p.state.custom.size(), 2u);
    EXPECT_EQ(p.state.custom[0], "Am7");
    EXPECT_FALSE(p.state.custom[1].has_value());
}

}  // namespace
}  // namespace quelvor
