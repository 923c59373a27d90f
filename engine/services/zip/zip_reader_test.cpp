// The zip reader against archives written here and then damaged the way a
// hostile or broken download would be.
#include <gtest/gtest.h>

#include <cstring>

#include "services/zip/zip_reader.h"
#include "services/zip/zip_writer.h"

namespace quelvor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Takes the length from the view, so a zero byte inside the text would be kept.
Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Overwrites four bytes in place, lowest byte first as zip stores its numbers. The vector doesn't
// grow, so at + 3 must already lie inside it.
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Holds only while the archive ends in the bare 22-byte end record, which is how write_zip leaves
// it. Once comment bytes are appended, this points at the wrong place.
std::size_t end_record(const Bytes& b) { return b.size() - 22; }
// Follows the directory offset stored 16 bytes into the end record to the first central header. A
// test that damages that field must call this beforehand.
std::size_t central(const Bytes& b) {
    const std::size_t e = end_record(b);
    return b[e + 16] | (b[e + 17] << 8) | (b[e + 18] << 16) | (std::size_t{b[e + 19]} << 24);
}

// With a single entry the local header sits at offset 0 and the data at 30 plus the name's length;
// the tests below patch fixed positions on that basis.
Bytes one_entry(std::string name, std::string_view data, bool deflate) {
    return write_zip({{std::move(name), bytes_of(data), deflate}});
}

TEST(ZipReader, ReadsWhatTheWriterWrote) {
    std::string big(100000, 'a');
    std::uint32_t seed = 1;
    // A fixed seed gives the same text on each run. The top four bits pick one of 16 letters, a to
    // p: the first step yields 1015568748, whose top bits are 3, so "d". Such text packs to
    // roughly half, far from the ratio limit that a run of one letter could reach.
    for (char& c : big) c = static_cast<char>('a' + ((seed = seed * 1664525u + 1013904223u) >> 28));
    const Bytes zip = write_zip({{"kit.json", bytes_of("{}"), true},
                                 {"samples/", {}, false},
                                 {"samples/a.flac", bytes_of(big), true},
                                 {"", bytes_of("x"), false},
                                 {"dir\\b.txt", bytes_of("b"), false},
                                 {"kit.json", bytes_of("again"), false}});
    auto entries = read_zip(zip);
    ASSERT_TRUE(entries) << entries.error();
    // Six entries go in; dropping "samples/" moves each later one down an index, so the flac is at
    // 1.
    ASSERT_EQ(entries->size(), 5u);  // the folder entry gives none
    EXPECT_EQ((*entries)[0].name, "kit.json");
    EXPECT_EQ((*entries)[1].data.size(), big.size());
    EXPECT_EQ((*entries)[2].name, "");
    EXPECT_EQ((*entries)[3].name, "dir/b.txt");
    EXPECT_EQ((*entries)[4].name, "kit.json");  // repeated names give two entries
    EXPECT_EQ((*entries)[4].data, bytes_of("again"));
}

TEST(ZipReader, EndRecordSearchAndEmptyArchives) {
    // One byte short of the smallest possible end record; the next case is long enough but holds
    // no signature.
    EXPECT_EQ(read_zip(Bytes(21, 0)).error(), "not a zip archive");
    EXPECT_EQ(read_zip(bytes_of(std::string(5000, 'x'))).error(), "not a zip archive");
    Bytes zip = one_entry("a", "hello", true);
    // 65535 is the longest comment a 16-bit length can declare, so the reader has to look back
    // over all of it to find the record. The length is patched first because end_record counts
    // from the end of the archive.
    put16(zip, end_record(zip) + 20, 65535);
    zip.insert(zip.end(), 65535, 'c');
    auto entries = read_zip(zip);
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(entries->at(0).data, bytes_of("hello"));
    Bytes empty = write_zip({});
    // The end record still gives directory offset 0, where there are now only "z" bytes. With no
    // entries declared, that must not matter.
    empty.insert(empty.begin(), 100, 'z');  // whatever else it holds
    EXPECT_TRUE(read_zip(empty)->empty());
}

TEST(ZipReader, InvalidUtf8NamesKeepTheirValidParts) {
    // The literal is split because "b" is a hex digit and would be read as part of the \xff
    // escape. The byte 0xFF never occurs in UTF-8, so U+FFFD, three bytes long, is expected in its
    // place.
    auto entries = read_zip(one_entry(std::string("a\xff" "b"), "x", false));
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->at(0).name, "a\xEF\xBF\xBD" "b");
}

