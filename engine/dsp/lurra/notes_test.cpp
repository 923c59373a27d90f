/*
 * Checks the extractors, settings and mode detection on small synthetic activations, where a key
 * is either silent or at a constant level. Acts paints notes into zeroed planes, the two settings
 * helpers supply the same limits for either method, and most cases go through frames_to_notes, so
 * expected times are passed through frame_to_seconds.
 */
#include "dsp/lurra/notes.h"

#include <gtest/gtest.h>

namespace quelvor::lurra {
namespace {

struct Acts {
    LurraActivations a;
    explicit Acts(std::size_t frames) {
        a.frames = frames;
        a.note.assign(frames * 88, 0.0f);
        a.onset.assign(frames * 88, 0.0f);
    }
    // Key of MIDI pitch `pitch` sounding over [from, to) with an onset peak at from.
    Acts& note(int pitch, std::size_t from, std::size_t to, float level = 0.9f, float onset = 0.9f) {
        // Pitch 60 becomes key 39. Nothing is bounds-checked, so the pitch must lie in 21 to 108
        // and the span must fit within the frames.
        const std::size_t k = std::size_t(pitch - 21);
        for (std::size_t t = from; t < to; ++t) a.note[t * 88 + k] = level;
        a.onset[from * 88 + k] = onset;
        return *this;
    }
};

NoteSettings chords() { return note_settings_from_params(0.5, 80, 0, 21, 108, LurraMode::chords); }
NoteSettings melody() { return note_settings_from_params(0.5, 80, 0, 21, 108, LurraMode::melody); }

TEST(LurraNotes, SettingsAndFrameTimes) {
    // The limits arrive reversed and fractional: they round to 108 and 21 and are then swapped.
    NoteSettings s = note_settings_from_params(0.5, 80, 0, 108.4, 20.6, LurraMode::melody);
    EXPECT_FLOAT_EQ(s.onset_threshold, 0.5f);
    EXPECT_FLOAT_EQ(s.frame_threshold, 0.3f);
    EXPECT_EQ(s.low, 21);
    EXPECT_EQ(s.high, 108);
    EXPECT_TRUE(s.melody);
    EXPECT_NEAR(frame_to_seconds(171), 1.9853061, 1e-7);
    // Frames 171 and 172 lie on either side of the first correction step.
    EXPECT_NEAR(frame_to_seconds(172), 1.9865900, 1e-7);
    EXPECT_NEAR(frame_to_seconds(344), 3.9731800, 1e-7);
}

TEST(LurraNotes, MinimumLengthInBothMethods) {
    for (NoteSettings s : {chords(), melody()}) {
        Acts seven(60), eight(60);
        // The 80 ms minimum rounds to 7 frames and must be exceeded, so 7 frames fail and 8 pass.
        seven.note(60, 10, 17);
        eight.note(60, 10, 18);
        EXPECT_TRUE(frames_to_notes(seven.a, s).empty()) << s.melody;
        auto n = frames_to_notes(eight.a, s);
        ASSERT_EQ(n.size(), 1u) << s.melody;
        EXPECT_EQ(n[0].pitch, 60);
        EXPECT_NEAR(n[0].start, frame_to_seconds(10), 1e-12);
        EXPECT_NEAR(n[0].end, frame_to_seconds(18), 1e-12);
        EXPECT_NEAR(n[0].amplitude, 0.9f, 1e-6);
    }
    Acts none(60);
    EXPECT_TRUE(frames_to_notes(none.a, melody()).empty());  // silence stays silent
    Acts outside(60);
    outside.note(110 - 2, 10, 30);  // 108 is the top key; keep only up to 100
    // The limits give keys 19 up to but not including 80, so key 87 is priced out and the path
    // stays in silence.
    NoteSettings narrow = note_settings_from_params(0.5, 80, 0, 40, 100, LurraMode::melody);
    EXPECT_TRUE(frames_to_notes(outside.a, narrow).empty());
    // Two frames are too few for a peak with a neighbour on both sides. The temporary lives until
    // the end of the full expression, so passing its member is valid.
    EXPECT_TRUE(frames_to_notes(Acts(2).note(60, 0, 2).a, chords()).empty());
}

TEST(LurraNotes, JoinAndOrder) {
    // Two notes of one pitch, 4 frames (46 ms) apart; a third pitch starting with the first.
    Acts a(80);
    a.note(64, 10, 30, 0.6f).note(64, 34, 60, 0.9f).note(60, 10, 30, 0.8f);
    auto apart = frames_to_notes(a.a, chords());
    ASSERT_EQ(apart.size(), 3u);
    EXPECT_EQ(apart[0].pitch, 60);  // equal starts by rising pitch
    EXPECT_EQ(apart[1].pitch, 64);
    // The 60 ms join setting exceeds the 46 ms gap, so the two notes at 64 merge, keeping the
    // later end and the larger amplitude.
    NoteSettings join = note_settings_from_params(0.5, 80, 60, 21, 108, LurraMode::chords);
    auto joined = frames_to_notes(a.a, join);
    ASSERT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined[1].pitch, 64);
    EXPECT_NEAR(joined[1].end, frame_to_seconds(60), 1e-12);
    EXPECT_NEAR(joined[1].amplitude, 0.9f, 1e-6);
}

TEST(LurraNotes, MelodySplitsAtASecondOnset) {
    // The run starts at frame 10 and a cut needs more than 6 frames before it: 30 leaves 20 and
    // splits, while 14 leaves only 4.
    for (auto [at, split] : {std::pair{30u, true}, {14u, false}}) {
        Acts a(80);
        a.note(67, 10, 60);
        a.a.onset[at * 88 + 67 - 21] = 0.8f;
        auto n = frames_to_notes(a.a, melody());
        ASSERT_EQ(n.size(), split ? 2u : 1u) << at;
        if (split) {
            EXPECT_NEAR(n[1].start, frame_to_seconds(at), 1e-12);
        }
    }
}

TEST(LurraNotes, ChordsDropAWeakOctave) {
    Acts a(80);
    // The upper note is 12 semitones up, starts one frame later, is fully covered, and its 0.4 is
    // below 0.55 of 0.9, or 0.495, so it is dropped.
    a.note(48, 10, 50, 0.9f).note(60, 11, 50, 0.4f, 0.6f);
    NoteSettings s = chords();
    auto kept = frames_to_notes(a.a, s);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].pitch, 48);
    s.drop_harmonics = false;
    EXPECT_EQ(frames_to_notes(a.a, s).size(), 2u);
    // A chord of three notes comes out whole.
    Acts c(80);
    // The intervals are 3, 4 and 7 semitones, none of which is tested as a harmonic.
    c.note(60, 10, 40).note(64, 10, 40).note(67, 10, 40);
    EXPECT_EQ(frames_to_notes(c.a, chords()).size(), 3u);
}

TEST(LurraNotes, ModeDetection) {
    Acts line(100), chord(100), silent(100);
    // Five notes of 18 frames with 2-frame rests give 90 voiced frames, none of them polyphonic.
    for (int i = 0; i < 5; ++i) line.note(60 + 2 * i, 20 * i, 20 * i + 18);
    line.note(72, 0, 3);  // an octave over the first note does not count as polyphony
    chord.note(60, 10, 40).note(64, 10, 40);
    EXPECT_EQ(detect_lurra_mode(0, line.a), LurraMode::melody);
    EXPECT_EQ(detect_lurra_mode(0, chord.a), LurraMode::chords);
    EXPECT_EQ(detect_lurra_mode(0, silent.a), LurraMode::chords);
    // These values round to 1 and 2, so the forced mode wins over what the activations suggest.
    EXPECT_EQ(detect_lurra_mode(1.2, line.a), LurraMode::chords);
    EXPECT_EQ(detect_lurra_mode(1.6, chord.a), LurraMode::melody);
}

}  // namespace
}  // namespace quelvor::lurra
