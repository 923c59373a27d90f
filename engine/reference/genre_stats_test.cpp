/*
 * Checks the embedded genre record against the picker list, for consistency among its own numbers
 * and against a set of exact values. It then feeds small JSON texts to the parser to pin down
 * defaults, unknown keys, duplicates and faults. Tests of the embedded data share the one record
 * behind genre_stats, while the parsing tests build their own. The last test runs the Python
 * generator again and compares its output with the embedded bytes, so script and data cannot drift
 * apart.
 */
#include "reference/genre_stats.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "services/embedded.h"

namespace quelvor::reference {
namespace {

// A miss is recorded as a failure without ending the test. The static empty genre then lets the
// caller go on reading fields such as lufs or name without dereferencing null.
const Genre& must_find(std::string_view id) {
    const Genre* g = find_genre(id);
    EXPECT_NE(g, nullptr) << id;
    static const Genre empty;
    return g != nullptr ? *g : empty;
}

// Exact equality is workable because the wanted literal and the number read from the text both end
// up as the nearest float.
void expect_row(const StatRow& row, std::array<float, 5> want, const char* what) {
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(row[i], want[i]) << what << " percentile " << i;
}

TEST(GenreStats, EmbeddedTextHoldsTheFourteenGenresInPickerOrder) {
    const GenreStats& s = genre_stats();
    // The same address on both calls shows that the record is built once, not per call.
    EXPECT_EQ(&s, &genre_stats());
    EXPECT_EQ(s.format, 1u);
    EXPECT_EQ(s.note,
              "synthetic: the anchor values are exact; all others follow a documented rule, not "
              "measured releases");
    // Fatal, because the next line indexes the vector.
    ASSERT_EQ(s.band_hz.size(), 30u);
    EXPECT_NEAR(s.band_hz[16], 1000.0f, 1e-3f);
    // Fatal as well: the loop uses the same index in genre_choices(), which has 14 entries.
    ASSERT_EQ(s.genres.size(), 14u);
    for (std::size_t i = 0; i < s.genres.size(); ++i) {
        const Genre& g = s.genres[i];
        EXPECT_EQ(g.id, genre_choices()[i].id);
        EXPECT_EQ(g.name, genre_choices()[i].label);
        // The counts add up: 264 for the second entry plus 12 times 250 for the rest makes the
        // 3264 of "all".
        EXPECT_EQ(g.songs, i == 0 ? 3264u : i == 1 ? 264u : 250u) << g.id;
        EXPECT_EQ(g.tone.size(), 30u) << g.id;
        EXPECT_EQ(g.width.size(), 30u) << g.id;
    }
}

TEST(GenreStats, EveryRowIsNonDecreasingAndToneMediansSumToAboutZero) {
    for (const Genre& g : genre_stats().genres) {
        std::vector<std::pair<std::string, StatRow>> rows{
            {"lufs", g.lufs}, {"true_peak", g.true_peak}, {"plr", g.plr}, {"lra", g.lra},
            {"width_overall", g.width_overall}, {"low_side", g.low_side}, {"low_level", g.low_level},
            {"sub_tilt", g.sub_tilt}, {"correlation", g.correlation}};
        // The band number goes into the label so that a failure names the row it came from.
        for (std::size_t k = 0; k < g.tone.size(); ++k) rows.emplace_back("tone " + std::to_string(k), g.tone[k]);
        for (std::size_t k = 0; k < g.width.size(); ++k) rows.emplace_back("width " + std::to_string(k), g.width[k]);
        // Neighbouring percentiles may be equal but must not fall, hence less-or-equal.
        for (const auto& [what, row] : rows)
            for (std::size_t i = 1; i < 5; ++i) EXPECT_LE(row[i - 1], row[i]) << g.id << " " << what;

        double power = 0.0;
        // Index 2 is the median. Each band's dB value is turned back into power before adding,
        // since decibels do not sum; the expected -0.9 dB is a total power of about 0.81.
        for (const StatRow& row : g.tone) power += std::pow(10.0, row[2] / 10.0);
        EXPECT_NEAR(10.0 * std::log10(power), -0.9, g.id == "all" ? 0.05 : 0.2) << g.id;
        // Loudness medians lie in the range the genres span, peaks agree with loudness.
        EXPECT_GE(g.lufs[2], -12.8f) << g.id;
        EXPECT_LE(g.lufs[2], -7.4f) << g.id;
        // A median of differences need not equal the difference of medians. For "all" the latter
        // is 0.2 + 9.8 = 10.0 while its plr median is 9.8, so that entry is left out.
        if (g.id != "all") { EXPECT_NEAR(g.plr[2], g.true_peak[2] - g.lufs[2], 0.051f) << g.id; }
        EXPECT_LE(g.correlation[4], 1.0f) << g.id;
    }
    // These two genres sit exactly on the limits tested in the loop, so the range is as tight as
    // the data allows.
    EXPECT_EQ(must_find("kpop").lufs[2], -7.4f);
    EXPECT_EQ(must_find("singer-songwriter").lufs[2], -12.8f);
}

TEST(GenreStats, GivenRowsAreExact) {
    const Genre& all = must_find("all");
    expect_row(all.lufs, {-15.6f, -12.8f, -9.8f, -7.9f, -6.5f}, "lufs");
    expect_row(all.true_peak, {-2.2f, -0.4f, 0.2f, 0.6f, 0.9f}, "true_peak");
    expect_row(all.plr, {7.2f, 8.3f, 9.8f, 11.9f, 13.9f}, "plr");
    expect_row(all.lra, {0.9f, 1.4f, 2.3f, 3.6f, 5.8f}, "lra");
    expect_row(all.width_overall, {-13.3f, -10.2f, -7.6f, -5.4f, -3.7f}, "width_overall");
    expect_row(all.low_side, {-33.5f, -26.1f, -19.4f, -13.8f, -9.0f}, "low_side");
    expect_row(all.low_level, {-10.4f, -7.1f, -4.6f, -2.4f, -0.8f}, "low_level");
    expect_row(all.sub_tilt, {-14.8f, -8.9f, -4.8f, -1.2f, 1.7f}, "sub_tilt");
    expect_row(all.correlation, {0.6f, 0.7f, 0.8f, 0.9f, 1.0f}, "correlation");
    // Bands 0 and 29 are the ends of the table and 16 is the 1000 Hz band, so a shifted or
    // shortened table shows up here.
    expect_row(all.tone[0], {-49.6f, -43.4f, -37.4f, -31.5f, -26.6f}, "tone 0");
    expect_row(all.tone[16], {-19.7f, -17.2f, -15.3f, -13.5f, -11.9f}, "tone 16");
    expect_row(all.tone[29], {-57.7f, -48.6f, -42.0f, -36.7f, -32.8f}, "tone 29");
    expect_row(all.width[16], {-14.5f, -10.8f, -7.8f, -5.0f, -2.9f}, "width 16");
    const Genre& hiphop = must_find("hiphop");
    expect_row(hiphop.lufs, {-13.9f, -11.4f, -9.5f, -8.0f, -7.1f}, "hiphop lufs");
    expect_row(hiphop.sub_tilt, {-8.3f, -3.9f, -1.2f, 2.1f, 5.4f}, "hiphop sub_tilt");
}

TEST(GenreStats, LookupIsByExactId) {
    EXPECT_EQ(must_find("all").name, "All genres");
    EXPECT_EQ(must_find("all").songs, 3264u);
    // The label reads "Hip-hop" but the id is "hiphop". Neither labels, other letter case nor
    // trailing spaces match.
    EXPECT_EQ(find_genre("hip-hop"), nullptr);
    EXPECT_EQ(find_genre("Pop"), nullptr);
    EXPECT_EQ(find_genre(""), nullptr);
    EXPECT_EQ(find_genre("pop "), nullptr);
    // Two genres with equal ids are separate objects, not a repeated key, so the text parses and
    // the first one wins.
    GenreStats twice = parse_genre_stats(R"({"genres": [{"id": "a", "songs": 1}, {"id": "a", "songs": 2}]})");
    ASSERT_NE(find_genre(twice, "a"), nullptr);
    EXPECT_EQ(find_genre(twice, "a")->songs, 1u);
}

TEST(GenreStats, ReadingRules) {
    // Missing keys take their defaults; unknown keys are skipped.
    GenreStats s = parse_genre_stats(
        R"({"genres": [{"id": "x", "lufs": [1, 2, 3, 4, 5], "extra": {"deep": [1]}}], "other": 3}  )");
    // An empty record would also pass the default checks on format and note, so this size is what
    // proves that the parse succeeded.
    ASSERT_EQ(s.genres.size(), 1u);
    EXPECT_EQ(s.format, 0u);
    EXPECT_TRUE(s.note.empty());
    EXPECT_TRUE(s.genres[0].name.empty());
    EXPECT_EQ(s.genres[0].songs, 0u);
    EXPECT_TRUE(s.genres[0].tone.empty());
    expect_row(s.genres[0].lufs, {1, 2, 3, 4, 5}, "lufs");
    expect_row(s.genres[0].width_overall, {0, 0, 0, 0, 0}, "width_overall");

    // Each fault empties the whole record.
    for (const char* bad : {
             R"({"genres": [{"id": "x", "lufs": [1, 2, 3, 4]}]})",
             R"({"genres": [{"id": "x", "lufs": [1, 2, 3, 4, 5, 6]}]})",
             R"({"genres": [{"id": "x", "tone": [[1, 2, 3, 4, "5"]]}]})",
             R"({"genres": [{"id": "x", "id": "y"}]})",
             R"({"format": 4294967296, "genres": [{"id": "x"}]})",
             R"({"format": -1, "genres": [{"id": "x"}]})",
             R"({"genres": [{"id": "x", "songs": -3}]})",
             R"({"genres": [{"id": "x", "songs": 1.5}]})",
             R"({"genres": [{"id": 7}]})",
             R"({"genres": [{"id": "x"}]} x)",
             R"({"genres": [{"id": "x"}])",
             R"([{"id": "x"}])",
         }) {
        // The texts cover wrong row lengths, a string in place of a number, a repeated key,
        // negative, fractional or too large integers, text after the end, a missing brace and an
        // array at the top. Several hold a valid genre "x", which must be dropped along with the
        // faulty part.
        GenreStats e = parse_genre_stats(bad);
        EXPECT_TRUE(e.genres.empty()) << bad;
        EXPECT_EQ(e.format, 0u) << bad;
        EXPECT_TRUE(e.band_hz.empty()) << bad;
        EXPECT_EQ(find_genre(e, "x"), nullptr) << bad;
    }
    // The largest format that fits 32 bits is accepted; one more is among the refused texts above.
    EXPECT_EQ(parse_genre_stats(R"({"format": 4294967295})").format, 4294967295u);
}

TEST(GenreStats, GeneratorWritesTheEmbeddedBytes) {
    // The data file is the script's output: running it again changes nothing.
    const std::string out = std::string(QUELVOR_BINARY_DIR) + "/genre_stats_regenerated.json";
    const std::string cmd = "python3 " QUELVOR_SOURCE_DIR "/tools/mireth/make_genre_stats.py '" + out + "'";
    // Probed first so that a machine without Python skips the test instead of failing it.
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3 here";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // Binary mode keeps line endings untouched, which a byte comparison needs.
    std::ifstream f(out, std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    auto embedded = embedded_file("mireth/genre_stats.json");
    ASSERT_TRUE(embedded.has_value());
    EXPECT_EQ(text.str(), *embedded);
    std::remove(out.c_str());
}

}  // namespace
}  // namespace quelvor::reference
