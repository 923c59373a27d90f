/*
 * Checks the phase, step and rate of LFO blocks against values worked out by hand, for synced and
 * free running. Successive calls share one state, so their order within a test matters.
 */
#include "dsp/common/lfo.h"

#include <gtest/gtest.h>

#include "services/tempo/tempo_map.h"

namespace quelvor {
namespace {

TEST(Lfo, SyncedFollowsSongPositionAndRunsOnWhenStopped) {
    LfoState lfo;
    ProcessContext ctx;
    ctx.tempo = 120.0;
    ctx.playing = true;
    ctx.position = 3000;  // 1/8 beat at 120 bpm and 48 kHz: half a cycle
    // A cycle of 0.25 beat lasts 6000 samples here, hence 8 Hz; the 4 Hz argument has no effect
    // while synced.
    LfoBlock b = lfo_block_start(lfo, ctx, 48000.0f, 4.0f, 0.25f, 1000);
    EXPECT_NEAR(b.start_phase, 0.5, 1e-12);
    EXPECT_NEAR(b.increment, 1.0 / 6000.0, 1e-15);
    EXPECT_NEAR(b.rate, 8.0f, 1e-4f);
    ctx.playing = false;
    ctx.position = 999999;  // ignored while stopped
    b = lfo_block_start(lfo, ctx, 48000.0f, 4.0f, 0.25f, 1000);
    // The first block ran from sample 3000 to 4000 of the cycle, and the stopped one goes on from
    // there to 5000.
    EXPECT_NEAR(b.start_phase, 4000.0 / 6000.0, 1e-12);
    EXPECT_NEAR(lfo.phase, 5000.0 / 6000.0, 1e-12);
}

TEST(Lfo, SyncedPhaseComesFromTheTempoMapWhenThereIsOne) {
    SongTiming timing;
    timing.default_bpm = 60.0;
    TempoMap map = build_tempo_map(timing);
    LfoState lfo;
    ProcessContext ctx;
    ctx.tempo = 120.0;  // the increment still follows the host tempo
    ctx.playing = true;
    ctx.position = 12000;  // 0.25 s: a quarter beat at 60 bpm
    ctx.tempo_map = &map;
    LfoBlock b = lfo_block_start(lfo, ctx, 48000.0f, 1.0f, 1.0f, 64);
    // The host tempo of 120 would have given half a beat, so 0.25 shows that the map was used.
    EXPECT_NEAR(b.start_phase, 0.25, 1e-12);
}

TEST(Lfo, TempoBelowTwentyCountsAsTwenty) {
    LfoState lfo;
    ProcessContext ctx;
    ctx.tempo = 5.0;
    LfoBlock b = lfo_block_start(lfo, ctx, 48000.0f, 1.0f, 1.0f, 64);
    // One beat at 20 bpm takes 3 s, or 144000 samples.
    EXPECT_NEAR(b.increment, 20.0 / 60.0 / 48000.0, 1e-15);
}

TEST(Lfo, FreeRateChangeContinuesFromCurrentPhase) {
    LfoState lfo;
    ProcessContext ctx;
    for (int i = 0; i < 10; ++i) lfo_block_start(lfo, ctx, 48000.0f, 3.0f, 0.0f, 512);
    const double before = lfo.phase;
    // Ten blocks make 5120 samples, which is 0.32 of a cycle at 3 Hz.
    EXPECT_NEAR(before, std::fmod(5120.0 * 3.0 / 48000.0, 1.0), 1e-9);
    LfoBlock b = lfo_block_start(lfo, ctx, 48000.0f, 7.0f, 0.0f, 512);
    EXPECT_DOUBLE_EQ(b.start_phase, before);
    EXPECT_NEAR(lfo.phase, std::fmod(before + 512.0 * 7.0 / 48000.0, 1.0), 1e-9);
    // Back from sync, free running starts a fresh segment at the phase reached.
    lfo_block_start(lfo, ctx, 48000.0f, 7.0f, 1.0f, 512);
    // The synced block cleared the segment, so 7 Hz starts afresh although it is also the last
    // free rate.
    const double synced = lfo.phase;
    b = lfo_block_start(lfo, ctx, 48000.0f, 7.0f, 0.0f, 512);
    EXPECT_DOUBLE_EQ(b.start_phase, synced);
}

}  // namespace
}  // namespace quelvor
