/*
 * Checks the path and name helpers against literal tables and against real files in temporary
 * folders. The name-series tests go through a fixture whose small save routines ask for a folder
 * id or file stem and then write the item there, so each save sees what the ones before it left;
 * the order of the steps is part of what they check. Two further tests only ask where a save would
 * go and compare the list of entries it would replace. The rest cover random ids, tree removal
 * with links and open files, stored path text and the known folders, with environment variables
 * set for the length of a scope.
 */
#include "services/paths/paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "files/file_status.h"
#include "files/utf8_path.h"
#include "os/known_folders.h"
#include "services/text/unicode_text.h"
#include "support/test_env.h"

namespace quelvor {
namespace {

using testing::EnvVar;
using testing::TempDir;

#ifdef _WIN32
// The profile folder is the system's; a relative rest follows one "\\".
TEST(ExpandHomePath, Table) {
    const auto profile = platform::profile_dir();
    ASSERT_TRUE(profile);
    const std::string home = platform::path_to_utf8(*profile);
    // Joining adds one preferred separator and leaves those inside the rest alone, hence the mixed
    // "\\Music/Kits". "~\\Music" stays as typed because only "~/" is expanded.
    struct Case { const char* in; std::string out; } cases[] = {
        {"~/Music/Kits", home + "\\Music/Kits"},
        {"~/", home + "\\"},
        {"~", "~"},
        {"~\\Music", "~\\Music"},
        {"~ana/x", "~ana/x"},
        {"C:/x", "C:/x"},
        {"", ""},
        {"~/D:/kits", "D:/kits"},  // an absolute rest replaces the folder
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home_path(c.in), c.out) << c.in;
}
#else
TEST(ExpandHomePath, Table) {
    EnvVar home("HOME", "/home/ana");
    // Only the first two characters decide: "~" alone is too short, "~ana/x" lacks the slash and
    // "/abs/~/x" has its tilde too late. In "~//etc/kits" the rest after "~/" is "/etc/kits", an
    // absolute path, and joining an absolute path drops the home folder.
    struct Case { const char* in; const char* out; } cases[] = {
        {"~/Music/Kits", "/home/ana/Music/Kits"},
        {"~/", "/home/ana/"},
        {"~", "~"},
        {"~\\Music", "~\\Music"},
        {"~ana/x", "~ana/x"},
        {"C:/x", "C:/x"},
        {"", ""},
        {"/abs/~/x", "/abs/~/x"},
        {"~//etc/kits", "/etc/kits"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand_home_path(c.in), c.out) << c.in;
}

TEST(ExpandHomePath, WithoutProfileStaysAsTyped) {
    EnvVar home("HOME", nullptr);
    // With no profile folder the text must come back whole, tilde included, rather than as "Music"
    // or "/Music".
    EXPECT_EQ(expand_home_path("~/Music"), "~/Music");
}
#endif

TEST(AsciiSlug, Table) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"  Big Drum Kit!!", "big-drum-kit"},
        {"808 & Snares", "808-snares"},
        {"--Hello--", "hello"},
        {"!!!", ""},
        {" \t\u3000 ", ""},
        {"Caf\u00e9 Noir", "caf-noir"},
        {"\u212Aelvin", "kelvin"},  // the Kelvin sign lower-cases to k
        {"A__B", "a-b"},
        {"\u00a0Pad 2\u00a0", "pad-2"},
    };
    for (const auto& c : cases) EXPECT_EQ(ascii_slug(c.in), c.out) << c.in;
}

