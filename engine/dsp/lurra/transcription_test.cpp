// The transcriber end to end on audio it did not make: tones and noise built
// here, and phrases the engine's own instruments play. Each phrase goes the
// way a file does (48 kHz stereo, mono at 22050 Hz, the network, the notes
// under the built-in's default parameters), and the notes found are scored
// against the notes played: a found note counts when its pitch is exact and it
// starts within 50 ms of a played note not yet matched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "dsp/lurra/jobs.h"
#include "dsp/lurra/net.h"
#include "dsp/lurra/notes.h"
#include "support/byte_files.h"
#include "support/temp_folder.h"

namespace quelvor::lurra {
namespace {

constexpr double k_rate = 48000.0;

struct Played {
    double start, end;  // seconds
    int pitch;
    int velocity = 100;
};

struct Score {
    std::size_t played = 0, found = 0, matched = 0;
    double f1() const { return played + found == 0 ? 1.0 : 2.0 * double(matched) / double(played + found); }
};

double hz(int pitch) { return 440.0 * std::pow(2.0, (pitch - 69) / 12.0); }

std::string describe(const std::vector<LurraNote>& notes) {
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    std::string s;
    for (const LurraNote& n : notes) {
        char b[64];
        std::snprintf(b, sizeof b, "%s%d %.2f-%.2f  ", names[n.pitch % 12], n.pitch / 12 - 1, n.start, n.end);
        s += b;
    }
    return s;
}

Score score(const std::vector<Played>& played, const std::vector<LurraNote>& found) {
    Score s{played.size(), found.size(), 0};
    std::vector<bool> used(played.size(), false);
    for (const LurraNote& n : found) {
        std::size_t best = played.size();
        for (std::size_t i = 0; i < played.size(); ++i)
            if (!used[i] && played[i].pitch == n.pitch && std::abs(played[i].start - n.start) <= 0.05 &&
                (best == played.size() || std::abs(played[i].start - n.start) < std::abs(played[best].start - n.start)))
                best = i;
        if (best < played.size()) {
            used[best] = true;
            ++s.matched;
        }
    }
    return s;
}

std::vector<LurraNote> transcribe(const std::vector<float>& left, const std::vector<float>& right,
                                  const ParamMap& params = default_param_map("lurra")) {
    const std::vector<float> mono = mix_to_mono_22050({left, right}, k_rate);
    LurraProgress progress;
    std::optional<LurraActivations> act = run_lurra_network(mono, 4, progress);
    if (!act) return {};
    return notes_from_params(*act, params).notes;
}

// The notes through an instrument of the engine, with its default sound and
// `params` over it, in blocks of 256 frames, and a second of tail.
std::pair<std::vector<float>, std::vector<float>> play(std::string_view id, const std::vector<Played>& notes,
                                                       const ParamMap& params = {}) {
    BuiltinPtr b = create_builtin(id);
    if (!b) return {};
    constexpr std::uint32_t block = 256;
    b->prepare(float(k_rate), block);
    ParamMap p = default_param_map(id);
    for (const auto& [k, v] : params) p[k] = v;
    b->apply_params(p);
    b->poll(true);
    double last = 0;
    for (const Played& n : notes) last = std::max(last, n.end);
    const auto frames = static_cast<std::size_t>((last + 1.0) * k_rate);
    struct Edge { std::size_t at; MidiEvent e; };
    std::vector<Edge> edges;
    for (const Played& n : notes) {
        edges.push_back({static_cast<std::size_t>(n.start * k_rate), {0, 0x90, std::uint8_t(n.pitch), std::uint8_t(n.velocity), 3}});
        edges.push_back({static_cast<std::size_t>(n.end * k_rate), {0, 0x80, std::uint8_t(n.pitch), 0, 3}});
    }
    // Note-offs before note-ons at one frame, so a repeated key starts again.
    std::stable_sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& c) {
        return a.at != c.at ? a.at < c.at : (a.e.status == 0x80) > (c.e.status == 0x80);
    });
    std::vector<float> l(frames, 0.0f), r(frames, 0.0f);
    std::vector<MidiEvent> events;
    std::size_t next = 0;
    for (std::size_t at = 0; at < frames; at += block) {
        const std::size_t n = std::min<std::size_t>(block, frames - at);
        events.clear();
        for (; next < edges.size() && edges[next].at < at + n; ++next) {
            MidiEvent e = edges[next].e;
            e.offset = static_cast<std::uint32_t>(edges[next].at - at);
            events.push_back(e);
        }
        ProcessContext ctx;
        ctx.events = events;
        ctx.sample_rate = float(k_rate);
        ctx.position = at;
        ctx.playing = true;
        b->process(std::span(l).subspan(at, n), std::span(r).subspan(at, n), ctx);
    }
    return {std::move(l), std::move(r)};
}

