// SFZ text parsing, source expansion, file lookup and the opcode readers.
#include <gtest/gtest.h>

#include "support/byte_files.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/sampled/sfz/sfz_files.h"
#include "dsp/sampled/sfz/sfz_parser.h"
#include "dsp/sampled/sfz/sfz_source.h"
#include "files/utf8_path.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Callers name nested paths such as inc/x.sfz without making the folder first, so this relies on
// write_bytes to create missing parents.
void write_file(const fs::path& path, std::string_view text) { testing::write_bytes(path, text); }

// Feeds the text straight to the parser, with no expansion: comments, defines and includes are not
// handled here, and `root` and `warnings` stay empty.
ParsedSfz parse_text(std::string_view text) {
    ParsedSfz doc;
    parse_sfz_text(text, doc);
    return doc;
}

std::string opcode(const SfzRegion& r, const std::string& name) {
    auto it = r.opcodes.find(name);
    return it == r.opcodes.end() ? "<none>" : it->second;
}

// Each block parses its own text, so nothing carries over from one to the next. Together they pin
// where a value ends and which header level an opcode comes from.
TEST(SfzParser, TokensHeadersAndInheritance) {
    {
        // Header names are trimmed and compared without case, but as whole words: "regions" is not
        // "region". Unknown headers are only counted, and "<>" counts under the empty name.
        ParsedSfz d = parse_text("<Region> sample=a.wav\n< region > sample=b.wav\n<regions> x=1\n<>\n");
        ASSERT_EQ(d.regions.size(), 2u);
        EXPECT_EQ(d.skipped_headers.at("regions"), 1u);
        EXPECT_EQ(d.skipped_headers.at(""), 1u);
    }
    {
        // A value runs on through spaces until a new name stands directly before "=", so "Grand
        // Piano C4.wav" stays whole and ends at "lokey=". In "a=b" no space precedes the "a", so
        // no new opcode starts there.
        ParsedSfz d = parse_text("<region> sample=Grand Piano C4.wav lokey=60 label=a=b\n");
        ASSERT_EQ(d.regions.size(), 1u);
        EXPECT_EQ(opcode(d.regions[0], "sample"), "Grand Piano C4.wav");
        EXPECT_EQ(opcode(d.regions[0], "lokey"), "60");
        EXPECT_EQ(opcode(d.regions[0], "label"), "a=b");
    }
    {
        // Headers need no white space around them: the "<" itself ends the value before it.
        ParsedSfz d = parse_text("<region>sample=a.wav<region>sample=b.wav");
        ASSERT_EQ(d.regions.size(), 2u);
        EXPECT_EQ(opcode(d.regions[1], "sample"), "b.wav");
    }
    {
        // Old spellings are stored under one name, such as LoopStart as loop_start and
        // polyphony_group as group. "key = 60" sets nothing because a space parts the name from
        // its "=", and the line end closes the value of `end` without its "\r".
        ParsedSfz d = parse_text("<region> key = 60 LoopStart=100 loopend=200 loopmode=loop_continuous "
                                 "polyphony_group=2 bad-name=3 end=9\r\nbad-name=4 x\n");
        ASSERT_EQ(d.regions.size(), 1u);
        const SfzRegion& r = d.regions[0];
        EXPECT_EQ(opcode(r, "key"), "<none>");
        EXPECT_EQ(opcode(r, "loop_start"), "100");
        EXPECT_EQ(opcode(r, "loop_end"), "200");
        EXPECT_EQ(opcode(r, "loop_mode"), "loop_continuous");
        EXPECT_EQ(opcode(r, "group"), "2 bad-name=3");  // no name directly before "=" ends it
        EXPECT_EQ(opcode(r, "name"), "<none>");
        EXPECT_EQ(opcode(r, "end"), "9");
        // The count shows that nothing else was stored: loop_start, loop_end, loop_mode, group and
        // end are the five.
        EXPECT_EQ(r.opcodes.size(), 5u);
    }
    {
        // Before any header opcodes are global, until <global> empties them.
        ParsedSfz d = parse_text("volume=-6 <region> sample=a.wav <global> <region> sample=b.wav");
        ASSERT_EQ(d.regions.size(), 2u);
        EXPECT_EQ(opcode(d.regions[0], "volume"), "-6");
        EXPECT_EQ(opcode(d.regions[1], "volume"), "<none>");
    }
    {
        // A second <group> starts empty and takes nothing from the group before it, so lokey is
        // gone for b.wav.
        ParsedSfz d = parse_text("<group> lokey=60 <region> sample=a.wav <group> <region> sample=b.wav");
        ASSERT_EQ(d.regions.size(), 2u);
        EXPECT_EQ(opcode(d.regions[0], "lokey"), "60");
        EXPECT_EQ(opcode(d.regions[1], "lokey"), "<none>");
    }
    {
        // The innermost level wins: the group's volume -3 hides the global -6, and the region's
        // own lokey 20 hides the group's 10. A skipped header such as <curve> loses its own
        // opcodes but leaves the open group in force, so the second region still gets lokey 10.
        ParsedSfz d = parse_text(
            "<global> volume=-6 <master> pan=10 <group> volume=-3 lokey=10 <region> lokey=20\n"
            "<curve> v000=0 <region> sample=c.wav <master> <region> sample=d.wav");
        ASSERT_EQ(d.regions.size(), 3u);
        EXPECT_EQ(opcode(d.regions[0], "volume"), "-3");
        EXPECT_EQ(opcode(d.regions[0], "lokey"), "20");
        EXPECT_EQ(opcode(d.regions[0], "pan"), "10");
        EXPECT_EQ(opcode(d.regions[1], "v000"), "<none>");  // dropped after <curve>
        EXPECT_EQ(opcode(d.regions[1], "lokey"), "10");
        EXPECT_EQ(opcode(d.regions[2], "volume"), "-6");  // <master> empties master and group
        EXPECT_EQ(opcode(d.regions[2], "pan"), "<none>");
        EXPECT_EQ(d.skipped_headers.at("curve"), 1u);
    }
    {
        // Group opcodes alone make no region; only a <region> header does.
        ParsedSfz d = parse_text("<group> lokey=1 hikey=2");
        EXPECT_TRUE(d.regions.empty());
    }
}

