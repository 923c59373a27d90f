// The slicer's cutting through quelvor-engine: generated recordings cut by
// notes, transients and grid, the stored recording, and the cuts played back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "dsp/pelk/pelk_state.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/json/json.h"
#include "support/crossing_pitch.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "support/test_env.h"
#include "wav.h"

namespace quelvor {
namespace {

// Cuts generated recordings with the pelk command and checks the slices against the times and
// pitches used to make them. The fixture writes each recording to a temp folder and builds the
// JSON request; command() runs the engine and returns its reply as a record with the code, state
// and parameters. The state text is the link between steps: it is parsed to inspect the slices,
// and in the first test also saved and rendered to hear one cut at several keys. The last test
// sends bad requests and expects the state back unchanged.
constexpr double k_rate = 48000;
// Note numbers on the scale where 69 is 440 Hz, so 60 is about 261.6 Hz. The tests compare slice
// counts and pitches with this list.
const std::vector<double> k_line = {57, 60, 64, 62, 67};

// Sine notes of 0.36 s every 0.4 s with 5 Hz vibrato of +-10 cents.
std::vector<float> sung_line() {
    // Five steps of 19200 samples plus 4800 of silence make 100800, or 2.1 s.
    std::vector<float> x(static_cast<std::size_t>(0.4 * k_rate * static_cast<double>(k_line.size())) + 4800, 0.0f);
    for (std::size_t k = 0; k < k_line.size(); ++k) {
        double phase = 0;
        const auto at = static_cast<std::size_t>(0.4 * k_rate * static_cast<double>(k));
        for (std::size_t i = 0; i < static_cast<std::size_t>(0.36 * k_rate); ++i) {
            const double t = static_cast<double>(i) / k_rate;
            // The phase is summed sample by sample because the frequency keeps moving. Multiplying
            // the current frequency by t instead would make the vibrato swing wider as the note
            // goes on.
            phase += 2 * M_PI * 440 * std::pow(2.0, (k_line[k] - 69 + 0.1 * std::sin(2 * M_PI * 5 * t)) / 12) / k_rate;
            // Ramps of 10 ms at both ends avoid clicks, and 40 ms of silence follows before the
            // next note.
            x[at + i] = static_cast<float>(0.5 * std::min({1.0, t / 0.01, (0.36 - t) / 0.01}) * std::sin(phase));
        }
    }
    return x;
}

// Runs one pelk command, whose name is the first argument. The process exit code isn't looked at
// here; callers check the code inside the reply. A reply that can't be parsed fails the test and
// comes back as an empty record.
json::Record command(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"command", "pelk"};
    all.insert(all.end(), args.begin(), args.end());
    auto r = testing::run_tool("quelvor-engine", all);
    auto doc = json::parse_record(r.out);
    EXPECT_TRUE(doc) << r.out;
    return doc ? *doc : json::Record{};
}

// The members depend on their order: the pelks_ path is built from dir_, and env_ takes its value
// from pelks_. The folder is named but not created here, which the last test relies on.
class PelkCommandTool : public ::testing::Test {
protected:
    testing::TempFolder dir_;
    std::filesystem::path pelks_ = dir_ / "pelks";
    testing::EnvVar env_{"QUELVOR_PELKS_DIR", pelks_.c_str()};

    std::string wav(const char* name, std::vector<float> x) {
        const std::string path = platform::path_to_utf8((dir_ / name));
        EXPECT_TRUE(write_wav_file(path, AudioChannels{std::move(x)}, k_rate));
        return path;
    }
    // extra is pasted in before the closing brace, so it must be empty or begin with a comma, as
    // in , "how": "grid". The path goes through the JSON writer so that its special characters are
    // escaped.
    std::string cut(const std::string& path, const char* extra) {
        return R"({"source": )" + json::write(json::Value(path)) + extra + "}";
    }
};

TEST_F(PelkCommandTool, SungLineByNotesThenPlayedWithPitchLock) {
    const std::string src = wav("line.wav", sung_line());
    // The request names no method, and the state must then say "notes".
    json::Record doc = command({"pelk", cut(src, ""), "--params", R"({"slice": 3})"});
    ASSERT_EQ(doc["code"], 5) << doc.dump();
    EXPECT_EQ(doc["reply"]["cuts"], k_line.size());
    EXPECT_EQ(doc["reply"]["from"], "line");
    EXPECT_EQ(doc["params"]["slice"], 3.0);
    const std::string state = doc["state"].get<std::string>();
    const PelkState st = parse_pelk_state(state);
    ASSERT_EQ(st.slices.size(), k_line.size());
    EXPECT_EQ(st.how, "notes");
    for (std::size_t k = 0; k < k_line.size(); ++k) {
        ASSERT_TRUE(st.slices[k].pitch) << k;
        // The tolerance of 0.2 semitones is twice the vibrato's swing of 0.1.
        EXPECT_NEAR(*st.slices[k].pitch, k_line[k], 0.2) << k;
        EXPECT_NEAR(st.slices[k].s, 0.4 * static_cast<double>(k), 0.035) << k;
    }
    // Stored in the slicer folder as a 24-bit WAV, normalised to 0.89.
    ASSERT_TRUE(st.source);
    EXPECT_EQ(std::filesystem::path(*st.source).parent_path(), pelks_);
    qhost::Audio stored;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(*st.source, stored, err)) << err;
    float peak = 0;
    for (float v : stored.channels[0]) peak = std::max(peak, std::fabs(v));
    // The line was generated with a peak of about 0.5, so reading 0.89 shows that a gain of about
    // 1.78 was applied.
    EXPECT_NEAR(peak, 0.89f, 0.002f);