TEST(DeviceNames, Table) {
    // The mark goes after the device word, not at the end of the name. For "nul .tar.gz" the head
    // before the first dot is "nul ", trimmed to "nul", so the mark lands at byte 3: "nul_
    // .tar.gz". "com10" has two characters after its word and "com0" a digit outside 1-9, so
    // neither is a device; a leading space or dot also keeps a name from matching.
    struct Case { const char* name; bool device; const char* stem; const char* id; } cases[] = {
        {"CON", true, "CON_", "CON-1"},
        {"con", true, "con_", "con-1"},
        {"Aux", true, "Aux_", "Aux-1"},
        {"nUl", true, "nUl_", "nUl-1"},
        {"PRN", true, "PRN_", "PRN-1"},
        {"Com1", true, "Com1_", "Com1-1"},
        {"com9", true, "com9_", "com9-1"},
        {"lpt1", true, "lpt1_", "lpt1-1"},
        {"LPT9", true, "LPT9_", "LPT9-1"},
        {"COM\u00b9", true, "COM\u00b9_", "COM\u00b9-1"},
        {"con.txt", true, "con_.txt", "con-1.txt"},
        {"Aux.json", true, "Aux_.json", "Aux-1.json"},
        {"nul .tar.gz", true, "nul_ .tar.gz", "nul-1 .tar.gz"},
        {"con ", true, "con_ ", "con-1 "},
        {"com0", false, "com0", "com0"},
        {"com10", false, "com10", "com10"},
        {"lpt", false, "lpt", "lpt"},
        {"cons", false, "cons", "cons"},
        {"Aux 2", false, "Aux 2", "Aux 2"},
        {"con-1", false, "con-1", "con-1"},
        {"CON_", false, "CON_", "CON_"},
        {" con", false, " con", " con"},
        {".con", false, ".con", ".con"},
        {"Con Brio", false, "Con Brio", "Con Brio"},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_windows_device_name(c.name), c.device) << c.name;
        EXPECT_EQ(device_safe_stem(c.name), c.stem) << c.name;
        EXPECT_EQ(device_safe_id(c.name), c.id) << c.name;
        // A marked name must no longer match, or the mark would achieve nothing and a second pass
        // would add another: "con-1" has the head "con-1", which equals none of the words.
        EXPECT_FALSE(is_windows_device_name(device_safe_stem(c.name))) << c.name;
        EXPECT_FALSE(is_windows_device_name(device_safe_id(c.name))) << c.name;
    }
}

TEST(CutAtCharBoundary, Table) {
    // The cut steps back while the byte at the limit continues a character. For two Greek letters
    // and a limit of 3, byte 3 is the second half of the second letter, so the cut moves to 2. For
    // "a" and a four-byte character with a limit of 4 it moves from 4 back to 1.
    struct Case { std::string text; std::size_t max; std::string out; } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"\u03b1\u03b2", 3, "\u03b1"},     // two-byte letters: never half of one
        {"\u03b1\u03b2", 4, "\u03b1\u03b2"},
        {"a\U0001F3B9", 4, "a"},           // a four-byte character whole or not at all
        {"a\U0001F3B9", 5, "a\U0001F3B9"},
        {"\u03b1", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cut_at_char_boundary(c.text, c.max), c.out) << c.text << " " << c.max;
}

// A library whose items keep their names in "name.txt" (folders) or as the
// file's whole text (files).
class NameSeriesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so no test sees another's items.
    TempDir dir{"quelvor-name-series"};

    // No value when the file cannot be opened: a folder without "name.txt" thus counts as holding
    // no item, though its id is still occupied.
    static std::optional<std::string> read_text(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::optional<std::string> folder_name(const std::filesystem::path& folder) {
        return read_text(folder / "name.txt");
    }
    static std::optional<std::string> file_name(const std::filesystem::path& file) { return read_text(file); }

    // What a kit save does: take the id, then put the item there.
    std::string save_folder(std::string_view name, std::size_t reserve = 8) {
        // The name serves both as the source of the id and as the identity to look for. The
        // default reserve of 8 is the length of ".saving-". Only the member is used here; the
        // replaced entries are left where they are.
        const std::string id = folder_id_for_name(dir.path(), name, name, "kit", reserve, folder_name).member;
        // Without this return the path below would be the library folder itself, and "name.txt"
        // would be written straight into it.
        if (id.empty()) return id;
        const auto folder = dir.path() / platform::path_from_utf8(id);
        // Accepts a folder that already exists, so saving a name again overwrites its item in
        // place.
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "name.txt", std::ios::binary) << name;
        return id;
    }
    std::string save_file(std::string_view name, std::string_view stem, std::size_t reserve = 16) {
        // The default reserve of 16 is ".json" (5 bytes) plus ".XXXXXX.tmp" (11), leaving 239
        // bytes for the stem and its number.
        const std::string taken = file_stem_for_name(dir.path(), stem, ".json", reserve, name, file_name).member;
        std::ofstream(dir.path() / platform::path_from_utf8(taken + ".json"), std::ios::binary) << name;
        return taken;
    }
};