// Tones built here: each note a sum of `partials` harmonics falling as 1/h,
// with 10 ms ramps, so the onsets are clean and nothing else sounds.
std::vector<float> tones(const std::vector<Played>& notes, int partials, double seconds) {
    std::vector<float> x(static_cast<std::size_t>(seconds * k_rate), 0.0f);
    for (const Played& n : notes) {
        const auto a = static_cast<std::size_t>(n.start * k_rate), e = static_cast<std::size_t>(n.end * k_rate);
        for (std::size_t i = a; i < e && i < x.size(); ++i) {
            const double t = double(i - a) / k_rate, left = double(e - i) / k_rate;
            const double ramp = std::min({1.0, t / 0.01, left / 0.01});
            double v = 0;
            for (int h = 1; h <= partials; ++h) v += std::sin(2 * std::numbers::pi * hz(n.pitch) * h * t) / h;
            x[i] += float(0.15 * ramp * v);
        }
    }
    return x;
}

std::vector<Played> chord(double start, double end, std::initializer_list<int> pitches) {
    std::vector<Played> v;
    for (int p : pitches) v.push_back({start, end, p});
    return v;
}

std::vector<Played> concat(std::initializer_list<std::vector<Played>> parts) {
    std::vector<Played> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Tones and noise: exactly the notes of a triad, a pad and a line, and next
// to nothing in silence.
TEST(LurraTranscription, TonesGiveExactlyTheNotesPlayedAndSilenceNextToNone) {
    struct Case {
        const char* name;
        std::vector<Played> notes;
        int partials;
    };
    const std::vector<Case> cases = {
        {"C major triad, harmonic tones", chord(0.5, 2.5, {60, 64, 67}), 6},
        {"A major pad, sines", chord(0.5, 2.5, {69, 73, 76}), 1},
        {"seven single notes", {{0.4, 0.8, 60}, {0.9, 1.3, 62}, {1.4, 1.8, 64}, {1.9, 2.3, 65},
                                {2.4, 2.8, 67}, {2.9, 3.3, 69}, {3.4, 3.8, 71}}, 4},
    };
    for (const Case& c : cases) {
        const std::vector<float> x = tones(c.notes, c.partials, 4.5);
        const std::vector<LurraNote> found = transcribe(x, x);
        const Score s = score(c.notes, found);
        EXPECT_EQ(s.matched, c.notes.size()) << c.name << ": " << describe(found);
        EXPECT_EQ(s.found, c.notes.size()) << c.name << ": " << describe(found);
    }
    // Digital silence gives nothing. Ten seconds of dither at -90 dBFS give
    // a few short low notes at most: each window's log power is stretched to
    // its own range, so a window of noise alone looks like a loud one.
    const std::vector<float> zeros(static_cast<std::size_t>(10 * k_rate), 0.0f);
    EXPECT_TRUE(transcribe(zeros, zeros).empty());
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> l(zeros.size()), r(zeros.size());
    const float amp = std::pow(10.0f, -90.0f / 20.0f);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = amp * d(rng);
        r[i] = amp * d(rng);
    }
    const std::vector<LurraNote> noise = transcribe(l, r);
    EXPECT_LE(noise.size(), 10u) << describe(noise);
    for (const LurraNote& n : noise) EXPECT_LT(n.end - n.start, 0.6) << describe(noise);
}

