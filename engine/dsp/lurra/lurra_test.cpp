#include "dsp/lurra/lurra.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "support/rt_check.h"

namespace quelvor::lurra {
namespace {

std::unique_ptr<LurraProcessor> make(const ParamMap& params = {}, std::optional<std::string_view> state = {}) {
    auto p = std::make_unique<LurraProcessor>();
    p->prepare(48000.0f, 1024);
    p->set_state(state);
    p->apply_params(params);
    return p;
}

ProcessContext at(std::uint64_t pos, bool playing = true) {
    ProcessContext c;
    c.position = pos;
    c.playing = playing;
    return c;
}

std::vector<float> tone(std::size_t n, float f, std::size_t from = 0) {
    std::vector<float> v(n);
    for (std::size_t k = 0; k < n; ++k) v[k] = 0.5f * std::sin(6.2831853f * f * (from + k) / 48000.0f);
    return v;
}

// Frequency of the largest DFT bin of x between 100 Hz and 2 kHz, 1 Hz steps.
double peak_hz(const std::vector<float>& x) {
    double best = 0, best_f = 0;
    for (double f = 100; f < 2000; f += 1) {
        std::complex<double> s;
        for (std::size_t k = 0; k < x.size(); ++k) s += double(x[k]) * std::polar(1.0, -6.283185307 * f * k / 48000.0);
        if (std::abs(s) > best) best = std::abs(s), best_f = f;
    }
    return best_f;
}

TEST(LurraProcessor, PassesAudioThroughUntouchedWithPreviewOff) {
    auto p = make({}, R"({"kind":"file","notes":[[0,1,60,100]]})");
    std::vector<float> l = tone(512, 220), r = tone(512, 330), l0 = l, r0 = r;
    l[3] = std::nanf("");
    l0[3] = l[3];
    for (int b = 0; b < 4; ++b) p->process(l, r, at(b * 512));
    for (std::size_t k = 0; k < l.size(); ++k) {
        EXPECT_EQ(std::memcmp(&l[k], &l0[k], 4), 0);
        EXPECT_EQ(std::memcmp(&r[k], &r0[k], 4), 0);
    }
    DelayBank& t = *p->taps();
    EXPECT_NEAR(t.readout(r_peak), 0.5f, 1e-3);  // NaN skipped
    EXPECT_EQ(t.readout(r_playing), 1.0f);
    EXPECT_FLOAT_EQ(t.readout(r_song_seconds), 1536.0f / 48000.0f);
    EXPECT_EQ(t.readout(r_audition_seconds), -1.0f);
}

TEST(LurraProcessor, Parameters) {
    auto p = make();
    EXPECT_FLOAT_EQ(p->gain(), 0.5011872f);
    EXPECT_FALSE(p->preview_on());
    p->apply_params({{"preview", 1.0}, {"preview_db", -30.0}});
    EXPECT_TRUE(p->preview_on());
    EXPECT_NEAR(p->gain(), std::pow(10.0, -1.5), 1e-7);
    EXPECT_FALSE(p->set_param(10, 1.0));
    EXPECT_TRUE(p->set_param(3, 50.0));
    EXPECT_NEAR(p->gain(), std::pow(10.0, -1.5), 1e-7);
    EXPECT_TRUE(p->set_param(8, 0.0));
    EXPECT_FLOAT_EQ(p->gain(), 1.0f);
    EXPECT_TRUE(p->set_param(7, 0.0));
    EXPECT_FALSE(p->preview_on());
}

struct Recorder {
    std::unique_ptr<LurraProcessor> p = make();
    LinkRef link = p->link();
    Recorder() { arm(); }
    void arm() {
        ensure_take_blocks(*link, 0);
        link->armed = true;
    }
    void block(std::uint64_t pos, bool playing = true, std::size_t n = 256, float l = 0.25f, float r = 0.75f) {
        std::vector<float> a(n, l), b(n, r);
        ProcessContext c = at(pos, playing);
        c.time_sig_num = 300;
        c.tempo = 99.0;
        p->process(a, b, c);
    }
};

TEST(LurraProcessor, RecordsTheMonoInputUntilAJump) {
    for (auto [jump, ends] : {std::pair{2, false}, {3, true}, {-3, true}, {-2, false}}) {
        Recorder rec;
        rec.p->apply_params({{"preview", 1.0}});
        rec.p->set_state(R"({"notes":[[0,10,60,127]]})");
        rec.block(1000);
        EXPECT_TRUE(rec.link->recording);
        EXPECT_EQ(rec.link->start_pos.load(), 1000u);
        EXPECT_EQ(rec.link->numerator.load(), 255);
        EXPECT_EQ(rec.link->tempo.load(), 99.0);
        rec.block(1256 + jump);
        EXPECT_EQ(rec.link->finished.load(), ends) << jump;
        EXPECT_EQ(rec.link->armed.load(), !ends);
        EXPECT_EQ(rec.link->write_pos.load(), ends ? 256u : 512u);
        if (ends) {
            rec.block(5000);  // a finished take waits: nothing starts
            EXPECT_EQ(rec.link->write_pos.load(), 256u);
        }
        auto take = lurra_collect(*rec.link);
        ASSERT_EQ(take.has_value(), ends);
        if (!ends) continue;
        ASSERT_EQ(take->samples.size(), 256u);
        for (float s : take->samples) EXPECT_EQ(s, 0.5f);  // (l + r) / 2, without the preview voice
        EXPECT_NEAR(take->start_seconds(), 1000.0 / 48000.0, 1e-12);
        EXPECT_EQ(lurra_allocated_blocks(*rec.link), 0u);  // not armed: freed
    }
}

// A host's input that is not a number records as silence, so the take's
// transcription keeps its notes; the rest of the take is as played.
TEST(LurraProcessor, InputThatIsNotFiniteRecordsAsSilence) {
    Recorder rec;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    rec.block(1000, true, 256, nan, 0.75f);
    rec.block(1256);
    rec.block(1512, true, 256, 0.25f, inf);
    rec.block(1768, true, 256, -inf, inf);
    rec.block(2024);
    rec.block(9000);  // a jump ends the take
    auto take = lurra_collect(*rec.link);
    ASSERT_TRUE(take);
    ASSERT_EQ(take->samples.size(), 5u * 256);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < take->samples.size(); ++i)
        wrong += !(take->samples[i] == (i / 256 == 1 || i / 256 == 4 ? 0.5f : 0.0f));
    EXPECT_EQ(wrong, 0u);
}

TEST(LurraProcessor, StopFullTakeAndMissingBlocks) {
    Recorder rec;
    rec.block(0);
    rec.block(256, false);  // the host stops
    EXPECT_TRUE(rec.link->finished);
    EXPECT_FALSE(rec.link->armed);

    Recorder full;
    full.block(0);
    full.link->write_pos = k_take_capacity - 100;  // the far blocks were never made
    full.block(256);
    EXPECT_EQ(full.link->write_pos.load(), k_take_capacity);
    EXPECT_TRUE(full.link->finished);
    EXPECT_EQ(full.link->dropped.load(), 100u);
    full.block(512);
    EXPECT_EQ(full.link->write_pos.load(), k_take_capacity);

    Recorder gaps;
    gaps.link->write_pos = 16 * k_block_samples - 128;  // the last 128 fall past the allocated blocks
    gaps.block(0);
    EXPECT_EQ(gaps.link->dropped.load(), 128u);
    EXPECT_EQ(gaps.link->write_pos.load(), 16 * k_block_samples + 128);
}

TEST(LurraProcessor, RebuildKeepsTheLinkAndEndsTheTake) {
    Recorder rec;
    rec.block(48000);
    auto next = make();
    next->attach_link(rec.p->taps());
    EXPECT_EQ(next->link(), rec.link);
    EXPECT_EQ(next->taps(), rec.p->taps());
    EXPECT_EQ(find_lurra_link(rec.p->taps()), rec.link);
    std::vector<float> a(256), b(256);
    next->process(a, b, at(48256));
    EXPECT_TRUE(rec.link->finished);
    EXPECT_EQ(rec.link->write_pos.load(), 256u);
    auto other = make();
    other->attach_link(nullptr);  // nothing published: keeps its own
    EXPECT_NE(other->link(), rec.link);
}

TEST(LurraProcessor, PreviewPlaysEachNoteAtItsPitchAndFrame) {
    // A4 from 0.1 s, E5 from 1.3 s. The FM index is high in the attack, so
    // pitch is judged once the bell has settled, 0.35 s into each note.
    auto p = make({{"preview", 1.0}, {"preview_db", 0.0}},
                  R"({"kind":"file","start":0.1,"notes":[[1.2,2,76,127],[0,1,69,127]]})");
    std::vector<float> out;
    for (std::uint64_t pos = 0; pos < 48000 * 18 / 10; pos += 256) {
        std::vector<float> l(256), r(256);
        p->process(l, r, at(pos));
        out.insert(out.end(), l.begin(), l.end());
    }
    std::size_t first = 0;
    while (first < out.size() && out[first] == 0.0f) ++first;
    EXPECT_EQ(first, 4609u);  // from the first frame of the block holding 0.1 s (4800), phase 0
    EXPECT_NEAR(peak_hz({out.begin() + 21600, out.begin() + 26400}), 440.0, 2.0);
    EXPECT_NEAR(peak_hz({out.begin() + 79200, out.begin() + 84000}), 659.26, 2.0);
    std::size_t second = 62208;  // the block holding 1.3 s (62400)
    EXPECT_LT(std::abs(out[second - 300]), 0.05f);  // the first note has released by then
    EXPECT_GT(std::abs(out[second + 100]) + std::abs(out[second + 200]), 0.0f);
}

TEST(LurraProcessor, VoiceTakingAndTine) {
    std::string notes = R"({"kind":"file","notes":[)";
    for (int i = 0; i < 25; ++i) notes += (i ? "," : "") + std::string("[0,1,") + std::to_string(40 + i) + ",100]";
    auto p = make({{"preview", 1.0}}, notes + "]}");
    std::vector<float> l(256), r(256);
    p->process(l, r, at(0));
    EXPECT_EQ(p->voices()[0].pitch, 64);  // all ages equal: the lowest index
    for (int i = 1; i < 24; ++i) EXPECT_EQ(p->voices()[i].pitch, 40 + i);

    // A releasing voice goes before any held one, the oldest of them first.
    auto q = make({{"preview", 1.0}}, R"({"kind":"file","notes":[)"
                  R"([0,0.01,30,100],[0,0.02,31,100],[0,1,32,100],[0,1,33,100],[0,1,34,100],[0,1,35,100],)"
                  R"([0,1,36,100],[0,1,37,100],[0,1,38,100],[0,1,39,100],[0,1,40,100],[0,1,41,100],)"
                  R"([0,1,42,100],[0,1,43,100],[0,1,44,100],[0,1,45,100],[0,1,46,100],[0,1,47,100],)"
                  R"([0,1,48,100],[0,1,49,100],[0,1,50,100],[0,1,51,100],[0,1,52,100],[0,1,53,100],)"
                  R"([0.04,1,90,100]]})");
    for (std::uint64_t pos = 0; pos < 2048; pos += 256) q->process(l, r, at(pos));
    EXPECT_EQ(q->voices()[0].pitch, 90);
    EXPECT_TRUE(q->voices()[1].releasing);

    // The tine partial at 83 and below brightens the attack.
    auto energy_above = [&](int pitch) {
        auto s = make({{"preview", 1.0}}, R"({"kind":"file","notes":[[0,1,)" + std::to_string(pitch) + ",127]]}");
        std::vector<float> a(1024), b(1024);
        s->process(a, b, at(0));
        double f0 = 440.0 * std::pow(2.0, (pitch - 69) / 12.0), e = 0;
        std::complex<double> c;
        for (std::size_t k = 0; k < 1024; ++k) c += double(a[k]) * std::polar(1.0, -6.283185307 * 14 * f0 * k / 48000.0);
        e = std::abs(c);
        return e;
    };
    EXPECT_GT(energy_above(83), 20.0 * energy_above(84));
}

TEST(LurraProcessor, SeeksAndContinues) {
    auto p = make({{"preview", 1.0}}, R"({"kind":"file","notes":[[0,2,60,100],[1,2,67,100]]})");
    std::vector<float> l(256), r(256);
    p->process(l, r, at(0));
    EXPECT_TRUE(p->voices()[0].active);
    p->process(l, r, at(256 + 1000));  // within 50 ms of the last end: continues
    EXPECT_FALSE(p->voices()[0].releasing);
    p->process(l, r, at(48000));  // a seek onto the start of the second note
    EXPECT_TRUE(p->voices()[0].releasing);  // the note held over the seek stops
    int sounding = 0;
    for (const auto& v : p->voices()) sounding += v.active && !v.releasing && v.pitch == 67;
    EXPECT_EQ(sounding, 1);
}

TEST(LurraProcessor, Auditions) {
    auto none = make();
    lurra_request_audition(*none->link(), 0.0);
    std::vector<float> l(256), r(256);
    none->process(l, r, at(0, false));
    EXPECT_FALSE(none->link()->audition_request);

    // The first note (in start order) ends last; the audition stops 0.5 s after the last one's end.
    auto p = make({}, R"({"kind":"file","notes":[[0,0.1,60,100],[0.05,0.06,64,100]]})");
    LurraLink& link = *p->link();
    lurra_request_audition(link, 0.0);
    int blocks = 0;
    std::vector<float> out;
    while (link.audition_request && blocks < 1000) {
        std::fill(l.begin(), l.end(), 0.0f);
        p->process(l, r, at(0, false));
        out.insert(out.end(), l.begin(), l.end());
        ++blocks;
    }
    EXPECT_NEAR(blocks, (0.06 + 0.5) * 48000 / 256, 1.0);
    EXPECT_NE(out[100], 0.0f);  // plays with preview off
    EXPECT_NEAR(p->taps()->readout(r_audition_seconds), 0.56f, 0.006f);
    p->process(l, r, at(0, true));  // the host starts: back to the song
    EXPECT_EQ(p->taps()->readout(r_audition_seconds), -1.0f);
}

TEST(LurraProcessor, RealTimeSafeRecordingWith24Voices) {
    std::string notes = R"({"kind":"file","notes":[)";
    for (int i = 0; i < 30; ++i) notes += (i ? "," : "") + std::string("[0,5,") + std::to_string(40 + i) + ",100]";
    auto p = make({{"preview", 1.0}}, notes + "]}");
    ensure_take_blocks(*p->link(), 0);
    p->link()->armed = true;
    std::vector<float> l(256, 0.1f), r(256, 0.1f);
    testing::RtScope scope;
    for (std::uint64_t pos = 0; pos < 256 * 200; pos += 256) p->process(l, r, at(pos));
    testing::RtCounts c = scope.counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
    int active = 0;
    for (const auto& v : p->voices()) active += v.active;
    EXPECT_EQ(active, 24);
    EXPECT_TRUE(p->link()->recording);
}

// The panel arms, disarms and collects while the audio thread loops; blocks
// are freed only after the recorder has left them. scripts/sanitize.sh runs
// it under ASan and TSan.
TEST(LurraProcessor, ArmDisarmCollectAgainstProcess) {
    auto p = make();
    LinkRef link = p->link();
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l(256, 0.2f), r(256, 0.2f);
        std::uint64_t pos = 0;
        while (!stop) {
            p->process(l, r, at(pos));
            pos += 256;
        }
    });
    int collected = 0;
    for (int i = 0; i < 200; ++i) {
        lurra_toggle_arm(link);  // arm
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        lurra_toggle_arm(link);  // disarm
        if (auto take = lurra_collect(*link)) {
            ++collected;
            for (float s : take->samples) ASSERT_TRUE(s == 0.2f || s == 0.0f);
        }
    }
    // A last take that surely holds samples, collected once the capture
    // thread has stopped: the quick cycles above may all fall between two
    // blocks on a loaded machine, and nothing may stay allocated after it.
    auto wait_for = [](auto done) {
        for (int i = 0; i < 5000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return done();
    };
    lurra_toggle_arm(link);
    EXPECT_TRUE(wait_for([&] { return link->write_pos.load() > 0; }));
    lurra_toggle_arm(link);
    EXPECT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> g(link->capture_lock);
        return !link->capture_running;
    }));
    if (auto take = lurra_collect(*link)) {
        ++collected;
        EXPECT_FALSE(take->samples.empty());
    }
    stop = true;
    audio.join();
    EXPECT_GT(collected, 0);
    EXPECT_EQ(lurra_allocated_blocks(*link), 0u);
}

}  // namespace
}  // namespace quelvor::lurra
