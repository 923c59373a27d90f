/*
 * Checks the meter and preset arithmetic directly, and the rest by drawing the whole panel through
 * draw_panel_switch in a headless harness. The panel tests search the returned shapes, click at
 * positions found there, or rasterise the frame for comparison. Panel memory lives outside the
 * draw lambda, so it carries over from one frame to the next as it does in the editor.
 */
#include "vintrel/vintrel_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fmt/format.h>
#include <functional>

#include "builtin/builtin.h"
#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/presets.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

TEST(VintrelFrame, MeterAndSteps) {
    // 0.88 of the old level beats the lower peak; in the next check the peak of 0.5 beats 0.088.
    EXPECT_FLOAT_EQ(vintrel_smoothed_level(1.0f, 0.5f), 0.88f);
    EXPECT_FLOAT_EQ(vintrel_smoothed_level(0.1f, 0.5f), 0.5f);
    EXPECT_EQ(vintrel_meter_fill(1.0f), 1.0f);
    EXPECT_EQ(vintrel_meter_fill(0.0f), 0.0f);
    // -24 dB is the middle of the 48 dB scale. The tolerance covers rounding in pow and log10.
    EXPECT_NEAR(vintrel_meter_fill(std::pow(10.0f, -24.0f / 20.0f)), 0.5f, 1e-5f);
    // Both ends wrap, and with nothing loaded either direction gives the first preset.
    EXPECT_EQ(vintrel_step_pick(0, 10, -1), 9u);
    EXPECT_EQ(vintrel_step_pick(9, 10, 1), 0u);
    EXPECT_EQ(vintrel_step_pick(std::nullopt, 10, -1), 0u);
    EXPECT_EQ(vintrel_step_pick(std::nullopt, 10, 1), 0u);
}

// Covers the path from a click on the arrow through the vintrel_patch command to the stored state
// and back to the header.
TEST(VintrelFrame, NextPresetButtonLoadsThePreset) {
    testing::PanelHost h("vintrel");
    ASSERT_TRUE(h.ok());
    PanelMemory memory = make_panel_memory("vintrel");
    wx::Harness ui({1040, 662});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    // The first frame is needed to find the arrow, whose position depends on the measured width of
    // the title.
    auto out = ui.frame(draw);
    auto next = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "\u203a"; });
    ASSERT_NE(next, out.shapes.end());
    ui.click(next->rect.center(), draw);
    // Draws once more after the click before the state is examined.
    ui.frame(draw);
    const auto presets = vintrel_factory_presets();
    ASSERT_FALSE(presets.empty());
    EXPECT_EQ(parse_vintrel_asset(h.inst().state_text), presets[0].name);  // "Init" is not listed: the first one
    // The header names the loaded preset's category as the preset list spells it.
    out = ui.frame(draw);
    EXPECT_TRUE(std::any_of(out.shapes.begin(), out.shapes.end(),
                            [&](const wx::Shape& s) { return s.text == presets[0].category; }))
        << presets[0].category;
    // Compared after the preset has loaded, so this picture also depends on the first factory
    // preset.
    const std::filesystem::path golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vintrel/golden/frame.png";
    out = ui.frame(draw);
    wx::TextureStore store;
    // The rasteriser needs the textures' pixels as well as the draw list, so the store is filled
    // first.
    store.apply(ui.ctx().all_textures());
    // The clear colour equals the panel's k_bg.
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0f0c0b)), golden);
    EXPECT_TRUE(r.matches) << r.message;
}

// The header's mark is the embedded picture, decoded once into "vintrel-mark".
TEST(VintrelFrame, HeaderShowsTheMarkPicture) {
    testing::PanelHost h("vintrel");
    PanelMemory memory = make_panel_memory("vintrel");
    wx::Harness ui({1040, 662});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    const auto out = ui.frame(draw);
    const auto tex = ui.ctx().find_texture("vintrel-mark");
    ASSERT_TRUE(tex.has_value());
    // The texture keeps its full size and is scaled down when drawn: 512 here, 32 in the shape
    // below.
    EXPECT_EQ(ui.ctx().texture_size(*tex), (wx::Vec2{512, 512}));
    // Matching on the texture as well as the kind skips other images. The drawn fallback would
    // make this search fail.
    const auto mark = std::find_if(out.shapes.begin(), out.shapes.end(),
                                   [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::image && s.texture == *tex; });
    ASSERT_NE(mark, out.shapes.end());
    EXPECT_EQ(mark->rect.width(), 32.0f);
    EXPECT_EQ(mark->rect.height(), 32.0f);
    EXPECT_EQ(mark->fill, wx::Color::white());  // untinted
}

