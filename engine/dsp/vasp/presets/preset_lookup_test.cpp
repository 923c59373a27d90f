#include "dsp/vasp/presets/preset_lookup.h"

#include <gtest/gtest.h>

#include <set>

namespace quelvor {
namespace {

TEST(VaspPresets, CatalogueOrderAndUniqueLooseNames) {
    auto presets = vasp_factory_presets();
    ASSERT_EQ(presets.size(), 332u);
    EXPECT_EQ(presets.front().name, "Sub Sine");
    EXPECT_EQ(presets.front().category, "bass");
    EXPECT_EQ(presets.back().name, "Hex Tom");
    std::set<std::string> keys, categories;
    for (const auto& p : presets) {
        keys.insert(loose_name_key(p.name));
        categories.insert(p.category);
    }
    EXPECT_EQ(keys.size(), 332u);
    EXPECT_EQ(categories.size(), 23u);
}

TEST(VaspPresets, FindsByForgivingNames) {
    struct Case {
        const char* given;
        const char* found;
    };
    const Case cases[] = {
        {"sub sine", "Sub Sine"},   {"SUB-SINE", "Sub Sine"},   {" Sub  Sine ", "Sub Sine"},
        {"reese", "Reese"},         {"moog bass", "Ladder Bass"}, {"MOOG BASS", "Ladder Bass"},
        {" moog bass ", "Ladder Bass"}, {"wurli", "Reed Piano"}, {"trap", "Trap Snare"},
        {"neon pad", "Neon Pad"},
    };
    for (const auto& c : cases) {
        auto r = find_vasp_preset(c.given);
        ASSERT_TRUE(r) << c.given << ": " << r.error();
        EXPECT_EQ((*r)->name, c.found) << c.given;
    }
}

TEST(VaspPresets, ExplainsWhatItCouldNotFind) {
    auto many = find_vasp_preset("808");
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error(), "'808' matches several presets: 808 Long, 808 Punchy, Kick 808");
    auto saws = find_vasp_preset("supersaw");
    ASSERT_FALSE(saws);
    EXPECT_EQ(saws.error(),
              "'supersaw' matches several presets: Wide Supersaw, Supersaw Lead, Supersaw Pluck, Supersaw Pad, "
              "Dark Supersaw, Supersaw Stab");
    for (const char* nothing : {"moog  bass", "- -", "qq zz"}) {
        auto r = find_vasp_preset(nothing);
        ASSERT_FALSE(r) << nothing;
        EXPECT_EQ(r.error(), std::string("no preset named '") + nothing + "'. synth_presets lists them by category");
    }
    auto ab = find_vasp_preset("a b");
    auto reese = find_vasp_preset("reese");
    ASSERT_TRUE(reese);
    EXPECT_EQ((*reese)->name, "Reese");
    ASSERT_FALSE(ab);
    EXPECT_EQ(ab.error().rfind("'a b' matches several presets: ", 0), 0u);
    auto closest = find_vasp_preset("wide reese");
    ASSERT_FALSE(closest);
    EXPECT_EQ(closest.error(), "no preset named 'wide reese'. Closest: Reese Wide, Wide Stab Reese, Stereo Reese");
    auto stereo = find_vasp_preset("Stereo Reese");
    ASSERT_TRUE(stereo);
    std::vector<std::string> words = {"wide", "reese"};
    EXPECT_EQ(score_vasp_preset(**stereo, words), 7);
    std::size_t containing_ab = 0;
    for (const auto& p : vasp_factory_presets()) containing_ab += loose_name_key(p.name).find("ab") != std::string::npos;
    EXPECT_EQ(containing_ab, 14u);
}

TEST(VaspPresets, ScoresNameCategoryTagsAndDescription) {
    auto found = find_vasp_preset("808 Long");
    ASSERT_TRUE(found);
    const VaspPreset& p = **found;
    std::vector<std::string> trap = {"trap"}, tra = {"tra"}, both = {"808", "trap"}, empty = {""},
                             cat = {"bass"}, desc = {"drop"}, none = {};
    EXPECT_EQ(score_vasp_preset(p, trap), 3);
    EXPECT_EQ(score_vasp_preset(p, tra), std::nullopt);
    EXPECT_EQ(score_vasp_preset(p, both), 7);
    EXPECT_EQ(score_vasp_preset(p, empty), 4);
    EXPECT_EQ(score_vasp_preset(p, cat), 3);
    EXPECT_EQ(score_vasp_preset(p, desc), 1);
    EXPECT_EQ(score_vasp_preset(p, none), 0);
    EXPECT_EQ(search_vasp_presets(none).size(), 332u);
    // Best first, equal scores in text order.
    std::vector<std::string> sub = {"sub"};
    auto subs = search_vasp_presets(sub);
    ASSERT_GE(subs.size(), 3u);
    EXPECT_EQ(subs.front()->name, "Sub Sine");
    for (std::size_t i = 1; i < subs.size(); ++i)
        EXPECT_GE(*score_vasp_preset(*subs[i - 1], sub), *score_vasp_preset(*subs[i], sub));
}

}  // namespace
}  // namespace quelvor
