/*
 * Tests the safe write functions on real files, each test in a fresh folder whose own name is not
 * ASCII. Where a write or a failure could leave something behind, the whole list of names is
 * compared as well as the contents, so a stray temporary file fails the test. Failed writes are
 * provoked through the system by a scoped helper, and the lock tests use a second thread, as two
 * FileLocks of one process exclude each other.
 */
#include "files/safe_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "files/utf8_path.h"
#include "support/temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <sys/resource.h>
#endif

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own with a name that is not ASCII.
class Folder {
public:
    Folder() : path_(root_.path() / path_from_utf8("Ünï ✓")) { fs::create_directories(path_); }
    const fs::path& path() const { return path_; }

private:
    ::quelvor::testing::TempFolder root_;
    // Must stay declared after `root_`, which it is built from: members are initialised in the
    // order of their declaration.
    fs::path path_;
};

// Binary, so that no line-end translation hides a difference. A file that cannot be opened reads
// as empty, the same as an empty one.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Sorted, because the directory iterator gives no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(path_to_utf8(e.path().filename()));
    std::sort(out.begin(), out.end());
    return out;
}

// Makes the next replace of `target` fail after its temporary file exists:
// on Windows the target is held open without delete sharing, so the final
// move is refused; on Linux files cannot grow past a few bytes, as on a
// full disk.
class FailingReplace {
public:
    explicit FailingReplace([[maybe_unused]] const fs::path& target) {
#ifdef _WIN32
        handle_ = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
#else
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Writing past the limit raises SIGXFSZ, which by default ends the process; when it is
        // ignored, the write fails with EFBIG instead.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = saved_;
        // Only the soft limit is lowered, so the destructor may raise it again without special
        // rights. Four bytes still go through, so the temporary file is partly written when the
        // failure comes.
        lim.rlim_cur = 4;
        ::setrlimit(RLIMIT_FSIZE, &lim);
#endif
    }
    // The size limit and the signal handler belong to the whole process, so the object should live
    // no longer than the one replace that has to fail.
    ~FailingReplace() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
#endif
    }

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    rlimit saved_{};
    void (*old_handler_)(int) = SIG_DFL;
#endif
};

TEST(SafeWrite, ReplacesAFileWithAUnicodeName) {
    Folder dir;
    const fs::path target = dir.path() / path_from_utf8("Voreinstellung für Zoë.json");
    // The function answers a failure or nothing, so false means that the file was written.
    ASSERT_FALSE(replace_file_contents(target, "first"));
    EXPECT_EQ(slurp(target), "first");
    ASSERT_FALSE(replace_file_contents(target, "second, longer than the first"));
    EXPECT_EQ(slurp(target), "second, longer than the first");
    // Empty bytes must leave an empty file, not none. `slurp` gives "" for both; the list of names
    // below tells them apart.
    ASSERT_FALSE(replace_file_contents(target, ""));
    EXPECT_EQ(slurp(target), "");
    // No temporary file is left beside it.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"Voreinstellung für Zoë.json"});
}

// A name up to the system's limit is written, and copied beside, although
// the temporary name beside it would pass the limit uncut: the cut never
// splits a character.
TEST(SafeWrite, NamesUpToTheSystemsLimitAreWritten) {
    std::string piano;  // four bytes each
    for (int i = 0; i < 62; ++i) piano += "\xF0\x9F\x8E\xB9";
    // 252 bytes: the cut falls inside a letter
    const std::string letters = "ab" + piano + ".x";
    // The first name is exactly at the limit. For `letters` the room is 255 - 11 = 244 bytes: "ab"
    // and 242 bytes of the four-byte characters, which is 60 of them and half of the next, so the
    // cut goes back to 242 bytes in all.
    const std::string names[] = {std::string(255, 'n'), std::string(250, 'n') + ".json", letters};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 12) + "... (" + std::to_string(name.size()) + " bytes)");
        Folder dir;
        const fs::path target = dir.path() / path_from_utf8(name);
        // The first round creates the file, the second replaces it.
        for (const char* bytes : {"first", "second"}) {
            const auto failure = replace_file_contents(target, bytes);
            ASSERT_FALSE(failure) << bytes << ": " << path_to_utf8(failure->path.filename()) << ": "
                                  << std::strerror(failure->error);
        }
        EXPECT_EQ(slurp(target), "second");
        // Compared before `source` is made, so the target must be the only name in the folder.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});

        const fs::path source = dir.path() / "source";
        std::ofstream(source, std::ios::binary) << "copied";
        const CopyResult copy = copy_to_temporary_beside(source, target);
        ASSERT_TRUE(copy.temporary) << copy.failure.error;
        EXPECT_EQ(copy.temporary->parent_path(), dir.path());
        EXPECT_TRUE(path_to_utf8(copy.temporary->filename()).ends_with(".tmp"));
        std::error_code ec;
        // The copy is still under its temporary name; putting it over the target is the caller's
        // part, done here as a caller would.
        fs::rename(*copy.temporary, target, ec);
        ASSERT_FALSE(ec) << ec.message();
        EXPECT_EQ(slurp(target), "copied");
    }
}

