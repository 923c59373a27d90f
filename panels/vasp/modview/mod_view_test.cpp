// The modulation page through the panel switch on a real plug-in instance:
// its layout, the four source cards, the destination picker and list, and goldens.
#include "vasp/modview/mod_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "param/labels.h"
#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "vasp/modview/dst_picker.h"
#include "vasp/modview/mod_destinations.h"
#include "vasp/modview/source_card.h"
#include "vasp/names/param_names.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::find_text;
using testing::has_text;

constexpr std::size_t cutoff1 = vasp_row::filter(0) + vasp_row::filter_cutoff;

void patch(testing::PanelHost& h, const json::Value& args) {
    ASSERT_FALSE(run_panel_command(h.ctx(), "synth_patch", args).is_error()) << json::write(args);
}
void route(testing::PanelHost& h, std::string_view from, std::string_view to, double amount) {
    json::Value m = json::Value::object();
    m["from"] = std::string(from);
    m["to"] = std::string(to);
    m["amount"] = amount;
    patch(h, json::Value{{"track", "plugin"}, {"mods", json::Value::array({m})}});
}

// The panel on its MOD page at 1240 x 720 (the content is 1220 x 650, below the header).
struct ModRig {
    testing::PanelHost host{"vasp"};
    PanelMemory memory = make_panel_memory("vasp");
    wx::Harness ui;
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_panel_switch(root, memory, host.ctx(), PanelColours{}, 0.0);
    };
    explicit ModRig(wx::Vec2 size = {1240, 720}) : ui(size) {
        memory.vasp = new_vasp_panel_memory();
        memory.vasp->view = VaspView::mod;
    }
    VaspPanelMemory& m() { return *memory.vasp; }
    wx::FrameOutput frames(int n = 2) { return ui.frames(n, draw); }
    // Clicks the first text shape that reads `text`.
    void click_text(std::string_view text) {
        const wx::FrameOutput out = frames();
        auto s = find_text(out, text);
        ASSERT_NE(s, nullptr) << text;
        ui.click(s->rect.center(), draw);
    }
};

TEST(VaspModView, LayoutFollowsThePage) {
    struct Case {
        wx::Vec2 size;
        bool compact;
        float list, right;  // SOURCES width, right column width (0: none)
    };
    for (const Case c : {Case{{899, 600}, true, 150, 0}, Case{{900, 399}, true, 150, 0}, Case{{900, 400}, false, 212, 0},
                         Case{{1249, 600}, false, 212, 0}, Case{{1250, 600}, false, 212, 337.5f},
                         Case{{2000, 600}, false, 212, 430}}) {
        const VaspModLayout l = vasp_mod_layout({{0, 0}, c.size}, 0);
        EXPECT_EQ(l.compact, c.compact) << c.size.x << "x" << c.size.y;
        EXPECT_FLOAT_EQ(l.sources.width(), c.list) << c.size.x;
        EXPECT_FLOAT_EQ(l.connections ? l.connections->width() : 0.0f, c.right) << c.size.x;
        EXPECT_FLOAT_EQ(l.card.min.x, c.list + 10.0f);
    }
    // Three routes give the list min(224, 0.42 H) below a 10 px gap; none min(124, 0.42 H).
    const wx::Rect page{{0, 0}, {1000, 600}};
    EXPECT_FLOAT_EQ(vasp_mod_layout(page, 3).destinations->height(), 224.0f);
    EXPECT_FLOAT_EQ(vasp_mod_layout(page, 0).destinations->height(), 124.0f);
    EXPECT_FLOAT_EQ(vasp_mod_layout({{0, 0}, {1000, 300}}, 5).card.height(), 0.62f * 300.0f);
    EXPECT_FLOAT_EQ(vasp_mod_layout({{0, 0}, {1000, 2000}}, 30).destinations->height(), 0.42f * 2000.0f);
}

