/*
 * Runs whole builds on synthesized takes in a temporary folder and checks the returned manifest
 * and report, and in places the files on disk. Takes are written as FLAC and registered in a
 * recipe through the fixture before the build, so the expected counts follow from the pitch,
 * length and loudness of the notes. The cases go from folders that must fail, over one note and
 * marked notes, to two takes with loops and the self-check.
 */
#include "dsp/sampled/recording/build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dsp/sampled/instrument_library.h"
#include "dsp/sampled/recording/recipe.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/flac_writer.h"
#include "services/settings/files.h"

namespace quelvor {
namespace {
namespace fs = std::filesystem;

// The process id keeps test runs in parallel processes apart; wiping the folder before and after
// keeps a test from seeing files of an earlier one.
struct BuildFolder : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("quelvor-build-" + std::to_string(quelvor::platform::process_id()));
    fs::path inst = dir / "my-keys";
    void SetUp() override { fs::remove_all(dir); }
    void TearDown() override { fs::remove_all(dir); }

    // The take count makes the input file name unique, since adding a take extends the recipe. A
    // failing ASSERT leaves just this helper, so the test body still goes on to build.
    void add(Recipe& r, const testing::TakeWriter& w, std::vector<std::string> dynamics = {}) {
        const fs::path file = dir / ("in-" + std::to_string(r.takes.size()) + ".flac");
        ASSERT_TRUE(write_flac(file, {w.samples}, 48000));
        ASSERT_TRUE(add_recording_take(inst, r, file, dynamics));
    }
};

TEST_F(BuildFolder, RefusesFoldersWithoutNotes) {
    fs::create_directories(inst / "samples");
    auto none = build_from_recording(inst);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), platform::path_to_utf8(inst) + " was not made from a recording");
    // Stands for a sample of an earlier build. It must survive the failures below, because the
    // build clears samples after notes are found.
    std::ofstream(inst / "samples" / "keep.flac") << "x";
    Recipe r{.name = "Empty"};
    ASSERT_TRUE(replace_file(inst / "recording.json", write_recipe(r)));
    auto empty = build_from_recording(inst);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), "No single notes found. Play one note at a time with a short gap between them.");
    testing::TakeWriter quiet;
    quiet.silence(2.0);
    add(r, quiet);
    EXPECT_FALSE(build_from_recording(inst));
    EXPECT_TRUE(fs::exists(inst / "samples" / "keep.flac"));
    // Broken JSON must be reported with its position.
    std::ofstream(inst / "recording.json") << "{";
    EXPECT_NE(build_from_recording(inst).error().find("line"), std::string::npos);
}

TEST_F(BuildFolder, OneNoteMakesThreeLayersAroundIt) {
    Recipe r{.name = "One", .family = "keys", .license = "CC0-1.0"};
    testing::TakeWriter w;
    w.silence(0.3);
    w.sine(61, 0.8, 0.2f);
    w.silence(0.3);
    add(r, w, {"soft", "hard"});  // two words for one note: ignored
    auto built = build_from_recording(inst);
    ASSERT_TRUE(built) << built.error();
    const Manifest& m = built->manifest;
    EXPECT_EQ(m.id, "my-keys");
    // 0.3 + 0.8 + 0.3 is 1.4 s, printed as 1.
    EXPECT_EQ(m.about, "Made from 1 note in a 1 s recording.");
    EXPECT_EQ(m.range, (std::array<std::uint8_t, 2>{56, 66}));
    EXPECT_EQ(m.made.at("takes"), "1");
    EXPECT_EQ(m.articulations[0].name, "Sustain");
    const json::Value& rep = built->report;
    EXPECT_EQ(rep["dynamics"]["layers"], json::Value::array({"soft", "medium", "hard"}));
    EXPECT_EQ(rep["dynamics"]["invented"], json::Value::array({"soft", "medium"}));
    // Four notes are needed to try shaping values and three for the check.
    EXPECT_TRUE(rep["shaping"]["tried"].empty());
    EXPECT_TRUE(rep["check"].empty());
    EXPECT_EQ(rep["score"], (json::Value{{"strong", 0}, {"good", 0}, {"weak", 0}}));
    // Note 61 spans keys 56 to 66, and filler roots at least 3 semitones away land on 57 and 64: 3
    // zones of 3 layers give 9 slots, 1 recorded and 8 filled.
    EXPECT_EQ(rep["zones"], 3);
    EXPECT_EQ(rep["recorded_slots"], 1);
    EXPECT_EQ(rep["filled_slots"], 8);
    EXPECT_EQ(rep["problems"], json::Value::array());
    EXPECT_TRUE(fs::exists(inst / "samples" / "Cs4_soft_1.flac"));
    EXPECT_TRUE(fs::exists(inst / "samples" / "Cs4_hard_1.flac"));
    // the loudest sample peaks at 0.5
    float loudest = -200.0f;
    for (const auto& z : m.articulations[0].zones)
        for (const auto& l : z.layers)
            for (const auto& s : l.rr) loudest = std::max(loudest, *s.peak_db);
    EXPECT_NEAR(loudest, -6.0f, 0.05f);
    // written files equal what was returned
    auto reread = load_manifest(inst);
    ASSERT_TRUE(reread) << reread.error();
    EXPECT_EQ(reread->articulations, m.articulations);
    std::ifstream in(inst / "report.json");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(json::parse(text.str()).value(), rep);
}

