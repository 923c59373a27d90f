// The preset browser's narrow filter drop-down: it opens the kit's option
// list, which stops at 420 px and scrolls to the options below.
#include "vasp/vasp_panel.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dsp/vasp/presets/preset_text.h"
#include "support/test_env.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// A text the frame drew, copied out of it.
std::optional<wx::Rect> text_box(const wx::FrameOutput& out, std::string_view text) {
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == text) return s.rect;
    return std::nullopt;
}

std::string shown(const VaspPanelMemory& m) {
    return "filter kind " + std::to_string(m.filter.kind) + ", category " + std::to_string(m.filter.category);
}

TEST(VaspBrowser, NarrowFilterOpensTheScrollingOptionList) {
    const quelvor::testing::TempSettings settings;
    testing::PanelHost host("vasp");
    const auto memory = new_vasp_panel_memory();
    VaspPanelMemory& m = *memory;
    m.view = VaspView::presets;
    wx::Harness ui({760, 1000});
    // A large list text: the 27 rows need far more than 420 px, and the screen has room for them all.
    ui.ctx().style().menu_font_size = 26.0f;
    auto draw = [&](wx::Ui& root) {
        host.ctx().time = root.time();
        draw_vasp_preset_browser(host.ctx(), root, m, {{0, 0}, {760, 1000}}, true);
    };
    ui.frames(2, draw);
    const auto& cats = VASP_PRESET_CATEGORIES;
    ASSERT_EQ(cats.size(), 23u);  // 27 options with the four lists
    // The box sits right of the search field: x = left + clamp(0.42 W, 160, 360) + 22.
    const float x = 0.42f * 760.0f + 22.0f;
    const wx::Rect box{{x, 8.0f}, {x + 100.0f, 30.0f}};
    ASSERT_TRUE(text_box(ui.frame(draw), "All"));
    // The list opens under the box, inside the popup's 5 px margin.
    const float top = box.max.y + 5.0f, rows_x = box.min.x + 40.0f;
    auto open = [&] {
        ui.click(box.center(), draw);
        ui.frames(2, draw);
    };
    m.filter = {2, 0};
    open();
    ui.click({rows_x, top + 3.0f}, draw);
    ui.frames(2, draw);
    EXPECT_EQ(m.filter, (VaspPresetFilter{0, 0})) << shown(m);  // the first row, "All"
    // Past 420 px the list has ended: a press there closes it and picks nothing.
    open();
    ui.click({rows_x, top + 440.0f}, draw);
    ui.frames(2, draw);
    EXPECT_EQ(m.filter, (VaspPresetFilter{0, 0})) << shown(m);
    // The wheel over the open list brings the last option to its bottom row.
    m.selection = 1;
    open();
    ui.move({rows_x, top + 200.0f});
    ui.frame(draw);
    ui.scroll({0.0f, -60.0f});
    ui.frames(3, draw);
    ui.click({rows_x, top + 420.0f - 3.0f}, draw);
    ui.frames(2, draw);
    EXPECT_EQ(m.filter, (VaspPresetFilter{4, cats.size() - 1})) << shown(m);
    EXPECT_FALSE(m.selection);  // a pick starts the list afresh
    EXPECT_EQ(m.scroll, 0.0f);
    EXPECT_TRUE(text_box(ui.frame(draw), std::string(cats.back())));  // the box shows the choice
}

}  // namespace
}  // namespace quelvor::panel