TEST(VaspModView, TheFirstRoutedSourceIsShownFirst) {
    LiveModState live;
    EXPECT_EQ(vasp_default_mod_source(live), 1u);
    live.routes = {{0, 9, cutoff1, 0.3, 6}};  // LFO 2 only as the via
    EXPECT_EQ(vasp_default_mod_source(live), 9u);
    live.routes = {{0, 10, cutoff1, 0.3, 0}, {1, 6, cutoff1, 0.3, 0}};
    EXPECT_EQ(vasp_default_mod_source(live), 6u);  // LFOs come before the playing sources
    live.routes = {{0, 19, cutoff1, 0.3, 6}};
    EXPECT_EQ(vasp_default_mod_source(live), 19u);
}

TEST(VaspModView, EachSourceKindShowsItsCard) {
    ModRig rig;
    ASSERT_TRUE(rig.host.ok());
    auto out = rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(1));  // no routes: the amp envelope
    EXPECT_TRUE(has_text(out, "SHAPES EVERY NOTE'S LEVEL"));
    EXPECT_TRUE(has_text(out, "The Amp Env shapes every note's level. It can steer other controls too"));

    // Env 3 from the list: its tab, "NOT ROUTED YET" and its eight knobs.
    rig.click_text("Env 3");
    out = rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(3));
    EXPECT_EQ(rig.m().envelope_tab, 2u);
    EXPECT_TRUE(has_text(out, "NOT ROUTED YET"));
    for (const char* caption : {"ATTACK", "HOLD", "DECAY", "SUSTAIN", "RELEASE", "A CURVE", "D CURVE", "R CURVE"})
        EXPECT_TRUE(has_text(out, caption)) << caption;
    // The card's AMP ENV tab selects the amp envelope.
    rig.click_text("AMP ENV");
    rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(1));

    // LFO 1: the shape strip, the picture and the knob row (RATE while free running).
    rig.click_text("LFO 1");
    out = rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(5));
    for (const char* t : {"Sine", "S & H", "Steps", "RATE", "PHASE", "FADE IN", "SMOOTH", "STEPS", "SYNC", "RETRIG", "POLY"})
        EXPECT_TRUE(has_text(out, t)) << t;
    rig.host.drain();
    rig.click_text("S & H");
    EXPECT_EQ(rig.host.value_of("lfo1_shape"), 5.0);
    rig.host.drain();
    rig.click_text("S & H");  // the shape it has already: nothing written
    EXPECT_TRUE(rig.host.drain().empty());
    set_param(rig.host.ctx(), "lfo1_sync", 1.0);
    out = rig.frames();
    EXPECT_FALSE(has_text(out, "RATE"));

    // Macro 2: its title and the sentence of a macro that moves nothing.
    rig.click_text("Macro 2");
    out = rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(16));
    EXPECT_EQ(testing::texts(out, "Macro 2").size(), 2u);  // list row and card title
    bool sentence = false;
    for (const wx::Shape& s : out.shapes) sentence |= s.kind == wx::Shape::Kind::text && s.text.starts_with("Turns nothing yet.");
    EXPECT_TRUE(sentence);

    // Velocity: a playing source explains itself; the frame always shows live
    // levels, so without an engine it reads its level as 0.
    rig.click_text("Velocity");
    out = rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(9));
    EXPECT_TRUE(has_text(out, "NOW  +0.00"));
    EXPECT_FALSE(has_text(out, "PLAY A NOTE TO SEE IT MOVE"));
    bool described = false;
    for (const wx::Shape& s : out.shapes) {
        described |= s.kind == wx::Shape::Kind::text && s.text.starts_with("How hard each note");
    }
    EXPECT_TRUE(described);
}

