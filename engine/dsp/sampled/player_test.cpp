// The player (state texts, keyswitches, bend, blend, release, instrument
// changes, real-time safety) and the two built instruments, judged by
// measurement as a listener hears them.
#include <gtest/gtest.h>

#include "services/loudness/loudness.h"

#include <cmath>
#include <complex>
#include <map>

#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/player.h"
#include "dsp/sampled/sampled_fixture.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "support/rt_check.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;

// The folder the build writes the instruments to; the macro is a string literal, joined here with
// the rest of the path.
const fs::path k_instruments = QUELVOR_BINARY_DIR "/instruments";

// Velocity sweeps: six velocities up add at most this much, and one velocity
// up never takes level away (beyond this rounding).
constexpr double six_velocity_step_db = 1.5;
constexpr double velocity_fall_db = 0.05;
// Each layer's take is louder than the one under it by at least this (RMS of
// its first 300 ms): the player cross-fades neighbours over twelve
// velocities, so layers a smaller step apart keep the sweep smooth.
constexpr double layer_rise = 1.15;

struct Rendered {
    std::vector<float> left, right;
};

// Plays events (frame, status, data1, data2) through the player in 256-frame blocks.
Rendered play(SampledPlayer& p, std::vector<MidiEvent> events, std::size_t frames) {
    Rendered out;
    out.left.assign(frames, 0.0f);
    out.right.assign(frames, 0.0f);
    // process walks the events once in order of offset, so tests may list them in the order that
    // reads best.
    std::sort(events.begin(), events.end(), [](const MidiEvent& a, const MidiEvent& b) { return a.offset < b.offset; });
    std::size_t next = 0;
    std::vector<MidiEvent> block;
    block.reserve(events.size());
    for (std::size_t s = 0; s < frames; s += 256) {
        const std::size_t n = std::min<std::size_t>(256, frames - s);
        block.clear();
        while (next < events.size() && events[next].offset < s + n) {
            MidiEvent e = events[next++];
            // Offsets count from the block's start while ctx.position carries the absolute frame:
            // an event at 24000 goes to the block starting at 23808, with offset 192.
            e.offset -= static_cast<std::uint32_t>(s);
            block.push_back(e);
        }
        ProcessContext ctx;
        ctx.events = block;
        ctx.position = s;
        p.process(std::span(out.left).subspan(s, n), std::span(out.right).subspan(s, n), ctx);
    }
    return out;
}

MidiEvent on(std::size_t frame, int note, int vel, int channel = 0) {
    return {static_cast<std::uint32_t>(frame), static_cast<std::uint8_t>(0x90 | channel), static_cast<std::uint8_t>(note),
            static_cast<std::uint8_t>(vel)};
}
MidiEvent off(std::size_t frame, int note) {
    return {static_cast<std::uint32_t>(frame), 0x80, static_cast<std::uint8_t>(note), 0};
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double s = 0.0;
    // The range is cut to the signal, and an empty range gives 0 instead of dividing by zero.
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

// The frequency whose Hann-windowed DFT magnitude is largest within ±40
// cents of `guess`, refined to a fraction of a cent.
double peak_frequency(const std::vector<float>& x, std::size_t from, std::size_t n, double guess, double rate = 48000.0) {
    // `from` must not lie beyond the end of x, or the unsigned subtraction wraps round.
    n = std::min(n, x.size() - from);
    std::vector<double> windowed(n);
    // The window tapers the ends to zero, so that energy from other partials leaks less into the
    // peak being measured.
    for (std::size_t i = 0; i < n; ++i)
        windowed[i] = (0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n))) * x[from + i];
    // Correlates with a rotating unit vector at any frequency, not just at whole DFT bins. For
    // 16000 samples at 48 kHz the bins lie 3 Hz apart, about 23 cents at 220 Hz, which is far too
    // coarse for these tests.
    auto mag = [&](double hz) {
        std::complex<double> acc = 0.0;
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * hz / rate);
        std::complex<double> w = 1.0;
        for (std::size_t i = 0; i < n; ++i) {
            acc += windowed[i] * w;
            w *= step;
        }
        return std::abs(acc);
    };
    double best = guess, best_mag = -1.0;
    // The coarse scan makes 21 probes, 4 cents apart, and so finds the right peak for the fine
    // search to start from.
    for (double c = -40.0; c <= 40.0; c += 4.0) {
        const double hz = guess * std::exp2(c / 1200.0);
        const double m = mag(hz);
        if (m > best_mag) {
            best_mag = m;
            best = hz;
        }
    }
    // The bracket spans one scan step to either side of the best probe. Sixteen rounds at 0.618
    // shrink its 8 cents to about 0.004.
    double lo = best * std::exp2(-4.0 / 1200.0), hi = best * std::exp2(4.0 / 1200.0);
    for (int i = 0; i < 16; ++i) {  // golden-section on the peak
        const double a = hi - (hi - lo) * 0.618, b = lo + (hi - lo) * 0.618;
        if (mag(a) > mag(b)) {
            hi = b;
        } else {
            lo = a;
        }
    }
    return 0.5 * (lo + hi);
}

