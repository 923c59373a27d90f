// The performance effect's panel: spring controls as host gestures, the
// colours and texts that follow the tape, the deck pictures and a golden.
#include <gtest/gtest.h>

#include <filesystem>

#include "builtin/meter_taps.h"
#include "orvando/orvando_panel.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

TEST(OrvandoPanel, AccentRateTextAndCoverFit) {
    struct Case {
        float rate;
        std::uint32_t rgb;
    };
    // The sign of the rate picks the colour: one for a stopped tape, one for forward and one for
    // reverse. Rates 1 and 3 share a colour, as do -0.5 and -2, so speed within a direction must
    // not change it.
    for (const Case& c : {Case{0.0f, 0xf04a3e}, Case{1.0f, 0xf4a23c}, Case{3.0f, 0xf4a23c}, Case{-0.5f, 0x5cc8f2}, Case{-2.0f, 0x5cc8f2}}) {
        const wx::Color a = orvando_accent(c.rate);
        // Packs the channels as 0xRRGGBB to match the table. Alpha is left out of the comparison.
        EXPECT_EQ((static_cast<std::uint32_t>(a.r) << 16) | (a.g << 8) | a.b, c.rgb) << c.rate;
    }
    EXPECT_EQ(orvando_rate_text(0.004f), "0.00\u00d7");
    // A small negative rate that rounds to zero must lose its sign; plain two-decimal formatting
    // would give -0.00.
    EXPECT_EQ(orvando_rate_text(-0.004f), "0.00\u00d7");
    EXPECT_EQ(orvando_rate_text(-1.3f), "-1.30\u00d7");
    EXPECT_EQ(orvando_rate_text(0.47f), "0.47\u00d7");

    const float deck = 1376.0f / 768.0f;
    const wx::Rect same = widgets::cover_uv(deck, deck);
    EXPECT_FLOAT_EQ(same.min.y, 0.0f);
    EXPECT_FLOAT_EQ(same.max.y, 1.0f);
    // At twice the picture's aspect half of its height fits, so v runs from 0.25 to 0.75 while u
    // keeps its full range.
    const wx::Rect wide = widgets::cover_uv(deck, 2.0f * deck);  // a wide panel crops top and bottom
    EXPECT_FLOAT_EQ(wide.min.x, 0.0f);
    EXPECT_FLOAT_EQ(wide.min.y, 0.25f);
    const wx::Rect narrow = widgets::cover_uv(deck, deck / 2.0f);  // a narrow one left and right
    EXPECT_FLOAT_EQ(narrow.min.x, 0.25f);
    EXPECT_FLOAT_EQ(narrow.max.y, 1.0f);
}

TEST(OrvandoPanel, PicturesDecodeOncePerContext) {
    wx::Harness ui;
    const auto deck = load_embedded_texture(ui.ctx(), "orvando-deck");
    const auto reel = load_embedded_texture(ui.ctx(), "orvando-reel");
    // Stops here on a null handle, because the size checks below dereference both.
    ASSERT_TRUE(deck && reel);
    // Equal handles show that the second call reused the cached texture instead of making another.
    EXPECT_EQ(load_embedded_texture(ui.ctx(), "orvando-deck"), deck);
    EXPECT_EQ(*ui.ctx().texture_size(deck->id()), (wx::Vec2{1376.0f, 768.0f}));
    EXPECT_EQ(*ui.ctx().texture_size(reel->id()), (wx::Vec2{640.0f, 640.0f}));
    EXPECT_FALSE(load_embedded_texture(ui.ctx(), "no-such-picture"));
}

