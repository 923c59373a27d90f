/*
 * Drives the processor the way a host would and checks parameter ranges, rig installs, mono
 * handling, real-time behaviour and the A/B target. All but the first test go through a small
 * player that keeps a test tone running from block to block, so consecutive outputs can be
 * compared for clicks, or two players compared bit for bit. The state is given before the first
 * block, which lets a rig install at once; a later structural change has to go through the fade.
 */
#include "dsp/hendrove/hendrove.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "support/rt_check.h"

namespace quelvor::hendrove {
namespace {

// At 48 kHz a block lasts about 5.33 ms, slightly less than the 6 ms fade. The fade test relies on
// this: one block must end while the old rig is still fading out.
constexpr std::uint32_t k_block = 256;

// Owns a prepared processor and the running position of its test tone. Two players given the same
// state and the same calls produce identical input, so their outputs can be compared exactly.
struct Player {
    HendroveProcessor p;
    std::uint64_t frame = 0;
    explicit Player(std::optional<std::string> state = std::nullopt) {
        p.prepare(48000.0f, k_block);
        p.set_state(state);
        p.apply_params(default_param_map("hendrove"));
    }
    // One block of a 220 Hz tone (the right channel detuned unless mono).
    std::pair<std::vector<float>, std::vector<float>> block(bool mono = false, float amp = 0.2f) {
        std::vector<float> l(k_block), r(k_block);
        // The frame counter is a member and is not reset per block, so the tone continues in phase
        // and a jump at a block boundary comes from the processor, not from the input.
        for (std::uint32_t i = 0; i < k_block; ++i, ++frame) {
            float t = static_cast<float>(frame) / 48000.0f;
            l[i] = amp * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * t);
            r[i] = mono ? l[i] : amp * std::sin(2.0f * std::numbers::pi_v<float> * 221.0f * t);
        }
        p.process(l, r, {});
        return {l, r};
    }
};

// The default of -1000 dB is a marker for "keep the starting rig's own gain"; only a larger value
// replaces it.
std::string rig_text(Instrument inst, std::string_view voicing, double gain_db = -1000) {
    Rig r = new_amp_rig(inst, voicing);
    if (gain_db > -1000) r.gain_db = gain_db;
    return write_rig_json(r);
}

// Largest difference between neighbouring samples, used as the yardstick for a click. It is 0 for
// fewer than two samples.
float max_step(const std::vector<float>& a) {
    float m = 0;
    for (std::size_t i = 1; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - a[i - 1]));
    return m;
}

TEST(Hendrove, FactoryAndParameters) {
    auto b = create_builtin("hendrove");
    ASSERT_TRUE(b);
    const auto* row = find_builtin("hendrove");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->params.size(), k_param_count);
    const char* keys[] = {"gain", "bass", "mid", "treble", "presence", "tight", "cab_blend", "level_db", "input_db", "ab"};
    for (std::size_t i = 0; i < k_param_count; ++i) EXPECT_EQ(row->params[i].key, keys[i]);

    HendroveProcessor p;
    EXPECT_EQ(p.rig().voicing, "crunch");
    // Index 10 is one past the last parameter, yet the call still returns true. For a valid index
    // the value is clamped: 2.0 on cab_blend is stored as 1.0.
    EXPECT_TRUE(p.set_param(10, 5.0));
    EXPECT_TRUE(p.set_param(6, 2.0));
    EXPECT_EQ(p.param(6), 1.0f);
    // gain + rig gain of 100 dB: drive at its ceiling, capture gain at +36 dB.
    p.set_param(0, 24.0);
    // 24 dB from the knob plus 76 dB from the rig make 100 dB. The drive stops at 80 dB, while the
    // capture gain has its own limit of 36 dB, a factor of about 63.1.
    Rig r = new_amp_rig(Instrument::guitar, "crunch");
    r.gain_db = 76;
    p.prepare(48000.0f, 256);
    p.set_state(write_rig_json(r));
    EXPECT_EQ(p.target_settings().drive_db, 80.0f);
    EXPECT_NEAR(p.target_settings().capture_gain, std::pow(10.0f, 36.0f / 20.0f), 1e-3);
    // The tight knob works both ways on a plain amp, only upwards with a capture.
    p.set_param(5, -1.0);
    // A full turn down shifts the crunch voicing's 95 Hz by one and a half octaves, to about 33.6
    // Hz. The knob stays at -1 when the capture is added below, so getting 95 Hz back shows that
    // negative values are ignored there.
    EXPECT_NEAR(p.target_settings().tight_hz, 95.0f * std::exp2(-1.5f), 1e-3);
    r.nam = Capture{"N", "", "WaveNet", nullptr, "", 48000.0, "", "", "", "", "", std::nullopt};
    p.set_state(write_rig_json(r));
    EXPECT_NEAR(p.target_settings().tight_hz, 95.0f, 1e-4);
    // An unreadable state gives the default rig.
    p.set_state("not a rig");
    EXPECT_EQ(p.rig().name, "Crunch guitar");
}