// The signal's RMS frequency, sqrt(E[x'^2] / E[x^2]) × rate / 2π: rises as
// energy moves to upper partials, as a spectral centroid does.
double brightness_hz(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double e = 0.0, d = 0.0;
    // Starts one sample late because the difference needs the sample before it. That difference
    // stands in for the derivative.
    for (std::size_t i = from + 1; i < std::min(to, x.size()); ++i) {
        e += static_cast<double>(x[i]) * x[i];
        const double dx = static_cast<double>(x[i]) - x[i - 1];
        d += dx * dx;
    }
    // The floor makes silence give 0 rather than a division by zero. The rate is fixed at 48 kHz,
    // as in player_for.
    return std::sqrt(d / std::max(e, 1e-30)) * 48000.0 / (2.0 * M_PI);
}

// The library must already find the id, which the BuiltInstruments fixture arranges. poll(true)
// waits for the load, but the instrument becomes active only in the first process call, so
// parameters set before that apply without a glide.
std::unique_ptr<SampledPlayer> player_for(std::string_view id) {
    auto p = std::make_unique<SampledPlayer>();
    p->prepare(48000.0f, 256);
    p->set_state(write_sampled_asset({std::nullopt, std::string(id), std::nullopt}));
    p->poll(true);
    return p;
}

class BuiltInstruments : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(k_instruments / "tine-keys/instrument.json")) << "the build writes the instruments";
    }
    // A member, so it is in place before SetUp and lasts as long as the test that looks up
    // instruments by id.
    testing::EnvVar env_{"QUELVOR_INSTRUMENTS_DIR", k_instruments.c_str()};
};

TEST(SampledState, TextsAndKeys) {
    EXPECT_FALSE(write_sampled_asset({}));
    EXPECT_EQ(*write_sampled_asset({"a\"b", std::nullopt, "Legato"}), R"({"instrument":"a\"b","articulation":"Legato"})");
    // An unknown key is skipped, whatever its value, and null reads as absent.
    const SampledAsset a = parse_sampled_asset(R"( {"id":"x","articulation":null,"other":[1]} )");
    EXPECT_EQ(a.id, "x");
    EXPECT_FALSE(a.articulation);
    // Not JSON, a wrong type, a repeated key and text after the record: in these cases the id must
    // be gone, even where a good one was read first.
    for (const char* bad : {"not json", R"({"id":1})", R"({"id":"a","id":"b"})", R"({"id":"a"} x)"})
        EXPECT_FALSE(parse_sampled_asset(std::string_view(bad)).id) << bad;
    // The array form fills the fields by position, so the second entry is the id.
    EXPECT_EQ(parse_sampled_asset(R"(["p","q"])").id, "q");
    EXPECT_EQ(articulation_key("Staccato"), articulation_key("staccato"));
    EXPECT_NE(articulation_key("staccato"), articulation_key("sustain"));
}

