/*
 * Checks the listening chain from the bottom up: pitch of one window, pitch track of a span, level
 * envelope and percentile, loading of a take, and finally the notes found in a whole take. Inputs
 * are synthetic, either plain sines from tone or sequences built with TakeWriter, so pitch, level
 * and position are known beforehand. Many cases sit just on either side of a threshold in the
 * code, so changing a constant there will usually move an expectation here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "dsp/sampled/recording/listen/note_finding.h"
#include "dsp/sampled/recording/listen/take_pitch.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "services/audio/flac_writer.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using testing::TakeWriter;

// The 48000 is fixed, so a tone meant for another sample rate changes pitch: the 44100 Hz file in
// the loading test only relies on its length.
std::vector<float> tone(double hz, std::size_t n, float amp = 0.5f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amp * float(std::sin(6.283185307179586 * hz * double(i) / 48000.0));
    return x;
}

// Fractional key number with 440 Hz at 69; 50 Hz comes out near 31.35.
float midi_of(double hz) { return float(12.0 * std::log2(hz / 440.0) + 69.0); }

TEST(TakePitch, SilentAndConstantWindowsHaveNoPitch) {
    PitchContext context;
    // The constant window has energy but no period. It has to give exact zeros like silence, not a
    // pitch with false clarity.
    for (float value : {0.0f, 0.3f}) {
        std::vector<float> x(4096, value);
        auto [f, c] = detect_pitch(context, x);
        EXPECT_EQ(f, 0.0f);
        EXPECT_EQ(c, 0.0f);
    }
}

TEST(TakePitch, SineGivesItsFrequencyWithHighClarity) {
    PitchContext context;
    for (double hz : {110.0, 440.0, 1234.5}) {
        auto x = tone(hz, 4096);
        auto [f, c] = detect_pitch(context, x);
        // The tolerance is about a third of a cent. The period of 1234.5 Hz is about 38.9 samples,
        // and rounding it to 39 would give 1230.8 Hz, so the estimate must be finer than one
        // sample.
        EXPECT_NEAR(f, hz, hz * 2e-4) << hz;
        EXPECT_GT(c, 0.95f);
    }
    auto take = tone(440.0, 48000);
    auto track = track_pitch(context, take, 0, take.size());
    ASSERT_FALSE(track.empty());
    for (const auto& frame : track) EXPECT_NEAR(frame.pitch, 69.0f, 0.01f);
    EXPECT_EQ(track[1].position, 1440u);
    // windows end by min(to + 2048, L)
    EXPECT_LE(track.back().position + 4096, take.size());
    // Frames step by 1440 samples. The last one starts at 43200 and ends at 47296; one more would
    // end at 48736, past the 48000 samples available.
    EXPECT_GT(track.back().position + 4096 + 1440, take.size());
}

TEST(TakePitch, LowToneUsesTheLongWindowOnlyWhenTheTakeHoldsIt) {
    PitchContext context;
    const float expected = midi_of(50.0);
    // One period of 50 Hz is 960 samples, so 4096 samples hold little more than four of them and
    // 8192 hold over eight.
    auto take = tone(50.0, 48000);
    auto track = track_pitch(context, take, 0, 20000);
    ASSERT_FALSE(track.empty());
    // Running the detector directly on the first 8192 samples shows which window the tracker took
    // its answer from.
    auto [f2, c2] = detect_pitch(context, std::span<const float>(take).subspan(0, 8192));
    EXPECT_NEAR(track[0].pitch, midi_of(f2), 1e-4f);
    EXPECT_NEAR(track[0].pitch, expected, 0.05f);

    // Fewer than 8192 samples from the window: the 4096-sample answer stands.
    auto short_take = tone(50.0, 6000);
    auto short_track = track_pitch(context, short_take, 0, short_take.size());
    // Windows at 0 and 1440 fit into 6000 samples; one at 2880 would need 6976.
    ASSERT_EQ(short_track.size(), 2u);
    auto [f, c] = detect_pitch(context, std::span<const float>(short_take).subspan(0, 4096));
    // A frame whose clarity is 0.5 or less is kept in the track with NaN as its pitch, so either
    // outcome is accepted here according to what the detector reports.
    if (c > 0.5f && f > 0.0f)
        EXPECT_NEAR(short_track[0].pitch, midi_of(f), 1e-4f);
    else
        EXPECT_TRUE(std::isnan(short_track[0].pitch));
}

TEST(TakePitch, HighToneIsConfirmedByTheShortWindow) {
    PitchContext context;
    auto take = tone(1000.0, 20000);
    auto track = track_pitch(context, take, 0, 8000);
    ASSERT_FALSE(track.empty());
    // The tracked pitch must equal the answer of the 1024-sample window at the same position, not
    // merely lie near 1000 Hz.
    auto [f3, c3] = detect_pitch(context, std::span<const float>(take).subspan(0, 1024));
    ASSERT_GT(c3, 0.5f);
    EXPECT_FLOAT_EQ(track[0].pitch, midi_of(f3));
    EXPECT_NEAR(track[0].pitch, midi_of(1000.0), 0.02f);
}

TEST(TakePitch, SpanPastTheLastWindowGivesNoFrames) {
    PitchContext context;
    auto take = tone(440.0, 10000);
    // The limit is inclusive: a window from 5904 ends exactly at 10000 and counts, while one from
    // 5905 would end at 10001.
    EXPECT_TRUE(track_pitch(context, take, 10000 - 4095, 10000).empty());
    EXPECT_EQ(track_pitch(context, take, 10000 - 4096, 10000).size(), 1u);
}

TEST(TakePitch, WarmContextTracksWithoutAllocating) {
    if (!testing::rt_check_available()) GTEST_SKIP();
    PitchContext context;
    auto take = tone(1000.0, 30000);
    // The low tone brings in the 8192-sample window and the high one the 1024-sample window, so
    // all three sizes have been used once before counting starts.
    auto low = tone(50.0, 30000);
    (void)track_pitch(context, low, 0, 20000);
    (void)track_pitch(context, take, 0, 20000);
    std::pair<float, float> result;
    // Everything that allocates, such as the takes and the tracks, has to come before this line;
    // only detect_pitch runs while allocations are counted.
    testing::RtScope scope;
    for (std::size_t n : {1024u, 4096u, 8192u}) result = detect_pitch(context, std::span<const float>(take).subspan(0, n));
    EXPECT_TRUE(scope.counts().clean());
    EXPECT_GT(result.second, 0.5f);
}

TEST(Levels, PercentileTable) {
    // The values are unsorted on purpose. The 25th percentile has rank 0.25 * 3 = 0.75, which lies
    // between 1 and 2 and gives 1.75; 150 is treated as 100.
    const std::vector<float> v = {4.0f, 1.0f, 3.0f, 2.0f};
    struct Case {
        float p, expected;
    } cases[] = {{0, 1.0f}, {50, 2.5f}, {100, 4.0f}, {150, 4.0f}, {25, 1.75f}};
    for (auto c : cases) EXPECT_FLOAT_EQ(percentile(v, c.p), c.expected) << c.p;
    EXPECT_EQ(percentile({}, 50), 0.0f);
}

TEST(Levels, EnvelopeFramesAndMono) {
    // 479 samples are one short of a frame. In the next case the 100 samples after the second
    // frame are dropped.
    EXPECT_TRUE(level_envelope(std::vector<float>(479, 1.0f)).empty());
    auto env = level_envelope(std::vector<float>(960 + 100, 0.5f));
    ASSERT_EQ(env.size(), 2u);
    EXPECT_NEAR(env[0], 10.0 * std::log10(0.25), 1e-4);
    EXPECT_NEAR(env[1], 10.0 * std::log10(0.125), 1e-4);  // the frame after the last counts as silent
    EXPECT_FLOAT_EQ(level_envelope(std::vector<float>(480, 0.0f))[0], -140.0f);

    EXPECT_TRUE(mix_to_mono({}).empty());
    // The third sample has no partner in the other channel and is dropped; the rest are averaged.
    auto mono = mix_to_mono({{1.0f, 2.0f, 3.0f}, {3.0f, 0.0f}});
    EXPECT_EQ(mono, (std::vector<float>{2.0f, 1.0f}));
}

TEST(TakeLoading, FormAndRefusals) {
    auto same = take_form({tone(440, 4800), tone(440, 4800)}, 48000, "a.wav");
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), 1u);
    // Channels after the second are discarded, and at 48000 Hz the second comes through unchanged.
    auto four = take_form({tone(440, 4800), tone(220, 4800), tone(110, 4800), tone(55, 4800)}, 48000, "b.wav");
    ASSERT_TRUE(four);
    EXPECT_EQ(four->size(), 2u);
    EXPECT_EQ((*four)[1], tone(220, 4800));
    auto empty = take_form({{}}, 48000, "c.wav");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "c.wav has no audio");
    EXPECT_FALSE(take_over_limit(86'400'000));
    // Three samples over 30 minutes still pass, because floats near 86.4 million are 8 apart and
    // the count rounds back to the limit. The next case is a full second over.
    EXPECT_FALSE(take_over_limit(86'400'003));  // 32-bit float length
    EXPECT_TRUE(take_over_limit(86'448'000));

    const auto dir = std::filesystem::temp_directory_path() / "quelvor-listen-load";
    // A failed ASSERT returns before the cleanup at the end, so files from an earlier run may
    // still be there.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(write_flac(dir / "t.flac", {tone(440, 44100), tone(440, 44100)}, 44100));
    auto loaded = load_take_audio(dir / "t.flac");
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->size(), 1u);
    // One second at 44100 Hz has to be 48000 samples after loading.
    EXPECT_EQ((*loaded)[0].size(), 48000u);
    EXPECT_FALSE(load_take_audio(dir / "missing.flac"));
    std::filesystem::remove_all(dir);
}

TEST(NoteFinding, ShortAndSilentTakes) {
    // 5759 samples make 11 whole frames, one fewer than needed. The early return leaves every
    // result at its default, so even full-scale samples are not flagged as clipped.
    std::vector<float> clipping(5759, 1.0f);
    auto heard = find_single_notes(clipping);
    EXPECT_TRUE(heard.notes.empty());
    EXPECT_TRUE(heard.unclear_at.empty());
    EXPECT_EQ(heard.floor_db, 0.0f);
    EXPECT_FALSE(heard.clipped);

    auto silent = find_single_notes(std::vector<float>(48000 * 3, 0.0f));
    EXPECT_TRUE(silent.notes.empty());
    EXPECT_TRUE(silent.unclear_at.empty());
    EXPECT_FLOAT_EQ(silent.floor_db, -140.0f);
}

TEST(NoteFinding, LoneSineBetweenSilences) {
    TakeWriter take;
    take.silence(0.5);
    take.sine(69, 1.0, 0.5f);
    take.silence(0.5);
    auto heard = find_single_notes(take.samples);
    ASSERT_EQ(heard.notes.size(), 1u);
    const HeardNote& n = heard.notes[0];
    EXPECT_EQ(n.note, 69);
    EXPECT_NEAR(n.cents, 0.0f, 2.0f);
    EXPECT_EQ(n.ending, "gap");
    EXPECT_TRUE(n.sustains);
    EXPECT_FALSE(n.reattacks);
    EXPECT_NEAR(n.peak_db, 20.0 * std::log10(0.5), 0.05);
    EXPECT_NEAR(n.seconds, 1.0f, 0.05f);
    // starts 1 ms before the first envelope frame above the gate
    auto env = level_envelope(take.samples);
    // Repeats the gate formula of find_single_notes, so the two have to be changed together.
    const float gate = std::max(percentile(env, 5) + 12.0f, *std::max_element(env.begin(), env.end()) - 55.0f);
    std::size_t first = 0;
    while (env[first] <= gate) ++first;
    EXPECT_EQ(n.start, first * 480 - 48);
    EXPECT_FALSE(heard.clipped);
}

TEST(NoteFinding, PluckedNotesAtSeveralPitchesAndLevels) {
    TakeWriter take;
    const int notes[] = {40, 52, 57, 64, 71, 76};
    // The quietest pluck, 0.1 after 0.6, is about 15.6 dB down. That is within the 25 dB allowed
    // so soon after a louder note.
    const float amps[] = {0.8f, 0.3f, 0.6f, 0.1f, 0.5f, 0.25f};
    take.silence(0.3);
    for (int i = 0; i < 6; ++i) {
        take.pluck(notes[i], 1.2, amps[i]);
        take.silence(0.4);
    }
    auto heard = find_single_notes(take.samples);
    ASSERT_EQ(heard.notes.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(heard.notes[i].note, notes[i]) << i;
        EXPECT_NEAR(heard.notes[i].peak_db, 20.0 * std::log10(amps[i]), 0.5) << i;
        EXPECT_EQ(heard.notes[i].ending, "gap");
    }
    EXPECT_LT(heard.notes[3].level_db, heard.notes[2].level_db);
}

TEST(NoteFinding, LegatoChangeSplitsButAnOctaveJumpDoesNot) {
    // phase-continuous changes of note at a constant level
    auto joined = [](int second) {
        std::vector<float> x(24000, 0.0f);
        double phase = 0.0;
        for (std::size_t i = 0; i < 96000; ++i) {
            // Adding up the phase avoids a click at the change, which could otherwise pass for an
            // attack. The 240-sample fades do the same for the two ends.
            phase += 6.283185307179586 * testing::midi_hz(i < 48000 ? 60 : second) / 48000.0;
            const float fade = float(std::min<std::size_t>({i, 96000 - i, 240})) / 240.0f;
            x.push_back(0.4f * fade * float(std::sin(phase)));
        }
        x.resize(x.size() + 24000, 0.0f);
        return x;
    };
    const std::size_t change = 24000 + 48000;
    auto x = joined(67);
    auto heard = find_single_notes(x);
    ASSERT_EQ(heard.notes.size(), 2u);
    EXPECT_EQ(heard.notes[0].note, 60);
    EXPECT_EQ(heard.notes[0].ending, "legato");
    EXPECT_EQ(heard.notes[1].note, 67);
    EXPECT_EQ(heard.notes[1].ending, "gap");
    // A note's start is moved 48 samples ahead of its boundary but its end is not, so joined notes
    // overlap by 48.
    EXPECT_EQ(heard.notes[0].end, heard.notes[1].start + 48);
    // The boundary is a pitch frame's position. That window has to reach into the new note, and
    // the frame lies at most one 1440-sample step after the change.
    EXPECT_GT(heard.notes[1].start + 48 + 4096, change);
    EXPECT_LE(heard.notes[1].start + 48, change + 1440);

    auto y = joined(72);
    auto octave = find_single_notes(y);
    ASSERT_EQ(octave.notes.size(), 1u);
    // Frames an octave away are left out of the held pitches, so the second half neither splits
    // the note nor shifts its pitch.
    EXPECT_EQ(octave.notes[0].note, 60);
}

TEST(NoteFinding, PluckRingingIntoTheNextEndsWithAnAttack) {
    TakeWriter take;
    take.silence(0.3);
    take.pluck(55, 1.0, 0.2f, 0.99);
    // The second pluck follows with no silence and about 12 dB louder, so the cut has to come from
    // the rise in level and not from the gate.
    take.pluck(62, 1.0, 0.8f, 0.99);
    take.silence(0.5);
    auto heard = find_single_notes(take.samples);
    ASSERT_EQ(heard.notes.size(), 2u);
    EXPECT_EQ(heard.notes[0].note, 55);
    EXPECT_EQ(heard.notes[0].ending, "attack");
    EXPECT_EQ(heard.notes[1].note, 62);
}

TEST(NoteFinding, QuietTailsAndNoiseBursts) {
    // 30 dB below the main sine: too quiet within two seconds of it, but still inside the 45 dB
    // allowed below the loudest frame of the take.
    const float quiet = 0.5f * std::pow(10.0f, -30.0f / 20.0f);
    TakeWriter echo;
    echo.silence(0.3);
    echo.sine(60, 0.8, 0.5f);
    echo.silence(0.5);
    echo.sine(64, 0.5, quiet);
    echo.silence(0.5);
    auto near = find_single_notes(echo.samples);
    ASSERT_EQ(near.notes.size(), 1u);
    // A stretch dropped as a quiet tail is not reported as unclear either.
    EXPECT_TRUE(near.unclear_at.empty());

    TakeWriter later;
    later.silence(0.3);
    later.sine(60, 0.8, 0.5f);
    later.silence(2.2);
    later.sine(64, 0.5, quiet);
    later.silence(0.5);
    auto far = find_single_notes(later.samples);
    ASSERT_EQ(far.notes.size(), 2u);
    EXPECT_EQ(far.notes[1].note, 64);

    TakeWriter burst;
    burst.silence(0.3);
    burst.sine(60, 0.8, 0.3f);
    burst.silence(0.5);
    // Taken before the burst is added, so it is the sample position where the noise begins.
    const std::size_t burst_at = burst.samples.size();
    burst.noise(0.3, 0.5f);
    burst.silence(0.5);
    auto noisy = find_single_notes(burst.samples);
    ASSERT_EQ(noisy.notes.size(), 1u);
    ASSERT_EQ(noisy.unclear_at.size(), 1u);
    EXPECT_NEAR(noisy.unclear_at[0], float(burst_at) / 48000.0f, 0.02f);
}

TEST(NoteFinding, RepeatsFoldOrStandByLevelAndAttack) {
    TakeWriter echo;
    echo.silence(0.3);
    echo.sine(69, 0.5, 0.5f);
    echo.silence(0.05);
    // 20 dB down is not quiet enough to be dropped as a tail, but too weak to count as a new
    // attack, so it extends the first note to about 0.85 s.
    echo.sine(69, 0.3, 0.05f);
    echo.silence(0.5);
    auto folded = find_single_notes(echo.samples);
    ASSERT_EQ(folded.notes.size(), 1u);
    EXPECT_GT(folded.notes[0].seconds, 0.8f);

    TakeWriter again;
    again.silence(0.3);
    again.sine(69, 0.5, 0.5f);
    again.silence(0.05);
    // At equal level the repeat is a full attack with no earlier interval to match, so it stands
    // as a second note.
    again.sine(69, 0.5, 0.5f);
    again.silence(0.5);
    auto separate = find_single_notes(again.samples);
    ASSERT_EQ(separate.notes.size(), 2u);
    EXPECT_EQ(separate.notes[1].note, 69);
}

TEST(NoteFinding, ClippedTakeIsFlagged) {
    TakeWriter take;
    take.silence(0.3);
    take.sine(57, 0.6, 1.0f);
    take.silence(0.3);
    EXPECT_TRUE(find_single_notes(take.samples).clipped);
}

}  // namespace
}  // namespace quelvor
