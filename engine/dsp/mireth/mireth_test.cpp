// The mix reference processor: parameters, pass-through, the restart rules
// and listening to a reference song.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include <ebur128.h>

#include "dsp/mireth/mireth.h"
#include "dsp/mireth/ref_entries.h"
#include "support/rt_check.h"

namespace quelvor::mireth {
namespace {

constexpr float k_rate = 48000.0f;

// Gaussian noise from a fixed seed. The same seed, level and length give the same samples, which
// lets a test rebuild the input that Listening::mix() fed in and compare it with the output.
std::vector<float> noise(std::size_t n, float rms, unsigned seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, rms);
    std::vector<float> v(n);
    for (float& x : v) x = d(gen);
    return v;
}

// Integrated loudness from libebur128, an independent yardstick for the processor's own figures.
// The library takes interleaved frames, hence the copy; r must be at least as long as l.
double lufs_of(const std::vector<float>& l, const std::vector<float>& r) {
    ebur128_state* st = ebur128_init(2, 48000, EBUR128_MODE_I);
    std::vector<float> inter(l.size() * 2);
    for (std::size_t i = 0; i < l.size(); ++i) {
        inter[2 * i] = l[i];
        inter[2 * i + 1] = r[i];
    }
    ebur128_add_frames_float(st, inter.data(), l.size());
    double out = 0;
    ebur128_loudness_global(st, &out);
    ebur128_destroy(&st);
    return out;
}

// A prepared processor plus a transport position. pos moves on only while playing, so a test can
// set it between calls to act out a jump.
struct Rig {
    MirethProcessor p;
    std::vector<float> l, r;
    std::uint64_t pos = 0;
    Rig() {
        p.prepare(k_rate, 1024);
        p.apply_params({});
    }
    float slot(std::size_t k) { return p.taps()->readout(k); }
    void set(std::size_t k, float v) { p.taps()->set_readout(k, v); }
    // Plays `seconds` of a quiet tone from the current position.
    void play(double seconds, bool playing = true, std::size_t block = 480) {
        const auto frames = static_cast<std::size_t>(seconds * k_rate);
        l.assign(block, 0.0f);
        r.assign(block, 0.0f);
        // Runs whole blocks, rounding up: 0.01 s is one block of 480 frames. The tone begins at
        // phase zero in each call, whatever the position.
        for (std::size_t done = 0; done < frames; done += block) {
            for (std::size_t i = 0; i < block; ++i) l[i] = r[i] = 0.1f * std::sin(0.05f * static_cast<float>(i + done));
            ProcessContext ctx;
            ctx.playing = playing;
            ctx.position = pos;
            p.process(l, r, ctx);
            if (playing) pos += block;
        }
    }
};

TEST(Mireth, ParametersAndTheirLimits) {
    MirethProcessor p;
    p.apply_params({});
    EXPECT_EQ(p.genre(), 1u);
    EXPECT_EQ(p.reference(), 0u);
    // 20 is cut to the limit of 13, and 2.6 rounds to 3.
    p.apply_params({{"genre", 20.0}, {"reference", 2.6}});
    EXPECT_EQ(p.genre(), 13u);
    EXPECT_EQ(p.reference(), 3u);
    // NaN is a present value and gives 0, unlike a missing genre, which gives 1.
    p.apply_params({{"genre", std::nan("")}, {"reference", -3.0}});
    EXPECT_EQ(p.genre(), 0u);
    EXPECT_EQ(p.reference(), 0u);
    EXPECT_TRUE(p.set_param(1, 4.2));
    EXPECT_EQ(p.reference(), 4u);
    EXPECT_TRUE(p.set_param(0, 5.0));
    EXPECT_EQ(p.genre(), 5u);
    EXPECT_FALSE(p.set_param(2, 1.0));
    // The refused index has left the earlier value in place.
    EXPECT_EQ(p.reference(), 4u);
}

TEST(Mireth, LeavesAudioUntouchedAndPublishes) {
    Rig rig;
    auto in_l = noise(4800, 0.1f, 1), in_r = noise(4800, 0.1f, 2);
    auto l = in_l, r = in_r;
    ProcessContext ctx;
    ctx.playing = true;
    rig.p.process(l, r, ctx);
    EXPECT_EQ(l, in_l);
    EXPECT_EQ(r, in_r);
    EXPECT_EQ(rig.slot(slot_fade), 0.0f);
    // Comparing the value with itself fails only for NaN.
    EXPECT_EQ(rig.slot(slot_held_peak), rig.slot(slot_held_peak));
    // Noise with an RMS of 0.1 lies at -20 dB, and its highest sample must be above that.
    EXPECT_GT(rig.slot(slot_sample_peak), -20.0f);
    EXPECT_EQ(rig.p.taps()->sample_rate.load(), k_rate);
    EXPECT_EQ(rig.p.taps()->point_rate.load(), 10.0f);
    EXPECT_EQ(rig.p.taps()->ring_count(), 7u);
}

// Each case plays up to stop_s, stops, then starts again at start_s. A fall in the sub-block count
// is the sign of a restart.
TEST(Mireth, TransportRestartRules) {
    struct Case {
        const char* what;
        double stop_s, start_s;
        bool offline, restarts;
    };
    for (Case c : {Case{"back to the start", 20, 0, false, true}, Case{"half a second back", 20, 19.5, false, false},
                   Case{"forward", 20, 40, false, false}, Case{"offline", 20, 0, true, false}}) {
        Rig rig;
        if (c.offline) rig.p.poll(true);
        rig.pos = static_cast<std::uint64_t>((c.stop_s - 2.0) * k_rate);
        rig.play(2.0);
        // The stopped blocks let the processor see the transport stop and note the position. They
        // are metered as well.
        rig.play(0.1, false);  // stopped at stop_s
        const auto measured = rig.p.meters().sub_blocks;
        // Two seconds hold 20 sub-blocks of 100 ms. Without this floor the comparison below could
        // pass with nothing measured.
        ASSERT_GE(measured, 20u) << c.what;
        rig.pos = static_cast<std::uint64_t>(c.start_s * k_rate);
        // One block of 10 ms is too short to complete a sub-block after a restart, so the count
        // then reads 0.
        rig.play(0.01);
        EXPECT_EQ(rig.p.meters().sub_blocks < measured, c.restarts) << c.what;
    }
}

TEST(Mireth, PanelRestartAndOfflinePoll) {
    Rig rig;
    rig.play(1.0);
    EXPECT_EQ(rig.p.meters().sub_blocks, 10u);
    rig.set(slot_restart, 1.0f);
    rig.play(0.01, false);  // even with the transport stopped
    EXPECT_EQ(rig.p.meters().sub_blocks, 0u);
    EXPECT_EQ(rig.slot(slot_held_peak), -120.0f);
    rig.play(0.5, false);
    EXPECT_EQ(rig.p.meters().sub_blocks, 5u);  // the same value again changes nothing
    // NaN differs from itself under a plain comparison, which would restart at each block and keep
    // the count at 0. Compared by bits it restarts once, and the 0.2 s played give two sub-blocks.
    rig.set(slot_restart, std::nanf(""));
    rig.play(0.1, false);
    rig.play(0.1, false);
    EXPECT_EQ(rig.p.meters().sub_blocks, 2u);  // a NaN restarts once
    rig.p.poll(true);
    EXPECT_EQ(rig.p.meters().sub_blocks, 0u);
    rig.play(0.3);
    rig.p.poll(true);  // already offline: measurement goes on
    EXPECT_EQ(rig.p.meters().sub_blocks, 3u);
}

TEST(Mireth, StateTextGivesTheFirstFourPaths) {
    // The second entry has no usable path but keeps slot 1 empty, so the third still lands in slot
    // 2. The fifth is beyond the slots and is dropped.
    auto p = reference_paths_of(R"({"refs":[{"name":"a","path":"/a.wav"},{"name":"b","path":""},)"
                                R"({"path":"/c.wav"},{"path":"/d.wav"},{"path":"/e.wav"}],"x":1})");
    EXPECT_EQ(p[0], "/a.wav");
    EXPECT_FALSE(p[1]);
    EXPECT_EQ(p[2], "/c.wav");
    EXPECT_EQ(p[3], "/d.wav");
    // A list wrapped in a one-element array is accepted in place of the object with refs.
    EXPECT_EQ(reference_paths_of(R"([[{"path":"/a.wav"}]])")[0], "/a.wav");
    // In turn: no JSON at all, text after the end, a repeated key, an empty outer array, and a
    // path of the wrong type.
    for (const char* bad : {"not json", R"({"refs":[{"path":"/a"}]} x)", R"({"refs":[],"refs":[{"path":"/a"}]})", "[]",
                            R"({"refs":[{"path":3}]})"})
        EXPECT_FALSE(reference_paths_of(bad)[0]) << bad;
    EXPECT_FALSE(reference_paths_of(std::nullopt)[0]);
}

// The processor finds exactly the references the panel and the commands list.
TEST(Mireth, StatePathsAgreeWithTheEntryReader) {
    // An empty paths initializer means four null pointers, so no slot may be filled. One wrong
    // type or a repeated key is enough for that, while a null profile and an unknown key do no
    // harm.
    struct Case {
        const char* text;
        std::array<const char*, 4> paths;
    } cases[] = {
        {R"({"refs":[{"name":"a"},{"path":"/b.wav"}]})", {nullptr, "/b.wav", nullptr, nullptr}},
        {R"({"refs":[{"path":"/a.wav","name":3}]})", {}},
        {R"({"refs":[["a","/a.wav"]]})", {}},
        {R"({"refs":[{"path":"/a.wav","profile":{"crest_db":"x"}}]})", {}},
        {R"({"refs":[{"path":"/a.wav","profile":null,"extra":[1]}]})", {"/a.wav", nullptr, nullptr, nullptr}},
        {R"({"refs":[{"path":"/a.wav","path":"/b.wav"}]})", {}},
    };
    for (const Case& c : cases) {
        const auto paths = reference_paths_of(c.text);
        const std::vector<RefEntry> entries = refs_of_state(c.text);
        for (std::size_t i = 0; i < k_ref_slots; ++i) {
            if (c.paths[i] != nullptr) {
                EXPECT_EQ(paths[i], c.paths[i]) << c.text << " slot " << i;
            } else {
                EXPECT_FALSE(paths[i]) << c.text << " slot " << i;
            }
            // Works out the expectation a second time from the entry list itself, so that the two
            // readers cannot drift apart unnoticed.
            const bool listed = i < entries.size() && !entries[i].path.empty();
            EXPECT_EQ(paths[i].has_value(), listed) << c.text << " slot " << i;
        }
    }
}

// A rig whose first slot already holds a song of noise, selected as reference 1. The song is
// stored directly, under the path named in the state text.
struct Listening : Rig {
    std::shared_ptr<ReferenceAudio> song = std::make_shared<ReferenceAudio>();
    explicit Listening(float ref_rms, std::size_t length = 10 * 48000) {
        p.set_state(R"({"refs":[{"name":"song","path":"/songs/a.flac","profile":{}}]})");
        song->path = "/songs/a.flac";
        song->left = noise(length, ref_rms, 11);
        song->right = noise(length, ref_rms, 12);
        // Measured from the actual samples, so tests can derive the expected gain from it.
        song->loudness = static_cast<float>(lufs_of(song->left, song->right));
        p.shared_slots()->slots[0].store(song);
        p.apply_params({{"reference", 1.0}});
    }
    // Runs the mix (noise of `rms`) and gives the output.
    std::pair<std::vector<float>, std::vector<float>> mix(double seconds, float rms, unsigned seed, bool playing = true,
                                                          std::size_t block = 256) {
        const auto frames = static_cast<std::size_t>(seconds * k_rate);
        // The right channel uses the next seed, so the two channels differ.
        auto ml = noise(frames, rms, seed), mr = noise(frames, rms, seed + 1);
        for (std::size_t i = 0; i < frames; i += block) {
            // The last block may be shorter than the others; the right span takes its length from
            // the left one.
            std::span<float> bl(ml.data() + i, std::min(block, frames - i)), br(mr.data() + i, bl.size());
            ProcessContext ctx;
            ctx.playing = playing;
            ctx.position = pos;
            p.process(bl, br, ctx);
            if (playing) pos += bl.size();
        }
        return {ml, mr};
    }
};

TEST(Mireth, ListeningMatchesLoudnessAndFadesIn12Ms) {
    Listening rig(0.04f);  // about 8 dB quieter than the mix
    // Four seconds give the meters an integrated loudness to match before listening starts.
    rig.mix(4.0, 0.1f, 1);
    EXPECT_EQ(rig.slot(slot_ready_mask), 1.0f);
    const float mix_lufs = rig.slot(slot_integrated);
    rig.set(slot_listen, 1.0f);
    // 288 of 576 frames bring the fade to about 0.5, where the smooth curve also gives about 0.5.
    rig.mix(0.006, 0.1f, 3);  // half the fade
    EXPECT_GT(rig.slot(slot_fade), 0.2f);
    EXPECT_LT(rig.slot(slot_fade), 0.8f);
    // A further 312 frames make 600, just past the 576 the fade needs.
    rig.mix(0.0065, 0.1f, 4);
    EXPECT_EQ(rig.slot(slot_fade), 1.0f);
    auto [ol, orr] = rig.mix(4.0, 0.1f, 5);
    EXPECT_NEAR(lufs_of(ol, orr), mix_lufs, 0.5);
    EXPECT_NEAR(rig.slot(slot_gain_db), mix_lufs - rig.song->loudness, 0.3);

    // Locked to the song position, also after a jump.
    rig.pos = 7 * 48000 + 123;
    // The jump leaves an offset that decays with a time constant of 144 frames. These 2400 frames
    // shrink it by a factor of more than ten million, far below the tolerance used next.
    rig.mix(0.05, 0.1f, 6);
    auto [jl, jr] = rig.mix(0.01, 0.1f, 7);
    const float gain = std::pow(10.0f, rig.slot(slot_gain_db) / 20.0f);
    // pos already stands at the end of the block run, so its length is taken off to find the song
    // position of the first sample.
    const std::size_t start = rig.pos - jl.size();
    for (std::size_t i = 0; i < jl.size(); ++i) {
        EXPECT_NEAR(jl[i], rig.song->left[(start + i) % rig.song->left.size()] * gain, 1e-4f) << i;
        EXPECT_NEAR(jr[i], rig.song->right[(start + i) % rig.song->right.size()] * gain, 1e-4f) << i;
    }

    // Fading out hands the mix back untouched.
    rig.set(slot_listen, 0.0f);
    // 960 frames outlast the fade of 576.
    rig.mix(0.02, 0.1f, 8);
    EXPECT_EQ(rig.slot(slot_fade), 0.0f);
    auto in = noise(256, 0.1f, 9);
    // Seed 9 again, so the left input equals the noise made above.
    auto [pl, pr] = rig.mix(256.0 / 48000.0, 0.1f, 9);
    EXPECT_EQ(pl, in);
}

TEST(Mireth, ListeningGainLimitsAndLoop) {
    struct Case {
        float mix_rms;
        double max_db;
    };
    Listening loud(0.05f, 48000);
    // The mix is ten times the song's level, about 20 dB louder, so the gain has to stop at 12 dB.
    loud.mix(4.0, 0.5f, 1);
    loud.set(slot_listen, 1.0f);
    loud.mix(0.1, 0.5f, 2);
    const float d = loud.slot(slot_integrated) - loud.song->loudness;
    EXPECT_NEAR(loud.slot(slot_gain_db), std::min(d, 12.0f), 0.2f);

    Listening quiet(0.1f, 48000);
    // Here the mix lies about 36 dB below the song, past the lower limit of -30 dB.
    quiet.mix(4.0, 0.0015f, 1);
    ASSERT_LT(quiet.slot(slot_integrated) - quiet.song->loudness, -30.0f);
    quiet.set(slot_listen, 1.0f);
    quiet.mix(0.1, 0.0015f, 2);
    EXPECT_NEAR(quiet.slot(slot_gain_db), -30.0f, 0.01f);

    // A one-second song loops with the song position.
    auto [ol, orr] = loud.mix(0.01, 0.5f, 3);
    const float g = std::pow(10.0f, loud.slot(slot_gain_db) / 20.0f);
    const std::size_t start = loud.pos - ol.size();
    // The last frame is at 197279, which wraps to 5279 in the song. The wrap itself was 5279
    // frames earlier, so its offset has died away.
    EXPECT_NEAR(ol.back(), loud.song->left[(start + ol.size() - 1) % 48000] * g, 1e-4f);
}

TEST(Mireth, ListeningNeedsAReadyReferenceAndAnOnlineHost) {
    Listening rig(0.05f);
    rig.p.apply_params({{"reference", 3.0}});  // slot 3 holds nothing
    rig.set(slot_listen, 1.0f);
    // Same seed, level and length as the left channel inside mix(), so an untouched output
    // compares equal.
    auto in = noise(4800, 0.1f, 1);
    auto [l, r] = rig.mix(0.1, 0.1f, 1);
    EXPECT_EQ(l, in);
    EXPECT_EQ(rig.slot(slot_fade), 0.0f);

    rig.p.apply_params({{"reference", 1.0}});
    // The song is now ready and selected, so only the offline state keeps it from being heard.
    rig.p.poll(true);
    auto [ol, orr] = rig.mix(0.1, 0.1f, 1);
    EXPECT_EQ(ol, in);

    // A path that no longer matches the state is not heard.
    Listening other(0.05f);
    // Slot 0 still holds a.flac while the state now names b.flac; the path check in
    // refresh_references() must refuse it.
    other.p.set_state(R"({"refs":[{"path":"/songs/b.flac"}]})");
    other.set(slot_listen, 1.0f);
    other.mix(0.05, 0.1f, 1);
    EXPECT_EQ(other.slot(slot_ready_mask), 0.0f);
    EXPECT_EQ(other.slot(slot_fade), 0.0f);
}

TEST(Mireth, StoppedTransportDecaysTheReference) {
    Listening rig(0.1f);
    rig.mix(4.0, 0.1f, 1);
    rig.set(slot_listen, 1.0f);
    // Long enough to finish the fade, so the song alone is heard when the transport stops.
    rig.mix(0.05, 0.1f, 2);
    auto [l, r] = rig.mix(0.02, 0.1f, 3, false);
    // The mix stays faded out; what is left decays with a 3 ms time constant.
    EXPECT_EQ(rig.slot(slot_fade), 1.0f);
    // 480 frames are 3.33 time constants, which leaves about 3.6 percent. The factor 1.5 gives
    // room for a gain that is still gliding.
    EXPECT_LT(std::fabs(l[480]), std::fabs(l[0]) * std::exp(-480.0f / 144.0f) * 1.5f + 1e-9f);
    EXPECT_LT(std::fabs(l.back()), std::fabs(l[0]) * 0.01f);
}

TEST(Mireth, RealTimeSafeWhileListeningAndPublishing) {
    Listening rig(0.05f);
    // Puts the song into the processor's cache before counting begins, so the counted blocks run
    // in the settled state.
    rig.mix(1.0, 0.1f, 1);
    rig.set(slot_listen, 1.0f);
    auto ml = noise(256, 0.1f, 2), mr = noise(256, 0.1f, 3);
    std::atomic<bool> stop{false};
    // Another analysis result replaces the slot's audio again and again.
    std::thread publisher([&] {
        while (!stop.load()) {
            auto next = std::make_shared<ReferenceAudio>(*rig.song);
            rig.p.shared_slots()->slots[0].store(std::move(next));
        }
    });
    testing::RtCounts counts;
    {
        testing::RtScope scope;
        // 400 blocks are 102400 frames, a little over two seconds, so several sub-blocks complete
        // within the counted part.
        for (int b = 0; b < 400; ++b) {
            ProcessContext ctx;
            ctx.playing = true;
            ctx.position = rig.pos;
            rig.p.process(ml, mr, ctx);
            rig.pos += 256;
        }
        counts = scope.counts();
    }
    stop.store(true);
    // Joined before the skip below can return, because destroying a thread that is still joinable
    // ends the program.
    publisher.join();
    if (!testing::rt_check_available()) GTEST_SKIP() << "sanitizer build";
    EXPECT_TRUE(counts.clean()) << counts.allocations << " " << counts.frees << " " << counts.locks;
}

}  // namespace
}  // namespace quelvor::mireth
