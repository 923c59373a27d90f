/*
 * Pins the planning functions to small note lists whose right answers can be worked out by hand.
 * Most tests build notes with note_at, which carry levels but no audio. The self-check and the
 * across-keys choice need sound, so those use plucks from sounding. A plan has to be made before
 * the check or the choice, because both take it as an argument, and plan_layers also writes each
 * note's layer back into the list it is given.
 */
#include "dsp/sampled/recording/layers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp/sampled/recording/recording_fixture.h"

namespace quelvor {
namespace {

// One figure fills both level fields, so a note starts out as if no level correction had been made
// to it.
FoundNote note_at(std::int32_t n, float level, std::optional<Dynamic> given = std::nullopt) {
    FoundNote f{.given = given, .note = n, .heard_level_db = level, .level_db = level};
    return f;
}

// The level follows from the amplitude instead of being measured: 0.3 gives about -10.5 dB. Notes
// of equal amplitude therefore differ only by key when donors are ranked.
FoundNote sounding(std::int32_t n, float amp, double seconds = 1.0) {
    testing::TakeWriter w;
    w.pluck(n, seconds, amp, 0.996, std::uint32_t(n));
    const float level = 20.0f * std::log10(amp);
    FoundNote f = note_at(n, level);
    f.channels = {w.samples};
    return f;
}

TEST(LevelTrend, LimitsAndShortKeyboards) {
    std::vector<FoundNote> narrow;
    // Integer division gives keys 48, 53, 59, 65 and 71. That is five keys falling 20 dB, but a
    // span of 23 semitones is too narrow for a trend.
    for (int i = 0; i < 5; ++i) narrow.push_back(note_at(48 + i * 23 / 4, -float(i) * 5));
    EXPECT_EQ(level_trend(narrow), 0.0f);
    // The span is wide enough here, but the repeated 70 leaves only four different keys, so the
    // count has to be of keys and not of notes.
    std::vector<FoundNote> four_keys = {note_at(40, 0), note_at(50, -10), note_at(60, -20), note_at(70, -30), note_at(70, -30)};
    EXPECT_EQ(level_trend(four_keys), 0.0f);
    std::vector<FoundNote> steep, rising;
    for (int i = 0; i < 6; ++i) {
        // Six keys over 30 semitones pass both conditions. This one falls 1 dB per semitone and is
        // held at -0.35; the rising one climbs 0.5 and is held at 0.15.
        steep.push_back(note_at(40 + i * 6, -float(i) * 6));
        rising.push_back(note_at(40 + i * 6, float(i) * 3));
    }
    EXPECT_FLOAT_EQ(level_trend(steep), -0.35f);
    EXPECT_FLOAT_EQ(level_trend(rising), 0.15f);
    std::vector<FoundNote> mild;
    // 0.6 dB over 6 semitones is -0.1 dB per semitone, inside the limits, so it comes back
    // unclamped.
    for (int i = 0; i < 6; ++i) mild.push_back(note_at(40 + i * 6, -float(i) * 0.6f));
    EXPECT_NEAR(level_trend(mild), -0.1f, 1e-5f);
}

TEST(PlanLayers, GroupsFromLevels) {
    struct Case {
        std::vector<float> levels;
        std::size_t layers;
        std::vector<std::uint64_t> invented;
    } cases[] = {
        {{-20.0f, -17.6f, -15.1f}, 3, {0, 1}},      // 4.9 dB: one group, the loud layer
        {{-20.0f, -15.0f, -20.0f, -15.0f}, 2, {}},  // 5 dB: two groups
        {{-30.0f, -19.0f, -25.0f}, 3, {}},          // 11 dB: three
    };
    for (auto& c : cases) {
        std::vector<FoundNote> notes;
        for (float l : c.levels) notes.push_back(note_at(60, l));
        auto plan = plan_layers(notes, 0.0f);
        EXPECT_EQ(plan.level_db.size(), c.layers);
        EXPECT_EQ(plan.invented, c.invented);
        EXPECT_EQ(plan.vel.front().first, 1);
        EXPECT_EQ(plan.vel.back().second, 127);
        // Together with the fixed ends 1 and 127, this shows that the velocity ranges leave no gap
        // and do not overlap.
        for (std::size_t k = 1; k < plan.vel.size(); ++k) EXPECT_EQ(plan.vel[k].first, plan.vel[k - 1].second + 1);
        EXPECT_EQ(plan.dynamics, 1.0f);
        // With one played group, every note goes to the top layer and the two softer layers are
        // made up 11 and 5 dB below it.
        if (c.invented.size() == 2) {
            for (auto& n : notes) EXPECT_EQ(n.layer, 2u);
            EXPECT_FLOAT_EQ(plan.level_db[0], plan.level_db[2] - 11.0f);
            EXPECT_FLOAT_EQ(plan.level_db[1], plan.level_db[2] - 5.0f);
        }
    }
}

TEST(PlanLayers, Markings) {
    // Both notes carry the same marking, so they stay one group although they are 10 dB apart. The
    // unmarked cases above already split at 5 dB.
    std::vector<FoundNote> soft = {note_at(60, -30, Dynamic::soft), note_at(62, -20, Dynamic::soft)};
    auto one = plan_layers(soft, 0.0f);
    EXPECT_EQ(one.level_db.size(), 3u);
    EXPECT_EQ(soft[0].layer, 2u);

    // Two markings give two layers even at 2 dB apart, but the upper level is raised to stand 3 dB
    // over the lower: -20 + 3 = -17.
    std::vector<FoundNote> close = {note_at(60, -20, Dynamic::soft), note_at(62, -18, Dynamic::hard)};
    auto two = plan_layers(close, 0.0f);
    ASSERT_EQ(two.level_db.size(), 2u);
    EXPECT_FLOAT_EQ(two.level_db[1], -17.0f);

    // At 10 dB apart there is room for an invented middle layer at -15, which moves the hard note
    // up to index 2.
    std::vector<FoundNote> apart = {note_at(60, -20, Dynamic::soft), note_at(62, -10, Dynamic::hard)};
    auto three = plan_layers(apart, 0.0f);
    ASSERT_EQ(three.level_db.size(), 3u);
    EXPECT_FLOAT_EQ(three.level_db[1], -15.0f);
    EXPECT_EQ(three.invented, (std::vector<std::uint64_t>{1}));
    EXPECT_EQ(apart[1].layer, 2u);
}

TEST(PlanLayers, HeardVelocitiesAndRanges) {
    std::vector<FoundNote> notes = {note_at(60, -30, Dynamic::soft), note_at(60, -20, Dynamic::medium),
                                    note_at(60, -10, Dynamic::hard)};
    auto plan = plan_layers(notes, 0.0f);
    // Each upper range starts at the midpoint of neighbouring heard velocities, rounded up: (30 +
    // 79) / 2 = 54.5 gives 55, and (79 + 127) / 2 gives 103.
    EXPECT_EQ(plan.heard_vel, (std::vector<std::uint8_t>{30, 79, 127}));
    ASSERT_EQ(plan.vel.size(), 3u);
    EXPECT_EQ(plan.vel[0], (std::pair<std::uint8_t, std::uint8_t>{1, 54}));
    EXPECT_EQ(plan.vel[1], (std::pair<std::uint8_t, std::uint8_t>{55, 102}));
    EXPECT_EQ(plan.vel[2], (std::pair<std::uint8_t, std::uint8_t>{103, 127}));
}

TEST(KeyRanges, FromPlayedNotes) {
    // A single played key also gets a root on either side, and the three ranges join up to cover
    // five semitones below and above it.
    auto one = plan_key_ranges({note_at(60, 0)});
    ASSERT_EQ(one.size(), 3u);
    EXPECT_EQ((std::tuple{one[0].root, one[0].low, one[0].high}), (std::tuple{56, 55, 58}));
    EXPECT_EQ((std::tuple{one[1].root, one[1].low, one[1].high}), (std::tuple{60, 59, 61}));
    EXPECT_EQ((std::tuple{one[2].root, one[2].low, one[2].high}), (std::tuple{63, 62, 65}));
    // Five semitones below 14 would be 9, so the lower end is held at 12.
    EXPECT_EQ(plan_key_ranges({note_at(14, 0)}).front().low, 12);
    // a note far above the top key keeps no empty range
    auto high = plan_key_ranges({note_at(100, 0), note_at(118, 0)});
    for (const auto& r : high) EXPECT_LE(r.low, r.high);
    EXPECT_EQ(high.back().high, 108);
}

TEST(Donors, ClosestFirstAndASecondOnAnotherKey) {
    std::vector<FoundNote> notes = {note_at(40, 0), note_at(60, -8), note_at(61, 0), note_at(70, 0)};
    // Distances from key 60 at 0 dB are 1 for index 2, 0.25 * 8 = 2 for index 1, 10 for index 3
    // and 20 for index 0.
    EXPECT_EQ(pick_donors(notes, 60, 0.0f, 2), (std::vector<std::size_t>{2, 1}));  // a semitone weighs 4 dB
    EXPECT_EQ(pick_donors(notes, 60, 0.0f, 1, 1), (std::vector<std::size_t>{2}));
    std::vector<FoundNote> far = {note_at(40, 0), note_at(40, -3)};
    // Both notes lie on key 40, so only the one closer in level is returned and the list is
    // shorter than asked for.
    EXPECT_EQ(pick_donors(far, 60, 0.0f, 2), (std::vector<std::size_t>{0}));
    EXPECT_TRUE(pick_donors({note_at(60, 0)}, 60, 0.0f, 2, 0).empty());
}

TEST(SelfCheck, EntriesAndChoice) {
    std::vector<FoundNote> two = {sounding(57, 0.3f), sounding(60, 0.3f)};
    auto plan = plan_layers(two, 0.0f);
    EXPECT_TRUE(leave_one_out_check(two, plan).empty());

    std::vector<FoundNote> notes = {sounding(55, 0.3f), sounding(57, 0.3f), sounding(64, 0.3f), sounding(66, 0.3f)};
    plan = plan_layers(notes, 0.0f);
    auto entries = leave_one_out_check(notes, plan);
    ASSERT_EQ(entries.size(), 4u);
    // All levels are equal, so the nearest key wins: 55 is rebuilt from 57, and 64 from 66.
    EXPECT_EQ(entries[0]["from"], 57);
    EXPECT_EQ(entries[2]["from"], 66);
    EXPECT_EQ(entries[1]["name"], "A3");
    EXPECT_EQ(entries[1]["far"], 2);
    for (auto& e : entries) {
        const std::string grade = e["grade"];
        EXPECT_TRUE(grade == "strong" || grade == "good" || grade == "weak");
        EXPECT_GE(e["mel"].get<double>(), 0.0);
        // Report numbers are 32-bit roundings written as their 64-bit values.
        for (auto [key, scale] : {std::pair{"mel", 1000.0f}, std::pair{"env_db", 100.0f}}) {
            const double v = e[key].get<double>();
            EXPECT_EQ(double(float(v)), v) << key;
            EXPECT_EQ(std::round(float(v) * scale) / scale, float(v)) << key;
        }
    }
    auto choice = choose_across_keys(notes, plan);
    ASSERT_EQ(choice.tried.size(), 3u);
    EXPECT_EQ(choice.tried[2].first, 2.0f);
    const float best = std::min({choice.tried[0].second, choice.tried[1].second, choice.tried[2].second});
    // Lower scores are better, and a non-zero value has to win by at least 0.01; a smaller gain
    // leaves the choice at 0.
    if (choice.tried[0].second - best < 0.01f) EXPECT_EQ(choice.value, 0.0f);
    else EXPECT_NE(choice.value, 0.0f);
}

}  // namespace
}  // namespace quelvor