TEST(SfzParser, ControlOpcodes) {
    // A region takes the control values that stand at its place in the text, so the first one here
    // sees none. The offset is 12 * octave_offset + note_offset: -1 and 2 give -10. A value that
    // is not a whole 32-bit number counts as 0, so "1.5" leaves -12, and 99999999999 with octave
    // +1 leaves 12.
    ParsedSfz d = parse_text(
        "<region> sample=a.wav <control> default_path=x\\y\\ <region> sample=b.wav\n"
        "<control> octave_offset=-1 note_offset=2 <region> sample=c.wav\n"
        "<control> note_offset=1.5 <region> sample=d.wav\n"
        "<control> note_offset=99999999999 octave_offset=+1 <region> sample=e.wav\n");
    ASSERT_EQ(d.regions.size(), 5u);
    EXPECT_EQ(d.regions[0].default_path, "");
    EXPECT_EQ(d.regions[1].default_path, "x/y/");
    EXPECT_EQ(d.regions[2].key_offset, -10);
    EXPECT_EQ(d.regions[3].key_offset, -12);
    EXPECT_EQ(d.regions[4].key_offset, 12);
    EXPECT_EQ(d.regions[4].default_path, "x/y/");  // never reset
    // The control map keeps the last text as written, backslashes included, while the regions get
    // the converted path and number.
    EXPECT_EQ(d.control.at("note_offset"), "99999999999");
    EXPECT_EQ(d.control.at("default_path"), "x\\y\\");
}

