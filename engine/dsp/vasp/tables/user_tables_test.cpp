/*
 * Checks the embedded user tables and the path from base64 text through harmonic bins to a built
 * wavetable. The tests of the embedded set need its data file at run time and hold it to an exact
 * size and exact text, so a change to the table recipes shows up here. The base64 and decoding
 * tests at the end make their own small inputs, which lets them reach refusals and clamps that the
 * embedded tables do not touch.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "dsp/vasp/tables/frames.h"
#include "dsp/vasp/tables/user_tables.h"
#include "services/embedded.h"

namespace quelvor {
namespace {

TEST(UserTables, EmbeddedSetHasFifteenTablesOfTheStatedShape) {
    auto text = embedded_file("vasp/user_tables.json");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 1312336u);
    const std::vector<std::string> keys = {"Anvil", "Bonesaw", "Chatterbox", "Clatter", "Coil",
                                           "Furnace", "Gnash", "Grinder", "Hydraulic", "Laser_Grid",
                                           "Maw", "Molar", "Piston", "Rivet_Gun", "Scrap_Metal"};
    EXPECT_EQ(builtin_user_table_keys(), keys);
    for (const std::string& key : keys) {
        auto t = find_builtin_user_table(key);
        ASSERT_TRUE(t) << key;
        std::string name = key;
        std::replace(name.begin(), name.end(), '_', ' ');
        EXPECT_EQ(t->name, name);
        EXPECT_EQ(t->about, "resampled for the " + name + " preset");
        EXPECT_EQ(t->frames, 32u);
        EXPECT_EQ(t->harm, 512u);
        // 32 frames x 512 harmonics x 4 bytes make 65536 bytes. Base64 writes 4 characters for
        // each started group of 3 bytes: 21846 groups, 87384 characters.
        EXPECT_EQ(t->data.size(), 87384u);
        EXPECT_EQ(base64_decode(t->data)->size(), 65536u);
    }
}

TEST(UserTables, LookupComparesKeysExactly) {
    EXPECT_EQ(find_builtin_user_table("Rivet_Gun")->name, "Rivet Gun");
    EXPECT_FALSE(find_builtin_user_table("Rivet Gun"));
    EXPECT_TRUE(find_builtin_user_table("Gnash"));
    EXPECT_FALSE(find_builtin_user_table("gnash"));
    EXPECT_FALSE(find_builtin_user_table(""));
}

TEST(UserTables, TheRoundsReproduceTheEmbeddedData) {
    auto text = embedded_file("vasp/user_tables.json");
    ASSERT_TRUE(text);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, over a million
    // characters each, when they differ.
    EXPECT_TRUE(make_builtin_user_tables_text() == *text);
}

TEST(UserTables, EmbeddedTablesMoveAcrossTheirFrames) {
    for (const std::string& key : builtin_user_table_keys()) {
        auto frames = decode_user_table(*find_builtin_user_table(key));
        ASSERT_EQ(frames.size(), 32u);
        float diff = 0.0f, level = 0.0f;
        for (std::size_t k = 1; k <= 512; ++k) {
            diff += std::abs(frames[0].bins[k] - frames[31].bins[k]);
            level += std::abs(frames[0].bins[k]);
        }
        // The bound is relative to the first frame's own level because the decoded frames are not
        // normalised yet.
        EXPECT_GT(diff, 0.1f * level) << key;
        // The tables store 512 harmonics, so bin 513 is the first one that has to stay silent.
        EXPECT_EQ(frames[0].bins[513], TableBin{});
    }
    WavetablePtr t = build_user_wavetable(*find_builtin_user_table("Maw"));
    EXPECT_EQ(t->frames, 32u);
}

TEST(UserTables, Base64RoundTripAndRefusals) {
    // The last sample passes its length, since its leading zero byte would otherwise end the
    // string.
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
        EXPECT_EQ(base64_decode(base64_encode(s)), s);
    EXPECT_EQ(base64_encode("Man"), "TWFu");
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    // In order: padding left out, padding inside a group, too much padding, a character outside
    // the alphabet, padding first, and text after the padding.
    for (const char* bad : {"TWE", "TW=u", "T===", "TWFu!A==", "=WFu", "TWE=TWFu"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

TEST(UserTables, DecodingClampsAndFillsMissingEntries) {
    // Harmonic 1: amplitude 65535 at a quarter turn; harmonic 2 half level, phase 0.
    std::string bytes = {'\xff', '\xff', '\x00', '\x40', '\xff', '\x7f', '\x00', '\x00'};
    // Each number has its low byte first, so 00 40 is 0x4000 = 16384, a quarter of 65536. The zero
    // frame and harmonic counts are read as one, which is why bin 2 stays silent below although
    // the data holds a second pair.
    UserTable t{"T", "x", 0, 0, base64_encode(bytes)};
    auto one = decode_user_table(t);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_NEAR(one[0].bins[1].real(), 0.0f, 1e-6f);
    EXPECT_NEAR(one[0].bins[1].imag(), 1.0f, 1e-6f);
    EXPECT_EQ(one[0].bins[2], TableBin{});
    // Two frames of two harmonics need 16 bytes and there are 8, so frame 0 is filled and frame 1
    // gets nothing.
    t.frames = 2;
    t.harm = 2;
    auto two = decode_user_table(t);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[0].bins[2].real(), 32767.0f / 65535.0f, 1e-6f);
    EXPECT_EQ(two[1].bins[1], TableBin{}) << "past the data";
    t.frames = 99;
    t.harm = 5000;
    EXPECT_EQ(decode_user_table(t).size(), 32u);
    t.data = "not base64!";
    auto broken = decode_user_table(t);
    EXPECT_EQ(broken[0].bins[1], TableBin{});
    // A silent table still plays: the level step makes each frame a sine.
    EXPECT_EQ(normalize_table_frame(broken[0].bins).bins[1], TableBin(0.0f, -1.0f));
}

}  // namespace
}  // namespace quelvor
