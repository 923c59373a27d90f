/*
 * Tests the slicer end to end against a recording of four tone bursts, where the pitch heard tells
 * which cut played. Most tests go through the Engine helper, which loads on the calling thread,
 * feeds events in the first block and collects the left channel. The loading tests build the
 * engine by hand instead, with a recording no cache holds, so that the loader thread really runs.
 * The chain tests call the bus stages directly with hand-worked numbers, and the last test counts
 * allocations, frees and locks during busy blocks.
 */
#include "dsp/pelk/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "catalogue/catalogue.h"
#include "dsp/pelk/pelk_state.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/paths/paths.h"
#include "support/crossing_pitch.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

constexpr double k_rate = 48000.0;
// Spaced by a factor of 1.5, far beyond the 1 % pitch tolerance, so a wrong slice cannot pass for
// the right one.
constexpr double k_burst_hz[4] = {200.0, 300.0, 450.0, 675.0};

// Four 0.25 s tone bursts, each with its own pitch, and a cut on each.
struct Bursts {
    fs::path dir;
    std::string path;
    Bursts() {
        // The random part gives each instance its own path, which is what lets a test be sure the
        // audio cache has not seen it.
        dir = fs::temp_directory_path() / ("pelk_engine_" + random_id());
        path = platform::path_to_utf8((dir / "bursts.wav"));
        AudioChannels ch(1, std::vector<float>(48000));
        for (std::size_t i = 0; i < ch[0].size(); ++i) {
            // One second at 48 kHz: 12000 samples per burst, with the sine restarting at each
            // border.
            const double hz = k_burst_hz[i / 12000];
            ch[0][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i % 12000) / k_rate));
        }
        EXPECT_TRUE(write_wav_file(path, ch, k_rate).has_value());
    }
    ~Bursts() {
        std::error_code ec;
        // The error_code overload keeps a failed clean-up from throwing out of the destructor.
        fs::remove_all(dir, ec);
    }
    // Cuts past the fourth wrap round to the same four bursts, so 50 cuts can be asked of a
    // one-second file.
    std::string state(std::size_t cuts = 4, std::optional<float> pitch = std::nullopt, bool rev = false,
                      float gain_db = 0.0f) const {
        PelkState s;
        s.source = path;
        for (std::size_t i = 0; i < cuts; ++i)
            s.slices.push_back({0.25 * static_cast<double>(i % 4), 0.25 * static_cast<double>(i % 4) + 0.25, pitch,
                                gain_db, 0.0f, rev, ""});
        return pelk_state_json(s);
    }
};

// Shared by most tests, so its path may already be cached. Tests of the loader make their own
// Bursts.
const Bursts& bursts() {
    static Bursts b;
    return b;
}

struct Engine {
    std::unique_ptr<PelkEngine> e = std::make_unique<PelkEngine>();
    ParamMap params = default_param_map("pelk");
    std::vector<float> l = std::vector<float>(256), r = std::vector<float>(256);

    // Starts from the catalogue defaults and overrides only the keys given, because apply_params
    // expects the whole map.
    explicit Engine(const std::string& state, ParamMap changes = {}) {
        for (auto& [k, v] : changes) params[k] = v;
        e->prepare(static_cast<float>(k_rate), 256);
        // Must come before set_state: with no source yet it only sets the wait flag, and set_state
        // then loads in place instead of starting a thread.
        e->poll(true);  // load on this thread
        e->set_state(state);
        e->apply_params(params);
    }
    void set(const std::string& key, double v) {
        params[key] = v;
        e->apply_params(params);
    }
    // Renders `frames`, sending `events` in the first block; returns the left channel.
    std::vector<float> run(std::size_t frames, std::vector<MidiEvent> events = {}, double tempo = 120.0) {
        std::vector<float> out;
        ProcessContext ctx;
        ctx.tempo = tempo;
        // Whole blocks of 256, so the length is rounded up: 9216 is exactly 36 blocks, while 1000
        // would return 1024 samples. The engine keeps its state between calls, so a note can start
        // in one run and end in a later one.
        for (std::size_t done = 0; done < frames; done += 256) {
            ctx.events = done == 0 ? std::span<const MidiEvent>(events) : std::span<const MidiEvent>();
            e->process(l, r, ctx);
            out.insert(out.end(), l.begin(), l.end());
        }
        return out;
    }
};

