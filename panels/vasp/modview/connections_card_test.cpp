/*
 * Runs the connections card in a headless harness and checks what it paints and what it writes to
 * the panel memory. The tests fill the routes and levels of a fresh CardRig, run frames through
 * its draw function, then read the output texts or the memory. The pure helpers for the live
 * amount and the source text are also called directly.
 */
#include "vasp/modview/connections_card.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "vasp/names/param_names.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

constexpr std::size_t cutoff1 = vasp_row::filter(0) + vasp_row::filter_cutoff;
constexpr std::size_t osc2_pos = vasp_row::osc(1) + vasp_row::osc_pos;

// Slots count up from 0 and sources cycle through 5 to 8, all to one destination and without a via
// source.
LiveModState routes(std::size_t n) {
    LiveModState live;
    for (std::size_t i = 0; i < n; ++i) live.routes.push_back({i, 5 + i % 4, cutoff1, 0.5, 0});
    return live;
}

// The draw function reads the members through this at each frame, so a test may change the card,
// routes or memory between frames. A copied rig would still draw the one it was copied from.
struct CardRig {
    testing::PanelHost host{"vasp"};
    VaspPanelMemory memory;
    LiveModState live;
    wx::Rect card{{20, 20}, {380, 456}};  // content 400 px tall
    std::size_t selected = 1;
    wx::Harness ui{{420, 500}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_vasp_connections_card(host.ctx(), root, memory, live, card, selected);
    };
};

TEST(VaspConnectionsCard, ScrollStopsAtTheLastRow) {
    struct Case {
        std::size_t routes;
        float max_scroll;
    };
    // 13 rows of 40 make 520, which is 120 more than the 400 px content; 10 rows fit exactly, and
    // an empty list has nothing to scroll.
    for (const Case c : {Case{13, 120.0f}, Case{10, 0.0f}, Case{0, 0.0f}}) {
        CardRig rig;
        rig.live = routes(c.routes);
        rig.ui.move({200, 200});
        rig.ui.scroll({0, -50});  // far down
        rig.ui.frame(rig.draw);
        EXPECT_FLOAT_EQ(rig.memory.connections_scroll, c.max_scroll) << c.routes;
        rig.memory.connections_scroll = std::nanf("");
        rig.ui.frame(rig.draw);
        EXPECT_EQ(rig.memory.connections_scroll, 0.0f);
        // Scrolled to the end, rows 0 and 1 lie wholly above the list: neither painted nor registered.
        if (c.routes == 13) {
            // The NaN check above put the list back to 0, so it is scrolled to the end again. Each
            // painted row draws one arrow, so 11 arrows stand for rows 2 to 12.
            rig.ui.scroll({0, -50});
            const auto out = rig.ui.frame(rig.draw);
            EXPECT_EQ(testing::texts(out, "\u2192").size(), 11u);
        }
    }
}

TEST(VaspConnectionsCard, ViaRouteNamesBothAndMovesByTheirProduct) {
    CardRig rig;
    // The fields are slot, source, destination, amount and via. The first route gives 0.5 × 0.8 ×
    // 0.5 = 0.2; the second has no via and keeps its sign, -0.25 × 0.4 = -0.1.
    rig.live.routes = {{3, 5, cutoff1, 0.5, 2}, {4, 9, osc2_pos, -0.25, 0}};
    rig.live.levels[5] = 0.8f;
    rig.live.levels[2] = 0.5f;
    rig.live.levels[9] = 0.4f;
    rig.live.live = true;
    EXPECT_FLOAT_EQ(vasp_route_live_amount(rig.live.routes[0], rig.live), 0.2f);
    EXPECT_FLOAT_EQ(vasp_route_live_amount(rig.live.routes[1], rig.live), -0.1f);
    const std::string via = "LFO 1 \u00d7 Env 2";
    EXPECT_EQ(vasp_route_source_text(rig.live.routes[0]), via);
    const auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, via));
    EXPECT_TRUE(testing::has_text(out, "Velocity"));
    EXPECT_TRUE(testing::has_text(out, "ALL CONNECTIONS  \u00b7  2 OF 32"));
    EXPECT_TRUE(testing::has_text(out, vasp_mod_amount_text(cutoff1, 0.5)));
}

