/*
 * Tests the tuner from outside with synthetic voices and from inside through its state and
 * readouts. A small fixture builds an engine, applies parameters and feeds a signal through in
 * blocks. The cases then compare the reported notes with the pitch measured in the output. Further
 * cases cover latency, ring sizes, parameter rules, the interpolation table and the built-in
 * wrapper under real-time conditions. Readings are taken late in a signal, because the tracker,
 * marks and fades first have to settle.
 */
#include "dsp/tune/tune.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/pitch/pitch_tracker.h"
#include "support/fx_harness.h"
#include "support/voice_signals.h"

namespace quelvor {
namespace {

using testing::Stereo;

using testing::measured_note;
using testing::note_hz;
using testing::voice_tone;

// Owns an engine on the heap, with the rate set before the parameters because latency is computed
// from the rate. The state survives between calls to run, so a test can continue a sound with new
// events.
struct Tune {
    std::unique_ptr<VocalTune> s = std::make_unique<VocalTune>(new_tune_state());
    explicit Tune(const ParamMap& params, float rate = 48000.0f) {
        tune_set_sample_rate(*s, rate);
        tune_apply_params(*s, params);
    }
    void run(Stereo& sig, const std::vector<MidiEvent>& events = {}) {
        bool first = true;
        testing::run_blocks(sig, 256, [&](std::span<float> l, std::span<float> r) {
            ProcessContext ctx;
            // Events go into the first block only; repeating them would trigger them again every
            // 256 frames.
            if (first) ctx.events = events;
            first = false;
            tune_process(*s, l, r, ctx);
        });
    }
    float slot(std::size_t k) const { return s->taps.record->readout(k); }
};

TEST(VocalTune, LatencyPerModeAndVoice) {
    const struct {
        double mode, voice;
        std::uint32_t want;
    } cases[] = {{0, 1, 0}, {1, 1, 768}, {1, 2, 480}, {1, 0, 960}, {1, 3, 960}, {0, 3, 0}};
    for (auto c : cases) {
        Tune t({{"mode", c.mode}, {"voice", c.voice}});
        EXPECT_EQ(tune_latency(*t.s), c.want) << c.mode << " " << c.voice;
        EXPECT_EQ(t.slot(5), static_cast<float>(c.want));
    }
}

TEST(VocalTune, RingLengthPerRate) {
    const struct {
        float rate;
        std::uint64_t len;
    } cases[] = {{44100, 16384}, {48000, 16384}, {96000, 32768}, {192000, 65536}, {8000, 8192}};
    for (auto c : cases) {
        Tune t({}, c.rate);
        EXPECT_EQ(t.s->ring_len, c.len);
        EXPECT_EQ(t.s->ring_left.size(), c.len);
        // The count starts well above zero, so positions that look back from the first frame do
        // not go negative.
        EXPECT_EQ(t.s->sample_count, 4 * c.len);
    }
}

// Note 69 needs no shift, so after settling the grains should rebuild the input. Both modes run
// because only mode 1 adds a delay.
TEST(VocalTune, InTuneNotePassesAsInputDelayed) {
    for (double mode : {0.0, 1.0}) {
        Tune t({{"mode", mode}});
        const std::size_t v = tune_latency(*t.s);
        Stereo in = voice_tone(48000, 440.0, 48000);
        Stereo out = in;
        t.run(out);
        EXPECT_NEAR(t.slot(0), 69.0f, 0.05f);
        EXPECT_NEAR(t.slot(1), 69.0f, 1e-4f);
        EXPECT_NEAR(t.slot(2), 0.0f, 5.0f);
        EXPECT_EQ(t.slot(3), 1.0f);
        float worst = 0;
        // Compares with the input v samples earlier and skips the first half second, where the
        // crossfade and alignment are still settling.
        for (std::size_t i = 24000; i < out.size(); ++i) worst = std::max(worst, std::fabs(out.l[i] - in.l[i - v]));
        EXPECT_LT(worst, 2e-3f) << "mode " << mode;
    }
}

// With speed and humanize at 0 the correction applies at once. Readout 2 keeps the sung deviation
// of -30 cents even though the output is already at 69.
TEST(VocalTune, FlatNoteIsMovedToTheScaleNote) {
    for (double mode : {0.0, 1.0}) {
        Tune t({{"mode", mode}, {"speed_ms", 0}, {"humanize", 0}});
        Stereo in = voice_tone(48000, note_hz(68.7), 48000);
        t.run(in);
        EXPECT_NEAR(t.slot(0), 68.7f, 0.05f);
        EXPECT_NEAR(t.slot(1), 69.0f, 1e-4f);
        EXPECT_NEAR(t.slot(2), -30.0f, 5.0f);
        EXPECT_NEAR(t.slot(7), 69.0f, 0.05f);
        EXPECT_NEAR(measured_note(in.l, 48000), 69.0, 0.1) << "mode " << mode;
    }
}

TEST(VocalTune, NoteBetweenTwoScaleNotesTakesTheNearest) {
    // In C major 64.4 goes to E and 61.3 to D; in C minor 64.4 lies between Eb and F, nearer F.
    const struct {
        // Distances decide: 61.3 is 1.3 from C but 0.7 from D, and 65.4 is 0.4 from F but 1.6 from
        // G.
        double sung, scale, want;
    } cases[] = {{64.4, 0, 64}, {65.4, 0, 65}, {64.4, 1, 65}, {61.3, 0, 62}};
    for (auto c : cases) {
        Tune t({{"speed_ms", 0}, {"humanize", 0}, {"scale", c.scale}});
        Stereo in = voice_tone(36000, note_hz(c.sung), 48000);
        t.run(in);
        EXPECT_NEAR(t.slot(1), c.want, 1e-4) << c.sung;
        EXPECT_NEAR(measured_note(in.l, 48000), c.want, 0.1) << c.sung;
    }
}

// Formant changes alter the grains' length and read rate but not their spacing, so the pitch stays
// at 69. Transposition adds to the corrected note: -5 semitones and 50 cents lead to 64.5.
TEST(VocalTune, TransposeMovesAndFormantKeepsThePitch) {
    const struct {
        ParamMap params;
        double want;
    } cases[] = {
        {{{"formant", 12}}, 69.0},
        {{{"formant", -7}}, 69.0},
        {{{"transpose", 3}, {"scale", 2}}, 72.0},
        {{{"transpose", -5}, {"fine", 50}, {"scale", 2}}, 64.5},
        {{{"formant_follow", 1}, {"transpose", 2}, {"scale", 2}}, 71.0},
    };
    for (const auto& c : cases) {
        Tune t(c.params);
        Stereo in = voice_tone(48000, 440.0, 48000);
        t.run(in);
        EXPECT_NEAR(measured_note(in.l, 48000), c.want, 0.1) << c.want;
        // The level bounds catch grains that pile up or leave the output nearly silent, which a
        // pitch reading alone would miss.
        EXPECT_LT(testing::rms(in.l, 24000, 48000), 0.5f);
        EXPECT_GT(testing::rms(in.l, 24000, 48000), 0.1f);
    }
}

// A note sung 20 cents flat with a 5.5 Hz vibrato of +-40 cents.
Stereo vibrato_note(std::size_t n) {
    Stereo s(n);
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        // The phase is summed step by step, so the waveform stays continuous while its frequency
        // changes.
        phase += 6.283185307179586 * note_hz(68.8 + 0.4 * std::sin(6.283185307179586 * 5.5 * t)) / 48000.0;
        s.l[i] = s.r[i] = static_cast<float>(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase + 0.4));
    }
    return s;
}

