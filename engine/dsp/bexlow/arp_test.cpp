/*
 * Drives the chord processor's arpeggiator and checks which notes start on which sample. ArpRig
 * pushes a chord into the audition ring, runs the processor block by block and stamps the events
 * with absolute frames, so tests can compare plain lists. At 120 bpm and 48 kHz a beat is 24000
 * samples and a step of 0.25 beats is 6000, hence the 6000s throughout. The last test leaves the
 * rig aside and sweeps settings through a built-in made from its id.
 */
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/bexlow/bexlow.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

// The frame counts from the rig's first run, not from the song start.
struct Hit {
    std::uint64_t frame;
    int note;
    bool on;
};

// The chord C E G (entry from the symbol) played through an audition chord,
// so the arpeggiator runs over known notes.
struct ArpRig {
    std::unique_ptr<BexlowProcessor> p = new_bexlow_processor();
    ParamMap params = default_param_map("bexlow");
    std::vector<Hit> hits;
    std::uint64_t now = 0;
    ProcessContext ctx;

    explicit ArpRig(std::initializer_list<std::pair<const char*, double>> kv) {
        bexlow_prepare(*p, 48000.0f);
        // Set before the caller's pairs, so a test can override them; no bass and three voices
        // make a plain triad three notes.
        params["bass"] = 0;
        params["voices"] = 3;
        for (auto [k, v] : kv) params[k] = v;
        apply_bexlow_params(*p, &params);
    }
    void chord(const char* symbol) {
        // The request keeps its default on = 1 and no release follows, so the chord stays held for
        // the whole run.
        AuditionRequest r;
        r.kind = AuditionRequest::chord;
        // The parse result is dereferenced unchecked, so the symbol must be a valid one.
        r.entry = bexlow::chord_pitch_classes(*bexlow::parse_chord_symbol(symbol));
        push_audition_request(*p->audition, r);
    }
    void run(std::uint64_t frames, std::uint32_t block = 256) {
        EventList out(2048);
        for (std::uint64_t done = 0; done < frames;) {
            auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(block, frames - done));
            out.clear();
            // The song offset counts only while playing; a stopped transport reports just the
            // frames run so far.
            ctx.position = ctx.playing ? song + now : now;
            bexlow_process_notes(*p, n, ctx, {}, out);
            // Event offsets are relative to the block, so adding now makes them comparable across
            // blocks. A status of 0x9n counts as note-on and the rest as off.
            for (const MidiEvent& e : out.events())
                hits.push_back({now + e.offset, e.data1, (e.status & 0xF0) == 0x90});
            now += n;
            done += n;
        }
    }
    std::vector<int> ons() const {
        std::vector<int> v;
        for (const Hit& h : hits)
            if (h.on) v.push_back(h.note);
        return v;
    }
    std::vector<std::uint64_t> on_frames() const {
        std::vector<std::uint64_t> v;
        for (const Hit& h : hits)
            if (h.on) v.push_back(h.frame);
        return v;
    }
    std::uint64_t song = 0;
};

TEST(BexlowArp, StoppedClockStepsFromTheChord) {
    ArpRig r({{"arp", 1}});
    r.chord("C");
    r.run(6000 * 4);
    EXPECT_EQ(r.on_frames(), (std::vector<std::uint64_t>{0, 6000, 12000, 18000}));
    // notes are 3600 samples long
    for (const Hit& h : r.hits)
        if (!h.on) {
            // The gate of 0.6 ends each note at 0.6 * 6000 = 3600 samples into its step.
            EXPECT_EQ(h.frame % 6000, 3600u);
        }
    auto ons = r.ons();
    ASSERT_EQ(ons.size(), 4u);
    EXPECT_LT(ons[0], ons[1]);
    EXPECT_LT(ons[1], ons[2]);
    // The triad has three notes, so the fourth step wraps to the first.
    EXPECT_EQ(ons[3], ons[0]);
}

TEST(BexlowArp, ModesWalkTheNotes) {
    auto walk = [](double mode, double octaves, int steps) {
        ArpRig r({{"arp", mode}, {"arp_octaves", octaves}});
        r.chord("C");
        // One sample short of the next step: seven steps end at frame 41999, before an eighth
        // could start at 42000.
        r.run(6000 * static_cast<std::uint64_t>(steps) - 1);
        return r.ons();
    };
    auto up = walk(1, 2, 7);
    ASSERT_EQ(up.size(), 7u);
    const int a = up[0], b = up[1], c = up[2];
    EXPECT_EQ(up, (std::vector<int>{a, b, c, a + 12, b + 12, c + 12, a}));
    EXPECT_EQ(walk(2, 1, 4), (std::vector<int>{c, b, a, c}));
    // Up-down turns without repeating the end notes, so three notes make a cycle of four steps.
    EXPECT_EQ(walk(3, 1, 7), (std::vector<int>{a, b, c, b, a, b, c}));
    auto random = walk(4, 1, 16);
    for (int n : random) EXPECT_TRUE(n == a || n == b || n == c);
    EXPECT_EQ(random, walk(4, 1, 16)) << "seeded";
    auto repeat = walk(5, 1, 2);
    // Mode 5 sounds the whole chord on each step, so two steps give six note-ons.
    EXPECT_EQ(repeat, (std::vector<int>{a, b, c, a, b, c}));
    ArpRig one({{"arp", 3}});
    one.params["voices"] = 3;
    one.chord("C5");
    one.run(6000 * 3 - 1);
    auto two = one.ons();
    // Three steps are just enough to see a two-note walk go up and come back.
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0], two[2]) << "up-down over two notes bounces";
}

