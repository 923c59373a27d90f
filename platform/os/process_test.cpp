#include "os/process.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <string>
#else
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <sys/wait.h>

#include "support/test_env.h"
#endif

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

#ifndef _WIN32
// A stand-in xdg-open on PATH, its first line given, that writes its argument
// to a file and then runs `then`.
struct FakeOpener {
    explicit FakeOpener(const std::string& first_line, const std::string& then = "") {
        std::ofstream(folder.path() / "xdg-open") << first_line << "\nprintf '%s' \"$1\" > '"
                                                  << (folder.path() / "opened").string() << "'\n"
                                                  << then << "\n";
        std::filesystem::permissions(folder.path() / "xdg-open", std::filesystem::perms::owner_all);
    }
    // What it was handed, once it has written it.
    std::optional<std::string> opened() const {
        for (int i = 0; i < 500; ++i) {
            std::ifstream in(folder.path() / "opened");
            std::string text;
            if (in && std::getline(in, text)) return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    testing::TempDir folder{"quelvor-opener"};
    testing::EnvVar path{"PATH", folder.path()};
};

// The watch's answer, once it has one (at most ten seconds on).
std::optional<std::expected<void, std::string>> answer_of(UrlHandlerWatch& watch) {
    for (int i = 0; i < 1000; ++i) {
        if (auto answer = watch.check()) return answer;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Whether this process has a child left, running or a zombie.
bool any_child_left() { return ::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD; }

// The answer says whether the handler was started, and if not why.
TEST(Process, AUrlOpenSaysWhyTheHandlerDidNotStart) {
    {
        testing::EnvVar path{"PATH", "/nonexistent"};
        const auto answer = open_url("https://quelvor.example/");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), k_no_url_handler);
    }
    {
        // Found and executable, but its interpreter is missing: the exec itself fails.
        FakeOpener opener("#!/nonexistent/interpreter");
        const auto answer = open_url("https://quelvor.example/");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), "xdg-open could not be started: No such file or directory");
    }
    FakeOpener opener("#!/bin/sh");
    const auto answer = open_url("https://quelvor.example/plugins/lurra/?from=plugin");
    EXPECT_TRUE(answer) << answer.error();
    EXPECT_EQ(opener.opened(), "https://quelvor.example/plugins/lurra/?from=plugin");
}

// A handler that ends with a failure status soon after its start answers how
// through its watch (xdg-open exits 3 on a desktop with no browser); one that
// exits 0, or still runs when the grace is over, has opened. No process of
// this one's is left once the watch has answered, or is dropped.
TEST(Process, AUrlHandlerThatFailsSoonAfterItsStartSaysHow) {
    // Runs until its folder goes at the end of the case, then fails.
    const std::string late = "i=0; while [ -e \"$0\" ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done; exit 3";
    const struct {
        std::string then;
        int grace_ms;
        std::optional<std::string> why;  // none: opened
    } cases[] = {
        {"exit 3", k_url_handler_grace_ms, "xdg-open failed (exit status 3)"},
        {"exit 4", k_url_handler_grace_ms, "xdg-open failed (exit status 4)"},
        {"kill -KILL $$", k_url_handler_grace_ms, "xdg-open ended unexpectedly (signal 9)"},
        {"exit 0", k_url_handler_grace_ms, std::nullopt},
        {late, 300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        FakeOpener opener("#!/bin/sh", c.then);
        auto started = open_url("https://quelvor.example/", c.grace_ms);
        ASSERT_TRUE(started) << started.error();
        const auto answer = answer_of(*started);
        ASSERT_TRUE(answer) << "no answer";
        if (c.why) {
            ASSERT_FALSE(*answer);
            EXPECT_EQ(answer->error(), *c.why);
        } else {
            EXPECT_TRUE(*answer) << answer->error();
        }
        EXPECT_EQ(opener.opened(), "https://quelvor.example/");
        const auto again = started->check();
        EXPECT_TRUE(again && *again) << "it answers once, then holds nothing";
        EXPECT_FALSE(any_child_left());
    }
    // Dropped while the handler still runs: the watch ends at once.
    FakeOpener opener("#!/bin/sh", late);
    {
        auto started = open_url("https://quelvor.example/");
        ASSERT_TRUE(started) << started.error();
        EXPECT_FALSE(started->check());
    }
    EXPECT_FALSE(any_child_left());
}
#endif

#ifdef _WIN32
// A scheme's key made for the test, removed again at the end.
class SchemeKey {
public:
    SchemeKey(HKEY root, const std::wstring& path) : root_(root), path_(path) {
        HKEY key = nullptr;
        ok_ = RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS;
        if (ok_) RegCloseKey(key);
    }
    ~SchemeKey() {
        if (ok_) RegDeleteTreeW(root_, path_.c_str());
    }
    SchemeKey(const SchemeKey&) = delete;
    SchemeKey& operator=(const SchemeKey&) = delete;
    bool ok() const { return ok_; }

private:
    HKEY root_;
    std::wstring path_;
    bool ok_ = false;
};

// The registry tool is asked, so a key with no open command under it counts too.
TEST(Process, ASchemeIsRegisteredWhenTheRegistryToolFindsItsKey) {
    const std::string scheme = "quelvortest" + std::to_string(process_id());
    const std::wstring wide(scheme.begin(), scheme.end());
    EXPECT_FALSE(url_scheme_registered(scheme));
    {
        SchemeKey user(HKEY_CURRENT_USER, L"Software\\Classes\\" + wide);
        ASSERT_TRUE(user.ok());
        EXPECT_TRUE(url_scheme_registered(scheme));
    }
    EXPECT_FALSE(url_scheme_registered(scheme));
    // Only in the machine's classes: found through HKCR.
    SchemeKey machine(HKEY_LOCAL_MACHINE, L"Software\\Classes\\" + wide);
    if (!machine.ok()) GTEST_SKIP() << "the machine's classes cannot be written here";
    EXPECT_TRUE(url_scheme_registered(scheme));
}
#endif

}  // namespace
}  // namespace quelvor::platform
