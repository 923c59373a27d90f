// The drum sampler's processor playing the generated starter kit: pads at
// their notes, layers, round robins, chokes, gates, mixes, the kit hand-over
// and the real-time rules; and the kit sounding like its pad names.
#include <algorithm>
#include <bit>
#include <cmath>
#include <chrono>
#include <fstream>
#include <numeric>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "dsp/gurnick/kit_generator.h"
#include "dsp/gurnick/kit_library.h"
#include "dsp/gurnick/sampler.h"
#include "services/audio/decode_audio_file.h"
#include "files/utf8_path.h"
#include "services/fft/fft.h"
#include "services/loudness/loudness.h"
#include "support/rt_check.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// One starter kit for the whole binary.
const fs::path& starter_kit() {
    static testing::TempFolder* folder = new testing::TempFolder();  // kept to the end of the run
    // Built on the first call and shared by later ones. A failed build is recorded against the
    // test that called first, and the path is returned all the same.
    static const fs::path kit = [] {
        const fs::path p = folder->path() / "starter-kit";
        auto s = generate_starter_kit(p);
        if (!s) ADD_FAILURE() << s.error();
        return p;
    }();
    return kit;
}

// extra is pasted in before the closing brace, so it must be empty or begin with a comma:
// ,"raw":true gives an object holding kit and raw.
std::string state_for(std::string_view extra = "") {
    // (as a JSON string: a Windows path holds backslashes)
    return R"({"kit":)" + nlohmann::json(platform::path_to_utf8(starter_kit())).dump() + std::string(extra) + "}";
}

// Plays the starter kit in stereo blocks of 256 frames at 48 kHz. Voices and round-robin positions
// carry over from one play call to the next, so tests that need silence in between call reset.
struct Player {
    GurnickProcessor p;
    std::vector<float> l = std::vector<float>(256), r = std::vector<float>(256);
    explicit Player(std::string_view extra = "", const ParamMap& params = default_param_map("gurnick"),
                    bool prepared = true) {
        if (prepared) p.prepare(48000.0f, 1024);
        // poll(true) comes last and leaves the loaded kit waiting in the slot; the processor
        // itself takes it only at the next process call.
        p.set_state(state_for(extra));
        p.apply_params(params);
        p.poll(true);
    }
    // Renders `blocks` blocks; the events go in the first one.
    std::vector<float> play(std::vector<MidiEvent> events, std::size_t blocks, std::vector<float>* right = nullptr) {
        // Returns the left channel alone, blocks * 256 samples long; the right one is appended to
        // the vector passed in, which is not cleared first.
        std::vector<float> out;
        for (std::size_t b = 0; b < blocks; ++b) {
            ProcessContext ctx;
            if (b == 0) ctx.events = events;
            p.process(l, r, ctx);
            out.insert(out.end(), l.begin(), l.end());
            if (right) right->insert(right->end(), r.begin(), r.end());
        }
        return out;
    }
    // Readouts used below: 3 active voices, 4 kit status, 5 pad note, 6 layer, 7 round robin.
    // Those from 5 on keep the last hit's values until the next one.
    float slot(std::size_t k) { return p.taps()->readout(k); }
};

MidiEvent on(std::uint8_t note, std::uint8_t vel, std::uint32_t at = 0) { return {at, 0x90, note, vel}; }
MidiEvent off(std::uint8_t note, std::uint32_t at = 0) { return {at, 0x80, note, 0}; }

// Root mean square over a range whose end is excluded and cut to the length of x; an empty range
// gives 0.
double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, x.size());
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}
// Levels under 1e-12 read as -240 dB, so silence stays finite in comparisons and averages.
double db(double v) { return 20.0 * std::log10(std::max(v, 1e-12)); }

// Power spectrum of the first 8192 frames.
std::vector<double> spectrum(const std::vector<float>& x, std::size_t from = 0) {
    // A Hann window over 8192 frames, 171 ms at 48 kHz, with zeros after a shorter input. Bins lie
    // 5.86 Hz apart, the step the helpers below count in.
    constexpr std::size_t n = 8192;
    RealFft fft(n);
    std::vector<float> in(n, 0.0f);
    for (std::size_t i = 0; i < n && from + i < x.size(); ++i)
        in[i] = x[from + i] * static_cast<float>(0.5 - 0.5 * std::cos(6.283185307 * static_cast<double>(i) / n));
    std::vector<Complex> out(fft.bins());
    fft.forward(in, out);
    std::vector<double> p(out.size());
    for (std::size_t k = 0; k < out.size(); ++k) p[k] = std::norm(out[k]);
    return p;
}
// Share of the energy from lo_hz up to but not including hi_hz. Bin 0 is left out so that a
// constant offset does not weigh in; silence gives 0.
double band_share(const std::vector<double>& p, double lo_hz, double hi_hz) {
    const double bin = 48000.0 / 8192.0;
    double in = 0, all = 0;
    for (std::size_t k = 1; k < p.size(); ++k) {
        all += p[k];
        const double f = static_cast<double>(k) * bin;
        if (f >= lo_hz && f < hi_hz) in += p[k];
    }
    return all > 0 ? in / all : 0.0;
}
// Power-weighted mean frequency, used as a measure of brightness: equal power at 1000 and 3000 Hz
// gives 2000.
double centroid(const std::vector<double>& p) {
    double w = 0, s = 0;
    for (std::size_t k = 1; k < p.size(); ++k) {
        w += p[k] * static_cast<double>(k) * 48000.0 / 8192.0;
        s += p[k];
    }
    return s > 0 ? w / s : 0.0;
}
double peak_hz(const std::vector<double>& p, double lo, double hi) {
    std::size_t best = 1;
    for (std::size_t k = 1; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * 48000.0 / 8192.0;
        if (f >= lo && f < hi && p[k] > p[best]) best = k;
    }
    return static_cast<double>(best) * 48000.0 / 8192.0;
}
// Seconds until the 10 ms RMS stays 40 dB under its loudest window.
double decay_40db(const std::vector<float>& x) {
    const std::size_t w = 480;
    double loudest = 0;
    for (std::size_t i = 0; i + w <= x.size(); i += w) loudest = std::max(loudest, rms(x, i, i + w));
    // Holds the end of the last window above the limit, not the first one below it, so a dip
    // followed by a swell counts as still ringing. Silent input reads as its whole length, because
    // db floors the windows and their peak alike at -240.
    std::size_t last = 0;
    for (std::size_t i = 0; i + w <= x.size(); i += w)
        if (db(rms(x, i, i + w)) > db(loudest) - 40.0) last = i + w;
    return static_cast<double>(last) / 48000.0;
}