TEST(SampledState, ParametersClampAndStringLockRounds) {
    SampledPlayer p;
    // Twelve parameters have indices 0 to 11, so 12 is the first one refused.
    EXPECT_FALSE(p.set_param(12, 1.0));
    EXPECT_TRUE(p.set_param(sp_string_lock, 2.5));
    EXPECT_EQ(p.play_settings().string_lock, 3);
    EXPECT_TRUE(p.set_param(sp_level_db, 99.0));
    EXPECT_EQ(p.param(sp_level_db), 12.0f);
    // 1 ms lies below the parameter's range and becomes 5, while the unknown key must not disturb
    // anything.
    p.apply_params({{"release_ms", 1.0}, {"nothing", 3.0}});
    EXPECT_EQ(p.play_settings().release_ms, 5.0f);
}

TEST_F(BuiltInstruments, TineKeysChordsKeyswitchBendAndBlend) {
    auto p = player_for("tine-keys");
    ASSERT_TRUE(p->active_instrument() == nullptr);  // swapped in at the first block
    // A chord, a keyswitched staccato, bend.
    std::vector<MidiEvent> ev = {on(0, 60, 90), on(0, 64, 90), on(0, 67, 90), off(24000, 60), off(24000, 64), off(24000, 67),
                                 on(36000, 26, 100), on(36100, 72, 100), off(36200, 26), off(40000, 72)};
    Rendered r = play(*p, ev, 60000);
    ASSERT_TRUE(p->active_instrument());
    EXPECT_EQ(p->active_instrument()->articulations[p->selected_articulation()].id, "staccato");
    const double chord = rms(r.left, 2400, 24000);
    EXPECT_GT(chord, 0.02);
    // The window opens 7000 frames, about 146 ms, after the note-offs, so the release has to be
    // over by then.
    EXPECT_LT(rms(r.left, 31000, 36000), chord * 0.01);  // released and gone
    EXPECT_GT(rms(r.left, 36200, 40000), 0.005);          // the staccato sounds
    EXPECT_LT(rms(r.left, 50000, 60000), 1e-4);           // and ends by itself
    for (float v : r.left) ASSERT_TRUE(std::isfinite(v));

    // Bend 16383 raises a held note by just under two semitones.
    auto b = player_for("tine-keys");
    // Both data bytes at 0x7F give the highest bend, 8191 of 8192 steps, or 199.98 cents. The
    // search is centred on note 59, two semitones above the note played, so it would miss an
    // unbent tone.
    Rendered bent = play(*b, {on(0, 57, 100), {100, 0xE0, 0x7F, 0x7F}}, 48000);
    const double hz = peak_frequency(bent.left, 30000, 16000, testing::note_hz(59));
    EXPECT_NEAR(1200.0 * std::log2(hz / testing::note_hz(57)), 200.0 * 8191.0 / 8192.0, 3.0);

    // Blend: 0 is the direct output alone, 1 the amp alone, darker through its cabinet.
    auto direct = player_for("tine-keys");
    auto amp = player_for("tine-keys");
    // Set before the first block, so the blend starts at 1 and no direct output is mixed in at the
    // beginning.
    amp->apply_params({{"blend", 1.0}});
    const Rendered d = play(*direct, {on(0, 72, 110)}, 24000), a = play(*amp, {on(0, 72, 110)}, 24000);
    EXPECT_GT(brightness_hz(d.left, 2000, 24000), brightness_hz(a.left, 2000, 24000) * 1.05);
    // The two outputs may differ in level, but the amp must stay between half and one and a half
    // times the direct output.
    EXPECT_NEAR(rms(a.left, 2000, 24000), rms(d.left, 2000, 24000), rms(d.left, 2000, 24000) * 0.5);
}