// Offset, status, two data bytes and length; the 3 makes process pass the velocity on.
MidiEvent on(std::uint8_t n, std::uint8_t v = 127, std::uint32_t at = 0) { return {at, 0x90, n, v, 3}; }
MidiEvent off(std::uint8_t n, std::uint32_t at = 0) { return {at, 0x80, n, 0, 3}; }

// Covers from up to but not including to, which must be the larger.
double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return std::sqrt(s / static_cast<double>(to - from));
}

double pitch_hz(const std::vector<float>& x, std::size_t from, std::size_t to) {
    return testing::crossing_hz(x, from, to, k_rate);
}

TEST(PelkKeys, SlicesModeNotesPlayTheirOwnBurst) {
    // With comp at 0 run_chain skips the compressor, so levels are easier to judge.
    Engine eng(bursts().state(), {{"keymap", 1}, {"comp", 0}});
    ASSERT_TRUE(eng.e->attached());
    struct Case {
        std::uint8_t note;
        double hz;  // 0: silent
    } cases[] = {{35, 0}, {36, 200}, {37, 300}, {38, 450}, {39, 675}, {40, 0}};
    // Pads start at MIDI 36, one per cut, so 35 and 40 fall just outside the four.
    for (const Case& c : cases) {
        // Frees the previous note's voice and empties the effects, so its tail cannot leak into a
        // case that expects silence.
        eng.e->reset();
        auto out = eng.run(9216, {on(c.note)});
        if (c.hz == 0) {
            EXPECT_LT(rms(out, 0, out.size()), 1e-6) << int(c.note);
            continue;
        }
        EXPECT_GT(rms(out, 1000, 9000), 0.05) << int(c.note);
        // 9216 frames stay inside the 12000-frame burst, and the window skips the onset.
        EXPECT_NEAR(pitch_hz(out, 1000, 9000), c.hz, c.hz * 0.01) << int(c.note);
    }
}

TEST(PelkKeys, SplitAndKeysModesMapNotesToSlicesAndPitch) {
    Engine eng(bursts().state(), {{"keymap", 0}, {"split", 60}, {"pitch_lock", 0}, {"root", 60}});
    // Below the split a note is a pad counted from 36, and 59 - 36 = 23 is past the four cuts.
    EXPECT_FALSE(eng.e->resolve_key(59));  // pad 23 does not exist
    // Playing pad 1 also selects it, so the keys from the split upwards now play slice 1.
    eng.run(256, {on(37), off(37, 10)});
    EXPECT_EQ(eng.e->selected_slice(), 1u);
    auto k60 = eng.e->resolve_key(60);
    ASSERT_TRUE(k60);
    EXPECT_EQ(k60->slice, 1u);
    EXPECT_FALSE(k60->pad);
    EXPECT_FLOAT_EQ(k60->semitones, 0.0f);
    // Twelve keys above the root of 60.
    EXPECT_FLOAT_EQ(eng.e->resolve_key(72)->semitones, 12.0f);

    Engine keys(bursts().state(), {{"keymap", 2}, {"slice", 10}});
    // Index 10 is out of reach with four cuts, so the last one is used, whichever key is pressed.
    for (std::uint8_t n : {20, 36, 100}) EXPECT_EQ(keys.e->resolve_key(n)->slice, 3u) << int(n);

    Engine locked(bursts().state(4, 62.3f), {{"keymap", 0}, {"pitch_lock", 1}, {"transpose", 0}});
    // With the lock on, the shift runs from the cut's own pitch to the key: 62 - 62.3 = -0.3.
    EXPECT_NEAR(locked.e->resolve_key(62)->semitones, -0.3f, 1e-4);
    EXPECT_NEAR(locked.e->resolve_key(36)->semitones, -0.3f, 1e-4);  // the pad lands on 62
    Engine raw(bursts().state(4, 62.3f), {{"keymap", 0}, {"pitch_lock", 0}, {"root", 60}, {"transpose", 2}});
    // With the lock off, the cut's pitch is ignored: 60 - 60 + 2 for the key, and the transpose
    // alone for the pad.
    EXPECT_FLOAT_EQ(raw.e->resolve_key(60)->semitones, 2.0f);
    EXPECT_FLOAT_EQ(raw.e->resolve_key(36)->semitones, 2.0f);

    // 50 cuts: 48 kept, the last pad is MIDI 83.
    Engine many(bursts().state(50), {{"keymap", 1}});
    // The pads then run from 36 to 36 + 47 = 83.
    EXPECT_EQ(many.e->slice_count(), 48u);
    EXPECT_EQ(many.e->taps()->readout(6), 48.0f);
    EXPECT_TRUE(many.e->resolve_key(83));
    EXPECT_FALSE(many.e->resolve_key(84));
}