TEST(OrvandoPanel, SpringControlsAreOneGestureAndReturnToZero) {
    PanelHost h("orvando");
    ASSERT_TRUE(h.ok());
    PanelMemory memory = make_panel_memory("orvando");
    wx::Harness ui({1100, 620});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    // Discards whatever the first frame sent, so the counts below cover the gesture alone.
    h.drain();
    // The speed strip spans L + 14 .. D - 14 at the deck card's foot.
    const float L = 12.0f;
    // Repeats the panel's layout for a 620 pixel window: B is 586, K is capped at 104 and C is
    // 472, which puts the pointer at y = 434. A layout change in the panel must be made here too.
    const float B = 620.0f - 22.0f - 12.0f, K = std::min(0.32f * (B - 12.0f), 104.0f), C = B - K - 10.0f;
    // One pixel inside the strip's left end, hence a value near -1 rather than exactly -1.
    const wx::Vec2 far_left{L + 15.0f, C - 38.0f};
    ui.move(far_left);
    ui.frame(draw);
    ui.press();
    ui.frames(4, draw);  // held, not moving: one write
    auto held = h.drain();
    const auto id = h.id_of("speed");
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0], (HostEvent{'b', id, 0.0}));
    EXPECT_EQ(held[1].kind, 'v');
    EXPECT_NEAR(held[1].value, -1.0, 0.01);
    ui.move({L - 200.0f, C - 38.0f});  // past the end stays at -1
    ui.frame(draw);
    EXPECT_TRUE(h.drain().empty() || h.value_of("speed") == -1.0);
    ui.release();
    ui.frames(2, draw);
    const auto released = h.drain();
    // The zero must be written before the gesture ends, so that the host takes the spring's return
    // as part of the same gesture.
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(released[0], (HostEvent{'v', id, 0.0}));
    EXPECT_EQ(released[1], (HostEvent{'e', id, 0.0}));
    EXPECT_EQ(h.value_of("speed"), 0.0);
}

TEST(OrvandoPanel, EngineStateDrawsTheDeck) {
    PanelHost h("orvando");
    auto taps = new_delay_bank(0, 2);
    // Slot 5 is left out on purpose of this list: the drop at the end of the test needs it to rise
    // from its initial value.
    const std::pair<std::size_t, float> slots[] = {{0, 0.45f}, {1, 0.8f}, {2, 3.0f}, {3, 0.4f}, {4, 0.7f}, {6, 0.3f},
                                                   {7, -0.5f}, {8, 0.55f}, {10, 1.0f}, {11, 1800.0f}};
    for (auto [k, v] : slots) taps->set_readout(k, v);
    h.ctx().taps = taps;
    PanelMemory memory = make_panel_memory("orvando");
    wx::Harness ui({1100, 620});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frames(40, draw);  // the shown values settle
    auto out = ui.frame(draw);
    auto has = [&](std::string_view t) {
        // Looks for a shape whose whole text equals the label; a label inside a longer text does
        // not count.
        return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
    };
    EXPECT_TRUE(has("BRAKING"));
    EXPECT_TRUE(has("0.80 S BEHIND"));
    EXPECT_TRUE(has("ROLLING"));
    EXPECT_TRUE(has("HP 1.80 kHz"));
    EXPECT_TRUE(has("CONTROLLER"));
    wx::TextureStore store;
    // The rasteriser reads pictures from this store, so the textures must be applied before the
    // golden is drawn.
    store.apply(ui.ctx().all_textures());
    const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/orvando/golden/orvando.png";
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0d0e11)), golden);
    EXPECT_TRUE(r.matches) << r.message;

    // A drop: slot 5 jumps, the flash fills the panel and says so.
    taps->set_readout(5, 1.0f);
    out = ui.frame(draw);
    EXPECT_TRUE(has("DROP") && memory.orvando->drop_flash > 0.9f);
    // A slightly lower level is not a new drop, so the flash is free to fade: 90 frames make 1.5
    // s, and e^-5.25 is about 0.005, under the limit of 0.01.
    taps->set_readout(5, 0.95f);
    ui.frames(90, draw);  // e^(-3.5 x 1.5 s)
    EXPECT_LT(memory.orvando->drop_flash, 0.01f);
}

}  // namespace
}  // namespace quelvor::panel
