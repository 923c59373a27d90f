// The analog synth through both tools: quelvor-host on Quelvor-all.clap and
// quelvor-engine render. The probe lists its choice labels; a note list plays
// the default patch; bend, the mod wheel and pressure move the sound;
// controllers 120 and 123 stop it; the sequencer's onsets sit on the 1/16 grid
// of the song position, also from a start in the middle of a bar.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "wav.h"

#include "files/utf8_path.h"
#include "os/process.h"
#include "test_support/program_run.h"

namespace {

namespace fs = std::filesystem;

namespace qt = quelvor::platform::testing;
using Args = std::vector<std::string>;

std::string tool(const char* name) {
    return quelvor::platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name(name));
}
const std::string k_host = tool("quelvor-host");
const std::string k_engine = tool("quelvor-engine");
const std::string k_all = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";

// Runs `argv`; answers its standard output, with its standard error in `err`.
std::string run(const Args& argv, int& code, std::string* err = nullptr) {
    qt::ProgramOutput r = qt::run_captured(argv);
    EXPECT_TRUE(r.started) << argv.front();
    code = r.exit_code;
    if (err) *err = std::move(r.err);
    return std::move(r.out);
}

class VintrelTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vintrel-" + std::to_string(quelvor::platform::process_id()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Left channel of a render by the host (engine = false) or the engine tool.
    std::vector<float> render(bool engine, const std::string& notes, const Args& extra) {
        std::string list = quelvor::platform::path_to_utf8((dir / "in.notes")), wav = quelvor::platform::path_to_utf8((dir / "out.wav"));
        std::ofstream(dir / "in.notes") << notes;
        Args argv = engine ? Args{k_engine, "render", "vintrel", "--notes", list, "--out", wav}
                           : Args{k_host, "render", k_all, "--id", "com.quelvor.vintrel", "--notes", list,
                                  "--out", wav, "--block", "256"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        int code = 0;
        std::string tool_err;
        std::string out = run(argv, code, &tool_err);
        EXPECT_EQ(code, 0) << argv.front() << "\n" << tool_err << out;
        report = nlohmann::json::parse(out, nullptr, false);
        qhost::Audio a;
        std::string err;
        EXPECT_TRUE(qhost::read_wav(wav, a, err)) << err;
        return a.channels.empty() ? std::vector<float>{} : a.channels[0];
    }
    fs::path dir;
    nlohmann::json report;  // the tool's report of the last render
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(s / static_cast<double>(to - from)) : 0.0;
}

// Ratio of the first difference's level to the signal's: rises with the upper harmonics.
double brightness(const std::vector<float>& x, std::size_t from, std::size_t to) {
    double d = 0;
    for (std::size_t i = from + 1; i < to; ++i) d += static_cast<double>(x[i] - x[i - 1]) * (x[i] - x[i - 1]);
    return std::sqrt(d / static_cast<double>(to - from)) / rms(x, from, to);
}

// Fundamental by autocorrelation over [from, from + 4096), 40 to 1000 Hz at 48 kHz.
double pitch_hz(const std::vector<float>& x, std::size_t from) {
    std::size_t best = 0;
    double best_c = -1e30;
    for (std::size_t lag = 48; lag < 1200; ++lag) {
        double c = 0;
        for (std::size_t i = from; i < from + 4096; ++i) c += static_cast<double>(x[i]) * x[i + lag];
        if (c > best_c) {
            best_c = c;
            best = lag;
        }
    }
    return 48000.0 / static_cast<double>(best);
}

TEST_F(VintrelTools, ProbeListsTheChoiceLabels) {
    int code = 0;
    auto text = run({k_host, "probe", k_all, "--only", "com.quelvor.vintrel"}, code);
    ASSERT_EQ(code, 0) << text;
    auto j = nlohmann::json::parse(text);
    const auto& params = j["plugins"][0]["params"];
    ASSERT_EQ(params.size(), 195u);
    int enums = 0;
    std::map<std::string, nlohmann::json> by_name;
    for (const auto& p : params)
        if (p.contains("labels")) {
            ++enums;
            by_name[p["name"]] = p["labels"];
        }
    EXPECT_EQ(enums, 36);
    EXPECT_EQ(by_name["OSC3 Wave"], nlohmann::json({"triangle", "sharktooth", "saw", "square", "wide pulse", "narrow pulse"}));
    EXPECT_EQ(by_name["Slope"], nlohmann::json({"6", "12", "18", "24"}));
    EXPECT_EQ(by_name["Sub Octave"], nlohmann::json({"-1", "-2"}));
    EXPECT_EQ(by_name["Arp Mode"], nlohmann::json({"up", "down", "up down", "order", "random"}));
}