TEST(GurnickProcessor, PlaysEveryPadAtItsNote) {
    Player pl;
    EXPECT_EQ(pl.slot(4), 0.0f) << "before any block";
    pl.play({}, 1);
    EXPECT_EQ(pl.slot(4), 1.0f);
    ASSERT_TRUE(pl.p.current_kit());
    EXPECT_EQ(pl.p.current_kit()->pads.size(), 12u);
    for (std::uint8_t note : {36, 37, 38, 39, 41, 42, 45, 46, 48, 49, 51, 56}) {
        // 40 blocks are 213 ms, enough to measure the hit; the reset afterwards keeps its ring out
        // of the next pad's level.
        auto out = pl.play({on(note, 110)}, 40);
        EXPECT_EQ(pl.slot(5), note);
        EXPECT_GT(rms(out), 0.003) << int(note);
        pl.p.reset();
    }
    pl.play({on(44, 100)}, 1);  // no pad on 44: the closed hat
    EXPECT_EQ(pl.slot(5), 42.0f);
    pl.play({on(60, 100)}, 1);
    EXPECT_EQ(pl.slot(5), 42.0f);  // no pad, no fallback: ignored
}

// A processor that was not prepared must already be set up for 48 kHz. The comparison is exact,
// sample by sample, so a difference in rate or filter coefficients would show.
TEST(GurnickProcessor, PlaysAtItsConstructionRateBeforeAnyPrepare) {
    Player prepared;
    Player fresh("", default_param_map("gurnick"), false);
    const auto a = prepared.play({on(36, 110), on(42, 90, 64)}, 20);
    const auto b = fresh.play({on(36, 110), on(42, 90, 64)}, 20);
    EXPECT_GT(rms(b), 0.003);
    EXPECT_EQ(a, b);
}

TEST(GurnickProcessor, VelocityPicksLayersAndRoundRobinsCycle) {
    Player pl;
    // layer is what readout 6 must give; velocities 1 and 127 check the two ends of the range.
    struct Hit {
        std::uint8_t vel;
        float layer;
    } hits[] = {{30, 0}, {80, 1}, {120, 2}, {1, 0}, {127, 2}};
    for (const Hit& h : hits) {
        pl.play({on(36, h.vel)}, 1);
        EXPECT_EQ(pl.slot(6), h.layer) << int(h.vel);
    }
    // Six hits run the pad's three round robins twice. The earlier hits were on note 36 and
    // positions are kept per note and layer, so this cycle starts at 0.
    std::vector<float> rr;
    for (int i = 0; i < 6; ++i) {
        pl.play({on(38, 120)}, 1);
        rr.push_back(pl.slot(7));
    }
    EXPECT_EQ(rr, (std::vector<float>{0, 1, 2, 0, 1, 2}));

    ParamMap random = default_param_map("gurnick");
    random["rr_mode"] = 1.0;
    Player rnd("", random);
    float last = -1;
    for (int i = 0; i < 20; ++i) {
        rnd.play({on(38, 120)}, 1);
        EXPECT_NE(rnd.slot(7), last);
        last = rnd.slot(7);
    }
    Player fixed(R"(,"pads":{"38":{"hit":3}})");
    for (int i = 0; i < 3; ++i) {
        fixed.play({on(38, 120)}, 1);
        EXPECT_EQ(fixed.slot(7), 2.0f);
    }
}

TEST(GurnickProcessor, ClosedHatChokesTheOpenHat) {
    Player a, b;
    a.play({on(46, 110)}, 10);
    b.play({on(46, 110)}, 10);
    // Four blocks are 1024 frames, well past the 120 frames of the choke's fade, so the choked
    // voice has left the count. The kick played by the other player shows that a new hit alone
    // does not end the open hat.
    auto choked = a.play({on(42, 110)}, 4);
    auto ringing = b.play({on(36, 110)}, 4);
    EXPECT_EQ(a.p.active_voices(), 1u);  // the open hat faded in 2.5 ms
    EXPECT_EQ(b.p.active_voices(), 2u);
    a.play({on(46, 110)}, 1);
    a.play({on(46, 110)}, 1);
    EXPECT_GE(a.p.active_voices(), 2u);  // an open hat does not choke itself
}

TEST(GurnickProcessor, GatedPadsReleaseOneShotsPlayOut) {
    // The 20 ms release is 960 frames and the ten further blocks are 2560, so the gated voice must
    // have ended.
    Player gated(R"(,"pads":{"49":{"gated":1,"release_ms":20}})");
    gated.play({on(49, 110), off(49, 100)}, 1);
    gated.play({}, 10);
    EXPECT_EQ(gated.p.active_voices(), 0u);
    Player shot;
    shot.play({on(49, 110), off(49, 100)}, 1);
    shot.play({}, 10);
    EXPECT_EQ(shot.p.active_voices(), 1u);
    shot.play({{0, 0xB0, 120, 0}}, 2);  // all sound off
    EXPECT_EQ(shot.p.active_voices(), 0u);
}

