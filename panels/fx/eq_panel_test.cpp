// The EQ panel: its golden image, the band edits' writes and request, the
// graph's mapping and hit rules, and the graph, strip and menu driven through
// a real instance in headless frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "fx/eq_panel.h"
#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/effect_rig.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// 900 px is above the 780 px limit, so the rig exercises the wide form of the panel.
constexpr Rect k_rect{0, 0, 900, 540};

// The EQ panel of a real instance in a 900 x 540 frame; the panel context's
// clock follows the harness.
struct EqRig {
    wx::Harness ui{{900, 540}};
    PanelHost host{"eq"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("eq", {}, std::nullopt);
    Rect rect = k_rect;
    // The lambda captures this, so a rig has to stay where it was constructed; the helpers below
    // take it by reference for that reason. Replies are received before the panel draws, which
    // lets a finished command be taken in the same frame.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = root.time();
        receive_panel_replies(host.ctx());
        // With the command's parameters emptied, every value the panel shows comes from the live
        // view. It also means that a change of target finds no band marked as on and drops the
        // selection.
        command.params = {};
        EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
        draw_eq_panel(fx, root, rect, command);
    };
    // The first frame lets the panel set itself up, and draining afterwards keeps those events out
    // of what a test later counts.
    EqRig() {
        ui.frame(draw);
        (void)host.drain();
    }
    // The plot rectangle repeats the layout arithmetic of draw_eq_panel: a 12 px inset, the top at
    // 12 + 29 = 41 and 8 px above the strip. 876 is 900 less both insets. A change to that layout
    // has to be made here too, or the tests' clicks miss their handles.
    EqGraphGeometry geo() {
        const float strip = eq_strip_two_rows(true, 876.0f) ? 88.0f : 52.0f;
        const Rect plot{12, 41, 888, 540 - 12 - strip - 8};
        return eq_graph_geometry(plot, memory.eq.range, param_value(host.ctx().view, "scale"));
    }
    // The band index counts from 0, so band(0) reads the b1 keys. The values pass through the same
    // eq_band_from_params as in the panel, so a test compares against what the panel itself would
    // see.
    EqBandSettings band(int n) {
        ParamMap m;
        for (int f = 0; f < k_eq_band_fields; ++f) {
            const auto key = eq_band_key(n, f);
            m[std::string(key.view())] = host.value_of(key.view());
        }
        return eq_band_from_params(m, n);
    }
    // Runs frames until the band-add reply was taken (or half a second passed).
    // Frames until the worker's reply is taken: a band is selected or a status shown.
    void settle_reply() { settle_until([this] { return memory.eq.selected_band || host.jobs.status; }); }
    // The same when a band is already selected before the command: only the status says.
    void settle_status() { settle_until([this] { return host.jobs.status.has_value(); }); }
    // The worker runs in real time, hence the sleep of 5 ms before each of up to 100 frames.
    // Running out is not reported here, so callers have to assert the result themselves.
    template <class Done>
    void settle_until(Done done) {
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame(draw);
            if (done()) break;
        }
    }
};

