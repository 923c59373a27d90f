// The stem splitter's session record, live sessions, stem sets, loader and
// processor.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "dsp/fenlowe/fenlowe.h"
#include "dsp/fenlowe/session.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "support/rt_check.h"
#include "support/temp_folder.h"

namespace quelvor::fenlowe {
namespace {

using testing::TempFolder;

// The record has two readable forms, an object with named keys and a plain array. Both must give
// the same session, and a short array leaves the remaining fields at their defaults.
TEST(StemSessionRecord, WritesAndReadsAsStated) {
    EXPECT_EQ(stem_session_json(StemSession{}), std::nullopt);
    EXPECT_TRUE(parse_stem_session(std::nullopt).empty());

    StemSession s;
    s.id = "fnw_abcdef";
    s.name = "Song";
    s.sr = 48000;
    // Without files or a source, those two keys are left out. The rate is written with a decimal
    // point while start and frames are whole numbers.
    EXPECT_EQ(*stem_session_json(s), R"({"id":"fnw_abcdef","name":"Song","start":0,"sr":48000.0,"frames":0})");
    s.files = {"a.wav", "b.wav", "c.wav", "d.wav"};
    s.start = 96000;
    s.frames = 480000;
    s.source = "capture";
    EXPECT_EQ(parse_stem_session(*stem_session_json(s)), s);
    // The array form goes by position: id, name, files, start, rate, frames, source.
    EXPECT_EQ(parse_stem_session(R"(["fnw_abcdef","Song",["a.wav","b.wav","c.wav","d.wav"],96000,48000,480000,"capture"])"), s);
    EXPECT_EQ(parse_stem_session(R"(["fnw_x"])").id, "fnw_x");
    // A key the reader does not know is skipped, so a record with extra fields still loads.
    EXPECT_EQ(parse_stem_session(R"({"id":"fnw_x","later":[1,2]})").id, "fnw_x");
}

// One bad field discards the whole record, even where the id is good. The cases cover a wrong
// type, a repeated key, text after the end, null for a number, a negative start, a top level of
// the wrong kind and a cut-off object.
TEST(StemSessionRecord, DamageGivesTheEmptyRecord) {
    for (const char* text : {R"({"id":"fnw_x","start":"12"})", R"({"id":"fnw_x","id":"fnw_y"})",
                             R"({"id":"fnw_x"} x)", R"({"id":"fnw_x","sr":null})", R"({"files":["a",3]})",
                             R"({"start":-1})", "[1]", "\"text\"", "{"})
        EXPECT_TRUE(parse_stem_session(text).empty()) << text;
}

// The time the fake clock returns, in milliseconds: 59'000 below is 59 seconds.
std::int64_t g_now = 0;
std::int64_t fake_now() { return g_now; }

TEST(LiveStemSessions, OnePerIdAndForgottenAfterAnIdleMinute) {
    auto a = live_stem_session("fnw_test01");
    EXPECT_EQ(a, live_stem_session("fnw_test01"));
    EXPECT_EQ(a->engine_rate.load(), 48000.0);
    EXPECT_EQ(a->loaded.load(), 1);
    // A session without a take has a start that is not below its end, the same condition
    // read_input uses to report that nothing was recorded.
    EXPECT_FALSE(a->recorded_start.load() < a->recorded_end.load());

    set_session_clock_for_test(fake_now);
    g_now = 1'000'000;
    auto b = live_stem_session("fnw_test02");
    // A plain pointer lets the test compare identity later without holding the session; a second
    // LiveRef would count as a user and keep it from going idle.
    LiveStemSession* raw = b.get();
    attach_processor(*b);
    release_processor(*b);
    b.reset();
    g_now += 59'000;
    EXPECT_EQ(live_stem_session("fnw_test02").get(), raw);  // within the minute: kept
    g_now += 120'000;
    {
        // The temporary reference ends with this statement while the guard lives to the end of the
        // block, so the unlock relies on the registry still holding the session.
        std::lock_guard g(live_stem_session("fnw_test02")->job_lock);  // a lookup of its own keeps it
    }
    auto held = live_stem_session("fnw_test03");
    g_now += 120'000;
    (void)live_stem_session("fnw_other");
    EXPECT_EQ(live_stem_session("fnw_test03"), held);  // someone still holds it
    // The fake clock is process-wide state, so it has to be taken out before other tests look up
    // sessions.
    set_session_clock_for_test(nullptr);
}

// Switching on empties the take but keeps the buffer, so a pointer read earlier stays valid.
// Switching off leaves the take in place for a split.
TEST(LiveStemSessions, RecordingMakesTheBuffersOnceAndStartsAFreshTake) {
    auto s = live_stem_session("fnw_rec001");
    ASSERT_TRUE(set_recording_on(*s, true));
    float* first = s->record_left.load();
    ASSERT_NE(first, nullptr);
    s->recorded_start.store(10);
    s->recorded_end.store(20);
    ASSERT_TRUE(set_recording_on(*s, false));
    EXPECT_EQ(s->recorded_end.load(), 20u);  // switching off keeps the take
    ASSERT_TRUE(set_recording_on(*s, true));
    EXPECT_EQ(s->record_left.load(), first);
    // With the start at the largest value and the end at 0, start < end is false until a block has
    // been recorded.
    EXPECT_EQ(s->recorded_start.load(), ~std::uint64_t{0});
    EXPECT_EQ(s->recorded_end.load(), 0u);
    const auto rev = s->stem_revision.load();
    clear_stems(*s);
    // The revision moves although this session had no stems to clear, so callers may count on a
    // change after each clear.
    EXPECT_EQ(s->stem_revision.load(), rev + 1);
}

// Samples are scaled by 32767 on both sides of zero, so full scale is symmetric and -32768 does
// not occur. Shorter channels are padded with silence to the longest one, here 1500 frames.
TEST(StemSets, SamplesEnvelopesAndLevels) {
    EXPECT_EQ(stem_sample_i16(1.5f), 32767);
    EXPECT_EQ(stem_sample_i16(-1.0f), -32767);
    EXPECT_EQ(stem_sample_i16(-2.0f), -32767);
    EXPECT_EQ(stem_sample_i16(0.5f), 16384);  // 16383.5 rounds away from zero

    std::vector<AudioChannels> stems(4);
    stems[0] = {std::vector<float>(1000, 0.5f)};                                   // mono
    // The two remaining stems are left without channels and must come out as silence of full
    // length.
    stems[1] = {std::vector<float>(441, 0.25f), std::vector<float>(1500, -0.25f)};  // ragged stereo
    const StemSet set = build_stem_set(stems, 44100.0, 7);
    EXPECT_EQ(set.frames, 1500u);
    EXPECT_EQ(set.start, 7u);
    for (std::size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(set.left[k].size(), 1500u);
        ASSERT_EQ(set.right[k].size(), 1500u);
        // One envelope point covers 10 ms, which is 441 frames at 44.1 kHz; 1500 frames need three
        // full points and a partial fourth.
        EXPECT_EQ(set.envelopes[k].size(), 4u);  // ceil(1500 / 441)
    }
    EXPECT_EQ(set.left[0], set.right[0]);  // a mono stem plays on both sides
    EXPECT_EQ(set.left[0][999], 16384);
    EXPECT_EQ(set.left[0][1000], 0);
    EXPECT_EQ(set.left[1][441], 0);
    // -0.25 * 32767 is -8191.75, which rounds to -8192.
    EXPECT_EQ(set.right[1][1499], -8192);
    EXPECT_NEAR(set.envelopes[0][0], 16384 / 32767.0f, 1e-7);
    // The fourth point covers frames 1323 to 1499, past the 1000 frames the mono stem had.
    EXPECT_EQ(set.envelopes[0][3], 0.0f);
    // The level is the RMS over both sides: 1000 sounding frames on each side give 2000 samples
    // out of 3000, so about 0.408 rather than 0.5.
    EXPECT_NEAR(set.levels[0], std::sqrt(2000.0 * std::pow(16384 / 32767.0, 2) / 3000.0), 1e-6);
    EXPECT_EQ(set.levels[3], 0.0f);
    // At 99 frames a second 10 ms is 0.99 of a frame. The step has to stay at one frame or more,
    // which gives one point per frame.
    EXPECT_EQ(build_stem_set(stems, 99.0, 0).envelopes[0].size(), 1500u);  // 10 ms is less than a frame
}

// Every level at 0 dB, no mute or solo, and play switched on.
std::array<double, k_param_count> defaults() {
    std::array<double, k_param_count> p{};
    p[p_play] = 1;
    return p;
}

// Any solo silences the stems without one, and a mute wins over a solo on the same stem, so
// soloing and muting the drums leaves nothing. A switch value of 0.49 still counts as off, and 6
// dB is 10^0.3, about 1.995.
TEST(FenloweGains, SoloMuteAndLevels) {
    struct Case {
        std::vector<std::pair<std::size_t, double>> set;
        std::array<float, 4> want;
    } cases[] = {
        {{}, {1, 1, 1, 1}},
        {{{p_vocals_mute, 1}}, {0, 1, 1, 1}},
        {{{p_drums_solo, 1}, {p_bass_solo, 1}}, {0, 1, 1, 0}},
        {{{p_drums_solo, 1}, {p_drums_mute, 1}}, {0, 0, 0, 0}},
        {{{p_other_db, -60}}, {1, 1, 1, 0}},
        {{{p_other_db, -59.9}}, {1, 1, 1, 0}},
        {{{p_bass_db, 6}, {p_vocals_solo, 0.49}}, {1, 1, std::pow(10.0f, 0.3f), 1}},
    };
    for (const auto& c : cases) {
        auto p = defaults();
        for (auto [i, v] : c.set) p[i] = v;
        const auto g = stem_gains(p);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(g[k], c.want[k]) << k;
    }
    auto p = defaults();
    p[p_vocals_db] = -59.8;
    // Just above the cut-off the gain is the plain conversion, about 0.00102. At -59.9 dB, in the
    // table above, it is exactly 0.
    EXPECT_EQ(stem_gains(p)[0], std::pow(10.0f, static_cast<float>(-59.8) / 20.0f));
}

// A processor attached to a fresh session that already plays a known set.
struct Rig {
    FenloweProcessor proc;
    LiveRef live;
    // prepare comes first so that the session is taken up at the rate under test. Each test passes
    // its own id, since sessions are shared by id across the process and would carry state over.
    explicit Rig(const std::string& id, float rate = 48000.0f) {
        proc.prepare(rate, 1024);
        proc.set_state(R"({"id":")" + id + R"(","name":"t","start":0,"sr":0,"frames":0})");
        live = proc.live();
    }
    // Stem k holds the constant (k + 1) / 10 on the left and -(k + 1) / 10 on the right.
    void publish(std::uint64_t start, std::size_t frames, double rate = 48000.0) {
        std::vector<AudioChannels> stems(4);
        for (std::size_t k = 0; k < 4; ++k)
            stems[k] = {std::vector<float>(frames, static_cast<float>(k + 1) / 10.0f),
                        std::vector<float>(frames, -static_cast<float>(k + 1) / 10.0f)};
        // This bypasses the loader, so the tests can replace the set at any moment without files.
        publish_stem_set(*live, build_stem_set(stems, rate, start));
    }
    void run(std::vector<float>& l, std::vector<float>& r, std::uint64_t pos, bool playing = true) {
        ProcessContext ctx;
        ctx.position = pos;
        ctx.playing = playing;
        proc.process(l, r, ctx);
    }
};

// The expected sum of the four stems at unity gain, close to 1.0. It goes through the same 16-bit
// rounding as the stored samples, which keeps the comparison within 1e-6.
float stem_mix(float sign) {
    float v = 0.0f;
    for (int k = 0; k < 4; ++k) v += sign * stem_sample_i16((k + 1) / 10.0f) / 32767.0f;
    return v;
}

TEST(FenloweProcessor, StemsReplaceTheTrackInsideTheSplitRangeOnly) {
    Rig rig("fnw_play01");
    rig.publish(1000, 500);
    rig.proc.reset();
    std::vector<float> l(256, 0.9f), r(256, -0.9f);
    // The block covers song frames 900 to 1155 and the stems begin at 1000.
    rig.run(l, r, 900);  // crosses the start at frame 100
    for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(l[i], 0.9f) << i;
    for (std::size_t i = 100; i < 256; ++i) {
        ASSERT_NEAR(l[i], stem_mix(1), 1e-6) << i;
        ASSERT_NEAR(r[i], stem_mix(-1), 1e-6) << i;
    }
    l.assign(256, 0.9f);
    r.assign(256, -0.9f);
    // The stems cover 1000 to 1499, so frame 99 of this block is the last one inside and frame
    // 100, song frame 1500, is the track again.
    rig.run(l, r, 1400);  // crosses the end at frame 100
    EXPECT_NEAR(l[99], stem_mix(1), 1e-6);
    EXPECT_EQ(l[100], 0.9f);
    // Peaks are floats stored as bits in an atomic integer, hence the bit_cast. Stem 3 holds 0.4,
    // stored as 13107.
    EXPECT_NEAR(rig.live->stem_peaks[3].load() ? std::bit_cast<float>(rig.live->stem_peaks[3].load()) : 0.0f,
                stem_sample_i16(0.4f) / 32767.0f, 1e-7);

    // play off, transport stopped: the track, bit for bit.
    for (auto [play, playing] : {std::pair{0.0, true}, std::pair{1.0, false}}) {
        // Each pass changes one condition: play off while the transport runs, then play on while
        // it stands still. Position 1100 lies inside the stems, so nothing else keeps them from
        // playing.
        rig.proc.apply_params({{"play", play}});
        std::vector<float> l2(256), r2(256);
        for (std::size_t i = 0; i < 256; ++i) l2[i] = r2[i] = std::sin(0.1f * i);
        const auto want = l2;
        rig.run(l2, r2, 1100, playing);
        EXPECT_EQ(l2, want);
        EXPECT_EQ(r2, want);
    }
}

TEST(FenloweProcessor, GainChangesGlideInsideTheRange) {
    Rig rig("fnw_glide1");
    rig.publish(0, 48000);
    rig.proc.reset();
    rig.proc.apply_params({{"vocals_mute", 1}, {"drums_mute", 1}, {"bass_mute", 1}});
    std::vector<float> l(480, 0.0f), r(480, 0.0f);
    rig.run(l, r, 0);
    // 10 ms one-pole: the first frame moves a little, 480 frames (10 ms) about 63 %.
    const float others = stem_mix(1) - stem_sample_i16(0.4f) / 32767.0f;
    // One step of a 10 ms follower at 48 kHz covers 1 - exp(-1/480), about 0.2 % of the way, well
    // inside the 1 % allowed here.
    EXPECT_GT(l[0], stem_mix(1) - 0.01f * others);
    // The three muted stems add up to about 0.6, so after one time constant the mix is near 1 -
    // 0.632 * 0.6, about 0.62.
    EXPECT_NEAR(l[479], stem_mix(1) - (1 - std::exp(-1.0f)) * others, 0.01f);
}

// Recording takes the input at its song position, and the buffers are indexed by that position
// rather than by the time since recording began.
TEST(FenloweProcessor, RecordsWhileTheTransportPlaysAndTheStemsStandAside) {
    Rig rig("fnw_rec002");
    rig.publish(0, 48000);
    ASSERT_TRUE(set_recording_on(*rig.live, true));
    std::vector<float> l(256, 0.25f), r(256, -0.5f);
    rig.run(l, r, 4800);
    EXPECT_EQ(l[10], 0.25f);  // recording: the stems do not play
    EXPECT_EQ(rig.live->recorded_start.load(), 4800u);
    EXPECT_EQ(rig.live->recorded_end.load(), 4800u + 256);
    // The block filled 4800 to 5055, so index 4900 holds the right input as it came in.
    EXPECT_EQ(rig.live->record_right.load()[4900], -0.5f);
    // The input peak is the larger magnitude of the two sides, here 0.5 from the right.
    EXPECT_EQ(std::bit_cast<float>(rig.live->input_peak.load()), 0.5f);

    rig.run(l, r, 0, false);  // stopped: nothing recorded
    EXPECT_EQ(rig.live->recorded_start.load(), 4800u);

    constexpr std::uint64_t L = LiveStemSession::k_record_frames;
    // The first 100 of these 256 frames fit in the buffer; the rest must be dropped, and the
    // recorded end stops at the limit.
    rig.run(l, r, L - 100);
    EXPECT_EQ(rig.live->recorded_end.load(), L);
    rig.run(l, r, L + 10);
    EXPECT_EQ(rig.live->recorded_end.load(), L);
    // The song position goes on moving past the end of the recording buffer.
    EXPECT_EQ(rig.live->song_position.load(), L + 10);
}

TEST(FenloweProcessor, TapPeriodsFollowTheRate) {
    FenloweProcessor a, b;
    a.prepare(44100.0f, 256);
    b.prepare(48000.0f, 256);
    // A tap period is a whole number of frames: 44100 / 120 is 367.5 and becomes 368, so the point
    // rate is about 119.8. At 48 kHz the period is exactly 400 frames.
    EXPECT_FLOAT_EQ(a.taps()->point_rate.load(), 44100.0f / 368.0f);
    EXPECT_FLOAT_EQ(b.taps()->point_rate.load(), 120.0f);
}

// The paths come back through a parameter because ASSERT_TRUE can be used only in a function that
// returns void.
void write_stems(const TempFolder& dir, double rate, std::size_t frames, std::vector<std::string>& files) {
    files.clear();
    for (int k = 0; k < 4; ++k) {
        const auto path = platform::path_to_utf8((dir / ("stem" + std::to_string(k) + ".wav")));
        AudioChannels ch{std::vector<float>(frames), std::vector<float>(frames)};
        for (std::size_t i = 0; i < frames; ++i) {
            ch[0][i] = 0.2f * std::sin(0.01f * (k + 1) * static_cast<float>(i));
            ch[1][i] = -ch[0][i];
        }
        ASSERT_TRUE(write_wav_file(path, ch, rate));
        files.push_back(path);
    }
}

// The frame count is 4800 whatever the files hold. The start counts frames at sr, which is what
// lets the loader move it to another engine rate.
std::string record_text(const std::string& id, const std::vector<std::string>& files, std::uint64_t start, double sr) {
    StemSession s;
    s.id = id;
    s.name = "Song";
    s.files = files;
    s.start = start;
    s.sr = sr;
    s.frames = 4800;
    s.source = "file";
    return *stem_session_json(s);
}

// Processors a and b share a session through the same id, as do c and d. The start counter is
// process-wide, so it is compared with its value from before.
TEST(FenloweLoader, LoadsOnceReloadsAtANewRateAndRetriesAfterAFailure) {
    TempFolder dir;
    std::vector<std::string> files;
    write_stems(dir, 48000.0, 4800, files);
    const std::string text = record_text("fnw_load01", files, 96000, 48000.0);

    FenloweProcessor a;
    a.prepare(48000.0f, 256);
    const int before = loader_starts();
    a.set_state(text);
    // The same text again must not start a second loader while the first is at work or done.
    a.set_state(text);
    a.poll(true);
    EXPECT_EQ(loader_starts(), before + 1);
    auto live = a.live();
    auto set = live->current.load();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->start, 96000u);
    EXPECT_EQ(set->frames, 4800u);