TEST(GurnickProcessor, PerPadLimitAndPolyphony) {
    Player pl;
    // Each hit gets 512 frames, more than the 192 of a steal, so voices faded by one hit are gone
    // before the next and the count holds only the kept ones.
    for (int i = 0; i < 6; ++i) pl.play({on(49, 100)}, 2);
    EXPECT_LE(pl.p.active_voices(), 3u);
    ParamMap four = default_param_map("gurnick");
    four["polyphony"] = 4.0;
    Player small("", four);
    small.play({on(49, 100), on(51, 100), on(46, 100), on(41, 100)}, 1);
    // The fifth hit finds four voices, fades the quietest, and the total is back at four once that
    // fade has run out.
    small.play({on(45, 100)}, 2);
    EXPECT_EQ(small.p.active_voices(), 4u);
}

TEST(GurnickProcessor, MixesMicsAndRawMode) {
    Player natural;
    EXPECT_EQ(natural.p.resolved().mix, "Natural");
    EXPECT_EQ(natural.p.kit_param(kp_glue), 0.0f);
    Player punchy(R"(,"mix":"punchy")");
    EXPECT_EQ(punchy.p.resolved().mix, "Punchy");
    EXPECT_FLOAT_EQ(punchy.p.kit_param(kp_glue), 0.45f);
    Player raw(R"(,"mix":"punchy","raw":true)");
    // Raw wins over a mix in the same state: the name is dropped and glue falls to 0.
    EXPECT_FALSE(raw.p.resolved().mix);
    EXPECT_EQ(raw.p.kit_param(kp_glue), 0.0f);
    auto loud = natural.play({on(38, 120)}, 20);
    Player room_muted(R"(,"mics":{"room":{"mute":1}})");
    auto dry = room_muted.play({on(38, 120)}, 20);
    EXPECT_LT(rms(dry), rms(loud));
    ASSERT_TRUE(room_muted.p.current_kit());
    EXPECT_FALSE(room_muted.p.current_kit()->pads[0].layers[0].rr[0].mic_samples[1]);  // not decoded
}

// The state's overrides are kept as stored; however large, a hit still
// renders finite and no louder than the rows' limits allow.
TEST(GurnickProcessor, HugeStoredOverridesStillRenderFinite) {
    // 1e300 does not fit in a float, and as decibels it overflows a double once turned into a
    // gain, so a value used without limits would reach the output as infinity or NaN.
    Player huge(R"(,"pads":{"38":{"level_db":1e300,"comp_makeup_db":1e300,"tune_st":-1e300}},)"
                R"("mics":{"close":{"level_db":1e300,"pan":1e300},"room":{"level_db":-1e300}})");
    const auto out = huge.play({on(38, 127)}, 40);
    ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_GT(rms(out), 0.0);
}

TEST(GurnickProcessor, StateHandling) {
    GurnickProcessor p;
    p.prepare(48000.0f, 1024);
    p.set_state(std::nullopt);
    // requested holds the key of the wanted load, with 0 for none.
    EXPECT_EQ(p.slot()->requested.load(), 0u);
    const std::string text = state_for();
    p.set_state(text);
    const std::uint64_t wanted = p.slot()->requested.load();
    EXPECT_NE(wanted, 0u);
    p.set_state(text);  // the same text: nothing to do
    EXPECT_EQ(p.slot()->requested.load(), wanted);
    p.set_state(state_for(R"(,"pads":{"36":{"tune_st":-2}})"));  // an override only: same load
    EXPECT_EQ(p.slot()->requested.load(), wanted);
    // Two semitones down is a ratio of about 0.891, in force as soon as the state is set, without
    // a poll.
    EXPECT_NEAR(p.pad_settings(36).pitch_ratio, std::pow(2.0, -2.0 / 12.0), 1e-12);
    p.set_state(state_for(R"(,"pads":{"38":{"solo":1}})"));
    p.poll(true);
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    p.process(l, r, ctx);
    std::vector<MidiEvent> kick{on(36, 120)};
    ctx.events = kick;
    p.process(l, r, ctx);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);  // another pad is soloed
    // Text that is not JSON asks for no kit, and the next block takes the emptied slot: no current
    // kit, and status 0.
    p.set_state("not json");
    EXPECT_EQ(p.slot()->requested.load(), 0u);
    p.process(l, r, {});
    EXPECT_FALSE(p.current_kit());
    EXPECT_EQ(p.taps()->readout(4), 0.0f);

    GurnickProcessor missing;
    missing.set_state(R"({"kit_id":"no-such-kit-anywhere"})");
    EXPECT_EQ(missing.slot()->requested.load(), 0u);
    const auto asked = kit_install_requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "no-such-kit-anywhere"), asked.end());
}