// The selection is index 5, band 6, a bell with gain and a dynamic range, so the image includes
// the strip with its gain and dynamics controls.
TEST(EqPanelGolden, BandsThroughThePanelSwitch) {
    auto params = [](PanelHost& h) {
        // The five bands each show a different look: a plain bell, a 24 dB/oct low cut, a high
        // shelf placed on Mid, a dynamic bell and a bypassed notch.
        set_params(h.ctx(), {{"b1_on", 1.0}, {"b1_gain", 4.0}, {"b1_q", 1.4},
                             {"b4_on", 1.0}, {"b4_type", 3.0}, {"b4_slope", 24.0},
                             {"b3_on", 1.0}, {"b3_type", 2.0}, {"b3_gain", -3.0}, {"b3_place", 3.0},
                             {"b6_on", 1.0}, {"b6_type", 0.0}, {"b6_gain", 5.0}, {"b6_dyn_range", -6.0}, {"b6_q", 2.0},
                             {"b2_on", 1.0}, {"b2_type", 5.0}, {"b2_bypass", 1.0}});
    };
    const ParamMap bands{{"b1_on", 1.0}, {"b1_gain", 4.0}, {"b4_on", 1.0}, {"b4_type", 3.0}};
    auto r = testing::render_panel_golden("eq", {900, 562}, "eq", params, testing::sung_taps("eq", bands),
                                          [](PanelMemory& m) { m.effects->eq.selected_band = 5; });
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(EqBandEdits, BandAddRequests) {
    const CommandContext command = make_command_context("eq", {}, std::nullopt);
    struct Case {
        std::uint8_t type;
        double hz, gain;
        json::Value want;
    };
    // The cases cover which keys each type sends and how values are limited. A cut sends a slope
    // and no gain; notch and band pass send neither. 40000 Hz is clamped to 30000, -45 dB to -30,
    // 5 Hz is raised to 10, and a gain that is not a number goes out as null.
    const Case cases[] = {
        {k_eq_low_cut, 25.0, 5.0,
         {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 25.0}, {"type", "low_cut"}, {"slope", 24}}},
        {k_eq_bell, 1234.5, 3.14,
         {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 1230.0}, {"type", "bell"}, {"gain", 3.1}}},
        {k_eq_high_shelf, 40000.0, -45.0,
         {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 30000.0}, {"type", "high_shelf"}, {"gain", -30.0}}},
        {k_eq_notch, 12345.0, 6.0, {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 12300.0}, {"type", "notch"}}},
        {k_eq_band_pass, 5.0, 6.0, {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 10.0}, {"type", "band_pass"}}},
        {k_eq_tilt, 150.44, std::nan(""),
         {{"target", "plugin"}, {"plugin", "plugin"}, {"freq", 150.0}, {"type", "tilt"}, {"gain", nullptr}}},
    };
    for (const Case& c : cases) {
        const json::Value got = eq_band_add_args("plugin", command, c.type, c.hz, c.gain);
        // The loop below visits only the wanted keys, so this size check is what catches a surplus
        // one, such as a gain sent with a notch.
        ASSERT_EQ(got.size(), c.want.size()) << got.dump();
        for (const auto& [k, v] : c.want.items()) {
            ASSERT_TRUE(got.contains(k)) << k;
            // Rounded decimals are compared with a tolerance, everything else exactly, which also
            // covers the integer slope and the null gain.
            if (v.is_number_float()) EXPECT_NEAR(got[k].get<double>(), v.get<double>(), 1e-9) << k;
            else EXPECT_EQ(got[k], v) << k;
        }
    }
}

// The expected lists show which types share a kind of Q: bell with notch, the shelves with the
// cuts, and tilt by itself. Q is written only when that kind changes, and slope only when a type
// that is not a cut becomes one. The vectors are compared in order, so type comes first, then Q,
// then slope.
TEST(EqBandEdits, TypeChangesCarryTheirCompanions) {
    using F = std::vector<std::pair<int, double>>;
    // Choosing the type a band already has yields no writes at all, so its Q and slope stay as the
    // user left them.
    EXPECT_EQ(eq_type_change_fields(k_eq_bell, k_eq_bell), F{});
    EXPECT_EQ(eq_type_change_fields(k_eq_bell, k_eq_notch), (F{{k_eq_type, 5}}));
    EXPECT_EQ(eq_type_change_fields(k_eq_bell, k_eq_low_shelf), (F{{k_eq_type, 1}, {k_eq_q, 0.7071067811865476}}));
    EXPECT_EQ(eq_type_change_fields(k_eq_low_shelf, k_eq_low_cut), (F{{k_eq_type, 3}, {k_eq_slope, 24}}));
    EXPECT_EQ(eq_type_change_fields(k_eq_low_cut, k_eq_high_cut), (F{{k_eq_type, 4}}));
    EXPECT_EQ(eq_type_change_fields(k_eq_high_shelf, k_eq_tilt), (F{{k_eq_type, 7}, {k_eq_q, 0.5}}));
    EXPECT_EQ(eq_type_change_fields(k_eq_tilt, k_eq_high_cut), (F{{k_eq_type, 4}, {k_eq_q, 0.7071067811865476}, {k_eq_slope, 24}}));
}

TEST(EqBandEdits, DeleteTurnsTheBandOffAndKeepsItsSettings) {
    PanelHost h("eq");
    EqPanelState state;
    // Index 2 is band 3. Bypass and the dynamic range start away from zero so that clearing them
    // shows, while frequency and gain have to survive.
    set_params(h.ctx(), {{"b3_on", 1.0}, {"b3_freq", 700.0}, {"b3_gain", 4.0}, {"b3_dyn_range", -6.0},
                         {"b3_bypass", 1.0}, {"solo_band", 5.0}});
    state.selected_band = 2;
    delete_eq_band(h.ctx(), state, 2);
    EXPECT_EQ(h.value_of("b3_on"), 0.0);
    EXPECT_EQ(h.value_of("b3_bypass"), 0.0);
    EXPECT_EQ(h.value_of("b3_dyn_range"), 0.0);
    EXPECT_EQ(h.value_of("b3_freq"), 700.0);
    EXPECT_EQ(h.value_of("b3_gain"), 4.0);
    EXPECT_EQ(h.value_of("solo_band"), 5.0);  // another band's listening stays
    EXPECT_FALSE(state.selected_band);
    // The roles are now swapped: the listening belongs to the deleted band and has to stop, while
    // the selection belongs to another band and has to stay.
    set_params(h.ctx(), {{"b3_on", 1.0}, {"solo_band", 3.0}});
    state.selected_band = 0;
    delete_eq_band(h.ctx(), state, 2);
    EXPECT_EQ(h.value_of("solo_band"), 0.0);
    EXPECT_EQ(state.selected_band, 0);  // only the deleted band's selection goes
}

