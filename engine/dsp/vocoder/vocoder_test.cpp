/*
 * Checks the vocoder from the chord tables up to the wrapped builtin. Most tests feed a synthetic
 * voice through a small fixture in blocks of 256 frames, then look at the meter slots, which show
 * pitch, chord and gate, or at the state itself. Others measure the output level, or search the
 * state for values that should have been written as 0 during silence.
 */
#include "dsp/vocoder/vocoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dsp/tuning/tune_scale.h"
#include "support/fx_harness.h"
#include "support/voice_signals.h"

namespace quelvor {
namespace {

using testing::Stereo;

using testing::note_hz;

Stereo voice_tone(std::size_t n, double hz, float amplitude = 0.3f) { return testing::voice_tone(n, hz, 48000.0f, amplitude); }

struct Vocoder {
    std::unique_ptr<VocoderState> s = std::make_unique<VocoderState>(new_vocoder_state());
    // The rate comes first and designs the bands, so a band count unlike the designed one is only
    // taken up during the first run.
    explicit Vocoder(const ParamMap& params) {
        vocoder_set_sample_rate(*s, 48000.0f);
        vocoder_apply_params(*s, params);
    }
    // The events go to the first block alone, so their offsets must lie below 256.
    void run(Stereo& sig, std::span<const MidiEvent> events = {}) {
        bool first = true;
        testing::run_blocks(sig, 256, [&](std::span<float> l, std::span<float> r) {
            ProcessContext ctx;
            if (first) ctx.events = events;
            first = false;
            vocoder_process(*s, l, r, ctx);
        });
    }
    // The slots used here: 0 band count, 1 sung note, 2 lowest pitch, 3 pitch-class mask, 6 output
    // peak, 7 gate, 8 sidechain in use.
    float slot(std::size_t k) const { return s->taps.record->readout(k); }
};

// Bit 0 is C: {0, 4, 7} gives 1 + 16 + 128 = 145.
std::uint32_t mask_of(std::initializer_list<int> pcs) {
    std::uint32_t m = 0;
    for (int p : pcs) m |= 1u << p;
    return m;
}

// In a scale, type 3 takes every second scale note from the root, so 50 in C major gives 50 53 57
// and the five-note scale gives 48 52 57 from 48. The chromatic rows use fixed steps of 4 and 7
// semitones instead. An unknown type such as 9 falls back to the root alone.
TEST(Vocoder, BuildChord) {
    const auto major = scale_mask(0, 0);
    const auto chromatic = scale_mask(0, 2);
    const auto penta = scale_mask(0, 8);
    const struct {
        std::int32_t root;
        std::uint32_t type;
        const std::array<bool, 12>* mask;
        std::vector<std::int32_t> want;
    } cases[] = {
        {48, 0, &major, {48}},
        {48, 1, &major, {48, 60}},
        {48, 2, &major, {48, 55, 60}},
        {48, 3, &major, {48, 52, 55}},
        {50, 3, &major, {50, 53, 57}},
        {50, 4, &major, {50, 53, 57, 60}},
        {48, 5, &major, {48, 55, 64}},
        {49, 3, &chromatic, {49, 53, 56}},
        {49, 4, &chromatic, {49, 53, 56, 60}},
        {49, 5, &chromatic, {49, 56, 65}},
        {48, 3, &penta, {48, 52, 57}},
        {48, 9, &major, {48}},
    };
    for (const auto& c : cases) {
        ChordNotes got = build_chord(c.root, c.type, *c.mask);
        ASSERT_EQ(got.count, c.want.size()) << c.root << " " << c.type;
        for (std::size_t k = 0; k < c.want.size(); ++k) EXPECT_EQ(got.notes[k], c.want[k]) << c.root << " " << c.type;
    }
}

TEST(Vocoder, HeldChordSnapsItsRootOntoTheKey) {
    const struct {
        double root, chord, scale;
        float lowest;
        std::uint32_t mask;
    } cases[] = {
        {48, 3, 0, 48, mask_of({0, 4, 7})},
        {49, 3, 0, 48, mask_of({0, 4, 7})},   // a tie: the lower candidate
        {49, 3, 2, 49, mask_of({1, 5, 8})},   // chromatic: a major triad on any note
        {49, 1, 0, 49, mask_of({1})},         // octaves are not snapped
        {57, 4, 0, 57, mask_of({9, 0, 4, 7})},
    };
    for (auto c : cases) {
        Vocoder v({{"notes", 1}, {"chord", c.chord}, {"root", c.root}, {"scale", c.scale}});
        // A held chord does not listen to the pitch of the input, so any tone will do.
        Stereo in = voice_tone(4800, 220);
        v.run(in);
        // Exact equality holds because silent voices start on their target and have nothing to
        // glide.
        EXPECT_EQ(v.slot(2), c.lowest) << c.root;
        EXPECT_EQ(static_cast<std::uint32_t>(v.slot(3)), c.mask) << c.root;
    }
}

TEST(Vocoder, ProjectKeyAndOctave) {
    Vocoder v({{"notes", 1}, {"chord", 3}, {"root", 48}, {"_pkey", 2}, {"_pscale", 1}, {"octave", 1}});
    // D minor's own notes on C give C E G, an octave up.
    Stereo in = voice_tone(4800, 220);
    v.run(in);
    EXPECT_EQ(v.slot(2), 60.0f);
    EXPECT_EQ(static_cast<std::uint32_t>(v.slot(3)), mask_of({0, 4, 7}));
    // A negative project key is ignored, so the own key applies.
    Vocoder own({{"notes", 1}, {"chord", 3}, {"root", 48}, {"_pkey", -1}, {"key", 3}, {"scale", 0}});
    // The buffer now holds the output of the first run, which does not matter to a held chord.
    own.run(in);  // Eb major: C Eb G
    EXPECT_EQ(static_cast<std::uint32_t>(own.slot(3)), mask_of({0, 3, 7}));
}

// Sings 0.3 semitones above A. With chord type 0 the lowest pitch is the one carrier note, so it
// shows whether the deviation was removed (69) or followed (69.3).
TEST(Vocoder, FollowSnapsOrGlidesWithTheVoice) {
    const struct {
        double snap;
        float want;
    } cases[] = {{1, 69.0f}, {0, 69.3f}};
    for (auto c : cases) {
        Vocoder v({{"notes", 0}, {"chord", 0}, {"snap", c.snap}});
        // Half a second, enough for the tracker to lock and the glide to settle.
        Stereo in = voice_tone(24000, note_hz(69.3));
        v.run(in);
        EXPECT_NEAR(v.slot(1), 69.3f, 0.05f);
        EXPECT_NEAR(v.slot(2), c.want, 0.06f) << c.snap;
    }
}

TEST(Vocoder, FollowWaitsBeforeAJump) {
    Vocoder v({{"notes", 0}, {"chord", 0}});
    Stereo a = voice_tone(24000, note_hz(69));
    v.run(a);
    ASSERT_EQ(v.s->current_note, 69);
    // A fourth up: the tracker needs its analyses, then 45 ms of holding.
    Stereo b = voice_tone(48000 * 40 / 1000, note_hz(74));
    v.run(b);
    EXPECT_EQ(v.s->current_note, 69);
    Stereo c = voice_tone(9600, note_hz(74));
    v.run(c);
    EXPECT_EQ(v.s->current_note, 74);
}

// Walks through the reasons for harmony_root to keep or change a chord: a first note, a note
// inside the chord, a foreign note held too briefly and the same note held long enough. The root
// setting is left at 48, which puts chord roots between 43 and 54.
TEST(Vocoder, HarmonyChangesOnlyForForeignHeldNotes) {
    Vocoder v({{"notes", 3}});
    Stereo e = voice_tone(24000, note_hz(64));
    v.run(e);
    EXPECT_EQ(v.s->current_note, 48);  // E belongs best to C major's own chord
    EXPECT_EQ(static_cast<std::uint32_t>(v.slot(3)), mask_of({0, 4, 7}));
    Stereo g = voice_tone(24000, note_hz(67));
    v.run(g);
    EXPECT_EQ(v.s->current_note, 48);  // G is in the chord
    // Remembered to prove below that the root moved by a new decision.
    const std::uint64_t changed = v.s->last_change;
    Stereo d_short = voice_tone(48000 * 100 / 1000, note_hz(62));
    v.run(d_short);
    EXPECT_EQ(v.s->current_note, 48);  // held under 140 ms
    // Half a second: past both the 140 ms hold and the 450 ms pause between changes.
    Stereo d = voice_tone(24000, note_hz(62));
    v.run(d);
    EXPECT_EQ(v.s->current_note, 43);  // G major shares G with the old chord
    EXPECT_GT(v.s->last_change, changed);
    EXPECT_EQ(static_cast<std::uint32_t>(v.slot(3)), mask_of({7, 11, 2}));
}

// Nine notes, 60 to 68, start one frame apart and meet eight voices. None is free for the ninth,
// so it takes the voice that started first, the one holding 60.
TEST(Vocoder, MidiNinthNoteStealsTheOldest) {
    Vocoder v({{"notes", 2}, {"octave", -1}});
    std::vector<MidiEvent> events;
    for (std::uint8_t k = 0; k < 9; ++k) events.push_back({k, 0x90, static_cast<std::uint8_t>(60 + k), 100});
    Stereo in = voice_tone(4800, 220);
    v.run(in, events);
    int holding_60 = 0, holding_68 = 0;
    for (const auto& voice : v.s->voices) {
        holding_60 += voice.note == 60;
        holding_68 += voice.note == 68;
    }
    EXPECT_EQ(holding_60, 0);
    EXPECT_EQ(holding_68, 1);
    EXPECT_EQ(v.slot(2), 49.0f);  // 61 an octave down
    Stereo more = voice_tone(4800, 220);
    // One note-off, then controller 123 ten frames later for all the others.
    std::vector<MidiEvent> off = {{0, 0x80, 61, 0}, {10, 0xB0, 123, 0}};
    v.run(more, off);
    // The mask counts only voices with an open gate, so it is empty while their levels may still
    // be fading.
    EXPECT_EQ(v.slot(3), 0.0f);
    for (const auto& voice : v.s->voices) EXPECT_EQ(voice.note, 255);
}

TEST(Vocoder, VoiceShapesTheCarrierAndTheGateCloses) {
    Vocoder v({{"notes", 1}});
    Stereo in = voice_tone(24000, 200);
    v.run(in);
    // The first half is skipped so that the gate, the envelopes and the smoothed gains have
    // settled.
    EXPECT_GT(testing::rms(in.l, 12000, 24000), 0.02f);
    EXPECT_GT(v.slot(7), 0.99f);
    EXPECT_GT(v.slot(6), 0.0f);
    // Silence: once the power falls under the gate it shuts over about 80 ms
    // and the vocoded output dies away.
    Stereo quiet(48000);
    v.run(quiet);
    EXPECT_LT(v.slot(7), 1e-3f);
    EXPECT_LT(testing::rms(quiet.l, 36000, 48000), 1e-5f);

    // A voice under a high gate: the vocoded part closes, the dry part stays.
    Vocoder gated({{"notes", 1}, {"gate_db", -20}, {"mix", 0.5}});
    Stereo soft = voice_tone(24000, 200, 0.02f);
    // Processing works in place, so the input is copied for the comparison.
    Stereo dry = soft;
    gated.run(soft);
    EXPECT_LT(gated.slot(7), 1e-3f);
    float worst = 0;
    // With the gate shut, the output should be the input times 1 - mix, here 0.5. The check starts
    // once the smoothed mix has arrived there.
    for (std::size_t i = 12000; i < soft.size(); ++i) worst = std::max(worst, std::fabs(soft.l[i] - 0.5f * dry.l[i]));
    EXPECT_LT(worst, 1e-4f);
}

// Once the voice stops, the closing gate ends at exactly 0 instead of
// sitting as a denormal in the gate and its meter slot.
TEST(Vocoder, ClosedGateEndsAtExactlyZero) {
    const struct {
        double notes;
        float rate;
    } cases[] = {{1, 48000.0f}, {0, 44100.0f}, {3, 96000.0f}};
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << "notes " << c.notes << " rate " << c.rate);
        auto s = std::make_unique<VocoderState>(new_vocoder_state());
        vocoder_set_sample_rate(*s, c.rate);
        vocoder_apply_params(*s, {{"notes", c.notes}});
        Stereo in = testing::voice_tone(24000, 200, c.rate, 0.3f);
        testing::run_blocks(in, 256, [&](std::span<float> l, std::span<float> r) { vocoder_process(*s, l, r, {}); });
        ASSERT_GT(s->gate_level, 0.99f);
        int denormals = 0;
        // Below the smallest normal float, but not 0.
        auto denormal = [](float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; };
        // The closing gate shrinks by a constant ratio per frame and would pass through the
        // denormals on its way down. Twelve seconds leave time for the whole fall, and each block
        // end is looked at, not just the last.
        for (std::size_t frame = 0; frame < static_cast<std::size_t>(12 * c.rate); frame += 256) {
            Stereo quiet(256);
            vocoder_process(*s, quiet.l, quiet.r, {});
            denormals += denormal(s->gate_level) + denormal(s->taps.record->readout(7));
        }
        EXPECT_EQ(denormals, 0);
        EXPECT_EQ(s->gate_level, 0.0f);
        EXPECT_EQ(s->taps.record->readout(7), 0.0f);
    }
}

