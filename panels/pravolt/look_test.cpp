/*
 * Tests reading and writing of looks: defaults and rejected input, round trips through file text
 * and state values, the built-in table, and the saved file. The tests that touch the disk point
 * QUELVOR_SETTINGS_DIR at a temporary folder first, because load_saved_look and save_look take
 * their path from the settings folder.
 */
#include "pravolt/look.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "support/temp_folder.h"
#include "support/test_env.h"

namespace quelvor::panel {
namespace {

TEST(Look, ReadingFillsDefaultsAndRejectsBadFields) {
    EXPECT_EQ(*parse_look("{}"), default_look());
    auto two = parse_look(R"({"name": "Mine", "deck": [1, 2, 3]})");
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->name, "Mine");
    EXPECT_EQ(two->deck, (Rgb8{1, 2, 3}));
    EXPECT_EQ(two->ink, default_look().ink);
    // Each entry breaks one rule: colours of two and four channels, a channel written as 255.0, a
    // repeated key even with equal values, four sounds instead of five, null for a text, two
    // values in one text, empty and blank text, and an array whose first field is not a text.
    for (const char* bad : {R"({"deck": [255, 0]})", R"({"deck": [255, 0, 0, 0]})", R"({"deck": [255.0, 0, 0]})",
                            R"({"deck": [1, 2, 3], "deck": [1, 2, 3]})", R"({"sounds": [[0,0,0],[0,0,0],[0,0,0],[0,0,0]]})",
                            R"({"name": null})", R"({} {})", "", "  ", R"([1])"})
        EXPECT_FALSE(parse_look(bad).has_value()) << bad;
    // Unknown keys are skipped whatever they hold, and blank lines after the value are allowed.
    EXPECT_TRUE(parse_look("{\"other\": {\"deep\": [1, 2]}}\n\n").has_value());
    auto empty_pads = parse_look(R"({"pads": []})");
    ASSERT_TRUE(empty_pads.has_value());
    // An empty list is not the same as an absent one, which would leave the default eight pads.
    EXPECT_TRUE(empty_pads->pads.empty());
    auto array = parse_look(R"(["Mine", [0, 0, 0]])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->name, "Mine");
    EXPECT_EQ(array->deck, (Rgb8{0, 0, 0}));
    EXPECT_EQ(array->accent, default_look().accent);
    // The first fourteen values are valid for their fields, so it is the extra fifteenth that gets
    // this array rejected.
    EXPECT_FALSE(parse_look(R"(["a",[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[],[0,0,0],[0,0,0],
        [[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]],"auto","",0.1,"", "fifteenth"])").has_value());
    // Valid JSON, but neither an object nor an array.
    for (const char* v : {"\"x\"", "3", "null"}) EXPECT_FALSE(look_from_value(*json::parse(v)).has_value()) << v;
}

TEST(Look, FileTextRoundTrips) {
    const std::string text = look_to_json(default_look());
    // Fixes the layout of the file as well as its values: 0x1b, 0x21 and 0x36 are 27, 33 and 54,
    // each on its own line.
    EXPECT_NE(text.find("\"deck\": [\n    27,\n    33,\n    54\n  ],"), std::string::npos) << text;
    // Guards the shortest form. Printing the float's exact double would give a longer number here.
    EXPECT_NE(text.find("\"plate_fade\": 0.15,"), std::string::npos);
    EXPECT_EQ(*parse_look(text), default_look());
    for (const Theme& look : builtin_looks()) EXPECT_EQ(*parse_look(look_to_json(look)), look) << look.name;
    // The same round trip without text, through the writer used for the engine state.
    for (const Theme& look : builtin_looks()) EXPECT_EQ(*look_from_value(look_to_value(look)), look) << look.name;
}

TEST(Look, BuiltinLooks) {
    auto looks = builtin_looks();
    // Stops the test here on a mismatch, since the fixed indexes below need the full list. A row
    // that fails to read is left out of the table, so the count also shows that none did.
    ASSERT_EQ(looks.size(), 14u);
    EXPECT_EQ(looks.front(), default_look());
    EXPECT_EQ(looks.back().name, "Pop");
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(looks[i].plate.empty());
        EXPECT_EQ(looks[i].plate_fade, 0.15f);
    }
    EXPECT_EQ(looks[9].name, "Cyber");
    EXPECT_EQ(looks[9].knob_style, "metal");
    EXPECT_EQ(looks[11].knob_style, "");
    EXPECT_EQ(looks[1].pads.size(), 1u);
    // Changes the caller's copy; the next call must still give the first look its eight pads.
    looks[0].pads.clear();
    EXPECT_EQ(builtin_looks()[0].pads.size(), 8u);
}

TEST(Look, SaveCreatesTheFolderAndReadsBack) {
    quelvor::testing::TempFolder dir;
    // Neither of the two folder levels exists yet, so saving has to create both.
    const auto settings = dir.path() / "not" / "there";
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(settings));
    EXPECT_FALSE(load_saved_look().has_value());
    Theme mine = builtin_looks()[3];
    ASSERT_TRUE(save_look(mine).has_value());
    EXPECT_TRUE(std::filesystem::exists(settings / "pravolt-theme.json"));
    // The temporary file must be gone once it has been renamed over the real one.
    EXPECT_FALSE(std::filesystem::exists(settings / "pravolt-theme.json.tmp"));
    EXPECT_EQ(load_saved_look(), mine);
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the load. The file now exists but holds a colour of two channels, and that must give no
    // look.
    std::ofstream(settings / "pravolt-theme.json") << "{\"deck\": [1, 2]}";
    EXPECT_FALSE(load_saved_look().has_value());
    // The variable belongs to the whole process, so it is cleared for the tests that run after
    // this one.
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt);
}