TEST(GurnickProcessor, AudioThreadNeitherAllocatesLocksNorFrees) {
    // Built by hand in place of a Player, whose poll(true) would wait for the kit and whose
    // growing output vectors allocate.
    GurnickProcessor p;
    p.prepare(48000.0f, 1024);
    p.set_state(state_for());  // the kit arrives while blocks run
    const ParamMap params = default_param_map("gurnick");
    ParamMap changed = params;
    // Settings for the bus stages, plus start delays and layer crossfades, so that the checked
    // blocks run those paths too.
    changed["glue"] = 0.5;
    changed["room"] = 0.6;
    changed["bus_drive"] = 0.4;
    changed["parallel"] = 0.5;
    changed["bus_low_db"] = 3.0;
    changed["humanize_ms"] = 5.0;
    changed["layer_xfade"] = 16.0;
    p.apply_params(params);
    std::vector<float> l(256), r(256);
    // The events are built ahead, since a vector filled inside the checked scope would count as an
    // allocation.
    std::vector<MidiEvent> groove{on(36, 120, 0), on(42, 80, 64), on(38, 100, 128), on(46, 90, 192), off(46, 200)};
    std::vector<MidiEvent> events = groove;
    // A second kit load (other muted mics) to replace the first mid-run.
    std::optional<KitLoadRequest> other = build_kit_load_request(parse_kit_state(state_for(R"(,"mics":{"room":{"mute":1}})")), 48000.0);
    ASSERT_TRUE(other);
    auto other_slot = std::make_shared<KitSlot>();
    // Loaded through a slot of its own, so p keeps its first kit until the store at block 200.
    start_kit_load(other_slot, other, 48000.0);
    ASSERT_TRUE(wait_for_kit_load(other_slot));
    LoadedKitPtr second = other_slot->kit.load();
    int sounding = 0;
    {
        testing::RtScope scope;
        // A load that fails ends in the assertion below after 30 seconds and does not hang the
        // run.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!p.current_kit() && std::chrono::steady_clock::now() < give_up) {
            p.process(l, r, {});
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_TRUE(p.current_kit());
        for (int b = 0; b < 400; ++b) {
            ProcessContext ctx;
            ctx.events = events;
            // The bus stages come on midway, so the setup of the drive falls inside the checked
            // scope as well.
            if (b == 100) p.apply_params(changed);
            if (b == 200) p.slot()->kit.store(second);  // the loader's hand-over, seen by the next block
            p.process(l, r, ctx);
            // Counts blocks with some signal; more than 300 of the 400 must sound, or the
            // allocation and lock counts would say little.
            sounding += *std::max_element(l.begin(), l.end()) > 0.0f;
            for (float x : l) ASSERT_TRUE(std::isfinite(x));
        }
        p.reset();
        p.process(l, r, {});
        EXPECT_TRUE(scope.counts().clean()) << scope.counts().allocations << " allocations, " << scope.counts().frees
                                            << " frees, " << scope.counts().locks << " locks";
    }
    EXPECT_GT(sounding, 300);
    EXPECT_EQ(p.current_kit(), second);
    p.poll(false);  // the replaced kit is let go here, on the main thread
}

// Voices at their samples' own rate and pitch read whole frames in place of
// the cubic read, which lands within 1e-7 of a frame there: the same sound
// within float rounding whatever the start offset, direction, layer crossfade
// or drive; tuned pads keep the cubic read. The room's long feedback sums the
// rounding of thousands of frames, so with it the bound is wider, still
// some 90 dB under the kit.
TEST(GurnickProcessor, WholeFrameReadsSoundAsTheCubicRead) {
    struct Case {
        const char* name;
        std::string_view pads;
        float rate;
        double room;
        float bound;  // re peak
    };
    const Case cases[] = {
        {"plain", "", 48000.0f, 0.0, 1e-6f},
        {"start offsets, reverse and tuning",
         R"(,"pads":{"36":{"start_ms":3.3},"38":{"reverse":1},"42":{"reverse":1,"start_ms":1.25},"46":{"tune_st":0.5}})",
         48000.0f, 0.0, 1e-6f},
        {"another rate", "", 44100.0f, 0.0, 1e-6f},
        {"room", "", 48000.0f, 0.3, 3e-5f},
    };
    for (const Case& c : cases) {
        ParamMap params = default_param_map("gurnick");
        params["bus_drive"] = 0.6;
        params["room"] = c.room;
        std::vector<float> out[2];
        // Run 0 uses the cubic read and run 1 the whole-frame read, each from a fresh processor so
        // that both begin with the same random and round-robin state.
        for (int direct = 0; direct < 2; ++direct) {
            GurnickProcessor p;
            p.prepare(c.rate, 1024);
            p.set_state(state_for(c.pads));
            p.apply_params(params);
            p.poll(true);
            p.set_direct_reads(direct == 1);
            std::vector<float> l(173), r(173);
            static constexpr std::uint8_t k_notes[] = {36, 38, 42, 46, 49, 51, 41, 37};
            // 900 blocks of 173 frames are 3.2 s at 48 kHz, with a hit each 23 blocks, or 83 ms,
            // so long sounds overlap.
            for (std::size_t b = 0; b < 900; ++b) {
                std::vector<MidiEvent> events;
                if (b % 23 == 0)
                    events.push_back(on(k_notes[(b / 23) % 8], static_cast<std::uint8_t>(20 + (b * 7) % 107),
                                        static_cast<std::uint32_t>(b % 173)));
                ProcessContext ctx;
                ctx.events = events;
                p.process(l, r, ctx);
                out[direct].insert(out[direct].end(), l.begin(), l.end());
                out[direct].insert(out[direct].end(), r.begin(), r.end());
            }
        }
        float peak = 0.0f, diff = 0.0f;
        for (std::size_t i = 0; i < out[0].size(); ++i) {
            peak = std::max(peak, std::abs(out[0][i]));
            diff = std::max(diff, std::abs(out[0][i] - out[1][i]));
        }
        // Two silent runs would agree as well, so the sound must be there first.
        EXPECT_GT(peak, 0.05f) << c.name;
        EXPECT_LE(diff, c.bound * peak) << c.name;
    }
}