// A compact page lists 22 rows of 22 px and scrolls by what does not fit, never further.
TEST(VaspModView, TheSourcesListScrollsWithinItsOverflow) {
    ModRig rig({880, 560});
    ASSERT_TRUE(rig.host.ok());
    auto out = rig.frames();
    auto top = find_text(out, "Amp Env");
    ASSERT_NE(top, nullptr);
    EXPECT_FALSE(has_text(out, "ENVELOPES"));  // no group titles when compact
    rig.ui.move(top->rect.center());
    rig.ui.scroll({0, -40});
    out = rig.frames();
    const float over = rig.m().source_list_scroll;
    EXPECT_GT(over, 0.0f);
    rig.ui.scroll({0, -40});
    rig.frames();
    EXPECT_FLOAT_EQ(rig.m().source_list_scroll, over);
    auto last = find_text(out, "Follower");
    ASSERT_NE(last, nullptr);
    rig.m().source_list_scroll = std::nanf("");
    rig.frames();
    EXPECT_EQ(rig.m().source_list_scroll, 0.0f);
}

TEST(VaspModView, CardTextsFollowTheRoutes) {
    LiveModState live;
    EXPECT_EQ(vasp_source_card_subtitle(live, 2), "NOT ROUTED YET");
    live.routes = {{0, 2, cutoff1, 0.3, 0}, {1, 5, cutoff1, 0.3, 0}, {2, 2, vasp_row::osc(1) + vasp_row::osc_pos, 0.2, 0}};
    EXPECT_EQ(vasp_source_card_subtitle(live, 2),
              "\u2192 " + vasp_param_full_name(cutoff1) + ", " + vasp_param_full_name(vasp_row::osc(1) + vasp_row::osc_pos));
    EXPECT_TRUE(vasp_macro_card_text(1).starts_with("One knob that moves 1 control at once."));
    EXPECT_TRUE(vasp_macro_card_text(2).starts_with("One knob that moves 2 controls at once."));
    EXPECT_FLOAT_EQ(vasp_env_card_knob_sizes(200).first, 34.0f);
    EXPECT_FLOAT_EQ(vasp_env_card_knob_sizes(200).second, 27.0f);
    EXPECT_FLOAT_EQ(vasp_env_card_knob_sizes(300).first, 42.0f);
    EXPECT_FLOAT_EQ(vasp_env_card_knob_sizes(300).second, 33.0f);
}

TEST(VaspDstPicker, GroupsAndSearch) {
    testing::PanelHost h("vasp");
    ASSERT_TRUE(h.ok());
    const auto count = [](const std::vector<VaspDstGroup>& g) {
        std::size_t n = 0;
        for (const auto& x : g) n += x.rows.size();
        return n;
    };
    auto groups = vasp_dst_groups(h.ctx().view, "");
    EXPECT_EQ(groups.size(), 16u);
    EXPECT_EQ(count(groups), 71u);
    set_param(h.ctx(), "fx_reverb_on", 1.0);
    groups = vasp_dst_groups(h.ctx().view, "");
    ASSERT_EQ(groups.size(), 17u);
    EXPECT_EQ(groups.back().rows, std::vector<std::size_t>{vasp_row::fx_reverb_mix});
    // "cutoff": the two filters' cutoffs, and the rack filter's once it is on.
    EXPECT_EQ(count(vasp_dst_groups(h.ctx().view, "cutoff")), 2u);
    set_param(h.ctx(), "fx_filter_on", 1.0);
    groups = vasp_dst_groups(h.ctx().view, "cutoff");
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& g : groups) EXPECT_EQ(vasp_param_label(g.rows.front()).label, vasp_param_label(cutoff1).label);
    groups = vasp_dst_groups(h.ctx().view, "osc 2");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].rows.size(), 9u);
    EXPECT_TRUE(vasp_dst_groups(h.ctx().view, "zzz").empty());
}