// The band-passes null the input's dither and, with no notes, the carrier is
// the dither alone: under silence the band filters and the envelopes decay,
// and long blocks must not carry them below 1e-20 (let alone into denormals)
// without their being written as 0. The band filters are flushed every 16
// frames, so they are looked at where a block ends on such a mark; a band
// section's two states count as one pair, as the flush treats them.
TEST(Vocoder, LongBlocksOfSilenceLeaveNoStateBelowTheFlushLevel) {
    const struct {
        const char* name;
        ParamMap params;
        float rate;
        bool poles_near_0;  // a band flushed every frame
    } cases[] = {
        {"no notes", {{"notes", 2}}, 44100.0f, false},
        {"held chord", {{"notes", 1}}, 48000.0f, false},
        {"eight wide bands", {{"notes", 1}, {"bands", 8}, {"sharpness", 0}, {"high_hz", 16000}}, 32000.0f, false},
        // The top band, at Q 0.5 near a quarter of the rate.
        {"eight wider bands", {{"notes", 2}, {"bands", 8}, {"sharpness", 0}, {"low_hz", 50}, {"high_hz", 16000}}, 44100.0f,
         true},
        {"32 bands, formant up", {{"notes", 2}, {"bands", 32}, {"formant", 5}}, 96000.0f, false},
    };
    auto tiny = [](float v) { return v != 0.0f && std::fabs(v) < 1e-20f; };
    // A pair counts only when both states are under the level and at least one is not 0. One small
    // state beside a larger one is normal, since an oscillating state crosses 0.
    auto tiny_pair = [](float a, float b) {
        return (a != 0.0f || b != 0.0f) && std::fabs(a) < 1e-20f && std::fabs(b) < 1e-20f;
    };
    for (const auto& c : cases) {
        // 1000 is not a multiple of 16, so only every second of those blocks ends on a flush mark;
        // 1024 and 4096 always do.
        for (const std::size_t block : {std::size_t{1000}, std::size_t{1024}, std::size_t{4096}}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", blocks of " << block);
            auto s = std::make_unique<VocoderState>(new_vocoder_state());
            vocoder_set_sample_rate(*s, c.rate);
            vocoder_apply_params(*s, c.params);
            Stereo in = testing::voice_tone(static_cast<std::size_t>(0.25f * c.rate), 200, c.rate, 0.3f);
            // A quarter second of voice, then silence up to about five seconds, cut to whole
            // blocks of 4096: 237568 frames at 48 kHz.
            in.l.resize(static_cast<std::size_t>(5.0f * c.rate) / 4096 * 4096, 0.0f);
            in.r.resize(in.l.size(), 0.0f);
            int sections = 0, envelopes = 0, all_passes = 0;
            std::size_t done = 0;
            testing::run_blocks(in, block, [&](std::span<float> l, std::span<float> r) {
                vocoder_process(*s, l, r, {});
                done += l.size();
                if (done % 16 == 0)
                    for (const BandCascades* bank : {&s->analysis, &s->synthesis})
                        for (std::size_t k = 0; k < 6; k += 2)
                            for (std::uint32_t b = 0; b < s->band_count; ++b)
                                sections += tiny_pair(bank->state[k][b], bank->state[k + 1][b]);
                for (std::uint32_t b = 0; b < s->band_count; ++b)
                    envelopes += tiny(s->band[b].voice_env) + tiny(s->band[b].carrier_env);
                for (const BiquadSection& a : s->allpass) all_passes += tiny_pair(a.z1, a.z2);
            });
            // Makes sure the table covers both kinds of bank, the one flushed every frame and the
            // one flushed every 16.
            EXPECT_EQ(s->analysis.each_frame || s->synthesis.each_frame, c.poles_near_0);
            EXPECT_EQ(sections, 0);
            EXPECT_EQ(envelopes, 0);
            EXPECT_EQ(all_passes, 0);
        }
    }
}

