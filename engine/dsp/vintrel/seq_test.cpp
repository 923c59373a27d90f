// The pattern player: arpeggiator orders, sequencer steps with swing, tie,
// glide, rest and gate, latch, the transport's start rules and meter sections.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/vintrel/processor.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {
namespace {

// One event as it came out of the player: kind 0 starts a note, 1 changes key legato, 2 ends it.
struct Ev {
    int kind;
    int key;
    double at;
    bool glide;
};

// Drives the pattern player alone at 120 bpm, 48 kHz: a 1/16 step is 6000 samples.
struct Player {
    std::unique_ptr<VintrelProcessor> v = make_vintrel_processor();
    std::vector<Ev> events;

    // Edits are laid over the default patch. The block start comes last because it reads the
    // applied parameters and sets the step length that key presses need.
    Player(ParamMap edits, bool playing = false, std::uint64_t position = 0) {
        ParamMap params = default_param_map("vintrel");
        for (auto& [k, x] : edits) params[k] = x;
        vintrel_prepare(*v, 48000.0f);
        vintrel_apply_params(*v, &params);
        ProcessContext ctx;
        ctx.playing = playing;
        ctx.position = position;
        v->was_playing = playing;
        pattern_block_start(*v, ctx);
    }
    void down(std::uint8_t key, double at, std::uint8_t vel = 90) { pattern_key_down(*v, key, vel, at); }
    void up(std::uint8_t key) { pattern_key_up(*v, key); }
    // Pulls events strictly before the given sample, so reaching a step at 6000 takes 6001. Each
    // event is also applied to the voice, which lets tests look at glide, accent and velocity
    // afterwards.
    void until(double before) {
        PatternEvent e;
        double at;
        while (v->pattern.clock.running && pattern_next_event(*v, before, e, at)) {
            apply_pattern_event(*v, e);
            events.push_back({e.kind, e.key, at, e.glide});
        }
    }
    // Leaves out note-offs, so order tests don't depend on the gate.
    std::vector<int> note_keys() const {
        std::vector<int> k;
        for (const Ev& e : events)
            if (e.kind != 2) k.push_back(e.key);
        return k;
    }
};

TEST(VintrelPattern, ArpeggiatorOrders) {
    struct Case {
        const char* name;
        ParamMap params;
        std::vector<std::uint8_t> keys;
        std::vector<int> expect;
    } cases[] = {
        {"up", {{"arp_on", 1}}, {67, 60, 64}, {60, 64, 67, 60, 64, 67}},
        {"down", {{"arp_on", 1}, {"arp_mode", 1}}, {60, 64, 67}, {67, 64, 60, 67, 64, 60}},
        {"up_down", {{"arp_on", 1}, {"arp_mode", 2}}, {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67, 64}},
        {"up_down over two octaves",
         {{"arp_on", 1}, {"arp_mode", 2}, {"arp_octaves", 2}},
         {60, 64, 67},
         {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
        {"order as played", {{"arp_on", 1}, {"arp_mode", 3}}, {67, 60, 64}, {67, 60, 64, 67, 60, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player p(c.params);
        // The whole chord goes down before any event is pulled, so step 0 already sees all the
        // keys.
        for (auto k : c.keys) p.down(k, 0);
        // One sample short of the step after the expected ones: six notes stop at 35999, just
        // before step 6 at 36000.
        p.until(6000.0 * static_cast<double>(c.expect.size()) - 1);
        EXPECT_EQ(p.note_keys(), c.expect);
    }
    // Random draws from the chord only, and not one key every time.
    Player r({{"arp_on", 1}, {"arp_mode", 4}, {"arp_octaves", 2}});
    r.down(60, 0);
    r.down(64, 0);
    r.until(6000.0 * 32);
    auto keys = r.note_keys();
    ASSERT_EQ(keys.size(), 32u);
    std::set<int> seen(keys.begin(), keys.end());
    // The chord has two keys, so a third distinct one shows that the second octave is drawn from
    // as well.
    EXPECT_GT(seen.size(), 2u);
    for (int k : seen) EXPECT_TRUE(k == 60 || k == 64 || k == 72 || k == 76) << k;
    // Gate 1: every note after the first is legato and slides.
    Player g({{"arp_on", 1}, {"arp_gate", 1}});
    g.down(60, 0);
    g.down(67, 0);
    g.until(6000.0 * 3);
    // Three steps give exactly three events because a full gate sends no note-offs.
    ASSERT_EQ(g.events.size(), 3u);
    EXPECT_EQ(g.events[0].kind, 0);
    EXPECT_EQ(g.events[1].kind, 1);
    EXPECT_TRUE(g.events[1].glide);
}

TEST(VintrelPattern, TransportDecidesTheFirstStep) {
    // Pressed at song sample 1000, the key waits for the first grid step after it, at 6000.
    Player playing({{"arp_on", 1}}, true, 1000);
    playing.down(60, 1000);
    playing.until(20000);
    ASSERT_FALSE(playing.events.empty());
    EXPECT_EQ(playing.events[0].at, 6000.0);
    // The clock starts at the key press here, so the first note is at 1234 and not on a multiple
    // of 6000.
    Player stopped({{"arp_on", 1}});
    stopped.down(60, 1234);
    stopped.until(20000);
    ASSERT_FALSE(stopped.events.empty());
    EXPECT_EQ(stopped.events[0].at, 1234.0);
    EXPECT_EQ(stopped.events[1].kind, 2);
    EXPECT_EQ(stopped.events[1].at, 1234.0 + 3000.0);  // gate 0.5
}

TEST(VintrelPattern, TransportStopHandsTheGridToTheInternalClock) {
    Player p({{"arp_on", 1}}, true, 0);
    p.down(60, 0);
    // Plays steps 0, 1 and 2, so the clock is well past step 0 when the stop resets it.
    p.until(12001);
    ASSERT_TRUE(p.v->pattern.clock.running);
    p.v->internal_clock = 777;
    ProcessContext stopped;
    pattern_block_start(*p.v, stopped);
    EXPECT_EQ(p.v->pattern.clock.origin, 777.0);
    EXPECT_EQ(p.v->pattern.clock.next_step, 0);
    // Playing again from song position 50000: the grid is the song's again.
    ProcessContext again;
    again.playing = true;
    again.position = 50000;
    // The origin of 777 left by the stop marks the clock as off the song grid, which is what makes
    // this start resynchronise it.
    pattern_block_start(*p.v, again);
    EXPECT_EQ(p.v->pattern.clock.origin, 0.0);
    EXPECT_EQ(p.v->pattern.clock.next_step, 9);  // ceil(50000 / 6000)
}

TEST(VintrelPattern, StepGlideWithoutAGlideTimeTakesSeventyMilliseconds) {
    ParamMap m = {{"seq_on", 1}, {"glide_curve", 0}};
    // The glide flag sits on step 1 but shows in the move to step 2, whose note is 48 + 12 = 60.
    m["seq_s1_glide"] = 1;
    m["seq_s2_note"] = 12;
    Player p(m);
    p.down(48, 0);
    p.until(6001);
    // No note-off comes between the two notes, since a gliding step leaves its gate open.
    ASSERT_EQ(p.events.size(), 2u);
    EXPECT_EQ(p.events[1].kind, 1);
    EXPECT_TRUE(p.events[1].glide);
    EXPECT_EQ(p.v->glide[0].total_steps, 3360u);  // 70 ms at 48 kHz
    EXPECT_EQ(p.v->glide[0].target, 60.0f);
}

// Writes all five fields of a step, numbered from 1, so that nothing of the default pattern
// remains in it.
void set_step(ParamMap& m, int s, double note, bool on = true, bool tie = false, bool accent = false, bool glide = false) {
    std::string p = "seq_s" + std::to_string(s) + "_";
    m[p + "note"] = note;
    m[p + "on"] = on;
    m[p + "tie"] = tie;
    m[p + "accent"] = accent;
    m[p + "glide"] = glide;
}

TEST(VintrelPattern, SequencerStepsSwingTieGlideAndRest) {
    // The arpeggiator is on too and has a different rate, which checks that the sequencer takes
    // over and runs at its own rate.
    ParamMap m = {{"seq_on", 1}, {"arp_on", 1}, {"arp_rate", 0}, {"seq_length", 5}, {"seq_swing", 0.5}};
    set_step(m, 1, 0);
    set_step(m, 2, 7, true, false, false, true);  // glides into step 3
    set_step(m, 3, 12, true, true);               // tied through the rest of step 4
    set_step(m, 4, 0, false);
    set_step(m, 5, -5, true, false, true);
    set_step(m, 6, 24);  // beyond the length: never plays
    Player p(m);
    p.down(48, 0);
    p.until(6000.0 * 6 - 1);
    // Step k starts at 6000 k, odd steps half a step later.
    std::vector<Ev> want = {
        {0, 48, 0, false},  {2, 48, 3000, false},       // step 1 and its gate
        {0, 55, 9000, false},                             // step 2, swung
        {1, 60, 12000, true},                             // step 3 slides in
        {2, 60, 24000, false}, {0, 43, 24000, false},     // step 4 rests under the tie; step 5 ends it
        {2, 43, 27000, false},                            // step 5's gate
        {0, 48, 33000, false},                            // step 6 is step 1 again, swung
    };
    // Stops here on a wrong count, since the loop below indexes both lists.
    ASSERT_EQ(p.events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(p.events[i].kind, want[i].kind);
        EXPECT_EQ(p.events[i].key, want[i].key);
        EXPECT_EQ(p.events[i].at, want[i].at);
        EXPECT_EQ(p.events[i].glide, want[i].glide);
    }
    // The last note is the unaccented step 1, so step 5's accent has to be gone from the voice
    // again.
    EXPECT_EQ(p.v->accent, 0.0f);
    // Gate 1 without tie: the note ends where the next one starts, before it.
    ParamMap full = {{"seq_on", 1}, {"seq_gate", 1}};
    Player f(full);
    f.down(60, 0);
    // Takes in sample 6000, where both the first note's end and the second note's start fall.
    f.until(6001);
    ASSERT_EQ(f.events.size(), 3u);
    EXPECT_EQ(f.events[1].kind, 2);
    EXPECT_EQ(f.events[1].at, 6000.0);
    EXPECT_EQ(f.events[2].kind, 0);
    EXPECT_EQ(f.events[2].at, 6000.0);
    // Accent plays at full velocity.
    ParamMap acc = {{"seq_on", 1}};
    set_step(acc, 1, 0, true, false, true);
    Player a(acc);
    // Struck softly at 50, so a velocity of 1 can only come from the accent.
    a.down(60, 0, 50);
    a.until(1);
    EXPECT_EQ(a.v->accent, 1.0f);
    EXPECT_FLOAT_EQ(a.v->velocity, 1.0f);
}

TEST(VintrelPattern, LatchKeepsThePatternAndTheNextKeyTransposesIt) {
    Player p({{"seq_on", 1}, {"seq_latch", 1}});
    p.down(60, 0);
    p.until(100);
    // The last held key goes up while latched, which keeps the chord but marks it as released.
    p.up(60);
    p.until(12001);
    EXPECT_TRUE(p.v->pattern.clock.running);
    EXPECT_EQ(p.note_keys().back(), 60);
    p.down(67, 12001);
    p.until(24001);
    EXPECT_EQ(p.note_keys().back(), 67);
    // The new key replaced the latched chord; had it been added, the count would be 2.
    EXPECT_EQ(p.v->pattern.chord.count, 1u);
    // Without latch the last key up stops the clock and releases the voice.
    Player q({{"seq_on", 1}});
    q.down(60, 0);
    q.until(100);
    q.up(60);
    EXPECT_FALSE(q.v->pattern.clock.running);
    EXPECT_EQ(q.v->voice_keys.count, 0u);
}

TEST(VintrelPattern, PatternRestartsAtAMeterChange) {
    SongTiming timing;
    timing.meter_changes = {{3, 4, 8}};  // bar 8 in 3/4: beat 32
    TempoMap map = build_tempo_map(timing);
    ParamMap params = default_param_map("vintrel");
    params["seq_on"] = 1;
    params["seq_length"] = 5;
    auto v = make_vintrel_processor();
    vintrel_prepare(*v, 48000.0f);
    vintrel_apply_params(*v, &params);
    std::vector<float> l(6000), r(6000);
    std::vector<int> steps;
    // A block of 6000 samples is exactly one step, so the readout after block n shows the index
    // played at step n.
    for (std::uint64_t block = 0; block < 132; ++block) {
        ProcessContext ctx;
        ctx.playing = true;
        ctx.tempo_map = &map;
        ctx.position = block * 6000;
        MidiEvent key{0, 0x90, 60, 100, 3};
        // The key goes down in the first block only and is never let go, so the pattern runs on
        // across the meter change.
        if (block == 0) ctx.events = std::span<const MidiEvent>(&key, 1);
        vintrel_process(*v, l, r, ctx);
        steps.push_back(static_cast<int>(v->meter->readout(vslot_step)));
    }
    EXPECT_EQ(steps[0], 0);
    // Index 2 here; counting straight on would give 128 % 5 = 3 for the next step, so the 0 below
    // can only come from a restart.
    EXPECT_EQ(steps[127], 127 % 5);
    EXPECT_EQ(steps[128], 0);  // beat 32 = step 128
    EXPECT_EQ(steps[129], 1);
}

}  // namespace
}  // namespace quelvor
