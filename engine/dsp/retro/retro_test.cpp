/*
 * Checks the module chain through its parameters and block calls, with some tests reading the
 * state directly. Most start from a setting with every module and the tone at 0 and switch on one
 * thing, so the output can be compared with exact values or bounds. The wrapper prepares the state
 * before a block runs and feeds both channels the same signal. State carries over from one run to
 * the next on the same object, which the silence and meter tests depend on.
 */
#include "dsp/retro/retro.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/builtin_rt.h"

namespace quelvor {
namespace {

// Tone must be listed as 0, because its default of -0.15 would otherwise apply even with the
// modules off.
const ParamMap k_all_off{{"noise", 0}, {"wobble", 0},   {"distort", 0}, {"digital", 0},
                         {"space", 0}, {"magnetic", 0}, {"tone", 0}};

ParamMap with(ParamMap p, std::initializer_list<std::pair<const std::string, double>> more) {
    for (auto& kv : more) p[kv.first] = kv.second;
    return p;
}

struct Retro {
    RetroState s = new_retro_state();
    explicit Retro(const ParamMap& p = {}, float rate = 48000.0f) {
        retro_prepare(s, rate);
        retro_apply_params(s, p);
    }
    // The input is taken by value, so the caller's copy survives for comparison; only the left
    // result is returned.
    std::vector<float> run(std::vector<float> l, bool playing = true) {
        std::vector<float> r = l;
        ProcessContext ctx;
        ctx.playing = playing;
        retro_process(s, l, r, ctx);
        return l;
    }
    float slot(int k) const { return s.taps.record->readout(static_cast<std::size_t>(k)); }
};

// The small 7-frame staircase on the sine makes neighbouring values differ, so a delay wrong by
// one frame shows.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = 0.4f * std::sin(0.01f * static_cast<float>(i)) + 0.001f * float(i % 7);
    return v;
}

TEST(Retro, LatencyFollowsTheRate) {
    // The latency is 6 ms in whole frames: 44100 x 0.006 = 264.6 becomes 265.
    EXPECT_EQ(Retro({}, 48000.0f).s.latency, 288u);
    EXPECT_EQ(Retro({}, 44100.0f).s.latency, 265u);
    EXPECT_EQ(Retro({}, 48000.0f).s.ring_length, 1024u);
    BuiltinPtr b = create_builtin("retro");
    b->prepare(96000.0f, 512);
    EXPECT_EQ(b->latency(), 576u);
}

TEST(Retro, AllModulesOffIsThePureDelay) {
    // Both routes bring all amounts to 0: singly, or by magnitude 0 over the defaults. Magnitude
    // does not scale tone, so the second sets it too.
    for (const ParamMap& p :
         {with(k_all_off, {{"output_db", -6}}), with({}, {{"magnitude", 0}, {"tone", 0}, {"output_db", -6}})}) {
        Retro retro(p);
        std::vector<float> in = ramp(2000);
        std::vector<float> out = retro.run(in);
        const float g = std::pow(10.0f, -6.0f / 20.0f);
        for (std::size_t i = 0; i < 288; ++i) ASSERT_EQ(out[i], 0.0f);
        for (std::size_t i = 288; i < in.size(); ++i) ASSERT_FLOAT_EQ(out[i], in[i - 288] * g) << i;
    }
}

TEST(Retro, NoiseOnlyWhileTheTransportPlays) {
    for (int type = 0; type < 4; ++type) {
        ParamMap p = with(k_all_off, {{"noise", 1}, {"noise_type", double(type)}});
        Retro stopped(p), playing(p);
        std::vector<float> silent(4800, 0.0f);
        EXPECT_EQ(stopped.run(silent, false), silent) << type;
        std::vector<float> out = playing.run(std::vector<float>(48000, 0.0f), true);
        float peak = 0.0f;
        for (float v : out) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 1e-3f) << type;
        EXPECT_GT(playing.slot(2), 0.0f) << type;
    }
}

TEST(Retro, CrackleRateFollowsTheNoiseAmount) {
    Retro retro(with(k_all_off, {{"noise", 1}, {"noise_type", 0}}));
    int clicks = 0;
    float previous = 0.0f;
    for (int block = 0; block < 200; ++block) {  // 20 s
        ProcessContext ctx;
        ctx.playing = true;
        for (int i = 0; i < 4800; ++i) {
            float one[1] = {0.0f}, one_r[1] = {0.0f};
            // One frame per call lets the test look at the click after every frame.
            retro_process(retro.s, one, one_r, ctx);
            // A click that is only ringing on shrinks by 0.86 per frame, so anything larger is a
            // new one. A new click smaller than the old one's remains goes uncounted.
            if (std::fabs(retro.s.click) > std::fabs(previous) * 0.86f + 1e-6f) ++clicks;
            previous = retro.s.click;
        }
    }
    // 14 + 1.5 = 15.5 a second is some 310 in 20 s; chance spreads that by about 18, or 0.9 a
    // second, well inside the margin of 3.
    EXPECT_NEAR(clicks / 20.0, 15.5, 3.0);
}