TEST(VaspDstPicker, ColumnsBalance) {
    struct Case {
        float width;
        std::size_t columns;
        float column_width;
    };
    const std::vector<VaspDstGroup> one = {{"A", {1, 2, 3}}};
    for (const Case c : {Case{411 - 32, 1, 379}, Case{412 - 32, 2, 184}, Case{420 - 32, 2, 188}, Case{1000 - 32, 5, 184}}) {
        const VaspPickerColumns cols = vasp_picker_columns(one, c.width);
        EXPECT_EQ(cols.count, c.columns) << c.width;
        EXPECT_FLOAT_EQ(cols.width, c.column_width) << c.width;
    }
    // Two columns: the first fills up to half the total plus 44 px; a tall group stays whole.
    std::vector<VaspDstGroup> groups(6, VaspDstGroup{"G", {1, 2, 3, 4}});  // 124 px each, total 744, target 416
    VaspPickerColumns cols = vasp_picker_columns(groups, 400);
    ASSERT_EQ(cols.places.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(cols.places[i].column, i < 3 ? 0u : 1u) << i;
    EXPECT_FLOAT_EQ(cols.places[4].offset, 124.0f);
    EXPECT_FLOAT_EQ(cols.content_height, 372.0f);
    groups = {{"Tall", std::vector<std::size_t>(30, 1)}, {"B", {1}}};
    cols = vasp_picker_columns(groups, 400);
    EXPECT_EQ(cols.places[0].column, 0u);
    EXPECT_EQ(cols.places[1].column, 1u);
}

// The add chip opens the picker with its search box focused; a pick sends one
// route from the source and the list shows it; search narrows the list.
TEST(VaspDstPicker, APickAddsOneRouteAndTheListShowsIt) {
    EXPECT_EQ(json::write(vasp_mod_patch_args(json::Value::array({vasp_mod_entry(6, "filter1_cutoff", 0.2)}))),
              R"({"mods":[{"amount":0.2,"from":"lfo2","to":"filter1_cutoff"}],"track":"plugin"})");
    // A removal's amount is the integer 0.
    EXPECT_EQ(json::write(vasp_mod_patch_args(json::Value::array({vasp_mod_entry(5, "osc1_pos", 0)}))),
              R"({"mods":[{"amount":0,"from":"lfo1","to":"osc1_pos"}],"track":"plugin"})");
    ModRig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.m().selected_source = 6;
    auto out = rig.frames();
    EXPECT_TRUE(has_text(out, "LFO 2 isn't going anywhere yet"));
    rig.click_text("+  Add destination");
    out = rig.frames();
    ASSERT_TRUE(rig.m().picker_open);
    EXPECT_TRUE(rig.m().search_focused);
    EXPECT_TRUE(has_text(out, "Send LFO 2 to\u2026"));
    EXPECT_TRUE(has_text(out, "OSC 1"));
    EXPECT_TRUE(has_text(out, "AMP ENV"));
    // The first "Cutoff" of the list is Filter 1's.
    const std::string cutoff = vasp_param_label(cutoff1).label;
    auto row = find_text(out, cutoff);
    ASSERT_NE(row, nullptr);
    rig.host.drain();
    rig.ui.click(row->rect.center(), rig.draw);
    EXPECT_FALSE(rig.m().picker_open);
    EXPECT_EQ(rig.host.value_of("mod1_src"), 6.0);
    EXPECT_NEAR(rig.host.value_of("mod1_amt"), 0.2, 1e-9);
    EXPECT_EQ(rig.host.value_of("mod2_src"), 0.0);
    const auto dests = vasp_mod_destinations();
    EXPECT_EQ(rig.host.value_of("mod1_dst"),
              static_cast<double>(std::find(dests.begin(), dests.end(), cutoff1) - dests.begin() + 1));
    out = rig.frames();
    EXPECT_TRUE(has_text(out, "WHERE LFO 2 GOES  \u00b7  1"));
    EXPECT_TRUE(has_text(out, cutoff));
    EXPECT_TRUE(has_text(out, vasp_mod_amount_text(cutoff1, 0.2)));

    // Open again: the routed row is dimmed and does nothing; typing narrows the list a frame later.
    rig.click_text("+  Add destination");
    out = rig.frames();
    ASSERT_TRUE(rig.m().picker_open);
    rig.ui.type("osc 3");
    rig.frames(3);
    EXPECT_EQ(rig.m().picker_search, "osc 3");
    out = rig.frames();
    EXPECT_TRUE(has_text(out, "OSC 3"));
    EXPECT_FALSE(has_text(out, "OSC 1"));
    EXPECT_EQ(testing::texts(out, cutoff).size(), 1u);  // the list's row under the picker only
    rig.ui.type("zz");
    out = rig.frames(3);
    EXPECT_TRUE(has_text(out, "Nothing matches"));
    // Escape closes it without a command, and the search box keeps its words.
    rig.host.drain();
    rig.ui.key(wx::Key::escape, true);
    rig.ui.frame(rig.draw);
    rig.ui.key(wx::Key::escape, false);
    EXPECT_FALSE(rig.m().picker_open);
    EXPECT_EQ(rig.host.value_of("mod2_src"), 0.0);
    rig.frames();
    EXPECT_EQ(rig.m().picker_search, "osc 3zz");
}

TEST(VaspDstPicker, APressOutsideClosesItAndTheSlotLimitIsTold) {
    ModRig rig;
    ASSERT_TRUE(rig.host.ok());
    // All 32 slots taken by LFO 1.
    json::Value mods = json::Value::array();
    const auto dests = vasp_mod_destinations();
    for (std::size_t i = 0; i < vasp_mod_slots; ++i)
        mods.push_back(json::Value{{"from", "lfo1"}, {"to", std::string(vasp_row_key(dests[i]))}, {"amount", 0.1}});
    patch(rig.host, json::Value{{"track", "plugin"}, {"mods", mods}});
    rig.m().selected_source = 6;
    rig.m().picker_open = true;
    auto out = rig.frames();
    // A press on the SOURCES list lies outside the picker.
    auto list_row = find_text(out, "Velocity");
    ASSERT_NE(list_row, nullptr);
    rig.ui.move(list_row->rect.center());
    rig.ui.press();
    rig.ui.frame(rig.draw);
    EXPECT_FALSE(rig.m().picker_open);
    rig.ui.release();
    rig.frames();
    // LFO 2 wants a 33rd route.
    rig.m().selected_source = 6;
    rig.m().picker_open = true;
    out = rig.frames();
    auto row = find_text(out, vasp_param_label(dests[40]).label);
    ASSERT_NE(row, nullptr);
    rig.ui.click(row->rect.center(), rig.draw);
    EXPECT_FALSE(rig.m().picker_open);
    ASSERT_TRUE(rig.host.jobs.status.has_value());
    EXPECT_EQ(rig.host.jobs.status->text, "all 32 modulation slots are in use; remove one by setting its amount to 0");
    EXPECT_TRUE(rig.host.jobs.status->error);
}

// The open picker is an area above the page: the wheel over it scrolls its own
// list and neither the destination list nor the connections card beneath it.
TEST(VaspDstPicker, TheWheelOverThePickerScrollsOnlyThePicker) {
    struct Case {
        const char* beneath;
        wx::Vec2 size;
        std::string heading;  // a text of the list beneath
        float below;          // how far under the heading the pointer rests
        float VaspPanelMemory::*scroll;
    };
    for (const Case& c : {Case{"destination list", {1240, 720}, "WHERE LFO 1 GOES  \u00b7  32", 60.0f,
                               &VaspPanelMemory::destination_scroll},
                          Case{"connections card", {1400, 800}, "ALL CONNECTIONS  \u00b7  32 OF 32", 200.0f,
                               &VaspPanelMemory::connections_scroll}}) {
        ModRig rig(c.size);
        ASSERT_TRUE(rig.host.ok());
        json::Value mods = json::Value::array();
        const auto dests = vasp_mod_destinations();
        for (std::size_t i = 0; i < vasp_mod_slots; ++i)
            mods.push_back(json::Value{{"from", "lfo1"}, {"to", std::string(vasp_row_key(dests[i]))}, {"amount", 0.1}});
        patch(rig.host, json::Value{{"track", "plugin"}, {"mods", mods}});
        for (const char* unit : {"dist", "filter", "chorus", "phaser", "flanger", "eq", "comp", "delay", "reverb"})
            set_param(rig.host.ctx(), fmt::format("fx_{}_on", unit), 1.0);
        rig.m().selected_source = 5;
        const auto heading = find_text(rig.frames(), c.heading);
        ASSERT_NE(heading, nullptr) << c.beneath;
        const wx::Vec2 at{heading->rect.min.x + 40.0f, heading->rect.center().y + c.below};
        // Without the picker the wheel there scrolls the list beneath.
        rig.ui.move(at);
        rig.frames();
        rig.ui.scroll({0, -2});
        rig.frames();
        EXPECT_GT(rig.m().*c.scroll, 0.0f) << c.beneath;
        rig.m().*c.scroll = 0.0f;
        rig.m().picker_open = true;
        rig.frames();
        ASSERT_TRUE(rig.m().picker_open);
        rig.ui.scroll({0, -2});
        rig.frames();
        EXPECT_TRUE(rig.m().picker_open) << c.beneath;
        EXPECT_EQ(rig.m().*c.scroll, 0.0f) << c.beneath;
        EXPECT_FLOAT_EQ(rig.m().picker_scroll, 2.0f * 30.0f) << c.beneath;
    }
}

TEST(VaspModDestinations, HeadingsRowsAndDragMapping) {
    EXPECT_EQ(vasp_destinations_heading(5, 2, 560), "WHERE LFO 1 GOES  \u00b7  2");
    EXPECT_EQ(vasp_destinations_heading(5, 2, 559), "GOES TO  \u00b7  2");
    EXPECT_FLOAT_EQ(vasp_destination_rows(3, 300).pitch, 48.0f);
    EXPECT_FLOAT_EQ(vasp_destination_rows(3, 300).overflow, 0.0f);
    EXPECT_FLOAT_EQ(vasp_destination_rows(20, 400).pitch, 34.0f);
    EXPECT_FLOAT_EQ(vasp_destination_rows(20, 400).overflow, 286.0f);
    EXPECT_DOUBLE_EQ(vasp_amount_drag_value(0.1, 100, 400, false), 0.6);
    EXPECT_NEAR(vasp_amount_drag_value(0.1, 100, 400, true), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(vasp_amount_drag_value(0.0, 400, 400, false), 2.0);
    EXPECT_EQ(vasp_via_options().size(), 23u);
    EXPECT_EQ(vasp_via_options()[0], "\u00d7 nothing");
    EXPECT_EQ(vasp_via_options()[6], "LFO 2");
}

// Two routes from LFO 1: the second lives in slot 2. A drag on its bar is one
// gesture on "mod2_amt"; the cross removes the route with amount 0.
TEST(VaspModDestinations, ADepthDragIsOneGestureAndTheCrossRemoves) {
    ModRig rig;
    ASSERT_TRUE(rig.host.ok());
    route(rig.host, "lfo1", "osc1_pos", 0.3);
    route(rig.host, "lfo1", "filter1_cutoff", 0.1);
    rig.m().selected_source = 5;
    auto out = rig.frames();
    EXPECT_TRUE(has_text(out, "WHERE LFO 1 GOES  \u00b7  2"));
    auto label = find_text(out, vasp_param_label(cutoff1).label);
    auto amount = find_text(out, vasp_mod_amount_text(cutoff1, 0.1));
    ASSERT_NE(label, nullptr);
    ASSERT_NE(amount, nullptr);
    // Wide rows: barR = x1 - 280 and the name column is 220 px.
    const float x0 = label->rect.min.x - 12.0f, barR = amount->rect.min.x - 12.0f, barL = x0 + 230.0f, ym = amount->rect.center().y;
    const float bw = barR - barL;
    const wx::Vec2 from{(barL + barR) / 2.0f + 0.05f * bw, ym};
    rig.host.drain();
    rig.ui.drag(from, {from.x + bw / 4.0f, ym}, 8, rig.draw);
    rig.frames(3);
    EXPECT_NEAR(rig.host.value_of("mod2_amt"), 0.6, 1e-9);
    EXPECT_NEAR(rig.host.value_of("mod1_amt"), 0.3, 1e-9);
    const auto events = rig.host.drain();
    ASSERT_GE(events.size(), 3u);
    const std::uint32_t id = rig.host.id_of("mod2_amt");
    EXPECT_EQ(events.front(), (testing::HostEvent{'b', id, 0.0}));
    EXPECT_EQ(events.back(), (testing::HostEvent{'e', id, 0.0}));
    for (const auto& e : events) EXPECT_EQ(e.id, id);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == 'b'; }), 1);
    // With Shift the same travel moves a fifth as far.
    rig.ui.set_modifiers({.shift = true});
    rig.ui.drag(from, {from.x + bw / 4.0f, ym}, 8, rig.draw);
    rig.ui.set_modifiers({});
    rig.frames(3);
    EXPECT_NEAR(rig.host.value_of("mod2_amt"), 0.7, 1e-9);
    const float x1 = barR + 280.0f;
    // The cross: x1 - 14.
    rig.ui.click({x1 - 14.0f, ym}, rig.draw);
    out = rig.frames();
    EXPECT_EQ(rig.host.value_of("mod2_src"), 0.0);
    EXPECT_EQ(rig.host.value_of("mod1_src"), 5.0);
    EXPECT_TRUE(has_text(out, "WHERE LFO 1 GOES  \u00b7  1"));
}

