// The stem splitter's commands against live sessions.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "catalogue/catalogue.h"
#include "commands/dispatch.h"
#include "commands/fenlowe/fenlowe_cmd.h"
#include "dsp/fenlowe/job.h"
#include "dsp/fenlowe/session.h"
#include "services/audio/output_file.h"
#include "services/audio/wav_writer.h"
#include "test_support/file_size_limit.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/known_folders.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

using fenlowe::parse_stem_session;
using fenlowe::StemSession;
namespace fs = std::filesystem;

// For literals known to be valid JSON: the parse result is dereferenced without a check.
json::Value args(const char* text) { return *json::parse(text); }

// Without a state the built-in has never had a session, and the first command must make its id.
// With a state text it carries on from that record.
CommandContext fresh(std::optional<std::string> state = std::nullopt) {
    return make_command_context("fenlowe", default_param_map("fenlowe"), std::move(state));
}

TEST(FenloweCommands, StatusOnAFreshBuiltinGivesItAnId) {
    CommandContext ctx = fresh();
    CommandOutcome out = dispatch_command("fenlowe_status", args("{}"), ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    const StemSession record = parse_stem_session(ctx.state);
    // The prefix "fnw_" is 4 characters and is followed by 6 more, hence the length of 10.
    EXPECT_EQ(record.id.rfind("fnw_", 0), 0u);
    EXPECT_EQ(record.id.size(), 10u);
    // Compares the whole answer, so an added or missing key fails too. With no take the times are
    // 0, not null; error and stems are null.
    EXPECT_EQ(out.value(), args(R"({"recording":false,"recorded_seconds":0,"recorded_from":0,"splitting":false,
        "stage":"","progress":0.0,"error":null,"landed":false,"stems":null})"));
    // The id sticks: a second command finds the same session.
    const std::string id = record.id;
    // Land goes through the same path as status, so it too must leave an existing id alone.
    ASSERT_TRUE(dispatch_command("fenlowe_land", args("{}"), ctx).is_reply());
    EXPECT_EQ(parse_stem_session(ctx.state).id, id);
}

TEST(FenloweCommands, RecordSwitchesOnForAnythingButFalse) {
    CommandContext ctx = fresh();
    // The cases share one session, so order matters: each off follows an on and really has
    // something to switch. The 0 and "no" rows show that the value's truth is not asked, only
    // whether it is the boolean false.
    struct Case { const char* args; bool on; } cases[] = {
        {R"({"on":0})", true}, {R"({"on":false})", false}, {"{}", true}, {R"({"on":"no"})", true}, {R"({"on":false})", false}};
    for (const auto& c : cases) {
        CommandOutcome out = dispatch_command("fenlowe_record", args(c.args), ctx);
        ASSERT_TRUE(out.is_reply()) << out.error_text();
        EXPECT_EQ(out.value()["recording"], c.on) << c.args;
        // Looked up again from the id in ctx.state, which shows that the command changed the very
        // session that later commands will find.
        EXPECT_EQ(fenlowe::stem_session(ctx)->recording.load() != 0, c.on) << c.args;
    }
    auto live = fenlowe::stem_session(ctx);
    {
        std::lock_guard g(live->job_lock);
        // Set by hand to play a running job; no split is started in this test.
        live->splitting = true;
    }
    EXPECT_EQ(dispatch_command("fenlowe_record", args("{}"), ctx).error_text(), "still splitting; wait for it or cancel");
    // Cancel only raises the flag, so splitting is still true afterwards and the answer says there
    // was something to cancel.
    EXPECT_EQ(dispatch_command("fenlowe_cancel", args("{}"), ctx).value(), args(R"({"cancelling":true})"));
    // Taken only after the commands have answered, because they lock job_lock themselves.
    std::lock_guard g(live->job_lock);
    live->splitting = false;
}

TEST(FenloweCommands, StatusRoundsTheTakeAndLandsAFinishedSplitOnce) {
    CommandContext ctx = fresh();
    auto live = fenlowe::stem_session(ctx);
    ASSERT_TRUE(dispatch_command("fenlowe_record", args("{}"), ctx).is_reply());
    // Positions are stored directly, since no audio runs through the session here. They count
    // samples from the engine's start, so the end is the start plus the length.
    live->recorded_start.store(72000);            // 1.5 s
    live->recorded_end.store(72000 + 156480);     // 3.26 s
    // Starts from the parsed record so that the id is kept. Landing replaces the whole state text,
    // and a record without the id would cut the context off from its session.
    StemSession done = parse_stem_session(ctx.state);
    done.name = "Captured";
    done.files = {"/s/vocals.wav", "/s/drums.wav", "/s/bass.wav", "/s/other.wav"};
    done.start = 72000;
    done.sr = 48000;
    done.frames = 156480;
    done.source = "capture";
    {
        std::lock_guard g(live->job_lock);
        // Plays the part of the job that hands over its result: the record is left in the session
        // and nothing has touched ctx.state yet.
        live->finished = done;
        live->stage = "done";
        live->progress = 0.996;
    }
    CommandOutcome first = dispatch_command("fenlowe_status", args("{}"), ctx);
    ASSERT_TRUE(first.is_reply());
    // 3.26 s times 10 is 32.6, rounded to 33, so 3.3. Progress 0.996 times 100 is 99.6, rounded to
    // 100, so 1.0. The stems' own length is not rounded and stays 3.26.
    EXPECT_EQ(first.value()["recorded_seconds"], 3.3);
    EXPECT_EQ(first.value()["recorded_from"], 1.5);
    EXPECT_EQ(first.value()["progress"], 1.0);
    EXPECT_EQ(first.value()["landed"], true);
    EXPECT_EQ(first.value()["stems"], args(R"({"name":"Captured","files":["/s/vocals.wav","/s/drums.wav",
        "/s/bass.wav","/s/other.wav"],"start_seconds":1.5,"seconds":3.26,"source":"capture"})"));
    // The record must come back from its JSON text with each field equal, not just those the
    // answer shows.
    EXPECT_EQ(parse_stem_session(ctx.state), done);
    CommandOutcome second = dispatch_command("fenlowe_land", args("{}"), ctx);
    // The first call took the result out of the session, so there is nothing left to land. The
    // stems are still answered, now from ctx.state alone.
    EXPECT_EQ(second.value()["landed"], false);
    EXPECT_EQ(second.value()["stems"], first.value()["stems"]);

    EXPECT_EQ(dispatch_command("fenlowe_cancel", args("{}"), ctx).value(), args(R"({"cancelling":false})"));
    CommandOutcome cleared = dispatch_command("fenlowe_clear", args("{}"), ctx);
    EXPECT_EQ(cleared.value(), args(R"({"cleared":true})"));
    // A default record with nothing but the id is what clearing must leave.
    StemSession kept;
    kept.id = done.id;
    EXPECT_EQ(parse_stem_session(ctx.state), kept);
    // The check for stems comes before the folder is looked at, so nothing is made or written in
    // the folder named here.
    EXPECT_EQ(dispatch_command("fenlowe_save", args(R"({"dir":"/tmp"})"), ctx).error_text(), "nothing split yet");
}