TEST(EqBandEdits, SeveralFieldsGoOutAsOneWholeGesturePerParameter) {
    PanelHost h("eq");
    (void)h.drain();
    const std::pair<int, double> fields[] = {{k_eq_bypass, 1.0}, {k_eq_on, 1.0}};
    write_eq_band_fields(h.ctx(), 0, fields);
    const auto ev = h.drain();
    EXPECT_EQ(h.value_of("b1_bypass"), 1.0);
    EXPECT_EQ(h.value_of("b1_on"), 1.0);
    // Two parameters with three events each make six. The empty touched set then shows that no
    // gesture was left open on either.
    EXPECT_EQ(ev.size(), 6u);
    EXPECT_TRUE(h.touched.empty());
    json::Value pending = json::Value::object();
    // Staging twice under one key keeps only the later value, so a drag's pending object carries
    // -25 and not both steps. Index 23 becomes the b24 prefix.
    stage_eq_band_field(23, pending, k_eq_dyn_thresh, -20.0);
    stage_eq_band_field(23, pending, k_eq_dyn_thresh, -25.0);
    EXPECT_EQ(pending, (json::Value{{"b24_dyn_thresh", -25.0}}));
}

TEST(EqGraph, MappingsAndRules) {
    // The plot is 334 px high, so the half height is (334 - 34) / 2 = 150 and the centre 40 + 14 +
    // 150 = 204.
    const EqGraphGeometry g = eq_graph_geometry({10, 40, 810, 374}, 12.0f, 1.0);
    EXPECT_FLOAT_EQ(g.half_height, 150.0f);
    EXPECT_FLOAT_EQ(g.centre, 204.0f);
    EXPECT_NEAR(g.x_of(16.0), 10.0f, 1e-4);
    EXPECT_NEAR(g.x_of(24000.0), 810.0f, 1e-3);
    EXPECT_NEAR(g.freq_of(g.x_of(1000.0)), 1000.0, 1e-2);
    EXPECT_NEAR(g.db_of(g.y_of(-7.5)), -7.5, 1e-5);

    struct TypeCase {
        double hz;
        std::uint8_t type;
    };
    // The later entries sit on the limits themselves: 30 Hz is already a low shelf, 90 and 9000 Hz
    // are still or already a bell, and 16000 Hz is still a high shelf.
    for (auto [hz, type] : {TypeCase{25, k_eq_low_cut}, {60, k_eq_low_shelf}, {1000, k_eq_bell}, {10000, k_eq_high_shelf},
                            {18000, k_eq_high_cut}, {30, k_eq_low_shelf}, {16000, k_eq_high_shelf}, {90, k_eq_bell},
                            {9000, k_eq_bell}})
        EXPECT_EQ(eq_type_for_freq(hz), type) << hz;
    // One case for each rounding step or clamp: 1234.5 goes to the nearest 10, 12345 to the
    // nearest 100 and 99.94 to the nearest 0.1, while 40000 and 5 meet the upper and lower limits.
    for (auto [hz, out] : {std::pair{1234.5, 1230.0}, {12345.0, 12300.0}, {40000.0, 30000.0}, {5.0, 10.0}, {99.94, 99.9}})
        EXPECT_DOUBLE_EQ(eq_round_freq(hz), out) << hz;
    // 9 is not a range the selector offers. It shows the fallbacks: a grid step of 10 and the cell
    // of the 12 dB range.
    for (auto [range, step, option] : {std::tuple{3.0f, 1.0f, 0u}, {6.0f, 2.0f, 1u}, {12.0f, 3.0f, 2u}, {30.0f, 10.0f, 3u},
                                       {9.0f, 10.0f, 2u}}) {
        EXPECT_EQ(eq_grid_step(range), step) << range;
        EXPECT_EQ(eq_range_option(range), option) << range;
    }
    // A half rounds up to 3 here, away from zero. Negatives and NaN become 0, which stands for no
    // band and so matches no menu entry or button.
    EXPECT_EQ(eq_solo_number(2.6), 3u);
    EXPECT_EQ(eq_solo_number(2.5), 3u);
    EXPECT_EQ(eq_solo_number(-1.0), 0u);
    EXPECT_EQ(eq_solo_number(std::nan("")), 0u);
}

