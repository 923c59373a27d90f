/*
 * Pins down how Pravolt state text is read and written, by comparing whole texts or picking out
 * single members. Most checks parse a text and look at the resulting state; the strictest write it
 * back and compare against one default text byte for byte. Together they separate three outcomes:
 * a missing member takes its default, a number slightly out of range is clamped, and a text that
 * breaks the format is dropped whole in favour of the default.
 */
#include "dsp/pravolt/pravolt_state.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

// The raw string pieces join into one text without line breaks, and the comparisons are exact, so
// member order and spacing are part of the contract. The default has no theme, so no "theme"
// member is written.
const char* k_default_text =
    R"({"scene":"Night Drive","sounds":[{"preset":"Juno Poly","octave":0},{"preset":"Neon Pad","octave":0},)"
    R"({"preset":"Night Drive Lead","octave":0},{"preset":"Outrun Bass","octave":-1},)"
    R"({"preset":"Chrome Bells","octave":0}],"map":{"knobs":[0,0,0,0,0,0,0,0],"pads_a":[],"pads_b":[],)"
    R"("pad_channel":10,"pads_on":"auto","y_up":1,"y_down":0}})";

std::string reread(const char* text) { return write_pravolt_state(parse_pravolt_state(std::string_view(text))); }

TEST(PravoltState, DefaultTextByteForByte) {
    EXPECT_EQ(write_pravolt_state(default_pravolt_state()), k_default_text);
    // No stored text at all reads as the default state.
    EXPECT_EQ(write_pravolt_state(parse_pravolt_state(std::nullopt)), k_default_text);
    // Asserted rather than expected, since the lines below index up to scene 9.
    ASSERT_EQ(pravolt_scenes().size(), 10u);
    EXPECT_EQ(pravolt_scenes()[9].name, "Cabinet");
    EXPECT_EQ(pravolt_scenes()[3].sounds[3].preset, "Fretless");
    EXPECT_EQ(pravolt_scenes()[3].sounds[3].octave, -1);
}

// One bad member discards the whole text, not just itself: the sound "A" with octave 200 does not
// survive as "A" with a default octave. The rows cover a missing preset, numbers too large to
// read, 10.0 where an integer is needed, seven knobs instead of eight, an unknown word, a repeated
// key, trailing characters and a wrong type.
TEST(PravoltState, TextsThatReadAsTheDefault) {
    for (const char* t : {"", "   ", "{}", "[]", R"({"sounds":[{"octave":1}]})", R"({"sounds":[{"preset":"A","octave":200}]})",
                          R"({"map":{"pad_channel":300}})", R"({"map":{"pad_channel":10.0}})",
                          R"({"map":{"knobs":[1,2,3,4,5,6,7]}})", R"({"map":{"pads_on":"on"}})",
                          R"({"scene":"Dust","scene":"Pocket"})", "{} x", R"({"scene":3})", R"({"map":{"pads_a":[256]}})"})
        EXPECT_EQ(reread(t), k_default_text) << t;
}

TEST(PravoltState, MembersDefaultOneByOne) {
    PravoltState dust = parse_pravolt_state(std::string_view(R"({"scene":"Dust"})"));
    EXPECT_EQ(dust.scene, "Dust");
    EXPECT_EQ(dust.sounds[0].preset, "Juno Poly");  // the name does not select sounds
    // A short sound list is filled up by position: "Reese" replaces sound 0, while sound 3 keeps
    // both its default preset and its octave of -1.
    PravoltState one = parse_pravolt_state(std::string_view(R"({"sounds":[{"preset":"Reese"}]})"));
    ASSERT_EQ(one.sounds.size(), 5u);
    EXPECT_EQ(one.sounds[0].preset, "Reese");
    EXPECT_EQ(one.sounds[0].octave, 0);
    EXPECT_EQ(one.sounds[3].preset, "Outrun Bass");
    EXPECT_EQ(one.sounds[3].octave, -1);
    // A sound may also be an array in the order preset, octave. Octaves 7 and -9 are clamped to 3
    // and -3, and "C" without one is accepted.
    PravoltState three = parse_pravolt_state(std::string_view(R"({"sounds":[["A",7],["B",-9],["C"]]})"));
    EXPECT_EQ(three.sounds[0].octave, 3);
    EXPECT_EQ(three.sounds[1].octave, -3);
    EXPECT_EQ(three.sounds[3].preset, "Outrun Bass");
    EXPECT_EQ(three.sounds[4].preset, "Chrome Bells");
    // Sounds past the fifth are dropped, so "6" is lost and "5" stays last.
    PravoltState six = parse_pravolt_state(std::string_view(
        R"({"sounds":[{"preset":"1"},{"preset":"2"},{"preset":"3"},{"preset":"4"},{"preset":"5"},{"preset":"6"}]})"));
    ASSERT_EQ(six.sounds.size(), 5u);
    EXPECT_EQ(six.sounds[4].preset, "5");
}