    // A rebuilt engine at 44.1 kHz stops playing the 48 kHz set and reloads it.
    FenloweProcessor b;
    b.prepare(44100.0f, 256);
    b.set_state(text);
    b.poll(true);
    EXPECT_EQ(loader_starts(), before + 2);
    set = live->current.load();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->rate, 44100.0);
    // The start is moved to the new rate: 96000 * 44100 / 48000 is 88200.
    EXPECT_EQ(set->start, 88200u);
    // 4800 frames become 4410 at the new rate, with a few frames allowed for the resampler's
    // edges.
    EXPECT_NEAR(static_cast<double>(set->frames), 4410.0, 8.0);

    // One of four files gone: nothing new is published and the error names it.
    TempFolder dir2;
    write_stems(dir2, 48000.0, 4800, files);
    const std::string text2 = record_text("fnw_load02", files, 0, 48000.0);
    std::filesystem::rename(files[2], files[2] + ".away");
    FenloweProcessor c;
    c.prepare(48000.0f, 256);
    c.set_state(text2);
    c.poll(true);
    auto live2 = c.live();
    EXPECT_FALSE(live2->current.load());
    // A fresh session also reads 1 here, so the error is what tells a failed load from one that
    // was not tried.
    EXPECT_EQ(live2->loaded.load(), 1);
    {
        std::lock_guard g(live2->job_lock);
        ASSERT_TRUE(live2->error);
        // Only the start of the message is compared; the text after the colon gives the reason and
        // is left open.
        EXPECT_EQ(live2->error->rfind("a stem file is missing (" + files[2] + "): ", 0), 0u) << *live2->error;
    }
    std::filesystem::rename(files[2] + ".away", files[2]);
    FenloweProcessor d;
    d.prepare(48000.0f, 256);
    // The same record text loads now, so a failure must not be remembered as a finished load for
    // the session.
    d.set_state(text2);
    d.poll(true);
    EXPECT_TRUE(live2->current.load());
}