// The chunk-wise envelopes give the same bits as the frame-by-frame loop they
// replace (kept behind set_block_envelopes(false)): attack, hold, decay and
// gated release, start delays, chokes and steals fading voices out, and pad
// levels and pans changed while voices glide toward them.
TEST(GurnickProcessor, ChunkWiseEnvelopesMatchFrameByFrame) {
    struct Case {
        const char* name;
        std::string_view pads, later_pads;  // the state's pads, and again after block 300
        double humanize_ms, polyphony, xfade;
    };
    const Case cases[] = {
        {"plain", "", "", 0.0, 32.0, 0.0},
        {"envelopes",
         R"(,"pads":{"36":{"attack_ms":3,"hold_ms":5,"decay_ms":40},"38":{"gated":1,"release_ms":20},)"
         R"("42":{"start_ms":2,"attack_ms":0.5},"46":{"reverse":1,"decay_ms":300}})",
         "", 0.0, 32.0, 0.0},
        {"chokes, steals and start delays", R"(,"pads":{"49":{"choke":2},"51":{"choke":2},"42":{"choke":3},"46":{"choke":3}})",
         "", 7.0, 4.0, 16.0},
        {"levels and pans gliding", R"(,"pads":{"36":{"level_db":-3},"38":{"pan":-0.4},"49":{"level_db":2,"pan":0.7}})",
         R"(,"pads":{"36":{"level_db":-12,"pan":0.5},"38":{"pan":0.6},"49":{"level_db":-20,"pan":-1}})", 0.0, 32.0, 0.0},
    };
    for (const Case& c : cases) {
        ParamMap params = default_param_map("gurnick");
        params["humanize_ms"] = c.humanize_ms;
        params["polyphony"] = c.polyphony;
        params["layer_xfade"] = c.xfade;
        std::vector<float> out[2];
        std::vector<std::size_t> voices[2];
        // Run 0 goes frame by frame, run 1 in chunks; voices keeps the active count after each
        // block.
        for (int chunked = 0; chunked < 2; ++chunked) {
            GurnickProcessor p;
            p.prepare(48000.0f, 1024);
            p.set_state(state_for(c.pads));
            p.apply_params(params);
            p.poll(true);
            p.set_block_envelopes(chunked == 1);
            std::vector<float> l(197), r(197);
            static constexpr std::uint8_t k_notes[] = {36, 38, 42, 46, 49, 51, 41, 38, 42, 36};
            for (std::size_t b = 0; b < 700; ++b) {
                // Only pad overrides change here, not the kit, so no new load is asked for and
                // voices already sounding move to the new gains.
                if (b == 300 && !c.later_pads.empty()) p.set_state(state_for(c.later_pads));
                std::vector<MidiEvent> events;
                // Hits come each 7 blocks, 29 ms apart, at velocities within 15 to 126, and their
                // start frame moves around inside the block.
                if (b % 7 == 0)
                    events.push_back(on(k_notes[(b / 7) % 10], static_cast<std::uint8_t>(15 + (b * 11) % 112),
                                        static_cast<std::uint32_t>((b * 37) % 197)));
                // Three blocks after a hit, a note-off goes to the pad that is gated in the second
                // case.
                if (b % 7 == 3) events.push_back(off(38, static_cast<std::uint32_t>(b % 197)));
                ProcessContext ctx;
                ctx.events = events;
                p.process(l, r, ctx);
                out[chunked].insert(out[chunked].end(), l.begin(), l.end());
                out[chunked].insert(out[chunked].end(), r.begin(), r.end());
                voices[chunked].push_back(p.active_voices());
            }
        }
        float peak = 0.0f;
        for (float x : out[0]) peak = std::max(peak, std::abs(x));
        EXPECT_GT(peak, 0.05f) << c.name;
        // Equal output could hide a voice that ends a block early in silence, so the counts are
        // compared too.
        EXPECT_EQ(voices[0], voices[1]) << c.name;
        ASSERT_EQ(out[0].size(), out[1].size());
        std::size_t differ = 0;
        // Bits are compared, not values, because == would take -0 for 0.
        for (std::size_t i = 0; i < out[0].size(); ++i)
            if (std::bit_cast<std::uint32_t>(out[0][i]) != std::bit_cast<std::uint32_t>(out[1][i])) ++differ;
        EXPECT_EQ(differ, 0u) << c.name;
    }
}

TEST(GurnickProcessor, KitParameterMapping) {
    struct Case {
        // The rows follow threshold -2 - 22 * glue and makeup 5 * glue: 0.6 gives -15.2 and 3. The
        // ratio does not glide but steps from 2 to 4 above 0.6, hence the pair 0.6 and 0.61.
        double glue;
        double threshold, ratio, makeup;
    } cases[] = {{0.0, -2.0, 2.0, 0.0}, {0.6, -15.2, 2.0, 3.0}, {0.61, -15.42, 4.0, 3.05}, {1.0, -24.0, 4.0, 5.0}};
    for (const Case& c : cases) {
        GurnickProcessor p;
        ParamMap m = default_param_map("gurnick");
        m["glue"] = c.glue;
        p.apply_params(m);
        const ParamMap& g = GurnickAccess::glue_params(p);
        EXPECT_NEAR(g.at("threshold_db"), c.threshold, 1e-5) << c.glue;
        EXPECT_EQ(g.at("ratio"), c.ratio) << c.glue;
        EXPECT_NEAR(g.at("makeup_db"), c.makeup, 1e-5) << c.glue;
        EXPECT_EQ(g.size(), 7u);
    }
    GurnickProcessor p;
    ParamMap m = default_param_map("gurnick");
    // Both ends of the range: the predelay is 4 ms at size 0 and 20 ms at size 1.
    for (double size : {0.0, 1.0}) {
        m["room_size"] = size;
        p.apply_params(m);
        EXPECT_NEAR(GurnickAccess::room_params(p).at("predelay_ms"), 4.0 + 16.0 * size, 1e-6);
        EXPECT_EQ(GurnickAccess::room_params(p).size(), 11u);
    }
    // The same key set again rewrites the maps in place.
    const double* stored = &GurnickAccess::stored_params(p).at("glue");
    {
        testing::RtScope scope;
        p.apply_params(m);
        EXPECT_TRUE(scope.counts().clean());
    }
    // The same address shows that the value was written in place and its entry not made anew.
    EXPECT_EQ(stored, &GurnickAccess::stored_params(p).at("glue"));
}

