#include "param/modulation.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

std::size_t destination() { return vasp_mod_destinations()[0]; }

std::size_t not_destination() {
    for (std::size_t r = 0; r < 501; ++r) {
        auto d = vasp_mod_destinations();
        if (std::find(d.begin(), d.end(), r) == d.end()) return r;
    }
    return 0;
}

bool has_text(const wx::FrameOutput& out, std::string_view t) {
    return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
}

TEST(ModulationPopup, SliderEditsNeverRemove) {
    struct Case { double before, after, want; } cases[] = {
        {0.4, 0.0, 0.005}, {-0.4, 0.0, -0.005}, {0.4, 0.003, 0.005}, {0.4, -0.001, -0.005}, {0.4, 0.5, 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(slider_edit_amount(c.before, c.after), c.want) << c.after;
    EXPECT_EQ(new_route_amount(5), 0.2);
    EXPECT_EQ(new_route_amount(8), 0.2);
    EXPECT_EQ(new_route_amount(9), 0.3);
    ASSERT_EQ(vasp_mod_source_groups().size(), 4u);
    EXPECT_EQ(vasp_mod_source_groups()[3].sources.size(), 10u);
}

TEST(ModulationPopup, RoutePairsInListOrder) {
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}, {1, 9, row + 1, 0.3, 0}, {2, 5, row, -0.2, 0}};
    auto pairs = route_pairs(routes, row);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (RoutePair{5, 0.4}));
    EXPECT_EQ(pairs[1], (RoutePair{5, -0.2}));
}

TEST(ModulationPopup, HeaderAndRowsInTheOpenMenu) {
    wx::Harness ui({600, 500});
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}};
    std::vector<ModEdit> edits;
    std::size_t shown_for = row;
    const wx::Rect knob{{50, 50}, {90, 90}};
    auto draw = [&](wx::Ui& root) {
        auto r = root.interact(knob, root.make_id("knob"), wx::Sense::click_and_drag());
        root.context_menu(r, [&](wx::Ui& menu) { modulation_popup(menu, routes, shown_for, edits); });
    };
    ui.click({70, 70}, draw, wx::Button::secondary);
    auto out = ui.frames(2, draw);
    EXPECT_TRUE(has_text(out, "LFO 1"));
    EXPECT_TRUE(edits.empty());
    shown_for = not_destination();
    out = ui.frames(2, draw);
    EXPECT_FALSE(has_text(out, "LFO 1"));
}

TEST(ModulationPopup, RemoveButtonAppendsAZeroEdit) {
    wx::Harness ui({600, 500});
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}, {1, 9, row, -0.3, 0}};
    std::vector<ModEdit> edits;
    const wx::Rect knob{{50, 50}, {90, 90}};
    auto draw = [&](wx::Ui& root) {
        auto r = root.interact(knob, root.make_id("knob"), wx::Sense::click_and_drag());
        root.context_menu(r, [&](wx::Ui& menu) { modulation_popup(menu, routes, row, edits); });
    };
    ui.click({70, 70}, draw, wx::Button::secondary);
    auto out = ui.frames(2, draw);
    std::vector<wx::Rect> crosses;
    for (const auto& s : out.shapes)
        if (s.text == "\u00d7") crosses.push_back(s.rect);
    ASSERT_EQ(crosses.size(), 2u);
    edits.clear();
    ui.click(crosses[1].center(), draw);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back(), (ModEdit{9, 0.0}));
}

}  // namespace
}  // namespace quelvor::panel