TEST(Hendrove, EveryStartingRigPlaysFiniteAndAudible) {
    for (Instrument inst : {Instrument::guitar, Instrument::bass})
        for (const auto& v : amp_voicings(inst)) {
            Player pl(rig_text(inst, v.id));
            EXPECT_EQ(pl.p.rig().voicing, v.id);
            EXPECT_FALSE(pl.p.has_pending());  // installed at once before anything played
            double e = 0;
            for (int b = 0; b < 40; ++b) {
                auto [l, r] = pl.block();
                for (std::size_t i = 0; i < l.size(); ++i) {
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                    e += double(l[i]) * l[i];
                }
            }
            // The mean square of the left channel over 40 blocks, about 213 ms; the limit
            // corresponds to an RMS level near 0.003.
            EXPECT_GT(e / (40.0 * k_block), 1e-5) << v.id;
        }
}

TEST(Hendrove, ZeroFramesAndSameStateChangeNothing) {
    Player pl(rig_text(Instrument::guitar, "edge"));
    pl.block();
    std::vector<float> none;
    // An empty block must not advance any state. The exact comparison at the end would reveal it,
    // since both players have then played one real block and start their second at frame 256.
    pl.p.process(none, none, {});
    auto text = rig_text(Instrument::guitar, "edge");
    pl.p.set_state(text);
    EXPECT_FALSE(pl.p.has_pending());
    Player fresh(text);
    fresh.block();
    auto a = pl.block(), b = fresh.block();
    EXPECT_EQ(a.first, b.first);
}

TEST(Hendrove, MonoInputIsProcessedOnceAndReturnsToStereoWithoutAClick) {
    Player pl;
    // 190 blocks are 48640 frames, or 1.013 s, enough for the identical channels to be recognised
    // as mono.
    for (int b = 0; b < 190; ++b) pl.block(true);  // just over a second
    EXPECT_TRUE(pl.p.mono());
    auto [l, r] = pl.block(true);
    EXPECT_EQ(l, r);
    // Stereo again: the right channel carries on from the left one's state.
    auto [l2, r2] = pl.block(false);
    EXPECT_FALSE(pl.p.mono());
    // The channels are 1 Hz apart, so shortly after one second their inputs are almost in phase
    // again. That is why the first right sample can be expected close to the left one, although
    // the tones differ.
    EXPECT_NEAR(r2[0], l2[0], 0.05f);
    // The step across the block boundary is measured against the steepest step of the preceding
    // block, so the limit follows the signal's own slope.
    EXPECT_LT(std::fabs(r2[0] - r.back()), 3.0f * max_step(r) + 1e-3f);
}

TEST(Hendrove, SettingsChangesAreSmoothedAndStructureChangesFade) {
    // Only the gain: same build, no fade, no pending build.
    Player pl(rig_text(Instrument::guitar, "crunch"));
    // Lets the rig play first, because a state given before anything was heard would be installed
    // at once and the test would not reach the smoothing or the fade.
    for (int b = 0; b < 20; ++b) pl.block();
    pl.p.set_state(rig_text(Instrument::guitar, "crunch", 12.0));
    EXPECT_FALSE(pl.p.has_pending());
    auto [l, r] = pl.block();
    float peak = 0;
    for (float y : l) peak = std::max(peak, std::fabs(y));
    EXPECT_GT(peak, 0.01f);  // no fade to silence

    // Another voicing: faded out over 6 ms, switched, faded in.
    pl.p.set_state(rig_text(Instrument::guitar, "high_gain"));
    EXPECT_TRUE(pl.p.has_pending());
    auto [a0, a0r] = pl.block();  // 6 ms are 288 frames: still fading out
    EXPECT_TRUE(pl.p.has_pending());
    EXPECT_GT(std::fabs(a0[0]) + std::fabs(a0[1]) + std::fabs(a0[2]), 0.0f);
    // The remaining 32 of the 288 fade frames fall in this block. The swap then happens and the
    // block ends in exact silence, so the new rig is first heard in the next one.
    auto [a, ar] = pl.block();
    EXPECT_FALSE(pl.p.has_pending());
    EXPECT_EQ(pl.p.rig().voicing, "high_gain");
    EXPECT_EQ(a.back(), 0.0f);
    auto [b, br] = pl.block();
    EXPECT_LT(std::fabs(b[0]), 0.05f);  // fading in from silence
    EXPECT_GT(std::fabs(b[200]) + std::fabs(b[220]) + std::fabs(b[240]), 0.0f);
}