TEST(VaspConnectionsCard, RowsNameSourcesByTheirLongNames) {
    struct Case {
        std::size_t source, via;
        const char* text;
    };
    const Case cases[] = {{1, 0, "Amp Env"},         {2, 0, "Env 2"},         {8, 0, "LFO 4"},
                          {11, 0, "Aftertouch"},     {12, 0, "Mod Wheel"},    {13, 0, "Pitch Bend"},
                          {16, 0, "Macro 2"},        {20, 0, "Follower"},     {21, 0, "Note Pressure"},
                          {22, 13, "Note Slide \u00d7 Pitch Bend"}, {9, 11, "Velocity \u00d7 Aftertouch"}};
    CardRig rig;
    // Eleven rows of 40 need 440 px, and this card is 40 taller than the rig's own with its 400 px
    // of content, so no row is skipped.
    rig.card = {{20, 20}, {380, 496}};  // room for all eleven rows
    std::size_t slot = 0;
    for (const Case& c : cases) rig.live.routes.push_back({slot++, c.source, cutoff1, 0.5, c.via});
    const auto out = rig.ui.frame(rig.draw);
    for (const Case& c : cases) {
        EXPECT_EQ(vasp_route_source_text({0, c.source, cutoff1, 0.5, c.via}), c.text);
        EXPECT_TRUE(testing::has_text(out, c.text)) << c.text;
    }
    for (const char* short_label : {"AMP ENV", "ENV 2", "TOUCH", "WHEEL", "BEND", "MACRO 2", "FOLLOW", "PRESSURE", "SLIDE"})
        EXPECT_FALSE(testing::has_text(out, short_label)) << short_label;
}

TEST(VaspConnectionsCard, ClickOpensTheSourceAndClosesThePicker) {
    CardRig rig;
    rig.live.routes = {{0, 5, cutoff1, 0.5, 0}, {1, 7, osc2_pos, 0.3, 0}};
    rig.memory.picker_open = true;
    const auto out = rig.ui.frame(rig.draw);
    auto lfo3 = testing::find_text(out, "LFO 3");
    ASSERT_NE(lfo3, nullptr);
    // The click point comes from the painted text, so the test does not depend on the row layout.
    const wx::Vec2 at = lfo3->rect.center();
    rig.ui.click(at, rig.draw);
    EXPECT_EQ(rig.memory.selected_source, std::optional<std::size_t>(7));
    EXPECT_FALSE(rig.memory.picker_open);
}

TEST(VaspConnectionsCard, LongNamesAreCutInsideTheMarginAndEmptyListExplains) {
    CardRig rig;
    rig.card = {{20, 20}, {200, 200}};
    rig.live.routes = {{0, 19, vasp_row::fx_first + 100, 0.5, 14}};
    const std::string full = vasp_param_full_name(vasp_row::fx_first + 100);
    auto out = rig.ui.frame(rig.draw);
    bool cut = false;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text.ends_with("\u2026")) {
            cut = true;
            // The limit is the card's right edge at 200, less 10 for the card's margin and 6 for
            // the text margin, plus half a pixel of tolerance: 184.5.
            EXPECT_LE(s.rect.max.x, 200.0f - 10.0f - 6.0f + 0.5f) << s.text;
        }
    EXPECT_TRUE(cut) << full;
    EXPECT_FALSE(testing::has_text(out, full));

    rig.live.routes.clear();
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(testing::has_text(out, "ALL CONNECTIONS  \u00b7  0 OF 32"));
    bool sentence = false;
    // The sentence is wrapped to the card's width, so only its opening words are looked for in a
    // single text.
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text.starts_with("Nothing is modulated yet.")) sentence = true;
    EXPECT_TRUE(sentence);
}

}  // namespace
}  // namespace quelvor::panel