TEST(SfzSource, CommentsAndDefines) {
    // A line comment stops before its newline, which must stay so that the next opcode keeps its
    // own line.
    EXPECT_EQ(strip_sfz_comments("sample=a.wav // comment\nx=1"), "sample=a.wav \nx=1");
    // "//" starts a comment even inside a value, so a URL is cut after "http:".
    EXPECT_EQ(strip_sfz_comments("a=http://b"), "a=http:");
    // A block comment leaves its newlines behind, two here, and one that is never closed runs to
    // the end of the text.
    EXPECT_EQ(strip_sfz_comments("/* one\ntwo\nthree */x=1\n/* open"), "\n\nx=1\n");
    // A single slash is plain text, also as the last character, where no second one can follow.
    EXPECT_EQ(strip_sfz_comments("a/b/"), "a/b/");

    SfzDefines defs = {{"a", "1"}, {"ab", "2"}, {"note", "60"}};
    // The longest defined name wins: "$abc" matches "ab" rather than "a", which gives "2c".
    EXPECT_EQ(substitute_sfz_defines("$abc", defs), "2c");
    // A name may end in the middle of a word, so "$note_a" becomes "60_a". An undefined name and a
    // lone "$" stay as they are.
    EXPECT_EQ(substitute_sfz_defines("$note_a $x $", defs), "60_a $x $");
    EXPECT_EQ(substitute_sfz_defines("$note", {}), "$note");

    TempFolder tmp;
    // Byte order marks at the start are dropped, even two of them. Defines act from their line
    // onward, so `key` is 60 and then 61. A define's value is expanded with the older values,
    // which makes $P "a/b" instead of an endless reference to itself.
    write_file(tmp / "d.sfz",
               "\xEF\xBB\xBF\xEF\xBB\xBF#define $V 60\n"
               "key=$V\n"
               "#define $V 61\n"
               "key=$V\n"
               "#define $P a\n"
               "#define $P $P/b\n"
               "p=$P\n"
               "#define $$A 1\n"
               "#define\n"
               "#define $$$\n"
               "a=$A\n"
               "bad=\xFF\n");
    SfzExpansion st;
    st.top = tmp / "d.sfz";
    st.root = tmp.path();
    ASSERT_TRUE(expand_sfz_includes(st.top, st, 0));
    // Define lines leave no line in the output, and the invalid byte FF comes out as U+FFFD, EF BF
    // BD in UTF-8.
    EXPECT_EQ(st.output, "key=60\nkey=61\np=a/b\na=1\nbad=\xEF\xBF\xBD\n");
    // V, P and A are the three; "#define" alone and "$$$" have no name and add nothing.
    ASSERT_EQ(st.defines.size(), 3u);
}

TEST(SfzSource, IncludesAndTheirFaults) {
    TempFolder tmp;
    // The include path may be quoted or bare and may have spaces around it, and defines are filled
    // in before the lookup, so "$DIR/x.sfz" opens inc/x.sfz.
    write_file(tmp / "top.sfz",
               "#define $DIR inc\n"
               "#include \"sub.sfz\"\n"
               "#include sub.sfz\n"
               "#include   \"sub.sfz\"  \n"
               "#include \"$DIR/x.sfz\"\n"
               "#include \"missing.sfz\"\n"
               "#include\n"
               "#include \"\"\n"
               "end=1\n");
    write_file(tmp / "sub.sfz", "s=1\r\n");
    // Both lookups start from inc/x.sfz. near.sfz exists only beside it, while sub.sfz exists in
    // both folders and must come from the top file's folder, so the text "wrong=1" may not appear.
    write_file(tmp / "inc" / "x.sfz", "#include \"near.sfz\"\n#include \"sub.sfz\"\n");
    write_file(tmp / "inc" / "near.sfz", "near=1\n");
    write_file(tmp / "inc" / "sub.sfz", "wrong=1\n");
    Result<ParsedSfz> d = parse_sfz(tmp / "top.sfz");
    ASSERT_TRUE(d) << d.error();
    // An include that is not found is a warning and the expansion goes on. The bare "#include" and
    // the one with empty quotes both warn with an empty name, which with missing.sfz makes three.
    ASSERT_EQ(d->warnings.size(), 3u);
    EXPECT_EQ(d->warnings[0], "#include \"missing.sfz\" not found");
    EXPECT_EQ(d->warnings[1], "#include \"\" not found");
    EXPECT_EQ(d->root, tmp.path());

    // The expansion runs again by itself because ParsedSfz does not carry the expanded text.
    SfzExpansion st;
    st.top = tmp / "top.sfz";
    st.root = tmp.path();
    ASSERT_TRUE(expand_sfz_includes(st.top, st, 0));
    // Three includes of sub.sfz give three "s=1" lines: repeats are not dropped. Its "\r\n" has
    // become "\n".
    EXPECT_EQ(st.output, "s=1\ns=1\ns=1\nnear=1\ns=1\nend=1\n");

    // A file that includes itself would never end, so the nesting limit turns it into an error
    // that names the file.
    write_file(tmp / "self.sfz", "#include \"self.sfz\"\n");
    Result<ParsedSfz> self = parse_sfz(tmp / "self.sfz");
    ASSERT_FALSE(self);
    EXPECT_EQ(self.error(), "#include nests too deep at " + platform::path_to_utf8((tmp / "self.sfz")));

    // Unlike a missing include, a top file that cannot be read fails the whole parse.
    Result<ParsedSfz> none = parse_sfz(tmp / "nothing.sfz");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "cannot read " + platform::path_to_utf8((tmp / "nothing.sfz")) + ": No such file or directory");

    // A folder named by an include is not found: only regular files count.
    fs::create_directories(tmp / "dir.sfz");
    write_file(tmp / "incdir.sfz", "#include \"dir.sfz\"\n");
    Result<ParsedSfz> dir = parse_sfz(tmp / "incdir.sfz");
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->warnings.at(0), "#include \"dir.sfz\" not found");
}