// Mean and spread (in semitones) of the pitch a fresh tracker hears in the second half.
std::pair<double, double> pitch_spread(const std::vector<float>& x) {
    PitchTracker t = new_pitch_tracker();
    pitch_tracker_set_rate(t, 48000);
    pitch_tracker_set_range(t, 90, 720);
    std::vector<double> notes;
    // Only locked results from the second half count, which leaves out the start of the tracker
    // and of the correction.
    for (std::size_t i = 0; i < x.size(); ++i)
        if (pitch_tracker_push(t, x[i]) && i > x.size() / 2 && t.locked)
            notes.push_back(12.0 * std::log2(48000.0 / (t.factor * t.period) / 440.0) + 69.0);
    double mean = 0, var = 0;
    for (double v : notes) mean += v;
    // With no locked reading this is 0/0, a NaN, and the comparisons in the calling test fail.
    mean /= static_cast<double>(notes.size());
    for (double v : notes) var += (v - mean) * (v - mean);
    return {mean, std::sqrt(var / static_cast<double>(notes.size()))};
}

TEST(VocalTune, VibratoIsKeptOrFlattened) {
    const double sung_spread = pitch_spread(vibrato_note(96000).l).second;
    // Makes sure the source really wavers before the ratios below are judged. A sine of 0.4
    // semitone has a spread of about 0.28.
    ASSERT_GT(sung_spread, 0.2);
    // Vibrato defaults to 1 here, so the mean moves from 68.8 to 69 while the wavering is put
    // back; hard tune sets it to 0 and flattens both.
    Tune keep({{"speed_ms", 0}, {"humanize", 0}});
    Stereo a = vibrato_note(96000);
    keep.run(a);
    auto [keep_mean, keep_spread] = pitch_spread(a.l);
    EXPECT_NEAR(keep_mean, 69.0, 0.1);  // centred on the note
    EXPECT_GT(keep_spread, 0.6 * sung_spread);
    Tune hard({{"hard_tune", 1}});
    Stereo b = vibrato_note(96000);
    hard.run(b);
    auto [hard_mean, hard_spread] = pitch_spread(b.l);
    EXPECT_NEAR(hard_mean, 69.0, 0.1);
    EXPECT_LT(hard_spread, 0.3 * sung_spread);
}

