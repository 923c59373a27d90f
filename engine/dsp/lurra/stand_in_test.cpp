// The stand-in detector end to end: a generated single line, written as a
// WAV file, through the file job and the notes the parameters make (what
// `quelvor-engine transcribe` runs), comes out note for note.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "dsp/lurra/jobs.h"
#include "dsp/lurra/notes.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor::lurra {
namespace {

struct ScoreNote {
    int pitch;
    double length, rest_after;  // seconds
};

// C2 to C6, up and back down, notes of 150 to 600 ms with rests of 80 to
// 250 ms. The lowest octave holds no note shorter than 250 ms: the C2 bins
// look through a window of 0.79 s, and a shorter note there never fills it
// enough to be told from the start of a longer one.
constexpr ScoreNote k_score[] = {
    {36, 0.50, 0.15}, {43, 0.35, 0.10}, {48, 0.25, 0.20}, {52, 0.15, 0.12}, {55, 0.30, 0.08},
    {60, 0.20, 0.25}, {64, 0.15, 0.10}, {67, 0.45, 0.15}, {72, 0.18, 0.10}, {76, 0.15, 0.20},
    {79, 0.30, 0.10}, {84, 0.60, 0.25}, {81, 0.15, 0.10}, {77, 0.22, 0.12}, {74, 0.40, 0.18},
    {69, 0.15, 0.10}, {65, 0.35, 0.15}, {62, 0.16, 0.08}, {57, 0.28, 0.20}, {53, 0.45, 0.10},
    {50, 0.18, 0.15}, {45, 0.32, 0.12}, {41, 0.40, 0.20}, {38, 0.55, 0.15}, {40, 0.30, 0.00},
};
constexpr double k_first_start = 0.3;

// Each note: a 5 ms attack, a gentle decay and a 20 ms release; either a sine
// or the first eight harmonics at 1/h (those below Nyquist).
std::vector<float> render(bool harmonic, double rate) {
    double end = k_first_start;
    for (const ScoreNote& n : k_score) end += n.length + n.rest_after;
    std::vector<float> x(static_cast<std::size_t>((end + 0.5) * rate), 0.0f);
    double start = k_first_start;
    for (const ScoreNote& n : k_score) {
        const double f = 440.0 * std::pow(2.0, (n.pitch - 69) / 12.0);
        const auto first = static_cast<std::size_t>(start * rate);
        for (std::size_t i = 0; i < static_cast<std::size_t>(n.length * rate); ++i) {
            const double t = static_cast<double>(i) / rate;
            const double env = std::min(1.0, t / 0.005) * std::min(1.0, (n.length - t) / 0.02) * std::exp(-1.5 * t);
            double v = 0.0;
            for (int h = 1; h <= (harmonic ? 8 : 1) && h * f < rate / 2; ++h)
                v += std::sin(2.0 * std::numbers::pi * h * f * t) / h;
            x[first + i] += static_cast<float>(0.3 * env * v);
        }
        start += n.length + n.rest_after;
    }
    return x;
}

TEST(LurraStandIn, GeneratedMelodyComesOutNoteForNote) {
    testing::TempFolder dir;
    for (bool harmonic : {true, false}) {
        SCOPED_TRACE(harmonic ? "harmonic tones" : "sines");
        const std::filesystem::path wav = dir / (harmonic ? "harmonic.wav" : "sine.wav");
        ASSERT_TRUE(write_wav_file(wav, {render(harmonic, 44100.0)}, 44100.0));
        std::optional<LurraJobResult> reply;
        transcribe_file_job([&](LurraJobResult r) { reply = std::move(r); }, wav, "melody",
                            std::make_shared<LurraProgress>(), 120.0, 4, 4);
        ASSERT_TRUE(reply && std::holds_alternative<JobTranscribed>(*reply));
        const LurraNotesResult made = notes_from_params(*std::get<JobTranscribed>(*reply).activations, {});
        EXPECT_EQ(made.mode, LurraMode::melody);  // auto mode sees one line

        std::vector<int> want, got;
        for (const ScoreNote& n : k_score) want.push_back(n.pitch);
        for (const LurraNote& n : made.notes) got.push_back(n.pitch);
        ASSERT_EQ(got, want);  // every pitch, in order, nothing more
        double start = k_first_start;
        for (std::size_t i = 0; i < made.notes.size(); ++i) {
            EXPECT_NEAR(made.notes[i].start, start, 0.035) << "note " << i << " (" << want[i] << ")";
            EXPECT_GT(made.notes[i].end, made.notes[i].start);
            start += k_score[i].length + k_score[i].rest_after;
        }
    }
}

}  // namespace
}  // namespace quelvor::lurra