    // Cut 1 (sung at 60) across the keys with pitch lock: each key at its own pitch.
    std::ofstream(dir_ / "s.json") << state;
    // The three keys start a beat apart, and the check below looks for them every 24000 samples,
    // which is half a second per beat.
    std::ofstream(dir_ / "n.notes") << "0 note 60 110 0.5\n1 note 64 110 0.5\n2 note 55 110 0.5\n";
    const std::string out = platform::path_to_utf8((dir_ / "out.wav"));
    auto r = testing::run_tool("quelvor-engine", {"render", "pelk", "--state", "@" + platform::path_to_utf8((dir_ / "s.json")), "--notes",
                                                  platform::path_to_utf8((dir_ / "n.notes")), "--params",
                                                  R"({"keymap": 2, "slice": 1, "pitch_lock": 1, "comp": 0})",
                                                  "--seconds", "1.5", "--tail", "0", "--out", out});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    qhost::Audio a;
    ASSERT_TRUE(qhost::read_wav(out, a, err)) << err;
    const int keys[] = {60, 64, 55};
    for (int k = 0; k < 3; ++k) {
        const auto at = static_cast<std::size_t>(k * 24000);
        // Measures from about 40 to 200 ms after each key starts, clear of the onset and well
        // before the next key.
        const double hz = testing::crossing_hz(a.channels[0], at + 1900, at + 9600, k_rate);
        const double want = 440 * std::pow(2.0, (keys[k] - 69) / 12.0);
        // A zero here would make the logarithm below meaningless, so the test stops first.
        ASSERT_GT(hz, 0) << keys[k];
        EXPECT_NEAR(1200 * std::log2(hz / want), 0.0, 10.0) << "key " << keys[k];
    }
}

TEST_F(PelkCommandTool, ClicksByTransientsAndAGrid) {
    std::vector<float> x(static_cast<std::size_t>(1.6 * k_rate), 0.0f);
    std::uint32_t s = 5;
    for (int c = 0; c < 5; ++c)
        for (std::size_t i = 0; i < 4800; ++i) {
            // A xorshift generator, whose seed must not be zero or it would stay at zero. The
            // modulo then maps each value to the range -1 to 1.
            s ^= s << 13; s ^= s >> 17; s ^= s << 5;
            // Bursts start every 14400 samples (0.3 s) and decay with a time constant of 500
            // samples, about 10 ms, so each has faded out long before the next.
            x[static_cast<std::size_t>(c) * 14400 + i] =
                0.7f * std::exp(-static_cast<float>(i) / 500.0f) * (static_cast<float>(s % 2001) / 1000.0f - 1.0f);
        }
    const std::string clicks = wav("clicks.wav", x);
    json::Record doc = command({"pelk", cut(clicks, R"(, "how": "transients")")});
    ASSERT_EQ(doc["code"], 5) << doc.dump();
    PelkState st = parse_pelk_state(doc["state"].get<std::string>());
    ASSERT_EQ(st.slices.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_NEAR(st.slices[k].s, 0.3 * static_cast<double>(k), 0.004) << k;

    // A grid of half beats at 100 bpm on a steady tone: 0.3 s cells.
    std::vector<float> tone(static_cast<std::size_t>(1.5 * k_rate));
    // A steady tone has no onsets inside it, so the cuts have to come from the grid. Its 1.5 s
    // hold exactly five cells.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 220 * static_cast<double>(i) / k_rate));
    doc = command({"pelk", cut(wav("tone.wav", tone), R"(, "how": "grid", "grid": 0.5, "bpm": 100)")});
    ASSERT_EQ(doc["code"], 5) << doc.dump();
    st = parse_pelk_state(doc["state"].get<std::string>());
    ASSERT_EQ(st.slices.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(st.slices[k].s, 0.3 * static_cast<double>(k), 0.002) << k;
        // The ends must sit on the grid lines almost exactly, while a start may be up to 2 ms away
        // from its line.
        EXPECT_NEAR(st.slices[k].e, 0.3 * static_cast<double>(k + 1), 1e-9) << k;
    }
}

TEST_F(PelkCommandTool, AnErrorLeavesStateAndParameters) {
    const std::string state = R"({"source":"/nowhere.wav","from":"x","how":"grid","slices":[{"s":0.0,"e":0.5}]})";
    // The method name is case-sensitive, so the capital G is enough for a refusal.
    json::Record doc = command({"pelk", R"({"how": "Grid"})", "--state", state, "--params", R"({"slice": 0, "level_db": -3})"});
    EXPECT_EQ(doc["code"], 255);
    EXPECT_EQ(doc["error"], "unknown how 'Grid': notes, transients, grid");
    // The state is compared as text, so even rewriting the same content with other spacing would
    // fail.
    EXPECT_EQ(doc["state"], state);
    EXPECT_EQ(doc["params"]["level_db"], -3.0);
    // Cuts count from 0, so index 1 is just past the end of a state with one slice.
    doc = command({"pelk_slice", R"({"slice": 1})", "--state", state});
    EXPECT_EQ(doc["code"], 255);
    EXPECT_EQ(doc["error"], "no cut 1: this Pelk has 1 (0 to 0)");
    EXPECT_EQ(doc["state"], state);
    // Neither refused command may have created the slicer folder.
    EXPECT_FALSE(std::filesystem::exists(pelks_));
}

}  // namespace
}  // namespace quelvor