constexpr float k_most = std::numeric_limits<float>::max();

// A look file or state with a fade beyond the float range, saved again, still
// loads: the reader keeps the largest float and no writer writes null.
TEST(Look, AFadeBeyondTheFloatRangeSavesAndReadsBack) {
    quelvor::testing::TempFolder dir;
    quelvor::testing::EnvVar settings("QUELVOR_SETTINGS_DIR", dir.path());
    const auto file = dir.path() / "pravolt-theme.json";
    struct Case {
        const char* fade;
        float read;
    };
    // 3.4028236e38 lies just above the largest float, so it tests the edge of the range. 0.25
    // shows that an ordinary fade passes unchanged.
    for (const Case& c : {Case{"1e39", k_most}, Case{"-1e39", -k_most}, Case{"1e308", k_most},
                          Case{"3.4028236e38", k_most}, Case{"0.25", 0.25f}}) {
        std::ofstream(file) << "{\"name\": \"Far\", \"plate_fade\": " << c.fade << "}\n";
        const auto first = load_saved_look();
        ASSERT_TRUE(first.has_value()) << c.fade;
        EXPECT_EQ(first->plate_fade, c.read) << c.fade;
        ASSERT_TRUE(save_look(*first).has_value()) << c.fade;
        std::stringstream written;
        written << std::ifstream(file).rdbuf();
        EXPECT_EQ(written.str().find("null"), std::string::npos) << written.str();
        // Compares the whole look, so the second load must agree with the first in the name and
        // the other fields too.
        EXPECT_EQ(load_saved_look(), first) << written.str();
        // The same look as the state's value, through its text.
        const auto value = json::parse(std::string("{\"plate_fade\": ") + c.fade + "}");
        ASSERT_TRUE(value.has_value());
        const auto from_state = look_from_value(*value);
        ASSERT_TRUE(from_state.has_value()) << c.fade;
        const auto again = json::parse(json::write(look_to_value(*from_state)));
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(look_from_value(*again), from_state) << json::write(*again);
    }
}

// A look that holds a fade that is not finite is written as a number both
// ways, so it reads back.
TEST(Look, AFadeThatIsNotFiniteIsWrittenAsANumber) {
    struct Case {
        float fade;
        float read;
    };
    // Infinities become the largest float of the same sign, and NaN, which has no nearest number,
    // becomes 0.
    for (const Case& c : {Case{std::numeric_limits<float>::infinity(), k_most},
                          Case{-std::numeric_limits<float>::infinity(), -k_most},
                          Case{std::numeric_limits<float>::quiet_NaN(), 0.0f}}) {
        Theme look = builtin_looks()[4];
        look.plate_fade = c.fade;
        const auto file = parse_look(look_to_json(look));
        ASSERT_TRUE(file.has_value()) << look_to_json(look);
        EXPECT_EQ(file->plate_fade, c.read);
        // The name shows that the saved look itself was read back, not the default look.
        EXPECT_EQ(file->name, "Forest");
        const auto value = json::parse(json::write(look_to_value(look)));
        ASSERT_TRUE(value.has_value());
        const auto back = look_from_value(*value);
        ASSERT_TRUE(back.has_value()) << json::write(*value);
        EXPECT_EQ(back->plate_fade, c.read);
    }
}

}  // namespace
}  // namespace quelvor::panel