// Whole frames through the panel switch: the full page, the sequencer with
// the wide focus, the preset browser, and the short wide strip.
TEST(VintrelFrame, Goldens) {
    struct Case {
        const char* name;
        wx::Vec2 size;
        std::function<void(testing::PanelHost&, PanelMemory&)> setup;
    };
    // The sequencer case sets pattern_view itself, because draw_vintrel_frame switches the view
    // only in the three-column layout. The strip case leaves it at 0 and relies on that switch,
    // since its page is under 390 high and seq_on is set.
    const Case cases[] = {
        {"page", {1400, 900}, {}},
        {"sequencer", {1400, 900},
         [](testing::PanelHost& h, PanelMemory& m) {
             set_param(h.ctx(), "seq_on", 1.0);
             // Gives sixteen different notes from -7 to 8: step 1 gets 5 - 8 = -3, step 7 gets 1 -
             // 8 = -7 and step 10 gets 16 - 8 = 8. Bars therefore appear above and below the zero
             // line.
             for (int n = 1; n <= 16; ++n) set_param(h.ctx(), fmt::format("seq_s{}_note", n), static_cast<double>((n * 5) % 17 - 8));
             set_param(h.ctx(), "seq_s4_accent", 1.0);
             set_param(h.ctx(), "seq_s6_on", 0.0);
             set_param(h.ctx(), "seq_s9_glide", 1.0);
             set_param(h.ctx(), "seq_length", 12.0);
             m.vintrel.pattern_view = 1;
             m.vintrel.wide = 1;
         }},
        {"browser", {1400, 900}, [](testing::PanelHost&, PanelMemory& m) { m.vintrel.browser_open = true; }},
        {"strip", {1040, 420}, [](testing::PanelHost& h, PanelMemory&) { set_param(h.ctx(), "seq_on", 1.0); }},
    };
    for (const Case& c : cases) {
        // A new host and memory for each case, so settings from one cannot reach the next picture.
        testing::PanelHost h("vintrel");
        PanelMemory memory = make_panel_memory("vintrel");
        // The page case has an empty function, and calling that would throw.
        if (c.setup) c.setup(h, memory);
        h.drain();
        wx::Harness ui(c.size);
        auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
        // This frame's output is dropped; the second one is compared.
        ui.frame(draw);
        auto out = ui.frame(draw);
        wx::TextureStore store;
        store.apply(ui.ctx().all_textures());
        const std::filesystem::path golden =
            std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/vintrel/golden" / (std::string(c.name) + ".png");
        auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0f0c0b)), golden);
        EXPECT_TRUE(r.matches) << c.name << ": " << r.message;
    }
}

// A prepared engine that has rendered no block is at rest: the page looks as it does
// without an engine, not as a running one whose live values are all 0.
TEST(VintrelFrame, APreparedEngineThatHasRenderedNothingIsAtRest) {
    // Renders the same panel with the given taps and returns its pixels, so the two calls differ
    // in nothing but the engine.
    auto picture = [](std::shared_ptr<DelayBank> taps) {
        testing::PanelHost h("vintrel");
        set_param(h.ctx(), "resonance", 0.7);
        h.ctx().taps = std::move(taps);
        PanelMemory memory = make_panel_memory("vintrel");
        wx::Harness ui({1400, 900});
        auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
        ui.frame(draw);
        auto out = ui.frame(draw);
        wx::TextureStore store;
        store.apply(ui.ctx().all_textures());
        return wx::rasterise(out.draw, store, wx::Color::hex(0x0f0c0b)).rgba;
    };
    BuiltinPtr engine = create_builtin("vintrel");
    // Prepared but never asked to process, so the readouts are still in their initial state.
    engine->prepare(48000.0f, 512);
    // Exact equality of the pixels, with no tolerance. It fails if live is taken as true merely
    // because taps exist.
    EXPECT_TRUE(picture(engine->taps()) == picture(nullptr));
}

// The compact arrangements: the oscillator strip's cells cycle their waves.
TEST(VintrelFrame, CompactStripCyclesWaves) {
    testing::PanelHost h("vintrel");
    PanelMemory memory = make_panel_memory("vintrel");
    wx::Harness ui({860, 430});  // page 356 high, under 900 wide: the short arrangement
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    // The captions start with the oscillator number and two spaces, which singles out the third
    // cell.
    auto label = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text.starts_with("3  "); });
    ASSERT_NE(label, out.shapes.end());
    // Set after the first frame; the click's frame reads it again. 5 is the last wave of
    // oscillator 3, so the click must wrap to 0, where a count of seven would give 6.
    set_param(h.ctx(), "osc3_wave", 5.0);
    // A little below the caption, which is still inside the cell that takes the click.
    ui.click({label->rect.min.x + 10.0f, label->rect.max.y + 10.0f}, draw);
    EXPECT_EQ(h.value_of("osc3_wave"), 0.0);
}

}  // namespace
}  // namespace quelvor::panel