TEST(PelkVoices, VelocityGainAndDirection) {
    Engine eng(bursts().state(4, std::nullopt, true), {{"keymap", 1}, {"velocity", 1}, {"reverse", 0}});
    eng.run(256, {on(36, 64)});
    // (64 / 127) to the power 1.5 is about 0.358.
    EXPECT_NEAR(eng.e->voice(0).velocity_gain, std::pow(64.0 / 127.0, 1.5), 1e-5);
    EXPECT_LT(eng.e->voice(0).position, 12000.0);  // rev slice plays backwards from its end
    EXPECT_GT(eng.e->voice(0).position, 11000.0);
    eng.e->reset();
    eng.set("reverse", 1);  // the two reverses cancel
    eng.set("velocity", 0);
    eng.run(256, {on(36, 5)});
    // At velocity 0 the strike has no influence, so even a very soft note plays at full gain.
    EXPECT_EQ(eng.e->voice(0).velocity_gain, 1.0f);
    EXPECT_GT(eng.e->voice(0).position, 0.0);
    EXPECT_LT(eng.e->voice(0).position, 1000.0);

    // -6 dB on the cut: 6 dB quieter over the note.
    Engine loud(bursts().state(), {{"keymap", 1}, {"comp", 0}});
    Engine quiet(bursts().state(4, std::nullopt, false, -6.0f), {{"keymap", 1}, {"comp", 0}});
    const auto a = loud.run(9216, {on(37)}), b = quiet.run(9216, {on(37)});
    EXPECT_NEAR(20.0 * std::log10(rms(b, 500, 9000) / rms(a, 500, 9000)), -6.0, 0.1);
}

TEST(PelkVoices, PlayModesOneShotLoopAndGate) {
    // One-shot: a key-up does not stop the slice; controller 123 releases it.
    Engine shot(bursts().state(), {{"keymap", 1}, {"play", 1}});
    shot.run(512, {on(36), off(36, 100)});
    // The key-up at frame 100 clears held but leaves the voice playing.
    EXPECT_EQ(shot.e->voice(0).state, 1);
    EXPECT_FALSE(shot.e->voice(0).held);
    // Status 0xB0 with controller 123 is MIDI's All Notes Off.
    shot.run(256, {{0, 0xB0, 123, 0, 3}});
    EXPECT_EQ(shot.e->voice(0).state, 2);

    // Gate: the voice ends at the slice's end although held; loop repeats it.
    Engine gate(bursts().state(), {{"keymap", 1}, {"play", 0}, {"comp", 0}});
    // 24576 frames are more than two slice lengths, so from 13000 on only silence may remain in
    // gate mode.
    auto g = gate.run(24576, {on(36)});
    EXPECT_EQ(gate.e->voice(0).state, 0);
    EXPECT_LT(rms(g, 13000, 24000), 1e-6);
    Engine loop(bursts().state(), {{"keymap", 1}, {"play", 2}, {"comp", 0}});
    auto lp = loop.run(24576, {on(36)});
    EXPECT_EQ(loop.e->voice(0).state, 1);
    // The window sits inside the second pass, which runs from about 12000 to 24000, so sound here
    // proves the repeat.
    EXPECT_GT(rms(lp, 13000, 23000), 0.05);
    EXPECT_NEAR(pitch_hz(lp, 13000, 23000), 200.0, 3.0);  // still its own burst
    // After key-up it fades over release_ms and stops at the slice's end at the latest.
    loop.run(256, {off(36)});
    EXPECT_EQ(loop.e->voice(0).state, 2);
    // Longer than a whole slice, so the voice must be free whatever its release time.
    loop.run(12288);
    EXPECT_EQ(loop.e->voice(0).state, 0);
}

