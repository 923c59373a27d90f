/*
 * Runs the recording commands by name against a library in a temporary folder, which an
 * environment variable points them to. A test writes FLAC takes of sine notes, passes their paths
 * as JSON arguments, then checks the reply or error text and what lies on disk. The disk checks
 * matter as much as the replies: a failed build has to leave the earlier instrument byte for byte,
 * and a finished one no hidden folder beside it.
 */
#include "commands/sampled/recording_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/recording/recording_fixture.h"
#include "files/file_status.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "services/audio/flac_writer.h"
#include "services/paths/paths.h"
#include "support/test_env.h"

namespace quelvor {
namespace {
namespace fs = std::filesystem;

// Members are built in the order they are declared, so `temp` has to stay first: both `library`
// and `env` take their path from it.
struct RecordingCommands : ::testing::Test {
    testing::TempDir temp{"quelvor-rec-cmd"};
    fs::path library = temp.path() / "lib";
    testing::EnvVar env{"QUELVOR_INSTRUMENTS_DIR", (temp.path() / "lib").c_str()};

    // Writes one take and returns its path. Silence opens it and follows every note, because the
    // build finds notes by the gaps between them. Two notes give 0.3 + 2 * (1.5 + 0.4) = 4.1
    // seconds. The rate goes to the writer before any sound is added and again to the FLAC file,
    // and the two have to agree or pitch and length would shift.
    fs::path take(const std::string& file, std::initializer_list<int> notes, float amp = 0.3f, std::uint32_t rate = 48000) {
        testing::TakeWriter w;
        w.rate = rate;
        w.silence(0.3);
        for (int n : notes) {
            w.sine(n, 1.5, amp);
            w.silence(0.4);
        }
        const fs::path p = temp.path() / file;
        EXPECT_TRUE(write_flac(p, {w.samples}, rate));
        return p;
    }
    CommandOutcome run(std::string_view name, json::Value args) { return run_recording_command(name, args); }
};

TEST_F(RecordingCommands, StartGrowAndReport) {
    // The file name has two extensions and loses the last one alone: "cello_take.wav" becomes the
    // id "cello-take-wav" and the name "Cello Take Wav". The dynamics hold a number between two
    // equal words, to see what of the list reaches the recipe.
    auto made = run("sampled_from_recording", {{"path", platform::path_to_utf8(take("cello_take.wav.flac", {48, 55}))}, {"dynamics", json::Value::array({"soft", 3, "soft"})}});
    ASSERT_TRUE(made.is_reply()) << made.error_text();
    const fs::path folder = library / "cello-take-wav";
    EXPECT_EQ(made.value()["folder"], platform::path_to_utf8(folder));
    EXPECT_EQ(made.value()["instrument"]["name"], "Cello Take Wav");
    // The take is stored inside the instrument as a numbered source, next to the recipe, the
    // manifest, the report and the samples. Later rebuilds read it from there.
    for (const char* f : {"recording.json", "source/take-01.flac", "instrument.json", "report.json", "samples"})
        EXPECT_TRUE(fs::exists(folder / f)) << f;
    EXPECT_EQ(made.value()["report"]["id"], "cello-take-wav");
    // The reply carries the same report that was saved, so a later "sampled_recording_report" can
    // answer from the file.
    EXPECT_EQ(json::parse(testing::file_bytes(folder / "report.json")).value(), made.value()["report"]);
    EXPECT_EQ(made.value()["report"]["notes"].size(), 2u);
    // Finding the two words side by side shows that the number 3 was dropped while the repeated
    // "soft" was kept. The search includes the line break and the indent, so it also depends on
    // how the recipe is laid out.
    EXPECT_NE(testing::file_bytes(folder / "recording.json").find("\"soft\",\n        \"soft\""), std::string::npos);

    // a second take at 44.1 kHz grows it
    auto grown = run("sampled_recording_add", {{"instrument", "Cello Take Wav"}, {"path", platform::path_to_utf8(take("b.flac", {60, 67}, 0.3f, 44100))}});
    ASSERT_TRUE(grown.is_reply()) << grown.error_text();
    EXPECT_EQ(grown.value()["report"]["takes"], 2);
    // Notes of both takes count: 48 and 55 from the first, 60 and 67 from the second.
    EXPECT_EQ(grown.value()["report"]["notes"].size(), 4u);
    // The report names the instrument's final place, not the hidden folder a build works in.
    EXPECT_EQ(grown.value()["report"]["dir"], platform::path_to_utf8(folder));
    EXPECT_TRUE(fs::exists(folder / "source/take-02.flac"));
    auto manifest = load_manifest(folder);
    ASSERT_TRUE(manifest) << manifest.error();
    EXPECT_EQ(manifest->id, "cello-take-wav");
    // The manifest keeps the count as text, where the report has the number 2.
    EXPECT_EQ(manifest->made.at("takes"), "2");

    // Looked up by id here, by display name in the add above; both reach the same instrument.
    auto report = run("sampled_recording_report", {{"instrument", "cello-take-wav"}});
    ASSERT_TRUE(report.is_reply());
    EXPECT_EQ(report.value()["report"], grown.value()["report"]);
    // A leading dot marks the hidden build folders, so none may be left once the commands are
    // done.
    for (const auto& entry : fs::directory_iterator(library)) EXPECT_NE(platform::path_to_utf8(entry.path().filename())[0], '.');
}

TEST_F(RecordingCommands, FailedRebuildKeepsTheEarlierInstrument) {
    ASSERT_TRUE(run("sampled_from_recording", {{"path", platform::path_to_utf8(take("a.flac", {57}))}, {"name", "Keys"}}).is_reply());
    const fs::path folder = library / "keys";
    // Both files are read before anything is damaged, to compare bytes rather than mere presence
    // later.
    const std::string recipe = testing::file_bytes(folder / "recording.json"), inst = testing::file_bytes(folder / "instrument.json");
    // a broken earlier take makes every rebuild fail
    const std::string good_take = testing::file_bytes(folder / "source/take-01.flac");
    // The stream is a temporary that closes at the end of the statement, so the damaged take is on
    // disk before the command runs.
    std::ofstream(folder / "source/take-01.flac", std::ios::binary) << "broken";
    auto added = run("sampled_recording_add", {{"instrument", "keys"}, {"path", platform::path_to_utf8(take("b.flac", {60}))}});
    ASSERT_TRUE(added.is_error());
    EXPECT_EQ(testing::file_bytes(folder / "recording.json"), recipe);
    EXPECT_EQ(testing::file_bytes(folder / "instrument.json"), inst);
    // The new take was sound by itself, yet it must not stay behind: a source the recipe does not
    // list would leave folder and recipe in disagreement.
    EXPECT_FALSE(fs::exists(folder / "source/take-02.flac"));
    EXPECT_TRUE(fs::exists(folder / "samples"));

    // a replaced id is swapped only once the new take has built
    std::ofstream(folder / "source/take-01.flac", std::ios::binary) << good_take;
    auto silent = temp.path() / "silent.flac";
    // One second of zeros at 48 kHz: a valid file that decodes well but holds no note, so the
    // refusal comes from the note search and not from reading.
    ASSERT_TRUE(write_flac(silent, {std::vector<float>(48000, 0.0f)}, 48000));
    auto refused = run("sampled_from_recording", {{"path", platform::path_to_utf8(silent)}, {"name", "Keys"}});
    ASSERT_TRUE(refused.is_error());
    EXPECT_EQ(refused.error_text(), "No single notes found. Play one note at a time with a short gap between them.");
    EXPECT_EQ(testing::file_bytes(folder / "instrument.json"), inst);
    auto replaced = run("sampled_from_recording", {{"path", platform::path_to_utf8(take("c.flac", {64, 69}))}, {"name", "Keys"}});
    ASSERT_TRUE(replaced.is_reply()) << replaced.error_text();
    // Starting again under the same name replaces instead of growing: the notes are 64 and 69, the
    // earlier 57 is gone, and the count of takes is back at 1.
    EXPECT_EQ(replaced.value()["report"]["notes"].size(), 2u);
    EXPECT_EQ(load_manifest(folder)->made.at("takes"), "1");
}

TEST_F(RecordingCommands, Refusals) {
    fs::create_directories(library / "imported");
    // A manifest without a recipe beside it stands for an instrument that did not come from a
    // recording.
    ASSERT_TRUE(write_manifest(Manifest{.id = "imported", .name = "Imported"}, library / "imported"));
    const std::string one = platform::path_to_utf8(take("one.flac", {60}));
    // Each row expects the exact error text. The second also fixes an order: the missing path is
    // reported before the command finds that "imported" has no recording. In the row with the id "
    // !! " nothing usable is left of the id, and the valid name "X" does not step in for it.
    struct Case {
        const char* command;
        json::Value args;
        std::string error;
    } cases[] = {
        {"sampled_recording_add", {{"path", one}}, "missing 'instrument'"},
        {"sampled_recording_add", {{"instrument", "imported"}}, "missing 'path'"},
        {"sampled_recording_add", {{"instrument", "nothing"}, {"path", one}}, "no instrument 'nothing' in " + platform::path_to_utf8(library)},
        {"sampled_recording_add", {{"instrument", "imported"}, {"path", one}}, "that instrument was not made from a recording"},
        {"sampled_recording_report", {{"instrument", "imported"}}, "Imported was not made from a recording"},
        {"sampled_from_recording", {{"path", one}, {"name", "Imported"}}, "an instrument with the id imported already exists; choose another name"},
        {"sampled_from_recording", {{"path", one}, {"name", "X"}, {"id", " !! "}}, "the instrument needs a name"},
        {"sampled_from_recording", {{"name", "X"}}, "missing 'path'"},
    };
    for (const auto& c : cases) {
        auto r = run(c.command, c.args);
        ASSERT_TRUE(r.is_error()) << c.command << " " << c.args.dump();
        EXPECT_EQ(r.error_text(), c.error) << c.args.dump();
    }
    // a folder outside the library is never written
    const fs::path outside = temp.path() / "outside";
    ASSERT_TRUE(write_manifest(Manifest{.id = "outside", .name = "Outside"}, outside));
    // With a recipe present the folder looks like a recorded instrument, so the refusal must come
    // from where it lies and not from what it lacks.
    std::ofstream(outside / "recording.json") << R"({"name": "Outside"})";
    auto r = run("sampled_recording_add", {{"instrument", platform::path_to_utf8(outside)}, {"path", one}});
    ASSERT_TRUE(r.is_error());
    EXPECT_FALSE(fs::exists(outside / "source"));
    // a blank name falls back to the file's stem
    auto blank = run("sampled_from_recording", {{"path", one}, {"name", "   "}});
    ASSERT_TRUE(blank.is_reply()) << blank.error_text();
    EXPECT_EQ(blank.value()["instrument"]["name"], "One");
    auto wide = run("sampled_from_recording", {{"path", one}, {"name", "\u3000\u00a0"}});  // Unicode blanks only
    ASSERT_TRUE(wide.is_reply()) << wide.error_text();
    EXPECT_EQ(wide.value()["instrument"]["name"], "One");
    // beside an imported instrument of another name the id takes "-2"; the imported one stays
    auto beside = run("sampled_from_recording", {{"path", one}, {"name", "Imported!"}});
    ASSERT_TRUE(beside.is_reply()) << beside.error_text();
    // "Imported!" and "Imported" lead to the same id but are different names, so the new one moves
    // aside. The table above has the other case, where the equal name is refused.
    EXPECT_EQ(beside.value()["instrument"]["id"], "imported-2");
    EXPECT_EQ(load_manifest(library / "imported")->name, "Imported");
}

// A library that cannot be written to: the error names the folder it could
// not make. (Tests run as root, for whom a folder's permissions change
// nothing, so the library lies below a regular file, which fails for anyone.)
TEST_F(RecordingCommands, AnUnwritableLibraryIsNamed) {
    const fs::path plain = temp.path() / "plain";
    std::ofstream(plain) << "not a folder";
    const fs::path below = plain / "lib";
    // Declared after the fixture's own override, so it is destroyed before it.
    testing::EnvVar unwritable{"QUELVOR_INSTRUMENTS_DIR", below};
    auto made = run("sampled_from_recording", {{"path", platform::path_to_utf8(take("a.flac", {57}))}, {"name", "Keys"}});
    ASSERT_TRUE(made.is_error());
    // The first folder a build needs is the source folder inside the hidden ".keys.new", so that
    // is the path the message has to name.
    const std::string folder = platform::path_to_utf8(below / ".keys.new" / "source");
    EXPECT_TRUE(made.error_text().starts_with("cannot make " + folder + ": ")) << made.error_text();
    // Text beyond the prefix means the system's reason was appended; its wording differs between
    // platforms and is not compared.
    EXPECT_GT(made.error_text().size(), ("cannot make " + folder + ": ").size()) << "and the reason";
}

// An instrument whose folder name is up to the system's 255 bytes (renamed
// by hand, or made by an earlier build) grows by a take: the rebuild's and
// the swap's folders beside it are cut to fit, the folder keeps its name.
TEST_F(RecordingCommands, ATakeIsAddedToAnInstrumentOfALongName) {
    std::string accents;  // two bytes each
    // 124 letters of two bytes plus "x" and "y" make 250 bytes. The leading "x" moves the letters
    // to odd offsets, so a cut to an even length such as 240 would split one in half.
    for (int i = 0; i < 124; ++i) accents += "\xC3\xA9";
    // A hidden name of the form ".keys.new" adds five bytes: 250 then just reaches 255, while 255
    // would become 260 and has to be cut.
    const std::string names[] = {std::string(250, 'k'), "x" + accents + "y", std::string(255, 'n')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 8) + "... (" + std::to_string(name.size()) + " bytes)");
        (void)remove_folder_tree(library);  // std::filesystem's removal lists no long path under mingw
        ASSERT_TRUE(run("sampled_from_recording", {{"path", platform::path_to_utf8(take("a.flac", {57}))}, {"name", "Keys"}}).is_reply());
        const fs::path folder = library / platform::path_from_utf8(name);
        fs::rename(library / "keys", folder);