TEST_F(BuiltInstruments, TineKeysPhrasesRiseWithVelocityAndStayEvenAcrossTheRange) {
    std::map<int, double> phrase;  // velocity → RMS over a phrase of eight notes
    for (int vel : {35, 80, 120}) {
        // A new player per velocity, so no release tail or other playing state carries over from
        // the previous phrase.
        auto p = player_for("tine-keys");
        std::vector<MidiEvent> ev;
        const int notes[8] = {48, 52, 55, 60, 64, 67, 72, 76};
        for (int i = 0; i < 8; ++i) {
            // A note starts every 250 ms and is held for 10000 of its 12000 frames, so the phrase
            // includes the releases too.
            ev.push_back(on(static_cast<std::size_t>(i) * 12000, notes[i], vel));
            ev.push_back(off(static_cast<std::size_t>(i) * 12000 + 10000, notes[i]));
        }
        const Rendered r = play(*p, ev, 8 * 12000);
        phrase[vel] = rms(r.left, 0, r.left.size());
    }
    // The factors ask for at least about 4.1 dB from velocity 35 to 80, and about 2.3 dB from 80
    // to 120.
    EXPECT_GT(phrase[80], phrase[35] * 1.6);
    EXPECT_GT(phrase[120], phrase[80] * 1.3);
    // The same phrase level from the bottom to the top of the keyboard (within 8 dB).
    std::vector<double> levels;
    for (int note : {37, 48, 60, 72, 84}) {
        auto p = player_for("tine-keys");
        const Rendered r = play(*p, {on(0, note, 90), off(20000, note)}, 24000);
        levels.push_back(rms(r.left, 0, 20000));
    }
    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    // 8 dB allows the loudest note about 2.5 times the amplitude of the quietest.
    EXPECT_LT(20.0 * std::log10(*hi / *lo), 8.0);
}

// K-weighted level of a note's first 300 ms struck at `vel`, both channels.
double struck_db(std::string_view id, int note, int vel) {
    // Every strike gets its own player, so levels at different velocities can be compared without
    // earlier notes sounding on.
    auto p = player_for(id);
    const Rendered r = play(*p, {on(0, note, vel)}, 14400);
    std::vector<float> mid(r.left.size());
    for (std::size_t i = 0; i < mid.size(); ++i) mid[i] = 0.5f * (r.left[i] + r.right[i]);
    const std::vector<float> k = k_weight_channel(mid, 48000.0f);
    // The floor turns silence into -240 dB, which keeps the logarithm finite.
    return 20.0 * std::log10(std::max(rms(k, 0, k.size()), 1e-12));
}

TEST_F(BuiltInstruments, LevelRisesSmoothlyWithVelocity) {
    struct Case {
        const char* id;
        int note;
    } cases[] = {{"tine-keys", 48}, {"tine-keys", 60}, {"tine-keys", 72}, {"wire-bass", 33}, {"wire-bass", 45}};
    for (const Case& c : cases) {
        // Indexed by velocity itself; entry 0 stays unused, since velocity 0 is a note-off.
        std::vector<double> level(128, 0.0);
        for (int vel = 1; vel <= 127; ++vel) level[static_cast<std::size_t>(vel)] = struck_db(c.id, c.note, vel);
        double worst_step = -100.0, worst_fall = 0.0;
        int step_at = 0, fall_at = 0;
        for (int vel = 1; vel < 127; ++vel) {
            const auto v = static_cast<std::size_t>(vel);
            // Compares velocities six apart, the last pair being 121 and 127, and keeps where the
            // largest rise began for the failure text. Falls are looked for between direct
            // neighbours, where a badly matched layer change would show.
            if (vel + 6 <= 127 && level[v + 6] - level[v] > worst_step) worst_step = level[v + 6] - level[v], step_at = vel;
            if (level[v] - level[v + 1] > worst_fall) worst_fall = level[v] - level[v + 1], fall_at = vel;
        }
        EXPECT_LE(worst_step, six_velocity_step_db) << c.id << " " << c.note << " from velocity " << step_at;
        EXPECT_LE(worst_fall, velocity_fall_db) << c.id << " " << c.note << " falls from velocity " << fall_at;
        // A completely flat response would pass both checks above, so the whole range must also
        // span more than 6 dB, about double the amplitude.
        EXPECT_GT(level[127] - level[1], 6.0) << c.id << " " << c.note << ": velocity hardly changes the level";
    }
}