TEST(FenloweLoader, RefusesStemsLongerThanFifteenMinutes) {
    TempFolder dir;
    std::vector<std::string> files;
    // 7,208,000 frames at 8 kHz are 901 seconds, one over the limit. The record itself claims 4800
    // frames, so the refusal has to come from the files.
    write_stems(dir, 8000.0, 8000 * 60 * 15 + 8000, files);
    FenloweProcessor p;
    p.prepare(48000.0f, 256);
    p.set_state(record_text("fnw_long01", files, 0, 48000.0));
    p.poll(true);
    EXPECT_FALSE(p.live()->current.load());
    std::lock_guard g(p.live()->job_lock);
    ASSERT_TRUE(p.live()->error);
    EXPECT_NE(p.live()->error->find("longer than"), std::string::npos) << *p.live()->error;
}

TEST(FenloweProcessor, PlaysWithoutAllocatingWhileAnotherThreadPublishes) {
    Rig rig("fnw_rt0001");
    rig.publish(0, 48000);
    std::atomic<bool> stop{false};
    std::thread publisher([&] {
        for (int i = 0; i < 200 && !stop.load(); ++i) {
            rig.publish(0, 4800);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    ASSERT_TRUE(set_recording_on(*rig.live, false));
    std::vector<float> l(256), r(256);
    testing::RtCounts counts;
    {
        testing::RtScope scope;
        // The positions run from 0 to 3840, so each block ends by frame 4096, inside both the
        // first set of 48000 frames and the published ones of 4800.
        for (int b = 0; b < 2000; ++b) rig.run(l, r, static_cast<std::uint64_t>(b % 16) * 256);
        // The counts are read inside the scope, before the thread is joined and the messages below
        // allocate.
        counts = scope.counts();
    }
    stop = true;
    publisher.join();
    // Sanitizer builds count nothing; there the race detector watches this loop.
    if (testing::rt_check_available()) {
        EXPECT_TRUE(counts.clean()) << counts.allocations << " allocations, " << counts.frees << " frees, "
                                    << counts.locks << " locks";
    }
    // Replaced sets wait in keep_alive so that letting go of one during process does not free it
    // there. Pruning drops those nobody else holds.
    prune_keep_alive(*rig.live);
    std::lock_guard g(rig.live->keep_alive_lock);
    EXPECT_LE(rig.live->keep_alive.size(), 2u);  // the current set, and at most the one still playing
}

}  // namespace
}  // namespace quelvor::fenlowe
