// quelvor-engine render: any built-in through its operations into a WAV.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "support/run_tool.h"
#include "support/temp_folder.h"
#include "files/file_status.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "os/process.h"
#include "wav.h"

namespace {

using quelvor::testing::run_tool;
namespace fs = std::filesystem;

// Renders built-ins to WAV through quelvor-engine and checks both the JSON report on its output
// and the file it writes. An instrument gets its length from its notes and tail, while the effects
// are fed a sine for a stated time. The runs reuse one output path, so the file has to be read
// before the next render replaces it. Calls that must fail come last and are told apart by exit
// code.
TEST(RenderVerb, InstrumentsAndEffectsRenderToWav) {
    fs::path dir = fs::temp_directory_path() / ("render-verb-" + std::to_string(quelvor::platform::process_id()));
    fs::create_directories(dir);
    std::string notes = quelvor::platform::path_to_utf8((dir / "a.notes")), wav = quelvor::platform::path_to_utf8((dir / "out.wav"));
    // The parameter change at beat 0.5 falls inside the note, so the render has to take a change
    // while the note sounds.
    std::ofstream(notes) << "0 note 57 100 1\n0.5 param level_db -12\n";

    auto synth = run_tool("quelvor-engine", {"render", "vasp", "--notes", notes, "--out", wav, "--tail", "0.5"});
    ASSERT_EQ(synth.exit_code, 0) << synth.out;
    auto j = nlohmann::json::parse(synth.out);
    EXPECT_EQ(j["frames"], 48000);  // one beat at 120 plus half a second
    EXPECT_TRUE(j["finite"].get<bool>());
    EXPECT_GT(j["peak"].get<double>(), 0.01);
    qhost::Audio a;
    std::string err;
    ASSERT_TRUE(qhost::read_wav(wav, a, err)) << err;
    // The file is read back on its own account: the report could give the right length while the
    // file held something else.
    ASSERT_EQ(a.channels.size(), 2u);
    EXPECT_EQ(a.frames(), 48000u);

    auto fx = run_tool("quelvor-engine", {"render", "limiter", "--input-sine", "1000", "--seconds", "0.25", "--out", wav,
                                          "--params", R"({"ceiling_db":-12,"gain_db":12})"});
    ASSERT_EQ(fx.exit_code, 0) << fx.out;
    auto k = nlohmann::json::parse(fx.out);
    // -12 dB is 10^(-12/20), about 0.251, so 0.26 leaves roughly 0.3 dB of room above the ceiling.
    EXPECT_LT(k["peak"].get<double>(), 0.26);  // held under its -12 dB ceiling
    EXPECT_GT(k["latency"].get<int>(), 0);

    // A check that holds for effects of very different kinds: the output has no NaN or infinity
    // and isn't silent.
    for (const char* id : {"ott", "pump", "gater", "shimmer", "shifter", "autowah", "distortion"}) {
        auto r = run_tool("quelvor-engine", {"render", id, "--input-sine", "220", "--seconds", "0.3", "--out", wav});
        ASSERT_EQ(r.exit_code, 0) << id;
        auto rep = nlohmann::json::parse(r.out);
        EXPECT_TRUE(rep["finite"].get<bool>()) << id;
        EXPECT_GT(rep["peak"].get<double>(), 0.0) << id;
    }

    // Exit code 1 is for a built-in that doesn't exist; 2 is for a command line that can't be
    // used, such as a missing --out or parameters that are a JSON array instead of an object.
    EXPECT_EQ(run_tool("quelvor-engine", {"render", "no_such_builtin", "--out", wav}).exit_code, 1);
    EXPECT_EQ(run_tool("quelvor-engine", {"render", "vasp"}).exit_code, 2);                  // no --out
    EXPECT_EQ(run_tool("quelvor-engine", {"render", "vasp", "--out", wav, "--params", "[1]"}).exit_code, 2);
    fs::remove_all(dir);
}

// A name up to the system's 255 bytes is written whole, although the
// writer's temporary name beside it would pass the limit uncut; nothing of
// the temporary file stays.
TEST(RenderVerb, OutputNamesUpToTheSystemsLimitAreWritten) {
    // 63 letters of four bytes make 252, and the "abc" put before them brings the name to exactly
    // 255. The three single bytes also shift the letters off multiples of four.
    std::string piano;  // four bytes each
    for (int i = 0; i < 63; ++i) piano += "\xF0\x9F\x8E\xB9";
    const struct {
        std::size_t bytes;
        std::string name;
    } cases[] = {
        {252, std::string(248, 'a') + ".wav"},
        {253, std::string(249, 'b') + ".wav"},
        {254, std::string(250, 'c') + ".wav"},
        {255, std::string(251, 'd') + ".wav"},
        {255, "abc" + piano},  // the cut falls inside a letter
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 8) + "... (" + std::to_string(c.bytes) + " bytes)");
        // Checks the table itself: a miscounted name would test another length than the one the
        // trace reports.
        ASSERT_EQ(c.name.size(), c.bytes);
        // A new folder for each case, so the listing below can hold nothing but what this run
        // left.
        quelvor::testing::TempFolder dir;
        // The name is converted from UTF-8 explicitly, since a path built from a plain string
        // would read it in the local code page on Windows.
        const fs::path out = dir.path() / quelvor::platform::path_from_utf8(c.name);
        const auto run = quelvor::platform::testing::run_captured(
            {quelvor::platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" /
                                             quelvor::platform::testing::executable_name("quelvor-engine")),
             "render", "vintrel", "--preset", "Acid Wire", "--seconds", "0.2", "--hold", "0.1", "--out",
             quelvor::platform::path_to_utf8(out)});
        // Separates a tool that couldn't be started from one that ran and failed.
        ASSERT_TRUE(run.started) << run.start_error;
        EXPECT_EQ(run.exit_code, 0) << run.err;
        // listed by the platform: under mingw std::filesystem lists no folder past 260 characters
        const auto entries = quelvor::platform::folder_entries(dir.path());
        ASSERT_TRUE(entries);
        std::vector<std::string> names;
        for (const fs::path& e : *entries) names.push_back(quelvor::platform::path_to_utf8(e));
        // Comparing the whole listing proves two things at once: the name was written uncut, and
        // no temporary file stayed beside it.
        EXPECT_EQ(names, std::vector<std::string>{c.name});
        const auto status = quelvor::platform::file_status(out);
        EXPECT_TRUE(status && status->size > 44u);  // more than a WAV header
    }
}

}  // namespace