// One rule for every temporary name beside a file or folder: the affixes
// whole, the name cut at a character boundary to fit 255 bytes, and left
// whole where it fits.
TEST(SafeWrite, TemporaryNamesBesideAreCutToFit) {
    const std::string accents = [] {
        std::string s;  // two bytes each
        for (int i = 0; i < 124; ++i) s += "\xC3\xA9";
        return s;
    }();
    // The room is 255 less the affixes: 251 beside ".tmp", 246 beside "." and ".rebuild", 247
    // beside ".saving-". The accented name has 1 + 248 + 1 bytes; byte 246 is the second half of a
    // letter, so 245 are kept, the x and 122 letters.
    const struct {
        std::string name, suffix, prefix, expected;
    } cases[] = {
        {"take.wav", ".tmp", "", "take.wav.tmp"},
        {std::string(251, 'a'), ".tmp", "", std::string(251, 'a') + ".tmp"},
        {std::string(252, 'a'), ".tmp", "", std::string(251, 'a') + ".tmp"},
        {std::string(255, 'a'), ".tmp", "", std::string(251, 'a') + ".tmp"},
        {std::string(250, 'k'), ".rebuild", ".", "." + std::string(246, 'k') + ".rebuild"},
        // 250 bytes, mostly two-byte letters: 246 would end inside one
        {"x" + accents + "y", ".rebuild", ".", ".x" + accents.substr(0, 244) + ".rebuild"},
        {std::string(250, 'k'), "", ".saving-", ".saving-" + std::string(247, 'k')},
    };
    Folder dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix + c.name.substr(0, 8) + "..." + c.suffix + " (" + std::to_string(c.name.size()) + " bytes)");
        const fs::path got = temporary_path_beside(dir.path() / path_from_utf8(c.name), c.suffix, c.prefix);
        EXPECT_EQ(got.parent_path(), dir.path());
        EXPECT_EQ(path_to_utf8(got.filename()), c.expected);
        EXPECT_LE(path_to_utf8(got.filename()).size(), k_file_name_bytes);
    }
}

// A temporary file's name is known for its target's, so that what a write
// cut short left can be told from the user's own files.
TEST(SafeWrite, TemporaryNamesAreKnownForTheirTarget) {
    Folder dir;
    const fs::path target = dir.path() / "instrument.json";
    const fs::path long_target = dir.path() / std::string(250, 'k');
    // The false cases differ in the length of the six-letter run, a character it may not hold, the
    // ending or its case, the dot before the run, or the target's name. The é takes two bytes, so
    // that name has the right length and fails on its letters alone. For the target of 250 bytes
    // only the name cut to 244 counts, as 244 + 11 = 255.
    const struct {
        fs::path target;
        std::string name;
        bool temporary;
    } cases[] = {
        {target, "instrument.json.Ab12Cd.tmp", true},
        {target, "instrument.json.000000.tmp", true},
        {target, "instrument.json.Ab12C.tmp", false},
        {target, "instrument.json.Ab12Cde.tmp", false},
        {target, "instrument.json.Ab-2Cd.tmp", false},
        {target, "instrument.json.Ab\xC3\xA9" "Cd.tmp", false},
        {target, "instrument.json.Ab12Cd.tmp.txt", false},
        {target, "instrument.json.Ab12Cd.TMP", false},
        {target, "instrument.jsonxAb12Cd.tmp", false},
        {target, "other.json.Ab12Cd.tmp", false},
        {target, "instrument.json", false},
        {long_target, std::string(244, 'k') + ".Ab12Cd.tmp", true},
        {long_target, std::string(250, 'k') + ".Ab12Cd.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        EXPECT_EQ(is_temporary_name_of(path_from_utf8(c.name), c.target), c.temporary);
    }
    // and the names the writer really makes
    std::ofstream(dir.path() / "source", std::ios::binary) << "x";
    // Made with the copy because it leaves its temporary file to the caller; a replace that
    // succeeds has already renamed its own away.
    for (const fs::path& t : {target, long_target}) {
        const CopyResult copied = copy_to_temporary_beside(dir.path() / "source", t);
        ASSERT_TRUE(copied.temporary) << copied.failure.error;
        EXPECT_TRUE(is_temporary_name_of(copied.temporary->filename(), t)) << path_to_utf8(*copied.temporary);
        fs::remove(*copied.temporary);
    }
}

TEST(SafeWrite, AFailedReplaceKeepsTheOldFileAndLeavesNoTemporaryFile) {
    Folder dir;
    const fs::path target = dir.path() / path_from_utf8("sounds — ünïcode.json");
    ASSERT_FALSE(replace_file_contents(target, "old"));
    std::optional<WriteFailure> failed;
    {
        // In a block of its own, so that the limit is lifted or the handle closed before the
        // checks below look at the folder.
        FailingReplace fail(target);
        // 64 KiB is far past the limit of four bytes, so on Linux the write itself fails; on
        // Windows it is the move that does.
        failed = replace_file_contents(target, std::string(64 * 1024, 'n'));
    }
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->error, 0);
    EXPECT_EQ(slurp(target), "old");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sounds — ünïcode.json"});
}

