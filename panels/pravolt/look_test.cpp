#include "pravolt/look.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "files/utf8_path.h"
#include "os/environment.h"
#include "support/temp_folder.h"

namespace quelvor::panel {
namespace {

TEST(Look, ReadingFillsDefaultsAndRejectsBadFields) {
    EXPECT_EQ(*parse_look("{}"), default_look());
    auto two = parse_look(R"({"name": "Mine", "deck": [1, 2, 3]})");
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->name, "Mine");
    EXPECT_EQ(two->deck, (Rgb8{1, 2, 3}));
    EXPECT_EQ(two->ink, default_look().ink);
    for (const char* bad : {R"({"deck": [255, 0]})", R"({"deck": [255, 0, 0, 0]})", R"({"deck": [255.0, 0, 0]})",
                            R"({"deck": [1, 2, 3], "deck": [1, 2, 3]})", R"({"sounds": [[0,0,0],[0,0,0],[0,0,0],[0,0,0]]})",
                            R"({"name": null})", R"({} {})", "", "  ", R"([1])"})
        EXPECT_FALSE(parse_look(bad).has_value()) << bad;
    EXPECT_TRUE(parse_look("{\"other\": {\"deep\": [1, 2]}}\n\n").has_value());
    auto empty_pads = parse_look(R"({"pads": []})");
    ASSERT_TRUE(empty_pads.has_value());
    EXPECT_TRUE(empty_pads->pads.empty());
    auto array = parse_look(R"(["Mine", [0, 0, 0]])");
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->name, "Mine");
    EXPECT_EQ(array->deck, (Rgb8{0, 0, 0}));
    EXPECT_EQ(array->accent, default_look().accent);
    EXPECT_FALSE(parse_look(R"(["a",[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[],[0,0,0],[0,0,0],
        [[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]],"auto","",0.1,"", "fifteenth"])").has_value());
    for (const char* v : {"\"x\"", "3", "null"}) EXPECT_FALSE(look_from_value(*json::parse(v)).has_value()) << v;
}

TEST(Look, FileTextRoundTrips) {
    const std::string text = look_to_json(default_look());
    EXPECT_NE(text.find("\"deck\": [\n    27,\n    33,\n    54\n  ],"), std::string::npos) << text;
    EXPECT_NE(text.find("\"plate_fade\": 0.15,"), std::string::npos);
    EXPECT_EQ(*parse_look(text), default_look());
    for (const Theme& look : builtin_looks()) EXPECT_EQ(*parse_look(look_to_json(look)), look) << look.name;
    for (const Theme& look : builtin_looks()) EXPECT_EQ(*look_from_value(look_to_value(look)), look) << look.name;
}

TEST(Look, BuiltinLooks) {
    auto looks = builtin_looks();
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
    looks[0].pads.clear();
    EXPECT_EQ(builtin_looks()[0].pads.size(), 8u);
}

TEST(Look, SaveCreatesTheFolderAndReadsBack) {
    quelvor::testing::TempFolder dir;
    const auto settings = dir.path() / "not" / "there";
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(settings));
    EXPECT_FALSE(load_saved_look().has_value());
    Theme mine = builtin_looks()[3];
    ASSERT_TRUE(save_look(mine).has_value());
    EXPECT_TRUE(std::filesystem::exists(settings / "pravolt-theme.json"));
    EXPECT_FALSE(std::filesystem::exists(settings / "pravolt-theme.json.tmp"));
    EXPECT_EQ(load_saved_look(), mine);
    std::ofstream(settings / "pravolt-theme.json") << "{\"deck\": [1, 2]}";
    EXPECT_FALSE(load_saved_look().has_value());
    quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt);
}

}  // namespace
}  // namespace quelvor::panel
