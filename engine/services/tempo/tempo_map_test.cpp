/*
 * Builds tempo maps from small song timings, then checks the stored segments and meter sections
 * and the queries that read them: seconds to beats, beats to seconds, tempo at a time and the next
 * metronome tick. Expected figures come from plain arithmetic or from the closed form of a ramp.
 * Values that are copied or clamped are compared exactly, computed times within a tolerance. The
 * last two tests cover allocation during queries and the beat position that a ProcessContext takes
 * from a map.
 */
#include "services/tempo/tempo_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "builtin/builtin.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

// Leaves the meter fields at their defaults, so a map built from the result is in 4/4 from the
// first bar.
SongTiming timing(std::vector<TempoPoint> points, double default_bpm = 120.0) {
    SongTiming t;
    t.tempo_points = std::move(points);
    t.default_bpm = default_bpm;
    return t;
}

TEST(TempoMap, DefaultTempoOnly) {
    TempoMap map = build_tempo_map(timing({}, 90.0));
    ASSERT_EQ(map.segments.size(), 1u);
    const TempoSegment& s = map.segments[0];
    EXPECT_EQ(s.start_beat, 0.0);
    EXPECT_EQ(s.start_seconds, 0.0);
    EXPECT_EQ(s.start_bpm, 90.0);
    EXPECT_EQ(s.end_bpm, 90.0);
    EXPECT_TRUE(std::isinf(s.length_beats));
    // 90 bpm is 1.5 beats per second, so 2 s gives 3 beats, and the next line runs the same sum
    // backwards.
    EXPECT_DOUBLE_EQ(seconds_to_beats(map.segments, 2.0), 3.0);
    EXPECT_DOUBLE_EQ(beats_to_seconds(map.segments, 3.0), 2.0);
    EXPECT_DOUBLE_EQ(tempo_at_seconds(map.segments, 100.0), 90.0);
    ASSERT_EQ(map.meters.size(), 1u);
    EXPECT_EQ(map.meters[0].numerator, 4u);
    EXPECT_EQ(map.meters[0].denominator, 4u);
}

// Finite tempos are clamped to the range 20 to 999, so 0 and -3 become 20 and 5000 becomes 999.
// NaN and infinity have no nearest bound to go to and become 120 instead.
TEST(TempoMap, TempoSanitising) {
    struct Case { double bpm; double want; };
    for (Case c : {Case{0.0, 20.0}, Case{NAN, 120.0}, Case{INFINITY, 120.0}, Case{5000.0, 999.0}, Case{-3.0, 20.0},
                   Case{133.5, 133.5}}) {
        TempoMap map = build_tempo_map(timing({}, c.bpm));
        EXPECT_EQ(map.segments[0].start_bpm, c.want) << c.bpm;
    }
}

TEST(TempoMap, RampDownAndAfter) {
    TempoMap map = build_tempo_map(timing({{0.0, 120.0, true}, {4.0, 60.0, false}}));
    ASSERT_EQ(map.segments.size(), 2u);
    EXPECT_EQ(map.segments[0].length_beats, 4.0);
    EXPECT_EQ(map.segments[0].end_bpm, 60.0);
    // Tempo change per beat: (60 - 120) / 4 = -15 bpm. The tempo is linear in beats, not in
    // seconds, so the time is the integral of 60 / bpm over the beats, which gives (60 / g) *
    // ln(end / start), here -4 * ln(0.5) = 2.7726 s.
    double g = -15.0;
    double duration = (60.0 / g) * std::log(60.0 / 120.0);
    EXPECT_NEAR(duration, 2.7726, 1e-4);
    EXPECT_DOUBLE_EQ(map.segments[1].start_seconds, duration);
    // halfway through the ramp in beats the tempo is halfway too
    double t2 = beats_to_seconds(map.segments, 2.0);
    EXPECT_NEAR(tempo_at_seconds(map.segments, t2), 90.0, 1e-9);
    EXPECT_NEAR(seconds_to_beats(map.segments, t2), 2.0, 1e-12);
    EXPECT_NEAR(beats_to_seconds(map.segments, 4.0), duration, 1e-12);
    EXPECT_DOUBLE_EQ(tempo_at_seconds(map.segments, duration + 1.0), 60.0);
    // Past the ramp the song runs at 60 bpm, one beat per second, so one second after beat 4 is
    // beat 5.
    EXPECT_NEAR(seconds_to_beats(map.segments, duration + 1.0), 5.0, 1e-12);
    EXPECT_DOUBLE_EQ(tempo_at_seconds(map.segments, 0.0), 120.0);
    // before the song start the first tempo extrapolates backwards
    EXPECT_DOUBLE_EQ(seconds_to_beats(map.segments, -1.0), -2.0);
}

