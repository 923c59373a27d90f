/*
 * Checks the synth's voice allocation, envelope stages, pitch bend, tuning and meters. The Synth
 * helper holds a prepared state that persists between run calls, so a test can send notes in one
 * short block and look at the voices after the next. Frame counts are kept small where a stage
 * must still be in progress and large where it must have finished. The last test goes through the
 * builtin instead and checks its real-time behaviour.
 */
#include "dsp/synth/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

struct Synth {
    BasicSynthState s = new_synth_state();
    explicit Synth(const ParamMap& p = {}) {
        synth_prepare(s, 48000.0f);
        synth_apply_params(s, p);
    }
    // Buffers start at 9 so that samples the synth failed to overwrite would stand out, and the
    // two channels must match since the output is mono.
    std::vector<float> run(std::size_t n, std::initializer_list<MidiEvent> events = {}) {
        std::vector<MidiEvent> ev(events);
        std::vector<float> l(n, 9.0f), r(n, 9.0f);
        ProcessContext ctx;
        ctx.events = ev;
        synth_process(s, l, r, ctx);
        EXPECT_EQ(l, r);
        return l;
    }
};

MidiEvent on(std::uint8_t note, std::uint8_t vel = 100, std::uint32_t at = 0) { return {at, 0x90, note, vel, 3}; }
MidiEvent off(std::uint8_t note, std::uint32_t at = 0) { return {at, 0x80, note, 0, 3}; }

// Each note takes the next voice, so note 45 lands on voice 5. Voice 0 has the lowest started
// number and is taken first even though voice 5 is releasing, because only idle voices are
// preferred. The note after that takes voice 1.
TEST(Synth, SeventeenthNoteStealsTheOldestEvenWhenOthersRelease) {
    Synth syn;
    for (int i = 0; i < 16; ++i) syn.run(4, {on(static_cast<std::uint8_t>(40 + i))});
    syn.run(4, {off(45)});  // voice 5 releases but is not idle yet
    EXPECT_EQ(syn.s.voices[5].stage, k_stage_release);
    syn.run(4, {on(80)});
    EXPECT_EQ(syn.s.voices[0].note, 80);
    EXPECT_EQ(syn.s.voices[0].started, 17u);
    EXPECT_FLOAT_EQ(syn.s.voices[0].env, 4 * syn.s.attack_step);  // restarted from 0, then four samples
    EXPECT_EQ(syn.s.voices[5].note, 45);
    syn.run(4, {on(81)});
    EXPECT_EQ(syn.s.voices[1].note, 81);
}

TEST(Synth, SameNoteTwiceTakesTwoVoicesAndOneNoteOffReleasesBoth) {
    Synth syn;
    syn.run(8, {on(60), on(60, 90, 3)});
    EXPECT_EQ(syn.s.voices[0].stage, k_stage_attack);
    EXPECT_EQ(syn.s.voices[1].stage, k_stage_attack);
    syn.run(8, {{0, 0x90, 60, 0, 3}});  // a velocity-0 note-on is a note-off
    EXPECT_EQ(syn.s.voices[0].stage, k_stage_release);
    EXPECT_EQ(syn.s.voices[1].stage, k_stage_release);
}

// The largest bend is 127 + 128 * 127 - 8192 = 8191, one step short of 8192, so the top stays just
// under two semitones while the bottom reaches them exactly. Status 0xE3 shows that the channel
// does not matter.
TEST(Synth, PitchBendSpansTwoSemitones) {
    struct Case {
        std::uint8_t lsb, msb;
        float ratio;
    } cases[] = {{0x7F, 0x7F, std::pow(2.0f, (2.0f * 8191.0f / 8192.0f) / 12.0f)},
                 {0, 0, std::pow(2.0f, -2.0f / 12.0f)},
                 {0, 0x40, 1.0f}};
    for (auto c : cases) {
        Synth syn;
        syn.run(1, {{0, 0xE3, c.lsb, c.msb, 3}});
        EXPECT_FLOAT_EQ(syn.s.bend, c.ratio);
    }
    Synth syn;
    syn.run(1, {{0, 0xE0, 0x7F, 0x7F, 3}});
    EXPECT_LT(syn.s.bend, std::pow(2.0f, 2.0f / 12.0f));
    EXPECT_GT(syn.s.bend, std::pow(2.0f, 1.99f / 12.0f));
}

TEST(Synth, EnvelopeStages) {
    // An attack of 0.001 ms is 0.048 samples, which the floor raises to one. A 1 ms decay has a
    // time constant of 12 samples, so the envelope is within 0.001 of sustain after about 83
    // samples.
    Synth fast({{"attack_ms", 0.001}, {"sustain", 0}, {"decay_ms", 1}});
    fast.run(1, {on(69)});
    EXPECT_EQ(fast.s.voices[0].env, 1.0f);  // an attack under one sample is full on the first
    fast.run(4800);
    EXPECT_EQ(fast.s.voices[0].stage, k_stage_sustain);
    EXPECT_LT(fast.s.voices[0].env, 0.001f);
    fast.run(4800);
    EXPECT_EQ(fast.s.voices[0].stage, k_stage_sustain);  // holds until note-off
    fast.run(48000, {off(69)});
    EXPECT_EQ(fast.s.voices[0].stage, k_stage_idle);
    Synth cc;
    cc.run(4, {on(60), on(64)});
    cc.run(4, {{0, 0xB0, 123, 0, 3}});
    EXPECT_EQ(cc.s.voices[0].stage, k_stage_release);
    EXPECT_EQ(cc.s.voices[1].stage, k_stage_release);
}

TEST(Synth, OscillatorPitchAndMeters) {
    Synth syn({{"wave", 2}, {"cutoff", 18000}, {"attack_ms", 0.5}});
    std::vector<float> out = syn.run(48000, {on(69, 127)});
    int rises = 0;
    // Counting starts halfway, well after the attack, and the tolerance of one covers where the
    // window's edges cut the wave.
    for (std::size_t i = 24001; i < out.size(); ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) ++rises;
    EXPECT_NEAR(rises, 220, 1);  // 440 Hz over half a second
    EXPECT_EQ(syn.s.taps.record->readout(0), 1.0f);
    EXPECT_FLOAT_EQ(syn.s.taps.record->readout(1), syn.s.voices[0].env);
    float last[4];
    syn.s.taps.record->newest(0, last);
    // The newest point in the ring must be the block's final sample, so history is ordered oldest
    // to newest.
    EXPECT_EQ(last[3], out.back());
    Synth silent;
    std::vector<float> none = silent.run(64);
    for (float v : none) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(silent.s.taps.record->readout(0), 0.0f);
}

TEST(Synth, FactoryBuiltSynthPlaysWithoutAllocating) {
    std::vector<float> l(512), r(512);
    std::vector<MidiEvent> ev;
    // Twenty notes start 20 frames apart with no note-off, so the last four must steal voices, and
    // the bend at frame 500 still falls inside the 512-frame block.
    for (int i = 0; i < 20; ++i)
        ev.push_back(on(static_cast<std::uint8_t>(50 + i), 100, static_cast<std::uint32_t>(i * 20)));
    ev.push_back({500, 0xE0, 0, 0x50, 3});
    ProcessContext ctx;
    ctx.events = ev;
    testing::BuiltinRun run = testing::run_builtin_rt("synth", {}, {{"wave", 1}}, l, r, ctx);
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
    EXPECT_EQ(run.latency, 0u);
}

}  // namespace
}  // namespace quelvor