// Both inputs are tiny files whose expansion grows exponentially, so the limits must act during
// the work and not on the finished text.
TEST(SfzSource, BombsAreRefusedAtTheirCaps) {
    TempFolder tmp;
    // Each level includes the next twice: 2^16 reads without the cap.
    for (int level = 0; level < 16; ++level) {
        std::string next = "l" + std::to_string(level + 1) + ".sfz";
        write_file(tmp / ("l" + std::to_string(level) + ".sfz"),
                   "#include \"" + next + "\"\n#include \"" + next + "\"\n");
    }
    // The last file ends the chain. At 16 levels the nesting limit is not reached, so the error
    // must come from the count of files.
    write_file(tmp / "l16.sfz", "<region> sample=a.wav\n");
    auto start = std::chrono::steady_clock::now();
    Result<ParsedSfz> bomb = parse_sfz(tmp / "l0.sfz");
    ASSERT_FALSE(bomb);
    // The message names the top file, although the limit is met further down the chain.
    EXPECT_EQ(bomb.error(), platform::path_to_utf8((tmp / "l0.sfz")) + " includes more than 4096 files");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Defines that double themselves stop at the text cap.
    std::string doubling = "#define $A xxxxxxxxxxxxxxxx\n";
    // 16 characters doubled 40 times would be 2^44 bytes. 64 MiB is 2^26, reached after 22
    // doublings, so the growth has to stop inside the defines, before the last line uses the
    // value.
    for (int i = 0; i < 40; ++i) doubling += "#define $A $A$A\n";
    write_file(tmp / "grow.sfz", doubling + "a=$A\n");
    Result<ParsedSfz> grow = parse_sfz(tmp / "grow.sfz");
    ASSERT_FALSE(grow);
    EXPECT_EQ(grow.error(), platform::path_to_utf8((tmp / "grow.sfz")) + " expands to more than 64 MiB of SFZ text");
}