TEST_F(NameSeriesTest, FoldersOfOneSlugStayApartAndANameKeepsItsOwn) {
    // The six names share the slug "drums" but form three identities, compared trimmed and
    // lower-cased: "drums!", "drums?" and "drums.". The rows depend on their order, as each finds
    // the folders made by those before it.
    struct Step { const char* save; const char* id; } steps[] = {
        {"Drums!", "drums"}, {"drums?", "drums-2"}, {"drums.", "drums-3"},
        {"DRUMS!", "drums"},  // the same name again replaces
        {"drums?", "drums-2"}, {" Drums. ", "drums-3"},
    };
    for (const auto& s : steps) EXPECT_EQ(save_folder(s.save), s.id) << s.save;
    // With a gap in the series the name still finds its own folder further on.
    std::filesystem::remove_all(dir.path() / "drums-2");
    // The folder is found by listing the library, not by counting up until a number is free;
    // counting would stop at the missing "drums-2" and give the name a second folder.
    EXPECT_EQ(save_folder("drums."), "drums-3");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "drums-2"));
    // A new name takes the first free one, the gap.
    EXPECT_EQ(save_folder("drums*"), "drums-2");
    // 1, 2 and 3 exist and hold other names, so the first free number is 4.
    EXPECT_EQ(save_folder("drums#"), "drums-4");
    // A folder that holds no readable item is not this name's either.
    std::filesystem::create_directories(dir.path() / "drums-5");
    // "drums-5" exists without a name, so it is neither taken over nor reused: the series moves on
    // to 6.
    EXPECT_EQ(save_folder("drums~"), "drums-6");
    // Other script, no letter at all, devices.
    EXPECT_EQ(save_folder("\u039a\u03c1\u03bf\u03c5\u03c3\u03c4\u03ac"), "kit");
    // Nothing in the text is a letter or digit, so even the fallback is refused and the id is
    // empty.
    EXPECT_EQ(save_folder("!!!"), "");
    EXPECT_EQ(save_folder("CON"), "con-1");
    EXPECT_EQ(save_folder("con"), "con-1");
    // The slug is again "con", made "con-1" before numbering starts. That folder holds "con",
    // another name than "con!", so the number is added to the already marked id: "con-1-2".
    EXPECT_EQ(save_folder("Con!"), "con-1-2");
    EXPECT_EQ(save_folder("LPT1"), "lpt1-1");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "con"));
}

TEST_F(NameSeriesTest, LongIdsAreCutSoEveryNameFits) {
    // 255 letters: the id and ".saving-" before it would pass the limit.
    const std::string long_name(255, 'a');
    const std::string first = save_folder(long_name);
    // 255 - 8 leaves 247 bytes for the id.
    EXPECT_EQ(first, std::string(255 - 8, 'a'));
    EXPECT_EQ(save_folder(long_name), first);
    const std::string other = long_name + "!";  // the same slug, another name
    const std::string second = save_folder(other);
    // The number's two bytes come out of the same 247, so 245 letters remain before "-2".
    EXPECT_EQ(second, std::string(255 - 8 - 2, 'a') + "-2");
    EXPECT_EQ(save_folder(other), second);
    // A cut id does not end in a hyphen before its number.
    const std::string words = std::string(244, 'b') + " cd efgh";
    const std::string id = save_folder(words);
    // The slug is 244 letters plus "-cd-efgh", 252 bytes; its first 247 end exactly after "-cd".
    EXPECT_EQ(id, std::string(244, 'b') + "-cd");
    const std::string next = save_folder(words + "?");
    // With "-2" to fit, the cut at 245 bytes would end in the hyphen after the letters. It is
    // dropped, giving 246 bytes and not a double hyphen.
    EXPECT_EQ(next, std::string(244, 'b') + "-2");
    for (const auto& made : {first, second, id, next}) EXPECT_LE(made.size() + 8, 255u) << made;
}

