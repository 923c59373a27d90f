/*
 * Pins down the slicer's state text in both directions. The reading tests feed hand-written texts,
 * faulty and valid, to the parser; the writing tests compare exact output and then parse it again,
 * so a change on one side that the other doesn't follow shows up. The tests share no state beyond
 * the is_empty helper.
 */
#include "dsp/pelk/pelk_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quelvor {
namespace {

// Looks at all four members, so a state that was only partly filled before a fault doesn't pass as
// empty.
bool is_empty(const PelkState& s) { return !s.source && s.from.empty() && s.how.empty() && s.slices.empty(); }

TEST(PelkState, UnreadableTextsGiveTheEmptyState) {
    const char* bad[] = {
        "",
        "null",
        "42",
        R"({"source":"a.wav","slices":[{"s":1.0}]})",                    // no "e"
        R"({"source":"a.wav","source":"b.wav"})",                          // repeated field
        R"({"source":"a.wav","slices":[{"s":0,"e":1,"e":2}]})",            // repeated slice field
        R"({"source":"a.wav","slices":[{"s":0,"e":1,"rev":1}]})",          // rev must be a boolean
        R"({"source":"a.wav","slices":[{"s":"0","e":1}]})",                // wrong type
        R"({"source":"a.wav","slices":[{"s":0,"e":null}]})",               // null only for pitch
        R"({"source":"a.wav"} x)",                                         // trailing text
        R"({"source":"a.wav","slices":[[0.5]]})",                          // array slice without e
        R"({"source":"a.wav")",                                            // bad syntax
    };
    // Most of these texts hold a valid source ahead of the fault, so they pass only if the parser
    // gives up what it has already read.
    for (const char* t : bad) EXPECT_TRUE(is_empty(parse_pelk_state(std::string_view(t)))) << t;
    EXPECT_TRUE(is_empty(parse_pelk_state(std::nullopt)));
}

TEST(PelkState, ReadsObjectAndArrayFormsAndSkipsUnknownFields) {
    // One text covers several freedoms at once: white space around the value, a nested unknown
    // field, "e" before "s", a null pitch, and a cut given as an array in field order.
    PelkState a = parse_pelk_state(std::string_view(
        " {\"take\":{\"x\":[1,2]},\"slices\":[{\"e\":2,\"s\":1,\"pitch\":null},[3,4.5,62.5,-6,1,true,\"b\"]],"
        "\"how\":\"notes\",\"source\":\"/r/a.wav\"}\n"));
    ASSERT_EQ(a.slices.size(), 2u);
    EXPECT_EQ(a.source, "/r/a.wav");
    EXPECT_EQ(a.how, "notes");
    EXPECT_EQ(a.slices[0].s, 1.0);
    EXPECT_EQ(a.slices[0].e, 2.0);
    EXPECT_FALSE(a.slices[0].pitch);
    EXPECT_EQ(a.slices[1].pitch, 62.5f);
    EXPECT_EQ(a.slices[1].gain_db, -6.0f);
    EXPECT_EQ(a.slices[1].tune, 1.0f);
    EXPECT_TRUE(a.slices[1].rev);
    EXPECT_EQ(a.slices[1].name, "b");

    // The outer record may be an array too; the fields past its end keep their defaults.
    PelkState b = parse_pelk_state(std::string_view(R"(["x.wav","file"])"));
    EXPECT_EQ(b.source, "x.wav");
    EXPECT_EQ(b.from, "file");
    EXPECT_TRUE(b.how.empty());
    EXPECT_TRUE(b.slices.empty());
}

TEST(PelkState, WritesCompactDeclaredOrderAndOnlySetFields) {
    PelkState s;
    s.source = "a \"q\".wav";
    s.from = "take";
    s.how = "grid";
    // This cut holds only defaults, so just its two times may appear in the text; the next one
    // sets every field.
    s.slices.push_back({0.0, 0.25, std::nullopt, 0.0f, 0.0f, false, ""});
    s.slices.push_back({0.1, 0.3, 62.3f, -6.0f, 0.5f, true, "two"});
    EXPECT_EQ(pelk_state_json(s),
              R"({"source":"a \"q\".wav","from":"take","how":"grid","slices":[{"s":0.0,"e":0.25},)"
              R"({"s":0.1,"e":0.3,"pitch":62.3,"gain_db":-6.0,"tune":0.5,"rev":true,"name":"two"}]})");
    EXPECT_EQ(pelk_state_json(PelkState{}), R"({"source":null,"from":"","how":"","slices":[]})");

    PelkState back = parse_pelk_state(pelk_state_json(s));
    ASSERT_EQ(back.slices.size(), 2u);
    EXPECT_EQ(back.source, s.source);
    // Exact comparison is meant: the shortest text of a double reads back as the same double.
    EXPECT_EQ(back.slices[1].s, 0.1);
    EXPECT_EQ(back.slices[1].pitch, 62.3f);
    EXPECT_EQ(back.slices[1].tune, 0.5f);
    EXPECT_EQ(back.slices[1].name, "two");
    // Writing the parsed state again must give the same bytes, which would fail if 62.3f were
    // widened directly.
    EXPECT_EQ(pelk_state_json(back), pelk_state_json(s));
}

TEST(PelkState, NonFiniteValuesAreNeverWrittenAsNull) {
    const float inf = std::numeric_limits<float>::infinity();
    PelkState s;
    s.source = "a.wav";
    // Each number of this cut is NaN or infinite. The ordinary cut after it shows that the list
    // survives: a null in "s" or "e" would make the parser drop both.
    s.slices.push_back({std::nan(""), 1.0 / 0.0, std::nanf(""), inf, -inf, false, ""});
    s.slices.push_back({1.0, 2.0, 60.0f, 0, 0, false, ""});
    const std::string text = pelk_state_json(s);
    // The search starts at "slices" because a null source is legitimate.
    EXPECT_EQ(text.find("null", text.find("slices")), std::string::npos) << text;
    PelkState back = parse_pelk_state(text);
    ASSERT_EQ(back.slices.size(), 2u);
    EXPECT_EQ(back.slices[0].s, 0.0);
    EXPECT_EQ(back.slices[0].e, 0.0);
    EXPECT_FALSE(back.slices[0].pitch);
    EXPECT_EQ(back.slices[1].pitch, 60.0f);
}

}  // namespace
}  // namespace quelvor