TEST(EqGraph, TheNearestHandleWinsAndTheSelectedOneCountsNearer) {
    const EqGraphGeometry g = eq_graph_geometry({0, 0, 800, 334}, 12.0f, 1.0);
    EqBands bands{};
    bands[0].on = bands[1].on = bands[2].on = true;
    bands[0].freq = bands[1].freq = 1000.0;  // the same handle point
    bands[2].freq = 3000.0;
    bands[3].freq = 1000.0;                  // off: never found
    const Point h = g.handle_of(bands[0]);
    EXPECT_EQ(eq_band_under_pointer(bands, g, std::nullopt, h), 0);  // a tie: the lower index
    // Both handles share one point, so the 2 px bonus of the selected band decides against the
    // lower index.
    EXPECT_EQ(eq_band_under_pointer(bands, g, 1, h), 1);
    EXPECT_EQ(eq_band_under_pointer(bands, g, std::nullopt, {h.x + 11.9f, h.y}), 0);
    // The limit is strict: 11.9 px still hits and exactly 12 px does not.
    EXPECT_EQ(eq_band_under_pointer(bands, g, std::nullopt, {h.x + 12.0f, h.y}), std::nullopt);
    // 13 px less the bonus of 2 is 11, which is under the limit.
    EXPECT_EQ(eq_band_under_pointer(bands, g, 0, {h.x + 13.0f, h.y}), 0);  // up to 14 px for the selected band
    // A selected band 1 px farther than another still wins.
    bands[1].freq = g.freq_of(h.x + 6.0f);
    // Band 1 is 6 - 3.5 = 2.5 px away. Band 0 is 3.5 px away but counts as 1.5, so it wins.
    EXPECT_EQ(eq_band_under_pointer(bands, g, 0, {h.x + 3.5f, h.y}), 0);
    // The selected band's dynamic handle takes the press away from its own handle.
    bands[2].gain = 0.0;
    // On a 12 dB graph with a half height of 150 px, 9 dB puts the dynamic handle 112.5 px above
    // the main one, so a point on one cannot also hit the other.
    bands[2].dyn_range = 9.0;
    const Point dyn = g.dynamic_handle_of(bands[2]);
    EXPECT_EQ(eq_dynamic_hit(2, bands, g, dyn), 2);
    // Only a selected band offers a dynamic handle, so the same point hits nothing without a
    // selection.
    EXPECT_EQ(eq_dynamic_hit(std::nullopt, bands, g, dyn), std::nullopt);
    EXPECT_EQ(eq_dynamic_hit(2, bands, g, g.handle_of(bands[2])), std::nullopt);
}

TEST(EqPanel, DoubleClicksAddBandsByTheirFrequencyAndTheReplySelects) {
    EqRig r;
    const EqGraphGeometry g = r.geo();
    r.ui.click({g.x_of(60.0), g.y_of(6.0)}, r.draw);  // moves the pointer without a double-click
    // A second of pause keeps the earlier click from pairing with the next two presses.
    r.ui.advance(1.0);
    r.ui.move({g.x_of(60.0), g.y_of(6.0)});
    r.ui.frame(r.draw);
    for (int i = 0; i < 2; ++i) {
        r.ui.press();
        r.ui.release();
        r.ui.frames(2, r.draw);
    }
    // The add runs on the worker thread, so the band is on and selected only some frames after the
    // double-click.
    r.settle_reply();
    ASSERT_EQ(r.memory.eq.selected_band, 0);
    const EqBandSettings b = r.band(0);
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.type, k_eq_low_shelf);
    // Below 100 Hz the frequency is rounded to 0.1, so it can differ from the clicked one by 0.05;
    // the rest of the tolerance is float error. The gain, rounded to 0.1 dB, gets the same margin.
    EXPECT_NEAR(b.freq, 60.0, 0.051);
    EXPECT_NEAR(b.gain, 6.0, 0.051);
    // A double-click on the band's handle resets its gain.
    const Point h = r.geo().handle_of(b);
    // The pause again separates this double-click from the presses before it. The handle is taken
    // from the band as stored, since rounding moved it slightly from the clicked point.
    r.ui.advance(1.0);
    r.ui.move({h.x, h.y});
    r.ui.frame(r.draw);
    for (int i = 0; i < 2; ++i) {
        r.ui.press();
        r.ui.release();
        r.ui.frames(2, r.draw);
    }
    EXPECT_EQ(r.host.value_of("b1_gain"), 0.0);
}

