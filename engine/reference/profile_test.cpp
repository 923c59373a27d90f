// Profile and reference entry records: reading rules, the state form and the
// band integration.
#include <gtest/gtest.h>

#include "reference/profile.h"

namespace quelvor::reference {
namespace {

Result<RefEntry> read(std::string_view text) {
    // Duplicate keys are refused by the parser, before entry_from_json sees the value.
    auto v = json::parse(text, {.reject_duplicate_keys = true});
    if (!v) return fail(v.error());
    return entry_from_json(*v);
}

TEST(Profile, ReadingRules) {
    auto a = read(R"({"path":"/a.wav","name":"a"})");
    auto b = read(R"({"path":"/a.wav","name":"a","profile":null,"other":[1,2]})");
    ASSERT_TRUE(a && b);
    // A missing profile key and an explicit null mean the same, and the unknown key "other" does
    // not make the entry fail.
    EXPECT_FALSE(a->profile);
    EXPECT_FALSE(b->profile);
    EXPECT_EQ(b->path, "/a.wav");

    auto empty = read(R"({"profile":{}})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->path, "");
    // An empty object still counts as a profile, unlike null: its numbers are 0 and its lists are
    // empty.
    ASSERT_TRUE(empty->profile);
    EXPECT_EQ(empty->profile->integrated_lufs, 0.0);
    EXPECT_TRUE(empty->profile->spectrum_db.empty());

    // In turn: a repeated key, a number as path, a string as a figure, a string inside a number
    // list, and an array where the profile object belongs. One wrong value rejects the whole
    // entry.
    for (const char* bad : {R"({"name":"a","name":"b"})", R"({"path":3})", R"({"profile":{"crest_db":"x"}})",
                            R"({"profile":{"width_db":[1,"x"]}})", R"({"profile":[]})"})
        EXPECT_FALSE(read(bad)) << bad;
    // A list need not have one value for each band, so code that uses a profile must cope with
    // short lists.
    auto short_list = read(R"({"profile":{"spectrum_db":[1.5,-2]}})");
    ASSERT_TRUE(short_list);
    EXPECT_EQ(short_list->profile->spectrum_db.size(), 2u);
}

TEST(Profile, StateTextRoundTrip) {
    Profile p;
    p.integrated_lufs = -9.25;
    p.band_hz = {24.803139f, 31.25f};
    p.short_term_lufs = {-10.1f};
    p.short_term_hop_s = 1.0;
    std::vector<RefEntry> entries = {{"/x/a.flac", "a", p}, {"/b.wav", "b", std::nullopt}};
    const std::string text = refs_state_text(entries).value();
    // The first 39 characters end right after the name, which pins the compact form and the key
    // order, path before name.
    EXPECT_EQ(text.substr(0, 39), R"({"refs":[{"path":"/x/a.flac","name":"a")");
    auto back = refs_of_state(text);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].profile->integrated_lufs, -9.25);
    // Exact equality holds because floats writes each value as a decimal that reads back to the
    // same 32-bit number.
    EXPECT_EQ(back[0].profile->band_hz, p.band_hz);
    EXPECT_FALSE(back[1].profile);
    // Unreadable text and no text both give an empty list rather than an error.
    EXPECT_TRUE(refs_of_state("broken").empty());
    EXPECT_TRUE(refs_of_state(std::nullopt).empty());
    // A list nested in a list is accepted too, without the "refs" object.
    EXPECT_EQ(refs_of_state(R"([[{"path":"/a"}]])").size(), 1u);
    EXPECT_EQ(refs_state_text({}), std::nullopt) << "no references, no state text";
}

TEST(Profile, BandSums) {
    std::vector<double> l(100, 1.0), r(100, 2.0), c(100, 0.5);
    BinPowers bins{10.77, 100, l, r, c};
    // Bin 1 begins at 0.5 * 10.77 = 5.385 Hz, above the 5 Hz limit, so its overlap is negative and
    // clamps to 0.
    auto dc = band_sums(bins, 0.0, 5.0);  // starts at bin 1, which lies outside the range
    EXPECT_EQ(dc.l, 0.0);
    EXPECT_EQ(dc.r, 0.0);
    auto top = band_sums(bins, 1000.0, 1e9);  // stops at the last bin
    // Bin 93 (996.2 .. 1007.0 Hz) in part, bins 94 .. 99 whole.
    const double expect = (93.5 * 10.77 - 1000.0) / 10.77 + 6.0;
    EXPECT_NEAR(top.l, expect, 1e-12);
    EXPECT_NEAR(top.r, 2.0 * top.l, 1e-12);
    auto inside = band_sums(bins, 107.0, 109.0);  // within bin 10
    EXPECT_NEAR(inside.l, 2.0 / 10.77, 1e-12);
    EXPECT_NEAR(inside.c, 0.5 * 2.0 / 10.77, 1e-12);
    // The first bin would be 463, past the last one at 99, so the sums stay at zero.
    auto beyond = band_sums(bins, 5000.0, 6000.0);
    EXPECT_EQ(beyond.l, 0.0);
}

TEST(Profile, SortLevels) {
    // 20 and 21 lie on either side of the switch from insertion sort to std::sort; 0 and 1 have
    // nothing to swap.
    for (std::size_t n : {0u, 1u, 7u, 20u, 21u, 300u}) {
        std::vector<double> v;
        for (std::size_t i = 0; i < n; ++i) v.push_back(std::sin(static_cast<double>(i) * 1.7) * 30.0);
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        sort_levels(v);
        EXPECT_EQ(v, sorted) << n;
    }
}

TEST(Profile, WidthAndCorrelationRules) {
    // The arguments are left power, right power and cross sum. Equal channels have no side and
    // give the lower limit of -60 dB; opposite channels have no mid and give the upper limit of 20
    // dB.
    EXPECT_EQ(side_to_mid_db(1, 1, 1), -60.0);
    EXPECT_EQ(side_to_mid_db(1, 1, -1), 20.0);
    EXPECT_NEAR(side_to_mid_db(1, 1, 0), 0.0, 1e-12);
    EXPECT_EQ(side_to_mid_db(0, 0, 0), -60.0);
    EXPECT_EQ(correlation_of(0, 0, 0), 1.0);
    // The plain quotient would be -2, so this shows the limit at -1.
    EXPECT_EQ(correlation_of(1, 1, -2), -1.0);
}

}  // namespace
}  // namespace quelvor::reference