TEST_F(BuiltInstruments, EverySamplePlaysInTuneAndLoopsWithoutAClick) {
    for (const char* id : {"tine-keys", "wire-bass"}) {
        auto m = load_manifest(k_instruments / id);
        ASSERT_TRUE(m) << m.error();
        EXPECT_TRUE(check_manifest(*m, k_instruments / id).empty());
        int checked = 0;
        for (const Articulation& a : m->articulations) {
            if (a.kind == "release" || a.kind == "noise") continue;
            for (const Zone& z : a.zones)
                for (const Layer& l : z.layers)
                    for (const Sample& s : l.rr) {
                        // The files are decoded directly, without the player, so a failure here
                        // points at the recording and not at playback. The first output stands for
                        // the sample.
                        const std::string& file = s.files.at(m->outputs[0]);
                        auto audio = decode_audio_file(k_instruments / id / file);
                        ASSERT_TRUE(audio) << file;
                        const std::vector<float>& x = audio->channels[0];
                        const double f0 = testing::note_hz(z.root);
                        const bool bass = std::string(id) == "wire-bass";
                        // The attack is skipped, 50 ms for the bass and 25 ms otherwise. The bass
                        // also gets a longer window: 3 cents at 41.2 Hz is only about 0.07 Hz.
                        const std::size_t from = bass ? 2400 : 1200;
                        const std::size_t n = bass ? 36000 : a.kind == "oneshot" ? 6000 : 14000;
                        const double hz = peak_frequency(x, from, n, f0);
                        EXPECT_NEAR(1200.0 * std::log2(hz / f0), 0.0, 3.0) << file;
                        if (s.loop_frames) {
                            // loop_end is exclusive: the frame after le - 1 is ls again.
                            const auto [ls, le] = *s.loop_frames;
                            float largest = 0.0f;
                            // The largest step between neighbouring samples in and around the loop
                            // is the yardstick: a seam no steeper than the waveform itself does
                            // not click. The 64-frame margin needs a loop that starts at frame 64
                            // or later and ends at least 64 frames before the last sample.
                            for (std::size_t i = ls - 64; i < le + 64; ++i) largest = std::max(largest, std::fabs(x[i + 1] - x[i]));
                            EXPECT_LE(std::fabs(x[ls] - x[le - 1]), largest) << file;
                        }
                        ++checked;
                    }
        }
        // Guards against a manifest with few or no samples, for which the loops above would pass
        // without testing anything.
        EXPECT_GT(checked, 50) << id;
    }
}

TEST_F(BuiltInstruments, LayersRiseInLevelAndBrightness) {
    for (const char* id : {"tine-keys", "wire-bass"}) {
        auto m = load_manifest(k_instruments / id);
        ASSERT_TRUE(m);
        for (const Zone& z : m->articulations[0].zones) {
            // Zero lets the first layer pass as long as it sounds; after that a layer is compared
            // with the one listed before it, so the layers must be in rising order.
            double last_level = 0.0, last_bright = 0.0;
            for (const Layer& l : z.layers) {
                auto audio = decode_audio_file(k_instruments / id / l.rr[0].files.begin()->second);
                ASSERT_TRUE(audio);
                const auto& x = audio->channels[0];
                const double level = rms(x, 0, 14400), bright = brightness_hz(x, 0, 14400);
                // A factor of 1.15 is about 1.2 dB. Both measures use the first 300 ms of the
                // layer's first take.
                EXPECT_GT(level, last_level * layer_rise) << id << " zone " << int(z.root);
                EXPECT_GT(bright, last_bright) << id << " zone " << int(z.root);
                last_level = level;
                last_bright = bright;
            }
        }
    }
}