// A source row dragged onto a knob of the card connects it there, once.
TEST(VaspModView, ASourceDraggedOntoAKnobConnectsIt) {
    ModRig rig;
    ASSERT_TRUE(rig.host.ok());
    auto out = rig.frames();
    auto row = find_text(out, "LFO 2");
    auto attack = find_text(out, "ATTACK");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(attack, nullptr);
    const wx::Vec2 knob{attack->rect.center().x, attack->rect.min.y - 30.0f};
    for (int i = 0; i < 2; ++i) {
        rig.ui.drag(row->rect.center(), knob, 8, rig.draw);
        rig.frames();
        EXPECT_FALSE(rig.m().mod_drag.has_value());
    }
    EXPECT_EQ(rig.host.value_of("mod1_src"), 6.0);
    EXPECT_NEAR(rig.host.value_of("mod1_amt"), 0.2, 1e-9);
    const auto dests = vasp_mod_destinations();
    EXPECT_EQ(rig.host.value_of("mod1_dst"),
              static_cast<double>(std::find(dests.begin(), dests.end(), vasp_row::env(0)) - dests.begin() + 1));
    EXPECT_EQ(rig.host.value_of("mod2_src"), 0.0);
    // Dropped on the destination list instead, the source is selected and the picker opens for it.
    out = rig.frames();
    auto add = find_text(out, "+  Add destination");
    ASSERT_NE(add, nullptr);
    auto velocity = find_text(out, "Velocity");
    rig.ui.drag(velocity->rect.center(), {add->rect.min.x - 200.0f, add->rect.max.y + 40.0f}, 8, rig.draw);
    rig.frames();
    EXPECT_EQ(rig.m().selected_source, std::optional<std::size_t>(9));
    EXPECT_TRUE(rig.m().picker_open);
    EXPECT_TRUE(rig.m().picker_search.empty());
}

