// The amp rig through the engine harness: a generated plucked DI and a test
// tone through each starting rig, judged on the rendered files.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/rig.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "services/filters/biquad.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using hendrove::Instrument;
using testing::run_tool;

// Builds test signals in code, has quelvor-engine render them through a starting rig, and measures
// what comes back. render() is the one path to the tool: it hands back the first output channel
// for measuring here, along with the finite flag and rms that the tool reports. One test wants
// sound from each voicing, the other compares distortion and low end between voicings. The
// generators, the WAV header and power_at share this rate, but the low-pass design and the sample
// offsets further down are written for 48000 and must be changed with it.
constexpr double k_rate = 48000.0;

// Four plucked notes from a string model: a noise burst through a damped delay loop.
std::vector<float> plucked_di(double base_hz) {
    std::vector<float> out(static_cast<std::size_t>(2.0 * k_rate), 0.0f);
    // The fixed seed gives the same noise on each run, and the four notes draw from it in turn, so
    // each starts from a different burst.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double notes[] = {base_hz, base_hz * 1.5, base_hz * 2.0, base_hz * 1.2599};
    for (int k = 0; k < 4; ++k) {
        // The loop length sets the pitch: 48000 / 110 truncates to 436 samples.
        auto len = static_cast<std::size_t>(k_rate / notes[k]);
        std::vector<float> loop(len);
        for (auto& v : loop) v = 0.5f * noise(rng);
        std::size_t start = static_cast<std::size_t>(k * 0.5 * k_rate);
        for (std::size_t i = 0; start + i < out.size() && i < static_cast<std::size_t>(0.5 * k_rate); ++i) {
            // Averaging neighbours damps the high partials faster than the low ones, and 0.996
            // makes the whole note die away. At the last index b wraps to 0, which this pass has
            // already updated.
            std::size_t a = i % len, b = (i + 1) % len;
            float y = loop[a];
            loop[a] = 0.996f * 0.5f * (loop[a] + loop[b]);
            out[start + i] += 0.5f * y;
        }
    }
    return out;
}

std::vector<float> sine_220(float dbfs) {
    std::vector<float> out(static_cast<std::size_t>(k_rate));
    // -18 dBFS gives an amplitude of 10^-0.9, about 0.126.
    float a = std::pow(10.0f, dbfs / 20.0f);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = a * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * static_cast<float>(i / k_rate));
    return out;
}

// Correlates the signal with a cosine and a sine at hz, so the phase of the tone doesn't matter.
// The sum is not divided by the length, so compare results only when they cover the same samples.
double power_at(const std::vector<float>& y, std::size_t from, double hz) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < y.size(); ++i) {
        double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / k_rate;
        re += y[i] * std::cos(ph);
        im += y[i] * std::sin(ph);
    }
    return re * re + im * im;
}

struct Rendered {
    std::vector<float> left;
    bool finite = false;
    double rms = 0;
};

Rendered render(const fs::path& dir, Instrument inst, std::string_view voicing, const std::vector<float>& input) {
    const fs::path rig = dir / "rig.json", di = dir / "di.wav", out = dir / "out.wav";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // tool opens it.
    std::ofstream(rig) << hendrove::write_rig_json(hendrove::new_amp_rig(inst, voicing));
    EXPECT_TRUE(write_wav_file(di, {input}, k_rate).has_value());
    auto r = run_tool("quelvor-engine", {"render", "hendrove", "--state", "@" + platform::path_to_utf8(rig), "--input", platform::path_to_utf8(di),
                                         "--seconds", "1", "--out", platform::path_to_utf8(out)});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    Rendered res;
    // Parsing without exceptions turns bad output into a non-object, which leaves finite false and
    // rms 0 for the caller's checks to catch.
    auto rep = nlohmann::json::parse(r.out, nullptr, false);
    if (rep.is_object()) {
        res.finite = rep.value("finite", false);
        res.rms = rep.value("rms", 0.0);
    }
    auto decoded = decode_audio_file(out);
    if (decoded) res.left = decoded->channels[0];
    return res;
}

TEST(HendroveRender, EveryStartingRigPlaysAPluckedDi) {
    testing::TempFolder dir;
    for (Instrument inst : {Instrument::guitar, Instrument::bass})
        for (const auto& v : hendrove::amp_voicings(inst)) {
            auto r = render(dir.path(), inst, v.id, plucked_di(inst == Instrument::bass ? 55.0 : 110.0));
            EXPECT_TRUE(r.finite) << v.id;
            EXPECT_GT(r.rms, 0.005) << v.id;
        }
}

TEST(HendroveRender, VoicingsDistortInOrderAndBassKeepsItsLows) {
    testing::TempFolder dir;
    auto tone = sine_220(-18.0f);
    double last = 0;
    for (std::string_view id : {"clean", "edge", "crunch", "high_gain"}) {
        auto r = render(dir.path(), Instrument::guitar, id, tone);
        // The measurements skip the first 9600 samples (0.2 s) as settling time, so this length
        // leaves them at least 14400 samples.
        ASSERT_GT(r.left.size(), 24000u);
        double h = 0;
        for (int k = 2; k <= 12; ++k) h += power_at(r.left, 9600, 220.0 * k);
        // The root of harmonic power, 440 to 2640 Hz, over the fundamental's power. The missing
        // length scaling cancels out. Each voicing must exceed the one before, so the order of the
        // ids is part of the test.
        double thd = std::sqrt(h / power_at(r.left, 9600, 220.0));
        EXPECT_GT(thd, last) << id;
        last = thd;
    }
    // Energy below 100 Hz against the whole, for a low plucked line.
    auto low_share = [&](Instrument inst, std::string_view id) {
        auto r = render(dir.path(), inst, id, plucked_di(41.2));
        BiquadSection lp1, lp2;
        lp1.set(design_biquad(BiquadKind::LowPass, 48000.0f, 100.0f, 0.707f, 0.0f));
        // Copied before a sample is processed, so the second section starts with the same
        // coefficients and no signal history. The two in series make the cut above 100 Hz twice as
        // steep in dB.
        lp2 = lp1;
        double low = 0, all = 0;
        for (float y : r.left) {
            float l = lp2.process(lp1.process(y));
            low += double(l) * l;
            all += double(y) * y;
        }
        return low / all;
    };
    // The highest guitar share is set against the lowest bass share, so passing means each bass
    // voicing tried beats both guitar ones by the factor.
    double guitar = std::max(low_share(Instrument::guitar, "clean"), low_share(Instrument::guitar, "crunch"));
    double bass = std::min(low_share(Instrument::bass, "clean"), low_share(Instrument::bass, "driven"));
    EXPECT_GT(bass, 1.5 * guitar) << bass << " vs " << guitar;
}

}  // namespace
}  // namespace quelvor