TEST(PravoltState, MapRules) {
    PravoltState a = parse_pravolt_state(std::string_view(R"({"map":{"pad_channel":0,"pads_on":{"notes":null}}})"));
    EXPECT_EQ(a.map.pad_channel, 1);
    EXPECT_EQ(a.map.pads_on, PadsOn::Notes);
    // As an array, the map lists its members in the order in which they are written: knobs,
    // pads_a, pads_b, pad_channel, pads_on, y_up, y_down. Channel 17 is clamped to 16, as 0 is to
    // 1 above.
    PravoltState b = parse_pravolt_state(std::string_view(R"({"map":[[1,2,3,4,5,6,7,8],[36],[44,45],17,"off",0,2]})"));
    EXPECT_EQ(b.map.pad_channel, 16);
    EXPECT_EQ(b.map.knobs[7], 8);
    EXPECT_EQ(b.map.pads_b.size(), 2u);
    EXPECT_EQ(b.map.pads_on, PadsOn::Off);
    EXPECT_EQ(b.map.y_up, 0);
    EXPECT_EQ(b.map.y_down, 2);
    // Read on its own, a bad map returns an error with the reason instead of falling back to
    // defaults.
    auto bad = read_pravolt_map(R"({"knobs":[1,2]})");
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().find("invalid length 2"), std::string::npos);
}

TEST(PravoltState, ThemeIsKeptAsGiven) {
    // The key "z" stands before "a" to show that the theme's own order is kept, not sorted.
    PravoltState t = parse_pravolt_state(std::string_view(R"({"theme":{"z":1,"a":[true,"x"]}})"));
    ASSERT_TRUE(t.theme);
    std::string text = write_pravolt_state(t);
    EXPECT_NE(text.find(R"("theme":{"z":1,"a":[true,"x"]})"), std::string::npos);
    // A null theme counts as no theme, so the member disappears on writing.
    PravoltState n = parse_pravolt_state(std::string_view(R"({"theme":null})"));
    EXPECT_FALSE(n.theme);
    EXPECT_EQ(write_pravolt_state(n).find("theme"), std::string::npos);
}

// A stored text is tidied only where its look's keys are out of field order;
// every other member stays as it was, and a text that does not read is left
// for the state reader to refuse.
TEST(PravoltState, StoredTextsGetTheirLookInFieldOrder) {
    // An empty result means there is nothing to rewrite. The second row lacks "ink" yet is already
    // in order, so gaps do not count as disorder; the first also shows that the unknown member
    // "future" is carried over.
    const struct {
        const char* text;
        std::optional<std::string> tidied;
    } rows[] = {
        {R"({"scene":"x","theme":{"ink":"#ffffff","grain":2,"name":"Mine","deck":"#000000"},"future":[1]})",
         R"({"scene":"x","theme":{"name":"Mine","deck":"#000000","ink":"#ffffff","grain":2},"future":[1]})"},
        {R"({"theme":{"name":"Mine","deck":"#000000","grain":2}})", std::nullopt},
        {R"({"scene":"x"})", std::nullopt},
        {R"({"theme":"Redline"})", std::nullopt},
        {R"([1,2])", std::nullopt},
        {R"({"theme":{"ink":1,"name")", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(state_text_with_look_in_field_order(row.text), row.tidied) << row.text;
}

}  // namespace
}  // namespace quelvor