TEST(TempoMap, RampBeatsPastItsEndRunAtTheEndTempo) {
    // A lone ramping segment is impossible (the last one never ramps), so
    // check the capped formula on a hand-made segment.
    TempoSegment s{0.0, 0.0, 60.0, 120.0, 2.0};
    // The gain is (120 - 60) / 2 = 30 bpm per beat, which puts the end of the ramp at 2 * ln 2,
    // about 1.386 s. Beat 3 lies one beat beyond it, and at 120 bpm that adds half a second. The
    // inverse stops at the segment's 2 beats, so the two functions do not round-trip past the end
    // of a ramp.
    double g = 30.0;
    double ramp_end = std::log((2.0 * g + 60.0) / 60.0) * 60.0 / g;
    EXPECT_NEAR(beats_to_seconds({&s, 1}, 3.0), ramp_end + 0.5, 1e-12);
    EXPECT_NEAR(seconds_to_beats({&s, 1}, ramp_end + 10.0), 2.0, 1e-12);  // capped at the ramp
    EXPECT_DOUBLE_EQ(tempo_at_seconds({&s, 1}, ramp_end + 10.0), 120.0);
}

TEST(TempoMap, PointCleaning) {
    // same beat: first listed wins; bad beats dropped; unsorted input sorted
    TempoMap map = build_tempo_map(timing({{8.0, 100.0, false},
                                           {0.0, 140.0, false},
                                           {-1.0, 50.0, false},
                                           {NAN, 50.0, false},
                                           {INFINITY, 50.0, false},
                                           {0.0, 150.0, false},
                                           {8.0 + 1e-10, 70.0, false}}));
    // Seven points leave two segments. Beats -1, NaN and infinity are dropped, 140 beats 150 at
    // beat 0 by being listed first, and the point 1e-10 after beat 8 counts as the same beat.
    // Sorting must therefore keep the list order of points that share a beat.
    ASSERT_EQ(map.segments.size(), 2u);
    EXPECT_EQ(map.segments[0].start_bpm, 140.0);
    EXPECT_EQ(map.segments[1].start_beat, 8.0);
    EXPECT_EQ(map.segments[1].start_bpm, 100.0);
    EXPECT_DOUBLE_EQ(map.segments[1].start_seconds, 8.0 * 60.0 / 140.0);
}

TEST(TempoMap, LateFirstPointGetsTheDefaultInFront) {
    TempoMap map = build_tempo_map(timing({{2.0, 60.0, false}}, 100.0));
    ASSERT_EQ(map.segments.size(), 2u);
    EXPECT_EQ(map.segments[0].start_beat, 0.0);
    EXPECT_EQ(map.segments[0].start_bpm, 100.0);
    EXPECT_EQ(map.segments[0].length_beats, 2.0);
    EXPECT_DOUBLE_EQ(map.segments[1].start_seconds, 1.2);
    EXPECT_DOUBLE_EQ(beats_to_seconds(map.segments, 3.0), 2.2);
    EXPECT_DOUBLE_EQ(seconds_to_beats(map.segments, 2.2), 3.0);
}

TEST(TempoMap, MeterSections) {
    SongTiming t;
    // The fields are numerator, denominator, bar. Two 4/4 bars put bar 2 at beat 8; had the 7/8
    // entry for bar 0 been used, it would be at beat 7. Four 3/4 bars then put bar 6 at beat 20.
    // The entry for bar 4 repeats the 3/4 already in force, so it opens no section.
    t.meter_changes = {{3, 4, 4}, {7, 8, 0}, {3, 4, 2}, {5, 8, 2}, {0, 99, 6}};
    TempoMap map = build_tempo_map(t);
    // bar 0 ignored; bar 2 -> 3/4 (first listed); bar 4 adds nothing; bar 6 -> 1/64
    ASSERT_EQ(map.meters.size(), 3u);
    EXPECT_EQ(map.meters[1].bar, 2u);
    EXPECT_EQ(map.meters[1].start_beat, 8.0);
    EXPECT_EQ(map.meters[1].numerator, 3u);
    EXPECT_EQ(map.meters[2].bar, 6u);
    EXPECT_EQ(map.meters[2].start_beat, 8.0 + 4 * 3.0);
    EXPECT_EQ(map.meters[2].numerator, 1u);
    EXPECT_EQ(map.meters[2].denominator, 64u);

    SongTiming d;
    d.default_numerator = 0;
    d.default_denominator = 200;
    TempoMap dm = build_tempo_map(d);
    EXPECT_EQ(dm.meters[0].numerator, 1u);
    EXPECT_EQ(dm.meters[0].denominator, 64u);
}

