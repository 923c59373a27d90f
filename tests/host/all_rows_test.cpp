// Every plug-in row of Quelvor-all.clap whose built-in is in the factory
// activates and plays through the real CLAP surface: finite output, no
// allocation or lock on the audio thread; rows still waiting for their
// built-in refuse to activate instead of crashing the host.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builtin/builtin.h"
#include "dsp/pelk/pelk_state.h"
#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/wav_writer.h"
#include "test_support/program_run.h"

namespace {

namespace qt = quelvor::platform::testing;
using Args = std::vector<std::string>;

const std::string k_host = quelvor::platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" /
                                                           qt::executable_name("quelvor-host"));
const std::string k_all = QUELVOR_BINARY_DIR "/plugins/Quelvor-all.clap";

struct Output {
    int code;
    std::string text;  // standard output
    std::string err;
};

Output run(const Args& args) {
    Args argv{k_host};
    argv.insert(argv.end(), args.begin(), args.end());
    qt::ProgramOutput r = qt::run_captured(argv);
    EXPECT_TRUE(r.started) << k_host;
    return {r.exit_code, std::move(r.out), std::move(r.err)};
}

TEST(AllRows, EveryBuiltRowPlaysRealTimeSafely) {
    quelvor::platform::set_environment_variable("QUELVOR_KITS_DIR", std::string(QUELVOR_BINARY_DIR "/kits"));  // the drum sampler plays the built starter kit
    quelvor::platform::set_environment_variable("QUELVOR_INSTRUMENTS_DIR", std::string(QUELVOR_BINARY_DIR "/instruments"));  // the sampled player, the built instruments
    Output probe = run({"probe", k_all, "--no-create"});
    ASSERT_EQ(probe.code, 0) << probe.err;
    auto j = nlohmann::json::parse(probe.text);
    ASSERT_EQ(j["plugin_count"], 50);
    std::string notes = ::testing::TempDir() + "all-rows.notes";
    {
        FILE* f = std::fopen(notes.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0 note 60 100 0.4\n0 note 36 100 0.4\n", f);
        std::fclose(f);
    }
    // The slicers play cuts of a recording: four tone bursts, one cut each.
    std::string slicer_state[2];
    {
        const std::string wav = ::testing::TempDir() + "all-rows-bursts.wav";
        quelvor::AudioChannels ch(1, std::vector<float>(48000));
        for (std::size_t i = 0; i < ch[0].size(); ++i)
            ch[0][i] = 0.5f * static_cast<float>(std::sin(0.02 * static_cast<double>(i) * (1 + i / 12000)));
        ASSERT_TRUE(quelvor::write_wav_file(wav, ch, 48000).has_value());
        quelvor::PelkState st;
        st.source = wav;
        for (int c = 0; c < 4; ++c) st.slices.push_back({0.25 * c, 0.25 * c + 0.25, std::nullopt, 0, 0, false, ""});
        const char* ids[2] = {"pelk", "thessow"};
        for (int k = 0; k < 2; ++k) {
            slicer_state[k] = ::testing::TempDir() + "all-rows-" + ids[k] + ".state";
            nlohmann::json doc = {{"format", "quelvor-plugin"}, {"version", 1},
                                  {"plugin", std::string("com.quelvor.") + ids[k]},
                                  {"params", nlohmann::json::object()}, {"state", quelvor::pelk_state_json(st)}};
            FILE* f = std::fopen(slicer_state[k].c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fputs(doc.dump().c_str(), f);
            std::fclose(f);
        }
    }
    int played = 0;
    for (const auto& p : j["plugins"]) {
        std::string id = p["id"];
        std::string row = id.substr(std::string("com.quelvor.").size());
        // A note and an input tone, so instruments and effects both have something to do.
        Args args{"render", k_all, "--id", id, "--notes", notes, "--seconds", "0.3", "--block", "256",
                  "--input-sine", "220", "--rt-check", "--out", qt::null_device()};
        if (row == "gurnick" || row == "sampled") args.push_back("--offline");  // their samples load before the first block
        if (row == "pelk" || row == "thessow")
            args.insert(args.end(), {"--offline", "--state-in", slicer_state[row == "pelk" ? 0 : 1]});
        Output r = run(args);
        if (quelvor::builtin_is_pending(row)) {
            EXPECT_NE(r.code, 0) << row << " should refuse to activate";
            continue;
        }
        ASSERT_EQ(r.code, 0) << row << ": " << r.err;
        auto rep = nlohmann::json::parse(r.text);
        EXPECT_TRUE(rep["finite"].get<bool>()) << row;
        if (rep["rt"]["available"].get<bool>()) {
            EXPECT_EQ(rep["rt"]["allocations"], 0) << row;
            EXPECT_EQ(rep["rt"]["frees"], 0) << row;
            EXPECT_EQ(rep["rt"]["locks"], 0) << row;
        }
        bool note_effect = false;
        for (const auto& f : p["features"]) note_effect = note_effect || f == "note-effect";
        if (note_effect) EXPECT_FALSE(rep["output_events"].empty()) << row << " played no notes";
        else EXPECT_GT(rep["peak"].get<double>(), 0.0) << row << " made no sound";
        ++played;
    }
    EXPECT_GE(played, 30);
    // The host writes devices in place, never renames over them.
    const auto null_status = quelvor::platform::file_status(qt::null_device());
    ASSERT_TRUE(null_status);
    EXPECT_EQ(null_status->kind, quelvor::platform::FileKind::other);
}

// Table automation in a host whose audio thread keeps real time while its
// main thread builds the tables: the audio thread never builds, frees or
// locks for one, however far the automation has moved on.
TEST(AllRows, ThreadedTableAutomationStaysRealTimeSafe) {
    std::string notes = ::testing::TempDir() + "tables.notes";
    {
        FILE* f = std::fopen(notes.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("0 note 60 100 4\n0 note 64 100 4\n", f);
        std::fclose(f);
    }
    Args args;
    for (int i = 0; i < 16; ++i) {
        const std::string beat = std::to_string(i * 0.25);
        args.insert(args.end(), {"--param", "osc1_table=" + std::to_string((i * 37 + 11) % 160) + "@" + beat});
        args.insert(args.end(), {"--param", "osc2_table=" + std::to_string((i * 53 + 29) % 160) + "@" + beat});
    }
    args.insert(args.begin(), {"render", k_all, "--id", "com.quelvor.vasp", "--notes", notes, "--seconds", "2",
                               "--out", qt::null_device(), "--threaded", "--realtime", "--rt-check"});
    Output r = run(args);
    ASSERT_EQ(r.code, 0) << r.err;
    auto j = nlohmann::json::parse(r.text);
    EXPECT_TRUE(j["finite"].get<bool>());
    EXPECT_GT(j["peak"].get<double>(), 0.01);
    if (!j["rt"]["available"].get<bool>())
        GTEST_SKIP() << "a sanitizer build: the sanitizer owns operator new and the locks";
    EXPECT_EQ(j["rt"]["allocations"], 0);
    EXPECT_EQ(j["rt"]["frees"], 0);
    EXPECT_EQ(j["rt"]["locks"], 0);
}

}  // namespace