TEST(EqPanel, TheBandAddReplySelectsOnlyAValidBandNumber) {
    EqRig r;
    // Bands 3 and 5 are on so that a valid reply naming them survives the panel's check for bands
    // that are off.
    set_params(r.host.ctx(), {{"b3_on", 1.0}, {"b5_on", 1.0}});
    struct Case {
        json::Value reply;
        std::optional<std::uint8_t> selected;
    };
    // Numbers in the replies count from 1 and the expected selections from 0. A fraction, 0, 25, a
    // reply without "band" and a reply that is no object all end without a selection.
    const Case cases[] = {{{{"band", 3}}, 2},       {{{"band", 24}}, std::nullopt},  // band 24 is off: deselected
                          {{{"band", 2.5}}, std::nullopt}, {{{"band", 0}}, std::nullopt},
                          {{{"band", 25}}, std::nullopt},  {{{"prefix", "b3"}}, std::nullopt},
                          {json::Value("band"), std::nullopt}, {{{"band", 5}}, 4}};
    for (const Case& c : cases) {
        r.memory.eq.selected_band = 0;
        // The reply is put straight into the inbox, which tests the panel's reading of it without
        // running the command or waiting for the worker.
        r.host.jobs.inbox.replies.insert_or_assign("eq_band_add", CommandOutcome::reply(c.reply));
        r.ui.frame(r.draw);
        EXPECT_EQ(r.memory.eq.selected_band, c.selected) << c.reply.dump();
    }
    // Band 3 is on, so the check for bands that are off would not clear it. That it is still
    // selected afterwards shows that an error leaves the selection alone.
    r.memory.eq.selected_band = 2;
    r.host.jobs.inbox.replies.insert_or_assign("eq_band_add", CommandOutcome::error("no"));
    r.ui.frame(r.draw);
    EXPECT_EQ(r.memory.eq.selected_band, 2);
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_EQ(r.host.jobs.status->text, "no");
}

TEST(EqPanel, AFullEqShowsTheCommandsErrorAsStatus) {
    EqRig r;
    for (int n = 1; n <= 24; ++n) set_param(r.host.ctx(), "b" + std::to_string(n) + "_on", 1.0);
    // With a band selected beforehand, settle_reply would stop after its first frame, so this test
    // waits for the status instead. Band 5 is on, so the selection lasts until the reply comes.
    r.memory.eq.selected_band = 4;
    add_eq_band(r.host.ctx(), "plugin", r.command, k_eq_bell, 1000.0, 0.0);
    r.settle_status();
    ASSERT_TRUE(r.host.jobs.status);
    EXPECT_EQ(r.host.jobs.status->text, "all 24 EQ bands are in use \u2014 turn one off first (bN_on = 0)");
    EXPECT_EQ(r.memory.eq.selected_band, 4);
}

TEST(EqPanel, DraggingMovesFrequencyAndGainFineWithShiftAndListensWithAlt) {
    EqRig r;
    set_params(r.host.ctx(), {{"b1_on", 1.0}, {"b1_freq", 1000.0}, {"b1_gain", 0.0}});
    // A frame with the new values followed by a drain leaves only the drag's own events for the
    // check further down.
    r.ui.frame(r.draw);
    (void)r.host.drain();
    const EqGraphGeometry g = r.geo();
    const Point h = g.handle_of(r.band(0));
    r.ui.set_modifiers({false, false, true, false});  // Alt
    r.ui.drag({h.x, h.y}, {h.x + 100.0f, g.y_of(6.0)}, 12, r.draw);
    EXPECT_EQ(r.memory.eq.selected_band, 0);
    EXPECT_NEAR(r.host.value_of("b1_freq"), eq_round_freq(g.freq_of(h.x + 100.0f)), 1e-9);
    EXPECT_NEAR(r.host.value_of("b1_gain"), 6.0, 0.051);
    EXPECT_EQ(r.host.value_of("solo_band"), 0.0);  // listened during the drag, reset at its end
    const auto ev = r.host.drain();
    const std::uint32_t solo = r.host.id_of("solo_band");
    // The listening is over by the time the drag ends, so it can be seen only in the event stream.
    // The value 1 is the number of band 1.
    EXPECT_TRUE(std::any_of(ev.begin(), ev.end(), [&](const HostEvent& e) { return e.id == solo && e.value == 1.0; }));
    // Shift: a quarter of the pointer's travel.
    r.ui.set_modifiers({true, false, false, false});
    const Point h2 = r.geo().handle_of(r.band(0));
    r.ui.drag({h2.x, h2.y}, {h2.x, h2.y - 40.0f}, 6, r.draw);
    // A quarter of 40 px is 10 px, so the expected gain adds the dB difference between the
    // handle's y and a point 10 px higher, then rounds to tenths.
    EXPECT_NEAR(r.host.value_of("b1_gain"), eq_round_tenth(6.0 + g.db_of(h2.y - 10.0f) - g.db_of(h2.y)), 0.051);
    // Ctrl: the vertical travel sets Q.
    r.ui.set_modifiers({false, true, false, false});
    const Point h3 = r.geo().handle_of(r.band(0));
    r.ui.drag({h3.x, h3.y}, {h3.x, h3.y - 100.0f}, 6, r.draw);
    // The 100 px of upward travel are expected to give exp(1.2), which is 3.32 after rounding to
    // hundredths.
    EXPECT_NEAR(r.host.value_of("b1_q"), eq_round_hundredth(std::exp(1.2)), 1e-9);
    EXPECT_FALSE(r.memory.eq.drag);
}

