#include "os/process.h"

#include <gtest/gtest.h>

namespace quelvor::platform {
namespace {

TEST(Process, OnlyWholeWebAddressesReachTheUrlHandler) {
    const struct {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://quelvor.example/plugins/lurra/?from=plugin", true},
        {"HTTP://quelvor.example/", true},
        {"quelvor://lurra/take_ab12cd", true},
        {"https://quelvor.example/a%20b", true},
        {"https://", false},  // no address after the scheme
        {"https://x.example/\" -new-window \"evil", false},
        {"https://x.example/ second-argument", false},
        {"https://x.example/\ttab", false},
        {"https://x.example/\nline", false},
        {"file:///C:/Windows/System32/calc.exe", false},
        {"C:\\Windows\\System32\\calc.exe", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(url_safe_for_handler(c.url), c.safe) << c.url;
}

TEST(Process, AProgramsOutputIsReadWhenItSucceeds) {
#ifdef _WIN32
    auto out = run_and_read_output({"cmd.exe", "/c", "echo", "an argument"});
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("an argument"), std::string::npos);
    EXPECT_FALSE(run_and_read_output({"cmd.exe", "/c", "exit", "3"}));
#else
    EXPECT_EQ(run_and_read_output({"printf", "%s|", "one argument", "two"}), "one argument|two|");
    EXPECT_FALSE(run_and_read_output({"false"}));
#endif
    EXPECT_FALSE(run_and_read_output({"quelvor-no-such-program"}));
    EXPECT_FALSE(run_and_read_output({}));
}

}  // namespace
}  // namespace quelvor::platform