TEST(GurnickProcessor, RateChangesLevelJumpsRoomTailAndRawBus) {
    Player pl;
    const std::uint64_t wanted = pl.p.slot()->requested.load();
    pl.p.prepare(48000.4f, 1024);  // less than 0.5 Hz: the same load
    EXPECT_EQ(pl.p.slot()->requested.load(), wanted);
    pl.p.prepare(48001.0f, 1024);
    EXPECT_NE(pl.p.slot()->requested.load(), wanted);  // decoded again for the new rate
    // Back at 48 kHz the first key returns, so the key depends on the rate and not on how often
    // prepare ran.
    pl.p.prepare(48000.0f, 1024);
    EXPECT_EQ(pl.p.slot()->requested.load(), wanted);
    pl.play({}, 1);

    ParamMap m = default_param_map("gurnick");
    m["level_db"] = -20.0;
    pl.p.apply_params(m);
    pl.p.reset();
    // -20 dB is a gain of 0.1. No block has run since the change, so only reset can have moved the
    // gain there.
    EXPECT_NEAR(GurnickAccess::output_gain(pl.p), 0.1f, 1e-6f);  // no ramp after a reset

    m["room"] = 0.5;
    pl.p.apply_params(m);
    pl.play({on(38, 120)}, 2);
    EXPECT_EQ(GurnickAccess::room_tail(pl.p), 6u * 48000u);
    m["room"] = 0.0;
    pl.p.apply_params(m);
    pl.play({}, 10);
    // Ten blocks take 2560 frames off the 288000 of a full tail, leaving 285440.
    EXPECT_EQ(GurnickAccess::room_tail(pl.p), 6u * 48000u - 10u * 256u);

    Player raw(R"(,"raw":true)");
    ParamMap eq = default_param_map("gurnick");
    eq["bus_low_db"] = 6.0;
    raw.p.apply_params(eq);
    raw.play({}, 20);
    EXPECT_EQ(GurnickAccess::bus_eq_gain(raw.p, 0), 0.0f);  // raw: the bus EQ stays flat
    pl.p.apply_params(eq);
    // Twenty blocks give the glide at least twenty steps. Each leaves 65 % of the gap, so 6 dB
    // shrinks to under 0.01 after fifteen and then snaps, which is why exact equality holds below.
    pl.play({}, 20);
    EXPECT_EQ(GurnickAccess::bus_eq_gain(pl.p, 0), 6.0f);
}

TEST(GurnickProcessor, KitChokeGroups) {
    // A kit's group 0 is group 100; null or no "choke" is no group; the pad's own
    // setting 0 takes a pad out of its kit's group.
    struct Case {
        // Both strings are pasted into the kit's JSON after the note, so each ends with a comma or
        // is empty. voices is the count left once the second pad has had its chance to choke the
        // first.
        const char* crash;
        const char* ride;
        const char* state_extra;
        std::size_t voices;
    };
    const Case cases[] = {
        {R"("choke": 0,)", R"("choke": 0,)", "", 1},
        {R"("choke": 0,)", R"("choke": 100,)", "", 1},
        {R"("choke": null,)", R"("choke": null,)", "", 2},
        {"", "", "", 2},
        {R"("choke": 0,)", R"("choke": null,)", "", 2},
        {R"("choke": 0,)", "", "", 2},
        {R"("choke": 3,)", R"("choke": 3,)", "", 1},
        {R"("choke": 0,)", R"("choke": 0,)", R"(,"pads":{"49":{"choke":0}})", 2},
        {R"("choke": 0,)", R"("choke": 0,)", R"(,"pads":{"51":{"choke":-1}})", 1},
    };
    testing::TempFolder dir;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crash) + " / " + c.ride + " / " + c.state_extra);
        const fs::path kit = dir / ("k" + std::to_string(n++));
        fs::create_directories(kit / "samples");
        for (const char* f : {"crash-v2-rr1-close.flac", "ride-v2-rr1-close.flac"})
            fs::copy_file(starter_kit() / "samples" / f, kit / "samples" / f);
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the load reads it.
        std::ofstream(kit / "kit.json") << R"({"pads": [
        {"note": 49, )" << c.crash << R"( "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/crash-v2-rr1-close.flac"}}]}]},
        {"note": 51, )" << c.ride << R"( "layers": [{"vel": [1, 127], "rr": [{"files": {"main": "samples/ride-v2-rr1-close.flac"}}]}]}]})";
        GurnickProcessor p;
        p.prepare(48000.0f, 1024);
        p.set_state(R"({"kit":)" + nlohmann::json(platform::path_to_utf8(kit)).dump() + c.state_extra + "}");
        p.poll(true);
        std::vector<float> l(256), r(256);
        // The ride comes ten frames later, when the crash is already an active voice that can be
        // choked.
        std::vector<MidiEvent> both{on(49, 100), on(51, 100, 10)};
        ProcessContext ctx;
        ctx.events = both;
        p.process(l, r, ctx);
        // Five blocks are 1280 frames against a fade of 120, so a count of 1 means choked and 2
        // means both still ring.
        for (int i = 0; i < 4; ++i) p.process(l, r, {});
        EXPECT_EQ(p.active_voices(), c.voices);
    }
}

// ---- the starter kit sounds like its names ------------------------------------------

// One velocity step across a layer boundary adds at most this much (a listener
// hears a bigger jump as the layer changing), and takes nothing away.
constexpr double layer_step_db = 1.5;
// A pad's round robins, struck alike, sound this close.
constexpr double round_robin_spread_db = 1.0;
// Every sample has decayed this far under its peak before it ends.
constexpr double sample_end_db = -60.0;

struct PadSound {
    std::vector<float> out;
    std::vector<double> spec;
};

// Several hits of one pad, each rendered alone through the raw close mic.
PadSound hit(std::uint8_t note, std::uint8_t vel, int seconds10 = 20) {
    Player pl(R"(,"raw":true,"mics":{"room":{"mute":1}})");
    PadSound s;
    // seconds10 is in tenths of a second: 20 * 48000 / 2560 is 375 blocks, or 2 s.
    s.out = pl.play({on(note, vel)}, static_cast<std::size_t>(seconds10) * 48000 / 2560);
    s.spec = spectrum(s.out);
    return s;
}