// A marking is read trimmed of any Unicode white space and in any letter case.
// Two equally loud notes marked soft and hard make two layers; unmarked they
// make one heard layer and two invented ones.
TEST_F(BuildFolder, MarkingsAreTrimmedAndLowerCased) {
    const std::pair<std::vector<std::string>, std::size_t> cases[] = {
        {{"soft", "hard"}, 2},
        {{" SOFT\u00a0", "\u3000Hard\u2003"}, 2},
        {{"Piano", "FORTE"}, 2},
        {{"so ft", "hard"}, 3},  // one word that is no marking: the take counts as unmarked
    };
    for (const auto& [words, layers] : cases) {
        // A fresh folder for each case, so takes don't add up.
        fs::remove_all(inst);
        Recipe r{.name = "Two"};
        testing::TakeWriter w;
        w.silence(0.3);
        w.sine(60, 0.8, 0.2f);
        w.silence(0.4);
        w.sine(64, 0.8, 0.2f);
        w.silence(0.3);
        add(r, w, words);
        auto built = build_from_recording(inst);
        ASSERT_TRUE(built) << built.error();
        // Hard is planned at least 3 dB above soft even at equal level, and that gap is below the
        // 8 dB that would add a middle layer, so marked notes give 2.
        EXPECT_EQ(built->report["dynamics"]["layers"].size(), layers) << words[0];
    }
}

TEST_F(BuildFolder, SeveralTakesLayersLoopsAndTheCheck) {
    Recipe r{.name = "Strings"};
    testing::TakeWriter soft, loud;
    soft.silence(0.3);
    loud.silence(0.3);
    for (int n : {48, 55, 60, 67}) {
        soft.sine(n, 2.5, 0.05f);
        soft.silence(0.4);
        loud.sine(n, 2.5, 0.4f);
        loud.silence(0.4);
    }
    // A second loud C4 lands in the same slot as the first and gives it two alternates.
    loud.sine(60, 2.5, 0.4f);
    loud.silence(0.4);
    add(r, soft);
    add(r, loud);
    auto built = build_from_recording(inst);
    ASSERT_TRUE(built) << built.error();
    const json::Value& rep = built->report;
    EXPECT_EQ(rep["takes"], 2);
    ASSERT_EQ(rep["notes"].size(), 9u);
    // Notes run take by take: the four soft ones sit at 0 to 3, so index 4 opens the second take,
    // counted from 1 in the report.
    EXPECT_EQ(rep["notes"][4]["take"], 2);
    EXPECT_EQ(rep["dynamics"]["layers"].size(), 3u);  // 18 dB apart: an invented middle layer
    EXPECT_EQ(rep["dynamics"]["invented"], json::Value::array({"medium"}));
    EXPECT_EQ(rep["shaping"]["tried"].size(), 3u);
    EXPECT_EQ(rep["check"].size(), 9u);
    EXPECT_EQ(built->manifest.articulations[0].name, "Sustain");
    // Notes of 2.5 s are past the one second needed for a loop search.
    EXPECT_GE(rep["loops"].get<int>(), 8);
    EXPECT_TRUE(rep["holds"].get<bool>());
    // C4 hard: the two loud C4s alternate
    const auto& zones = built->manifest.articulations[0].zones;
    auto c4 = std::find_if(zones.begin(), zones.end(), [](const Zone& z) { return z.root == 60; });
    ASSERT_NE(c4, zones.end());
    EXPECT_EQ(c4->layers.back().rr.size(), 2u);
    EXPECT_TRUE(c4->layers.back().rr[0].loop_frames.has_value());
    EXPECT_EQ(rep["problems"], json::Value::array());
    auto entry = build_instrument_entry(inst, built->manifest);
    EXPECT_EQ(entry.problems, 0u);
}

}  // namespace
}  // namespace quelvor