// The via combo (x1 - 180 to x1 - 38 on rows wider than 620 px): option k is source k.
TEST(VaspModDestinations, TheViaComboWritesTheSourceId) {
    testing::PanelHost host("vasp");
    ASSERT_TRUE(host.ok());
    route(host, "lfo1", "filter1_cutoff", 0.1);
    auto memory = new_vasp_panel_memory();
    LiveModState live;
    live.routes = {{0, 5, cutoff1, 0.1, 0}};
    const wx::Rect card{{20, 20}, {920, 200}};  // content 880 wide, rows from y 54
    wx::Harness ui({1000, 700});
    auto draw = [&](wx::Ui& root) {
        host.ctx().time = root.time();
        draw_vasp_mod_destinations(host.ctx(), root, *memory, live, card, 5);
    };
    auto out = ui.frames(2, draw);
    EXPECT_TRUE(has_text(out, "\u00d7 nothing"));
    const float x1 = 910.0f, ym = 54.0f + (48.0f - 6.0f) / 2.0f;
    ui.click({x1 - 100.0f, ym}, draw);
    ui.frames(2, draw);
    ui.click({x1 - 150.0f, ym + 11.0f + 6.0f + 17.0f * 6.0f + 8.0f}, draw);
    EXPECT_EQ(host.value_of("mod1_via"), 6.0);
    live.routes[0].via = 6;
    out = ui.frames(2, draw);
    EXPECT_TRUE(has_text(out, "LFO 2"));
    // "× nothing" again.
    ui.click({x1 - 100.0f, ym}, draw);
    ui.frames(2, draw);
    ui.click({x1 - 150.0f, ym + 11.0f + 6.0f + 8.0f}, draw);
    EXPECT_EQ(host.value_of("mod1_via"), 0.0);
}