TEST(EqPanel, QAndDynamicDragsNeverListenAndATargetChangeDropsTheDrag) {
    EqRig r;
    set_params(r.host.ctx(), {{"b1_on", 1.0}, {"b1_freq", 1000.0}, {"b1_gain", 2.0}, {"b1_dyn_range", 6.0}});
    // The band has to be selected, because eq_dynamic_hit offers the dynamic handle of the
    // selected band only.
    r.memory.eq.selected_band = 0;
    r.ui.frame(r.draw);
    (void)r.host.drain();
    const std::uint32_t solo = r.host.id_of("solo_band");
    // Each call drains the stream, so it reports only what happened since the previous call. Any
    // event on solo_band counts, even one that writes 0.
    auto listened = [&] {
        const auto ev = r.host.drain();
        return std::any_of(ev.begin(), ev.end(), [&](const HostEvent& e) { return e.id == solo; });
    };
    const Point h = r.geo().handle_of(r.band(0));
    r.ui.set_modifiers({false, true, true, false});  // Ctrl and Alt: a Q drag
    r.ui.drag({h.x, h.y}, {h.x, h.y - 30.0f}, 4, r.draw);
    EXPECT_FALSE(listened());
    // The dynamic handle (+8 dB) of the selected band: Alt does not listen, the range follows.
    r.ui.set_modifiers({false, false, true, false});
    const Point d = r.geo().dynamic_handle_of(r.band(0));
    // The handle starts at 2 + 6 = 8 dB and is pulled to 10 dB. The gain stays 2, so the range has
    // to become 10 - 2 = 8.
    r.ui.drag({d.x, d.y}, {d.x, r.geo().y_of(10.0)}, 4, r.draw);
    EXPECT_FALSE(listened());
    EXPECT_NEAR(r.host.value_of("b1_dyn_range"), 8.0, 0.051);
    EXPECT_EQ(r.host.value_of("b1_gain"), 2.0);
    // A new target text mid-drag drops the drag and its unsent writes.
    r.ui.set_modifiers({});
    const Point h2 = r.geo().handle_of(r.band(0));
    // The press is made by hand instead of through drag(), which would release the button. The
    // drag is therefore still open when the target changes.
    r.ui.move({h2.x, h2.y});
    r.ui.frame(r.draw);
    r.ui.press();
    r.ui.frame(r.draw);
    r.ui.move({h2.x + 40.0f, h2.y});
    r.ui.frame(r.draw);
    ASSERT_TRUE(r.memory.eq.drag);
    r.command.origin = "other";
    r.ui.frame(r.draw);
    EXPECT_EQ(r.memory.eq.target, "other");
    EXPECT_FALSE(r.memory.eq.drag);
    // Letting go of the button after the drag was dropped must not bring it back or finish it as
    // if it were still running.
    r.ui.release();
    r.ui.frame(r.draw);
    EXPECT_FALSE(r.memory.eq.drag);
}

TEST(EqPanel, WheelStepsQOnTheHoveredBand) {
    EqRig r;
    set_params(r.host.ctx(), {{"b2_on", 1.0}, {"b2_q", 2.0}});
    r.ui.frame(r.draw);
    const Point h = r.geo().handle_of(r.band(1));
    r.ui.move({h.x, h.y});
    r.ui.frame(r.draw);
    r.ui.scroll({0.0f, 1.0f});
    r.ui.frame(r.draw);
    // The factor is exp(0.24), about 1.271, so a Q of 2 becomes 2.54 after rounding to hundredths.
    EXPECT_NEAR(r.host.value_of("b2_q"), eq_round_hundredth(2.0 * std::exp(0.006 * 40.0)), 1e-9);
    EXPECT_EQ(r.memory.eq.selected_band, std::nullopt);  // the wheel does not select
}