// 69.4 lies 0.4 from A, inside the 0.5 window, so the latch holds and the correction stays exactly
// 0.
TEST(VocalTune, ToleranceLeavesANearNoteAsSung) {
    Tune t({{"tolerance", 50}, {"speed_ms", 0}});
    Stereo in = voice_tone(36000, note_hz(69.4), 48000);
    t.run(in);
    EXPECT_TRUE(t.s->tolerance_latch);
    EXPECT_EQ(t.slot(6), 0.0f);
    EXPECT_NEAR(measured_note(in.l, 48000), 69.4, 0.1);
}

TEST(VocalTune, BypassCasesPassAsSung) {
    // Below the range: no target reported. Custom scale with E on bypass.
    const struct {
        ParamMap params;
        double sung;
    } cases[] = {
        {{{"range_low", 70}, {"speed_ms", 0}}, 68.7},
        {{{"scale", 13}, {"note_e", 2}, {"speed_ms", 0}}, 64.3},
    };
    for (const auto& c : cases) {
        Tune t(c.params);
        Stereo in = voice_tone(36000, note_hz(c.sung), 48000);
        t.run(in);
        EXPECT_NEAR(t.slot(0), c.sung, 0.05);
        EXPECT_EQ(t.slot(1), 0.0f);
        EXPECT_NEAR(measured_note(in.l, 48000), c.sung, 0.1);
    }
}

TEST(VocalTune, MidiNotesAreTheTargetsWhileHeld) {
    Tune t({{"midi_target", 1}, {"speed_ms", 0}, {"humanize", 0}});
    // The second note arrives on another channel and must still count. From 69.2, G at 67 is 2.2
    // away and C at 72 is 2.8, so G wins although A is in the key.
    std::vector<MidiEvent> held = {{0, 0x90, 60, 100}, {0, 0x91, 67, 90}};
    Stereo in = voice_tone(36000, note_hz(69.2), 48000);
    t.run(in, held);
    EXPECT_NEAR(t.slot(1), 67.0f, 1e-4f);
    EXPECT_EQ(t.slot(8), static_cast<float>((1 << 0) | (1 << 7)));
    // All notes off: the key's own A applies again.
    Stereo more = voice_tone(36000, note_hz(69.2), 48000);
    t.run(more, {{0, 0xB0, 123, 0}});
    EXPECT_EQ(t.slot(8), 0.0f);
    EXPECT_NEAR(t.slot(1), 69.0f, 1e-4f);
}