TEST(FenloweCommands, SaveCopiesTheStemsIntoAFolderUnderHome) {
    testing::TempFolder stems;
    StemSession s;
    s.id = "fnw_save01";
    for (const char* n : {"vocals.wav", "drums.wav", "bass.wav", "other.wav"}) {
        // Each file holds its own name as its content, so a copy that ended up under another
        // stem's name would be noticed.
        std::ofstream(stems / n) << n;
        s.files.push_back(platform::path_to_utf8((stems / n)));
    }
    CommandContext ctx = fresh(*fenlowe::stem_session_json(s));
#ifdef _WIN32
    // Windows' profile folder is the system's own and cannot be moved: the
    // stems go to a fresh folder of this test's under it.
    const auto profile = platform::profile_dir();
    ASSERT_TRUE(profile);
    testing::TempFolder home(*profile);
    ASSERT_FALSE(home.path().empty());
    // The path must go through "~/" to test the expansion, so it is built from the last part of
    // the fresh folder's path, which lies directly under the profile folder.
    const std::string under_home = "~/" + platform::path_to_utf8(home.path().filename()) + "/Stems/Song";
    CommandOutcome out =
        dispatch_command("fenlowe_save", *json::parse(R"({"dir":)" + json::write(json::Value(under_home)) + "}"), ctx);
#else
    testing::TempFolder home;
    const char* old_home = std::getenv("HOME");
    // Copied into a string before the variable is changed, since the pointer from getenv may no
    // longer hold once the environment is altered.
    const std::string saved_home = old_home ? old_home : "";
    quelvor::platform::set_environment_variable("HOME", quelvor::platform::path_to_utf8(home.path()));
    CommandOutcome out = dispatch_command("fenlowe_save", args(R"({"dir":"~/Stems/Song"})"), ctx);
    // Put back before the first check on the answer, because a failing ASSERT leaves the test at
    // once and later tests would run with the wrong home.
    quelvor::platform::set_environment_variable("HOME", saved_home);
#endif
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    // The answer follows the record's order, so index 1 below is the second stem, drums.wav.
    ASSERT_EQ(out.value()["saved"].size(), 4u);
#ifdef _WIN32
    // ("~/" is the profile folder and one "\\", the rest as typed)
    EXPECT_EQ(platform::path_from_utf8(json::as_string(out.value()["saved"][1]).value_or("")), home / "Stems" / "Song" / "drums.wav");
#else
    EXPECT_EQ(out.value()["saved"][1], platform::path_to_utf8((home / "Stems/Song/drums.wav")));
#endif
    std::ifstream in(home / "Stems/Song/drums.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "drums.wav");

    // Saving into the folder the stems already sit in copies nothing and loses nothing.
    const std::string dir_args = R"({"dir":)" + json::write(json::Value(platform::path_to_utf8(stems.path()))) + R"(})";
    out = dispatch_command("fenlowe_save", *json::parse(dir_args), ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    std::ifstream same(stems / "bass.wav");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(same), {}), "bass.wav");
    // Four entries as before: no temporary and no second copy was left among the sources.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(stems.path()), {}), 4);

    EXPECT_EQ(dispatch_command("fenlowe_save", args("{}"), ctx).error_text(), "missing 'dir'");
    // The last stem is the one removed, so the other three have already been copied to temporaries
    // when the save fails and there is something to clean up.
    std::filesystem::remove(stems / "other.wav");
    testing::TempFolder dest;
    const std::string dest_args = R"({"dir":)" + json::write(json::Value(platform::path_to_utf8(dest.path()))) + R"(})";
    out = dispatch_command("fenlowe_save", *json::parse(dest_args), ctx);
    // The text comes from the failed copy. Comparing source and target beforehand also meets the
    // missing file, but that error is not reported.
    EXPECT_EQ(out.error_text(), "cannot copy " + platform::path_to_utf8(stems / "other.wav") + ": " + system_error_text(ENOENT));
    EXPECT_FALSE(std::filesystem::exists(dest / "bass.wav"));  // all four or none
    // An empty folder passes as well; the loop is there to catch a leftover with another
    // extension.
    for (const auto& e : std::filesystem::directory_iterator(dest.path()))
        EXPECT_EQ(e.path().extension(), ".wav") << e.path();  // no temporary left behind
}

