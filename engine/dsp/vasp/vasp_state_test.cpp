/*
 * Pins down which state texts are accepted, what a refused text leaves behind, and the exact JSON
 * that is written. Reading and writing are tested apart first and then joined in one round trip.
 */
#include "dsp/vasp/vasp_state.h"

#include <gtest/gtest.h>


namespace quelvor {
namespace {

TEST(VaspState, EmptyStates) {
    // Some of these are valid and empty, others cannot be read; both kinds must end in the same
    // state.
    for (const char* text : {"", "{}", "[]", "null", "{\"preset\":null}", "  "}) {
        VaspState s = parse_vasp_state(std::string(text));
        EXPECT_FALSE(s.preset) << text;
        EXPECT_TRUE(s.user.empty()) << text;
    }
    EXPECT_FALSE(parse_vasp_state(std::nullopt).preset);
    // Two null slots survive reading as two empty slots, yet they are not worth writing.
    VaspState two = parse_vasp_state(std::string(R"({"user":[null,null]})"));
    EXPECT_EQ(two.user.size(), 2u);
    EXPECT_FALSE(write_vasp_state(two));
}

TEST(VaspState, ReadingForms) {
    // A record may be an object or an array in field order. Unknown object keys are skipped, but a
    // repeated key, a surplus array element or a missing table field refuses the text. The refused
    // cases expect no preset, which shows that a good "A" read earlier is dropped too.
    struct Case { const char* text; std::optional<std::string> preset; std::size_t slots; } cases[] = {
        {R"({"preset":"Reed Piano"})", "Reed Piano", 0},
        {R"(["Gnash", []])", "Gnash", 0},
        {R"(["Gnash", [], 1])", std::nullopt, 0},
        {R"({"preset":"A","other":{"x":[1]}})", "A", 0},
        {R"({"preset":"A","preset":"B"})", std::nullopt, 0},
        {R"({"preset":"A","user":[["n","a",32,512,"QUJD"]]})", "A", 1},
        {R"({"preset":"A","user":[{"data":"QUJD","harm":1,"frames":2,"about":"x","name":"n","more":0}]})", "A", 1},
        {R"({"preset":"A","user":[{"name":"n","frames":2,"harm":1,"data":""}]})", std::nullopt, 0},
        {R"({"preset":"A","user":[["n","a",32,512]]})", std::nullopt, 0},
        {R"({"preset":"A","user":[["n","a",-1,512,""]]})", std::nullopt, 0},
        {R"({"preset":"A","user":[["n","a",1.5,512,""]]})", std::nullopt, 0},
        {R"({"preset":"A"} x)", std::nullopt, 0},
        {R"({"preset":3})", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        VaspState s = parse_vasp_state(std::string(c.text));
        EXPECT_EQ(s.preset, c.preset) << c.text;
        EXPECT_EQ(s.user.size(), c.slots) << c.text;
    }
}

TEST(VaspState, WritesCompactInFieldOrder) {
    VaspState s;
    s.preset = "Reed Piano";
    EXPECT_EQ(write_vasp_state(s), R"({"preset":"Reed Piano","user":[]})");
    s.preset.reset();
    s.user.resize(2);
    // The tab and the quotes check that escapes are written and come back unchanged.
    s.user[1] = UserTable{"Gnash", "resampled\tfor \"it\"", 32, 512, "QUJD"};
    EXPECT_EQ(write_vasp_state(s),
              R"({"preset":null,"user":[null,{"name":"Gnash","about":"resampled\tfor \"it\"","frames":32,"harm":512,"data":"QUJD"}]})");
    VaspState back = parse_vasp_state(write_vasp_state(s));
    ASSERT_EQ(back.user.size(), 2u);
    EXPECT_EQ(back.user[1]->about, "resampled\tfor \"it\"");
    EXPECT_EQ(back.user[1]->frames, 32u);
}

}  // namespace
}  // namespace quelvor