TEST(VocalTune, ParameterReading) {
    // Values that hard tune must override, next to a vib_depth it must leave alone.
    Tune hard({{"hard_tune", 1}, {"speed_ms", 300}, {"humanize", 1}, {"amount", 0.2}, {"vibrato", 1}, {"vib_depth", 30}});
    EXPECT_EQ(hard.s->speed_ms, 0.0f);
    EXPECT_EQ(hard.s->humanize, 0.0f);
    EXPECT_EQ(hard.s->amount, 1.0f);
    EXPECT_EQ(hard.s->vibrato, 0.0f);
    EXPECT_EQ(hard.s->vib_depth, 30.0f);

    // A NaN fails every ordered comparison, so at_least falls back to its floor instead of passing
    // it on to the audio loop.
    Tune nan({{"speed_ms", std::nan("")}, {"tolerance", std::nan("")}, {"vib_depth", std::nan("")}});
    EXPECT_EQ(nan.s->speed_ms, 0.0f);
    EXPECT_EQ(nan.s->tolerance_st, 0.0f);
    EXPECT_EQ(nan.s->vib_depth, 0.0f);

    // The project key wins while following; D dorian from the map.
    Tune project({{"_pkey", 2}, {"_pscale", 3}, {"key", 5}});
    const std::uint8_t d_dorian[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(project.s->note_state[i], d_dorian[i]) << i;
    // With follow_project off, the project values are ignored and the map's own key applies.
    Tune own({{"_pkey", 2}, {"_pscale", 3}, {"key", 9}, {"scale", 1}, {"follow_project", 0}});
    const std::uint8_t a_minor[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(own.s->note_state[i], a_minor[i]) << i;
    // No project scale means chromatic, so the twelve notes are all on.
    Tune no_scale({{"_pkey", 4}});
    for (int i = 0; i < 12; ++i) EXPECT_EQ(no_scale.s->note_state[i], 1) << i;
    // A negative project key counts as absent, which lets the custom scale through; notes not
    // given default to 1.
    Tune no_key({{"_pkey", -1}, {"scale", 13}, {"note_cs", 0}, {"note_d", 2}});
    EXPECT_EQ(no_key.s->note_state[0], 1);
    EXPECT_EQ(no_key.s->note_state[1], 0);
    EXPECT_EQ(no_key.s->note_state[2], 2);

    // 500 Hz is held at the upper limit of 480 before the conversion, and the detune of 10 cents
    // is added afterwards.
    Tune ref({{"reference_hz", 500}, {"detune", 10}});
    EXPECT_NEAR(ref.s->grid_offset, 12.0 * std::log2(480.0 / 440.0) + 0.1, 1e-5);
}

TEST(VocalTune, FreshEngineIsSetUpForCMajorAt48k) {
    auto s = std::make_unique<VocalTune>(new_tune_state());
    const std::uint8_t major[12] = {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s->note_state[i], major[i]) << i;
    EXPECT_EQ(s->ring_len, 16384u);
    EXPECT_EQ(s->tracker.factor, 4u);
    EXPECT_EQ(s->range_low, 24.0f);
    EXPECT_EQ(s->range_high, 108.0f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(s->taps.slots[i].reset, -__builtin_inff());
    EXPECT_EQ(s->taps.slots[3].reset, 0.0f);
}

// Rows that did not sum to one would make the level ripple with the fractional read position.
TEST(VocalTune, InterpolationRowsSumToOne) {
    const SincTable t = make_sinc_table();
    for (std::size_t k = 0; k <= 256; ++k) {
        float sum = 0;
        for (float v : t[k]) sum += v;
        EXPECT_NEAR(sum, 1.0f, 1e-6f) << k;
    }
    for (std::size_t m = 0; m < 8; ++m) {
        // Tap 3 is the sample at the read position and tap 4 the next one, so the first and last
        // rows must pick exactly those. This matches the shortcuts read_at takes for whole
        // positions.
        EXPECT_NEAR(t[0][m], m == 3 ? 1.0f : 0.0f, 1e-7f);
        EXPECT_EQ(t[256][m], m == 4 ? 1.0f : 0.0f);
    }
    // Halfway between two samples, both sides must weigh the same, or the filter would add a delay
    // of its own.
    for (std::size_t m = 0; m < 8; ++m) EXPECT_NEAR(t[128][m], t[128][7 - m], 1e-6f);  // symmetric about 3.5
}

// Runs the tuner through the built-in interface with lookahead, formant shift and added vibrato
// together. Blocks of 480 stay within the 512 prepared, and the output must remain finite
// throughout.
TEST(VocalTune, BuiltinProcessesWithoutAllocating) {
    BuiltinPtr b = create_builtin("tune");
    ASSERT_NE(b, nullptr);
    b->prepare(48000.0f, 512);
    ParamMap params = {{"mode", 1}, {"speed_ms", 0}, {"vib_depth", 40}, {"formant", 3}};
    b->apply_params(params);
    EXPECT_EQ(b->latency(), 768u);
    ASSERT_NE(b->taps(), nullptr);
    Stereo in = voice_tone(48000, note_hz(62.3), 48000);
    MidiEvent note{0, 0x90, 60, 100};
    EXPECT_TRUE(testing::run_realtime(*b, in, 480, params, {&note, 1}).clean());
    for (float x : in.l) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace quelvor
