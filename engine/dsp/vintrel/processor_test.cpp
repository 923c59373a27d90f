// The analog synth's processor: parameter storage, notes and priority, duo,
// glide, envelope triggering and timing, MIDI controllers, oscillator ranges,
// the cutoff clamp, the effects' timing, the quiet rule, the meter slots and
// the real-time rules.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/vintrel/processor.h"
#include "support/rt_check.h"

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace quelvor {
namespace {

MidiEvent on(std::uint8_t key, std::uint8_t vel = 100, std::uint32_t at = 0) { return {at, 0x90, key, vel, 3}; }
MidiEvent off(std::uint8_t key, std::uint32_t at = 0) { return {at, 0x80, key, 0, 3}; }
MidiEvent cc(std::uint8_t c, std::uint8_t value, std::uint32_t at = 0) { return {at, 0xB0, c, value, 3}; }

struct Synth {
    std::unique_ptr<VintrelProcessor> v = make_vintrel_processor();
    ParamMap params = default_param_map("vintrel");
    std::vector<float> l, r;
    double tempo = 120;
    bool playing = false;
    std::uint64_t position = 0;

    explicit Synth(ParamMap edits = {}, float rate = 48000.0f) {
        for (auto& [k, x] : edits) params[k] = x;
        vintrel_prepare(*v, rate);
        vintrel_apply_params(*v, &params);
    }
    void set(const std::string& key, double x) {
        params[key] = x;
        vintrel_apply_params(*v, &params);
    }
    // Renders `frames` in one call and appends them to l and r.
    void run(std::uint32_t frames, std::vector<MidiEvent> events = {}) {
        std::vector<float> a(frames), b(frames);
        ProcessContext ctx;
        ctx.events = events;
        ctx.tempo = tempo;
        ctx.playing = playing;
        ctx.position = position;
        vintrel_process(*v, a, b, ctx);
        if (playing) position += frames;
        l.insert(l.end(), a.begin(), a.end());
        r.insert(r.end(), b.begin(), b.end());
    }
    void run_blocks(std::uint32_t frames, std::uint32_t block = 256) {
        for (std::uint32_t done = 0; done < frames; done += block) run(std::min(block, frames - done));
    }
    float slot(std::size_t k) const { return v->meter->readout(k); }
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(std::max<std::size_t>(to - from, 1)));
}

TEST(VintrelProcessor, ParametersAreClampedAndRoundedByKind) {
    Synth s;
    auto before = s.v->p;
    vintrel_set_param(*s.v, 195, 3.0);
    EXPECT_EQ(s.v->p, before);
    BuiltinPtr b = create_builtin("vintrel");
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->set_param(195, 1.0));
    EXPECT_EQ(b->latency(), 24u);
    ASSERT_TRUE(create_builtin("quenrick"));

    s.params["osc1_wave"] = 7.6;
    s.params["arp_octaves"] = 2.5;
    s.params["resonance"] = 0.55;
    s.params["cutoff"] = 50000;
    vintrel_apply_params(*s.v, &s.params);
    EXPECT_EQ(s.v->p[vr::osc1_wave], 6.0f);
    EXPECT_EQ(s.v->p[vr::arp_octaves], 3.0f);
    EXPECT_FLOAT_EQ(s.v->p[vr::resonance], 0.55f);
    EXPECT_EQ(s.v->p[vr::cutoff], 20000.0f);
    vintrel_apply_params(*s.v, nullptr);
    for (std::size_t i = 0; i < 195; ++i)
        EXPECT_EQ(s.v->p[i], static_cast<float>(vintrel_param_table()[i].default_value)) << i;
    vintrel_set_param(*s.v, vr::arp_octaves, -2.5);
    EXPECT_EQ(s.v->p[vr::arp_octaves], 1.0f);
}

// Voice pitches (slots 9 and 10) after a sequence of key events, one block each.
struct NoteCase {
    const char* name;
    ParamMap params;
    std::vector<MidiEvent> events;
    float pitch1, pitch2;
    float keys_held;
};