TEST(BexlowArp, SyncedClockFollowsTheSongGrid) {
    // song at 1.1 beats (120 bpm: 26400 samples): the first step falls on beat 1.25
    ArpRig r({{"arp", 1}});
    r.ctx.playing = true;
    r.song = 26400;
    r.chord("C");
    r.run(4000);
    ASSERT_FALSE(r.on_frames().empty());
    // Beat 1.25 is sample 30000, which is 3600 frames after the start at 26400.
    EXPECT_EQ(r.on_frames()[0], 30000u - 26400u);
    // a chord exactly on beat 1.25 plays at once
    ArpRig at({{"arp", 1}});
    at.ctx.playing = true;
    at.song = 30000;
    at.chord("C");
    at.run(100);
    ASSERT_FALSE(at.on_frames().empty());
    EXPECT_EQ(at.on_frames()[0], 0u);
}

TEST(BexlowArp, RhythmPatternsOnTheGrid) {
    // pattern 6 ("stab") at rate 0.25 plays on steps 0, 3, 6, 10 and 13 of each bar
    ArpRig r({{"arp", 6}, {"arp_pattern", 6}});
    r.ctx.playing = true;
    r.chord("C");
    r.run(96000);
    std::vector<std::uint64_t> steps;
    // Notes of one chord share a step, so a step index is stored once: frames 18000 to 23999 all
    // give 3.
    for (std::uint64_t f : r.on_frames())
        if (steps.empty() || steps.back() != f / 6000) steps.push_back(f / 6000);
    EXPECT_EQ(steps, (std::vector<std::uint64_t>{0, 3, 6, 10, 13}));
    // pattern 19's triplet pickups at 0.667 land on the step at 0.75
    ArpRig t({{"arp", 6}, {"arp_pattern", 19}});
    t.ctx.playing = true;
    t.chord("C");
    // One beat, or four steps; the unrounded pickup near sample 16000 would have been counted as
    // step 2.
    t.run(24000);
    std::vector<std::uint64_t> tsteps;
    for (std::uint64_t f : t.on_frames())
        if (tsteps.empty() || tsteps.back() != f / 6000) tsteps.push_back(f / 6000);
    EXPECT_EQ(tsteps, (std::vector<std::uint64_t>{0, 3})) << "beat 0 and the pickup at step 3";
    // every pattern plays at least one hit per bar and all within the bar
    for (int pattern = 0; pattern < 20; ++pattern) {
        ArpRig q({{"arp", 6}, {"arp_pattern", static_cast<double>(pattern)}});
        q.ctx.playing = true;
        q.chord("C");
        q.run(96000);
        EXPECT_FALSE(q.on_frames().empty()) << pattern;
    }
}

TEST(BexlowArp, GateOneEndsBeforeTheNextStep) {
    ArpRig r({{"arp", 1}, {"arp_gate", 1.0}});
    r.chord("C");
    // The extra frame takes in sample 6000, where the first note ends and the second begins.
    r.run(6001);
    ASSERT_GE(r.hits.size(), 3u);
    EXPECT_EQ(r.hits[1].frame, 6000u);
    // Order matters within one frame: an off sent after an on of the same pitch would cut the new
    // note.
    EXPECT_FALSE(r.hits[1].on) << "the note-off first";
    EXPECT_TRUE(r.hits[2].on);
}

TEST(BexlowArp, SweepingEverySettingStaysRealTimeSafe) {
    auto b = create_builtin("bexlow");
    ASSERT_TRUE(b);
    b->prepare(48000.0f, 256);
    b->set_state(std::string_view("{\"set\":\"jazz\",\"tonic\":\"Bb\",\"custom\":[\"ii9\",null,\"Ebmaj7#11\"]}"));
    // The maps are built ahead of the checked scope, because filling them allocates.
    std::vector<ParamMap> maps;
    for (int i = 0; i < 64; ++i) {
        ParamMap m = default_param_map("bexlow");
        m["key"] = i % 12;
        // Since 5 and 12 share no factor, this visits all twelve values, in a different order from
        // the key.
        m["scale"] = (i * 5) % 12;
        m["voicing"] = i % 8;
        m["arp"] = i % 7;
        m["arp_pattern"] = i % 20;
        m["strum_ms"] = (i % 3) * 15.0;
        m["latch"] = i % 5 == 0;
        m["complexity"] = i % 5;
        maps.push_back(std::move(m));
    }
    EventList out(1024);
    // The same events are fed to every block: key 48 is pressed and released, while 55 and 61 get
    // no note-off.
    std::vector<MidiEvent> in = {{0, 0x90, 48, 100, 3}, {10, 0x90, 55, 90, 3}, {100, 0x80, 48, 0, 3}, {120, 0x90, 61, 80, 3}};
    ProcessContext ctx;
    ctx.playing = true;
    testing::RtScope scope;
    for (int i = 0; i < 64; ++i) {
        b->apply_params(maps[static_cast<std::size_t>(i)]);
        out.clear();
        // Moves on by one block each time, so the synced arpeggiator sees a continuous song.
        ctx.position = static_cast<std::uint64_t>(i) * 256;
        b->process_notes(256, ctx, in, false, out);
    }
    b->reset();
    // The counts are asserted only where the check is available; elsewhere the sweep still runs,
    // without a verdict on them.
    if (testing::rt_check_available()) {
        EXPECT_TRUE(scope.counts().clean());
    }
}

}  // namespace
}  // namespace quelvor