TEST_F(VintrelTools, NotesPlayAndControllersMoveAndStopTheSound) {
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "quelvor-engine" : "quelvor-host");
        const Args tail = engine ? Args{"--seconds", "2"} : Args{"--seconds", "2", "--rt-check"};
        auto plain = render(engine, "0 note 48 100 3.5\n", tail);
        ASSERT_GE(plain.size(), 96000u);
        EXPECT_GT(rms(plain, 4800, 48000), 0.02);
        if (!engine && report.is_object() && report["rt"]["available"].get<bool>()) {
            EXPECT_EQ(report["rt"]["allocations"], 0);
            EXPECT_EQ(report["rt"]["locks"], 0);
        }
        double base = pitch_hz(plain, 24000);
        EXPECT_NEAR(base, 130.8, 3.0);
        // A full bend raises the note by two semitones.
        auto bent = render(engine, "0 note 48 100 3.5\n0 bend 16383\n", tail);
        EXPECT_NEAR(pitch_hz(bent, 24000) / base, std::exp2(2.0 / 12.0), 0.02);
        // The wheel brings in the default vibrato: the pitch wobbles.
        auto wheel = render(engine, "0 note 48 100 3.5\n0 cc 1 127\n", tail);
        double lo = 1e9, hi = 0;
        for (std::size_t at = 24000; at < 90000; at += 2400) {
            double f = pitch_hz(wheel, at);
            lo = std::min(lo, f);
            hi = std::max(hi, f);
        }
        EXPECT_GT(hi / lo, 1.004);
        // Pressure routed to the cutoff brightens the note.
        Args pressure_route = tail;
        if (engine)
            pressure_route.insert(pressure_route.end(), {"--params", R"({"mod2_src":10,"mod2_dst":3,"mod2_amount":0.6})"});
        else
            pressure_route.insert(pressure_route.end(), {"--param", "Mod2 Src=10", "--param", "Mod2 Dst=3", "--param",
                                                         "Mod2 Amount=0.6"});
        auto dull = render(engine, "0 note 48 100 3.5\n", pressure_route);
        auto bright = render(engine, "0 note 48 100 3.5\n0 pressure 127\n", pressure_route);
        EXPECT_GT(brightness(bright, 24000, 90000), brightness(dull, 24000, 90000) * 1.3);
        // All sound off and all notes off release the held note.
        for (const char* c : {"120", "123"}) {
            auto stopped = render(engine, std::string("0 note 48 100 3.5\n1 cc ") + c + " 0\n", tail);
            EXPECT_LT(rms(stopped, 72000, 96000), 1e-4) << c;
            EXPECT_GT(rms(plain, 72000, 96000), 0.02);
        }
    }
}

// Onsets after silence, in frames.
std::vector<std::size_t> onsets(const std::vector<float>& x) {
    std::vector<std::size_t> out;
    std::size_t quiet = 1000;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 0.01f) {
            if (quiet >= 600) out.push_back(i);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return out;
}

TEST_F(VintrelTools, SequencerLocksToTheSixteenthGridOfTheSongPosition) {
    const Args params_json{"--params", R"({"seq_on":1,"aenv_attack_ms":0,"aenv_release_ms":2,"mod1_amount":0})"};
    const Args params_host{"--param", "Seq On=1",       "--param", "Aenv Attack=0",
                           "--param", "Aenv Release=2", "--param", "Mod1 Amount=0"};
    for (bool engine : {false, true}) {
        for (double start_beat : {0.0, 0.3, 5.55}) {
            SCOPED_TRACE(std::string(engine ? "quelvor-engine" : "quelvor-host") + " from beat " + std::to_string(start_beat));
            Args extra{"--seconds", "1.5", "--tempo", "120", "--start-beat", std::to_string(start_beat)};
            const Args& params = engine ? params_json : params_host;
            extra.insert(extra.end(), params.begin(), params.end());
            auto out = render(engine, "0 note 60 100 2.5\n", extra);
            auto on = onsets(out);
            ASSERT_GE(on.size(), 10u);
            const auto start = static_cast<std::int64_t>(std::llround(start_beat * 0.5 * 48000));
            for (std::size_t k = 0; k < on.size(); ++k) {
                // Song position of the onset, less the 24-sample latency and the attack.
                std::int64_t song = start + static_cast<std::int64_t>(on[k]);
                std::int64_t off_grid = song % 6000;
                EXPECT_GE(off_grid, 0) << k;
                EXPECT_LE(off_grid, 60) << k << " at " << on[k];
            }
            // The first onset is the first grid step at or after the start.
            std::int64_t first_step = (start + 5999) / 6000 * 6000;
            EXPECT_NEAR(static_cast<double>(start + static_cast<std::int64_t>(on[0])), static_cast<double>(first_step), 60.0);
        }
    }
}

}  // namespace

namespace {

// The audition of a sequence preset plays its pattern on the grid.
TEST_F(VintrelTools, PresetAuditionPlaysThePattern) {
    std::string wav = quelvor::platform::path_to_utf8((dir / "seq.wav"));
    int code = 0;
    std::string out = run({k_engine, "render", "vintrel", "--preset", "berlin night train", "--out", wav, "--note", "48",
                           "--seconds", "2", "--hold", "2", "--tempo", "120"},
                          code);
    ASSERT_EQ(code, 0) << out;
    auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["preset"], "Berlin Night Train");
    EXPECT_TRUE(j["finite"].get<bool>());
    qhost::Audio a;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(wav, a, err)) << err;
    // Sixteen steps of 1/16 in two seconds at 120 bpm; the octave jumps show as
    // pitch changes between steps 1 and 2.
    double first = pitch_hz(a.channels[0], 600), second = pitch_hz(a.channels[0], 6600);
    EXPECT_NEAR(second / first, 2.0, 0.1);
    // Without --note a bass plays two octaves below middle C, where it was voiced.
    ASSERT_EQ(run({k_engine, "render", "vintrel", "--preset", "Acid Wire", "--out", wav, "--seconds", "1", "--hold", "1"}, code).empty(),
              false);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(qhost::read_wav(wav, a, err)) << err;
    EXPECT_NEAR(pitch_hz(a.channels[0], 12000), 65.41, 1.5);
    std::string tool_err;
    run({k_engine, "render", "vintrel", "--preset", "qq", "--out", wav}, code, &tool_err);
    EXPECT_NE(tool_err.find("no Vintrel preset 'qq'"), std::string::npos) << tool_err;
    EXPECT_EQ(code, 1);
}

}  // namespace
