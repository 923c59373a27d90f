#include "os/program_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelvor::platform {
namespace {

#ifdef _WIN32
// A command line splits into its words as UTF-8, whatever the ANSI code page
// holds: quoted blanks, escaped quotes and backslashes as Windows reads them.
TEST(ProgramArguments, AWindowsCommandLineSplitsIntoUtf8Words) {
    struct Case {
        const char* line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"quelvor-engine.exe command hendrove \"{\\\"name\\\": \\\"Ήχος Raw\\\"}\"",
         {"quelvor-engine.exe", "command", "hendrove", "{\"name\": \"Ήχος Raw\"}"}},
        {"\"C:\\Program Files\\q.exe\" Жук \"Κρουστά Жук 1\" 🎹🥁",
         {"C:\\Program Files\\q.exe", "Жук", "Κρουστά Жук 1", "🎹🥁"}},
        {"q.exe C:\\Ήχοι\\ \"C:\\Ήχοι\\\\\" a\\\\\\\"b \"\"",
         {"q.exe", "C:\\Ήχοι\\", "C:\\Ήχοι\\", "a\\\"b", ""}},
        {"q.exe\tשלום   日本", {"q.exe", "שלום", "日本"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(split_command_line(c.line), c.words);
    }
}
#else
// On POSIX the arguments are argv's bytes after the program's path, as they are.
TEST(ProgramArguments, PosixArgumentsAreArgvAfterThePath) {
    std::string words[] = {"quelvor-engine", "Ήχος Raw", "\xff\xfe", ""};
    char* argv[] = {words[0].data(), words[1].data(), words[2].data(), words[3].data(), nullptr};
    EXPECT_EQ(program_arguments(4, argv), (std::vector<std::string>{"Ήχος Raw", "\xff\xfe", ""}));
    EXPECT_TRUE(program_arguments(1, argv).empty());
    EXPECT_TRUE(program_arguments(0, nullptr).empty());
}
#endif

}  // namespace
}  // namespace quelvor::platform