TEST(VaspKit, ComboShowsTintsAndReportsEveryPick) {
    EXPECT_EQ(vasp_combo_text(wx::Color::hex(0x000000)), wx::Color::hex(0x4d5354));
    EXPECT_EQ(vasp_combo_text(vasp_colour::bright), vasp_colour::bright);
    const std::vector<std::string> options = {"One", "Two", "Three"};
    std::size_t selected = 3;  // past the end
    std::optional<std::size_t> picked;
    wx::Harness ui({400, 300});
    auto draw = [&](wx::Ui& root) {
        if (auto k = draw_vasp_combo(root, {{20, 20}, {160, 42}}, root.make_id("combo", 0), options, selected, vasp_colour::lfo))
            picked = k;
    };
    auto out = ui.frames(2, draw);
    EXPECT_TRUE(has_text(out, "\u2014"));
    selected = 1;
    ui.click({90, 31}, draw);
    out = ui.frames(2, draw);
    // The list opens under the box, one row of about 17 px per option.
    ui.click({60.0f, 42.0f + 6.0f + 17.0f + 8.0f}, draw);
    EXPECT_EQ(picked, std::optional<std::size_t>(1));  // the option already selected counts too
    out = ui.frames(2, draw);
    EXPECT_FALSE(has_text(out, "Three"));  // closed by the pick
}

TEST(VaspModView, Goldens) {
    struct Case {
        const char* name;
        wx::Vec2 size;
        VaspView view;
        std::size_t source;
        bool picker;
    };
    for (const Case c : {Case{"mod_wide", {1400, 800}, VaspView::mod, 2, false}, Case{"mod_narrow", {880, 560}, VaspView::mod, 5, false},
                         Case{"mod_picker", {1240, 720}, VaspView::mod, 16, true},
                         Case{"synth_lfo", {1240, 720}, VaspView::synth, 5, false}}) {
        ModRig rig(c.size);
        ASSERT_TRUE(rig.host.ok());
        patch(rig.host, json::Value{{"track", "plugin"}, {"preset", "Reese"}});
        rig.m().view = c.view;
        rig.m().selected_source = c.source;
        rig.m().picker_open = c.picker;
        rig.ui.frame(rig.draw);
        const auto out = rig.ui.frame(rig.draw);
        const auto r = testing::compare_frame_golden(rig.ui, out, fmt::format("panels/vasp/golden/{}.png", c.name),
                                                     wx::Color::hex(0x061116));
        EXPECT_TRUE(r.matches) << c.name << ": " << r.message;
    }
}

}  // namespace
}  // namespace quelvor::panel
