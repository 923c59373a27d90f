// Every tool reads its arguments as UTF-8 on every system: a name typed in
// Greek, Cyrillic or emoji arrives whole (Windows' narrow argv would turn it
// into '?'), and a file under a folder so named is found.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "services/json/json.h"
#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "support/test_env.h"
#include "test_support/program_run.h"
#include "wav.h"

namespace quelvor {
namespace {

namespace qt = platform::testing;

// run_tool builds the same path but drops standard error, so the tests that read r.err call
// run_captured with a path made here.
std::string tool_path(const char* stem) {
    return platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name(stem));
}

// The emoji take four bytes each in UTF-8 and a surrogate pair in UTF-16, so a conversion that
// handles one unit at a time would break them even if the Greek and Cyrillic came through.
const char* const k_names[] = {"Ήχος Raw", "Κρουστά Жук 1", "Pad 🎹🥁"};

TEST(ToolArguments, ANameInAnyScriptArrivesWhole) {
    // Declared outside the loop, so the presets saved for the names share one fresh settings
    // folder and the user's own is left alone.
    testing::TempSettings settings;
    for (const char* name : k_names) {
        SCOPED_TRACE(name);
        // The name stands where a verb belongs. The engine refuses it with exit code 2 and quotes
        // it on standard error, so the exact comparison below shows a single lost or replaced
        // byte.
        qt::ProgramOutput r = qt::run_captured({tool_path("quelvor-engine"), name});
        ASSERT_TRUE(r.started) << r.start_error;
        EXPECT_EQ(r.exit_code, 2);
        std::erase(r.err, '\r');  // Windows' text-mode line ends
        EXPECT_EQ(r.err, "quelvor-engine: unknown verb '" + std::string(name) + "'\n");
        // A preset saved by that name answers it.
        json::Record args = json::Record::object();
        args["name"] = name;
        const testing::ToolRun saved = testing::run_tool("quelvor-engine", {"command", "vasp", "synth_preset_save", json::write(args)});
        ASSERT_EQ(saved.exit_code, 0) << saved.out;
        const auto doc = json::parse_record(saved.out);
        ASSERT_TRUE(doc) << saved.out;
        EXPECT_EQ((*doc)["reply"]["saved"], name);
    }
}

TEST(ToolArguments, FilesUnderAFolderNamedInAnyScriptAreFound) {
    testing::TempSettings settings;
    testing::TempFolder base;
    ASSERT_FALSE(base.path().empty());
    // path_from_utf8 matters here: a path built straight from a narrow string is read in the
    // system's code page on Windows, which may not hold these letters.
    const std::filesystem::path dir = base / platform::path_from_utf8("Ήχοι Жук 🎹");
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    const auto in_dir = [&](const char* name) { return platform::path_to_utf8(dir / platform::path_from_utf8(name)); };
    qhost::Audio tone;
    // Two channels of 480 equal samples go into both files, hence the "same 480/480 frames"
    // expected of the diff.
    tone.channels.assign(2, std::vector<float>(480, 0.25f));
    std::string error;
    ASSERT_TRUE(qhost::write_wav_float(in_dir("α.wav"), tone, error)) << error;
    ASSERT_TRUE(qhost::write_wav_float(in_dir("ж.wav"), tone, error)) << error;
    std::filesystem::copy_file(std::filesystem::path(QUELVOR_BINARY_DIR) / "plugins" / "host-fixture.clap",
                               dir / platform::path_from_utf8("ρυθμός.clap"));
    ASSERT_TRUE(platform::replace_file_contents(dir / platform::path_from_utf8("κατάσταση.json"),
                                                R"({"preset":"Reese"})") == std::nullopt);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        int exit_code;
        std::string says;  // part of standard output, or of standard error where the tool fails
        const char* makes = nullptr;  // a file the run writes into the folder
    };
    // "λείπει.clap" is never created: those runs must fail with 1 and quote the path whole on
    // standard error. The "@" makes --state take its value from the file written above, so that
    // file's name is tested too.
    const Case cases[] = {
        {"quelvor-wav-diff", {in_dir("α.wav"), in_dir("ж.wav")}, 0, "same 480/480 frames"},
        {"quelvor-host", {"probe", in_dir("ρυθμός.clap")}, 0, "\"plugin_count\": 1"},
        {"quelvor-host", {"probe", in_dir("λείπει.clap")}, 1, in_dir("λείπει.clap")},
        {"quelvor-engine", {"command", "vasp", "synth_preset_save", R"({"name":"Σ"})", "--state", "@" + in_dir("κατάσταση.json")}, 0,
         "\"saved\":\"Σ\""},
        {"quelvor-engine", {"stand-in-model", in_dir("μοντέλο.bin")}, 0, "", "μοντέλο.bin"},
        {"quelvor-gui-host", {in_dir("λείπει.clap")}, 1, in_dir("λείπει.clap")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.args.front());
        // (The editor's host is built with the editor.)
        if (std::string_view(c.tool) == "quelvor-gui-host" &&
            !std::filesystem::exists(platform::path_from_utf8(tool_path(c.tool))))
            continue;
        std::vector<std::string> argv{tool_path(c.tool)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const qt::ProgramOutput r = qt::run_captured(argv);
        ASSERT_TRUE(r.started) << r.start_error;
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        // The stream is picked by the expected exit code, not the one received; both are printed
        // on a mismatch.
        EXPECT_NE((c.exit_code == 0 ? r.out : r.err).find(c.says), std::string::npos) << r.out << r.err;
        if (c.makes) {
            EXPECT_TRUE(std::filesystem::is_regular_file(dir / platform::path_from_utf8(c.makes)));
        }
    }
}

}  // namespace
}  // namespace quelvor