// A file with samples that are not numbers, or not finite (one NaN, 10 ms of
// NaN, of +Inf, of -Inf), read the way a dropped file is: every chord comes
// out at its own time, as from the same file without them. A NaN that
// reached the network would spread over whole windows and move or lose them.
TEST(LurraTranscription, SamplesThatAreNotNumbersLoseNoChord) {
    const std::vector<Played> played =
        concat({chord(0.5, 0.9, {60, 64, 67}), chord(1.2, 2.2, {57, 60, 64}), chord(2.5, 3.3, {55, 59, 62})});
    const std::vector<float> clean = tones(played, 6, 4.0);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Spot {
        const char* name;
        double at, seconds;  // 0 seconds: one sample
        float value;
    };
    const Spot spots[] = {{"one NaN at 2.0 s", 2.0, 0.0, nan},
                          {"10 ms of NaN at 1.0 s", 1.0, 0.01, nan},
                          {"10 ms of +Inf at 1.0 s", 1.0, 0.01, inf},
                          {"10 ms of -Inf at 2.3 s", 2.3, 0.01, -inf}};
    testing::TempFolder dir;
    auto notes_of_file = [&](const std::vector<float>& x, const std::string& name) -> std::vector<LurraNote> {
        const auto path = dir / (name + ".wav");
        testing::write_bytes(path, testing::float_wav(x, static_cast<std::uint32_t>(k_rate)));
        auto mono = load_transcription_audio(path);
        if (!mono) {
            ADD_FAILURE() << name << ": " << mono.error();
            return {};
        }
        LurraProgress progress;
        std::optional<LurraActivations> act = run_lurra_network(*mono, 4, progress);
        if (!act) return {};
        return notes_from_params(*act, default_param_map("lurra")).notes;
    };
    const std::vector<LurraNote> want = notes_of_file(clean, "clean");
    ASSERT_EQ(score(played, want).matched, played.size()) << describe(want);
    for (const Spot& spot : spots) {
        std::vector<float> x = clean;
        const auto from = static_cast<std::size_t>(spot.at * k_rate);
        const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(spot.seconds * k_rate));
        std::fill_n(x.begin() + static_cast<std::ptrdiff_t>(from), n, spot.value);
        const std::vector<LurraNote> found = notes_of_file(x, "spoilt");
        const Score s = score(played, found);
        EXPECT_EQ(s.matched, played.size()) << spot.name << ": " << describe(found);
        ASSERT_EQ(found.size(), want.size()) << spot.name << ": " << describe(found);
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].pitch, want[i].pitch) << spot.name;
            EXPECT_NEAR(found[i].start, want[i].start, 0.02) << spot.name << ": " << describe(found);
            EXPECT_TRUE(std::isfinite(found[i].amplitude) && found[i].amplitude > 0.0f) << spot.name;
        }
    }
}

// Phrases as musicians play them, through two of the engine's instruments.
TEST(LurraTranscription, InstrumentPhrasesComeBackNoteForNote) {
    const std::vector<Played> block_chords = concat({chord(0.3, 1.2, {60, 64, 67}), chord(1.3, 2.2, {57, 60, 64}),
                                                     chord(2.3, 3.2, {53, 57, 60}), chord(3.3, 4.2, {55, 59, 62})});
    const std::vector<Played> bass_under_chords =
        concat({chord(0.3, 1.2, {36, 60, 64, 67}), chord(1.3, 2.2, {33, 60, 64, 69}),
                chord(2.3, 3.2, {41, 60, 65, 69}), chord(3.3, 4.2, {43, 59, 62, 67})});
    // One note after another, `step` seconds apart, each `gap` short of the next.
    auto run_of = [](std::initializer_list<int> pitches, double step, double gap) {
        std::vector<Played> v;
        double at = 0.3;
        for (int p : pitches) {
            v.push_back({at, at + step - gap, p});
            at += step;
        }
        return v;
    };
    const std::vector<Played> line = run_of({64, 62, 60, 62, 64, 64, 64, 62, 62, 62, 64, 67, 67}, 0.35, 0.05);
    const std::vector<Played> bass = run_of({33, 33, 36, 38, 40, 38, 36, 33}, 0.45, 0.08);
    struct Phrase {
        const char* name;
        const std::vector<Played>* notes;
        double min_f1;
    };
    const Phrase phrases[] = {{"block chords", &block_chords, 0.85}, {"bass under chords", &bass_under_chords, 0.75},
                              {"single line", &line, 0.9}, {"mono bass line", &bass, 0.85}};
    struct Instrument {
        const char* id;
        ParamMap params;
    };
    const Instrument instruments[] = {{"synth", {}}, {"vasp", {}}};
    for (const Instrument& ins : instruments)
        for (const Phrase& ph : phrases) {
            auto [l, r] = play(ins.id, *ph.notes, ins.params);
            ASSERT_FALSE(l.empty()) << ins.id;
            const std::vector<LurraNote> found = transcribe(l, r);
            const Score s = score(*ph.notes, found);
            std::printf("%s, %s: F1 %.3f (%zu played, %zu found, %zu matched)\n", ins.id, ph.name, s.f1(), s.played,
                        s.found, s.matched);
            EXPECT_GE(s.f1(), ph.min_f1) << ins.id << ", " << ph.name << ": " << describe(found);
        }
}

}  // namespace
}  // namespace quelvor::lurra