TEST_F(NameSeriesTest, FileStemsOfOneSeries) {
    // The caller's stem may be the same for different names, so the stored name decides: the
    // second "Pad" row gets "-2", and the third finds that file again. Likewise "a/b:c" and
    // "a:b/c" share "a_b_c" but stay two items.
    struct Step { const char* name; const char* stem; const char* taken; } steps[] = {
        {"Pad \U0001F3B9", "Pad _", "Pad _"},
        {"Pad \U0001F941", "Pad _", "Pad _-2"},
        {"Pad \U0001F941", "Pad _", "Pad _-2"},
        {"a/b:c", "a_b_c", "a_b_c"},
        {"a:b/c", "a_b_c", "a_b_c-2"},
        {"a/b:c", "a_b_c", "a_b_c"},
        {"Aux", "Aux", "Aux_"},
        {"con.txt", "con.txt", "con_.txt"},
        {"NUL", "NUL", "NUL_"},
    };
    for (const auto& s : steps) EXPECT_EQ(save_file(s.name, s.stem), s.taken) << s.name;
    EXPECT_EQ(file_name(dir.path() / "Pad _-2.json"), "Pad \U0001F941");
}

TEST_F(NameSeriesTest, LongStemsAreCutAtACharacterBoundary) {
    // 127 Greek letters: 254 bytes, which ".json" and the temporary ending pass.
    std::string greek;
    for (int i = 0; i < 127; ++i) greek += "\u03b1";
    const std::string stem = save_file(greek, greek);
    // 255 - 16 = 239 bytes, an odd number, and each letter takes two.
    EXPECT_EQ(stem.size(), 238u);  // 119 letters: 239 bytes would split one
    EXPECT_EQ(stem, cut_at_char_boundary(greek, 239));
    EXPECT_EQ(save_file(greek, greek), stem);
    // Differs from the first name only in its 127th letter, which lies beyond the cut, so both
    // names start from the same stem.
    const std::string other = greek.substr(0, 252) + "\u03b2";
    const std::string second = save_file(other, other);
    // 239 - 2 = 237 is odd again: 118 letters (236 bytes) plus "-2" make 238.
    EXPECT_EQ(second, std::string(cut_at_char_boundary(greek, 237)) + "-2");
    EXPECT_EQ(save_file(other, other), second);
    EXPECT_EQ(file_name(dir.path() / platform::path_from_utf8(stem + ".json")), greek);
    EXPECT_EQ(file_name(dir.path() / platform::path_from_utf8(second + ".json")), other);
}

// What a folder save takes and replaces with earlier builds' folders, copies
// in the series, folders put there by hand and ids other items hold.
TEST_F(NameSeriesTest, AFolderSaveReplacesItsNamesEarlierFoldersAndSkipsHeldIds) {
    const std::string long_name(250, 'x');
    // In the "Con!" row the new series is con-1, con-1-2, ..., so "con-2" is recognised only
    // through the series of the unmarked slug; "con" stays because it holds another name. In the
    // row of 250 letters the uncut folder is found the same way, while the new id is cut to 247.
    // In the row with two held ids, 1 belongs to "Drums!", 2 and 3 are held (3 in another letter
    // case), so 4 is taken.
    const struct {
        std::string name;
        std::vector<std::pair<std::string, std::string>> before;  // folder → the name it holds
        std::vector<std::string> held;                            // ids other items hold
        std::string id;
        std::vector<std::string> replaced;
        bool linux_only = false;  // Windows opens "con" as a device
    } cases[] = {
        {"CON", {{"con", "CON"}}, {}, "con-1", {"con"}, true},  // an earlier build's device id
        {"Con!", {{"con", "CON"}, {"con-2", "Con!"}}, {}, "con-1", {"con-2"}, true},
        {long_name, {{long_name, long_name}}, {}, std::string(247, 'x'), {long_name}},
        {"Drums", {{"drums", "DRUMS"}, {"drums-3", "drums"}}, {}, "drums", {"drums-3"}},
        {"Drums", {{"drums", "Drums"}}, {"drums"}, "drums-2", {"drums"}},  // its id went to another item
        {"Drums", {{"drums", "Drums!"}}, {"drums-2", "Drums-3"}, "drums-4", {}},
        {"Drums", {{"my-drums", "Drums"}}, {}, "drums", {}},          // put there by hand: not a save's
        {"Drums", {{".saving-drums", "Drums"}}, {}, "drums", {}},     // a save's own temporary folder
    };
    for (const auto& c : cases) {
        if (c.linux_only && testing::on_windows) continue;
        // Shortened so that the 250-letter name does not flood a failure message. It reads the
        // first entry of `before`, so a row needs at least one.
        SCOPED_TRACE(c.name.substr(0, 8) + " over " + c.before.front().first.substr(0, 16));
        // Each row starts from nothing; this removes the library folder too, and the next
        // create_directories makes it again.
        ASSERT_TRUE(remove_folder_tree(dir.path()));
        for (const auto& [folder, name] : c.before) {
            const auto path = dir.path() / platform::path_from_utf8(folder);
            std::filesystem::create_directories(path);
            std::ofstream(path / "name.txt", std::ios::binary) << name;
        }
        const auto held = [&](std::string_view id) {
            for (const std::string& h : c.held)
                if (equals_ignore_ascii_case(h, id)) return true;
            return false;
        };
        const NamedSave save = folder_id_for_name(dir.path(), c.name, c.name, "kit", 8, folder_name, held);
        EXPECT_EQ(save.member, c.id);
        std::vector<std::string> replaced;
        for (const auto& p : save.replaced) replaced.push_back(platform::path_to_utf8(p.filename()));
        // A folder listing has no set order, so both sides are compared sorted.
        std::sort(replaced.begin(), replaced.end());
        EXPECT_EQ(replaced, c.replaced);
    }
}