TEST(VintrelProcessor, NoteChoiceFollowsPriorityAndDuo) {
    const NoteCase cases[] = {
        {"last: C then E", {}, {on(60), on(64)}, 64, 64, 1},
        {"last: E released returns to C", {}, {on(60), on(64), off(64)}, 60, 60, 1},
        {"low", {{"priority", 1}}, {on(64), on(60), on(67)}, 60, 60, 1},
        {"high", {{"priority", 2}}, {on(64), on(72), on(60)}, 72, 72, 1},
        {"duo takes the two newest", {{"voicing", 1}}, {on(36), on(43), on(48)}, 43, 48, 1},
        {"duo with one key", {{"voicing", 1}}, {on(50)}, 50, 50, 1},
        {"velocity 0 is a note-off", {}, {on(60), on(64), on(64, 0)}, 60, 60, 1},
        {"a key not held changes nothing", {}, {on(62), off(70)}, 62, 62, 1},
        {"transpose and tune", {{"transpose", 12}, {"tune", 50}}, {on(60)}, 72.5f, 72.5f, 1},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        Synth s(c.params);
        for (const MidiEvent& e : c.events) s.run(64, {e});
        EXPECT_FLOAT_EQ(s.slot(vslot_pitch1), c.pitch1);
        EXPECT_FLOAT_EQ(s.slot(vslot_pitch2), c.pitch2);
        EXPECT_EQ(s.slot(vslot_keys_held), c.keys_held);
    }
    // The seventeenth key drops the oldest: releasing the 16 newest leaves nothing held.
    Synth s;
    for (int k = 40; k <= 56; ++k) s.run(16, {on(static_cast<std::uint8_t>(k))});
    for (int k = 41; k <= 56; ++k) s.run(16, {off(static_cast<std::uint8_t>(k))});
    EXPECT_EQ(s.slot(vslot_keys_held), 0.0f);
    EXPECT_EQ(s.slot(vslot_note_ons), 17.0f);
    EXPECT_EQ(s.slot(vslot_last_key), 56.0f);
    // Duo voices count 2 with two keys.
    Synth d({{"voicing", 1}});
    d.run(64, {on(40), on(52)});
    EXPECT_EQ(d.slot(vslot_voices), 2.0f);
}

TEST(VintrelProcessor, GlideStartsOnlyAfterAFirstNoteAndFollowsItsMode) {
    // Linear glide of 100 ms = 4800 samples: half way after 2400.
    Synth s({{"glide_ms", 100}, {"glide_curve", 0}});
    s.run(64, {on(60)});
    EXPECT_FLOAT_EQ(s.slot(vslot_pitch1), 60.0f);  // the first note never glides
    s.run(64, {off(60)});
    s.run(2400, {on(72)});
    EXPECT_NEAR(s.slot(vslot_pitch1), 66.0f, 0.01f);
    s.run(2400);
    EXPECT_FLOAT_EQ(s.slot(vslot_pitch1), 72.0f);
    // Returning to a held key glides in either mode.
    Synth legato({{"glide_ms", 100}, {"glide_mode", 1}, {"glide_curve", 0}});
    legato.run(64, {on(60)});
    legato.run(64, {off(60)});
    legato.run(64, {on(67)});
    EXPECT_FLOAT_EQ(legato.slot(vslot_pitch1), 67.0f);  // not overlapping: jumps
    legato.run(2400, {on(55)});
    EXPECT_NEAR(legato.slot(vslot_pitch1), 61.0f, 0.01f);  // overlapping: glides
    legato.run(4800);
    legato.run(2400, {off(55)});
    EXPECT_NEAR(legato.slot(vslot_pitch1), 61.0f, 0.01f);  // back to 67, half way
    // After reset the next note jumps again.
    vintrel_reset(*s.v);
    s.run(64, {on(40)});
    EXPECT_FLOAT_EQ(s.slot(vslot_pitch1), 40.0f);
    // Exponential: 1 % of the distance left after the glide time.
    Synth e({{"glide_ms", 100}});
    e.run(64, {on(60)});
    e.run(4800, {on(72)});
    EXPECT_NEAR(e.slot(vslot_pitch1), 72.0f - 0.12f, 0.01f);
}