TEST(ZipReader, DataDescriptorArchivesReadFromTheCentralDirectory) {
    Bytes zip = one_entry("a.txt", "content here", true);
    put32(zip, 14, 0);  // local CRC and sizes zero, as with data descriptors
    put32(zip, 18, 0);
    put32(zip, 22, 0);
    // Bit 3 says the sizes follow the data; 0x0800 is the UTF-8 flag the writer had already set.
    // The central header keeps its true CRC and sizes, which are enough to read the entry.
    put16(zip, 6, 0x0808);
    auto entries = read_zip(zip);
    ASSERT_TRUE(entries) << entries.error();
    EXPECT_EQ(entries->at(0).data, bytes_of("content here"));
}

// Each case damages a fresh archive and expects one text.
TEST(ZipReader, DamagedArchivesFailWithTheirText) {
    // The damage is a plain function pointer, so the lambdas can't capture and must work out each
    // position from the bytes. An empty error means that only the start of the text is compared.
    struct Case {
        const char* what;
        bool deflate;
        void (*damage)(Bytes&);
        std::string error;
    };
    // The wrong sizes below are chosen around 4000. Headers and names alone take 108 bytes, so a
    // declared 5000 stays under 100 times the archive and the mismatch shows up in inflating, not
    // as "too large".
    const std::string payload(4000, 'q');
    // Offsets within a central header: 10 method, 16 CRC, 20 packed size, 24 unpacked size, 42
    // local header position. In the corrupt deflate case, 30 + 5 skips the local header and
    // "x.bin"; 0xFF there selects deflate's reserved block type 3, which inflate rejects.
    const Case cases[] = {
        {"zip64 offset", true, [](Bytes& b) { put32(b, end_record(b) + 16, 0xFFFFFFFF); }, "zip64 archives are not supported"},
        {"directory past the end", true, [](Bytes& b) { put32(b, end_record(b) + 16, static_cast<std::uint32_t>(b.size() - 2)); }, "zip is truncated"},
        {"wrong central signature", true, [](Bytes& b) { b[central(b)] ^= 0xFF; }, "broken zip central directory"},
        {"wrong local signature", true, [](Bytes& b) { b[0] ^= 0xFF; }, "broken zip entry x.bin"},
        {"method 12", true, [](Bytes& b) { put16(b, central(b) + 10, 12); }, "x.bin: zip compression method 12 is not supported"},
        {"method 14", false, [](Bytes& b) { put16(b, central(b) + 10, 14); }, "x.bin: zip compression method 14 is not supported"},
        {"stored sizes differ", false, [](Bytes& b) { put32(b, central(b) + 24, 3999); }, "x.bin: size does not match the archive"},
        {"inflates past its size", true, [](Bytes& b) { put32(b, central(b) + 24, 100); }, "x.bin: size does not match the archive"},
        {"inflates short of its size", true, [](Bytes& b) { put32(b, central(b) + 24, 5000); }, "x.bin: size does not match the archive"},
        {"data past the end", true, [](Bytes& b) { put32(b, central(b) + 20, 1u << 20); }, "zip is truncated"},
        {"local header past the end", true, [](Bytes& b) { put32(b, central(b) + 42, 1u << 24); }, "zip is truncated"},
        {"entry over 1 GiB", true, [](Bytes& b) { put32(b, central(b) + 24, (1u << 30) + 1); }, "x.bin: too large"},
        {"over 100 times the archive", true, [](Bytes& b) { put32(b, central(b) + 24, static_cast<std::uint32_t>(b.size() * 101)); }, "x.bin: too large"},
        {"CRC differs", true, [](Bytes& b) { b[central(b) + 16] ^= 1; }, "x.bin: CRC-32 does not match the archive"},
        {"corrupt deflate", true, [](Bytes& b) { b[30 + 5] = 0xFF; b[31 + 5] = 0xFF; }, ""},
    };
    for (const Case& c : cases) {
        // Damage is done in place, so each case needs an archive of its own.
        Bytes zip = one_entry("x.bin", payload, c.deflate);
        c.damage(zip);
        auto got = read_zip(zip);
        ASSERT_FALSE(got) << c.what;
        if (c.error.empty()) EXPECT_TRUE(got.error().starts_with("cannot inflate x.bin: ")) << got.error();
        else EXPECT_EQ(got.error(), c.error) << c.what;
    }
}

TEST(ZipReader, TotalOfManyEntriesIsBounded) {
    // Many small entries that each declare a large size add up before any buffer is made.
    std::vector<ZipWriteEntry> many(8, {"e", bytes_of("z"), false});
    Bytes zip = write_zip(many);
    std::size_t at = central(zip);
    for (int i = 0; i < 8; ++i) {
        put32(zip, at + 20, 1);
        put32(zip, at + 24, 700u << 20);  // 700 MiB each: 5.6 GiB in all
        // A central header is 46 fixed bytes plus the one-letter name; the writer adds no extra
        // field or comment.
        at += 46 + 1;
    }
    EXPECT_EQ(read_zip(zip).error(), "e: too large");
}

}  // namespace
}  // namespace quelvor
