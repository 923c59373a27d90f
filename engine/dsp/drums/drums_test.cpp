/*
 * Plays notes through drums_process and checks both the output and the voice state it leaves. Kit
 * holds one DrumKitState at 48 kHz, and successive run calls continue it, so a test can hit a
 * voice, look at its fields and then let it ring on. The last test plays a kit built by its id
 * instead.
 */
#include "dsp/drums/drums.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

struct Kit {
    DrumKitState s = new_drums_state();
    // With an empty map the parameters stay as the new state and drums_prepare set them.
    explicit Kit(const ParamMap& p = {}) {
        drums_prepare(s, 48000.0f);
        if (!p.empty()) drums_apply_params(s, p);
    }
    std::vector<float> run(std::size_t n, std::initializer_list<MidiEvent> events = {},
                           std::vector<float>* right = nullptr) {
        std::vector<MidiEvent> ev(events);
        // Filled with 5 so that a process that added to its buffers instead of clearing them would
        // show.
        std::vector<float> l(n, 5.0f), r(n, 5.0f);
        ProcessContext ctx;
        ctx.events = ev;
        drums_process(s, l, r, ctx);
        if (right) *right = r;
        return l;
    }
};

// 0x99 is a note-on on channel 10; the drums ignore the channel.
MidiEvent hit(std::uint8_t note, std::uint8_t vel = 127, std::uint32_t at = 0) { return {at, 0x99, note, vel, 3}; }