TEST(VintrelProcessor, EnvelopeTriggerAndTiming) {
    Synth s({{"env_trigger", 1}});
    s.run(64, {on(60)});
    EXPECT_NE(s.v->aenv.state, env_attack);
    s.run(64, {on(64)});
    EXPECT_NE(s.v->aenv.state, env_attack);  // legato: an overlapping note does not restart
    s.run(48000, {off(60), off(64)});
    EXPECT_EQ(s.v->aenv.state, env_idle);
    s.run(1, {on(62)});
    EXPECT_EQ(s.v->aenv.state, env_attack);

    // An attack of 0 still takes a quarter millisecond (12 samples at 48 kHz).
    Synth a({{"aenv_attack_ms", 0}});
    a.run(11, {on(60)});
    EXPECT_EQ(a.v->aenv.state, env_attack);
    a.run(2);
    EXPECT_NE(a.v->aenv.state, env_attack);
    // The filter envelope's 320 ms decay falls to 1 % of its distance to the sustain level.
    Synth f;
    f.run(48 + 15360, {on(60)});
    EXPECT_NEAR(f.v->fenv.level, 0.25f + 0.0075f, 0.0015f);
    // Looping: back to attack from the sustain band while held.
    Synth lp({{"aenv_loop", 1}, {"aenv_sustain", 0.2}, {"aenv_decay_ms", 20}});
    bool attacked_again = false;
    lp.run(200, {on(60)});
    for (int i = 0; i < 100 && !attacked_again; ++i) {
        lp.run(32);
        attacked_again = lp.v->aenv.state == env_attack;
    }
    EXPECT_TRUE(attacked_again);
}

TEST(VintrelProcessor, ControllersBendWheelPressureAndStop) {
    Synth s;
    s.run(16, {{0, 0xE0, 0, 0, 3}});
    EXPECT_FLOAT_EQ(s.v->bend, -1.0f);
    s.run(16, {{0, 0xE3, 0, 64, 3}});
    EXPECT_FLOAT_EQ(s.v->bend, 0.0f);
    s.run(16, {{0, 0xE0, 127, 127, 3}});
    EXPECT_FLOAT_EQ(s.v->bend, 8191.0f / 8192.0f);
    s.run(16, {cc(1, 127), {0, 0xD0, 64, 0, 2}, {0, 0xA0, 60, 10, 3}});
    EXPECT_FLOAT_EQ(s.v->cc_wheel, 1.0f);
    EXPECT_FLOAT_EQ(s.v->pressure, 64.0f / 127.0f);
    // A latched arpeggio stops on 123 (and 120) and the voice is released.
    for (std::uint8_t c : {std::uint8_t{120}, std::uint8_t{123}}) {
        Synth a({{"arp_on", 1}, {"arp_latch", 1}});
        a.run(256, {on(60), on(64), off(60, 10), off(64, 10)});
        a.run(12000);
        EXPECT_EQ(a.slot(vslot_clock), 1.0f);
        a.run(64, {cc(c, 0)});
        EXPECT_EQ(a.slot(vslot_clock), 0.0f);
        EXPECT_EQ(a.slot(vslot_step), -1.0f);
        EXPECT_TRUE(a.v->aenv.state == env_release || a.v->aenv.state == env_idle);
    }
}

// Counts falling edges of a saw-like readout sampled once per output sample.
int count_wraps(Synth& s, std::uint32_t frames) {
    int wraps = 0;
    float prev = s.slot(vslot_osc3);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s.run(1);
        float x = s.slot(vslot_osc3);
        if (x < prev - 1.0f) ++wraps;
        prev = x;
    }
    return wraps;
}