TEST(SfzFiles, FindsFilesWrittenForOtherSystems) {
#ifdef _WIN32
    // Windows' file system keeps case but ignores it: a name in any case is
    // the file itself (answered as asked), and no two names differ in case alone.
    constexpr bool case_blind = true;
#else
    constexpr bool case_blind = false;
#endif
    TempFolder tmp;
    fs::path sfz = tmp / "lib";
    write_file(sfz / "samples" / "piano" / "c4.wav", "x");
    write_file(tmp / "shared" / "kick.wav", "x");
    write_file(sfz / "mix" / "C4.wav", "x");
    write_file(sfz / "exact" / "Note.wav", "x");
    // These names differ from the ones above in case alone; where case does not count they would
    // overwrite them.
    if (!case_blind) {
        write_file(sfz / "mix" / "c4.WAV", "x");
        write_file(sfz / "exact" / "note.wav", "x");
    }
    fs::create_directories(sfz / "folder");

    auto found = [&](std::string_view rel) { return find_sfz_file(sfz, rel); };
    // The file on disk by name, or where case does not count, the same file.
    auto is = [&](const std::optional<fs::path>& got, const fs::path& want) -> ::testing::AssertionResult {
        if (!got) return ::testing::AssertionFailure() << "nothing found for " << want;
        // With an error code, `equivalent` answers false instead of throwing, so a wrong path
        // shows up as a failed check.
        std::error_code ec;
        // Where case counts, the returned path must be spelled as on disk and not as asked for.
        if (case_blind ? fs::equivalent(*got, want, ec) : *got == want) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << *got << " is not " << want;
    };
    EXPECT_TRUE(is(found("Samples\\Piano\\C4.WAV"), sfz / "samples" / "piano" / "c4.wav"));
    // Compares the files and not the spelling, so a result may still hold "..", "." or doubled
    // slashes.
    auto same = [](const std::optional<fs::path>& a, const fs::path& b) { return a && fs::equivalent(*a, b); };
    EXPECT_TRUE(same(found("\"..\\shared\\kick.wav\""), tmp / "shared" / "kick.wav"));
    EXPECT_TRUE(same(found("./samples//piano/./c4.wav"), sfz / "samples" / "piano" / "c4.wav"));
    EXPECT_TRUE(is(found("\"..\\Shared\\KICK.wav\""), tmp / "shared" / "kick.wav"));
    EXPECT_TRUE(is(found("mix/c4.wav"), sfz / "mix" / "C4.wav"));  // byte-smallest of the case matches
    EXPECT_TRUE(is(found("exact/Note.wav"), sfz / "exact" / "Note.wav"));
    // No entry has exactly this name, and "N" (4E) sorts before "n" (6E), so Note.wav is taken
    // where both exist.
    EXPECT_TRUE(is(found("exact/NOTE.wav"), sfz / "exact" / "Note.wav"));
    // An absolute path is used without the search folder, and its case is still matched loosely.
    EXPECT_TRUE(is(found(platform::path_to_utf8((sfz / "samples" / "piano" / "C4.wav"))), sfz / "samples" / "piano" / "c4.wav"));
    EXPECT_FALSE(found(""));
    // Quotes and spaces are stripped first, so this counts as an empty name.
    EXPECT_FALSE(found(" \"\" "));
    EXPECT_FALSE(found("folder"));
    EXPECT_FALSE(found("samples/piano/d4.wav"));
    // c4.wav is a file, so a path that goes on through it finds nothing and must not raise an
    // error.
    EXPECT_FALSE(found("samples/piano/c4.wav/x"));
}

// Libraries made on Windows name their files in any ASCII case and with
// either slash; the folders themselves may have any Unicode name.
TEST(SfzFiles, FindsSamplesAndIncludesInUnicodeFoldersWithEitherSlash) {
    TempFolder tmp;
    // Building the path from UTF-8 explicitly matters on Windows, where a plain narrow string is
    // read in the system's code page.
    const fs::path lib = tmp / platform::path_from_utf8("Flügel Bösendorfer");
    const fs::path sample = lib / platform::path_from_utf8("Proben ♪") / "Mf" / platform::path_from_utf8("C4 Ünterton.wav");
    write_file(sample, "x");
    write_file(lib / "Include" / "Common.sfzh", "common=1\n");
    write_file(lib / platform::path_from_utf8("Flügel.sfz"), "#include \"include\\COMMON.SFZH\"\nend=1\n");
    std::string absolute = platform::path_to_utf8(sample);
    std::string absolute_back = absolute;
    std::replace(absolute_back.begin(), absolute_back.end(), '/', '\\');
    // Only ASCII letters change case in these spellings; "Ü" and "ü" stay as on disk, for the
    // lookup is promised to ignore ASCII case alone.
    const char* relative[] = {
        "Proben ♪/Mf/C4 Ünterton.wav", "proben ♪/mf/c4 Ünterton.wav", "PROBEN ♪\\MF\\C4 ÜNTERTON.WAV",
        "proben ♪\\Mf/c4 Ünterton.WAV", ".\\Proben ♪\\\\Mf\\.\\C4 Ünterton.wav", "../Flügel Bösendorfer/proben ♪/MF/c4 Ünterton.wav",
    };
    for (const char* rel : relative) {
        auto found = find_sfz_file(lib, rel);
        ASSERT_TRUE(found) << rel;
        EXPECT_TRUE(fs::equivalent(*found, sample)) << rel;
    }
    for (const std::string& abs : {absolute, absolute_back}) {
        auto found = find_sfz_file(lib, abs);
        ASSERT_TRUE(found) << abs;
        EXPECT_TRUE(fs::equivalent(*found, sample)) << abs;
    }
    // One changed digit must not match: the search is loose about case and slashes only.
    EXPECT_FALSE(find_sfz_file(lib, "Proben ♪/Mf/C5 Ünterton.wav"));

    SfzExpansion st;
    st.top = lib / platform::path_from_utf8("Flügel.sfz");
    st.root = lib;
    ASSERT_TRUE(expand_sfz_includes(st.top, st, 0));
    EXPECT_EQ(st.output, "common=1\nend=1\n");
}