TEST(Vocoder, FreezeHoldsTheVowel) {
    Vocoder v({{"notes", 1}});
    Stereo in = voice_tone(24000, 200);
    v.run(in);
    // Freezes while the voice envelopes are still up from the first run.
    vocoder_apply_params(*v.s, {{"notes", 1}, {"freeze", 1}});
    Stereo quiet(24000);
    v.run(quiet);
    // The input is silent, so only freeze can hold the gate open, and the sound must come from the
    // carrier shaped by the held envelopes.
    EXPECT_GT(v.slot(7), 0.99f);
    EXPECT_GT(testing::rms(quiet.l, 12000, 24000), 0.01f);
}

TEST(Vocoder, BandCountSwitchFadesAndRebuilds) {
    Vocoder v({{"notes", 1}, {"bands", 20}});
    Stereo in = voice_tone(24000, 200);
    v.run(in);
    const float before = testing::rms(in.l, 12000, 24000);
    vocoder_apply_params(*v.s, {{"notes", 1}, {"bands", 12}});
    // The call only records the new count; the old bands stay until the fade inside the next run
    // is over.
    EXPECT_EQ(v.s->band_count, 20u);
    Stereo more = voice_tone(24000, 200);
    v.run(more);
    EXPECT_EQ(v.s->band_count, 12u);
    EXPECT_EQ(v.slot(0), 12.0f);
    // A click at the swap would show up as a large step between neighbouring samples, so the
    // largest step is held against the level before the switch.
    float jump = 0;
    for (std::size_t i = 1; i < more.size(); ++i) jump = std::max(jump, std::fabs(more.l[i] - more.l[i - 1]));
    EXPECT_LT(jump, 4 * before);
    // The bands must also come back after the fade, not stay silent.
    EXPECT_GT(testing::rms(more.l, 12000, 24000), 0.2f * before);
}