TEST(VintrelProcessor, RowsReadingNoiseShareOneValuePerSample) {
    // Two rows of opposite depth from the noise source cancel exactly only
    // when both see the same value.
    Synth both({{"mod1_src", 6}, {"mod1_dst", 1}, {"mod1_amount", 0.3}, {"mod1_wheel", 0},
                {"mod2_src", 6}, {"mod2_dst", 1}, {"mod2_amount", -0.3}});
    Synth none({{"mod1_src", 0}});
    both.run(4800, {on(60)});
    none.run(4800, {on(60)});
    ASSERT_EQ(both.l.size(), none.l.size());
    double energy = 0;
    for (std::size_t i = 0; i < none.l.size(); ++i) {
        EXPECT_EQ(both.l[i], none.l[i]) << i;
        energy += none.l[i] * none.l[i];
        if (both.l[i] != none.l[i]) break;
    }
    EXPECT_GT(energy, 1.0);
}

TEST(VintrelProcessor, OscillatorThreeLowRange) {
    // Octave 4, semi +12, fine +100, keyboard off: 2 x 2^(2.8 + 1 + 1/12), about 29.5 Hz.
    Synth fast({{"osc3_lfo", 1}, {"osc3_keytrack", 0}, {"osc3_wave", 2}, {"osc3_octave", 4}, {"osc3_semi", 12},
                {"osc3_fine", 100}, {"age", 0}});
    fast.run(1, {on(60)});
    EXPECT_NEAR(count_wraps(fast, 96000), 59, 1);
    // Octave 0, semi -12, fine -100: about 0.14 Hz, measured as the phase moved in 2 s.
    Synth slow({{"osc3_lfo", 1}, {"osc3_keytrack", 0}, {"osc3_octave", 0}, {"osc3_semi", -12}, {"osc3_fine", -100}});
    slow.run(1, {on(60)});
    float start = slow.v->osc[2].phase;
    slow.run_blocks(96000);
    double hz = 2.0 * std::exp2(-2.8 - 1.0 - 1.0 / 12.0);
    EXPECT_NEAR(hz, 0.136, 0.001);
    EXPECT_NEAR(slow.v->osc[2].phase - start, 2.0 * hz, 0.01);
}

TEST(VintrelProcessor, CutoffIsClampedAtEightHertzAndNearNyquistOfTheFourfoldRate) {
    Synth hi({{"cutoff", 20000}, {"env_amount", 1}, {"fenv_sustain", 1}, {"keytrack", 3}}, 44100.0f);
    hi.run(4410, {on(127)});
    EXPECT_FLOAT_EQ(hi.slot(vslot_cutoff), 0.45f * 176400.0f);
    Synth lo({{"cutoff", 20}, {"env_amount", -1}, {"fenv_sustain", 1}, {"keytrack", 0}});
    lo.run(4800, {on(0)});
    EXPECT_FLOAT_EQ(lo.slot(vslot_cutoff), 8.0f);
}

TEST(VintrelProcessor, CeilingCurve) {
    struct {
        float in, out, tol;
    } cases[] = {{0.5f, 0.5f, 0.0f},   {0.8f, 0.797f, 0.001f}, {1.0f, 0.708f + 0.292f * 28.0f / 36.0f, 1e-5f},
                 {1.5f, 0.99993f, 2e-5f}, {2.0f, 1.0f, 0.0f},      {-1.0f, -(0.708f + 0.292f * 28.0f / 36.0f), 1e-5f}};
    for (auto c : cases) EXPECT_NEAR(vintrel_ceiling(c.in), c.out, c.tol) << c.in;
    EXPECT_FLOAT_EQ(vintrel_soft_clip(5.0f), 1.0f);
    EXPECT_FLOAT_EQ(vintrel_soft_clip(-6.0f), -1.0f);
}

// A short click of a note through the delay: frames from the note to the echo's peak.
std::size_t echo_peak(Synth& s, std::vector<float>& ch, std::size_t after) {
    std::size_t best = after;
    for (std::size_t i = after; i < ch.size(); ++i)
        if (std::fabs(ch[i]) > std::fabs(ch[best])) best = i;
    (void)s;
    return best;
}