std::string le(std::uint32_t v) { return testing::little_endian(v); }

// The size field counts the body without the pad byte that follows an odd length. "abc" is stored
// as size 3 but takes 8 + 3 + 1 = 12 bytes.
std::string chunk(std::string_view id, std::string body) {
    std::string c = std::string(id) + le(static_cast<std::uint32_t>(body.size())) + body;
    if (body.size() % 2) c.push_back('\0');
    return c;
}

// Fills a `smpl` body with the unity note, the loop count and the first loop's start and end, at
// their byte offsets. The end is the last frame played. 60 bytes hold the 36-byte head and one
// 24-byte loop; a smaller `size` cuts fields off.
std::string smpl_body(std::uint32_t unity, std::uint32_t loops, std::uint32_t start, std::uint32_t end,
                      std::size_t size = 60) {
    std::string b(size, '\0');
    auto put = [&](std::size_t at, std::uint32_t v) {
        // A field that does not fit is left out, since copying it would write past the string.
        if (at + 4 <= b.size()) std::memcpy(b.data() + at, le(v).data(), 4);
    };
    put(12, unity);
    put(28, loops);
    put(44, start);
    put(48, end);
    return b;
}

// The RIFF size is left at 0, so the cases with a result also show that the reader does not depend
// on it.
std::string wav(std::string chunks) { return "RIFF" + le(0) + "WAVE" + chunks; }