float peak(const std::vector<float>& v) {
    float m = 0;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

TEST(DrumKit, NoteMap) {
    struct Case {
        int note, voice;
    } cases[] = {{34, -1}, {35, 0},  {36, 0},  {37, 3}, {38, 1},  {39, 2},  {40, 1},  {41, 6},  {42, 4},  {43, 6},
                 {44, 4},  {45, 7},  {46, 5},  {47, 7}, {48, 8},  {49, 9},  {50, 8},  {51, 10}, {52, -1}, {53, 10},
                 {54, -1}, {55, -1}, {56, 11}, {57, 9}, {58, -1}, {59, 10}, {60, -1}, {0, -1},  {127, -1}};
    for (auto c : cases) EXPECT_EQ(drum_voice_for_note(c.note), c.voice) << c.note;
    for (int v = 0; v < k_drum_voices; ++v) EXPECT_EQ(drum_voice_for_note(k_drum_voice_rows[v].note), v);
    Kit kit;
    // Unmapped notes and a velocity of 0 start no voice, so the output is exactly zero.
    std::vector<float> out = kit.run(256, {hit(52), hit(54), hit(58), hit(60), hit(36, 0)});
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(DrumKit, KitsChangeTheStudioValues) {
    DrumVoiceParams v[k_drum_voices];
    drum_kit_voices(2, v);
    EXPECT_FLOAT_EQ(v[6].pitch_start, 285.0f);
    EXPECT_FLOAT_EQ(v[7].pitch_start, 408.5f);
    EXPECT_FLOAT_EQ(v[8].pitch_start, 570.0f);
    EXPECT_EQ(v[1].noise_mode, k_noise_high_pass);
    EXPECT_FLOAT_EQ(v[9].metal_hz, 47.0f * 1.12f);
    drum_kit_voices(3, v);
    EXPECT_FLOAT_EQ(v[0].pitch_start, 130.0f);
    EXPECT_FLOAT_EQ(v[0].tone_decay, 0.26f * 0.8f);
    EXPECT_FLOAT_EQ(v[10].metal_hz, 62.0f * 0.86f);
    drum_kit_voices(1, v);
    EXPECT_FLOAT_EQ(v[6].tone_decay, 0.3f * 1.4f);
    EXPECT_FLOAT_EQ(v[4].metal_decay, 0.03f);
    Kit kit({{"kit", 7}});
    EXPECT_FLOAT_EQ(kit.s.params[0].pitch_start, 130.0f);  // clamped to Dusty
}

TEST(DrumKit, GroupLevelsAndSilencing) {
    // -60 dB counts as off: the decibel formula alone would give 0.001, and the output would not
    // be exactly zero.
    Kit quiet({{"kick_db", -60}});
    EXPECT_EQ(quiet.s.group_gain[0], 0.0f);
    EXPECT_EQ(quiet.run(2000, {hit(36)}), std::vector<float>(2000, 0.0f));
    Kit loud({{"snare_db", -6}});
    // About 0.501, shared by voices 1 and 2, while voice 0 stays at 1.
    EXPECT_FLOAT_EQ(loud.s.group_gain[1], std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_FLOAT_EQ(loud.s.group_gain[2], loud.s.group_gain[1]);
    EXPECT_FLOAT_EQ(loud.s.group_gain[0], 1.0f);
    EXPECT_GT(peak(loud.run(2000, {hit(36)})), 0.05f);
    Kit defaults;
    EXPECT_FLOAT_EQ(defaults.s.gain, std::pow(10.0f, -6.0f / 20.0f));
}

TEST(DrumKit, ClapBurstsThenAFullLevelTail) {
    Kit kit;
    const std::uint32_t burst = 528;  // floor(0.011 * 48000)
    // These 1584 frames cover ages 0 to 1583, all inside the bursts, where noise_env is left
    // alone; the next frame is the first to decay it.
    kit.run(3 * burst, {hit(39)});
    EXPECT_EQ(kit.s.voices[2].noise_env, 1.0f);
    kit.run(1);
    EXPECT_LT(kit.s.voices[2].noise_env, 1.0f);
}

TEST(DrumKit, RetriggerFadesThePreviousValueAndRestartsThePhase) {
    Kit kit;
    kit.run(100, {hit(36)});
    const float last = kit.s.voices[0].last_out;
    // A zero here would let the fade check pass without proving anything.
    ASSERT_NE(last, 0.0f);
    // A block of no frames still applies its event, so the state is seen just as the hit left it.
    kit.run(0, {hit(36)});
    EXPECT_EQ(kit.s.voices[0].fade_left, 96u);
    EXPECT_EQ(kit.s.voices[0].fade_value, last);
    EXPECT_EQ(kit.s.voices[0].tone_phase, 0.0f);
    EXPECT_EQ(kit.s.voices[0].age, 0u);
    kit.run(96);
    EXPECT_EQ(kit.s.voices[0].fade_left, 0u);
}

TEST(DrumKit, ChokesAndAllSoundOff) {
    Kit kit;
    kit.run(64, {hit(46)});
    kit.run(64, {hit(42)});
    // Note 42 is voice 4, which sets voice 5's release to 0.999; 64 frames then bring it to about
    // 0.725.
    EXPECT_FLOAT_EQ(kit.s.voices[5].release, 0.999f * std::pow(0.995f, 64.0f));
    // The hit comes first in the list, so voice 1 is already active when the controller arrives.
    kit.run(64, {hit(38), {0, 0xB0, 120, 0, 3}});
    EXPECT_LT(kit.s.voices[1].release, 0.999f);
    kit.run(9600);  // 0.995 per frame falls below 1e-4 within 2000 frames
    EXPECT_FALSE(kit.s.voices[1].active);
    EXPECT_FALSE(kit.s.voices[5].active);
}

TEST(DrumKit, DecayScalesAmplitudeButNotThePitchSweep) {
    Kit longer({{"decay", 2.5}}), shorter({{"decay", 0.3}});
    longer.run(2400, {hit(36)});
    shorter.run(2400, {hit(36)});
    EXPECT_GT(longer.s.voices[0].tone_env, shorter.s.voices[0].tone_env);
    // The pitch sweep uses pitch_decay without the decay parameter, so 2400 frames add up to the
    // same phase in both.
    EXPECT_FLOAT_EQ(longer.s.voices[0].tone_phase, shorter.s.voices[0].tone_phase);
}

TEST(DrumKit, VoicesEndAndMetersFollow) {
    Kit kit;
    kit.run(64, {hit(36, 100)});
    EXPECT_GT(kit.s.taps.record->readout(0), 0.0f);
    EXPECT_EQ(kit.s.taps.record->readout(1), 0.0f);
    kit.run(3 * 48000);  // the Studio kick rings for about 2.4 s
    EXPECT_FALSE(kit.s.voices[0].active);
    EXPECT_EQ(kit.s.taps.record->readout(0), 0.0f);
    std::vector<float> right;
    std::vector<float> left = kit.run(2000, {hit(49)}, &right);
    EXPECT_NE(left, right);  // the crash is panned
}

TEST(DrumKit, ResetSilencesEveryVoice) {
    Kit kit;
    kit.run(64, {hit(36), hit(49)});
    drums_reset(kit.s);
    for (const DrumVoiceState& v : kit.s.voices) {
        EXPECT_FALSE(v.active);
        // The seed goes back too, so the noise after a reset repeats.
        EXPECT_EQ(v.noise_seed, 0x12345678u);
    }
    EXPECT_EQ(kit.run(64), std::vector<float>(64, 0.0f));
}

TEST(DrumKit, FactoryBuiltKitPlaysWithoutAllocating) {
    std::vector<float> l(512), r(512);
    std::vector<MidiEvent> ev;
    // 25 notes, 20 frames apart, put the last at frame 480, inside the 512-frame block; unmapped
    // ones are among them.
    for (int n = 35; n <= 59; ++n)
        ev.push_back(hit(static_cast<std::uint8_t>(n), 110, static_cast<std::uint32_t>((n - 35) * 20)));
    ProcessContext ctx;
    ctx.events = ev;
    testing::BuiltinRun run = testing::run_builtin_rt("drums", {}, {{"kit", 2}}, l, r, ctx);
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
    EXPECT_GT(peak(l), 0.0f);
}

}  // namespace
}  // namespace quelvor