        // The rename changed the folder alone, so the display name "Keys" still finds the
        // instrument.
        auto grown = run("sampled_recording_add", {{"instrument", "Keys"}, {"path", platform::path_to_utf8(take("b.flac", {60}))}});
        EXPECT_TRUE(grown.is_reply()) << grown.error_text();
        // A plain check and a branch, not an assertion that ends the test, so the listing below
        // and the remaining names still run after a failure.
        if (grown.is_reply()) {
            EXPECT_EQ(grown.value()["report"]["takes"], 2);
            EXPECT_EQ(grown.value()["folder"], platform::path_to_utf8(folder));
            // The id follows the folder's new name, not the "keys" it was made under.
            EXPECT_EQ(load_manifest(folder)->id, name);
            EXPECT_TRUE(platform::file_status(folder / "source" / "take-02.flac"));
        }
        // nothing but the instrument; listed by the platform, since under
        // mingw std::filesystem lists no folder past 260 characters
        const auto entries = platform::folder_entries(library);
        ASSERT_TRUE(entries);
        std::vector<std::string> listed;
        for (const fs::path& e : *entries) listed.push_back(platform::path_to_utf8(e));
        // Comparing the whole listing catches any leftover beside the instrument, whatever its
        // name.
        EXPECT_EQ(listed, std::vector<std::string>{name});
    }
    (void)remove_folder_tree(library);
}

}  // namespace
}  // namespace quelvor