TEST(EqPanel, TheStripShowsTheSelectedBandsControlsOrTheHints) {
    EqRig r;
    // Captions are found by the text shapes of the frame's output, so the checks see what was
    // drawn and not just what the state holds.
    auto texts = [&](const wx::FrameOutput& out) {
        std::vector<std::string> t;
        for (const auto& s : out.shapes)
            if (s.kind == wx::Shape::Kind::text) t.push_back(s.text);
        return t;
    };
    auto has = [](const std::vector<std::string>& t, std::string_view s) { return std::find(t.begin(), t.end(), s) != t.end(); };
    auto fresh = texts(r.ui.frame(r.draw));
    EXPECT_TRUE(has(fresh, "0 / 24 bands"));
    EXPECT_TRUE(has(fresh, "Double-click to add a band"));

    // The band is switched on before the frame that sees it selected; otherwise the panel would
    // deselect it and show the hints.
    set_params(r.host.ctx(), {{"b4_on", 1.0}, {"b4_type", 3.0}});  // a low cut
    r.memory.eq.selected_band = 3;
    auto cut = texts(r.ui.frame(r.draw));
    EXPECT_TRUE(has(cut, "SLOPE"));
    EXPECT_FALSE(has(cut, "GAIN"));
    EXPECT_FALSE(has(cut, "DYNAMIC"));
    // A notch has neither gain nor slope, so none of the three captions may appear. The type
    // changes under an unchanged selection, which shows that the strip follows the live value.
    set_param(r.host.ctx(), "b4_type", 5.0);  // a notch
    auto notch = texts(r.ui.frame(r.draw));
    EXPECT_FALSE(has(notch, "SLOPE") || has(notch, "GAIN") || has(notch, "DYNAMIC"));
    set_param(r.host.ctx(), "b4_type", 0.0);
    auto bell = texts(r.ui.frame(r.draw));
    EXPECT_TRUE(has(bell, "GAIN") && has(bell, "DYNAMIC"));
    // Turned off elsewhere: deselected on the next frame, the hints come back.
    set_param(r.host.ctx(), "b4_on", 0.0);
    auto off = texts(r.ui.frame(r.draw));
    EXPECT_FALSE(r.memory.eq.selected_band);
    EXPECT_TRUE(has(off, "0 / 24 bands"));
}

TEST(EqPanel, TheStripsButtonsAndPlacementCellsWrite) {
    // 900 x 540: the strip's two rows, from y 440; the buttons end 10 px in from the right edge at 888.
    EqRig r;
    set_params(r.host.ctx(), {{"b1_on", 1.0}});
    r.memory.eq.selected_band = 0;
    r.ui.frame(r.draw);
    // The rows are counted from the strip's top at 440: the first 8 px below it, the second 42 px
    // further down. x0 is the 12 px inset plus another 12.
    const float row = 448.0f, row2 = row + 42.0f, x0 = 24.0f;
    r.ui.click({x0 + 45.0f, row2 + 24.0f}, r.draw);  // the "L" cell
    EXPECT_EQ(r.host.value_of("b1_place"), 1.0);
    r.ui.click({769.0f, row + 24.0f}, r.draw);  // Bypass
    EXPECT_EQ(r.host.value_of("b1_bypass"), 1.0);
    r.ui.click({825.0f, row + 24.0f}, r.draw);  // LISTEN
    EXPECT_EQ(r.host.value_of("solo_band"), 1.0);
    // A second press on the same button ends the listening and writes 0 instead of the band number
    // again.
    r.ui.click({825.0f, row + 24.0f}, r.draw);
    EXPECT_EQ(r.host.value_of("solo_band"), 0.0);
    r.ui.click({x0 + 164.0f + 30.0f, row2 + 24.0f}, r.draw);  // DYNAMIC on
    EXPECT_EQ(r.host.value_of("b1_dyn_range"), -6.0);
    // Bypass is still on from the click above, so its return to 0 comes from the delete.
    r.ui.click({866.0f, row + 24.0f}, r.draw);  // delete
    EXPECT_EQ(r.host.value_of("b1_on"), 0.0);
    EXPECT_EQ(r.host.value_of("b1_bypass"), 0.0);
    EXPECT_FALSE(r.memory.eq.selected_band);
}

TEST(EqPanel, NarrowAndWideStripRows) {
    // The widths are those the panel passes in: 763 is a 779 px panel, just short of the wide
    // form, less two 8 px insets. 876 and 1176 are panels of 900 and 1200 px less two insets of
    // 12.
    EXPECT_TRUE(eq_strip_two_rows(false, 763.0f));
    EXPECT_TRUE(eq_strip_two_rows(true, 876.0f));  // the dynamics would run into the buttons
    EXPECT_FALSE(eq_strip_two_rows(true, 1176.0f));
}

