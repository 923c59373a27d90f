/*
 * Tests the modulation menu from its plain helpers up to the finished picture. The helper tests
 * call the functions directly; the others open the menu on a simulated knob in a headless user
 * interface, let some frames pass and look for shapes by their text. Clicks are then aimed at
 * positions taken from those shapes, and the result is read from the edit list. Nothing carries
 * the edits out, so the routes stay as each test wrote them.
 */
#include "param/modulation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "wx/editor_look.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

std::size_t destination() { return vasp_mod_destinations()[0]; }

// Gives the lowest row below 501 that is not in the destination list. The final 0 is reached only
// when all of these rows are destinations.
std::size_t not_destination() {
    for (std::size_t r = 0; r < 501; ++r) {
        auto d = vasp_mod_destinations();
        if (std::find(d.begin(), d.end(), r) == d.end()) return r;
    }
    return 0;
}

// Needs the whole text of one shape to match; a label that merely contains it does not count.
bool has_text(const wx::FrameOutput& out, std::string_view t) {
    return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
}

// A knob at (50, 50)-(90, 90) whose right-click menu holds the popup for the row.
std::function<void(wx::Ui&)> popup_on_knob(const std::vector<ModRow>& routes, const std::size_t& row,
                                           std::vector<ModEdit>& edits) {
    // The three arguments are captured by reference, so they must outlive the returned function.
    // In return a test can change the row or read the edits between frames without building a new
    // one.
    return [&routes, &row, &edits](wx::Ui& root) {
        const wx::Rect knob{{50, 50}, {90, 90}};
        auto r = root.interact(knob, root.make_id("knob"), wx::Sense::click_and_drag());
        root.context_menu(r, [&](wx::Ui& menu) { modulation_popup(menu, routes, row, edits); });
    };
}

TEST(ModulationPopup, SliderEditsNeverRemove) {
    // The cases cover an exact zero from both sides, a small value on the same side, a small value
    // that has crossed over and one that passes unchanged. The comparison is exact because the
    // results are constants or the input itself.
    struct Case { double before, after, want; } cases[] = {
        {0.4, 0.0, 0.005}, {-0.4, 0.0, -0.005}, {0.4, 0.003, 0.005}, {0.4, -0.001, -0.005}, {0.4, 0.5, 0.5},
    };
    for (const auto& c : cases) EXPECT_EQ(slider_edit_amount(c.before, c.after), c.want) << c.after;
    // 5 and 8 are the two ends of the LFO range, and 9 is the first id past it.
    EXPECT_EQ(new_route_amount(5), 0.2);
    EXPECT_EQ(new_route_amount(8), 0.2);
    EXPECT_EQ(new_route_amount(9), 0.3);
    ASSERT_EQ(vasp_mod_source_groups().size(), 4u);
    EXPECT_EQ(vasp_mod_source_groups()[3].sources.size(), 10u);
}

TEST(ModulationPopup, RoutePairsInListOrder) {
    const std::size_t row = destination();
    // The second field is the source, the third the destination and the fourth the amount. The
    // middle route aims at the next row and must be left out; the other two share a source and
    // must both stay.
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
    const auto draw = popup_on_knob(routes, shown_for, edits);
    ui.click({70, 70}, draw, wx::Button::secondary);
    auto out = ui.frames(2, draw);
    EXPECT_TRUE(has_text(out, "LFO 1"));
    // Opening and drawing the menu must not ask for any change.
    EXPECT_TRUE(edits.empty());
    // The drawing function holds a reference to this variable, so the menu that is already open
    // switches to a row with no modulation, and the route's cell must vanish.
    shown_for = not_destination();
    out = ui.frames(2, draw);
    EXPECT_FALSE(has_text(out, "LFO 1"));
}

TEST(ModulationPopup, RemoveButtonAppendsAZeroEdit) {
    wx::Harness ui({600, 500});
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}, {1, 9, row, -0.3, 0}};
    std::vector<ModEdit> edits;
    const auto draw = popup_on_knob(routes, row, edits);
    ui.click({70, 70}, draw, wx::Button::secondary);
    auto out = ui.frames(2, draw);
    std::vector<wx::Rect> crosses;
    // Each route row draws one cross, in the order of the routes, so the second cross belongs to
    // the route from source 9.
    for (const auto& s : out.shapes)
        if (s.text == "\u00d7") crosses.push_back(s.rect);
    ASSERT_EQ(crosses.size(), 2u);
    edits.clear();
    ui.click(crosses[1].center(), draw);
    ASSERT_FALSE(edits.empty());
    // The last edit is the one checked, since a removal is appended after anything the row's
    // slider may add.
    EXPECT_EQ(edits.back(), (ModEdit{9, 0.0}));
}

// Gives the first shape with this exact text, or null. The pointer leads into the frame output and
// is valid only until that output is assigned anew or destroyed.
const wx::Shape* shape(const wx::FrameOutput& out, std::string_view t) {
    for (const wx::Shape& s : out.shapes)
        if (s.text == t) return &s;
    return nullptr;
}

