/*
 * Plays the synth through whole process blocks and checks either the audio it renders or the
 * engine state left behind. Most tests build a Synth, which prepares an engine, applies a
 * parameter map and then feeds blocks of MIDI events while it advances the song position. Pitch is
 * measured from zero crossings, while voice, modulation and smoothing rules are read straight from
 * the engine's fields. The last tests cover the factory, filter stability under automation, and
 * processing without allocations, frees or locks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/osc.h"
#include "dsp/vasp/output.h"
#include "services/tempo/tempo_map.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

// ch counts from 0 and must stay below 16, or it would run into the message type bits. at is the
// frame within the block.
MidiEvent note_on(std::uint8_t note, std::uint8_t vel = 100, std::uint8_t ch = 0, std::uint32_t at = 0) {
    return {at, static_cast<std::uint8_t>(0x90 | ch), note, vel, 3};
}
MidiEvent note_off(std::uint8_t note, std::uint8_t ch = 0, std::uint32_t at = 0) {
    return {at, static_cast<std::uint8_t>(0x80 | ch), note, 0, 3};
}
MidiEvent control(std::uint8_t cc, std::uint8_t value) { return {0, 0xB0, cc, value, 3}; }

// Keeps the engine together with the full parameter map, because an apply-parameters call resets
// every row whose key is missing.
struct Synth {
    VaspEngine e = new_vasp();
    ParamMap params;
    std::vector<float> left, right;
    std::uint64_t position = 0;
    double tempo = 120.0;
    bool playing = false;

    // Prepare comes before the first apply. No voice sounds yet, so the values given here take
    // effect at once, without gliding.
    explicit Synth(ParamMap p = {}, float rate = 48000.0f) : params(std::move(p)) {
        vasp_prepare(e, rate, 1024);
        vasp_apply_params(e, params);
    }
    // Applies the whole map again, not just the one key, so that earlier settings survive.
    void set(const std::string& key, double value) {
        params[key] = value;
        vasp_apply_params(e, params);
    }
    // Renders one block and replaces left and right, so afterwards they hold only this block. The
    // events belong to this block alone.
    void run(std::size_t frames, std::vector<MidiEvent> events = {}) {
        left.assign(frames, 0.0f);
        right.assign(frames, 0.0f);
        ProcessContext ctx;
        ctx.events = events;
        ctx.position = position;
        ctx.tempo = tempo;
        ctx.playing = playing;
        ctx.sample_rate = e.sample_rate;
        vasp_process(e, left.data(), frames, right.data(), frames, ctx);
        position += frames;
    }
    // Runs in host blocks of 256.
    void run_long(std::size_t frames) {
        // run overwrites its buffers, so the blocks are collected here and put back at the end.
        // 48000 frames make 187 blocks of 256 and a last one of 128.
        std::vector<float> l, r;
        for (std::size_t done = 0; done < frames; done += 256) {
            run(std::min<std::size_t>(256, frames - done));
            l.insert(l.end(), left.begin(), left.end());
            r.insert(r.end(), right.begin(), right.end());
        }
        left = std::move(l);
        right = std::move(r);
    }
    // Finds the first slot in use with this note. Released and stolen voices count too, so callers
    // check the state as well. The pointer stays good across blocks as long as the voice vector is
    // not resized.
    VaspVoice* playing_note(std::uint8_t note) {
        for (VaspVoice& v : e.voices)
            if (v.state != VoiceState::free && v.note == note) return &v;
        return nullptr;
    }
    int count(VoiceState s) const {
        int n = 0;
        for (const VaspVoice& v : e.voices) n += v.state == s;
        return n;
    }
};

// Frequency from the rising zero crossings of the second half, interpolated.
double measured_frequency(const std::vector<float>& x, double rate) {
    // Only the second half counts, which leaves out the attack. A step from -0.1 to 0.3 crosses at
    // -0.1 / -0.4 = 0.25 of a sample. The method needs one rising crossing per cycle and returns 0
    // when it finds fewer than two.
    std::vector<double> crossings;
    for (std::size_t i = x.size() / 2; i + 1 < x.size(); ++i)
        if (x[i] <= 0.0f && x[i + 1] > 0.0f) crossings.push_back(static_cast<double>(i) + x[i] / (x[i] - x[i + 1]));
    if (crossings.size() < 2) return 0.0;
    return rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
}

// Without random phase and soft clipping a render repeats exactly and keeps the oscillator's own
// waveform. Every other row plays its default.
ParamMap sine_patch() { return {{"osc1_phase_rand", 0.0}, {"soft_clip", 0.0}}; }

TEST(VaspEngine, RenderedNotesSoundAtTheirPitch) {
    struct Case { const char* what; std::uint8_t note; ParamMap extra; std::vector<MidiEvent> before; double hz; };
    // Octave and fifth is 60 + 12 + 7 = note 79; transpose and fine is 69 - 12 + 0.5 = 57.5. The
    // largest bend message is 16383 - 8192 = 8191 out of 8192, so it falls just short of two
    // semitones and the last frequency carries a small correction.
    const std::vector<Case> cases = {
        {"A4", 69, {}, {}, 440.0},
        {"C4", 60, {}, {}, 261.6256},
        {"octave and fifth", 60, {{"osc1_octave", 1}, {"osc1_semi", 7}}, {}, 783.9909},
        {"transpose and fine", 69, {{"pitch", -12}, {"fine", 50}}, {}, 226.4465},
        {"full bend up", 69, {}, {{0, 0xE0, 0x7F, 0x7F, 3}}, 493.8833 * std::pow(2.0, -1.0 / 8192.0 * 2.0 / 12.0)},
    };
    for (const Case& c : cases) {
        ParamMap p = sine_patch();
        for (auto& [k, v] : c.extra) p[k] = v;
        Synth s(p);
        if (!c.before.empty()) {
            s.run(256, c.before);
            s.run_long(48000);  // the bend is smoothed
        }
        s.run(16, {note_on(c.note)});
        s.run_long(24000);
        // The tolerance is relative: at 440 Hz it allows 0.0088 Hz, about 0.03 cents.
        EXPECT_NEAR(measured_frequency(s.left, 48000.0), c.hz, c.hz * 2e-5) << c.what;
        EXPECT_GT(*std::max_element(s.left.begin(), s.left.end()), 0.05f) << c.what;
    }
}

// Each render lasts half a second whatever the rate, so a phase step not scaled to the sample rate
// would show up as a wrong pitch.
TEST(VaspEngine, PitchHoldsAtOtherRates) {
    for (float rate : {44100.0f, 96000.0f, 192000.0f}) {
        Synth s(sine_patch(), rate);
        s.run(16, {note_on(69)});
        s.run_long(static_cast<std::size_t>(rate / 2));
        EXPECT_NEAR(measured_frequency(s.left, rate), 440.0, 0.01) << rate;
    }
}

TEST(VaspEngine, UnisonCopiesAreDetunedAndSpread) {
    // Two copies at width 1: the upper copy alone on the left, the lower on the right.
    Synth s({{"osc1_unison", 2}, {"osc1_detune", 1}, {"osc1_width", 1}, {"osc1_phase_rand", 0}, {"soft_clip", 0}});
    s.run(16, {note_on(69)});
    s.run_long(48000);
    // One semitone as a short series: 1 + 0.05776 + 0.00167 = 1.05943, against 1.05946 for the
    // exact ratio. At 440 Hz the dropped term is worth about 0.014 Hz, which is inside the
    // tolerance of 0.02.
    const double h = std::log(2.0) / 12.0;
    EXPECT_NEAR(measured_frequency(s.left, 48000.0), 440.0 * (1.0 + h + h * h / 2.0), 0.02);
    EXPECT_NEAR(measured_frequency(s.right, 48000.0), 440.0 * (1.0 - h + h * h / 2.0), 0.02);
}

// A vibrato moves the pitch every control block and the oscillator keeps a
// table level for pitches between two it has seen: every block's level is
// the one its own pitch gives (notes whose vibrato crosses a level's step and
// notes inside a level).
TEST(VaspEngine, VibratoKeepsEachBlocksTableLevel) {
    for (const std::uint8_t note : {72, 66, 79, 60}) {
        SCOPED_TRACE(::testing::Message() << "note " << int(note));
        const auto to = vasp_mod_destinations();
        // Destination numbers start at 1, so the index found needs one added.
        const auto fine = std::find(to.begin(), to.end(), vasp_row::fine) - to.begin() + 1;
        Synth s({{"osc1_unison", 5}, {"osc1_detune", 0.3}, {"mod1_src", 5}, {"mod1_dst", static_cast<double>(fine)},
                 {"mod1_amt", 0.2}, {"lfo1_rate", 7}});
        s.run(16, {note_on(note)});
        VaspVoice* v = s.playing_note(note);
        ASSERT_NE(v, nullptr);
        std::set<std::size_t> seen;
        std::size_t wrong = 0;
        // 3000 blocks of 16 frames are one second, or seven cycles of the 7 Hz vibrato. 16 frames
        // is also the control block at 48 kHz, so each pass sees exactly one pitch update.
        for (int b = 0; b < 3000; ++b) {
            s.run(16);
            const VaspOscState& o = v->osc[0];
            const float d = vasp_voice_value(s.e, *v, vasp_row::osc(0) + vasp_row::osc_detune);
            // The level has to suit the highest unison copy. 0.06 lies just above the 0.0595 by
            // which one semitone raises a frequency, so at detune 0.3 the factor is 1.018. The cap
            // keeps the result below half a cycle per sample.
            const double cycles =
                std::min(static_cast<double>((1.0f + 0.06f * d) * o.memo_freq / s.e.sample_rate), 0.49);
            const std::size_t want = table_level(cycles);
            wrong += o.memo_table_level != want;
            seen.insert(want);
        }
        EXPECT_EQ(wrong, 0u);
        // Proves that the vibrato really moves between two levels; without this check the loop
        // could pass on a pitch that stays inside one.
        if (note == 72) {
            EXPECT_EQ(seen.size(), 2u);  // its vibrato crosses a step
        }
    }
}

TEST(VaspEngine, UserTablesAndFramePositions) {
    // Two frames: a full sine and silence, so the position sets the level.
    std::vector<FrameSpectrum> frames(2);
    frames[0].bins[1] = {0.0f, -1.0f};
    auto table = std::make_shared<const Wavetable>(build_wavetable(frames));
    auto peak_at = [&](const char* table_key, double slot, const char* pos_key, double pos, const char* on_key) {
        Synth s;
        // Has to come before the set calls, since the next apply fetches the tables. Slot 161 is
        // the second entry, 161 - 160 = 1.
        vasp_set_user_tables(s.e, {nullptr, table, nullptr}, 7);
        // Switched off first, so that the line below can switch osc1 back on when it is the
        // oscillator under test.
        s.set("osc1_on", 0);
        s.set(on_key, 1);
        s.set(table_key, slot);
        s.set(pos_key, pos);
        s.set("soft_clip", 0);
        s.run(16, {note_on(69, 127)});
        s.run_long(4800);
        float peak = 0.0f;
        // Starts 50 ms into the long render, past the attack.
        for (std::size_t i = 2400; i < s.left.size(); ++i) peak = std::max(peak, std::fabs(s.left[i]));
        return peak;
    };
    const float full = peak_at("osc3_table", 161, "osc3_pos", 0.0, "osc3_on");
    EXPECT_GT(full, 0.1f);
    // Positions blend linearly between the sine frame and the silent one: 0.5 leaves half the
    // peak, and 0.25 below leaves three quarters.
    EXPECT_NEAR(peak_at("osc3_table", 161, "osc3_pos", 0.5, "osc3_on"), full * 0.5f, full * 0.01f);
    EXPECT_LT(peak_at("osc3_table", 161, "osc3_pos", 1.0, "osc3_on"), 1e-6f);
    EXPECT_NEAR(peak_at("osc2_table", 161, "osc2_pos", 0.25, "osc2_on"), full * 0.75f, full * 0.01f);
    // An empty user slot plays the fallback table.
    EXPECT_GT(peak_at("osc1_table", 162, "osc1_pos", 1.0, "osc1_on"), 0.1f);
}

TEST(VaspEngine, OscillatorsTwoAndThreeAndTheSubSoundToo) {
    Synth s({{"osc1_on", 0}, {"sub_on", 1}, {"sub_octave", -1}, {"soft_clip", 0}});
    s.run(16, {note_on(69)});
    s.run_long(24000);
    // The sub plays an octave below note 69, which is note 57 at 220 Hz.
    EXPECT_NEAR(measured_frequency(s.left, 48000.0), 220.0, 0.01);
    Synth t({{"osc1_on", 0}, {"osc3_on", 1}, {"osc3_semi", 12}, {"osc3_phase_rand", 0}, {"soft_clip", 0}});
    t.run(16, {note_on(57)});
    t.run_long(24000);
    // 57 plus 12 semitones is note 69, so oscillator 3 must sound at 440 Hz.
    EXPECT_NEAR(measured_frequency(t.left, 48000.0), 440.0, 0.01);
}

TEST(VaspEngine, PolyStealsTheOldestHeldVoice) {
    Synth s({{"voices", 2}});
    s.run(64, {note_on(60)});
    s.run(64, {note_on(62)});
    s.run(64, {note_on(64)});
    // The stolen voice is still found by its note, because it stays in use until its fade has
    // ended.
    ASSERT_NE(s.playing_note(60), nullptr);
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::stolen);
    EXPECT_EQ(s.playing_note(62)->state, VoiceState::held);
    EXPECT_EQ(s.playing_note(64)->state, VoiceState::held);
    // There are 40 slots for a limit of 2 voices, so the new note starts in a free slot while the
    // stolen one fades out.
    EXPECT_NE(s.playing_note(64), &s.e.voices[0]);  // not reused for the new note
    s.run(256);  // a stolen voice fades within 4 ms
    EXPECT_EQ(s.playing_note(60), nullptr);
    EXPECT_EQ(s.count(VoiceState::held), 2);
}

TEST(VaspEngine, PolyStealsAReleasingVoiceBeforeAHeldOne) {
    // The long release keeps note 60 in use after its note-off, so the third note finds both
    // allowed voices taken.
    Synth s({{"voices", 2}, {"env1_release_ms", 2000}});
    s.run(64, {note_on(60)});
    s.run(64, {note_on(62)});
    s.run(64, {note_off(60)});
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::released);
    s.run(64, {note_on(64)});
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::stolen);
    EXPECT_EQ(s.playing_note(62)->state, VoiceState::held);
}

TEST(VaspEngine, VoiceLimitBelowOneActsAsOne) {
    Synth s;
    // Set through a single-row change, which goes through the same clamp as apply-parameters.
    vasp_set_param(s.e, vasp_row::voices, 0.0);  // clamped to the row's minimum
    s.run(64, {note_on(60)});
    s.run(64, {note_on(61)});
    EXPECT_EQ(s.count(VoiceState::held), 1);
}

TEST(VaspEngine, LegatoSlidesAndReturnsWithoutRetrigger) {
    Synth s({{"mode", 2}, {"env1_attack_ms", 5}, {"env1_decay_ms", 50}, {"env1_sustain", 0.5}});
    s.run(64, {note_on(60)});
    // 4800 frames are 100 ms, longer than the 55 ms of attack and decay, so the envelope has
    // settled in its sustain stage.
    s.run(4800);
    // The first note on a fresh engine takes slot 0, and the reference follows that one voice
    // through the whole test.
    VaspVoice& v = s.e.voices[0];
    ASSERT_EQ(v.env[0].stage, EnvStage::sustain);
    s.run(64, {note_on(62)});
    EXPECT_EQ(v.note, 62);
    EXPECT_EQ(v.env[0].stage, EnvStage::sustain);
    EXPECT_EQ(s.count(VoiceState::held), 1);
    // Releasing the newer note falls back to the one still held underneath. A retrigger would put
    // the envelope back into its attack stage.
    s.run(64, {note_off(62)});
    EXPECT_EQ(v.note, 60);
    EXPECT_EQ(v.state, VoiceState::held);
    EXPECT_EQ(v.env[0].stage, EnvStage::sustain);
    s.run(64, {note_off(60)});
    EXPECT_EQ(v.state, VoiceState::released);
}

TEST(VaspEngine, MonoRetriggersOnEveryChange) {
    Synth s({{"mode", 1}, {"env1_attack_ms", 5}, {"env1_decay_ms", 50}, {"env1_sustain", 0.5}});
    s.run(64, {note_on(60)});
    s.run(4800);
    VaspVoice& v = s.e.voices[0];
    // 16 frames are a third of a millisecond of a 5 ms attack, so a restarted envelope must still
    // be in that stage.
    s.run(16, {note_on(62)});
    EXPECT_EQ(v.note, 62);
    EXPECT_EQ(v.env[0].stage, EnvStage::attack);
    EXPECT_GT(v.env[0].level, 0.4f);  // from the level reached, not from 0
    s.run(4800);
    s.run(16, {note_off(62)});
    EXPECT_EQ(v.note, 60);
    EXPECT_EQ(v.env[0].stage, EnvStage::attack);
    s.run(16, {note_off(60)});
    EXPECT_EQ(v.state, VoiceState::released);
}

// Slot 0 is still fading out when the mono note claims it. If the fade were not put back to 1, the
// new note would start quiet and carry on fading.
TEST(VaspEngine, AStolenSlotTakenOverInMonoPlaysAtFullLevel) {
    Synth s({{"voices", 1}});
    s.run(16, {note_on(60)});
    s.run(16, {note_on(62)});  // slot 0 (note 60) fades out
    ASSERT_EQ(s.e.voices[0].state, VoiceState::stolen);
    s.set("mode", 1);
    s.run(16, {note_on(64)});
    EXPECT_EQ(s.e.voices[0].state, VoiceState::held);
    EXPECT_EQ(s.e.voices[0].note, 64);
    EXPECT_EQ(s.e.voices[0].fade, 1.0f);
}

TEST(VaspEngine, SustainPedal) {
    Synth s;
    // The pedal event comes first in the list, so the pedal is already down when the note starts.
    s.run(64, {control(64, 127), note_on(60)});
    s.run(64, {note_off(60)});
    // The key is up but the pedal holds the voice; only the pedal's release below lets it go.
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::held);
    s.run(64, {control(64, 0)});
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::released);

    Synth t;
    t.run(64, {note_on(62), control(64, 0)});  // pedal up without having been down
    EXPECT_EQ(t.playing_note(62)->state, VoiceState::held);
    t.run(64, {control(64, 100), note_on(64), control(123, 0)});  // all notes off beats the pedal
    EXPECT_EQ(t.count(VoiceState::held), 0);
    EXPECT_FALSE(t.e.pedal);
}

TEST(VaspEngine, VelocityZeroIsANoteOff) {
    Synth s;
    s.run(64, {note_on(60)});
    s.run(64, {note_on(60, 0)});
    EXPECT_EQ(s.playing_note(60)->state, VoiceState::released);
}

TEST(VaspEngine, GlideLegatoInPoly) {
    Synth s({{"glide_ms", 200}, {"glide_legato", 1}});
    s.run(64, {note_on(60)});
    // The first note has nothing to slide from, so it starts on its own pitch even with glide on.
    EXPECT_EQ(s.playing_note(60)->pitch, 60.0f);
    s.run(16, {note_on(67)});
    VaspVoice* v = s.playing_note(67);
    ASSERT_NE(v, nullptr);
    // The glide is linear: 7 semitones in 200 ms is 0.035 per millisecond, and 16 frames last a
    // third of a millisecond, so the pitch has moved by about 0.0117.
    EXPECT_NEAR(v->pitch, 60.0f + 7.0f / 200.0f * (16.0f / 48.0f), 1e-4f);
    // Completes 100 ms, half of the glide, where the pitch is halfway between 60 and 67.
    s.run(4800 - 16);
    EXPECT_NEAR(v->pitch, 63.5f, 0.01f);
    s.run(9600);
    // Tests for exact equality, so the glide must land on the note instead of creeping towards it.
    EXPECT_EQ(v->pitch, 67.0f);
}

TEST(VaspEngine, NoteWithSilentSustainEndsWhileHeld) {
    Synth s({{"env1_attack_ms", 1}, {"env1_decay_ms", 20}, {"env1_sustain", 0}});
    s.run(64, {note_on(60)});
    // 50 ms is well past the 21 ms of attack and decay. With a sustain of 0 nothing is left to
    // hear, so the slot must be free without any note-off.
    s.run(2400);
    EXPECT_EQ(s.count(VoiceState::free), 40);
}

TEST(VaspEngine, MpeBendReachesOnlyItsChannel) {
    Synth s(sine_patch());
    // Status 0xE3 is a pitch bend on channel 3, counted from 0. It must leave the bend of channel
    // 0 at zero.
    s.run(64, {note_on(60, 100, 0), note_on(64, 100, 3), {0, 0xE3, 0x7F, 0x7F, 3}});
    s.run(64);
    EXPECT_EQ(s.e.channel_bend[0], 0.0f);
    EXPECT_NEAR(s.e.channel_bend[3], 8191.0f / 8192.0f, 1e-6f);
    // Pressure on the channel is cleared by its next note; channel 0 keeps the aftertouch.
    s.run(16, {{0, 0xD3, 90, 0, 3}, {0, 0xD0, 50, 0, 3}});
    // 90 / 127 is about 0.709.
    EXPECT_GT(s.e.channel_pressure[3], 0.7f);
    s.run(16, {note_on(67, 100, 3), note_on(69, 100, 0)});
    EXPECT_EQ(s.e.channel_pressure[3], 0.0f);
    // Pressure on channel 0 goes to the global aftertouch, which a new note does not clear: 50 /
    // 127 is about 0.394.
    EXPECT_NEAR(s.e.aftertouch_target, 50.0f / 127.0f, 1e-6f);
}

// Needs a non-empty buffer, since the sum is divided by the sample count.
double rms(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST(VaspEngine, FilterRoutingAndBalance) {
    struct Case { const char* what; ParamMap extra; bool loud; };
    const std::vector<Case> cases = {
        {"filter 1 closed", {{"osc1_route", 0}}, false},
        {"serial feeds filter 2's bus past filter 1", {{"osc1_route", 1}}, true},
        {"parallel, balance 0: filter 1 only", {{"osc1_route", 1}, {"routing", 1}, {"filter_balance", 0}}, false},
        {"parallel, balance 0.5: both", {{"osc1_route", 1}, {"routing", 1}, {"filter_balance", 0.5}}, true},
        {"serial, filter 2 on, balance 0: filter 1 only",
         {{"osc1_route", 1}, {"filter2_on", 1}, {"filter_balance", 0}}, false},
        {"direct skips the filters", {{"osc1_route", 3}}, true},
        {"dry skips the filters", {{"osc1_route", 4}}, true},
            };
    for (const Case& c : cases) {
        // With the cutoff at 20 Hz, more than four octaves below the 440 Hz note, whatever passes
        // through filter 1 almost vanishes. Loudness therefore tells which path a route takes. The
        // two limits, 0.05 and 0.002, lie 28 dB apart, so a case cannot satisfy both.
        ParamMap p = {{"filter1_on", 1}, {"filter1_cutoff", 20}, {"filter1_type", 1}, {"soft_clip", 0}};
        for (auto& [k, v] : c.extra) p[k] = v;
        Synth s(p);
        s.run(16, {note_on(69)});
        s.run_long(9600);
        if (c.loud)
            EXPECT_GT(rms(s.left), 0.05) << c.what;
        else
            EXPECT_LT(rms(s.left), 0.002) << c.what;
    }
}

TEST(VaspEngine, FmAndRingReadASwitchedOffSource) {
    auto render = [](ParamMap p) {
        p["osc1_phase_rand"] = 0;
        p["soft_clip"] = 0;
        Synth s(p);
        s.run(16, {note_on(57)});
        s.run_long(4800);
        return s;
    };
    // Warps 6 and 7 are the two that read another oscillator.
    for (int warp : {6, 7}) {
        Synth plain = render({{"osc1_warp", warp}, {"osc1_warp_amt", 0.0}});
        Synth warped = render({{"osc1_warp", warp}, {"osc1_warp_amt", 0.7}, {"osc2_semi", 7}});
        // Oscillator 2 is not switched on here and must still be rendered as the modulator.
        EXPECT_TRUE(warped.e.modulator_needed[1]);
        EXPECT_FALSE(warped.e.modulator_needed[0]);
        double diff = 0.0;
        for (std::size_t i = 0; i < plain.left.size(); ++i) diff += std::fabs(plain.left[i] - warped.left[i]);
        EXPECT_GT(diff / static_cast<double>(plain.left.size()), 0.01) << warp;
    }
}

TEST(VaspEngine, NoiseColours) {
    // Mean squared step between samples: dark noise moves slowly, thin noise fast.
    auto roughness = [](double colour, int type) {
        // Only the noise sounds. The ratio returned below does not depend on loudness, so the
        // colours can be compared directly.
        Synth s({{"osc1_on", 0}, {"noise_on", 1}, {"noise_type", type}, {"noise_color", colour}, {"noise_width", 0}});
        s.run(16, {note_on(60)});
        s.run_long(9600);
        double d = 0.0, e = 0.0;
        for (std::size_t i = 1; i < s.left.size(); ++i) {
            d += std::pow(s.left[i] - s.left[i - 1], 2.0);
            e += static_cast<double>(s.left[i]) * s.left[i];
            EXPECT_EQ(s.left[i], s.right[i]);  // width 0 is mono
        }
        EXPECT_GT(e, 0.0);
        return d / e;
    };
    const double white = roughness(0.0, 0);
    // For independent samples the mean squared difference is twice the mean square, hence 2.
    EXPECT_NEAR(white, 2.0, 0.2);  // independent samples
    EXPECT_LT(roughness(-1.0, 0), white * 0.1);
    EXPECT_GT(roughness(1.0, 0), white);
    EXPECT_LT(roughness(0.0, 1), white);       // pink
    EXPECT_LT(roughness(0.0, 2), white * 0.1); // brown
    EXPECT_LT(roughness(0.0, 3), white);       // digital holds values
}

TEST(VaspModulation, VelocityOpensTheCutoffAcrossItsRange) {
    ParamMap p = {{"filter1_on", 1},    {"filter1_cutoff", 20}, {"mod1_src", 9},
                  {"mod1_dst", 33},     {"mod1_amt", 1}};
    Synth s(p);
    s.run(16, {note_on(60, 127)});
    VaspVoice* v = s.playing_note(60);
    // Row 88 is the filter 1 cutoff, which destination 33 points to. Full velocity and an amount
    // of 1 carry it from 20 Hz to the top of its range.
    EXPECT_NEAR(vasp_voice_value(s.e, *v, 88), 20000.0f, 1.0f);
    Synth t(p);
    t.run(16, {note_on(60, 1)});
    // The row has a logarithmic range of 1000 to 1, so a velocity of 1 / 127 raises 20 Hz by a
    // factor of only 1.056, to about 21.1 Hz.
    EXPECT_NEAR(vasp_voice_value(t.e, *t.playing_note(60), 88), 20.0f * std::pow(1000.0f, 1.0f / 127.0f), 0.01f);
}

TEST(VaspModulation, RoutesAddUpAndClamp) {
    Synth s({{"mod1_src", 9}, {"mod1_dst", 4}, {"mod1_amt", 0.6}, {"mod2_src", 9}, {"mod2_dst", 4}, {"mod2_amt", 0.6}});
    s.run(16, {note_on(60, 127)});
    VaspVoice* v = s.playing_note(60);
    // The offsets add up unclamped, 0.6 + 0.6 = 1.2; the limit applies only when the value is
    // read, which then gives the row's maximum of 1.
    EXPECT_NEAR(v->offsets[vasp_row::osc(0) + vasp_row::osc_level], 1.2f, 1e-6f);
    EXPECT_EQ(vasp_voice_value(s.e, *v, vasp_row::osc(0) + vasp_row::osc_level), 1.0f);
    EXPECT_EQ(s.e.voice_route_count, 2u);
}

TEST(VaspModulation, MacrosAndViaSources) {
    Synth s({{"macro1", 1}, {"mod1_src", 15}, {"mod1_dst", 1}, {"mod1_amt", 0.5},
             {"mod2_src", 9}, {"mod2_via", 12}, {"mod2_dst", 10}, {"mod2_amt", 1}});
    s.run(16, {note_on(60, 127)});
    VaspVoice* v = s.playing_note(60);
    EXPECT_NEAR(vasp_voice_value(s.e, *v, vasp_row::osc(0) + vasp_row::osc_pos), 0.5f, 1e-6f);
    // The via source multiplies the route, so full velocity has no effect while the mod wheel
    // stands at 0.
    EXPECT_EQ(v->offsets[vasp_row::osc(1) + vasp_row::osc_pos], 0.0f);  // mod wheel at 0
    s.run(16, {control(1, 127)});
    // 100 ms for the mod wheel to glide to its new value.
    s.run(4800);
    EXPECT_GT(v->offsets[vasp_row::osc(1) + vasp_row::osc_pos], 0.99f);
    EXPECT_TRUE(s.e.source_used[12]);
}

TEST(VaspModulation, SlotsWithoutSourceAmountOrDestinationAreSkipped) {
    // Each of the first four slots lacks one thing: a destination, a source, a destination that
    // exists, an amount. Only the fifth is complete, and since it aims at an effect row it goes to
    // the global list.
    Synth s({{"mod1_src", 9}, {"mod1_dst", 0}, {"mod1_amt", 1},
             {"mod2_src", 0}, {"mod2_dst", 3}, {"mod2_amt", 1},
             {"mod3_src", 9}, {"mod3_dst", 200}, {"mod3_amt", 1},
             {"mod4_src", 9}, {"mod4_dst", 3}, {"mod4_amt", 0},
             {"mod5_src", 5}, {"mod5_dst", 72}, {"mod5_amt", 0.5}});
    EXPECT_EQ(s.e.voice_route_count, 0u);
    ASSERT_EQ(s.e.global_route_count, 1u);
    EXPECT_EQ(s.e.global_routes[0].row, 365);
    EXPECT_TRUE(s.e.lfo_used[0]);
    EXPECT_FALSE(s.e.env_used[1]);
}

TEST(VaspModulation, GlobalRouteMovesTheOutputLevel) {
    Synth s({{"mod1_src", 9}, {"mod1_dst", 46}, {"mod1_amt", -0.5}});
    s.run(16, {note_on(60, 127)});
    EXPECT_NEAR(s.e.level_value, -36.0f, 1e-4f);
    // With no voice sounding the last voice's velocity stays in use.
    s.run(16, {note_off(60)});
    s.run_long(48000);
    EXPECT_NEAR(s.e.sources[9], 1.0f, 1e-6f);
}

TEST(VaspModulation, SmoothedRowsGlideWhileVoicesSound) {
    Synth s;
    const std::size_t row = vasp_row::osc(0) + vasp_row::osc_level;
    s.run(16, {note_on(60)});
    vasp_set_param(s.e, row, 0.2);
    EXPECT_TRUE(s.e.smoothing_pending);
    // A single-row change moves only the target, so the audible value is still the default of 0.7.
    EXPECT_NEAR(s.e.effective[row], 0.7f, 1e-6f);
    s.run(16 * 36);  // 12 ms: about a time constant
    // After one time constant about 37 percent of the step from 0.7 to 0.2 remains: 0.2 + 0.184 =
    // 0.384.
    EXPECT_NEAR(s.e.effective[row], 0.2f + 0.5f * std::exp(-1.0f), 0.02f);
    s.run(48000);
    // Tests for exact equality: smoothing has to finish on the target and then clear its flag, not
    // approach it endlessly.
    EXPECT_EQ(s.e.effective[row], 0.2f);
    EXPECT_FALSE(s.e.smoothing_pending);
    // With nothing sounding an apply jumps.
    Synth t;
    t.set("osc1_level", 0.3);
    EXPECT_EQ(t.e.effective[row], 0.3f);
}

TEST(VaspLfoEngine, SyncedRatesFollowTheTempo) {
    Synth s({{"lfo1_sync", 7}, {"lfo2_sync", 10}, {"lfo3_sync", 0}, {"lfo3_rate", 3.5}});
    s.tempo = 90.0;
    // The block carries the tempo from the context into the engine, where the call below reads it.
    s.run(16);
    vasp_lfo_settings(s.e);
    // 90 bpm is 1.5 beats per second. Setting 7 is one beat per cycle and setting 10 half a beat,
    // which doubles the rate; with sync at 0 the LFO's own rate counts.
    EXPECT_FLOAT_EQ(s.e.lfo_settings[0].rate, 1.5f);
    EXPECT_FLOAT_EQ(s.e.lfo_settings[1].rate, 3.0f);
    EXPECT_FLOAT_EQ(s.e.lfo_settings[2].rate, 3.5f);
}

TEST(VaspLfoEngine, FreeSyncedLfoFollowsTheSongPosition) {
    ParamMap p = {{"lfo1_sync", 7}, {"lfo1_retrig", 0}, {"mod1_src", 5}, {"mod1_dst", 1}, {"mod1_amt", 0.5}};
    auto phase_at = [&](std::uint64_t pos) {
        Synth s(p);
        s.playing = true;
        s.position = pos;
        s.run(16, {note_on(60)});
        return s.e.lfo_states[0].phase;
    };
    // 120 bpm, a quarter note per cycle: half a beat is half a cycle.
    EXPECT_NEAR(phase_at(12000), 0.5f, 1e-4f);
    EXPECT_NEAR(phase_at(12000 + 24000 * 3), 0.5f, 1e-4f);
    EXPECT_NEAR(phase_at(6000), 0.25f, 1e-4f);
    // With a host tempo map the beats come from it: 60 bpm makes 0.25 s a quarter beat.
    {
        TempoMap map;
        // One segment at a steady 60 bpm without an end. At that tempo 12000 frames are a quarter
        // of a beat.
        map.segments.push_back({0.0, 0.0, 60.0, 60.0, std::numeric_limits<double>::infinity()});
        map.meters.push_back({});
        Synth s(p);
        std::vector<MidiEvent> ev = {note_on(60)};
        ProcessContext ctx;
        ctx.events = ev;
        ctx.position = 12000;
        ctx.playing = true;
        ctx.tempo_map = &map;
        std::vector<float> l(16), r(16);
        vasp_process(s.e, l.data(), 16, r.data(), 16, ctx);
        EXPECT_NEAR(s.e.lfo_states[0].phase, 0.25f, 1e-4f);
    }
    // Stopped, it runs freely from where it was.
    Synth s(p);
    s.run(16, {note_on(60)});
    EXPECT_NEAR(s.e.lfo_states[0].phase, 2.0f * 16.0f / 48000.0f, 1e-5f);
}

TEST(VaspLfoEngine, RateModulationOfASyncedLfoMovesTheDivision) {
    // Macro 1 at full moves the sync setting by a tenth of its range. The second route uses LFO 1
    // as its source, which marks the LFO as in use.
    Synth s({{"lfo1_sync", 7}, {"mod1_src", 15}, {"mod1_dst", 68}, {"mod1_amt", 0.1}, {"macro1", 1},
             {"mod2_src", 5}, {"mod2_dst", 1}, {"mod2_amt", 0.1}});
    s.run(16, {note_on(60)});
    s.run(32);
    // One row down the table: 1/4 to 1/4t, 3 Hz at 120 bpm.
    const float before = s.e.lfo_states[0].phase;
    s.run(16);
    // A quarter triplet lasts two thirds of a beat: 2 beats per second divided by 2/3 gives 3 Hz.
    EXPECT_NEAR(s.e.lfo_states[0].phase - before, 3.0f * 16.0f / 48000.0f, 1e-5f);
}

TEST(VaspEngineOps, SetParamIgnoresApplyOnlyRowsAndRaisesFlags) {
    Synth s;
    const float table_before = s.e.raw[vasp_row::osc(0) + vasp_row::osc_table];
    EXPECT_TRUE(vasp_set_param(s.e, vasp_row::osc(0) + vasp_row::osc_table, 5.0));
    EXPECT_EQ(s.e.raw[vasp_row::osc(0) + vasp_row::osc_table], table_before);
    EXPECT_TRUE(vasp_set_param(s.e, 418, 10.0));
    // The value 10 is ignored, since row 418 belongs to the rows that change only through
    // apply-parameters. The call still returns true, as it does for row 9999, which does not
    // exist.
    EXPECT_EQ(s.e.raw[418], 3.0f);
    EXPECT_TRUE(vasp_set_param(s.e, 9999, 1.0));
    EXPECT_TRUE(vasp_set_param(s.e, vasp_row::mode, 1.4));
    EXPECT_EQ(s.e.raw[vasp_row::mode], 1.0f);
    EXPECT_TRUE(s.e.routes_dirty);
    // One processed block recompiles the routes and so clears the flag.
    s.run(16);
    EXPECT_FALSE(s.e.routes_dirty);
    vasp_set_param(s.e, vasp_row::mode, 1.0);  // unchanged: no flag
    EXPECT_FALSE(s.e.routes_dirty);
    vasp_set_param(s.e, 88, 1e9);
    EXPECT_EQ(s.e.raw[88], 20000.0f);
}

TEST(VaspEngineOps, PrepareSetsTheControlBlockAndMeterRate) {
    struct Case { float rate; std::uint32_t control; float point_rate; };
    // 44100 / 120 would be 367.5 frames per meter point, and the whole number 368 gives a little
    // under 120 points a second. The other rates divide evenly.
    for (Case c : {Case{44100, 16, 44100.0f / 368}, Case{48000, 16, 120}, Case{96000, 32, 120},
                   Case{192000, 64, 120}}) {
        VaspEngine e = new_vasp();
        vasp_prepare(e, c.rate, 512);
        EXPECT_EQ(e.control, c.control) << c.rate;
        EXPECT_FLOAT_EQ(vasp_taps(e)->point_rate.load(), c.point_rate) << c.rate;
        // The filter ring doubles with the rate band, so its length in time stays similar: 4096
        // frames at 48 kHz and 16384 at 192 kHz are both about 85 ms.
        EXPECT_EQ(e.voices[3].filters[1].ring.size(), c.rate < 90000 ? 4096u : (c.rate < 190000 ? 8192u : 16384u));
    }
}

TEST(VaspEngineOps, ChainOrderFollowsPositionsWithTiesInUnitOrder) {
    Synth s({{"fx_reverb_pos", 1}});
    // The reverb is unit 8. Moved to position 1 it lands behind unit 0, because a tie goes to the
    // lower unit number.
    const std::uint8_t expect[17] = {0, 8, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 17; ++i) EXPECT_EQ(s.e.order[i], expect[i]) << i;
    // While a note sounds a new order waits for the crossfade.
    s.run(16, {note_on(60)});
    s.set("fx_reverb_pos", 17);
    EXPECT_TRUE(s.e.pending);
    // 240 frames are 5 ms, enough for the chain to fade down, change its order and come back.
    s.run(48 * 5);
    EXPECT_FALSE(s.e.pending);
    EXPECT_EQ(s.e.order[15], 8);  // ties with the pump, which comes later in unit order
    EXPECT_EQ(s.e.order[16], 16);
}

TEST(VaspEngineOps, IdleAfterSilenceAndTailsKeepItAwake) {
    Synth s({{"env1_release_ms", 10}});
    EXPECT_TRUE(s.e.idle);
    s.run(256, {note_on(60)});
    EXPECT_FALSE(s.e.idle);
    s.run(256, {note_off(60)});
    // A quarter of a second of silence and some spare frames, on top of a release of only 10 ms.
    s.run_long(48000 / 4 + 2048);
    EXPECT_TRUE(s.e.idle);
    EXPECT_EQ(vasp_taps(s.e)->readout(30), 1.0f);
    Synth t({{"env1_release_ms", 10}, {"fx_reverb_on", 1}});
    t.run(256, {note_on(60)});
    t.run(256, {note_off(60)});
    t.run_long(48000);
    EXPECT_FALSE(t.e.idle);
    t.run_long(48000 * 10);  // the tail itself must fall below the threshold first
    EXPECT_TRUE(t.e.idle);
}

TEST(VaspEngineOps, OutputLevelSoftClipAndMeters) {
    Synth s({{"level_db", 24}, {"osc1_unison", 4}, {"osc1_blend", 1}});
    // Three full-velocity chord notes with four unison copies each at +24 dB drive the output far
    // into the soft clipper, which must hold the peak at or below 1.
    s.run(256, {note_on(60, 127), note_on(64, 127), note_on(67, 127)});
    s.run_long(4800);
    float peak = 0.0f;
    for (float x : s.left) peak = std::max(peak, std::fabs(x));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
    auto taps = vasp_taps(s.e);
    EXPECT_EQ(taps->readout(0), 3.0f);
    EXPECT_GE(taps->readout(2), peak * 0.999f);
    // Evaluates to 0.708 + 0.2271 = 0.9351, so an input at full scale already comes out reduced.
    EXPECT_NEAR(vasp_soft_clip(1.0f), 0.708f + 0.292f * 28.0f / 36.0f, 1e-5f);
}

TEST(VaspEngineOps, ResetSilencesEverything) {
    Synth s;
    s.run(256, {note_on(60), control(64, 127)});
    // Called with voices sounding and the pedal down, so each of the checks below has something to
    // clear.
    reset_vasp_synth(s.e);
    EXPECT_EQ(s.count(VoiceState::free), 40);
    EXPECT_TRUE(s.e.idle);
    EXPECT_FALSE(s.e.pedal);
    s.run(256);
    for (float x : s.left) EXPECT_EQ(x, 0.0f);
}

TEST(VaspEngineOps, ADefaultMadeRecordStaysSilentInsteadOfCrashing) {
    VaspEngine e;
    std::vector<MidiEvent> ev = {note_on(60), {0, 0x91, 62, 100, 3}};
    ProcessContext ctx;
    ctx.events = ev;
    // The buffers start at 1, so finding zeros proves that silence was written and not just left
    // there.
    std::vector<float> l(64, 1.0f), r(64, 1.0f);
    vasp_process(e, l.data(), r.data(), 64, ctx);
    for (float x : l) EXPECT_EQ(x, 0.0f);
}

TEST(VaspEngineOps, FactoryBuildsTheSynth) {
    // Goes through the same name lookup and operation table a host would use, in the order
    // prepare, apply, set, process.
    BuiltinPtr b = create_builtin("vasp");
    ASSERT_TRUE(b);
    b->prepare(48000.0f, 1024);
    b->apply_params(ParamMap{{"osc1_phase_rand", 0.0}});
    EXPECT_TRUE(b->set_param(88, 1000.0));
    std::vector<float> l(512), r(512);
    std::vector<MidiEvent> ev = {note_on(69)};
    ProcessContext ctx;
    ctx.events = ev;
    b->process(l, r, ctx);
    EXPECT_GT(*std::max_element(l.begin(), l.end()), 0.01f);
    EXPECT_TRUE(b->taps());
}

// Automating the filters and their neighbours through their whole ranges with
// Soft Clip off: the output stays below +30 dBFS (the loudest resonance a
// filter in range gives a full-scale chord, with room) and every filter
// state stays finite. Switching a ladder at full resonance to the comb used
// to carry the ladder's feedback into the comb's loop and run away to inf.
TEST(VaspStability, AutomatedFiltersStayBounded) {
    const std::vector<std::string> rows = {
        "filter1_type", "filter1_cutoff", "filter1_res", "filter1_drive", "filter1_morph", "filter1_mix",
        "filter2_type", "filter2_cutoff", "filter2_res", "filter2_drive", "filter2_morph", "filter2_mix",
        "filter1_keytrack", "filter2_keytrack", "routing", "filter_balance", "osc1_level", "osc1_unison",
        "osc1_warp", "osc2_on", "osc2_level", "noise_level", "sub_level", "glide_ms", "pitch"};
    auto table = vasp_param_table();
    // A fixed seed makes every run draw the same automation. It lives outside the round loop, so
    // the three rounds differ from each other.
    std::uint32_t seed = 0x9E3779B9u;
    auto uniform = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        // The upper 24 bits divided by 2^24 give a value from 0 up to but not including 1.
        return static_cast<double>(seed >> 8) / 16777216.0;
    };
    for (int round = 0; round < 3; ++round) {
        // Round 0 also flips both filters between ladder and comb at full resonance.
        Synth s({{"soft_clip", 0}, {"filter1_on", 1}, {"filter2_on", 1}, {"filter1_res", 1}, {"filter2_res", 1}});
        float peak = 0.0f;
        bool finite = true;
        for (int block = 0; block < 600; ++block) {
            for (const std::string& key : rows) {
                // About three rows in ten change per block, so some seven or eight of the 25 jump
                // at once.
                if (uniform() > 0.3) continue;
                const std::size_t row = *vasp_param_index(key);
                double v = table[row].min + (table[row].max - table[row].min) * uniform();
                if (vasp_param_kind(row) != VaspParamKind::continuous) v = std::round(v);
                vasp_set_param(s.e, static_cast<std::uint32_t>(row), v);
            }
            // Runs after the random draws and so overrides them. The two filters swap in opposite
            // directions, so each block has one of each type at full resonance.
            if (round == 0) {
                vasp_set_param(s.e, static_cast<std::uint32_t>(*vasp_param_index("filter1_type")), block % 2 ? 7 : 8);
                vasp_set_param(s.e, static_cast<std::uint32_t>(*vasp_param_index("filter2_type")), block % 2 ? 8 : 7);
                vasp_set_param(s.e, static_cast<std::uint32_t>(*vasp_param_index("filter1_res")), 1);
                vasp_set_param(s.e, static_cast<std::uint32_t>(*vasp_param_index("filter2_res")), 1);
            }
            std::vector<MidiEvent> ev;
            // The chord is held for 120 blocks and released for 30, four times a round, so filters
            // are automated both under full input and while their tails ring out.
            if (block % 150 == 0)
                for (std::uint8_t n : {36, 48, 55, 64, 71}) ev.push_back(note_on(n, 127));
            if (block % 150 == 120)
                for (std::uint8_t n : {36, 48, 55, 64, 71}) ev.push_back(note_off(n));
            s.run(256, ev);
            for (std::size_t i = 0; i < 256; ++i) {
                // Tracked apart from the peak, because a NaN compares false inside std::max and
                // could go unnoticed there.
                finite = finite && std::isfinite(s.left[i]) && std::isfinite(s.right[i]);
                peak = std::max({peak, std::fabs(s.left[i]), std::fabs(s.right[i])});
            }
        }
        // The filter memories are checked as well, since a bad value may sit in a filter without
        // reaching the output yet.
        for (const VaspVoice& v : s.e.voices)
            for (const VaspFilterState& f : v.filters) {
                for (const auto& ch : f.ic)
                    for (float x : ch) finite = finite && std::isfinite(x);
                for (const auto& ch : f.ladder)
                    for (float x : ch) finite = finite && std::isfinite(x);
                for (float x : f.ring) finite = finite && std::isfinite(x);
            }
        EXPECT_TRUE(finite) << "round " << round;
        // 30 dB is a peak of about 31.6 times full scale.
        EXPECT_LT(20.0f * std::log10(peak), 30.0f) << "round " << round;
    }
}

TEST(VaspRealTime, ProcessingAllocatesNothing) {
    if (!testing::rt_check_available()) GTEST_SKIP();
    // Chosen to bring as many render paths into play as possible: full unison, FM and ring warps,
    // parallel filters, a per-voice LFO, voice and global routes, and the mono-bass stage.
    ParamMap p = {{"osc1_unison", 16}, {"osc2_on", 1}, {"osc2_unison", 16}, {"osc2_warp", 6}, {"osc2_warp_amt", 0.5},
                  {"osc3_on", 1}, {"osc3_warp", 7}, {"osc3_warp_amt", 0.5}, {"sub_on", 1}, {"noise_on", 1},
                  {"filter1_on", 1}, {"filter1_type", 8}, {"filter2_on", 1}, {"filter2_type", 9}, {"routing", 1},
                  {"mod1_src", 5}, {"mod1_dst", 33}, {"mod1_amt", 0.3}, {"lfo1_poly", 1},
                  {"mod2_src", 6}, {"mod2_dst", 46}, {"mod2_amt", 0.1}, {"mono_below", 120}};
    Synth s(p);
    std::vector<MidiEvent> notes;
    // The starts lie 10 frames apart, from 0 to 190, so they stay in time order and all fall
    // inside the first block of 256.
    for (std::uint8_t n = 0; n < 20; ++n) notes.push_back(note_on(static_cast<std::uint8_t>(40 + n), 100, 0, n * 10u));
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    ctx.events = notes;
    // Everything that has to allocate, such as the synth, the events and the buffers, exists by
    // now; only what follows is counted.
    testing::RtScope scope;
    vasp_process(s.e, l.data(), 256, r.data(), 256, ctx);
    ctx.events = {};
    for (int i = 0; i < 20; ++i) vasp_process(s.e, l.data(), 256, r.data(), 256, ctx);
    vasp_set_param(s.e, 88, 300.0);
    vasp_set_param(s.e, vasp_row::mode, 2.0);
    // The map names neither the cutoff nor the mode, so both return to their defaults and the
    // apply takes its full path, not the early return.
    vasp_apply_params(s.e, s.params);
    vasp_process(s.e, l.data(), 256, r.data(), 256, ctx);
    reset_vasp_synth(s.e);
    EXPECT_TRUE(scope.counts().clean()) << scope.counts().allocations << " allocations, " << scope.counts().frees
                                        << " frees, " << scope.counts().locks << " locks";
}

}  // namespace
}  // namespace quelvor