TEST(Vocoder, SidechainCarrierOnlyWhenRouted) {
    Vocoder v({{"carrier", 1}});
    Stereo in = voice_tone(512, 200);
    // The carrier parameter asks for the sidechain, but this context has none, so the oscillators
    // are used and the slot says 0.
    v.run(in);
    EXPECT_EQ(v.slot(8), 0.0f);
    Stereo side = voice_tone(512, 330);
    ProcessContext ctx;
    ctx.sidechain.emplace(std::span<const float>(side.l), std::span<const float>(side.r));
    Stereo block = voice_tone(512, 200);
    vocoder_process(*v.s, block.l, block.r, ctx);
    EXPECT_EQ(v.slot(8), 1.0f);
    // The slot is written before the frame loop, so even a block without frames updates it.
    Stereo empty(0);
    vocoder_process(*v.s, empty.l, empty.r, ProcessContext{});
    EXPECT_EQ(v.slot(8), 0.0f);
}

TEST(Vocoder, BuiltinProcessesWithoutAllocating) {
    BuiltinPtr b = create_builtin("vocoder");
    ASSERT_NE(b, nullptr);
    // Prepared before the parameters arrive, so a band count or formant unlike the prepared one is
    // taken up during the audio run, which has to stay clean as well.
    b->prepare(44100.0f, 512);
    ParamMap params = {{"notes", 2}, {"wave", 2}, {"bands", 32}, {"formant", 5}};
    b->apply_params(params);
    ASSERT_NE(b->taps(), nullptr);
    Stereo in = voice_tone(44100, 180);
    // Frame offset, status, note and velocity: a C at the start and an E 100 frames later.
    MidiEvent notes[2] = {{0, 0x90, 60, 100}, {100, 0x90, 64, 80}};
    EXPECT_TRUE(testing::run_realtime(*b, in, 441, params, notes).clean());
    for (float x : in.l) ASSERT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace quelvor