TEST(PelkVoices, MonoLegatoFollowsTheHeldKeys) {
    Engine eng(bursts().state(), {{"keymap", 2}, {"mono", 1}, {"pitch_lock", 0}, {"root", 60}});
    eng.run(512, {on(60)});
    // Taken before the second key, to show that the voice plays on from here.
    const double pos_a = eng.e->voice(0).position;
    eng.run(256, {on(67)});
    EXPECT_EQ(eng.e->voice(1).state, 0);  // no second voice
    EXPECT_EQ(eng.e->voice(0).note, 67);
    // 67 is seven semitones above the root, a rate of about 1.498.
    EXPECT_NEAR(eng.e->voice(0).rate, std::exp2(7.0 / 12.0), 1e-9);
    EXPECT_GT(eng.e->voice(0).position, pos_a);  // legato: not restarted
    eng.run(256, {off(67)});
    // 60 is still held, so letting go of 67 hands the voice back to it.
    EXPECT_EQ(eng.e->voice(0).note, 60);
    EXPECT_NEAR(eng.e->voice(0).rate, 1.0, 1e-9);
    EXPECT_EQ(eng.e->voice(0).state, 1);
    eng.run(256, {off(60)});
    EXPECT_EQ(eng.e->voice(0).state, 2);
}

TEST(PelkVoices, RetriggerChokesAndStealingTakesTheOldestReleasingVoice) {
    Engine eng(bursts().state(), {{"keymap", 1}, {"play", 1}});
    eng.run(256, {on(36)});
    // The second strike of the same pad takes a new voice while the first one fades.
    eng.run(256, {on(36)});
    EXPECT_LT(eng.e->voice(0).choke, 1.0f);  // fading over 4 ms
    EXPECT_EQ(eng.e->voice(1).choke, 1.0f);
    eng.run(256);
    EXPECT_EQ(eng.e->voice(0).state, 0);

    // Sixteen held keys of the keys mode fill every voice.
    Engine poly(bursts().state(), {{"keymap", 2}, {"release_ms", 3000}, {"play", 0}});
    std::vector<MidiEvent> keys;
    // Each key starts one frame after the last, so voice n holds key 50 + n and lower voices are
    // older.
    for (std::uint8_t n = 0; n < 16; ++n) keys.push_back(on(static_cast<std::uint8_t>(50 + n), 100, n));
    poly.run(256, keys);
    // The newer voice is let go first, so the test tells age by start from order of release. The
    // 3000 ms release keeps both busy through the next strikes.
    poly.run(256, {off(55), off(53)});  // voices 5 and 3 release; 3 is older
    poly.run(256, {on(90)});
    EXPECT_EQ(poly.e->voice(3).note, 90);
    poly.run(256, {on(91)});
    EXPECT_EQ(poly.e->voice(5).note, 91);
    poly.run(256, {on(92)});  // none releasing: the oldest playing one
    EXPECT_EQ(poly.e->voice(0).note, 92);
}

TEST(PelkVoices, StutterRetriggersOnTheTempoGrid) {
    struct Case {
        double tempo, period;
    } cases[] = {{120.0, 6000.0}, {10.0, 36000.0}};
    for (const Case& c : cases) {
        Engine eng(bursts().state(), {{"keymap", 1}, {"stutter", 2}, {"play", 2}});
        eng.run(256, {on(36)}, c.tempo);
        // One block of 256 frames has already been counted off.
        EXPECT_NEAR(eng.e->voice(0).stutter_countdown, c.period - 256, 1e-9) << c.tempo;
    }
    Engine eng(bursts().state(), {{"keymap", 1}, {"stutter", 2}, {"play", 0}});
    eng.run(6144, {on(36)});
    // The 6000th sample plays from the restart; 6144 samples in, 145 have played since.
    EXPECT_NEAR(eng.e->voice(0).position, 145.0, 1e-6);
}