// A file save replaces every other file of its name, wherever it lies.
TEST_F(NameSeriesTest, AFileSaveReplacesEveryOtherFileOfItsName) {
    // "Pad" holds "pad", the same name once lower-cased, and is the lowest of its series, so it is
    // kept as the target. "Old Pad" lies outside the series but is still replaced, since files are
    // not limited to names a save gave; "Pad-2" holds "Pad!" and stays.
    for (const auto& [stem, name] : std::vector<std::pair<std::string, std::string>>{
             {"Pad", "pad"}, {"Pad-3", "PAD"}, {"Old Pad", "Pad"}, {"Pad-2", "Pad!"}, {"Other", "Other"}})
        std::ofstream(dir.path() / platform::path_from_utf8(stem + ".json"), std::ios::binary) << name;
    const NamedSave save = file_stem_for_name(dir.path(), "Pad", ".json", 16, "Pad", file_name);
    EXPECT_EQ(save.member, "Pad");
    std::vector<std::string> replaced;
    for (const auto& p : save.replaced) replaced.push_back(platform::path_to_utf8(p.filename()));
    std::sort(replaced.begin(), replaced.end());
    EXPECT_EQ(replaced, (std::vector<std::string>{"Old Pad.json", "Pad-3.json"}));
}

TEST(RandomId, AlphabetAndSuffix) {
    const std::string allowed = "abcdefghjkmnpqrstuvwxyz23456789";
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = random_id();
        ASSERT_EQ(id.size(), 6u);
        for (char c : id) {
            ASSERT_NE(allowed.find(c), std::string::npos) << id;
            seen.insert(c);
        }
    }
    // About 387 draws fall to each of the 31 characters, so a missing one points to a faulty
    // range, not to chance.
    EXPECT_EQ(seen.size(), allowed.size());  // 12000 draws reach every character
    std::string s = with_random_suffix("take");
    // Four letters, the underscore and six random characters.
    ASSERT_EQ(s.size(), 11u);
    EXPECT_EQ(s.substr(0, 5), "take_");
    EXPECT_EQ(s.find_first_of("ilo01", 5), std::string::npos);
}

TEST(RandomId, ThreadsHaveTheirOwnSequences) {
    std::string a, b;
    std::thread ta([&] { for (int i = 0; i < 8; ++i) a += random_id(); });
    std::thread tb([&] { for (int i = 0; i < 8; ++i) b += random_id(); });
    // Both joins must come before the comparison, since the threads write `a` and `b` without a
    // lock.
    ta.join();
    tb.join();
    EXPECT_NE(a, b);
}

