/*
 * Checks file status, raw reading and stdio opening on real files in a temporary folder. Each test
 * makes its own folder, and both the folder and most files carry names outside ASCII, so a path
 * that loses its Unicode name on the way to the system makes the test fail.
 */
#include "files/file_status.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace quelvor::platform {
namespace {

namespace fs = std::filesystem;

// A folder of the test's own with a name that is not ASCII.
struct Folder {
    ::quelvor::testing::TempFolder root;
    // Declared after `root`, because members are initialised in that order and this path is built
    // from it.
    fs::path path;
    Folder() : path(root.path() / path_from_utf8("Ä ✓")) { fs::create_directories(path); }
};

// The epoch of the file clock differs between standard libraries, so the time is moved to the
// system clock, which counts from 1970, before it is compared.
std::uint64_t ns_since_epoch(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count());
}

TEST(FileStatus, KindSizeTimeAndIdentity) {
    Folder dir;
    const fs::path file = dir.path / path_from_utf8("Kit — Überblick.json");
    // The temporary stream closes at the end of the statement, so all ten bytes are in the file
    // before its status is asked.
    std::ofstream(file, std::ios::binary) << "0123456789";
    // A whole second: the C runtime of Windows sets file times to the second.
    const fs::file_time_type when = std::chrono::time_point_cast<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(30));
    // Thirty hours back, so a result that merely gave the current time would not match.
    fs::last_write_time(file, when);

    int error = 0;
    auto st = file_status(file, &error);
    ASSERT_TRUE(st) << error;
    EXPECT_EQ(st->kind, FileKind::regular);
    EXPECT_EQ(st->size, 10u);
    EXPECT_EQ(st->modified_ns, ns_since_epoch(when));

    auto folder = file_status(dir.path);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, FileKind::directory);
    EXPECT_NE(folder->identity, st->identity);

    // A second name of the same file is the same file.
    const fs::path other = dir.path / "hard-link.json";
    fs::create_hard_link(file, other);
    EXPECT_EQ(file_status(other)->identity, st->identity);
    const fs::path copy = dir.path / "copy.json";
    fs::copy_file(file, copy);
    // Equal content is not enough: the copy is a separate file and needs its own identity.
    EXPECT_NE(file_status(copy)->identity, st->identity);

    EXPECT_FALSE(file_status(dir.path / "missing", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(FileStatus, InputFileReadsSeeksAndTellsItsSize) {
    Folder dir;
    const fs::path file = dir.path / path_from_utf8("Probe ♪.wav");
    std::ofstream(file, std::ios::binary) << "abcdefghij";
    int error = 0;
    auto in = InputFile::open(file, &error);
    ASSERT_TRUE(in) << error;
    char buf[16] = {};
    EXPECT_EQ(in->read(buf, 4, &error), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Three back from the end of ten bytes is place 7, which leaves "hij". The next read therefore
    // returns 3 although the buffer has room for 16, and the one after it returns 0.
    EXPECT_EQ(in->seek(-3, SEEK_END, &error), 7);
    EXPECT_EQ(in->read(buf, sizeof buf, &error), 3);
    EXPECT_EQ(std::string(buf, 3), "hij");
    EXPECT_EQ(in->read(buf, sizeof buf, &error), 0);
    EXPECT_EQ(in->seek(2, SEEK_SET, &error), 2);
    EXPECT_EQ(in->seek(1, SEEK_CUR, &error), 3);
    EXPECT_EQ(in->status(&error)->size, 10u);
    InputFile moved = std::move(*in);
    // The place travels with the handle: the seeks above left it at 3, where 'd' stands.
    EXPECT_EQ(moved.read(buf, 1, &error), 1);
    EXPECT_EQ(buf[0], 'd');
    EXPECT_FALSE(InputFile::open(dir.path / "missing", &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(FileStatus, StdioFilesKeepUnicodeNamesAndSync) {
    Folder dir;
    const fs::path file = dir.path / path_from_utf8("Aufnahme 日本.txt");
    std::FILE* f = open_stdio_file(file, "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_GE(std::fputs("synced", f), 0);
    // The stream must still be open here, since syncing works on its descriptor.
    EXPECT_EQ(sync_stdio_file(f), 0);
    std::fclose(f);
    EXPECT_EQ(file_status(file)->size, 6u);
    // Opening for writing creates the file but not the folders above it.
    EXPECT_EQ(open_stdio_file(dir.path / "no" / "such" / "folder.txt", "wb"), nullptr);
}

}  // namespace
}  // namespace quelvor::platform