TEST(SfzFiles, SamplerChunks) {
    TempFolder tmp;
    struct Case {
        const char* name;
        std::string bytes;
        // Half-open: a stored end of 199 is expected as 200.
        std::optional<std::pair<std::uint64_t, std::uint64_t>> loop;
        std::optional<std::uint8_t> root;
    };
    // These fill the 64 chunks the reader looks at, so a `smpl` chunk in place 65 is not seen.
    std::string many;
    for (int i = 0; i < 64; ++i) many += chunk("junk", "abc");
    // Loop and root are judged apart: unity 128 is no MIDI note but its loop stays, and a loop
    // from 5 to 5 is refused while root 40 stays. A body of 40 bytes still gives the root, one of
    // 20 gives nothing, and so does the file cut to 30 bytes, which keeps only 10 bytes of the
    // body.
    std::vector<Case> cases = {
        {"plain", wav(chunk("fmt ", std::string(16, '\0')) + chunk("smpl", smpl_body(60, 1, 100, 199))),
         std::pair<std::uint64_t, std::uint64_t>{100, 200}, 60},
        {"odd pad", wav(chunk("odd ", "x") + chunk("smpl", smpl_body(61, 1, 0, 10))),
         std::pair<std::uint64_t, std::uint64_t>{0, 11}, 61},
        {"after 64", wav(many + chunk("smpl", smpl_body(60, 1, 100, 199))), std::nullopt, std::nullopt},
        {"short smpl", wav(chunk("smpl", smpl_body(62, 1, 100, 199, 40))), std::nullopt, 62},
        {"tiny smpl", wav(chunk("smpl", smpl_body(62, 1, 100, 199, 20))), std::nullopt, std::nullopt},
        {"unity 128", wav(chunk("smpl", smpl_body(128, 1, 1, 5))), std::pair<std::uint64_t, std::uint64_t>{1, 6},
         std::nullopt},
        {"no loops", wav(chunk("smpl", smpl_body(40, 0, 1, 5))), std::nullopt, 40},
        {"backward", wav(chunk("smpl", smpl_body(40, 1, 5, 5))), std::nullopt, 40},
        {"RIFX", "RIFX" + le(0) + "WAVE" + chunk("smpl", smpl_body(60, 1, 1, 5)), std::nullopt, std::nullopt},
        {"flac", "fLaC" + std::string(40, '\0'), std::nullopt, std::nullopt},
        {"truncated", wav(chunk("smpl", smpl_body(60, 1, 1, 5))).substr(0, 30), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        fs::path p = tmp / (std::string(c.name) + ".wav");
        write_file(p, c.bytes);
        WavSmplInfo info = read_wav_smpl(p);
        EXPECT_EQ(info.loop, c.loop) << c.name;
        EXPECT_EQ(info.root, c.root) << c.name;
    }
    // A missing file gives empty information, just like a file without the chunk, and no error.
    WavSmplInfo missing = read_wav_smpl(tmp / "none.wav");
    EXPECT_FALSE(missing.loop || missing.root);
}

TEST(SfzFiles, OpcodeValueReaders) {
    struct NoteCase {
        const char* text;
        std::optional<std::int32_t> note;
    };
    // C4 is 60, so a name is 12 * (octave + 1) plus its step: e3 is 48 + 4 = 52. Plain numbers may
    // lie below 0, as -3 does, and are not clamped here. A name needs an octave, a flat is a small
    // "b" or the sign, and trailing text or a number too large gives nothing.
    for (const NoteCase& c : std::vector<NoteCase>{{"60", 60},     {"+5", 5},     {"-3", -3},      {" e3 ", 52},
                                                   {"f\u266F2", 42}, {"B\u266D1", 34}, {"c-1", 0},    {"g9", 127},
                                                   {"c#4", 61},    {"db4", 61},   {"C4", 60},      {"a0", 21},
                                                   {"h4", {}},     {"c", {}},     {"+", {}},       {"", {}},
                                                   {"CB4", {}},    {"c4x", {}},   {"99999999999", {}}}) {
        EXPECT_EQ(parse_sfz_note(c.text), c.note) << c.text;
    }

    // The whole trimmed text must be a decimal number or a number word. "0x10" must give nothing,
    // not the 0 before its "x".
    SfzOpcodes ops = {{"volume", "-6"}, {"pan", " 3.5 "}, {"tune", "loud"}, {"x", "1e3"}, {"y", "+inf"}, {"z", "0x10"}};
    EXPECT_EQ(opcode_number(ops, "volume"), -6.0);
    EXPECT_EQ(opcode_number(ops, "pan"), 3.5);
    EXPECT_EQ(opcode_number(ops, "x"), 1000.0);
    EXPECT_TRUE(opcode_number(ops, "y") && std::isinf(*opcode_number(ops, "y")));
    EXPECT_FALSE(opcode_number(ops, "tune"));
    EXPECT_FALSE(opcode_number(ops, "z"));
    EXPECT_FALSE(opcode_number(ops, "missing"));
    // Past the double range: infinity above, zero below, as the decimal rounds.
    SfzOpcodes far = {{"big", "1e400"}, {"neg", "-2.5E+999"}, {"long", std::string(400, '9')}, {"tiny", "1e-400"},
                      {"small", "-0.000001e-330"}, {"edge", "0.001e312"}};
    // The value decides and not the exponent alone: "long" has no exponent at all, and "edge" is
    // 1e309, just past the largest double.
    EXPECT_EQ(opcode_number(far, "big"), HUGE_VAL);
    EXPECT_EQ(opcode_number(far, "neg"), -HUGE_VAL);
    EXPECT_EQ(opcode_number(far, "long"), HUGE_VAL);
    EXPECT_EQ(opcode_number(far, "tiny"), 0.0);
    EXPECT_EQ(opcode_number(far, "small"), 0.0);
    // -0.0 equals 0.0, so the check above cannot see the sign that has to survive.
    EXPECT_TRUE(std::signbit(*opcode_number(far, "small")));
    EXPECT_EQ(opcode_number(far, "edge"), HUGE_VAL);

    // A run of digits becomes "N", so that all controllers of one kind are counted under one name.
    EXPECT_EQ(opcode_family_name("locc64"), "loccN");
    EXPECT_EQ(opcode_family_name("amp_velcurve_127"), "amp_velcurve_N");
    EXPECT_EQ(opcode_family_name("volume"), "volume");

    std::map<std::string, std::uint64_t> skipped;
    count_skip(skipped, "no sample");
    count_skip(skipped, "empty key range");
    count_skip(skipped, "no sample");
    EXPECT_EQ(skipped.at("no sample"), 2u);
    // The map is ordered by its key, so the reason added second comes first.
    EXPECT_EQ(skipped.begin()->first, "empty key range");
}

}  // namespace
}  // namespace quelvor