TEST(PelkLoading, PendingCutsSoundInPlaceOnceTheLoaderHasPublished) {
    const Bursts fresh;  // a path no cache holds yet
    auto e = std::make_unique<PelkEngine>();
    ParamMap params = default_param_map("pelk");
    params["keymap"] = 1;
    params["comp"] = 0;
    e->prepare(48000, 256);
    // No poll(true) came before, so this starts the loader thread.
    e->set_state(fresh.state());
    e->apply_params(params);
    EXPECT_FALSE(e->attached());
    std::vector<float> l(256), r(256);
    ProcessContext ctx;
    // Waits at most 5 s, so a stuck loader fails the check below instead of hanging the run.
    for (int i = 0; i < 500 && e->taps()->readout(7) != 0.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(e->taps()->readout(7), 0.0f);
    // Publishing fills the slot only. The cut at 0.5 s still reads -1.5 until process attaches the
    // recording.
    EXPECT_LT(e->slice(2).start, 0.0);  // still pending: nothing attached before process
    std::vector<float> out;
    const MidiEvent note[] = {on(38)};
    for (int b = 0; b < 36; ++b) {
        // The note arrives in the very block that attaches the recording; it sounds because
        // process attaches before it applies events.
        ctx.events = b == 0 ? std::span<const MidiEvent>(note) : std::span<const MidiEvent>();
        e->process(l, r, ctx);
        out.insert(out.end(), l.begin(), l.end());
    }
    ASSERT_TRUE(e->attached());
    // 0.5 s and 0.75 s at the recording's 48 kHz.
    EXPECT_EQ(e->slice(2).start, 24000.0);
    EXPECT_EQ(e->slice(2).end, 36000.0);
    EXPECT_NEAR(pitch_hz(out, 1000, 9000), 450.0, 4.5);
    EXPECT_EQ(e->taps()->readout(0), 1.0f);

    // A recording that cannot be decoded: nothing attached, cell 7 back to 0.
    auto bad = std::make_unique<PelkEngine>();
    bad->prepare(48000, 256);
    // The path goes through the JSON writer so that characters such as backslashes are escaped.
    bad->set_state(R"({"source":)" + json::write(json::Value(platform::path_to_utf8((fresh.dir / "missing.wav")))) + R"(,"slices":[{"s":0,"e":1}]})");
    // (Cell 7 reads 1 while that loader runs, but a missing file can fail
    // before this thread looks, so only where it ends is checked.)
    for (int i = 0; i < 500 && bad->taps()->readout(7) != 0.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(bad->taps()->readout(7), 0.0f);
    bad->process(l, r, ctx);
    EXPECT_FALSE(bad->attached());
}

// The audio thread processes while the loader decodes and publishes (run
// under ThreadSanitizer, this is the race check of the slot hand-over).
TEST(PelkLoading, AnAudioThreadAttachesWhatTheLoaderPublishes) {
    const Bursts fresh;
    auto e = std::make_unique<PelkEngine>();
    e->prepare(48000, 256);
    e->set_state(fresh.state());
    ParamMap params = default_param_map("pelk");
    e->apply_params(params);
    std::atomic<bool> attached{false};
    std::thread audio([&] {
        std::vector<float> l(256), r(256);
        ProcessContext ctx;
        const MidiEvent note[] = {on(36)};
        // The bound ends the loop if nothing is ever published; the check after the join then
        // fails.
        for (int b = 0; b < 20000 && !e->attached(); ++b) {
            e->process(l, r, ctx);
            std::this_thread::yield();
        }
        ctx.events = note;
        e->process(l, r, ctx);
        attached = e->attached() != nullptr;
    });
    // The main thread may read the engine's plain fields only after this join.
    audio.join();
    EXPECT_TRUE(attached.load());
    EXPECT_EQ(e->slice(1).start, 12000.0);
    e.reset();  // the engine's references go on this thread
}

TEST(PelkChain, StagesFollowTheirLaws) {
    EXPECT_NEAR(pelk_soft_clip(1.0f), 0.8f + 0.2f * std::tanh(1.0f), 1e-6);
    EXPECT_NEAR(pelk_soft_clip(-1.0f), -0.952f, 1e-3);
    EXPECT_EQ(pelk_soft_clip(0.8f), 0.8f);
    EXPECT_EQ(pelk_soft_clip(-0.3f), -0.3f);
    // The 20000 Hz cutoff is cut to 0.45 * 44100.
    EXPECT_NEAR(pelk_filter_frequency(20000, 0, 0, 44100), 19845.0, 1e-9);
    // Phase 0 is the bottom of the swing and 0.5 the top.
    EXPECT_NEAR(pelk_filter_frequency(1000, 1, 0.0, 48000), 1000 * std::exp2(-2.5), 1e-9);
    EXPECT_NEAR(pelk_filter_frequency(1000, 1, 0.5, 48000), 1000 * std::exp2(2.5), 1e-9);
    // 2.5 octaves below 40 Hz is about 7 Hz, so the 30 Hz floor takes over.
    EXPECT_EQ(pelk_filter_frequency(40, 1, 0.0, 48000), 30.0);

    PelkCrush crush;
    std::vector<float> l(50), r(50);
    // A ramp gives every sample its own value, so the output shows which one was held.
    for (std::size_t i = 0; i < 50; ++i) l[i] = r[i] = 0.01f * static_cast<float>(i) + 0.03f;
    crush.run(l.data(), r.data(), 50, 1.0f);
    for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(l[i], 0.0f) << i;  // nothing held yet
    for (std::size_t i = 24; i < 49; ++i) EXPECT_EQ(l[i], 0.25f) << i;  // 0.27 to the 1/8 grid, held 25
    // The second capture is sample 49: 0.52 * 8 = 4.16, rounded to 4, is 0.5.
    EXPECT_EQ(l[49], 0.5f);
}

TEST(PelkChain, SettingsReachOnlyTheEffectsWhoseInputsChanged) {
    Engine eng(bursts().state());
    // Setting up has already applied each effect, so only the difference counts.
    const std::uint64_t before[4] = {eng.e->effect_applies(0), eng.e->effect_applies(1), eng.e->effect_applies(2),
                                     eng.e->effect_applies(3)};
    eng.set("delay_feedback", 0.5);
    // Only the delay, index 2, takes delay_feedback as an input.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(eng.e->effect_applies(i), before[i] + (i == 2 ? 1 : 0)) << i;
    EXPECT_EQ(eng.e->effect_map(2).at("feedback"), 0.5);
    EXPECT_EQ(eng.e->effect_map(2).at("style"), 4.0);
    // Just below and exactly at the switch point, to pin down which side 0.5 belongs to.
    eng.set("reverb_size", 0.49);
    EXPECT_EQ(eng.e->effect_map(3).at("algo"), 1.0);
    eng.set("reverb_size", 0.5);
    EXPECT_EQ(eng.e->effect_map(3).at("algo"), 2.0);
    EXPECT_NEAR(eng.e->effect_map(1).at("threshold_db"), -24 * 0.35 - 6, 1e-12);

    // The wobble runs only with the filter on.
    ProcessContext ctx;
    eng.run(1024);
    // With the filter off, run_chain does not touch the phase.
    EXPECT_EQ(eng.e->wobble_phase(), 0.0);
    eng.set("filter", 1);
    eng.run(1024);
    // 1024 frames at two beats a second over a half-beat cycle, about 0.085 of a turn. The phase
    // adds up over four blocks because the transport is stopped.
    EXPECT_NEAR(eng.e->wobble_phase(), 1024.0 * 2.0 / 48000.0 / 0.5, 1e-9);
}

TEST(PelkRealTime, BusyBlocksAllocateAndLockNothing) {
    // Switches on every stage of the bus, so none of them escapes the count.
    Engine eng(bursts().state(8), {{"keymap", 1}, {"stutter", 2}, {"filter", 1}, {"wobble", 0.5}, {"drive", 0.4},
                                   {"crush", 0.3}, {"squash", 0.5}, {"delay", 0.5}, {"reverb", 0.5}, {"glide_ms", 30}});
    std::vector<MidiEvent> ev;
    // Twenty strikes, ten frames apart, over eight pads, so pads are struck again while they still
    // sound.
    for (std::uint8_t n = 0; n < 20; ++n) ev.push_back(on(static_cast<std::uint8_t>(36 + n % 8), 100, n * 10u));
    // Controller 120 is MIDI's All Sound Off, in the same block as the strikes.
    ev.push_back({200, 0xB0, 120, 0, 3});
    // Copied before the scope opens, because building a map allocates.
    ParamMap changed = eng.params;
    changed["delay_feedback"] = 0.6;
    changed["comp"] = 0.8;
    std::vector<float> out;
    {
        testing::RtScope scope;
        ProcessContext ctx;
        ctx.playing = true;
        for (int b = 0; b < 40; ++b) {
            ctx.events = b % 10 == 0 ? std::span<const MidiEvent>(ev) : std::span<const MidiEvent>();
            // Moving the position along makes the wobble follow the song instead of running free.
            ctx.position = static_cast<std::uint64_t>(b) * 256;
            eng.e->process(eng.l, eng.r, ctx);
            // Changes settings midway, so rewriting the delay's and compressor's maps is counted
            // too.
            if (b == 20) eng.e->apply_params(changed);
        }
        eng.e->reset();
        // Where counting is not available, the test still checks below that the output is finite.
        if (testing::rt_check_available()) {
            EXPECT_EQ(scope.counts().allocations, 0u);
            EXPECT_EQ(scope.counts().frees, 0u);
            EXPECT_EQ(scope.counts().locks, 0u);
        }
    }
    for (float x : eng.l) EXPECT_TRUE(std::isfinite(x));
}

}  // namespace
}  // namespace quelvor