// Right-click menus: rows 16 px apart, the first entry 36 px below the click.
TEST(EqPanel, TheBandMenuOffersTheEntriesOfTheBandsType) {
    // The row counts entries from 0 below the label and separator. The frames after each click
    // give the menu time to open, and then the choice time to act, before the next step.
    auto menu_click = [](EqRig& r, Point at, int row) {
        r.ui.click({at.x, at.y}, r.draw, wx::Button::secondary);
        r.ui.frames(2, r.draw);
        r.ui.click({at.x + 30.0f, at.y + 36.0f + 16.0f * static_cast<float>(row)}, r.draw);
        r.ui.frames(2, r.draw);
    };
    {  // A bell: Type, Placement, Dynamic, ...
        EqRig r;
        // A range of 0.04 is under the 0.05 limit, so the entry counts as off and the click writes
        // -6 instead of 0. A bell has no Slope entry, which makes Dynamic the third row.
        set_params(r.host.ctx(), {{"b1_on", 1.0}, {"b1_dyn_range", 0.04}});
        r.ui.frame(r.draw);
        menu_click(r, r.geo().handle_of(r.band(0)), 2);
        EXPECT_EQ(r.host.value_of("b1_dyn_range"), -6.0);
        EXPECT_EQ(r.memory.eq.selected_band, 0);
    }
    {  // A notch: Type, Placement, Bypass band, Listen to band, ...
        EqRig r;
        // Band 3 is being listened to at first, so choosing the entry on band 1 has to move the
        // listening to 1 and not switch it off. A notch has neither Slope nor Dynamic, so Bypass
        // band is the third row.
        set_params(r.host.ctx(), {{"b1_on", 1.0}, {"b1_type", 5.0}, {"solo_band", 3.0}});
        r.ui.frame(r.draw);
        menu_click(r, r.geo().handle_of(r.band(0)), 2);
        EXPECT_EQ(r.host.value_of("b1_bypass"), 1.0);
        menu_click(r, r.geo().handle_of(r.band(0)), 3);
        EXPECT_EQ(r.host.value_of("solo_band"), 1.0);
    }
    {  // Empty graph: the add form, "Low Shelf" second.
        EqRig r;
        // The form writes the type that was picked, whatever the frequency at that point, unlike a
        // double-click, where the frequency decides.
        menu_click(r, {450.0f, 200.0f}, 1);
        r.settle_reply();
        EXPECT_EQ(r.host.value_of("b1_type"), 1.0);
        EXPECT_EQ(r.host.value_of("b1_on"), 1.0);
    }
}

TEST(EqPanel, DeleteKeyRemovesTheSelectedBandOnlyNearTheGraph) {
    wx::Harness ui({900, 562});
    PanelHost h("eq");
    set_params(h.ctx(), {{"b1_on", 1.0}});
    PanelMemory memory = make_panel_memory("eq");
    auto draw = [&](wx::Ui& root) {
        h.ctx().time = root.time();
        // The key handling lies outside draw_eq_panel, so this test draws through the whole panel
        // switch instead of the rig.
        draw_panel_switch(root, memory, h.ctx(), PanelColours{}, root.time());
    };
    ui.frame(draw);
    memory.effects->eq.selected_band = 0;
    ui.move({5.0f, 5.0f});  // off the graph
    // A full second is well past the 0.25 s in which a recent hover still counts, so the key must
    // not delete.
    ui.advance(1.0);
    ui.key(wx::Key::del, true);
    ui.frame(draw);
    ui.key(wx::Key::del, false);
    EXPECT_EQ(h.value_of("b1_on"), 1.0);
    // Typing into a field keeps the key: the output field takes the Backspace.
    ui.move({450.0f, 200.0f});
    ui.frame(draw);
    ui.click({850.0f, 22.0f}, draw);
    auto typing = ui.frames(2, draw);
    EXPECT_TRUE(typing.wants_keyboard);
    ui.key(wx::Key::backspace, true);
    ui.frame(draw);
    ui.key(wx::Key::backspace, false);
    // Escape ends the typing; while the field held the keyboard, the Backspace below would go to
    // it and not to the band.
    ui.key(wx::Key::escape, true);
    ui.frame(draw);
    ui.key(wx::Key::escape, false);
    EXPECT_EQ(h.value_of("b1_on"), 1.0);
    ui.move({450.0f, 200.0f});
    ui.frame(draw);
    ui.move({450.0f, 5.0f});  // just left the graph: still within 0.25 s
    ui.frame(draw);
    ui.key(wx::Key::backspace, true);
    ui.frame(draw);
    EXPECT_EQ(h.value_of("b1_on"), 0.0);
    EXPECT_FALSE(memory.effects->eq.selected_band);
}

}  // namespace
}  // namespace quelvor::panel