TEST(VintrelProcessor, TapeDelayTimesAndTheStereoLag) {
    ParamMap click = {{"aenv_attack_ms", 0}, {"aenv_decay_ms", 5}, {"aenv_sustain", 0}, {"aenv_release_ms", 5},
                      {"delay_on", 1},       {"delay_mix", 1},     {"delay_feedback", 0}, {"age", 0}, {"mod1_amount", 0}};
    Synth s(click);
    s.run(256, {on(60), off(60, 200)});
    s.run_blocks(36000);
    std::size_t dry = echo_peak(s, s.l, 0);
    ASSERT_LT(dry, 2000u);
    // 1/8 at 120 bpm (the default sync) is 0.25 s.
    EXPECT_NEAR(static_cast<double>(echo_peak(s, s.l, dry + 4000)) - dry, 12000.0, 60.0);
    // The right tap lags by 1.2 % plus 0.7 ms.
    EXPECT_NEAR(static_cast<double>(echo_peak(s, s.r, dry + 4000)) - dry, 12000.0 * 1.012 + 33.6, 60.0);
    // 4/1 at 60 bpm would be 16 s and is held at 2 s.
    Synth long_one(click);
    long_one.tempo = 60;
    long_one.set("delay_sync", 1);
    long_one.run(256, {on(60), off(60, 200)});
    long_one.run_blocks(100000);
    std::size_t d0 = echo_peak(long_one, long_one.l, 0);
    EXPECT_NEAR(static_cast<double>(echo_peak(long_one, long_one.l, d0 + 48000)) - d0, 96000.0, 200.0);
}

// A new delay time is reached, not stopped short of where a step of the
// slide falls below the precision of the delay it moves.
TEST(VintrelProcessor, TapeDelaySlidesAllTheWayToANewTime) {
    struct Case {
        float rate;
        double from_ms, to_ms;
    };
    for (const Case& c : {Case{48000.0f, 300, 900}, Case{96000.0f, 1000, 2000}, Case{44100.0f, 2000, 250}}) {
        Synth s({{"delay_on", 1}, {"delay_sync", 0}, {"delay_ms", c.from_ms}, {"aenv_sustain", 1}}, c.rate);
        s.run(256, {on(60)});
        EXPECT_NEAR(s.v->delay.current, c.from_ms * 0.001 * c.rate, 1e-9) << c.rate;
        s.set("delay_ms", c.to_ms);
        // A time constant of 1/8 s: 3 s leave a millionth of the distance.
        s.run_blocks(static_cast<std::uint32_t>(3 * c.rate));
        EXPECT_NEAR(s.v->delay.current, c.to_ms * 0.001 * c.rate, 1e-3)
            << c.from_ms << " to " << c.to_ms << " ms at " << c.rate;
    }
}

// The spring's two lines answer 37.3 ms (left) and 43.9 ms (right) after the dry sound.
TEST(VintrelProcessor, SpringLinesAnswerAfterTheirLengths) {
    ParamMap click = {{"aenv_attack_ms", 0}, {"aenv_decay_ms", 5}, {"aenv_sustain", 0}, {"aenv_release_ms", 5},
                      {"spring_mix", 1}, {"age", 0}, {"mod1_amount", 0}};
    Synth dry(click), wet(click);
    wet.set("spring_on", 1);
    for (Synth* s : {&dry, &wet}) {
        s->run(256, {on(60), off(60, 100)});
        s->run_blocks(9600);
    }
    auto first_difference = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (std::fabs(a[i] - b[i]) > 1e-4f) return static_cast<long>(i);
        return -1L;
    };
    std::size_t onset = 0;
    while (onset < dry.l.size() && std::fabs(dry.l[onset]) < 1e-4f) ++onset;
    // The all-passes pass part of the sound at once (into both channels alike), so
    // compare the channels with each other: they part when line A answers.
    long left = first_difference(wet.l, wet.r);
    ASSERT_GT(left, 0);
    EXPECT_NEAR(static_cast<double>(left - static_cast<long>(onset)), 1790.0, 30.0);
    EXPECT_GT(rms(wet.l, 0, wet.l.size()), rms(dry.l, 0, dry.l.size()));
}