// A disk with room for some of the new stems only: the earlier export stays
// byte for byte, nothing temporary is left, and the answer names the stem
// that could not be copied and why.
TEST(FenloweCommands, SaveOnAFullDiskKeepsTheEarlierExport) {
    if (!platform::testing::FileSizeLimit::available()) GTEST_SKIP() << "no per-process file size limit on Windows to stand for a full disk";
    testing::TempFolder stems, dest;
    StemSession s;
    s.id = "fnw_full01";
    // The limit set below is 20000 bytes, so only bass.wav at 40000 is too big. Being third, it
    // fails after two temporaries have been written.
    const std::pair<const char*, std::size_t> sizes[] = {{"vocals.wav", 3000}, {"drums.wav", 3000}, {"bass.wav", 40000}, {"other.wav", 3000}};
    for (const auto& [n, size] : sizes) {
        std::ofstream(stems / n, std::ios::binary) << std::string(size, 'n');
        // The earlier export has the same file names but other contents, so a stem replaced too
        // early shows up.
        std::ofstream(dest / n, std::ios::binary) << "old " << n;
        s.files.push_back(platform::path_to_utf8(stems / n));
    }
    CommandContext ctx = fresh(fenlowe::stem_session_json(s));
    const std::string dest_args = R"({"dir":)" + json::write(json::Value(platform::path_to_utf8(dest.path()))) + R"(})";
    // The limit is confined to the lambda, so it holds for this one save and not for the files
    // written above or the second save below.
    CommandOutcome out = [&] {
        platform::testing::FileSizeLimit full(20000);
        return dispatch_command("fenlowe_save", *json::parse(dest_args), ctx);
    }();
    // A file that outgrows a process's size limit gives EFBIG and not ENOSPC, so that is the error
    // expected in the text.
    ASSERT_TRUE(out.is_error());
    // The source path and the system's text, as for a missing source.
    EXPECT_EQ(out.error_text(), "cannot copy " + platform::path_to_utf8(stems / "bass.wav") + ": " + system_error_text(EFBIG));
    for (const auto& [n, size] : sizes) {
        std::ifstream in(dest / n, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("old ") + n);
    }
    // Exactly the four old files: the two finished temporaries and the unfinished one are all
    // gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dest.path()), {}), 4);  // no temporary left
    // With room again, all four are the new ones.
    out = dispatch_command("fenlowe_save", *json::parse(dest_args), ctx);
    ASSERT_TRUE(out.is_reply()) << out.error_text();
    // The sizes tell new from old: the earlier files held only a few bytes, the new ones 3000 or
    // 40000.
    for (const auto& [n, size] : sizes) EXPECT_EQ(std::filesystem::file_size(dest / n), size) << n;
}

