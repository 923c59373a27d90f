/*
 * Pins down how meter values become points in a record's rings. The tests feed slots through feed
 * or feed_run, push to rings directly, then read points back with newest, which returns them
 * oldest first. The period worked out from the sample rate decides how many values make one point.
 * The last test covers what Builtin does for a class that leaves its note, message and latency
 * methods alone.
 */
#include "builtin/meter_taps.h"
#include "builtin/builtin.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelvor {
namespace {

TEST(MeterTaps, RatesFollowTheSampleRate) {
    MeterTaps t = new_meter_taps(2, 1);
    // Two slots and one further ring make three rings; the slot rings hold 1024 points and the
    // last one 8192.
    ASSERT_EQ(t.record->ring_count(), 3u);
    EXPECT_EQ(t.record->rings[0]->capacity, 1024u);
    EXPECT_EQ(t.record->rings[2]->capacity, 8192u);
    EXPECT_EQ(t.record->sample_rate.load(), 48000.0f);
    t.set_rate(44100.0f);
    // 44100 / 368 is about 119.8 points a second. The period is a whole number, so point_rate
    // follows the rounded period and not an exact 120.
    EXPECT_EQ(t.slots[0].period, 368u);
    EXPECT_FLOAT_EQ(t.record->point_rate.load(), 44100.0f / 368.0f);
    // With no slots there is no period to work out, yet the rate must still be stored.
    MeterTaps empty = new_meter_taps(0, 0);
    empty.set_rate(96000.0f);
    EXPECT_EQ(empty.record->sample_rate.load(), 96000.0f);
}

TEST(MeterTaps, PeakAndLatestModes) {
    MeterTaps t = new_meter_taps(2, 0);
    t.set_latest(1);
    for (int i = 0; i < 400; ++i) {
        t.feed(0, -1.0f - static_cast<float>(i));  // only negative values: the peak mode pushes 0
        t.feed(1, static_cast<float>(i));
    }
    std::vector<float> out(1);
    t.record->newest(0, out);
    EXPECT_EQ(out[0], 0.0f);
    t.record->newest(1, out);
    EXPECT_EQ(out[0], 399.0f);
    // At the starting rate of 48000 a period is 400 values, so the loop completes exactly one
    // point.
    EXPECT_EQ(t.record->rings[0]->written.load(), 1u);
}

// A run of values fed at once leaves the same points and slot state as the
// values fed one by one: peak and latest slots, runs across point
// boundaries, a NaN (never a peak), a run longer than a period.
TEST(MeterTaps, RunsFeedLikeSingleValues) {
    MeterTaps one = new_meter_taps(2, 0), run = new_meter_taps(2, 0);
    for (MeterTaps* t : {&one, &run}) {
        t->set_rate(4800.0f);  // 40 values a point
        t->set_latest(1);
        t->slots[1].period = 40;
    }
    std::uint32_t seed = 3;
    std::vector<float> v;
    // The lengths add up to 481 values a slot: 12 points of 40 and one value left over in the
    // slot.
    for (std::size_t n : {1u, 7u, 39u, 40u, 41u, 100u, 3u, 0u, 250u}) {
        v.resize(n);
        for (float& x : v) {
            seed = seed * 1664525u + 1013904223u;
            x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        }
        // This is value 107 counted from 0, inside the point made of 80 to 119 but not its last,
        // so the latest slot does not publish it. A published NaN would fail the vector
        // comparison, since NaN equals nothing.
        if (n == 41) v[20] = __builtin_nanf("");
        for (std::size_t i = 0; i < 2; ++i) {
            for (float x : v) one.feed(i, x);
            run.feed_run(i, v.data(), v.size());
        }
    }
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(one.slots[i].count, run.slots[i].count);
        EXPECT_EQ(one.slots[i].held, run.slots[i].held);
        EXPECT_EQ(one.record->rings[i]->written.load(), run.record->rings[i]->written.load());
        EXPECT_GT(run.record->rings[i]->written.load(), 10u);
        std::vector<float> a(16), b(16);
        one.record->newest(i, a);
        run.record->newest(i, b);
        EXPECT_EQ(a, b);
    }
}

TEST(MeterTaps, NewestPadsWithZerosOldestFirst) {
    auto bank = new_delay_bank(1, 1000);  // raised to 1024
    ASSERT_EQ(bank->rings[0]->capacity, 1024u);
    for (int i = 1; i <= 1500; ++i) bank->push(0, static_cast<float>(i));
    std::vector<float> out(2000);
    bank->newest(0, out);
    for (int i = 0; i < 976; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f);
    // The ring keeps the last 1024 of 1500 values, 477 to 1500, after 2000 - 1024 = 976 zeros.
    EXPECT_EQ(out[976], 477.0f);
    EXPECT_EQ(out[1999], 1500.0f);
}

TEST(MeterTaps, NotANumberRateGivesOneSamplePerPoint) {
    MeterTaps t = new_meter_taps(1, 0);
    t.set_rate(__builtin_nanf(""));
    EXPECT_EQ(t.slots[0].period, 1u);
}

TEST(MeterTapsDeathTest, NumbersOutsideTheRecordStop) {
    MeterTaps t = new_meter_taps(1, 1);
    // Slot 0 and rings 0 and 1 exist, so feed stops at 1 although a ring has that number.
    EXPECT_DEATH(t.feed(1, 0.0f), "");
    EXPECT_DEATH(t.push(2, 0.0f), "");
    EXPECT_DEATH(t.set_readout(48, 0.0f), "");
    std::vector<float> out(4);
    EXPECT_DEATH(t.record->newest(2, out), "");
    EXPECT_DEATH((void)t.record->readout(48), "");
}

struct Idle final : Builtin {
    void prepare(float, std::uint32_t) override {}
    void apply_params(const ParamMap&) override {}
    void reset() override {}
};

TEST(BuiltinDefaults, NotePassThroughStopsAtCapacity) {
    Idle b;
    std::vector<MidiEvent> in(5000);
    // The offset equals the index, so the last kept event shows that the tail was dropped, not the
    // head.
    for (std::size_t i = 0; i < in.size(); ++i) in[i].offset = static_cast<std::uint32_t>(i);
    EventList out(4096);
    ProcessContext ctx;
    b.process_notes(64, ctx, in, false, out);
    ASSERT_EQ(out.size(), 4096u);
    EXPECT_EQ(out.events()[4095].offset, 4095u);
    EXPECT_FALSE(b.apply_message(TypedMessage<int>(3)));
    EXPECT_EQ(b.latency(), 0u);
}

}  // namespace
}  // namespace quelvor