TEST(StarterKit, PadsWithoutAGroupWriteNull) {
    std::ifstream in(starter_kit() / "kit.json");
    const nlohmann::json kit = nlohmann::json::parse(in);
    std::size_t none = 0, grouped = 0;
    for (const auto& pad : kit.at("pads")) {
        // at throws on a missing key, so a pad without "choke" fails the test and does not pass as
        // null.
        const auto& c = pad.at("choke");  // always written
        if (c.is_null()) ++none;
        else {
            ASSERT_TRUE(c.is_number_integer());
            EXPECT_GE(c.get<std::int64_t>(), 1);  // 0 would be group 100
            ++grouped;
        }
    }
    EXPECT_GT(none, 0u);
    EXPECT_GT(grouped, 0u);
}

TEST(StarterKit, SoundsLikeItsNames) {
    const PadSound kick = hit(36, 120), snare = hit(38, 120), hat = hit(42, 110), open = hit(46, 110);
    EXPECT_GT(band_share(kick.spec, 20, 150), 0.6);
    {  // the kick's pitch falls: zero crossings early in the hit and later on
        // Two sign changes make a cycle: ten of them in 20 ms are 250 Hz.
        auto crossings_hz = [&](double from_s, double to_s) {
            int n = 0;
            const auto a = static_cast<std::size_t>(from_s * 48000), b = static_cast<std::size_t>(to_s * 48000);
            for (std::size_t i = a + 1; i < b; ++i) n += (kick.out[i - 1] < 0.0f) != (kick.out[i] < 0.0f);
            return n / 2.0 / (to_s - from_s);
        };
        const double early = crossings_hz(0.004, 0.024), late = crossings_hz(0.12, 0.24);
        EXPECT_GT(early, late * 1.3) << early << " Hz, then " << late << " Hz";
        EXPECT_LT(late, 150.0);
    }
    EXPECT_NEAR(peak_hz(snare.spec, 120, 450), 200.0, 40.0);
    EXPECT_GT(band_share(snare.spec, 2000, 20000), 0.25);
    EXPECT_GT(band_share(hat.spec, 5000, 24000), 0.6);
    EXPECT_GT(band_share(open.spec, 5000, 24000), 0.6);
    // The two hats pass the same spectrum test and are told apart by length: under 0.25 s closed,
    // over 0.5 s open.
    EXPECT_LT(decay_40db(hat.out), 0.25);
    EXPECT_GT(decay_40db(open.out), 0.5);
    // The toms are compared with each other and not with fixed pitches, so retuning them passes
    // while their order holds.
    const double low = peak_hz(hit(41, 110).spec, 50, 400), mid = peak_hz(hit(45, 110).spec, 50, 400),
                 high = peak_hz(hit(48, 110).spec, 50, 400);
    EXPECT_LT(low, mid);
    EXPECT_LT(mid, high);
    for (std::uint8_t cymbal : {49, 51}) {
        const PadSound c = hit(cymbal, 110, 25);
        EXPECT_GT(decay_40db(c.out), 1.0) << int(cymbal);
        EXPECT_GT(centroid(c.spec), 4000.0) << int(cymbal);
    }
}

// K-weighted level of the first 150 ms of each of several hits, averaged:
// how loud a pad sounds when played, as the Natural mix gives it.
double played_level(std::uint8_t note, std::uint8_t vel) {
    // One Player gives all three hits; the reset between them keeps the ring of one from adding to
    // the level of the next.
    Player pl;
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        std::vector<float> right;
        auto out = pl.play({on(note, vel)}, 28, &right);
        for (std::size_t f = 0; f < out.size(); ++f) out[f] = 0.5f * (out[f] + right[f]);  // pans do not count
        // 7200 frames are 150 ms; the 28 blocks give 7168, and the last 32 are filled with zeros.
        out.resize(7200);
        const std::vector<float> k = k_weight_channel(out, 48000.0f);
        sum += db(rms(k)) / 3.0;
        pl.p.reset();
    }
    return sum;
}

TEST(StarterKit, PadsSitInABalancedKit) {
    // The snare is the reference, so a change in overall level alone does not move the differences
    // below.
    const double snare = played_level(38, 110);
    struct Case {
        std::uint8_t note;
        double lo, hi;  // dB against the snare
    } cases[] = {{36, -5, 5}, {41, -6, 3}, {45, -6, 3}, {48, -6, 3}, {39, -8, 0}, {37, -16, -3},
                 {42, -16, -4}, {46, -12, -2}, {49, -10, -1}, {51, -10, -3}, {56, -14, -2}};
    for (const Case& c : cases) {
        const double d = played_level(c.note, 110) - snare;
        EXPECT_GE(d, c.lo) << int(c.note);
        EXPECT_LE(d, c.hi) << int(c.note);
    }
}

// The energy mean of `hits` hits (round robins in turn), K-weighted over the
// first `seconds` of each, as the Natural mix gives them, in dB; one level
// per hit too. Each hit rings out before the next, and nothing is reset
// between them, so the round robins take their turns.
double mean_level(std::uint8_t note, std::uint8_t vel, int hits, std::vector<double>* each = nullptr,
                  double seconds = 0.15) {
    Player pl;
    double sum = 0;
    const auto frames = static_cast<std::size_t>(seconds * 48000.0);
    for (int i = 0; i < hits; ++i) {
        std::vector<float> right;
        // 562 blocks, just under 3 s, which is the longest window that can be measured without
        // zeros being added.
        auto out = pl.play({on(note, vel)}, 3 * 48000 / 256, &right);
        for (std::size_t f = 0; f < out.size(); ++f) out[f] = 0.5f * (out[f] + right[f]);
        out.resize(frames);
        const double e = rms(k_weight_channel(out, 48000.0f));
        if (each) each->push_back(db(e));
        // A mean of squared levels, hence the factor 10 below, whose floor of 1e-24 matches the
        // -240 dB of db.
        sum += e * e / hits;
    }
    return 10.0 * std::log10(std::max(sum, 1e-24));
}