TEST(FenloweCommands, AFullDiskIsSaidPlainly) {
    // A full disk and a used-up quota get the same plain words; other codes keep the system's own
    // message, as ENOENT shows.
    EXPECT_EQ(system_error_text(ENOSPC), "no space left on the disk");
#ifdef EDQUOT  // no quota code on Windows
    EXPECT_EQ(system_error_text(EDQUOT), "no space left on the disk");
#endif
    EXPECT_EQ(system_error_text(ENOENT), std::generic_category().message(ENOENT));
}

// A song of a long name: every stem's file, the temporary names the split
// and a save write first, fit 255 bytes; the song's part of the names is cut
// at a character boundary and the song keeps its whole name.
TEST(FenloweCommands, StemsOfASongOfALongNameGetFilesThatFit) {
    testing::TempFolder dir;
    testing::EnvVar stems_dir("QUELVOR_FENLOWE_DIR", dir / "stems");
    const auto times = [](std::string_view text, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += text;
        return out;
    };
    // 57 of these letters are 228 bytes and get cut to 56, which is 224. With "ab" in front, 56
    // letters make 226 bytes and still fit, while a 57th would make 230. Sixty two-byte letters
    // are only 120 bytes and stay whole. With " - ", a six-letter stem name and ".wav", 226 bytes
    // grow to 239, which leaves 16 of the 255 for a temporary name.
    const std::string letter = "\U00010428";  // a letter of four bytes
    // Half a second at 44100, with the same quiet sine in both channels: enough for a real split
    // while keeping the test short.
    AudioChannels audio(2, std::vector<float>(22050));
    for (std::size_t i = 0; i < audio[0].size(); ++i) audio[0][i] = audio[1][i] = 0.3f * std::sin(0.02f * static_cast<float>(i));
    // (song: the name given; none: the file's name, `file` + ".wav")
    struct Case { std::optional<std::string> song; std::string file; std::string part; } cases[] = {
        {times(letter, 60), "tune", times(letter, 56)},
        {times(letter, 57), "tune", times(letter, 56)},
        {times(letter, 56), "tune", times(letter, 56)},
        {"ab" + times(letter, 58), "tune", "ab" + times(letter, 56)},
        {times("\u03A8", 60), "tune", times("\u03A8", 60)},
        {std::nullopt, times(letter, 60), times(letter, 56)},
    };
    for (const auto& c : cases) {
        // The last case takes its song name from this file. Its 60 letters and ".wav" are 244
        // bytes, so the source itself still fits the limit of 255.
        const fs::path song = dir / platform::path_from_utf8(c.file + ".wav");
        ASSERT_TRUE(write_wav_file(song, audio, 44100));
        json::Value split = json::Value::object();
        split["method"] = "classic";
        split["file"] = platform::path_to_utf8(song);
        // Left out when the case has no song name, so that the file's own name without its
        // extension is used.
        if (c.song) split["name"] = *c.song;
        // A context without a state gets a new id, so each case splits in a session of its own.
        CommandContext ctx = fresh();
        ASSERT_TRUE(dispatch_command("fenlowe_split", split, ctx).is_reply());
        CommandOutcome status = dispatch_command("fenlowe_status", args("{}"), ctx);
        // Waits for at most 6000 polls of 10 ms, about a minute of sleeping. The polling does more
        // than wait: a status call is also what lands the finished split in ctx.state, where the
        // record is read below. An error answer ends the loop early.
        for (int i = 0; i < 6000 && status.is_reply() && status.value()["splitting"] == true; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            status = dispatch_command("fenlowe_status", args("{}"), ctx);
        }
        ASSERT_TRUE(status.is_reply());
        // On failure this prints the length of the name part in bytes and the job's own error,
        // which tells the cases apart.
        ASSERT_EQ(status.value()["stage"], "done") << c.part.size() << ": " << json::write(status.value()["error"]);
        const StemSession record = parse_stem_session(ctx.state);
        // The record keeps the uncut name; only the names of the files are shortened.
        EXPECT_EQ(record.name, c.song.value_or(c.file));
        ASSERT_EQ(record.files.size(), 4u);
        for (std::size_t k = 0; k < 4; ++k) {
            const fs::path file = platform::path_from_utf8(record.files[k]);
            EXPECT_EQ(platform::path_to_utf8(file.filename()), c.part + " - " + fenlowe::k_stem_names[k] + ".wav");
            EXPECT_TRUE(fs::is_regular_file(file)) << record.files[k];
        }

        // A save writes temporaries of its own beside the target, so their names have to fit as
        // well. Copying the stems into a second folder tests that.
        testing::TempFolder dest;
        const CommandOutcome saved =
            dispatch_command("fenlowe_save", json::Value{{"dir", platform::path_to_utf8(dest.path())}}, ctx);
        ASSERT_TRUE(saved.is_reply()) << saved.error_text();
        ASSERT_EQ(saved.value()["saved"].size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_TRUE(fs::is_regular_file(dest / platform::path_from_utf8(c.part + " - " + fenlowe::k_stem_names[k] + ".wav")));
    }
}

// Calls fenlowe_command directly, without the dispatcher, to see its own "not handled" answer.
TEST(FenloweCommands, OtherBuiltinsAreNotHandledAndASplitNeedsSomethingToSplit) {
    CommandContext other = make_command_context("vasp", default_param_map("vasp"), std::nullopt);
    EXPECT_TRUE(fenlowe_command("fenlowe_status", args("{}"), other).is_not_handled());
    // The built-in is checked before any session is looked up, so another built-in's state gets no
    // id written into it.
    EXPECT_EQ(other.state, std::nullopt);
    CommandContext ctx = fresh();
    // No file, a null file and a method on its own all mean splitting the recorded take, and a
    // fresh session has none.
    for (const char* a : {"{}", R"({"file":null})", R"({"method":"classic"})"})
        EXPECT_EQ(fenlowe_command("fenlowe_split", args(a), ctx).error_text(),
                  "nothing recorded yet: press Record and play the song") << a;
    EXPECT_EQ(parse_stem_session(ctx.state).id.size(), 10u);  // the session got its id all the same
}

}  // namespace
}  // namespace quelvor