TEST(Retro, ToneFilters) {
    Retro dark(with(k_all_off, {{"tone", -1}})), thin(with(k_all_off, {{"tone", 1}})),
        flat(with(k_all_off, {{"tone", 0.005}}));
    auto same = [](const BiquadSection& b, const BiquadCoefficients& c) {
        return std::fabs(b.b0 - c.b0) < 1e-6f && std::fabs(b.a1 - c.a1) < 1e-6f && std::fabs(b.a2 - c.a2) < 1e-6f;
    };
    // The filters are designed inside a block, so a short run is needed before they can be read.
    dark.run(std::vector<float>(64, 0.0f));
    thin.run(std::vector<float>(64, 0.0f));
    EXPECT_TRUE(dark.s.darken_on);
    EXPECT_FALSE(dark.s.thin_on);
    EXPECT_TRUE(same(dark.s.channels[0].darken, design_biquad(BiquadKind::LowPass, 48000.0f, 1600.0f, 0.707f, 0.0f)));
    EXPECT_TRUE(thin.s.thin_on);
    EXPECT_TRUE(same(thin.s.channels[1].thin, design_biquad(BiquadKind::HighPass, 48000.0f, 600.0f, 0.707f, 0.0f)));
    flat.run(std::vector<float>(64, 0.0f));
    EXPECT_FALSE(flat.s.darken_on);
    EXPECT_FALSE(flat.s.thin_on);
}

TEST(Retro, DigitalQuantisesAndHolds) {
    Retro retro(with(k_all_off, {{"digital", 1}, {"bits", 10}, {"rate_hz", 12000}}));
    std::vector<float> in = ramp(4000);
    std::vector<float> out = retro.run(in);
    int changes = 0;
    for (std::size_t i = 400; i < out.size(); ++i) {
        // 10 bits mean 512 steps, and at amount 1 the output is the held value itself, so each
        // sample must sit on a whole step.
        const float steps = out[i] * 512.0f;
        ASSERT_NEAR(steps, std::round(steps), 1e-3f) << i;
        if (out[i] != out[i - 1]) ++changes;
    }
    EXPECT_LE(changes, (4000 - 400) / 4 + 1);  // a new value every 4 frames at most
    // Some holds repeat the previous step, chiefly near the sine's peaks, so the lower bound is
    // only half the possible count.
    EXPECT_GT(changes, (4000 - 400) / 8);
}

TEST(Retro, WobbleStaysInsideTheRingAndMetersPitch) {
    Retro retro(with(k_all_off, {{"wobble", 1}, {"wobble_rate_hz", 6}}));
    for (int i = 0; i < 50; ++i) {
        std::vector<float> out = retro.run(ramp(960));
        for (float v : out) ASSERT_TRUE(std::isfinite(v));
        // Frames to ms at 48 kHz. The swing is at most 2.6 + 0.1 + 1 = 3.7 ms around 6 ms, and the
        // bounds leave 0.01 ms to spare. Only the last delay in each 20 ms block is looked at.
        const float delay_ms = (retro.s.previous_delay) / 48.0f;
        ASSERT_GT(delay_ms, 6.0f - 3.71f);
        ASSERT_LT(delay_ms, 6.0f + 3.71f);
    }
    EXPECT_EQ(retro.slot(0), retro.s.pitch_cents);
    EXPECT_NE(retro.slot(0), 0.0f);
}

TEST(Retro, EmptyBlockStillWritesTheSlots) {
    Retro retro(with(k_all_off, {{"magnetic", 1}, {"space", 1}, {"distort", 1}}));
    retro.run(ramp(512));
    EXPECT_GT(retro.slot(3), 0.0f);
    retro.run({});
    EXPECT_EQ(retro.slot(1), retro.s.dropout_gain);
    EXPECT_EQ(retro.slot(2), 0.0f);
    EXPECT_EQ(retro.slot(3), 0.0f);
    EXPECT_EQ(retro.slot(4), 0.0f);
}

bool denormal(float v) { return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min(); }

