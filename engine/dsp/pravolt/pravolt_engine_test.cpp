#include "dsp/pravolt/pravolt_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "catalogue/catalogue.h"
#include "rt_check.h"
#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vasp/tables/user_refresh.h"

namespace quelvor {
namespace {

constexpr float k_rate = 48000.0f;
constexpr std::uint32_t k_block = 256;

// Drives one engine block by block with a running song position.
struct Player {
    std::unique_ptr<PravoltEngine> e = new_pravolt_engine();
    std::vector<float> left = std::vector<float>(k_block), right = std::vector<float>(k_block);
    std::uint64_t position = 0;
    double tempo = 120.0;
    bool playing = true;
    float peak = 0.0f;

    explicit Player(bool prepare = true) {
        if (prepare) this->prepare();
    }
    explicit Player(std::unique_ptr<PravoltEngine> engine, bool prepare = true) : e(std::move(engine)) {
        if (prepare) this->prepare();
    }
    void prepare() {
        pravolt_prepare(*e, k_rate, 1024);
        pravolt_set_state(*e, std::nullopt);
        pravolt_apply_params(*e, default_param_map("pravolt"));
    }
    void block(const std::vector<MidiEvent>& events = {}, std::uint32_t n = k_block) {
        if (left.size() != n) {
            left.resize(n);
            right.resize(n);
        }
        ProcessContext ctx;
        ctx.events = events;
        ctx.tempo = tempo;
        ctx.position = position;
        ctx.sample_rate = k_rate;
        ctx.playing = playing;
        pravolt_process(*e, left, right, ctx);
        for (std::uint32_t i = 0; i < n; ++i) peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
        position += n;
    }
    // Plays `blocks` blocks, with `events` in the first.
    void run(std::size_t blocks, const std::vector<MidiEvent>& events = {}) {
        static const std::vector<MidiEvent> none;
        for (std::size_t b = 0; b < blocks; ++b) block(b == 0 ? events : none);
    }
    double block_rms() const {
        double s = 0;
        for (std::size_t i = 0; i < left.size(); ++i) s += left[i] * left[i] + right[i] * right[i];
        return std::sqrt(s / (2.0 * static_cast<double>(left.size())));
    }
    const LoopPad& pad(std::size_t i) const { return e->link->pads[i]; }
};

MidiEvent note_on(std::uint8_t key, std::uint8_t vel = 100, std::uint8_t channel = 1, std::uint32_t off = 0) {
    return {off, static_cast<std::uint8_t>(0x90 | (channel - 1)), key, vel, 3};
}
MidiEvent note_off(std::uint8_t key, std::uint8_t channel = 1, std::uint32_t off = 0) {
    return {off, static_cast<std::uint8_t>(0x80 | (channel - 1)), key, 0, 3};
}
MidiEvent cc(std::uint8_t c, std::uint8_t v) { return {0, 0xB0, c, v, 3}; }
MidiEvent bend(int value) {
    return {0, 0xE0, static_cast<std::uint8_t>(value & 0x7F), static_cast<std::uint8_t>(value >> 7), 3};
}

// Serials count across the whole process, so the process's first engine is
// made here, before any test runs (whatever the order or filter), and kept
// for the one test that looks at it.
class FirstEngine : public ::testing::Environment {
public:
    void SetUp() override {
        if (made_) return;  // --gtest_repeat sets environments up again
        made_ = true;
        engine = new_pravolt_engine();
    }
    static inline std::unique_ptr<PravoltEngine> engine;

private:
    static inline bool made_ = false;
};
[[maybe_unused]] ::testing::Environment* const g_first_engine = ::testing::AddGlobalTestEnvironment(new FirstEngine);

TEST(PravoltSerial, TheFirstEngineOfTheProcessIsZeroAndOwnsItsLoopsOnlyOnceItPlays) {
    if (!FirstEngine::engine) GTEST_SKIP() << "taken by an earlier repetition";
    Player first(std::move(FirstEngine::engine));
    EXPECT_EQ(first.e->serial, 0u);
    // A new record names no engine, not the one whose serial is 0.
    EXPECT_EQ(first.e->link->owner_serial.load(), live_link_no_owner);
    first.run(1, {note_on(36, 100, 10)});
    EXPECT_EQ(first.e->link->owner_serial.load(), 0u);
    EXPECT_EQ(first.pad(0).state.load(), pad_recording) << "the owner records";
    first.run(1, {note_off(36, 10)});

    auto a = new_pravolt_engine();
    auto b = new_pravolt_engine();
    EXPECT_GT(a->serial, 0u);
    EXPECT_EQ(b->serial, a->serial + 1);

    // A rebuild hands the loops on; until the new engine has played, engine 0 keeps them.
    Player next(std::move(b), false);
    pravolt_attach_link(*next.e, first.e->taps);
    next.prepare();
    ASSERT_EQ(next.e->link, first.e->link);
    EXPECT_EQ(next.e->link->owner_serial.load(), 0u);
    next.position = first.position;
    next.run(1);
    EXPECT_EQ(next.e->link->owner_serial.load(), next.e->serial);
    first.run(1, {note_on(37, 100, 10)});
    EXPECT_EQ(first.pad(1).state.load(), pad_empty) << "engine 0 leaves the pads alone now";
}

std::size_t blocks_for_beats(double beats) { return static_cast<std::size_t>(std::ceil(beats * 24000.0 / k_block)); }

TEST(PravoltLoops, LengthInWholeBeats) {
    std::uint64_t cap = 16 * 48000;
    struct Case {
        double beats;
        std::uint64_t length;
        std::uint32_t whole;
    };
    for (const Case& c : {Case{2.1, 48000, 2}, Case{2.9, 96000, 4}, Case{1.0, 24000, 1}, Case{0.3, 24000, 1},
                          Case{5.0, 96000, 4}, Case{6.0, 192000, 8}}) {
        auto [len, beats] = loop_length_in_beats(k_rate, static_cast<std::uint64_t>(c.beats * 24000), 120.0, cap);
        EXPECT_EQ(len, c.length) << c.beats;
        EXPECT_EQ(beats, c.whole) << c.beats;
    }
    // at 60 bpm the 16 s buffer holds 16 beats at most
    auto [len, beats] = loop_length_in_beats(k_rate, cap, 60.0, cap);
    EXPECT_EQ(beats, 16u);
    EXPECT_EQ(len, cap);
}

TEST(PravoltEngine, PlaysTheHomeSoundUnderFullScaleWithoutAllocating) {
    Player p;
    p.run(4, {note_on(60), note_on(64), note_on(67), note_on(72)});
    EXPECT_GT(p.peak, 0.01f);
    EXPECT_LT(p.peak, 1.0f);
    EXPECT_EQ(p.e->taps->readout(25), 4.0f);  // keys held as synth notes
    EXPECT_FLOAT_EQ(p.e->taps->readout(2), 1.0f);  // home weight
    if (!testing::rt_check_available()) return;
    const std::vector<MidiEvent> moves = {cc(1, 127), bend(16383), note_on(48)};
    testing::RtScope scope;
    p.run(8, moves);
    auto c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
}

// The sounds' own meter blocks are left alone (no panel reads them), and
// that changes nothing heard: the same as with every synth publishing.
TEST(PravoltEngine, SoundsSkipTheirOwnMetersAndSoundTheSame) {
    Player quiet, metered;
    for (SoundSlot& s : metered.e->sounds) s.synth.publish_meters = true;
    std::size_t differ = 0;
    const std::vector<MidiEvent> events[] = {{note_on(60), note_on(64), note_on(67)}, {bend(16383)}, {bend(2000)},
                                             {note_off(64), cc(1, 127)}};
    for (const auto& ev : events)
        for (std::size_t b = 0; b < 40; ++b) {
            static const std::vector<MidiEvent> none;
            quiet.block(b == 0 ? ev : none);
            metered.block(b == 0 ? ev : none);
            for (std::uint32_t i = 0; i < k_block; ++i)
                differ += (std::memcmp(&quiet.left[i], &metered.left[i], 4) != 0) +
                          (std::memcmp(&quiet.right[i], &metered.right[i], 4) != 0);
        }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(quiet.peak, 0.01f);
    for (std::size_t j = 0; j < 5; ++j) {
        SCOPED_TRACE(j);
        const DelayBank& q = *quiet.e->sounds[j].synth.taps.record;
        const DelayBank& m = *metered.e->sounds[j].synth.taps.record;
        EXPECT_EQ(q.rings[0]->written.load(), 0u);
        EXPECT_EQ(q.readout(2), 0.0f);
        if (metered.e->sounds[j].active) {
            EXPECT_GT(m.rings[0]->written.load(), 0u);
        }
        // the product's own meter of each sound's peak still moves
        EXPECT_EQ(quiet.e->taps->readout(20 + j), metered.e->taps->readout(20 + j));
    }
    EXPECT_GT(quiet.e->taps->readout(20), 0.0f);
}

TEST(PravoltEngine, StickMorphsBetweenTheSounds) {
    Player p;
    p.run(2, {note_on(60)});
    p.run(60, {bend(16383)});  // full right: 60 blocks is far beyond the 12 ms smoothing
    EXPECT_NEAR(p.e->taps->readout(0), 1.0f, 1e-3);
    EXPECT_NEAR(p.e->taps->readout(4), 1.0f, 1e-3);  // right
    EXPECT_NEAR(p.e->taps->readout(2), 0.0f, 1e-3);  // home
    EXPECT_TRUE(p.e->sounds[2].active);
    EXPECT_GT(p.e->taps->readout(22), 0.0f);  // the right sound is heard
    p.run(60, {bend(8192 + 4096)});
    EXPECT_NEAR(p.e->weights[0], 0.5f, 0.01f);
    EXPECT_NEAR(p.e->weights[2], 0.5f, 0.01f);
    EXPECT_NEAR(p.e->sounds[2].gain, std::sqrt(0.5f), 0.01f);
    // within 0.02 of centre the bend counts as centred
    p.run(1, {bend(8192 + 100)});
    EXPECT_EQ(p.e->bend_x, 0.0f);
    // the mod wheel pushes the stick up and does not reach the sounds
    p.run(60, {bend(8192), cc(1, 127)});
    EXPECT_NEAR(p.e->weights[1], 1.0f, 1e-3);
}

TEST(PravoltEngine, HoldKeepsTheFurthestPush) {
    Player p;
    ParamMap params = default_param_map("pravolt");
    params["hold"] = 1.0;
    pravolt_apply_params(*p.e, params);
    p.run(2, {bend(16383)});
    p.run(60, {bend(8192)});
    EXPECT_NEAR(p.e->stick_x, 1.0f, 1e-3);  // let go: the right sound stays
    p.run(2, {bend(8192 + 2048)});           // a smaller push after centre replaces the latch
    p.run(60, {bend(8192)});
    EXPECT_NEAR(p.e->stick_x, 0.25f, 0.01f);
}

TEST(PravoltEngine, KnobControllersOwnTheirKnobUntilTheHostMovesIt) {
    Player p;
    p.run(1, {cc(70, 0)});  // fallback knob 1 (tone), mark 1
    EXPECT_TRUE(p.e->knob_owned[0]);
    EXPECT_FLOAT_EQ(p.e->knob_ctl[0], -1.0f);
    EXPECT_EQ(p.e->layout_mark, 1);
    pravolt_apply_params(*p.e, default_param_map("pravolt"));  // the same values: the controller keeps it
    EXPECT_TRUE(p.e->knob_owned[0]);
    ParamMap moved = default_param_map("pravolt");
    moved["tone"] = 0.5;
    pravolt_apply_params(*p.e, moved);
    EXPECT_FALSE(p.e->knob_owned[0]);
    p.run(1, {cc(16, 127)});  // knob 5 through the third layout, which switches the pads
    EXPECT_TRUE(p.e->knob_owned[4]);
    EXPECT_TRUE(p.e->second_layout);
    EXPECT_TRUE(pravolt_set_param(*p.e, 11, 0.3));
    EXPECT_TRUE(pravolt_set_param(*p.e, 7, 2.0));
    EXPECT_FLOAT_EQ(p.e->params[7], 1.0f);
}

TEST(PravoltLoops, HoldingAPadForTwoBeatsLoopsTwoBeats) {
    Player p;
    // pad 1 of bank A on the pad channel (10); play a chord while holding it
    p.run(1, {note_on(36, 100, 10), note_on(60), note_on(67)});
    EXPECT_EQ(p.pad(0).state.load(), pad_recording);
    p.run(blocks_for_beats(2.1) - 1);
    p.run(1, {note_off(36, 10), note_off(60), note_off(67)});
    EXPECT_EQ(p.pad(0).state.load(), pad_playing);
    EXPECT_EQ(p.pad(0).length.load(), 48000u);
    EXPECT_EQ(p.pad(0).beats.load(), 2u);
    // the phrase now repeats every two beats, with nothing held
    p.run(blocks_for_beats(4));
    std::vector<double> env;
    for (std::size_t b = 0; b < 2 * 48000 / k_block; ++b) {
        p.block();
        env.push_back(p.block_rms());
    }
    std::size_t period = 48000 / k_block;  // 187.5 blocks: compare the envelope one loop later
    double diff = 0, level = 0;
    for (std::size_t b = 0; b + period + 1 < env.size(); ++b) {
        diff += std::fabs(env[b] - env[b + period]);
        level += env[b];
    }
    EXPECT_GT(level, 0.0);
    EXPECT_LT(diff / level, 0.35);
}

TEST(PravoltLoops, ShortPressLeavesThePadEmptyAndTapsMute) {
    Player p;
    p.run(1, {note_on(37, 100, 10)});
    p.run(2, {note_off(37, 10)});  // well under a quarter second
    EXPECT_EQ(p.pad(1).state.load(), pad_empty);

    p.run(1, {note_on(37, 100, 10), note_on(60)});
    p.run(blocks_for_beats(1.05));
    p.run(1, {note_off(37, 10)});
    ASSERT_EQ(p.pad(1).state.load(), pad_playing);
    p.run(1, {note_on(37, 100, 10)});
    p.run(1, {note_off(37, 10)});  // a tap mutes
    EXPECT_EQ(p.pad(1).state.load(), pad_muted);
    p.run(1, {note_on(37, 100, 10)});
    p.run(1, {note_off(37, 10)});  // pressing a muted loop unmutes it, and that release does not mute it again
    EXPECT_EQ(p.pad(1).state.load(), pad_playing);
    // holding it for more than a quarter second layers
    p.run(1, {note_on(37, 100, 10)});
    p.run(blocks_for_beats(0.6));
    EXPECT_EQ(p.pad(1).state.load(), pad_overdubbing);
    p.run(1, {note_off(37, 10)});
    EXPECT_EQ(p.pad(1).state.load(), pad_playing);
}

TEST(PravoltLoops, AQuarterSecondIsTheExactQuarterOfTheRate) {
    // At 22.05 kHz a quarter second is 5512.5 samples: 5512 recorded are too few.
    for (std::uint64_t held : {5512u, 5513u}) {
        auto e = new_pravolt_engine();
        pravolt_prepare(*e, 22050.0f, 1024);
        pravolt_set_state(*e, std::nullopt);
        pravolt_apply_params(*e, default_param_map("pravolt"));
        std::vector<float> l(1024), r(1024);
        std::uint64_t position = 0;
        auto block = [&](std::vector<MidiEvent> events) {
            ProcessContext ctx;
            ctx.events = events;
            ctx.tempo = 120.0;
            ctx.position = position;
            ctx.sample_rate = 22050.0f;
            ctx.playing = true;
            pravolt_process(*e, l, r, ctx);
            position += 1024;
        };
        block({});
        block({note_on(36, 100, 10, 0), note_on(60)});
        const std::uint64_t release = 1024 + held;
        while (position + 1024 <= release) block({});
        block({note_off(36, 10, static_cast<std::uint32_t>(release - position))});
        EXPECT_EQ(e->link->pads[0].state.load() == pad_empty, held == 5512) << held;
    }
}

TEST(PravoltLoops, TheSecondBankErases) {
    Player p;
    p.run(1, {note_on(36, 100, 10), note_on(60)});
    p.run(blocks_for_beats(1.05));
    p.run(1, {note_off(36, 10)});
    ASSERT_EQ(p.pad(0).state.load(), pad_playing);
    std::uint32_t rev = p.pad(0).revision.load();
    p.run(1, {note_on(44, 100, 10)});  // bank B pad 1
    p.run(4, {note_off(44, 10)});      // 8 ms fade, then empty
    EXPECT_EQ(p.pad(0).state.load(), pad_empty);
    EXPECT_GT(p.pad(0).revision.load(), rev);
    // on a recording pad it drops the recording at once
    p.run(1, {note_on(38, 100, 10)});
    p.run(1, {note_on(46, 100, 10)});
    EXPECT_EQ(p.pad(2).state.load(), pad_empty);
}

TEST(PravoltLoops, PadsOnAutoFollowsThePadChannelOnceSeen) {
    Player p;
    p.run(1, {note_on(36, 100, 1)});  // before any pad note on channel 10: a pad
    EXPECT_EQ(p.e->pad_notes[36], 1);
    p.run(1, {note_off(36, 1)});
    p.run(1, {note_on(38, 100, 10)});
    p.run(1, {note_off(38, 10)});
    EXPECT_TRUE(p.e->pad_channel_seen);
    p.run(1, {note_on(36, 100, 1)});  // now channel 1 plays the sounds
    EXPECT_EQ(p.e->pad_notes[36], 0);
    EXPECT_EQ(p.e->held_keys[36], 100);
}

TEST(PravoltLoops, ARebuildKeepsTheLoopsPlaying) {
    Player p;
    p.run(1, {note_on(38, 100, 10)});  // a pad note on the pad channel: pads follow channel 10 from now on
    p.run(1, {note_off(38, 10)});
    p.run(1, {note_on(36, 100, 10), note_on(60)});
    p.run(blocks_for_beats(1.05));
    p.run(1, {note_off(36, 10), note_off(60)});
    ASSERT_EQ(p.pad(0).state.load(), pad_playing);
    p.run(1, {note_on(37, 100, 10)});  // a recording in progress is dropped by the rebuild

    Player next(false);
    pravolt_attach_link(*next.e, p.e->taps);
    pravolt_prepare(*next.e, k_rate, 1024);
    pravolt_set_state(*next.e, std::nullopt);
    ParamMap params = default_param_map("pravolt");
    params["wide"] = 0.9;
    pravolt_apply_params(*next.e, params);
    ASSERT_EQ(next.e->link, p.e->link);
    EXPECT_EQ(find_live_link(next.e->taps), next.e->link);
    EXPECT_EQ(find_live_link(p.e->taps), nullptr);
    // The old engine still owns the loops until the new one has played a block
    // on the audio thread.
    EXPECT_EQ(next.e->link->owner_serial.load(), p.e->serial);
    p.run(1);
    EXPECT_EQ(p.pad(1).state.load(), pad_recording);
    next.position = p.position;
    next.run(1);
    EXPECT_EQ(next.e->link->owner_serial.load(), next.e->serial);
    EXPECT_EQ(next.pad(0).state.load(), pad_playing);
    EXPECT_EQ(next.pad(1).state.load(), pad_empty);
    EXPECT_NEAR(next.e->knob_smooth[p_wide], 0.9f, 1e-6f);  // no glide from the defaults
    EXPECT_TRUE(next.e->pad_channel_seen);  // keyboard notes stay notes
    next.run(1, {note_on(36, 100, 1)});
    EXPECT_EQ(next.e->held_keys[36], 100);
    next.run(20);
    EXPECT_GT(next.peak, 0.0f);  // the loop sounds from the new engine
    p.run(4);
    EXPECT_EQ(next.pad(0).state.load(), pad_playing);  // the old engine leaves the pads alone

    // a new rate starts with empty pads
    Player other(false);
    pravolt_attach_link(*other.e, next.e->taps);
    pravolt_prepare(*other.e, 44100.0f, 1024);
    EXPECT_NE(other.e->link, next.e->link);
    EXPECT_EQ(other.pad(0).state.load(), pad_empty);
}

// Once the notes end and the knobs are let down to 0, the tone filters'
// states and those knobs end at exactly 0, never as denormals that stay.
TEST(PravoltEngine, SilenceAndKnobsLetDownEndAtExactlyZero) {
    auto denormal = [](float v) { return v != 0.0f && std::fabs(v) < 1.17549435e-38f; };
    for (const double tone : {0.0, 0.7, -0.7}) {
        SCOPED_TRACE(::testing::Message() << "tone " << tone);
        Player p;
        ParamMap params = default_param_map("pravolt");
        params["tone"] = tone;
        params["drive"] = 0.6;
        params["pump"] = 0.5;
        params["wide"] = 0.5;
        pravolt_apply_params(*p.e, params);
        p.run(40, {note_on(48), note_on(60), note_on(67)});
        ASSERT_GT(p.peak, 0.01f);
        params["drive"] = params["pump"] = params["wide"] = 0.0;
        pravolt_apply_params(*p.e, params);
        p.run(1, {note_off(48), note_off(60), note_off(67)});
        int denormals = 0;
        for (int b = 0; b < 20 * 48000 / 256; ++b) {
            p.block();
            PravoltEngine& e = *p.e;
            for (int c = 0; c < 2; ++c)
                for (float v : {e.lp_s1[c], e.lp_s2[c], e.hp_s1[c], e.hp_s2[c]}) denormals += denormal(v);
            for (float v : e.knob_smooth) denormals += denormal(v);
        }
        EXPECT_EQ(denormals, 0);
        const PravoltEngine& e = *p.e;
        for (int c = 0; c < 2; ++c)
            for (float v : {e.lp_s1[c], e.lp_s2[c], e.hp_s1[c], e.hp_s2[c]}) EXPECT_EQ(v, 0.0f) << c;
        for (std::size_t k : {p_drive, p_pump, p_wide}) {
            EXPECT_EQ(e.knob_smooth[k], 0.0f) << k;
            EXPECT_EQ(e.taps->readout(7 + k), 0.0f) << k;
        }
    }
}

TEST(PravoltLink, InstancesAreSeparateAndSlotsAreNeverOverwritten) {
    Player a, b;
    EXPECT_NE(a.e->link, b.e->link);
    EXPECT_EQ(find_live_link(a.e->taps), a.e->link);
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(offer_panel_key(*a.e->link, static_cast<std::uint8_t>(60 + i), true));
    EXPECT_FALSE(offer_panel_key(*a.e->link, 70, true));  // all eight full: lost
    a.run(1);
    EXPECT_EQ(a.e->held_keys[60], 100);
    EXPECT_TRUE(offer_panel_key(*a.e->link, 70, true));  // free again after a block
    EXPECT_TRUE(offer_panel_midi(*b.e->link, 0x90, 62, 90));
    b.run(1);
    EXPECT_EQ(b.e->held_keys[62], 90);
    std::size_t before = live_link_count();
    {
        Player gone;
        EXPECT_EQ(live_link_count(), before + 1);
    }
    EXPECT_EQ(live_link_count(), before);  // a dead entry goes at the next registry call
}

TEST(PravoltEngine, LongBlocksRenderInChunks) {
    Player p;
    std::vector<MidiEvent> ev = {note_on(60, 100, 1, 3000), note_on(64, 100, 1, 9999)};
    p.block(ev, 4096);  // larger than the prepared 1024
    EXPECT_EQ(p.e->held_keys[60], 100);
    EXPECT_EQ(p.e->held_keys[64], 100);  // beyond the block: lands on the last frame
    float early = 0, late = 0;
    for (std::size_t i = 0; i < 2900; ++i) early = std::max(early, std::fabs(p.left[i]));
    for (std::size_t i = 3100; i < 4096; ++i) late = std::max(late, std::fabs(p.left[i]));
    EXPECT_EQ(early, 0.0f);
    EXPECT_GT(late, 0.0f);
}

TEST(PravoltEngine, EveryHostEventOfAWholeBlockIsRead) {
    Player p;
    p.run(1);
    std::vector<MidiEvent> ev(700, cc(7, 90));  // more than a sound's list and a chunk's list hold
    ev.push_back(note_on(60, 100, 1, 200));
    ev.push_back(note_on(36, 100, 10, 201));
    p.block(ev, 1024);
    EXPECT_EQ(p.e->held_keys[60], 100);
    EXPECT_EQ(p.e->pad_notes[36], 1);
    EXPECT_EQ(p.e->sounds[0].events.events().size(), pravolt_slot_events);
}

TEST(PravoltEngine, TheMidiLightOfALongBlockGoesOutHalfASecondAfterTheEvent) {
    Player p;
    p.run(1);
    p.block({note_on(60, 100, 1, 0)}, 48000);  // one second, rendered in chunks
    EXPECT_EQ(p.e->taps->readout(16), 0.0f);
    p.block({note_on(62, 100, 1, 0)}, 12000);  // a quarter of a second
    EXPECT_EQ(p.e->taps->readout(16), 1.0f);
}

TEST(PravoltEngine, PressureReachesTheSoundsOnChannelOneWithItsBytes) {
    Player p;
    p.run(1);
    p.block({{5, 0xD3, 77, 9, 3}, {6, 0xA4, 61, 33, 3}});
    auto got = p.e->sounds[0].events.events();
    ASSERT_EQ(got.size(), 2u);
    const MidiEvent want[] = {{5, 0xD0, 77, 9, 3}, {6, 0xA0, 61, 33, 3}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].offset, want[i].offset) << i;
        EXPECT_EQ(got[i].status, want[i].status) << i;
        EXPECT_EQ(got[i].data1, want[i].data1) << i;
        EXPECT_EQ(got[i].data2, want[i].data2) << i;
        EXPECT_EQ(got[i].length, want[i].length) << i;
    }
}