// The amount reads as a plain label of the menu, centred in its 58 by 18 cell
// after the 62-point source cell and the 120-point slider.
TEST(ModulationPopup, TheAmountIsPlainTextCentredInItsCell) {
    wx::Harness ui({900, 700});
    // The size and colour are set here so that the checks below show the amount taking both from
    // the menu style.
    ui.ctx().style().menu_font_size = 12.5f;
    ui.ctx().style().menu_text = wx::Color::hex(0xc0c4ca);
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}};
    std::vector<ModEdit> edits;
    const auto draw = popup_on_knob(routes, row, edits);
    ui.click({70, 70}, draw, wx::Button::secondary);
    const auto out = ui.frames(2, draw);
    const wx::Shape* cell = shape(out, "LFO 1");
    // The text to look for comes from the same formatting function the row uses, so this test does
    // not depend on its wording.
    const wx::Shape* amount = shape(out, vasp_mod_amount_text(row, 0.4));
    ASSERT_TRUE(cell && amount);
    EXPECT_EQ(amount->font.family, wx::Family::proportional);
    EXPECT_EQ(amount->font.size, 12.5f);
    EXPECT_EQ(amount->fill, wx::Color::hex(0xc0c4ca));
    // The distance between the two centres is half the source cell, a gap, the slider, a gap and
    // half the amount cell: 31 + 8 + 120 + 8 + 29 = 196 points.
    EXPECT_NEAR(amount->rect.center().x - cell->rect.center().x, 31.0f + 8.0f + 120.0f + 8.0f + 29.0f, 0.5f);
    EXPECT_NEAR(amount->rect.center().y, cell->rect.center().y, 0.5f);
}

// The headings at size 10 over a source cell at the menu's own size; a source
// already routed here is listed disabled and adds nothing.
TEST(ModulationPopup, HeadingSizesAndTakenSourcesInTheSourceMenu) {
    wx::Harness ui({900, 700});
    // A menu size of 12 differs from the headings' 10, so the two cannot be mistaken for each
    // other.
    ui.ctx().style().menu_font_size = 12.0f;
    const std::size_t row = destination();
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}};
    std::vector<ModEdit> edits;
    const auto draw = popup_on_knob(routes, row, edits);
    ui.click({70, 70}, draw, wx::Button::secondary);
    auto out = ui.frames(2, draw);
    const wx::Shape* header = shape(out, "MODULATED BY");
    const wx::Shape* cell = shape(out, "LFO 1");
    ASSERT_TRUE(header && cell);
    EXPECT_EQ(header->font.size, 10.0f);
    EXPECT_EQ(cell->font.size, 12.0f);
    // "Add another source" is the row under the route row; resting on it opens the source menu.
    ui.move({cell->rect.min.x + 20.0f, cell->rect.max.y + 14.0f});
    out = ui.frames(4, draw);
    const wx::Shape* envelopes = shape(out, "ENVELOPES");
    const wx::Shape* lfos = shape(out, "LFOS");
    ASSERT_TRUE(envelopes && lfos);
    for (std::string_view title : {"ENVELOPES", "LFOS", "MACROS", "PLAYING"}) {
        ASSERT_NE(shape(out, title), nullptr) << title;
        EXPECT_EQ(shape(out, title)->font.size, 10.0f) << title;
    }
    // The first button under each title: LFO 1 is taken, Amp Env is not.
    const wx::Vec2 lfo1{lfos->rect.min.x + 30.0f, lfos->rect.max.y + 11.0f};
    const wx::Vec2 amp{envelopes->rect.min.x + 30.0f, envelopes->rect.max.y + 11.0f};
    ui.move({lfo1.x - 10.0f, lfo1.y});
    ui.frames(2, draw);
    ui.click(lfo1, draw);
    // The click on the taken source must be without effect; this also leaves the list empty for
    // the count after the next click.
    EXPECT_TRUE(edits.empty());
    ui.move({amp.x - 10.0f, amp.y});
    ui.frames(2, draw);
    ui.click(amp, draw);
    // Exactly one edit may result from the click. Amp Env has id 1, outside the LFO range, so it
    // starts at 0.3.
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0], (ModEdit{1, 0.3}));
}

// The open menu with two routes in the editor's look: the source cells, the
// sliders and the amounts as plain labels beside them.
TEST(ModulationPopup, Golden) {
    wx::Harness ui({420, 220});
    wx::apply_editor_look(ui.ctx());
    const std::size_t row = destination();
    // One positive and one negative amount, from an LFO and a macro, so the picture holds bars on
    // both sides of the centre in two source colours.
    std::vector<ModRow> routes{{0, 5, row, 0.4, 0}, {1, 16, row, -0.25, 0}};
    std::vector<ModEdit> edits;
    const auto draw = popup_on_knob(routes, row, edits);
    ui.click({70, 70}, draw, wx::Button::secondary);
    // Several frames pass before the one that is compared, so that the picture shows the menu open
    // and at rest.
    ui.frames(8, draw);
    const wx::FrameOutput out = ui.frame(draw);
    wx::TextureStore store;
    // The image is rasterised outside the user interface, so the store must first be given the
    // context's textures.
    store.apply(ui.ctx().all_textures());
    const auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x191b1e)),
                                      std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/param/golden/modulation_popup.png");
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
