// The add-effect popup's list, driven through a headless popup the way the rack runs it.
#include "vasp/fxview/fx_library_list.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vasp/fxview/fx_chain.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::vector<std::uint64_t> library_order() {
    std::vector<std::uint64_t> out;
    for (const VaspFxFamily& f : vasp_fx_families())
        for (std::size_t i = 0; i < f.count; ++i) out.push_back(f.kinds[i]);
    return out;
}

// Opens the popup, then clicks down its length at x and gives the kinds picked, in order, each once.
std::vector<std::uint64_t> picks_down_the_list(const std::vector<std::uint64_t>& chain, float x) {
    wx::Harness h({800.0f, 700.0f});
    std::vector<std::uint64_t> seen;
    const wx::Rect anchor{{10, 10}, {100, 30}};
    auto draw = [&](wx::Ui& ui) {
        const wx::Id id = ui.make_id("add");
        if (ui.interact(anchor, id, wx::Sense::click_only()).clicked) ui.open_popup(id);
        std::optional<std::uint64_t> picked;  // emptied by the rack before every frame
        ui.popup_below(id, anchor, 0.0f, [&](wx::Ui& body) { draw_vasp_fx_library_list(body, chain, picked); });
        if (picked && (seen.empty() || seen.back() != *picked)) seen.push_back(*picked);
    };
    h.click({50, 20}, draw);
    h.frames(2, draw);
    for (float y = 36.0f; y < 660.0f; y += 3.0f) h.click({x, y}, draw);
    return seen;
}

TEST(VaspFxLibraryList, LabelsTickWhatTheChainHolds) {
    const std::vector<std::uint64_t> only_dist = {0};
    EXPECT_EQ(vasp_fx_library_label(0, only_dist), "Distortion   \u2713");
    EXPECT_EQ(vasp_fx_library_label(14, only_dist), "Tape Stop");
    EXPECT_EQ(vasp_fx_library_label(11, {}), "Shifter");
    EXPECT_EQ(library_order(), (std::vector<std::uint64_t>{0, 14, 11, 1, 5, 15, 12, 2, 3, 4, 10, 7, 8, 9, 6, 13, 16}));
}

TEST(VaspFxLibraryList, AnEmptyChainOffersEveryEffectInGroupOrder) {
    EXPECT_EQ(picks_down_the_list({}, 60.0f), library_order());
}

TEST(VaspFxLibraryList, EffectsInTheChainCannotBePicked) {
    std::vector<std::uint64_t> rest = library_order();
    std::erase(rest, 0u);
    EXPECT_EQ(picks_down_the_list({0}, 60.0f), rest);
    EXPECT_TRUE(picks_down_the_list(library_order(), 60.0f).empty());
}

// Opens the popup, then rests the pointer down its length at x and gives every hover text shown.
std::set<std::string> hover_texts_down_the_list(const std::vector<std::uint64_t>& chain, float x) {
    wx::Harness h({800.0f, 700.0f});
    std::set<std::string> seen;
    const wx::Rect anchor{{10, 10}, {100, 30}};
    auto draw = [&](wx::Ui& ui) {
        const wx::Id id = ui.make_id("add");
        if (ui.interact(anchor, id, wx::Sense::click_only()).clicked) ui.open_popup(id);
        std::optional<std::uint64_t> picked;
        ui.popup_below(id, anchor, 0.0f, [&](wx::Ui& body) { draw_vasp_fx_library_list(body, chain, picked); });
    };
    h.click({50, 20}, draw);
    h.frames(2, draw);
    for (float y = 36.0f; y < 660.0f; y += 3.0f) {
        h.move({x, y});
        const wx::FrameOutput out = h.frames(2, draw);
        if (!out.hover_text.empty()) seen.insert(out.hover_text);
    }
    return seen;
}

// Only the effects that can still be added explain themselves.
TEST(VaspFxLibraryList, OnlyTheEntriesOutsideTheChainShowTheirDescription) {
    const std::vector<std::uint64_t> chain = {0, 8};  // Distortion and Reverb
    std::set<std::string> expected;
    for (const std::uint64_t fx : library_order())
        if (fx != 0 && fx != 8) expected.emplace(vasp_fx_description(fx));
    EXPECT_EQ(hover_texts_down_the_list(chain, 60.0f), expected);
    EXPECT_TRUE(hover_texts_down_the_list(library_order(), 60.0f).empty());
}

TEST(VaspFxLibraryList, TheListIsAtLeast190Wide) {
    // The popup sits at x 10; a narrower list would not reach x 195 with names this short.
    EXPECT_EQ(picks_down_the_list({}, 195.0f), library_order());
}

}  // namespace
}  // namespace quelvor::panel