TEST(Hendrove, InstallInsideProcessNeitherAllocatesNorLocks) {
    if (!testing::rt_check_available()) GTEST_SKIP() << "no counting in this build";
    Rig rig = new_amp_rig(Instrument::bass, "driven");
    Slot s1;
    s1.id = 1;
    s1.kind = "fuzz";
    Slot s2;
    s2.id = 2;
    s2.kind = "hall";
    rig.chain.pre.push_back(s1);
    rig.chain.post.push_back(s2);
    Player pl(rig_text(Instrument::guitar, "clean"));
    pl.block();
    pl.p.set_state(write_rig_json(rig));
    ASSERT_TRUE(pl.p.has_pending());
    // The buffers are made before counting starts, and process is called directly because
    // Player::block allocates its vectors. The four blocks, 1024 frames, cover the whole fade-out
    // and the swap.
    std::vector<float> l(k_block, 0.1f), r(k_block, 0.05f);
    {
        testing::RtScope scope;
        for (int b = 0; b < 4; ++b) pl.p.process(l, r, {});
        EXPECT_TRUE(scope.counts().clean()) << scope.counts().allocations << " allocations";
    }
    // Confirms that the swap took place inside the counted section; without it a clean count would
    // say nothing about installing.
    EXPECT_EQ(pl.p.rig().voicing, "driven");
    // A reset and a latency query are real-time safe too.
    testing::RtScope scope;
    pl.p.reset();
    (void)pl.p.latency();
    EXPECT_TRUE(scope.counts().clean());
}

TEST(Hendrove, AbWithoutTargetLeavesTheOutput) {
    Player a, b;
    // With no target in the rig, turning A/B fully on must change neither the sound nor the A/B
    // position, which readout 5 reports as 0.
    b.p.set_param(9, 1.0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.block().first, b.block().first);
    EXPECT_EQ(b.p.taps()->readout(5), 0.0f);
}

TEST(Hendrove, AbPlaysARegisteredTargetAtTheRigsLoudness) {
    auto clip = std::make_shared<TargetClip>();
    clip->samples.assign(4800, 0.0f);
    for (std::size_t i = 0; i < clip->samples.size(); ++i) clip->samples[i] = 0.25f * std::sin(0.05f * i);
    // The RMS of a sine is its peak divided by the square root of two, here about 0.177. It is
    // supplied with the clip and has to agree with the samples.
    clip->rms = 0.25f / std::sqrt(2.0f);
    register_target_clip("hendrove test section", clip);
    Rig rig = new_amp_rig(Instrument::guitar, "clean");
    rig.target = "hendrove test section";
    Player pl(write_rig_json(rig));
    for (int b = 0; b < 10; ++b) pl.block();
    pl.p.set_param(9, 1.0);
    // The swing takes 960 frames and four blocks give 1024, so the position has reached exactly 1
    // and the rig no longer contributes to the next block.
    for (int b = 0; b < 4; ++b) pl.block();  // 20 ms swing
    EXPECT_EQ(pl.p.taps()->readout(5), 1.0f);
    auto [l, r] = pl.block();
    EXPECT_EQ(pl.p.taps()->readout(5), 1.0f);
    EXPECT_EQ(l, r);  // only the section plays, the same on both sides
    double ms = 0;
    for (float y : l) ms += double(y) * y;
    EXPECT_GT(ms / l.size(), 1e-4);
    float progress = pl.p.taps()->readout(4);
    EXPECT_GT(progress, 0.0f);
    EXPECT_LT(progress, 1.0f);
    register_target_clip("hendrove test section", nullptr);
}

}  // namespace
}  // namespace quelvor::hendrove
