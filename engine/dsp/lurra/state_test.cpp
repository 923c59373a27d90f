/*
 * Checks the state text in both directions: which inputs fall back to the default, what the object
 * and array forms fill in, and the exact text written. The last test also feeds the writer's
 * output to the parser, so both must agree on keys, escaping and numbers.
 */
#include "dsp/lurra/state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quelvor::lurra {
namespace {

// Compares whole states, so a fault found late must not leave earlier values behind.
TEST(LurraState, TextsThatGiveTheDefault) {
    const LurraState def;
    // Pins two defaults that are not zero, so the comparisons below are not made against a blank
    // state.
    EXPECT_EQ(def.bpm, 120.0);
    EXPECT_EQ(def.num, 4);
    // Blank texts, "[]" and "{}" hold no values at all; the others include wrong types, wrong note
    // sizes, trailing text and a repeated key.
    for (std::optional<std::string_view> t :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""}, {" \n\t"}, {"null"}, {"[]"}, {"{}"},
          {"{\"num\":300}"}, {"{\"num\":4.0}"}, {"{\"num\":-1}"}, {"{\"notes\":[[0,1,60]]}"},
          {"{\"notes\":[[0,1,60,100,1]]}"}, {"{\"notes\":[[0,1,60.5,100]]}"}, {"{\"kind\":\"file\"} x"},
          {"{\"kind\":\"file\",\"kind\":\"capture\"}"}, {"{\"kind\":3}"}, {"{\"bpm\":\"fast\"}"}, {"{nope"}, {"7"}})
        EXPECT_EQ(parse_lurra_state_json(t), def) << (t ? *t : "(none)");
}

TEST(LurraState, ReadsObjectAndArrayForms) {
    // The keys are out of field order, the later note comes first, and an unknown key holds nested
    // data; none of this may disturb the reading.
    LurraState st = parse_lurra_state_json(
        R"({"notes":[[0.5,1,60,100],[0,0.25,64,90]],"start":2,"extra":{"a":[1,2]},"kind":"capture",)"
        R"("name":"Take at bar 3","wav":null,"bpm":96.5,"num":3,"den":8,"len_s":4})");
    EXPECT_EQ(st.kind, "capture");
    EXPECT_FALSE(st.wav.has_value());
    EXPECT_EQ(st.name, "Take at bar 3");
    EXPECT_EQ(st.start, 2.0);
    EXPECT_EQ(st.bpm, 96.5);
    EXPECT_EQ(st.num, 3);
    EXPECT_EQ(st.den, 8);
    EXPECT_EQ(st.len_s, 4.0);
    ASSERT_EQ(st.notes.size(), 2u);  // kept in written order
    EXPECT_EQ(st.notes[0], (StateNote{0.5, 1.0, 60, 100}));
    EXPECT_EQ(st.notes[1], (StateNote{0.0, 0.25, 64, 90}));

    // The second position is wav and the third is name, which fixes the order of the array form.
    LurraState arr = parse_lurra_state_json(R"(["file","/a.wav","song",1.5])");
    EXPECT_EQ(arr.kind, "file");
    EXPECT_EQ(arr.wav, "/a.wav");
    EXPECT_EQ(arr.start, 1.5);
    EXPECT_EQ(arr.bpm, 120.0);  // left out: default
}

TEST(LurraState, WritesInFieldOrderAndRoundTrips) {
    LurraState st;
    EXPECT_FALSE(write_lurra_state_json(st).has_value());
    st.notes.push_back({0.0, 0.5, 60, 127});
    auto text = write_lurra_state_json(st);  // an empty kind with a note is written
    ASSERT_TRUE(text.has_value());
    // Whole doubles keep their ".0" while the byte fields have none, and the absent wav has no
    // key.
    EXPECT_EQ(*text, R"({"kind":"","name":"","start":0.0,"bpm":120.0,"num":4,"den":4,"len_s":0.0,)"
                     R"("notes":[[0.0,0.5,60,127]]})");
    st.kind = "file";
    // The quotes inside the path make the round trip depend on correct escaping.
    st.wav = "/tmp/a \"b\".wav";
    st.name = "x";
    st.start = 0.1;
    // Equality on doubles is exact, so 0.1 must be written with enough digits to read back as the
    // same value.
    EXPECT_EQ(parse_lurra_state_json(*write_lurra_state_json(st)), st);

    // A value that is not finite never becomes a null that would empty the whole
    // state on the next read: a field is left out (its default), a note time is 0.0.
    st.bpm = std::numeric_limits<double>::infinity();
    st.len_s = std::numeric_limits<double>::quiet_NaN();
    st.notes.push_back({std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity(), 62, 90});
    const std::string written = *write_lurra_state_json(st);
    // The search is meaningful because neither the path, the name nor the kind contains "null".
    EXPECT_EQ(written.find("null"), std::string::npos) << written;
    EXPECT_EQ(written.find("bpm"), std::string::npos) << written;
    LurraState back = parse_lurra_state_json(written);
    EXPECT_EQ(back.kind, "file");
    EXPECT_EQ(back.bpm, 120.0);
    EXPECT_EQ(back.len_s, 0.0);
    // The note with the bad times must survive, keeping its pitch and velocity.
    ASSERT_EQ(back.notes.size(), 2u);
    EXPECT_EQ(back.notes[1], (StateNote{0.0, 0.0, 62, 90}));
}

}  // namespace
}  // namespace quelvor::lurra