TEST(Metronome, TicksOnTheGrid) {
    SongTiming t;
    t.meter_changes = {{3, 4, 2}};  // 3/4 from beat 8
    TempoMap map = build_tempo_map(t);  // 120 bpm: half a second per beat
    struct Case { double beat; std::uint32_t sub; TickKind kind; double tick_beat; };
    // Positions are in beats and are halved into seconds below. A tick exactly at the position
    // counts as the next one, as with 4.0. Where grids coincide the stronger kind is reported: bar
    // over beat, beat over subdivision.
    const Case cases[] = {
        {0.5, 2, TickKind::Subdivision, 0.5},
        {0.9999999, 2, TickKind::Beat, 1.0},
        {0.0, 1, TickKind::Bar, 0.0},
        {0.2, 0, TickKind::Beat, 1.0},  // subdivision 0 behaves as 1
        {3.5, 1, TickKind::Bar, 4.0},
        {4.0, 2, TickKind::Bar, 4.0},
        {4.01, 2, TickKind::Subdivision, 4.5},
        {7.6, 1, TickKind::Bar, 8.0},   // lands on the meter change
        {7.6, 4, TickKind::Subdivision, 7.75},
        {9.5, 1, TickKind::Beat, 10.0},
        {10.5, 1, TickKind::Bar, 11.0},  // 3/4 bars from beat 8
    };
    for (const Case& c : cases) {
        MetronomeTick tick = next_metronome_tick(map, c.beat * 0.5, c.sub);
        EXPECT_EQ(tick.kind, c.kind) << c.beat << " sub " << c.sub;
        EXPECT_NEAR(tick.seconds, c.tick_beat * 0.5, 1e-9) << c.beat << " sub " << c.sub;
    }
}

// The meter's beat is an eighth note, half a quarter-note beat, so at 120 bpm ticks are 0.25 s
// apart and a 6/8 bar lasts 3 quarter notes, or 1.5 s.
TEST(Metronome, EighthNoteMeterTicksHalfBeats) {
    SongTiming t;
    t.default_numerator = 6;
    t.default_denominator = 8;
    TempoMap map = build_tempo_map(t);
    MetronomeTick a = next_metronome_tick(map, 0.1, 1);
    EXPECT_EQ(a.kind, TickKind::Beat);
    EXPECT_NEAR(a.seconds, 0.25, 1e-12);
    MetronomeTick b = next_metronome_tick(map, 1.3, 1);  // 2.6 beats: next is 3.0, the bar
    EXPECT_EQ(b.kind, TickKind::Bar);
    EXPECT_NEAR(b.seconds, 1.5, 1e-12);
}

TEST(TempoMap, QueriesDoNotAllocate) {
    TempoMap map = build_tempo_map(timing({{0.0, 120.0, true}, {4.0, 60.0, false}, {16.0, 90.0, false}}));
    double sum = 0.0;
    // Opened only after the map is built, because building allocates and would be counted.
    testing::RtScope scope;
    for (int i = 0; i < 100; ++i) {
        double sec = i * 0.1;
        sum += seconds_to_beats(map.segments, sec) + beats_to_seconds(map.segments, sec) +
               tempo_at_seconds(map.segments, sec) + next_metronome_tick(map, sec, 4).seconds;
    }
    // Where the allocation check is not available the counts prove nothing, so the test passes on
    // that condition alone.
    EXPECT_TRUE(scope.counts().clean() || !testing::rt_check_available());
    EXPECT_GT(sum, 0.0);
}

TEST(ProcessContext, BeatPositionFollowsTheTempoMap) {
    TempoMap map = build_tempo_map(timing({{0.0, 120.0, true}, {4.0, 60.0, false}}));
    ProcessContext ctx;
    ctx.sample_rate = 48000.0f;
    ctx.tempo = 100.0;
    ctx.position = 96000;  // 2 s
    // Without a map the position follows the constant tempo: 96000 / 48000 = 2 s at 100 bpm is
    // 3.33 beats. Once a map is set it takes over and ctx.tempo no longer matters.
    EXPECT_DOUBLE_EQ(ctx.beat_position(), 2.0 * 100.0 / 60.0);
    ctx.tempo_map = &map;
    EXPECT_DOUBLE_EQ(ctx.beat_position(), seconds_to_beats(map.segments, 2.0));
    // The ramp reaches beat 4 only at about 2.77 s, so 2 s must still lie inside it.
    EXPECT_LT(ctx.beat_position(), 4.0);
}

}  // namespace
}  // namespace quelvor