TEST_F(BuiltInstruments, WireBassLineSoundsLikeABass) {
    auto p = player_for("wire-bass");
    ASSERT_TRUE(p);
    // The open E string.
    Rendered e = play(*p, {on(0, 28, 100), off(40000, 28)}, 48000);
    ASSERT_TRUE(p->active_instrument());
    EXPECT_EQ(p->active_instrument()->strings.count, 4);
    // 0.15 Hz at this pitch is about 6 cents.
    EXPECT_NEAR(peak_frequency(e.left, 4800, 32000, 41.2), 41.2, 0.15);
    // A hammer-on (33 → 35 on the A string, legato) is a new note without a pluck:
    // the legato articulation's voice starts, softer than a pluck's attack.
    auto h = player_for("wire-bass");
    // 33 stays held until 48000. The 35 therefore overlaps it and is played legato, and letting 35
    // go at 36000 leaves 33 to come back as the pull-off.
    Rendered line = play(*h, {on(0, 33, 100), on(24000, 35, 100), off(36000, 35), off(48000, 33)}, 60000);
    double pluck_peak = 0.0, hammer_peak = 0.0;
    // The peaks are taken over the first 50 ms of each note, where a pluck's attack would stand
    // out.
    for (std::size_t i = 0; i < 2400; ++i) pluck_peak = std::max(pluck_peak, static_cast<double>(std::fabs(line.left[i])));
    const double before = rms(line.left, 20000, 24000);
    for (std::size_t i = 24000; i < 26400; ++i) hammer_peak = std::max(hammer_peak, static_cast<double>(std::fabs(line.left[i])));
    EXPECT_LT(hammer_peak, pluck_peak);
    EXPECT_GT(rms(line.left, 25000, 36000), before * 0.5);  // it sounds on
    // A tolerance of 0.002 is about 3.5 cents, far less than the two semitones between the notes,
    // so the old pitch could not pass.
    EXPECT_NEAR(peak_frequency(line.left, 26000, 9600, testing::note_hz(35)), testing::note_hz(35), testing::note_hz(35) * 0.002);
    // The pull-off back to 33 sounds 33 again.
    EXPECT_NEAR(peak_frequency(line.left, 37000, 9600, testing::note_hz(33)), testing::note_hz(33), testing::note_hz(33) * 0.002);
    // A slide (4 semitones) plays the slide noise and reaches the new note.
    auto s = player_for("wire-bass");
    s->apply_params({{"slide_ms", 80.0}});
    Rendered slid = play(*s, {on(0, 38, 100), on(24000, 42, 100)}, 48000);
    // The window opens 125 ms after the second note, beyond the 80 ms slide, so the settled pitch
    // is measured and not the glide.
    EXPECT_NEAR(peak_frequency(slid.left, 30000, 16000, testing::note_hz(42)), testing::note_hz(42), testing::note_hz(42) * 0.003);
}

