/*
 * Tests the generic, halftime and amp panels at two levels. Layout, curve and choice functions are
 * called directly and compared with worked numbers, while whole panels are drawn in a headless
 * window and judged by the shapes they paint, the parameter events they send or the state they
 * keep. The click tests rebuild the painted geometry in small helpers, so a layout change in the
 * halftime panel has to be repeated there.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/amp_panel.h"
#include "fx/layouts.h"
#include "fx/generic_panel.h"
#include "fx/halftime_panel.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// The id must name a known builtin. A missing key records a failure and returns the first row, so
// that the calling test can run on with a valid reference.
const ParamDescriptor& row_of(std::string_view id, std::string_view key) {
    const BuiltinDescriptor* b = find_builtin(id);
    for (const auto& p : b->params)
        if (p.key == key) return p;
    ADD_FAILURE() << key;
    return b->params[0];
}

TEST(GenericPanel, LayoutFromTheCatalogueRow) {
    const BuiltinDescriptor& ott = *find_builtin("ott");
    // Content width = panel width - 36.
    auto l = generic_layout(ott, {0, 0, 736, 600});
    // 736 - 36 = 700 still gets the small knob; one pixel more moves to the large one, which fixes
    // the switch just above 700.
    EXPECT_EQ(l.content.width(), 700.0f);
    EXPECT_EQ(l.knob_size, 32.0f);
    EXPECT_EQ(generic_layout(ott, {0, 0, 737, 600}).knob_size, 46.0f);
    EXPECT_TRUE(l.choices.empty());
    ASSERT_TRUE(l.well.has_value());
    EXPECT_EQ(l.well->top, l.content.top + 42.0f + 32.0f + 44.0f + 34.0f);
    // The cap decides here: 700 / 5 = 140 is more than 32 + 70 = 102.
    EXPECT_EQ(l.column_width, std::min(700.0f / 5.0f, 32.0f + 70.0f));
    EXPECT_EQ(l.plot, l.well->inset(14.0f, 22.0f));
    // Too short for the well: none at all.
    auto low = generic_layout(ott, {0, 0, 736, 10 + 24 + 118 + 34 + 70 + 6 + 10});
    EXPECT_FALSE(low.well.has_value());
    // Rows that do not fit are dropped from the first one on.
    const BuiltinDescriptor& gater = *find_builtin("gater");
    auto g = generic_layout(gater, {0, 0, 800, 600});
    ASSERT_EQ(g.choices.size(), 2u);
    EXPECT_EQ(g.choices[1].y - g.choices[0].y, 28.0f);
    // A height of 217 has room for the first choice row but not for the second or the toggles.
    auto cut = generic_layout(gater, {0, 0, 800, 10 + 24 + 118 + 22 + 27 + 6 + 10});
    EXPECT_EQ(cut.choices.size(), 1u);
    EXPECT_FALSE(cut.toggles_fit);
}

TEST(GenericPanel, ChoiceCountsAndIndexes) {
    const auto& rate = row_of("gater", "rate");
    EXPECT_EQ(choice_count(rate), 15u);
    EXPECT_EQ(enum_choice_labels(rate.description).size(), 15u);
    // Checks that a value between two choices picks a whole index and that the count starts at the
    // row's minimum.
    EXPECT_EQ(choice_index(rate, 13.4), 12u);
    const auto& trigger = row_of("pump", "trigger");
    EXPECT_EQ(choice_count(trigger), 2u);
    const auto& quality = row_of("distortion", "quality");
    EXPECT_EQ(choice_count(quality), 3u);
    EXPECT_EQ(enum_choice_labels(quality.description).size(), 3u);
    ParamDescriptor negative{"x", "enum", "a, b, c", -1.0, 2.0, 0.0};
    // The count follows the range, 2 - (-1) + 1 = 4, and not the three labels in the description.
    EXPECT_EQ(choice_count(negative), 4u);
    EXPECT_EQ(choice_index(negative, -1.0), 0u);
    EXPECT_EQ(choice_index(negative, 1.0), 1u);  // the minimum counts as 0
    EXPECT_EQ(param_class(row_of("distortion", "bands")), ParamClass::on_off);
    EXPECT_EQ(param_class(row_of("distortion", "tone_hz")), ParamClass::continuous);
}

TEST(GenericPanel, UnknownBuiltinDrawsNothing) {
    wx::Harness ui({600, 400});
    PanelHost h("ott");
    EffectPanelMemory memory;
    // The host holds a real effect; only the command's id is unknown, so the empty frame is due to
    // the lookup of that id.
    CommandContext command = make_command_context("no-such", {}, std::nullopt);
    auto out = ui.frame([&](wx::Ui& root) {
        EffectPanelContext fx{0.0, h.ctx(), nullptr, memory, 0.0, true};
        draw_generic_panel(fx, root, {0, 0, 600, 400}, command);
    });
    EXPECT_TRUE(out.shapes.empty());
}

TEST(Halftime, ShapesOfTheFourModes) {
    auto stutter = halftime_shape(1, 4, 1);
    EXPECT_EQ(stutter.divisions, 4u);
    EXPECT_EQ(stutter.floor, 0.0f);
    Rect body{0, 0, 240, 100};
    auto parts = halftime_curve(stutter, body);
    ASSERT_EQ(parts.size(), 4u);  // four rising ramps
    for (const auto& part : parts) {
        EXPECT_NEAR(part.front().y, 100.0f, 1e-3f);
        // Each ramp climbs through a quarter of the 100 px body, from y = 100 to about 75, as y
        // grows downwards.
        EXPECT_NEAR(part.back().y, 100.0f - 0.25f * 100.0f, 2.0f);
    }
    auto reverse = halftime_shape(2, 4, 4);
    EXPECT_EQ(reverse.floor, -0.5f);
    EXPECT_NEAR(halftime_read_position(reverse, 1.0f - 1e-6f), -1.0f, 1e-4f);
    auto stop = halftime_shape(3, 4, 1);
    EXPECT_EQ(stop.divisions, 4u);
    EXPECT_NEAR(halftime_read_position(stop, 1.0f), 0.4f, 1e-6f);
    EXPECT_NEAR(halftime_read_position(halftime_shape(0, 4, 1), 1.0f), 0.5f, 1e-6f);
    // A very small third argument gives 64 divisions, not the 4 / 0.001 = 4000 that a plain
    // quotient would.
    EXPECT_EQ(halftime_shape(1, 4, 0.001).divisions, 64u);
}

// Cell i of the pattern row for a 900 x 540 panel.
wx::Vec2 pattern_cell(int i) {
    // Repeats the panel's own arithmetic: eight cells to the right of a 64 px margin, each at
    // least 10 px wide. The y is the middle of the lowest 30 px of the graph, that is 15 px above
    // its bottom.
    const FxLayout l = fx_layout_rects({0, 0, 900, 540}, 170);
    const float w = std::max((l.graph.width() - 64.0f) / 8.0f, 10.0f);
    return {l.graph.left + 64.0f + i * w + w / 2.0f - 2.0f, (l.graph.bottom - 38.0f + 8.0f + l.graph.bottom) / 2.0f};
}

wx::Vec2 mode_row(int k) {
    const FxLayout l = fx_layout_rects({0, 0, 900, 540}, 170);
    const Rect side = l.side.inset(8.0f);
    // Row height for four modes with 6 px gaps, held between 20 and 44 px. A side card of 216 px
    // inside its inset gives 200 / 4 - 6 = 44.
    const float hr = std::clamp((side.height() - 16.0f) * 0.25f - 6.0f, 20.0f, 44.0f);
    return {side.centre_x(), side.top + 14.0f + k * (hr + 6.0f) + hr / 2.0f};
}

TEST(Halftime, ClicksWriteOneCompleteGesture) {
    wx::Harness ui({900, 562});
    PanelHost h("halftime");
    PanelMemory memory = make_panel_memory("halftime");
    set_param(h.ctx(), "pattern", 136.0);
    set_param(h.ctx(), "mode", 1.0);
    // Throws away the events of the two setup writes, so that the later drains hold only what the
    // clicks caused.
    h.drain();
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.click(pattern_cell(0), draw);
    // 136 is binary 10001000, and a click on cell 0 flips the lowest bit, which gives 137.
    EXPECT_EQ(h.value_of("pattern"), 137.0);
    const auto pattern = h.id_of("pattern");
    // One click must send begin, value and end in this order, with nothing extra, for the host to
    // record a single gesture.
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', pattern, 0}, {'v', pattern, 137}, {'e', pattern, 0}}));
    ui.click(mode_row(1), draw);  // the current mode: nothing
    EXPECT_TRUE(h.drain().empty());
    ui.click(mode_row(3), draw);
    const auto mode = h.id_of("mode");
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', mode, 0}, {'v', mode, 3}, {'e', mode, 0}}));
    EXPECT_TRUE(h.touched.empty());
}

TEST(Amp, StagesSectionsAndPoints) {
    auto high = amp_stages(2, 0.5f);
    ASSERT_EQ(high.size(), 3u);
    EXPECT_EQ(high[0].drive_range, 0.5f);
    EXPECT_EQ(high[1].drive_range, 3.0f);
    EXPECT_EQ(high[2].drive_range, 2.5f);
    EXPECT_EQ(amp_stages(0, 0.5f).size(), 1u);
    EXPECT_EQ(amp_stages(1, 0.5f)[1].drive_range, 1.25f);
    EXPECT_NEAR(high[0].transfer(0.0f), 0.0f, 1e-6f);
    EXPECT_EQ(amp_tone_sections(0, 0, 0, 0, false).size(), 4u);
    EXPECT_EQ(amp_tone_sections(0, 0, 0, 0, true).size(), 10u);
    // A flat tone stack is a flat curve.
    FreqGraph g{{0, 0, 400, 100}, 30.0, 16000.0};
    std::vector<float> xs{0, 100, 200, 300, 400};
    for (float v : response_curve_db(amp_tone_sections(0, 0, 0, 0, false), 48000.0f, g, xs)) EXPECT_NEAR(v, 0.0f, 1e-3f);
    // The hold takes a higher input at once, while a lower one lets it fall by 8 % per call, from
    // 1.0 to 0.92.
    EXPECT_EQ(amp_hold(0.2f, 0.5f), 0.5f);
    EXPECT_FLOAT_EQ(amp_hold(1.0f, 0.0f), 0.92f);
    const float db[] = {-84.0f, -6.0f, -200.0f};
    auto pts = spectrum_points(db, {0, 0, 30, 100}, -84.0f, -6.0f);
    // Three values over 30 px have their centres at 5, 15 and 25. The lower limit of -84 dB maps
    // to the bottom edge and the upper limit of -6 dB to the top.
    EXPECT_EQ(pts[0], (Point{5, 100}));
    EXPECT_EQ(pts[1], (Point{15, 0}));
    EXPECT_EQ(pts[2].y, 102.0f);  // at most 2 % under the bottom
}

TEST(Amp, ModelChoiceAndNarrowForm) {
    wx::Harness ui({700, 500});
    PanelHost h("amp");
    PanelMemory memory = make_panel_memory("amp");
    auto out = ui.frame([&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); });
    // Looks for a shape whose text is exactly t; part of a label does not count.
    auto has = [&](std::string_view t) {
        return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
    };
    EXPECT_TRUE(has("GAIN STAGES"));
    // A gain of 24 dB is 10^(24 / 20) = 15.85, shown rounded to 16.
    EXPECT_TRUE(has("x16 into V1"));  // 24 dB
    EXPECT_TRUE(has("in -140 dB   out -140 dB"));
    EXPECT_TRUE(has("THROUGH THE CABINET"));
    EXPECT_FALSE(has("MODEL"));  // narrow form
}

// The spectrum eases in by the frame's own time step: a tone that appears rises about halfway in
// one 60 Hz frame and is near its level after eight.
TEST(Amp, SpectrumFollowsTheFrameTime) {
    wx::Harness ui({1000, 560});
    PanelHost h("amp");
    PanelMemory memory = make_panel_memory("amp");
    auto bank = new_delay_bank(1, 8192);
    int phase = 0;
    // The phase runs on across calls, so the sine has no jump between two feeds that would spread
    // energy over the spectrum.
    auto feed = [&](int n) {
        for (int i = 0; i < n; ++i, ++phase)
            bank->push(0, static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * phase / 48000.0)));
    };
    h.ctx().taps = bank;
    auto peak = [&] {
        const auto& d = memory.effects->input_analyser.display;
        return d.empty() ? -140.0f : *std::max_element(d.begin(), d.end());
    };
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, ui.time()); };
    // Fills the whole ring before the first frame, so that the first reading is low because of the
    // easing and not for lack of signal.
    feed(8192);
    ui.frame(draw);
    const float first = peak();
    for (int i = 0; i < 7; ++i) {
        // 800 samples are one 60 Hz frame at 48 kHz.
        feed(800);
        ui.frame(draw);
    }
    const float settled = peak();
    // Without this check a spectrum that never rose would pass: with settled at -140 the expected
    // first value is -140 as well.
    ASSERT_GT(settled, -60.0f);
    EXPECT_NEAR(first, -140.0f + 0.5f * (settled + 140.0f), 3.0f);
}

}  // namespace
}  // namespace quelvor::panel
