/*
 * Tests the click at two levels: the grid alone, through next_click_tick, and the voices that
 * click_process starts from it. At 48 kHz and 120 bpm a quarter note is 24000 samples, and most
 * block lengths here are chosen to end just before or just after such a point. States that skip
 * click_prepare rely on the default rate of 48000. Voice fields are read directly, since a
 * finished voice keeps its pitch and amplitude until another click replaces it.
 */
#include "dsp/click/click.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "services/tempo/tempo_map.h"
#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::Stereo;

ProcessContext playing(double tempo, std::uint32_t num, std::uint32_t den, std::uint64_t position = 0) {
    ProcessContext ctx;
    ctx.tempo = tempo;
    ctx.time_sig_num = num;
    ctx.time_sig_den = den;
    ctx.position = position;
    ctx.playing = true;
    return ctx;
}

// Walks the grid as click_process does, restarting one sample after each tick. It can return fewer
// than count ticks, so callers check the size first.
std::vector<ClickTick> ticks(std::uint32_t sub, const ProcessContext& ctx, std::size_t count) {
    std::vector<ClickTick> out;
    std::uint64_t from = ctx.position;
    while (out.size() < count) {
        auto t = next_click_tick(48000.0f, sub, ctx, from);
        if (!t) break;
        out.push_back(*t);
        from = t->sample + 1;
    }
    return out;
}

// Spacing is 60 / tempo * 4 / den / sub seconds: 90 bpm in 3/4 with 3 subdivisions gives 0.2222 s,
// 10666.67 samples. Ticks are rounded up to whole samples, hence the tolerance of 1. The 17/8 row
// checks a bar longer than the usual meters.
TEST(Click, GridFollowsTempoMeterAndSubdivision) {
    struct Case {
        double tempo;
        std::uint32_t num, den, sub;
        double spacing;
        int bar_every;          // clicks per bar
        std::vector<int> kinds;  // first kinds
    } cases[] = {
        {120, 4, 4, 1, 24000, 4, {0, 1, 1, 1, 0}},
        {120, 6, 8, 1, 12000, 6, {0, 1, 1, 1, 1, 1, 0}},
        {120, 4, 4, 4, 6000, 16, {0, 2, 2, 2, 1, 2}},
        {90, 3, 4, 3, 32000.0 / 3.0, 9, {0, 2, 2, 1}},
        {120, 17, 8, 1, 12000, 17, {0, 1}},
    };
    for (const Case& c : cases) {
        auto got = ticks(c.sub, playing(c.tempo, c.num, c.den), 40);
        ASSERT_EQ(got.size(), 40u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(static_cast<double>(got[i].sample), static_cast<double>(i) * c.spacing, 1.0)
                << c.num << "/" << c.den << " tick " << i;
            EXPECT_EQ(got[i].kind == 0, i % c.bar_every == 0) << i;
        }
        for (std::size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(got[i].kind, c.kinds[i]) << c.num << "/" << c.den << " " << i;
    }
}

TEST(Click, TempoMapGridOverridesTheContext) {
    // 17/8 at 60 bpm on the map: an eighth note every 0.5 s, bar starts every 17.
    SongTiming timing;
    timing.default_bpm = 60.0;
    timing.default_numerator = 17;
    timing.default_denominator = 8;
    TempoMap map = build_tempo_map(timing);
    // The context disagrees on purpose: 200 bpm in 4/4 would put the ticks 14400 samples apart.
    ProcessContext ctx = playing(200, 4, 4);
    ctx.tempo_map = &map;
    auto got = ticks(1, ctx, 18);
    ASSERT_EQ(got.size(), 18u);
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].sample, i * 24000) << i;
        EXPECT_EQ(got[i].kind, i % 17 == 0 ? 0 : 1) << i;
    }
}

TEST(Click, TickFromTheMiddleOfABeat) {
    auto t = next_click_tick(48000.0f, 1, playing(120, 4, 4), 24001);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sample, 48000u);
    EXPECT_EQ(t->kind, 1);
    // The start sample itself counts: a tick exactly on it is returned, not the one after.
    t = next_click_tick(48000.0f, 1, playing(120, 4, 4), 24000);
    EXPECT_EQ(t->sample, 24000u);
}

TEST(Click, AccentedBarStartIsLouderAndHigher) {
    ClickState s = new_click_state();
    click_prepare(s, 48000.0f);
    click_apply_params(s, {});
    // Long enough for the ticks at 0 and 24000, so voice 0 holds the bar start and voice 1 the
    // next beat.
    Stereo sig(24100);
    ProcessContext ctx = playing(120, 4, 4);
    click_process(s, sig.l, sig.r, ctx);
    EXPECT_FLOAT_EQ(s.voices[0].frequency, 1600.0f);
    // The default 6 dB accent on the -6 dB level comes out at about 1.0.
    EXPECT_NEAR(s.voices[0].amplitude, 0.501187f * std::pow(10.0f, 0.3f), 1e-5f);
    EXPECT_FLOAT_EQ(s.voices[1].frequency, 1000.0f);
    EXPECT_NEAR(s.voices[1].amplitude, 0.501187f, 1e-6f);
    EXPECT_FLOAT_EQ(s.taps.record->readout(0), 1.0f);

    ClickState flat = new_click_state();
    click_apply_params(flat, {{"accent", 0.0}, {"sound", 3.0}});
    // Ten frames reach the bar start alone. With the accent off it must take the bell's beat pitch
    // and the plain level.
    Stereo one(10);
    click_process(flat, one.l, one.r, ctx);
    EXPECT_FLOAT_EQ(flat.voices[0].frequency, 560.0f);
    EXPECT_NEAR(flat.voices[0].amplitude, 0.501187f, 1e-6f);
}