TEST(RemoveFolderTree, RemovesEverythingBelowButNothingALinkPointsAt) {
    TempDir dir("quelvor-remove-tree");
    const std::filesystem::path tree = dir.path() / "tree", outside = dir.path() / "outside";
    std::filesystem::create_directories(tree / "a/b/c");
    std::filesystem::create_directories(outside);
    std::ofstream(tree / "a/b/c/deep.txt") << "x";
    std::ofstream(tree / "top.txt") << "x";
    std::ofstream(outside / "keep.txt") << "keep";
    std::error_code ec;
    // The error code keeps a failure from throwing. The link sits inside the tree and points at
    // `outside`, so a removal that followed it would take "keep.txt" along.
    std::filesystem::create_directory_symlink(outside, tree / "a/link", ec);  // (wine makes none: then without)
    EXPECT_TRUE(remove_folder_tree(tree));
    // Asks about the entry itself, so a link left there would count even if its target were gone.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
    EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt"));
    // Nothing there is nothing to do; a plain file goes too.
    EXPECT_TRUE(remove_folder_tree(tree));
    EXPECT_TRUE(remove_folder_tree(outside / "keep.txt"));
    EXPECT_FALSE(std::filesystem::exists(outside / "keep.txt"));
}

// A file that stays (still open on Windows) makes the removal answer false at
// once, and the rest goes when it is tried again after the file is closed.
TEST(RemoveFolderTree, GivesUpOnWhatStaysAndFinishesLater) {
    TempDir dir("quelvor-remove-tree");
    const std::filesystem::path tree = dir.path() / "tree";
    std::filesystem::create_directories(tree / "samples");
    std::ofstream(tree / "samples/open.wav") << "x";
    std::ofstream(tree / "kit.json") << "{}";
    {
        // Held open until the end of this block, so that the first removal meets a file in use.
        auto open = platform::InputFile::open(tree / "samples/open.wav", nullptr);
        ASSERT_TRUE(open);
        // A failure below "samples" does not stop the walk: its siblings are still tried, but a
        // folder with anything left in it is kept and the answer is false.
        const bool gone = remove_folder_tree(tree);
        // POSIX removes an open file's name at once; Windows keeps it until closed.
        EXPECT_EQ(gone, !std::filesystem::exists(tree));
    }
    // Where the first call already removed the tree this finds nothing, which also counts as
    // success.
    EXPECT_TRUE(remove_folder_tree(tree));
    EXPECT_FALSE(std::filesystem::exists(tree));
}

TEST(StoredPaths, BothSeparators) {
    EXPECT_EQ(path_from_stored_text("Kits\\Loft\\kick.flac"), std::filesystem::path("Kits/Loft/kick.flac"));
    // ".." is kept as an ordinary component, so "a/b/.." has three parts against one for "a". A
    // leading separator is compared apart from the parts, which is what tells "/a/b" from "a/b".
    struct Case { const char* a; const char* b; bool same; } cases[] = {
        {"a/b/c", "a\\b\\c", true},
        {"a//b/./c/", "a/b/c", true},
        {"/a/b", "a/b", false},
        {"a/B", "a/b", false},
        {"a/b/..", "a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path_key(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

#ifndef _WIN32  // the XDG rules of POSIX desktops
TEST(KnownFolders, XdgRules) {
    TempDir dir;
    const auto& tmp = dir.path();
    std::filesystem::create_directories(tmp / "cfg");
    EnvVar home("HOME", "/home/ana");
    {
        EnvVar cfg("XDG_CONFIG_HOME", nullptr);
        EnvVar music("XDG_MUSIC_DIR", nullptr);
        EXPECT_EQ(platform::roaming_app_data_dir(), std::filesystem::path("/home/ana/.config"));
    }
    EnvVar cfg("XDG_CONFIG_HOME", (tmp / "cfg"));
    EnvVar music("XDG_MUSIC_DIR", nullptr);
    EXPECT_EQ(platform::roaming_app_data_dir(), tmp / "cfg");
    // The config folder exists but has no user-dirs.dirs yet, so the default under the home folder
    // applies.
    EXPECT_EQ(platform::music_dir(), std::filesystem::path("/home/ana/Music"));
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before the next call reads it. The desktop line checks that other keys are passed over.
    std::ofstream(tmp / "cfg" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                   << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                   << "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    EXPECT_EQ(platform::music_dir(), std::filesystem::path("/home/ana/Musik"));
    {
        // A relative value is ignored as if unset, and the folder falls back to the one under the
        // home folder.
        EnvVar rel("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(platform::roaming_app_data_dir(), std::filesystem::path("/home/ana/.config"));
    }
}
#endif

}  // namespace
}  // namespace quelvor
