// The tools' usage lines: each names its own program, quelvor-engine's lists
// every verb it takes, and every verb the README gives a tool is in its usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/utf8_path.h"
#include "test_support/program_run.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
namespace qt = platform::testing;

// Runs the built programs as child processes and holds their exit codes, standard output and error
// output against fixed expectations. Each call goes through run(), which puts the program's path
// in front of the arguments, so callers pass only what follows the name. A call without arguments
// is how the tests obtain a usage text, which the tools print to the error output. Regular
// expressions then pull the verbs out of that text and out of the README, so the two can be
// compared.
qt::ProgramOutput run(const char* stem, std::vector<std::string> args = {}) {
    args.insert(args.begin(), platform::path_to_utf8(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name(stem)));
    qt::ProgramOutput r = qt::run_captured(args);
    // A program that did not start fails the test here but still returns its empty or partial
    // output, since a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(r.started) << stem << ": " << r.start_error;
    std::erase(r.out, '\r');  // Windows' text-mode line ends
    std::erase(r.err, '\r');
    return r;
}

// The verbs quelvor-engine's usage lists: the word after each "quelvor-engine ".
std::set<std::string> listed_verbs(const std::string& usage) {
    std::set<std::string> verbs;
    // The first character must be a letter, so an option such as "--help" after the name is not
    // taken for a verb.
    static const std::regex verb(R"(quelvor-engine ([a-z][a-z-]*))");
    for (std::sregex_iterator i(usage.begin(), usage.end(), verb), end; i != end; ++i) verbs.insert((*i)[1]);
    return verbs;
}

TEST(ToolUsage, EachToolNamesItselfAndTheEngineListsEveryVerbItTakes) {
    const struct {
        const char* tool;
        bool built;
    } tools[] = {{"quelvor-engine", true},
                 {"quelvor-host", true},
                 {"quelvor-gui-host", fs::exists(fs::path(QUELVOR_BINARY_DIR) / "bin" / qt::executable_name("quelvor-gui-host"))}};
    for (const auto& t : tools) {
        if (!t.built) continue;  // a build without the editor has no gui host
        SCOPED_TRACE(t.tool);
        const qt::ProgramOutput r = run(t.tool);
        EXPECT_EQ(r.exit_code, 2);
        // Searching backwards from position 0 can only match at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(r.err.rfind(std::string("usage: ") + t.tool + " ", 0), 0u) << r.err;
        // The gui host is checked against "quelvor-host" too; its own name does not contain that
        // text, so it cannot trip the check.
        const std::string others = std::string(t.tool) == "quelvor-host" ? "quelvor-engine" : "quelvor-host";
        EXPECT_EQ(r.err.find(others), std::string::npos) << r.err;
    }

    const qt::ProgramOutput usage = run("quelvor-engine");
    const std::set<std::string> verbs = listed_verbs(usage.err);
    EXPECT_EQ(verbs, (std::set<std::string>{"params", "command", "render", "content", "stand-in-model", "transcribe", "panel"}));
    for (const std::string& verb : verbs) {
        SCOPED_TRACE(verb);
        // The verb alone must be recognised and then fail for its missing arguments.
        const qt::ProgramOutput r = run("quelvor-engine", {verb});
        EXPECT_EQ(r.err.find("unknown verb"), std::string::npos) << r.err;
        EXPECT_NE(r.exit_code, 0);  // each needs its arguments
    }
    const qt::ProgramOutput help = run("quelvor-engine", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.out, usage.err);
    const qt::ProgramOutput unknown = run("quelvor-engine", {"renders"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_EQ(unknown.err, "quelvor-engine: unknown verb 'renders'\n");
}

TEST(ToolUsage, EveryVerbTheReadmeGivesAToolIsInItsUsage) {
    std::stringstream readme;
    // A README that cannot be opened leaves the text empty, which the assertion below catches.
    readme << std::ifstream(fs::path(QUELVOR_SOURCE_DIR) / "README.md").rdbuf();
    const std::string text = readme.str();
    ASSERT_FALSE(text.empty());
    const std::string engine_usage = run("quelvor-engine").err, host_usage = run("quelvor-host").err;
    static const std::regex use(R"((quelvor-engine|quelvor-host)(?:\.exe)? +([a-z][a-z-]*))");
    int seen = 0;
    for (std::sregex_iterator i(text.begin(), text.end(), use), end; i != end; ++i, ++seen) {
        const std::string tool = (*i)[1], verb = (*i)[2];
        const std::regex word("(^|[ |])" + verb + "([ |\n]|$)");
        EXPECT_TRUE(std::regex_search(tool == "quelvor-engine" ? engine_usage : host_usage, word))
            << "the README runs '" << tool << " " << verb << "'";
    }
    EXPECT_GE(seen, 4);  // the README's own commands were read
}

}  // namespace
}  // namespace quelvor