nlohmann::json starter_manifest() {
    std::ifstream in(starter_kit() / "kit.json");
    return nlohmann::json::parse(in);
}

TEST(StarterKit, VelocityRisesSmoothlyAcrossLayers) {
    const auto kit = starter_manifest();
    std::size_t boundaries = 0;
    for (const auto& pad : kit["pads"]) {
        const auto note = pad["note"].get<std::uint8_t>();
        const auto& layers = pad["layers"];
        // As many hits as the first layer has round robins, so a layer with that many plays each
        // once and a single odd sample does not decide the step.
        const int hits = static_cast<int>(layers[0]["rr"].size());
        for (std::size_t l = 0; l + 1 < layers.size(); ++l) {
            // The top velocity of the lower layer; top + 1 must already fall in the next one, so
            // that the step crosses the boundary.
            const auto top = layers[l]["vel"][1].get<std::uint8_t>();
            const double step = mean_level(note, top + 1, hits) - mean_level(note, top, hits);
            EXPECT_LE(step, layer_step_db) << pad["name"] << " from velocity " << int(top) << " to " << top + 1;
            EXPECT_GE(step, 0.0) << pad["name"] << " from velocity " << int(top) << " to " << top + 1;
            ++boundaries;
        }
    }
    // A kit of single layers would pass the loop without a check, so a minimum number of
    // boundaries is asked for.
    EXPECT_GE(boundaries, 12u);
}

TEST(StarterKit, RoundRobinsOfEveryPadSoundAlike) {
    const auto kit = starter_manifest();
    std::size_t layers = 0;
    for (const auto& pad : kit["pads"])
        for (const auto& layer : pad["layers"])
            for (double seconds : {0.15, 2.0}) {  // the hit, and the whole ring
                std::vector<double> each;
                const auto vel = layer["vel"][1].get<std::uint8_t>();
                // One hit per round robin at the layer's top velocity. Only the single levels are
                // used; the mean that the call returns is dropped.
                mean_level(pad["note"].get<std::uint8_t>(), vel, static_cast<int>(layer["rr"].size()), &each, seconds);
                const auto [lo, hi] = std::minmax_element(each.begin(), each.end());
                EXPECT_LE(*hi - *lo, round_robin_spread_db)
                    << pad["name"] << " at velocity " << int(vel) << " over " << seconds << " s";
                ++layers;
            }
    // Each layer is counted twice, once per window, so this asks for 26 layers.
    EXPECT_GE(layers, 2u * 26u);
}

TEST(StarterKit, EverySampleDecaysBeforeItEnds) {
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(starter_kit() / "samples")) {
        auto audio = decode_audio_file(entry.path());
        ASSERT_TRUE(audio.has_value()) << audio.error();
        for (const auto& ch : audio->channels) {
            float peak = 0.0f;
            for (float x : ch) peak = std::max(peak, std::abs(x));
            // The last 10 ms before the closing 5 ms fade.
            const std::size_t end = ch.size() > 720 ? ch.size() - 240 : ch.size();
            double e = 0;
            // Starts 480 frames before end, or at the start of a shorter file. Leaving out the
            // closing fade measures the sample's own decay and not the fade's. The frame counts
            // assume 48 kHz.
            for (std::size_t i = end - std::min<std::size_t>(480, end); i < end; ++i) e += double(ch[i]) * ch[i];
            // Mean power of that stretch in dB against the channel's own peak, so quiet and loud
            // files are held to the same -60 dB.
            const double tail_db = 10.0 * std::log10(e / 480.0 + 1e-24) - db(peak);
            EXPECT_LE(tail_db, sample_end_db) << entry.path().filename().string();
        }
        ++files;
    }
    EXPECT_GT(files, 50u);
}

TEST(StarterKit, LayersRiseAndRoundRobinsStayClose) {
    for (std::uint8_t note : {36, 38, 42}) {
        double prev_level = -1e9, prev_bright = 0;
        for (std::uint8_t vel : {40, 90, 127}) {
            // Several hits per layer: every round robin counts.
            Player pl(R"(,"raw":true,"mics":{"room":{"mute":1}})");
            double level = 0, bright = 0;
            std::vector<double> rr_levels;
            std::vector<std::vector<float>> takes;
            for (int i = 0; i < 3; ++i) {
                auto out = pl.play({on(note, vel)}, 20);
                rr_levels.push_back(db(rms(out)));
                level += rr_levels.back() / 3.0;
                bright += centroid(spectrum(out)) / 3.0;
                takes.push_back(std::move(out));
                // reset stops the sound but must leave the round-robin position alone: were it to
                // go back to the first sample, the takes compared below would be the same.
                pl.p.reset();
            }
            EXPECT_GT(level, prev_level + 2.0) << int(note) << " at " << int(vel);
            EXPECT_GT(bright, prev_bright) << int(note) << " at " << int(vel);
            prev_level = level;
            prev_bright = bright;
            const auto [lo, hi] = std::minmax_element(rr_levels.begin(), rr_levels.end());
            EXPECT_LT(*hi - *lo, 1.0) << int(note);
            double diff = 0;
            // Sums the difference of two takes sample by sample: close in level, as checked above,
            // yet not the same recording.
            for (std::size_t i = 0; i < takes[0].size(); ++i) diff += std::abs(takes[0][i] - takes[1][i]);
            EXPECT_GT(diff, 1.0) << "round robins of " << int(note) << " are the same sound";
        }
    }
}

}  // namespace
}  // namespace quelvor