TEST(Click, SubdivisionsAreQuieterAtTheirOwnPitch) {
    ClickState s = new_click_state();
    click_apply_params(s, {{"subdivision", 4.0}, {"sound", 1.0}, {"level_db", 0.0}});
    // Sixteenths at 120 bpm are 6000 samples apart, so the second click, a subdivision, starts ten
    // frames before the end in voice 1.
    Stereo sig(6010);
    click_process(s, sig.l, sig.r, playing(120, 4, 4));
    EXPECT_FLOAT_EQ(s.voices[1].frequency, 1500.0f);
    EXPECT_NEAR(s.voices[1].amplitude, 0.39810717f, 1e-6f);
    // Wood lasts 0.06 s, 2880 samples.
    EXPECT_EQ(s.voices[1].length, 2880u);
}

TEST(Click, BlockEndingBeforeATickFiresItNextBlock) {
    ClickState s = new_click_state();
    ProcessContext ctx = playing(120, 4, 4, 1);
    // Samples 1 to 23999: past the click at 0 and one short of the click at 24000.
    Stereo a(23999);
    click_process(s, a.l, a.r, ctx);
    for (float v : a.l) ASSERT_EQ(v, 0.0f);
    ctx.position = 24000;
    Stereo b(64);
    click_process(s, b.l, b.r, ctx);
    EXPECT_EQ(s.voices[0].age, 64u);
    // Sample 0 of a Beep is sin(0) = 0, so the first audible sample is the second.
    EXPECT_NE(b.l[1], 0.0f);
}

TEST(Click, StoppedTransportFinishesTheSoundingClick) {
    ClickState s = new_click_state();
    ProcessContext ctx = playing(120, 4, 4);
    Stereo a(100);
    click_process(s, a.l, a.r, ctx);
    ctx.playing = false;
    ctx.position = 100;
    // The Beep is 1440 samples long and 100 are played, so the remaining 1340 fit in this block.
    Stereo b(2000);
    testing::RtScope scope;
    click_process(s, b.l, b.r, ctx);
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_NE(b.l[10], 0.0f);
    EXPECT_EQ(s.voices[0].remaining, 0u);
    EXPECT_EQ(s.voices[1].remaining, 0u);
    // The block spans sample 24000, where a playing transport would click.
    ctx.position = 24000 - 5;
    Stereo c(100);
    click_process(s, c.l, c.r, ctx);
    for (float v : c.l) ASSERT_EQ(v, 0.0f);
}

TEST(Click, CloseClicksOverlapAndAThirdStealsTheOlder) {
    ClickState s = new_click_state();
    click_apply_params(s, {{"sound", 3.0}, {"subdivision", 4.0}});  // bell rings 250 ms, ticks 125 ms apart at 120 bpm
    ProcessContext ctx = playing(120, 4, 4);
    // Ticks fall at 0, 6000 and 12000, the last on the final frame. The bell lasts 12000 samples,
    // so the second click has 5999 left.
    Stereo sig(6000 * 2 + 1);
    click_process(s, sig.l, sig.r, ctx);
    EXPECT_EQ(s.voices[0].age, 1u);         // third click took voice 0 again
    EXPECT_EQ(s.voices[1].age, 6001u);      // second still ringing
    EXPECT_GT(s.voices[1].remaining, 0u);
}

TEST(Click, EverySoundRendersBoundedAndFadesOut) {
    for (std::uint8_t sound = 0; sound < 4; ++sound) {
        ClickVoice v{4800, 0, 4800, 1.0f, 1000.0f, 0x2545F491u, sound};
        float peak = 0.0f, last = 0.0f;
        for (int i = 0; i < 4800; ++i) {
            last = click_voice_sample(v, 48000.0f);
            peak = std::max(peak, std::fabs(last));
        }
        EXPECT_GT(peak, 0.1f) << int(sound);
        // The limit comes from Tick: its sine reaches at most 1 and its noise burst at most 0.6.
        EXPECT_LE(peak, 1.6f) << int(sound);
        EXPECT_LT(std::fabs(last), 1e-2f) << int(sound);
        EXPECT_EQ(click_voice_sample(v, 48000.0f), 0.0f);
    }
}

TEST(Click, BuiltinRunsThroughTheFactory) {
    BuiltinPtr b = create_builtin("click");
    ASSERT_TRUE(b);
    b->prepare(48000.0f, 1024);
    b->apply_params({});
    Stereo sig(1024);
    b->process(sig.l, sig.r, playing(120, 4, 4));
    EXPECT_NE(sig.l[5], 0.0f);
    EXPECT_EQ(sig.l, sig.r);
    // The 1440-sample Beep still has 416 samples to play after the first block; reset must cut
    // them off.
    b->reset();
    Stereo quiet(1024);
    ProcessContext stopped;
    b->process(quiet.l, quiet.r, stopped);
    for (float v : quiet.l) ASSERT_EQ(v, 0.0f);
}

}  // namespace
}  // namespace quelvor
