// The test-support runner every tool test goes through: arguments reach the
// program exactly as given (no shell, no splitting at blanks, quotes and
// backslashes kept), standard output and standard error come back apart,
// and the exit code is the program's own.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "files/utf8_path.h"
#include "support/run_tool.h"
#include "test_support/program_run.h"

namespace {

namespace qt = quelvor::platform::testing;

const std::string k_host = quelvor::platform::path_to_utf8(std::filesystem::path(QUELVOR_BINARY_DIR) / "bin" /
                                                           qt::executable_name("quelvor-host"));

TEST(ProgramRun, ArgumentsReachTheProgramAsTheyAre) {
    // The host names an unknown verb on standard error, as it got it.
    for (const char* verb : {"two words", "a \"quoted\" word", "back\\slash", "back\\\\\"quote", "trailing\\",
                             "trailing\\\\", "tab\there", "'single' $HOME %PATH% `x` ; | & > <",
                             "Ήχος Raw", "Κρουστά Жук 1", "Pad 🎹🥁"}) {
        qt::ProgramOutput r = qt::run_captured({k_host, verb, "second"});
        ASSERT_TRUE(r.started);
        EXPECT_EQ(r.exit_code, 2) << verb;
        EXPECT_EQ(r.out, "") << verb;
        std::erase(r.err, '\r');  // Windows' text-mode line ends
        EXPECT_EQ(r.err, "quelvor-host: unknown verb '" + std::string(verb) + "'\n") << verb;
    }
}

TEST(ProgramRun, OutputAndErrorComeBackApart) {
    // Usage on standard error only, status 2.
    const qt::ProgramOutput usage = qt::run_captured({k_host});
    ASSERT_TRUE(usage.started);
    EXPECT_EQ(usage.start_error, "");
    EXPECT_EQ(usage.exit_code, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("usage: quelvor-host ", 0), 0u) << usage.err;
    // A report on standard output, status 0.
    const qt::ProgramOutput probe =
        qt::run_captured({k_host, "probe", QUELVOR_BINARY_DIR "/plugins/host-fixture.clap"});
    EXPECT_EQ(probe.exit_code, 0) << probe.err;
    EXPECT_EQ(nlohmann::json::parse(probe.out, nullptr, false).value("plugin_count", 0), 1) << probe.out;
}

TEST(ProgramRun, TheAnswerComesAtTheProgramsEndNotAtTheEndOfWhatItLeftRunning) {
    // The program starts a helper that keeps copies of both pipes' write
    // ends, ends at once, and the helper writes to its standard output after
    // twenty seconds. The runner answers when the program ends, with what the
    // program wrote; waiting for the pipes to close would take the helper's
    // twenty seconds and bring its line too. (Under wine the desktop process
    // keeps the standard error of the program that started it like this.)
#ifdef _WIN32
    const auto shell = qt::find_on_search_path("cmd");
    ASSERT_TRUE(shell);
    const std::vector<std::string> argv = {
        quelvor::platform::path_to_utf8(*shell), "/c",
        "start /b cmd /c ping -n 21 127.0.0.1 ^>NUL ^& echo late& echo out& echo err>&2"};
#else
    const std::vector<std::string> argv = {"/bin/sh", "-c", "(sleep 20; echo late) & echo out; echo err >&2"};
#endif
    qt::ProgramOutput r = qt::run_captured(argv);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.exit_code, 0);
    std::erase(r.out, '\r');
    std::erase(r.err, '\r');
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(ProgramRun, MissingProgramIsNotStarted) {
    const qt::ProgramOutput r = qt::run_captured({QUELVOR_BINARY_DIR "/bin/quelvor-no-such-tool"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.exit_code, -1);
    EXPECT_NE(r.start_error, "") << "the reason is given";
    EXPECT_FALSE(qt::run_captured({}).started);
    EXPECT_FALSE(qt::find_on_search_path("quelvor-no-such-tool"));
    // A tool test's run of a tool that cannot start fails with the reason,
    // not later on an empty answer.
    EXPECT_NONFATAL_FAILURE(quelvor::testing::run_tool("quelvor-no-such-tool", {"params"}),
                            "quelvor-no-such-tool could not be started: ");
}

}  // namespace
