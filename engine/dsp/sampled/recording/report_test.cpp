/*
 * Pins down the wording, order and thresholds of the recording tips and the number formats of the
 * report. Notes come from a small builder whose defaults are in tune but short, so a test changes
 * just the property it is about. Most tip checks reduce the result to its kinds, which fixes both
 * which rules fired and their order, while the texts with counts or note names are compared in
 * full.
 */
#include "dsp/sampled/recording/report.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quelvor {
namespace {

// The default of 0.5 s is below the one-second limit, so notes left at it bring the "length" tip
// unless another note is long enough.
FoundNote played(std::int32_t note, std::uint64_t layer = 0, float secs = 0.5f, float cents = 0.0f) {
    return FoundNote{.ends = "gap", .layer = layer, .note = note, .cents = cents, .secs = secs};
}

std::vector<std::string> kinds(const json::Value& tips) {
    std::vector<std::string> out;
    for (const auto& t : tips) out.push_back(t["kind"]);
    return out;
}

TEST(RecordingTips, GapsLargestFirstThenAscending) {
    // Both gaps are 12 semitones wide, so this shows the tie order: the lower one comes first.
    auto tips = recording_tips({played(48), played(60), played(72)}, {Listening{.floor_db = -90}}, 0);
    ASSERT_GE(tips.size(), 2u);
    EXPECT_EQ(tips[0]["note"], 54);
    EXPECT_EQ(tips[0]["text"], "Play a note around F#3. Nothing was recorded between C3 and C4.");
    EXPECT_EQ(tips[1]["note"], 66);
    EXPECT_EQ(tips[1]["text"], "Play a note around F#4. Nothing was recorded between C4 and C5.");
    // Seven semitones is just under the limit of 8, so no gap is reported.
    auto seven = recording_tips({played(60), played(67)}, {}, 0);
    EXPECT_EQ(kinds(seven), (std::vector<std::string>{"repeats", "length"}));
    // Given out of order on purpose: sorted, the keys are 40, 60, 68 and 70, with steps of 20, 8
    // and 2. The middles of the first two are 50 and 64.
    auto eight = recording_tips({played(60), played(68), played(40), played(70)}, {}, 0);
    ASSERT_EQ(eight[0]["kind"], "gap");
    EXPECT_EQ(eight[0]["note"], 50);  // the 20-semitone gap comes before the 8
    EXPECT_EQ(eight[1]["note"], 64);
}

TEST(RecordingTips, RulesAndTexts) {
    struct Case {
        std::vector<FoundNote> notes;
        std::vector<Listening> takes;
        std::size_t invented;
        std::vector<std::string> expected;
    } cases[] = {
        {{played(60), played(62), played(64)}, {}, 0, {"repeats", "length"}},
        {{played(60, 1), played(60, 1, 1.0f), played(64)}, {}, 0, {}},
        {{played(60, 0), played(60, 1, std::nanf(""))}, {}, 2, {"dynamics", "repeats"}},
        {{played(60, 0, 2.0f), played(60, 0, 2.0f, 25.0f)}, {Listening{.floor_db = -50.0f}}, 0, {}},
        {{played(60, 0, 2.0f), played(60, 0, 2.0f, 30.0f)},
         {Listening{.floor_db = -49.9f}, Listening{.floor_db = -30.0f, .clipped = true}},
         0,
         {"noise", "clip", "tuning"}},
        {{}, {}, 0, {"repeats", "length"}},
    };
    // The table sits on the edges of the rules: exactly 1 s or a NaN length counts as long, and
    // exactly 25 cents or a -50 dB floor brings no tip, while 30 cents and -49.9 dB do. Two clean
    // long notes on one key and layer give an empty list.
    for (auto& c : cases) EXPECT_EQ(kinds(recording_tips(c.notes, c.takes, c.invented)), c.expected);

    // The two notes repeat each other and last 2 s, so no earlier tip fires and the tuning text is
    // at index 0.
    auto tuning = recording_tips({played(60, 0, 2.0f, 30.0f), played(60, 0, 2.0f)}, {}, 0);
    EXPECT_EQ(tuning[0]["text"], "1 note was more than a quarter-semitone out of tune and corrected.");
    FoundNote echo = played(60, 0, 2.0f);
    echo.reattacks = true;
    Listening two{.unclear_at = {1.0f, 2.0f}, .floor_db = -90.0f}, one{.unclear_at = {0.5f}, .floor_db = -90.0f};
    // One flat note at -40 cents and one sharp at 26 make two out of tune, and the unclear sounds
    // of both takes add up to 2 + 1 = 3.
    auto skipped = recording_tips({echo, played(60, 0, 2.0f, -40.0f), played(60, 0, 2.0f, 26.0f)}, {two, one}, 0);
    EXPECT_EQ(kinds(skipped), (std::vector<std::string>{"effects", "tuning", "skipped"}));
    EXPECT_EQ(skipped[1]["text"], "2 notes were more than a quarter-semitone out of tune and corrected.");
    EXPECT_EQ(skipped[2]["text"], "3 sounds were left out for not being a single clear note.");
}

TEST(RecordingReport, NumbersAndSmallPieces) {
    // The expected value is widened from a float because the rounding happens in 32 bits; a plain
    // double -12.3 would differ.
    EXPECT_EQ(report_number(-12.34f, 1).get<double>(), double(-12.3f));
    EXPECT_TRUE(report_number(INFINITY, 2).is_null());
    EXPECT_TRUE(report_number(std::nanf(""), 1).is_null());
    auto tried = tried_pairs_json({{0.0f, 1.23456f}, {1.0f, NAN}});
    EXPECT_EQ(tried[0][1].get<double>(), double(1.235f));
    EXPECT_TRUE(tried[1][1].is_null());
    EXPECT_EQ(json::write(velocity_ranges_json({{1, 64}, {65, 127}})), "[[1,64],[65,127]]");
    EXPECT_EQ(pick_layer_names({0, 1}, {"soft", "medium", "hard"}), (std::vector<std::string>{"soft", "medium"}));
    // The expected values repeat the float steps, so equality is exact: 22.5 rounds to 23 and
    // gives 2.3.
    EXPECT_EQ(round_tenths_list({-11.04f, 2.25f}), (std::vector<float>{std::round(-110.4f) / 10.0f, std::round(22.5f) / 10.0f}));
    // The number under "how" and the bare string "recorded" must not count, which leaves two
    // matches.
    json::Value keymap = json::Value::array({json::Value{{"how", "recorded"}}, json::Value{{"how", "filled"}},
                                             json::Value{{"how", 3}}, json::Value("recorded"), json::Value{{"how", "recorded"}}});
    EXPECT_EQ(count_keymap_how(keymap, "recorded"), 2u);
    EXPECT_EQ(count_check_grade(json::Value{{"grade", "weak"}}, "weak"), 0u);  // not a list
    // Three samples per zone over two layers, with the zone listed twice, make 6.
    Zone z{.layers = {Layer{.rr = {Sample{}, Sample{}}}, Layer{.rr = {Sample{}}}}};
    EXPECT_EQ(count_zone_samples({z, z}), 6u);

    // Take index 1 is written as 2, and -9.96 dB becomes -99.6, then -100, then -10.0. The keys
    // come out in alphabetical order, not in the order they were added.
    auto notes = report_notes_json({FoundNote{.take = 1, .ends = "legato", .layer = 1, .note = 61, .cents = 3.25f, .secs = 1.234f, .at = 2.0f, .level_db = -9.96f, .held = true}},
                                   {"soft", "hard"});
    EXPECT_EQ(json::write(notes),
              R"([{"at":2.0,"cents":3.299999952316284,"dynamic":"hard","ends":"legato","held":true,"layer":1,"level_db":-10.0,"name":"C#4","note":61,"secs":1.2300000190734863,"take":2}])");
    EXPECT_EQ(to_pretty_json(json::Value{{"b", 1}, {"a", json::Value::array({1})}}), "{\n  \"a\": [\n    1\n  ],\n  \"b\": 1\n}");
}

}  // namespace
}  // namespace quelvor