TEST(SafeWrite, AFolderIsRefusedAndKept) {
    Folder dir;
    const fs::path sub = dir.path() / "sub";
    // Something inside the folder shows that its content is kept, not just its name.
    fs::create_directories(sub / "inside");
    auto failed = replace_file_contents(sub, "x");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->error, EISDIR);
    EXPECT_TRUE(fs::is_directory(sub / "inside"));
}

TEST(SafeWrite, BackupsNeverReplaceEarlierOnes) {
    Folder dir;
    const fs::path file = dir.path() / path_from_utf8("Favoriten.json");
    std::vector<std::string> made;
    for (const char* text : {"one", "two", "three"}) {
        // Made anew in each round, since the backup has moved it away. The text differs each time,
        // so a backup is known to hold what its own round wrote.
        std::ofstream(file, std::ios::binary) << text;
        BackupResult r = move_to_new_backup(file);
        ASSERT_TRUE(r.backup) << r.error;
        made.push_back(path_to_utf8(r.backup->filename()));
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(slurp(*r.backup), text);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"Favoriten.json.bak", "Favoriten.json.bak.1", "Favoriten.json.bak.2"}));
    EXPECT_FALSE(move_to_new_backup(file).backup);  // nothing left to move
}

TEST(SafeWrite, ALockWaitsForTheHolderToLetGo) {
    Folder dir;
    const fs::path file = dir.path() / path_from_utf8("Liste ✓.json");
    std::atomic<bool> second_has_it{false};
    // Declared outside the block because the thread can finish only after `first` is gone; a join
    // inside the block would wait for ever.
    std::thread second;
    {
        FileLock first(file);
        ASSERT_TRUE(first.locked()) << first.error();
        second = std::thread([&] {
            FileLock other(file);
            EXPECT_TRUE(other.locked());
            second_has_it = true;
        });
        // Gives the second thread time to reach the lock. If it is slower than that, the check
        // below still holds, so a busy machine cannot fail the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(second_has_it.load());  // still waiting
    }
    second.join();
    EXPECT_TRUE(second_has_it.load());
    // Letting go releases the lock but leaves its file in place.
    EXPECT_TRUE(fs::exists(dir.path() / path_from_utf8("Liste ✓.json.lock")));
}

// A lock held elsewhere says so once before it waits, and a free one never.
TEST(SafeWrite, ALockHeldElsewhereSaysItWaits) {
    Folder dir;
    const fs::path file = dir.path() / path_from_utf8("Liste ✓.json");
    {
        int calls = 0;
        const FileLock free_lock(file, [&] { ++calls; });
        EXPECT_TRUE(free_lock.locked());
        EXPECT_EQ(calls, 0);
    }
    // Guards `waits` and `second_has_it`, which both threads use.
    std::mutex m;
    std::condition_variable cv;
    int waits = 0;
    bool second_has_it = false;
    std::thread second;
    {
        const FileLock first(file);
        ASSERT_TRUE(first.locked()) << first.error();
        second = std::thread([&] {
            // Called in the second thread after its first try has failed and before it blocks, so
            // it can wake the main thread while the lock is still held.
            const FileLock other(file, [&] {
                std::lock_guard lock(m);
                ++waits;
                cv.notify_all();
            });
            std::lock_guard lock(m);
            second_has_it = other.locked();
        });
        std::unique_lock lock(m);
        // Needs no sleep: once `waits` is above 0 the second thread has found the lock taken, and
        // it cannot get it before `first` goes at the end of this block.
        cv.wait(lock, [&] { return waits > 0; });
        EXPECT_FALSE(second_has_it);
    }
    second.join();
    // Exactly one call, however long the wait was; after the join the values can be read without
    // the mutex.
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(second_has_it);
}

}  // namespace
}  // namespace quelvor::platform