TEST(PravoltEngine, SameStateLoadsOnceAndChangedSlotsReload) {
    Player p;
    std::string text = write_pravolt_state(default_pravolt_state());
    pravolt_set_state(*p.e, text);
    p.e->sounds[0].active = true;
    pravolt_set_state(*p.e, text);  // identical: nothing happens
    EXPECT_TRUE(p.e->sounds[0].active);
    PravoltState s = default_pravolt_state();
    s.sounds[1].octave = 1;
    p.e->sounds[1].active = true;
    pravolt_set_state(*p.e, write_pravolt_state(s));
    EXPECT_TRUE(p.e->sounds[0].active);   // unchanged slot untouched
    EXPECT_FALSE(p.e->sounds[1].active);  // reloaded and reset
    EXPECT_EQ(p.e->sounds[1].octave, 1);
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(PravoltSounds, TablePresetsBringTheirTablesAndOthersClearThem) {
    auto e = new_pravolt_engine();
    pravolt_prepare(*e, 48000.0f, 1024);
    PravoltState s = default_pravolt_state();
    s.sounds[3].preset = "Gnash";
    load_scene_sounds(*e, s);
    EXPECT_TRUE(e->sounds[3].synth.user_tables[0] != nullptr);
    EXPECT_TRUE(e->sounds[0].synth.user_tables[0] == nullptr);
    s.sounds[3].preset = "no such preset at all";  // falls back to the first scene's sound for the slot
    load_scene_sounds(*e, s);
    EXPECT_TRUE(e->sounds[3].synth.user_tables[0] == nullptr);
    EXPECT_EQ(*e->sounds[3].preset, "no such preset at all");
}

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

TEST(PravoltSounds, AMissingListedTableEmptiesOnlyItsOscillator) {
    VaspPreset odd;
    odd.name = "Odd";
    odd.tables = {"Gnash", "No_Such_Table", "Maw"};
    auto text = scene_sound_tables(odd);
    ASSERT_TRUE(text);
    VaspState st = parse_vasp_state(*text);
    ASSERT_EQ(st.user.size(), 3u);
    EXPECT_EQ(st.user[0]->name, "Gnash");
    EXPECT_FALSE(st.user[1]);
    EXPECT_TRUE(st.user[2]);
    VaspEngine synth = new_vasp();
    refresh_user_wavetables(synth, *text);
    EXPECT_TRUE(synth.user_tables[0] != nullptr);
    EXPECT_TRUE(synth.user_tables[1] == nullptr);
    EXPECT_TRUE(synth.user_tables[2] != nullptr);
    VaspPreset plain;
    plain.name = "Plain";
    EXPECT_FALSE(scene_sound_tables(plain));
}

}  // namespace
}  // namespace quelvor