// Frames from the last audible sample (or the amp envelope's end) to the quiet flag.
std::int64_t frames_to_quiet(ParamMap params) {
    Synth s(std::move(params));
    s.run(64, {on(60)});
    s.run(64, {off(60)});
    std::int64_t last_sound = 0;
    for (int i = 0; i < 20000 && !s.v->quiet; ++i) {
        std::size_t from = s.l.size();
        s.run(32);
        bool sound = s.v->aenv.state != env_idle;
        for (std::size_t k = from; k < s.l.size(); ++k) sound = sound || std::fabs(s.l[k]) >= 1e-5f || std::fabs(s.r[k]) >= 1e-5f;
        if (sound) last_sound = static_cast<std::int64_t>(s.l.size());
    }
    EXPECT_TRUE(s.v->quiet);
    EXPECT_EQ(s.slot(vslot_quiet), 1.0f);
    return static_cast<std::int64_t>(s.l.size()) - last_sound;
}

// A prepared engine rests, and its meter says so before it has rendered a block.
TEST(VintrelProcessor, APreparedEngineIsQuietBeforeItsFirstBlock) {
    Synth s;
    EXPECT_TRUE(s.v->quiet);
    EXPECT_EQ(s.slot(vslot_quiet), 1.0f);
    s.run(64, {on(60)});
    EXPECT_EQ(s.slot(vslot_quiet), 0.0f);
    vintrel_reset(*s.v);
    EXPECT_EQ(s.slot(vslot_quiet), 1.0f);
}

TEST(VintrelProcessor, QuietAfterFiftyMillisecondsOrFourSecondsWithEffects) {
    EXPECT_NEAR(frames_to_quiet({{"mod1_amount", 0}}), 2400, 64);
    EXPECT_NEAR(frames_to_quiet({{"delay_on", 1}, {"delay_feedback", 0}}), 192000, 64);
    EXPECT_NEAR(frames_to_quiet({{"spring_on", 1}, {"spring_decay", 0}}), 192000, 64);
    // A new note after the quiet state starts from empty lines.
    Synth s({{"delay_on", 1}});
    s.run(64, {on(60)});
    s.run(64, {off(60)});
    s.run_blocks(48000 * 14);
    ASSERT_TRUE(s.v->quiet);
    for (float x : s.v->delay.line) ASSERT_EQ(x, 0.0f);
}

TEST(VintrelProcessor, BadHostTempoStaysFinite) {
    for (double tempo : {std::nan(""), static_cast<double>(INFINITY), 0.0, -50.0, 1e300}) {
        Synth s({{"lfo1_sync", 11}, {"delay_on", 1}, {"delay_sync", 13}, {"arp_on", 1}, {"modwheel", 1}});
        s.tempo = tempo;
        s.run(256, {on(60)});
        s.run_blocks(4800);
        bool finite = true;
        for (float x : s.l) finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite) << tempo;
        EXPECT_GT(rms(s.l, 0, s.l.size()), 0.0) << tempo;
    }
}

TEST(VintrelProcessor, BuffersDenormalModeAndRealTime) {
    Synth s;
    std::vector<float> a(300, 7.0f), b(200, 7.0f);
    ProcessContext ctx;
    std::vector<MidiEvent> ev = {on(60), on(64, 90, 500)};  // past the block: at its end
    ctx.events = ev;
#if defined(__x86_64__)
    unsigned before = _mm_getcsr();
#endif
    {
        testing::RtScope scope;
        vintrel_process(*s.v, a, b, ctx);
        if (testing::rt_check_available()) { EXPECT_TRUE(scope.counts().clean()); }
    }
#if defined(__x86_64__)
    EXPECT_EQ(_mm_getcsr(), before);
#endif
    for (std::size_t i = 200; i < 300; ++i) ASSERT_EQ(a[i], 0.0f);
    EXPECT_GT(rms(a, 0, 200), 0.0);
    EXPECT_EQ(s.slot(vslot_note_ons), 2.0f);
    // Events out of order play where the loop is; nothing goes backwards.
    std::vector<MidiEvent> back = {on(50, 100, 100), off(50, 20)};
    ctx.events = back;
    std::vector<float> c(256), d(256);
    vintrel_process(*s.v, c, d, ctx);
    EXPECT_EQ(s.v->voice_keys.find(50), -1);
}

}  // namespace
}  // namespace quelvor