// After a burst, silence leaves no denormal in the recursive states or the
// output: the crackle's decaying click and the tone high-pass (whose input is
// then exactly 0) end at 0.
TEST(Retro, SilenceLeavesNoDenormals) {
    struct Case {
        const char* name;
        ParamMap params;
        float rate;
        bool click_rings;  // the crackle fires while the silence runs
    };
    const Case cases[] = {
        {"crackle", with(k_all_off, {{"noise", 0.3}, {"noise_type", 0}}), 48000.0f, true},
        {"thin 1", with(k_all_off, {{"tone", 1}}), 48000.0f, false},
        {"thin 0.3", with(k_all_off, {{"tone", 0.3}}), 44100.0f, false},
        {"thin 0.05", with(k_all_off, {{"tone", 0.05}}), 96000.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Retro retro(c.params, c.rate);
        retro.run(ramp(4800));
        int rang = 0, denormals = 0;
        for (int block = 0; block < 400; ++block) {
            const std::vector<float> out = retro.run(std::vector<float>(256, 0.0f));
            for (float v : out) denormals += denormal(v);
            denormals += denormal(retro.s.click);
            // From 0.08 or more, a click takes at least 288 frames to fall to 1e-20, longer than a
            // block of 256, so each one is seen at some block end.
            if (std::fabs(retro.s.click) >= 1e-20f) ++rang;
            for (const RetroChannel& ch : retro.s.channels)
                for (const BiquadSection* b : {&ch.thin, &ch.darken, &ch.crackle_bp, &ch.crackle_lp})
                    denormals += denormal(b->z1) + denormal(b->z2);
        }
        EXPECT_EQ(denormals, 0);
        if (c.click_rings) {
            // At noise 0.3 the rate is 5.7 clicks a second, so about 12 fall in the 2.1 s of
            // silence.
            EXPECT_GT(rang, 0);
        } else {
            // The cases without crackle must end at exactly 0, not merely above the denormal
            // range.
            for (const RetroChannel& ch : retro.s.channels) {
                EXPECT_EQ(ch.thin.z1, 0.0f);
                EXPECT_EQ(ch.thin.z2, 0.0f);
            }
        }
    }
}

// Hosts hand over blocks of 1024 and 4096 frames as well: the states are
// flushed as they are written, so none turns denormal inside a long block,
// whatever length of sound comes before the silence.
TEST(Retro, LongBlocksLeaveNoDenormals) {
    struct Case {
        const char* name;
        ParamMap params;
        float rate;
        bool playing;
    };
    const Case cases[] = {
        {"thin 1", with(k_all_off, {{"tone", 1}}), 44100.0f, false},
        {"thin 0.6", with(k_all_off, {{"tone", 0.6}}), 48000.0f, false},
        {"thin 1, mix", with(k_all_off, {{"tone", 1}, {"mix", 0.5}}), 96000.0f, false},
        {"crackle, thin", with(k_all_off, {{"noise", 0.3}, {"noise_type", 0}, {"tone", 1}}), 44100.0f, true},
        {"dark, magnetic", with(k_all_off, {{"tone", -1}, {"magnetic", 0.5}}), 44100.0f, false},
    };
    for (const Case& c : cases) {
        for (const std::size_t block : {std::size_t{1024}, std::size_t{4096}}) {
            // Nine passages from 700 to 11100 frames shift where the silence begins within a
            // block.
            for (std::size_t passage = 700; passage < 12000; passage += 1300) {
                SCOPED_TRACE(::testing::Message() << c.name << ", blocks of " << block << ", passage " << passage);
                Retro retro(c.params, c.rate);
                std::vector<float> in = ramp(passage);
                // One second of silence follows the sound, so the tail decays inside long blocks.
                in.resize(passage + static_cast<std::size_t>(c.rate), 0.0f);
                int denormals = 0, states = 0;
                for (std::size_t at = 0; at < in.size(); at += block) {
                    const std::size_t n = std::min(block, in.size() - at);
                    const std::vector<float> out =
                        retro.run(std::vector<float>(in.begin() + at, in.begin() + at + n), c.playing);
                    for (float v : out) denormals += denormal(v);
                    // States can be read only between blocks, whereas the output is checked on
                    // every frame.
                    states += denormal(retro.s.click);
                    for (const RetroChannel& ch : retro.s.channels)
                        for (const BiquadSection* b : {&ch.thin, &ch.darken, &ch.crackle_bp, &ch.crackle_lp,
                                                       &ch.head_bump, &ch.top_loss})
                            states += denormal(b->z1) + denormal(b->z2);
                }
                EXPECT_EQ(denormals, 0);
                EXPECT_EQ(states, 0);
            }
        }
    }
}

TEST(Retro, UnpreparedLeavesTheBlock) {
    // No prepare call, so the ring length is 0 and the block returns at once.
    RetroState s = new_retro_state();
    std::vector<float> l = ramp(64), r = l, l0 = l;
    retro_process(s, l, r, ProcessContext{});
    EXPECT_EQ(l, l0);
}

TEST(Retro, FactoryBuiltRetroRunsWithoutAllocating) {
    // The missing keys take their defaults, so wobble, distort and noise run too and all six
    // modules are active.
    const ParamMap p{{"digital", 0.5}, {"noise_type", 2}, {"magnetic", 1}, {"space", 0.7}};
    std::vector<float> l = ramp(512), r = l;
    ProcessContext ctx;
    ctx.playing = true;
    testing::BuiltinRun run = testing::run_builtin_rt("retro", {}, p, l, r, ctx);
    ASSERT_TRUE(run.built);
    EXPECT_TRUE(run.counts.clean());
    EXPECT_EQ(run.latency, 288u);
}

}  // namespace
}  // namespace quelvor