TEST_F(BuiltInstruments, ControllersKeyswitchMetersAndLateEvents) {
    auto p = player_for("tine-keys");
    // Staccato (a oneshot) outlives all-notes-off; sustained notes release.
    Rendered r = play(*p, {on(0, 26, 100), on(100, 60, 100), on(100, 24, 100), on(200, 64, 100), {2400, 0xB0, 123, 0}}, 2400 + 256);
    EXPECT_EQ(p->taps()->readout(2), 0.0f);  // the last keyswitch chose sustain again
    std::size_t releasing = 0;
    for (const auto& v : p->voices().voices) releasing += v.active && v.releasing;
    // Just the sustained 64 is releasing; the staccato ignores note-offs and plays on, which the
    // count of at least two confirms.
    EXPECT_EQ(releasing, 1u);
    EXPECT_GE(p->active_voices(), 2u);
    // All sound off: everything within 5 ms.
    (void)play(*p, {{0, 0xB0, 120, 0}}, 512);
    EXPECT_EQ(p->active_voices(), 0u);
    // An event past the block's end is handled after the last frame.
    std::vector<float> l(256), rr(256);
    // Offset 1000 lies far outside the 256-frame block. The event must still be handled and not
    // dropped, so a voice is active afterwards though none of its frames has been rendered.
    std::vector<MidiEvent> late = {on(1000, 60, 100)};
    ProcessContext ctx;
    ctx.events = late;
    p->process(l, rr, ctx);
    EXPECT_EQ(p->active_voices(), 1u);
    EXPECT_EQ(*std::max_element(l.begin(), l.end()), 0.0f);
    EXPECT_EQ(p->taps()->readout(0), 1.0f);
    EXPECT_GT(p->taps()->readout(28), 0.0f);  // a note serial was published
    (void)r;
}

TEST(SampledPlayer, InstrumentChangeFadesOldVoicesAndPlaysWithoutAllocating) {
    testing::TempFolder dir;
    const fs::path a = dir / "a", b = dir / "b";
    // Two small instruments with different roots in separate folders, so that the second state
    // really asks for another load.
    ASSERT_TRUE(write_manifest(testing::small_keys(a, {60}), a));
    ASSERT_TRUE(write_manifest(testing::small_keys(b, {48, 72}), b));
    SampledPlayer p;
    p.prepare(48000.0f, 256);
    p.set_state(write_sampled_asset({platform::path_to_utf8(a), std::nullopt, std::nullopt}));
    p.poll(true);
    std::vector<float> l(256), r(256);
    // The vectors are built before the checked scope opens; only the player's own work is counted
    // inside it.
    std::vector<MidiEvent> events = {on(0, 60, 100)};
    ProcessContext ctx;
    ctx.events = events;
    {
        testing::RtScope scope;
        p.process(l, r, ctx);
        // The note is struck once and stays held, so the 20 blocks play a sounding voice without
        // new events.
        ctx.events = {};
        for (int i = 0; i < 20; ++i) p.process(l, r, ctx);
        if (testing::rt_check_available()) {
            EXPECT_TRUE(scope.counts().clean());
        }
    }
    EXPECT_EQ(p.active_voices(), 1u);
    // Note 60 is still held when the instrument changes, so the swap has a live voice to fade.
    p.set_state(write_sampled_asset({platform::path_to_utf8(b), std::nullopt, std::nullopt}));
    p.poll(true);
    {
        testing::RtScope scope;
        // The first of these blocks takes the new instrument from the slot, so the swap itself
        // runs under the check. Four blocks are 1024 frames, and the fade needs 576.
        for (int i = 0; i < 4; ++i) p.process(l, r, ctx);  // 12 ms fade of the old voice
        if (testing::rt_check_available()) {
            EXPECT_TRUE(scope.counts().clean());
        }
    }
    EXPECT_EQ(p.active_voices(), 0u);
    EXPECT_EQ(p.active_instrument()->folder, b);
    EXPECT_EQ(p.taps()->readout(0), 1.0f);
    // A state naming nothing empties the slot; voices fade and nothing sounds.
    p.set_state(R"({"id":"no-such-instrument-anywhere"})");
    // There is nothing to decode for an unresolved state, so the very next block finds the slot
    // empty without a poll.
    p.process(l, r, ctx);
    EXPECT_FALSE(p.active_instrument());
    EXPECT_EQ(p.taps()->readout(0), 0.0f);
}

}  // namespace
}  // namespace quelvor
