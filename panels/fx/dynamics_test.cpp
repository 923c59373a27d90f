// The graph handle's state machine, the transfer graph's curve and handles,
// and the dynamics panels' layouts and texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "fx/dynamics_frame.h"
#include "fx/effect_memory.h"
#include "fx/dynamics_panels.h"
#include "fx/param_handle.h"
#include "fx/transfer_graph.h"
#include "param/midi_learn.h"
#include "support/run_tool.h"
#include "test_support/effect_rig.h"
#include "test_support/frame_text.h"
#include "test_support/handle_cases.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

using testing::count_kind;
// One panel of a real instance in a 900 x 562 headless frame, drawn once, host events drained.
using PanelRig = testing::EffectPanelRig;

// Handle values snap by unit before they reach the host. Hz and ms keep three significant digits,
// dB and ":1" one decimal, and Q, st and unitless values two.
TEST(ParamHandle, QuantisingStepsPerUnitClass) {
    struct Case {
        const char* unit;
        double in, out;
    };
    // The Hz step grows with the value: 12345 goes to 12300, 1234.5 to 1230 and 150.4 to 150.
    // -18.05 dB goes to -18.1, so a half rounds away from zero.
    const Case cases[] = {{"Hz", 1234.5, 1230.0}, {"Hz", 99.96, 100.0}, {"Hz", 12345.0, 12300.0},
                          {"Hz", 150.4, 150.0},   {"dB", -18.04, -18.0}, {"dB", -18.05, -18.1},
                          {"ms", 123.4, 123.0},   {"ms", 12.34, 12.3},   {":1", 3.06, 3.1},
                          {"", 0.123, 0.12},      {"Q", 0.805, 0.81},    {"st", 1.234, 1.23}};
    // The huge range keeps the clamp out of play here, so only the rounding is measured.
    for (const Case& c : cases)
        EXPECT_NEAR(quantise_handle_value(c.unit, c.in, -1e9, 1e9), c.out, 1e-9) << c.unit << " " << c.in;
    // The range still applies to the snapped value: 5 dB in a -60..0 range is held at 0.
    EXPECT_EQ(quantise_handle_value("dB", 5.0, -60.0, 0.0), 0.0);
}

// A single handle on a bare 400 x 300 frame, backed by a real parameter host. The hit area runs
// from x 100 to 200 and y 100 to 120, so the tests press its centre at (150, 110). The mapping is
// 0.1 dB per pixel, or 0.025 with shift.
struct HandleRig {
    wx::Harness ui{{400, 300}};
    PanelHost host{"compressor"};
    CommandContext command = make_command_context("compressor", {}, std::nullopt);
    // The response of the latest draw only; every frame overwrites it.
    HandleResponse last;
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        // The handle times its writes and its release wait by this clock, so it has to follow the
        // harness time before each call. Otherwise advancing the harness would not move either of
        // them.
        host.ctx().time = root.time();
        last = drag_param_handle(host.ctx(), root, command, "thr", {100, 100, 200, 120}, "threshold_db",
                                 [](double s, wx::Vec2 d, bool shift) { return s + d.x * (shift ? 0.025 : 0.1); },
                                 wx::CursorIcon::resize_ew);
    };
    // Not a passive query: finding the id runs a whole frame with the handle in it. That frame can
    // itself settle and drop a released state, and the tests use it as the idle frame after a
    // drag.
    bool has_state() { return ui.ctx().memory().get<HandleDragState>(state_id()) != nullptr; }
    wx::Id state_id() {
        wx::Id id{};
        // The id depends on the Ui it is asked from, so it can only be taken inside a frame. The
        // handle is drawn in the same frame, which keeps its state alive as in normal use.
        ui.frame([&](wx::Ui& root) { id = handle_id(root, command, "thr"); draw(root); });
        return id;
    }
};

// The event list is read by kind: 'b' opens the gesture, 'v' writes a value and 'e' closes the
// gesture. A host needs the writes to lie between one 'b' and one 'e' to record the drag as a
// single edit.
TEST(ParamHandle, OneGesturePerDragWithThrottledWritesAndAFinalWrite) {
    HandleRig r;
    r.ui.frame(r.draw);
    (void)r.host.drain();
    // 20 frames of 1/60 s: writes at most every 33 ms, so about half of them.
    r.ui.drag({150, 110}, {250, 110}, 20, r.draw);
    const auto ev = r.host.drain();
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    const int values = count_kind(ev, 'v');
    // The bounds are loose around ten, since the press and release frames may each add or lose a
    // write. One write per frame would give about 20 and fail.
    EXPECT_GE(values, 8);
    EXPECT_LE(values, 13);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev.front().kind, 'b');
    EXPECT_EQ(ev.back().kind, 'e');
    // 100 px x 0.1 dB from -18: -8 dB, the release write carries the last candidate.
    EXPECT_NEAR(r.host.value_of("threshold_db"), -8.0, 1e-9);
    // The entry before the closing 'e' is the release write. Without it the throttle could swallow
    // the last movement and leave the host short of -8 dB.
    EXPECT_NEAR(ev[ev.size() - 2].value, -8.0, 1e-9);
    EXPECT_TRUE(r.host.touched.empty());
}

// After release the handle keeps its drag state until the host's value agrees with what was
// written, or until a timeout passes. This covers both exits.
TEST(ParamHandle, ReleasedStateSettlesOnReadBackOrAfterHalfASecond) {
    HandleRig r;
    r.ui.frame(r.draw);
    r.ui.drag({150, 110}, {170, 110}, 4, r.draw);
    // The value reads back at once: the state goes on the next idle frame.
    EXPECT_FALSE(r.has_state());
    // A host that changes the value after release: the state waits 0.5 s.
    r.ui.drag({150, 110}, {190, 110}, 4, r.draw);
    // -30 disagrees with the value the release just wrote, so the read-back condition cannot be
    // met and only the timeout is left to end the state.
    set_param(r.host.ctx(), "threshold_db", -30.0);
    r.ui.frame(r.draw);
    EXPECT_TRUE(r.has_state());
    // 0.6 s is past the half second, yet the state goes only when the handle is drawn again, hence
    // the frame that follows.
    r.ui.advance(0.6);
    r.ui.frame(r.draw);
    EXPECT_FALSE(r.has_state());
}

// Moving the pointer is enough to open a gesture, but a write needs a value that differs from the
// one at the press.
TEST(ParamHandle, AnUnchangedDragWritesNothingButOpensAndClosesTheGesture) {
    HandleRig r;
    r.ui.frame(r.draw);
    (void)r.host.drain();
    // Out and back to the press point: a drag, but the value ends where it began.
    r.ui.move({150, 110});
    r.ui.frame(r.draw);
    r.ui.press();
    r.ui.frame(r.draw);
    // The excursion lasts a single frame of about 17 ms, inside the 33 ms write interval. Staying
    // out longer would let a throttled write through, and the count of zero below would no longer
    // hold.
    r.ui.move({190, 110});
    r.ui.frame(r.draw);
    r.ui.move({150, 110});
    r.ui.frame(r.draw);
    r.ui.release();
    r.ui.frames(2, r.draw);
    const auto ev = r.host.drain();
    EXPECT_EQ(count_kind(ev, 'v'), 0);
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    EXPECT_FALSE(r.has_state());
    // Exact equality is meant: the value was never written, so it cannot carry a rounding error.
    EXPECT_EQ(r.host.value_of("threshold_db"), -18.0);
}

// A press the pointer never hovered before: a touch or pen lands on the handle,
// and under load the motion after it arrives in the same frame.
TEST(ParamHandle, APressWithNoHoverBeforeItOpensTheGestureOfEveryHandleKind) {
    // The three orders in which a press can meet a handle. They differ in whether the handle has
    // seen the pointer before the press, and in whether the press position is still current when
    // the frame is drawn.
    enum class Arrival { press_then_motion_in_one_frame, press_alone, motion_one_frame_before };
    for (const testing::HandleCase& c : testing::handle_cases()) {
        for (Arrival arrival :
             {Arrival::press_then_motion_in_one_frame, Arrival::press_alone, Arrival::motion_one_frame_before}) {
            SCOPED_TRACE(std::string(c.id) + " " + c.key + " arrival " + std::to_string(int(arrival)));
            // A fresh rig per handle and arrival, so that no drag state, hover or changed value
            // carries over from the previous combination.
            PanelRig rig(c.id, c.fn);
            auto& [ui, host, draw] = rig.parts();
            // Taking the pointer out and drawing once clears any hover, which makes the press
            // below the first contact. The drain then drops events from the set-up.
            ui.leave();
            ui.frame(draw);
            (void)host.drain();
            const double before = host.value_of(c.key);
            // The handle's place depends on parameter values, so it is worked out from the host's
            // current ones through the lookup rather than fixed in the case table.
            const wx::Vec2 p = c.where([&](std::string_view k) { return host.value_of(k); });
            if (arrival == Arrival::motion_one_frame_before) {
                ui.move(p);
                ui.frame(draw);
            }
            ui.press_at(p);
            // Press and motion are both queued before the one frame. By the time the handle is
            // drawn the pointer is already half the travel away, so the gesture must be matched to
            // the press position and not to the latest one.
            if (arrival == Arrival::press_then_motion_in_one_frame) ui.move(p + c.travel * 0.5f);
            ui.frame(draw);
            for (int i = 1; i <= 4; ++i) {
                // The rest of the travel comes in four steps, at 0.625, 0.75, 0.875 and 1.0 of it,
                // so all three arrivals end at the same point.
                ui.move(p + c.travel * (0.5f + 0.125f * float(i)));
                ui.frame(draw);
            }
            ui.release();
            ui.frames(2, draw);
            const auto ev = host.drain();
            EXPECT_EQ(count_kind(ev, 'b'), 1);
            EXPECT_EQ(count_kind(ev, 'e'), 1);
            // Only a change is checked, since each handle has its own mapping. The two gesture
            // counts above would also pass for a drag that moved nothing.
            EXPECT_NE(host.value_of(c.key), before);
        }
    }
}

// With shift held, 100 px x 0.025 dB gives +2.5, so -18 ends at -15.5 instead of -8.
TEST(ParamHandle, ShiftQuartersTheMappingAndTheCursorShowsWhileActive) {
    HandleRig r;
    r.ui.frame(r.draw);
    r.ui.set_modifiers({.shift = true});
    r.ui.drag({150, 110}, {250, 110}, 6, r.draw);
    EXPECT_NEAR(r.host.value_of("threshold_db"), -15.5, 1e-9);
    // The modifier stays set in the harness until it is cleared, and the hover check that follows
    // should run without it.
    r.ui.set_modifiers({});
    r.ui.move({150, 110});
    auto out = r.ui.frame(r.draw);
    EXPECT_TRUE(r.last.hovered);
    EXPECT_EQ(out.cursor, wx::CursorIcon::resize_ew);
}

// Opening the menu must not arm the parameter by itself; only choosing the entry does. The learn
// state belongs to the plugin instance, which is why it is queried there and not on the handle.
TEST(ParamHandle, SecondaryClickOpensTheLearnMenu) {
    HandleRig r;
    r.ui.frame(r.draw);
    r.ui.click({150, 110}, r.draw, wx::Button::secondary);
    r.ui.frames(2, r.draw);
    EXPECT_FALSE(learn_status_of(r.host.inst(), "threshold_db")->armed);
    // Its first entry arms the parameter; the handle then pulses and keeps repainting.
    r.ui.click({150 + 20, 110 + 5 + 8}, r.draw);
    EXPECT_TRUE(learn_status_of(r.host.inst(), "threshold_db")->armed);
    // Asking for a repaint matters because the pulse is an animation: an idle frame would
    // otherwise stop being redrawn and the pulse would freeze.
    EXPECT_TRUE(r.ui.frame(r.draw).repaint);
}

// The parameters are threshold, ratio, knee width and make-up, in that order. The curve returns
// the output level in dB for an input level in dB, with the make-up added last.
TEST(TransferGraph, CurveAndKneeRules) {
    const TransferParams hard{-20.0f, 4.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(transfer_curve_point(-30.0f, hard), -30.0f);
    EXPECT_FLOAT_EQ(transfer_curve_point(-20.0f, hard), -20.0f);
    EXPECT_FLOAT_EQ(transfer_curve_point(0.0f, hard), -15.0f);  // 20 dB over at 4:1 -> 5
    const TransferParams soft{-20.0f, 4.0f, 10.0f, 3.0f};
    // Inside the knee: c (d + K/2)^2 / 2K; at the threshold 0.75 x 25 / 20.
    EXPECT_FLOAT_EQ(transfer_curve_point(-20.0f, soft), -20.0f - 0.9375f + 3.0f);
    // The 10 dB knee spans -25 to -15. At its lower end the curve is the input plus 3 dB of
    // make-up, so -25 gives -22.
    EXPECT_FLOAT_EQ(transfer_curve_point(-25.0f, soft), -22.0f);  // knee start: no reduction
    // Both formulas have to agree at the upper end or the curve would jump. The knee gives 0.75 x
    // 10 x 10 / 20 = 3.75 dB, and the ratio line gives 5 x 0.75 = 3.75 dB.
    EXPECT_FLOAT_EQ(transfer_curve_point(-15.0f, soft), -15.0f - 3.75f + 3.0f);  // meets the ratio line
    // At 1:1 the reduction factor is zero, so even a 6 dB knee bends nothing and only the 2 dB of
    // make-up is left: 3 becomes 5.
    const TransferParams unity{-20.0f, 1.0f, 6.0f, 2.0f};
    EXPECT_FLOAT_EQ(transfer_curve_point(3.0f, unity), 5.0f);

    // 66 dB from -60 to +6 on both axes: 10 px per dB across and 5 px per dB down. Larger levels
    // have smaller y.
    const TransferAxes a{{0, 0, 660, 330}};
    EXPECT_FLOAT_EQ(a.x(-60.0f), 0.0f);
    EXPECT_FLOAT_EQ(a.x(6.0f), 660.0f);
    EXPECT_FLOAT_EQ(a.y(-60.0f), 330.0f);
    // At +6 dB in, the curve gives -18 + 24 / 3 = -10, and make-up lifts that to +14. That is 8 dB
    // above the top edge, or y = -40, which the points hold at -20.
    const auto pts = transfer_curve_points(a, {-18.0f, 3.0f, 6.0f, 24.0f});
    ASSERT_EQ(pts.size(), 161u);
    for (const Point& p : pts) EXPECT_GE(p.y, -20.0f);
    EXPECT_EQ(pts.back().y, -20.0f);  // make-up +24 leaves the top, held 20 px out
    // A knee this narrow has no visible bend, so the highlight is left out altogether. The change
    // lies somewhere above 0.2 dB and no higher than 0.3 dB, where the full 25 points return.
    EXPECT_TRUE(knee_highlight_points(a, {-18.0f, 3.0f, 0.2f, 0.0f}).empty());
    EXPECT_EQ(knee_highlight_points(a, {-18.0f, 3.0f, 0.3f, 0.0f}).size(), 25u);
    // K = 0: the knee handle sits on the threshold line.
    EXPECT_FLOAT_EQ(knee_handle_point(a, hard).x, a.x(-20.0f));
    // T = 0, R = 20: the ratio handle 0.15 dB above T + M.
    const Point q = ratio_handle_point(a, {0.0f, 20.0f, 6.0f, 0.0f});
    // The handle rides on the curve at +3 dB input, which is also where this 6 dB knee ends. The
    // output there is 3 / 20 = 0.15 dB.
    EXPECT_NEAR(q.y, a.y(0.15f), 1e-3);
    EXPECT_EQ(ratio_text(3.0f), "3.0:1");
}

// The drag functions work from the value at the press and the total travel since then, not from
// step to step, so rounding in one frame does not build up in the next.
TEST(TransferGraph, HandleMappings) {
    // 66 dB across 660 px: 10 px per dB.
    EXPECT_DOUBLE_EQ(threshold_drag_value(-18.0, 50.0f, 660.0f, false), -13.0);
    // 40 px is 4 dB, and the shift flag quarters it to 1 dB: -18 becomes -17.
    EXPECT_DOUBLE_EQ(threshold_drag_value(-18.0, 40.0f, 660.0f, true), -17.0);
    EXPECT_DOUBLE_EQ(knee_drag_value(0.0, -10.0f, 660.0f), 2.0);  // left opens the knee, 2 dB per dB
    // Ratio: o = 3 - T; dragging down lowers the rise towards o / 20.
    EXPECT_DOUBLE_EQ(ratio_drag_value(3.0, -3.0f, 0.0f, 660.0f), 3.0);
    EXPECT_DOUBLE_EQ(ratio_drag_value(1.0, -3.0f, 30.0f, 660.0f), 2.0);  // rise 6 -> 3
    // The rise is held between o / 20 and o, so far drags end at 20:1 or 1:1. Without the lower
    // bound the division would run to infinity or turn negative as the rise passed zero.
    EXPECT_DOUBLE_EQ(ratio_drag_value(1.0, -3.0f, 1000.0f, 660.0f), 20.0);
    EXPECT_DOUBLE_EQ(ratio_drag_value(5.0, -3.0f, -1000.0f, 660.0f), 1.0);
}

// Sizes on either side of the width where the form changes. The narrow form has an 8 px margin and
// a 72 px footer, the wide form 12 px and 86 px.
TEST(CompressorPanel, LayoutForms) {
    const CompressorLayout narrow = compressor_layout({0, 0, 779, 500});
    EXPECT_EQ(narrow.footer.height(), 72.0f);
    EXPECT_EQ(narrow.footer.left, 8.0f);
    const CompressorLayout wide = compressor_layout({0, 0, 824, 424});  // inner 800 x 400
    EXPECT_EQ(wide.footer.height(), 86.0f);
    // In the wide form the transfer graph is square, and the history takes what is left between
    // graph and column with an 8 px gap on each side.
    EXPECT_EQ(wide.graph.width(), 276.0f);
    EXPECT_EQ(wide.graph.height(), 276.0f);
    EXPECT_EQ(wide.history.left, wide.graph.right + 8.0f);
    EXPECT_EQ(wide.history.right, wide.column.left - 8.0f);
    const CompressorLayout tall = compressor_layout({0, 0, 500, 900});
    // 484 is the 500 px panel less two 8 px margins. The width is capped at 42 % of that, so in a
    // tall narrow panel the graph grows in height alone.
    EXPECT_FLOAT_EQ(tall.graph.width(), 0.42f * 484.0f);
    EXPECT_GT(tall.graph.height(), tall.graph.width());
    // 660 px for 66 dB makes 10 px per dB, so 0 dB lies 60 px below the +6 dB top edge.
    const Rect plot{0, 0, 100, 660};
    EXPECT_FLOAT_EQ(history_threshold_y(plot, 0.0f), 60.0f);
    EXPECT_FLOAT_EQ(history_threshold_y(plot, -60.0f), 660.0f);
    EXPECT_EQ(signed_db_text(-18.0f), "-18.0 dB");
    EXPECT_EQ(signed_db_text(0.04f), "0.0 dB");
}

// Two handles overlap at a knee of zero. The one registered later has to win the press, or the
// knee could not be opened by hand once it is fully closed.
TEST(CompressorPanel, TheKneeHandleOverTheThresholdLineTakesThePressAndOpensTheKnee) {
    PanelRig rig("compressor", draw_compressor_panel);
    auto& [ui, host, draw] = rig.parts();
    set_params(host.ctx(), {{"knee_db", 0.0}});
    ui.frame(draw);
    (void)host.drain();
    // The same size as the rig's frame. The positions below are only right while the two agree.
    const CompressorLayout l = compressor_layout({0, 0, 900, 562});
    const TransferAxes a{l.graph};
    const Point k = knee_handle_point(a, {-18.0f, 3.0f, 0.0f, 0.0f});
    ASSERT_FLOAT_EQ(k.x, a.x(-18.0f));  // on the threshold strip, registered after it
    const float per_db = l.graph.width() / 66.0f;
    ui.drag({k.x, k.y}, {k.x - 3.0f * per_db, k.y}, 6, draw);
    ui.frame(draw);
    const auto ev = host.drain();
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    EXPECT_NEAR(host.value_of("knee_db"), 6.0, 1e-9);  // 2 dB of knee per dB of travel
    // The threshold must stay put: the strip under the knee handle lies beneath the same press and
    // would otherwise move along with it.
    EXPECT_EQ(host.value_of("threshold_db"), -18.0);
    // The ratio handle follows the pointer down the +3 dB line towards higher ratios.
    const Point q = ratio_handle_point(a, {-18.0f, 3.0f, 6.0f, 0.0f});
    ui.drag({q.x, q.y}, {q.x, q.y + 40.0f}, 6, draw);
    EXPECT_GT(host.value_of("ratio"), 3.0);
    // The host holds the snapped value, so the expected ratio is rounded to one decimal as the
    // ":1" unit requires. Vertical travel is scaled by the graph's height.
    EXPECT_NEAR(host.value_of("ratio"),
                std::round(ratio_drag_value(3.0, -18.0f, 40.0f, l.graph.height()) * 10.0) / 10.0, 1e-9);
}

// 779.9 and 780 pin the switch to the wide form exactly: a width of 780 already counts as wide.
TEST(GatePanel, LayoutThresholdLampAndCaption) {
    const GateLayout narrow = gate_layout({0, 0, 779.9f, 500});
    EXPECT_EQ(narrow.graph.left, 8.0f);
    EXPECT_EQ(narrow.footer.height(), 72.0f);
    const GateLayout wide = gate_layout({0, 0, 780, 500});
    EXPECT_EQ(wide.graph.left, 12.0f);
    EXPECT_EQ(wide.footer.height(), 86.0f);
    EXPECT_EQ(wide.column.left, wide.graph.right + 8.0f);
    // 84 px for 84 dB, so one pixel is one dB and 0 dB is the top edge at y = 100.
    const Rect plot{0, 100, 10, 184};
    EXPECT_FLOAT_EQ(gate_threshold_y(plot, 0.0f), 100.0f);
    EXPECT_FLOAT_EQ(gate_threshold_y(plot, -80.0f), 180.0f);  // 4/84 of H above the bottom
    EXPECT_TRUE(gate_is_open(0.99f));
    // The limit is exclusive: a reduction of exactly 1 dB already counts as closed.
    EXPECT_FALSE(gate_is_open(1.0f));
    EXPECT_EQ(gate_lamp_colour(wx::Color::hex(0x58b98a)), wx::Color::hex(0x2f5b47));
    EXPECT_EQ(gate_threshold_caption(0.04f), "THRESHOLD 0.0 dB");
    EXPECT_EQ(gate_threshold_caption(-12.0f), "THRESHOLD -12.0 dB");
}

// The axis shows the delay's sweep with a margin around it, with both ends moved outward to whole
// grid steps.
TEST(ChorusPanel, AxisStepsAndHeaderNote) {
    const ChorusAxis d = chorus_axis(12.0f, 3.0f);
    // The margin is 0.35 x 3 = 1.05 ms, so the span is 2 x (3 + 1.05) = 8.1 ms. Around 12 ms that
    // is 7.95 to 16.05, which widens to 7 and 17 on a 1 ms grid.
    EXPECT_FLOAT_EQ(d.margin, 1.05f);
    EXPECT_FLOAT_EQ(d.span, 8.1f);
    EXPECT_EQ(d.step, 1.0f);
    EXPECT_EQ(d.lo, 7.0f);
    EXPECT_EQ(d.hi, 17.0f);
    // 1 / 0.8 Hz is 1.25 s. A 3 ms sine sweep at 0.8 Hz changes the delay by at most 2 pi x 0.8 x
    // 0.003 = 0.0151, which is a pitch shift of about 26 cents.
    EXPECT_EQ(chorus_note(0.8f, 3.0f, 0.0f), "1.25 s per cycle   \u00b126 cents");
    const ChorusAxis flat = chorus_axis(12.0f, 0.0f);
    EXPECT_EQ(flat.step, 0.5f);
    EXPECT_EQ(chorus_grid_label(11.5f, flat.step), "11.5 ms");
    EXPECT_EQ(chorus_note(0.8f, 0.0f, 0.0f), "1.25 s per cycle   \u00b10 cents");
    // 12 - 13.5 would be negative, and a delay cannot be, so the lower end is held at 0. The upper
    // end, 25.5, goes up to 30 on the 5 ms grid.
    const ChorusAxis deep = chorus_axis(12.0f, 10.0f);
    EXPECT_FLOAT_EQ(deep.margin, 3.5f);
    EXPECT_EQ(deep.step, 5.0f);
    EXPECT_EQ(deep.lo, 0.0f);
    EXPECT_EQ(deep.hi, 30.0f);
    EXPECT_EQ(chorus_axis(1.0f, 10.0f).lo, 0.0f);
    EXPECT_TRUE(chorus_note(0.05f, 3.0f, 0.0f).starts_with("20.00 s per cycle"));
    EXPECT_FALSE(chorus_note(0.8f, 3.0f, 0.01f).ends_with("feedback on"));
    EXPECT_TRUE(chorus_note(0.8f, 3.0f, 0.02f).ends_with("   feedback on"));
}

TEST(ImagerPanel, ScopeGeometryPeakAndTexts) {
    // Mono stands upright, left-only lies toward L (up-left), r = -l on the horizontal axis.
    const Point mono = scope_point(100, 100, 50, 0.5f, 0.5f);
    EXPECT_FLOAT_EQ(mono.x, 100.0f);
    EXPECT_LT(mono.y, 100.0f);
    // Equal offsets left and up are what a 45-degree rotation gives for a single channel, and y
    // grows downward on the screen.
    const Point left_only = scope_point(100, 100, 50, 0.5f, 0.0f);
    EXPECT_LT(left_only.x, 100.0f);
    EXPECT_FLOAT_EQ(100.0f - left_only.x, 100.0f - left_only.y);
    // Opposite channels have no mid part, so the point stays on the horizontal axis.
    EXPECT_FLOAT_EQ(scope_point(100, 100, 50, 0.5f, -0.5f).y, 100.0f);
    EXPECT_EQ(scope_dot_alpha(0, 1536), 38);
    EXPECT_EQ(scope_dot_alpha(1535, 1536), 191);
    EXPECT_EQ(scope_peak_step(0.2f, 0.5f), 0.5f);
    // The fall covers 5 % of the gap per frame: 0.5 - 0.05 x 0.4 = 0.48. A rise is taken over at
    // once, as in the line above, so a loud hit does not run off the scope.
    EXPECT_FLOAT_EQ(scope_peak_step(0.5f, 0.1f), 0.48f);
    // The track is logarithmic over three decades: log(120 / 20) / log(1000) = 0.259.
    EXPECT_NEAR(mono_track_fraction(120.0f), 0.259f, 0.001f);
    EXPECT_FLOAT_EQ(mono_track_fraction(20.0f), 0.0f);
    // With practically no side signal there is nothing to measure, so the text falls back to the
    // width setting as a percentage.
    EXPECT_EQ(imager_width_text(-120.0f, 1.0f), "100 %");
    EXPECT_EQ(imager_width_text(-6.04f, 1.0f), "side -6.0 dB vs mid");
}

TEST(SynthPanel, WavePreviewEnvelopeAndFilterHandle) {
    const auto saw = synth_wave_points(0, 10, 150, 50, 100);
    ASSERT_EQ(saw.size(), 101u);
    // The amplitude is 0.42 of the height, and -1 lies below the middle because y grows downward:
    // 50 + 42.
    EXPECT_FLOAT_EQ(saw.front().y, 50.0f + 42.0f);  // -1 at the start
    const auto tri = synth_wave_points(3, 10, 150, 50, 100);
    EXPECT_FLOAT_EQ(tri.front().y, 50.0f - 42.0f);  // the triangle starts at the top
    // A negative span, as in a panel squeezed too small, still returns one point and not an empty
    // or enormous list.
    EXPECT_TRUE(synth_wave_points(2, 0, -5, 0, 10).size() == 1u);

    // The held part is a quarter of attack + decay + release: 455 / 4 = 113.75 ms. With short
    // times the sum counts as at least 200, so the second case gives 50 and the plateau stays
    // visible.
    EXPECT_FLOAT_EQ((EnvelopeTimes{5, 200, 0.7f, 250}).plateau(), 113.75f);
    EXPECT_FLOAT_EQ((EnvelopeTimes{5, 50, 0.7f, 50}).plateau(), 50.0f);
    const auto env = envelope_points({5, 200, 0.0f, 250}, {0, 0, 100, 100});
    ASSERT_EQ(env.size(), 51u);
    EXPECT_FLOAT_EQ(env[1].y, 0.0f);
    EXPECT_FLOAT_EQ(env[26].y, 100.0f);  // sustain 0: the plateau on the base line
    EXPECT_FLOAT_EQ(env.back().x, 100.0f);

    std::vector<float> s(2048, 0.5f);
    EXPECT_EQ(trace_start(s), 0u);
    // The only rising crossing lies between samples 99 and 100, and the trace begins on the first
    // sample at or above zero. Starting at a crossing keeps a steady tone from sliding sideways
    // between frames.
    s[99] = -0.1f;
    EXPECT_EQ(trace_start(s), 100u);

    // Logarithmic position: ln(60 / 30) / ln(20000 / 30) = 0.693 / 6.502 = 0.1066.
    EXPECT_NEAR(cutoff_handle_x(0, 1000, 60.0) / 1000.0f, 0.1066f, 0.001f);
    EXPECT_NEAR(cutoff_drag_value(6000.0, 0.0f, 300.0f), 6000.0, 1e-6);
    EXPECT_NEAR(cutoff_drag_value(30.0, 300.0f, 300.0f), 20000.0, 1e-6);
    // The resonance grows by e to the power of 0.012 per pixel upward: 100 px gives e^1.2 = 3.32.
    EXPECT_NEAR(resonance_drag_value(1.0, -100.0f), 3.32, 0.01);
    EXPECT_EQ(synth_voice_note(3.0f), "3 / 16 voices");
}

// One handle drives two parameters. The host must see two separate gestures, each opened and
// closed once, or one of the parameters would be left held.
TEST(SynthPanel, OnePressOnTheFilterPointMovesCutoffAndResonanceEachInItsGesture) {
    PanelRig rig("synth", draw_synth_panel);
    auto& [ui, host, draw] = rig.parts();
    // Where the point sits at the defaults (cutoff 6000 Hz, resonance 0.8).
    const float w = (900.0f - 24.0f - 16.0f) / 3.0f;
    // The filter card is the third of three equal columns, with 12 px margins and 8 px gaps. Its
    // bottom leaves room for the 86 px footer. The layout is rebuilt by hand here, so a change to
    // the panel's spacing has to be repeated in these lines.
    const Rect card{12.0f + 2.0f * (w + 8.0f), 12.0f, 12.0f + 2.0f * (w + 8.0f) + w, 562.0f - 12.0f - 86.0f - 8.0f};
    const float hx = cutoff_handle_x(card.left, w, 6000.0);
    // 0 dB of resonance lies at 40 % of the card's height, and 24 dB takes 30 % of it. 0.8 is
    // about -1.9 dB, so the point sits slightly below that line.
    const float hy = card.top + 0.4f * card.height() - 20.0f * std::log10(0.8f) * 0.3f * card.height() / 24.0f;
    ui.drag({hx, hy}, {hx - 40.0f, hy - 50.0f}, 8, draw);
    ui.frame(draw);
    const auto ev = host.drain();
    EXPECT_EQ(count_kind(ev, 'b'), 2);
    EXPECT_EQ(count_kind(ev, 'e'), 2);
    EXPECT_LT(host.value_of("cutoff"), 6000.0);
    EXPECT_GT(host.value_of("resonance"), 0.8);
    // 50 px up gives 0.8 x e^0.6 = 1.458, which the handle snaps to 1.46.
    EXPECT_NEAR(host.value_of("resonance"), std::round(0.8 * std::exp(0.6) * 100.0) / 100.0, 1e-9);
    EXPECT_TRUE(host.touched.empty());
}

// The highest point of the modelled hit over 401 evenly spaced samples, taken from the shaped
// curve when out is set and from the unshaped one otherwise.
float hit_peak(float attack, float sustain, bool out) {
    float peak = 0.0f;
    for (int i = 0; i <= 400; ++i) {
        const HitPoint h = one_hit_point(float(i) / 400.0f, attack, sustain);
        peak = std::max(peak, out ? h.out : h.in);
    }
    return peak;
}

TEST(TransientPanel, OneHitModelWidthAndGainText) {
    EXPECT_NEAR(hit_peak(0, 0, false), 0.73f, 0.02f);
    // Exact equality: with both gains at 0 the two curves must coincide, not merely lie close
    // together.
    EXPECT_EQ(hit_peak(0, 0, false), hit_peak(0, 0, true));
    // Raising the attack shrinks the drawing of the input to make headroom: 12 dB is a factor of
    // about 4, and 0.73 / 4 is 0.18. The input curve therefore depends on the gains too.
    EXPECT_NEAR(hit_peak(12, 0, false), 0.18f, 0.02f);
    EXPECT_NEAR(hit_peak(12, 0, true), 0.53f, 0.03f);
    // The lifted tail runs into the top of the box and is held there.
    EXPECT_EQ(one_hit_point(0.52f, -12.0f, 12.0f).out, 1.0f);
    // Right of 80 ms the cut sustain is the input scaled by 10^-0.6.
    const HitPoint tail = one_hit_point(0.8f, 0.0f, -12.0f);
    EXPECT_NEAR(tail.out, tail.in * std::pow(10.0f, -0.6f), 1e-6);
    // The card takes 42 % of the content width but at least 150 px: 42 % of 200 would be only 84.
    EXPECT_EQ(one_hit_width(200.0f), 150.0f);
    EXPECT_FLOAT_EQ(one_hit_width(1000.0f), 420.0f);
    EXPECT_EQ(transient_gain_text(0.03f), "GAIN 0.0 dB");
    // The sign follows the rounded value. 0.03 prints as a plain 0.0, while 0.05 rounds up to 0.1
    // and gets its plus.
    EXPECT_EQ(transient_gain_text(0.05f), "GAIN +0.1 dB");
    EXPECT_EQ(transient_gain_text(-3.0f), "GAIN -3.0 dB");
}

TEST(DrumsPanel, LayoutGlowNotesAndColours) {
    const DrumsLayout low = drums_layout({0, 0, 800, 288});
    EXPECT_EQ(low.below, 150.0f);
    EXPECT_FLOAT_EQ(low.row1, 33.6f);
    EXPECT_FLOAT_EQ(low.row2, 26.4f);
    const DrumsLayout high = drums_layout({0, 0, 800, 400});
    EXPECT_EQ(high.below, 200.0f);
    EXPECT_EQ(high.row1, 44.0f);
    EXPECT_EQ(high.row2, 34.0f);
    // The selector stops growing at 304 px, however wide the panel is.
    EXPECT_EQ(drums_layout({0, 0, 2000, 400}).selector.width(), 304.0f);
    // A hit of 1 stays at full brightness for six frames; the dark name ends on the tenth.
    float glow = pad_glow_step(0.0f, 1.0f);
    // Both counters start at 1 for the frame of the hit itself, which the loop does not visit. 2.2
    // x 0.86^5 is 1.03, still full, and 2.2 x 0.86^6 is 0.89.
    int full = 1, dark = 1;
    for (int f = 1; f < 20; ++f) {
        glow = pad_glow_step(glow, 0.0f);
        if (2.2f * glow >= 1.0f) ++full;
        if (std::clamp(2.2f * glow, 0.0f, 1.0f) > 0.55f) ++dark;
    }
    EXPECT_EQ(full, 6);
    EXPECT_EQ(dark, 10);
    // A NaN glow has to be replaced by the level. Multiplying it by 0.86 would keep it NaN, and
    // the pad would never recover.
    EXPECT_EQ(pad_glow_step(std::nanf(""), 0.3f), 0.3f);
    // Octaves are counted so that note 60 is C4, which makes 36 C2.
    EXPECT_EQ(drum_note_label(36), "C2");
    EXPECT_EQ(drum_note_label(38), "D2");
    EXPECT_EQ(drum_note_label(48), "C3");
    EXPECT_EQ(drum_note_label(60), "C4");
    // At 0 and 1 the mix must return the end colours exactly, with no rounding drift.
    EXPECT_EQ(mix_toward(wx::Color::hex(0x2a2e33), wx::Color::hex(0xe3a545), 0.0f), wx::Color::hex(0x2a2e33));
    EXPECT_EQ(mix_toward(wx::Color::hex(0x2a2e33), wx::Color::hex(0xe3a545), 1.0f), wx::Color::hex(0xe3a545));
    // Fresh panel memory starts every glow at 0.
    EffectPanelMemory memory;
    for (float g : memory.pad_glow) EXPECT_EQ(g, 0.0f);
}

TEST(LimiterPanel, LayoutCeilingReadingsAndLookAhead) {
    EXPECT_EQ(limiter_layout({0, 0, 779.9f, 500}).reading_width, 104.0f);
    const LimiterLayout wide = limiter_layout({0, 0, 780, 500});
    EXPECT_EQ(wide.reading_width, 150.0f);
    EXPECT_EQ(wide.footer.height(), 86.0f);
    EXPECT_EQ(wide.column.width(), 34.0f);
    const Rect plot{0, 0, 10, 420};
    EXPECT_FLOAT_EQ(ceiling_y(plot, 0.0f), 60.0f);           // 6/42 below the top
    EXPECT_FLOAT_EQ(ceiling_y(plot, -12.0f), 420.0f - 240.0f);  // 24/42 above the bottom
    // A value that rounds to zero loses its minus sign; "-0.0 dB" must not appear.
    EXPECT_EQ("CEILING " + signed_db_text(-0.04f), "CEILING 0.0 dB");
    EXPECT_EQ("CEILING " + signed_db_text(-1.0f), "CEILING -1.0 dB");
    // -90.0 is still shown as a number; only values below it turn into the dash.
    EXPECT_EQ(limiter_reading_text(-90.0f, "LUFS", true), "-90.0 LUFS");
    EXPECT_EQ(limiter_reading_text(-90.1f, "LUFS", true), "\u2014  LUFS");
    EXPECT_EQ(limiter_reading_text(-1.3f, "dBTP", false), "\u2014  dBTP");
    // Three limits meet here: 0.42 x 30 = 12.6 for the row, 88 / 6.2 = 14.2 for the column, and a
    // floor of 9.5. The row decides, with 12.6.
    EXPECT_FLOAT_EQ(limiter_reading_size("-14.2 LUFS", 30.0f, 104.0f), std::max(std::min(12.6f, 88.0f / 6.2f), 9.5f));
    EXPECT_EQ(limiter_reading_size("-14.2 LUFS", 64.0f, 1000.0f), 19.0f);
    EXPECT_EQ(limiter_reading_size("\u2014  LUFS", 10.0f, 104.0f), 9.5f);
    EXPECT_EQ(lookahead_text(48000.0), "5 ms \u00b7 240 smp");
    // 5 ms at 44.1 kHz is 220.5 samples, and the text shows 220, so the half is dropped and not
    // rounded up.
    EXPECT_EQ(lookahead_text(44100.0), "5 ms \u00b7 220 smp");
    EXPECT_EQ(lookahead_text(96000.0), "5 ms \u00b7 480 smp");
}

TEST(LimiterPanel, CeilingDragIsOneGestureAndStopsAtZero) {
    PanelRig rig("limiter", draw_limiter_panel);
    auto& [ui, host, draw] = rig.parts();
    const LimiterLayout l = limiter_layout({0, 0, 900, 562});
    const float y = ceiling_y(l.plot, -1.0f);
    // 400 px is far more than the 1 dB left above the line: on a plot under 562 px high it is over
    // 29 dB. The value has to stop at the parameter's upper end, 0.
    ui.drag({200, y}, {200, y - 400}, 10, draw);
    ui.frame(draw);
    const auto ev = host.drain();
    EXPECT_EQ(count_kind(ev, 'b'), 1);
    EXPECT_EQ(count_kind(ev, 'e'), 1);
    EXPECT_EQ(host.value_of("ceiling_db"), 0.0);
}

TEST(DeesserPanel, SplitAxisAndDrag) {
    const Rect plot{0, 0, 470, 200};
    // The axis runs logarithmically from 200 Hz to 22 kHz: 2000 is 10 times the left end, and the
    // full width is a factor of 110.
    EXPECT_NEAR(deesser_x(plot, 2000.0) / 470.0f, std::log(10.0) / std::log(110.0), 1e-5);
    EXPECT_NEAR(deesser_x(plot, 12000.0) / 470.0f, std::log(60.0) / std::log(110.0), 1e-5);
    // 10 of 470 px multiplies the frequency by 110^(10 / 470) = 1.105, so 6000 becomes 6631.
    // Snapping to three digits then gives 6630.
    const double dragged = deesser_drag_value(plot, 6000.0, 10.0f);
    EXPECT_NEAR(dragged, 6631.09, 0.05);
    EXPECT_EQ(quantise_handle_value("Hz", dragged, 2000.0, 12000.0), 6630.0);
    // The drag function does not clamp: 400 px ends far above the range, and the snapping step
    // brings it back to 12000.
    EXPECT_EQ(quantise_handle_value("Hz", deesser_drag_value(plot, 6000.0, 400.0f), 2000.0, 12000.0), 12000.0);
}

TEST(MultibandPanel, LayoutScalesCrossoversAndTexts) {
    const MultibandLayout narrow = multiband_layout({0, 0, 779, 500});
    EXPECT_FALSE(narrow.wide);
    EXPECT_EQ(narrow.row, 71.0f);
    // Narrow strips stand in two rows of 71 px with an 8 px gap, 150 px in all.
    EXPECT_EQ(narrow.strips.height(), 2 * 71.0f + 8.0f);
    const MultibandLayout wide = multiband_layout({0, 0, 780, 500});
    EXPECT_TRUE(wide.wide);
    EXPECT_EQ(wide.row, 78.0f);
    EXPECT_EQ(wide.graph.bottom, wide.strips.top - 8.0f);
    // 30 px are kept free above the 0 dB line and 16 px below the -60 dB line. The 300 px between
    // them make 5 px per dB.
    const Rect g{0, 0, 600, 346};
    EXPECT_FLOAT_EQ(multiband_y(g, -60.0f), 330.0f);
    EXPECT_FLOAT_EQ(multiband_y(g, 0.0f), 30.0f);
    EXPECT_FLOAT_EQ(multiband_y(g, -60.0f) - multiband_y(g, -20.0f), 2.0f * 300.0f / 3.0f);
    EXPECT_EQ(effective_high_crossover(500.0, 800.0), 800.0);
    // The high split may not come closer than 1.5 times the low one, so 1000 pushes 800 up to
    // 1500.
    EXPECT_EQ(effective_high_crossover(1000.0, 800.0), 1500.0);
    // A NaN low split must not spread: the comparison has to fall through to the plain high value.
    EXPECT_EQ(effective_high_crossover(std::nan(""), 800.0), 800.0);
    // The travel of one octave on an axis whose full width is a factor of 1500, so 150 Hz has to
    // land on 300.
    const float dx = 600.0f * std::log(2.0f) / std::log(1500.0f);
    EXPECT_NEAR(crossover_drag_value(g, 150.0, dx), 300.0, 1e-3);
    EXPECT_EQ(band_reduction_text(0.04f), "0.0 dB");
    // Reductions come in as positive dB and are printed as negative gain. One that rounds to zero
    // has no sign.
    EXPECT_EQ(band_reduction_text(3.24f), "-3.2 dB");
}

// Two tight inputs in one frame: a graph too low for its handles, and a tap bank with fewer rings
// than the panel would like to read.
TEST(MultibandPanel, AShortGraphHasNoThresholdHandlesAndFewRingsReadNothingPastTheList) {
    wx::Harness ui({500, 180});
    PanelHost host("multiband");
    EffectPanelMemory memory;
    memory.taps = new_delay_bank(2, 64);  // fewer rings than the engine's eight
    CommandContext command = make_command_context("multiband", {}, std::nullopt);
    auto draw = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), nullptr, memory, 0.0, true};
        draw_multiband_panel(fx, root, {0, 0, 500, 180}, command);
    };
    ui.frame(draw);
    const MultibandLayout l = multiband_layout({0, 0, 500, 180});
    // The rest of the test means something only for a graph this low, so a layout change that
    // makes it taller stops the test here.
    ASSERT_LE(l.graph.height(), 46.0f);
    // A drag across the graph's middle reaches no threshold handle.
    const float y = l.graph.centre_y();
    ui.drag({l.graph.left + 60.0f, y}, {l.graph.left + 60.0f, y + 20.0f}, 4, draw);
    // Still at its default, so the drag went through without touching the threshold.
    EXPECT_EQ(host.value_of("low_threshold_db"), -20.0);
}

// The shapes of one recorded frame, searched by content. Text must match in full, and colours must
// match exactly, so an accent drawn with another alpha or mixed with a second colour does not
// count.
struct Recorded {
    std::vector<wx::Shape> shapes;
    bool has_text(std::string_view t) const {
        return std::any_of(shapes.begin(), shapes.end(),
                           [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::text && s.text == t; });
    }
    bool uses(wx::Color c) const {
        return std::any_of(shapes.begin(), shapes.end(), [&](const wx::Shape& s) {
            if (s.fill == c || s.stroke.color == c) return true;
            return false;
        });
    }
};

// Draws a panel twice with the same memory and returns the second frame's shapes. No taps are set,
// so the panel shows its idle picture, and the sample rate reaches it only through the song
// record.
Recorded record_panel(std::string_view id, EffectPanelFn draw, wx::Vec2 size, bool bypass, double rate = 48000.0) {
    wx::Harness ui(size);
    // Has to be on before the frames are drawn, since the shapes are taken from their output.
    ui.ctx().set_recording(true);
    PanelHost host(id);
    EffectPanelMemory memory;
    CommandContext command = make_command_context(id, {}, std::nullopt);
    command.bypass = bypass;
    auto song = make_song_record(120.0, rate);
    auto frame = [&](wx::Ui& root) {
        EffectPanelContext fx{root.time(), host.ctx(), song, memory, 0.0, true};
        draw(fx, root, {0, 0, size.x, size.y}, command);
    };
    ui.frame(frame);
    return {ui.frame(frame).shapes};
}

TEST(DynamicsPanels, BypassGreysEachAccentAtBothWidths) {
    struct Case {
        const char* id;
        EffectPanelFn draw;
        std::uint32_t accent;
    };
    const Case cases[] = {{"compressor", draw_compressor_panel, 0xe3a545}, {"gate", draw_gate_panel, 0x58b98a},
                          {"synth", draw_synth_panel, 0xd46a6a},           {"chorus", draw_chorus_panel, 0x5b8def},
                          {"imager", draw_imager_panel, 0x4fb3c8},         {"deesser", draw_deesser_panel, 0xd98ac0},
                          {"limiter", draw_limiter_panel, 0xe3a545},       {"transient", draw_transient_panel, 0x57b894},
                          {"drums", draw_drums_panel, 0xe3a545}};
    // 779 and 1100 lie on either side of the 780 px switch, so the narrow and the wide drawing
    // code both run.
    for (const Case& c : cases)
        for (wx::Vec2 size : {wx::Vec2{779, 480}, wx::Vec2{1100, 640}}) {
            const wx::Color accent = wx::Color::hex(c.accent);
            EXPECT_TRUE(record_panel(c.id, c.draw, size, false).uses(accent)) << c.id << " " << size.x;
            const Recorded grey = record_panel(c.id, c.draw, size, true);
            EXPECT_TRUE(grey.uses(k_bypass_grey)) << c.id;
            // The enabled run above proves that the accent is normally found at this size; without
            // it, this absence could also pass for a wrong colour in the table.
            EXPECT_FALSE(grey.uses(accent)) << c.id << " " << size.x;
        }
}

// The built-in prepared at 48 kHz, then `seconds` of a 1 kHz tone played through it, the
// left channel at `amp` and the right at a third of it (0: silence).
std::shared_ptr<DelayBank> played_taps(std::string_view id, double seconds, float amp) {
    // Order matters: the effect is prepared with its rate and block size first, then gets its
    // parameters, and only then processes audio.
    BuiltinPtr b = create_builtin(id);
    b->prepare(48000.0f, 512);
    b->apply_params(default_param_map(id));
    std::vector<float> l(512), r(512);
    ProcessContext pc;
    pc.sample_rate = 48000.0f;
    pc.playing = true;
    // Whole blocks until the time is covered: 0.5 s is 24000 samples, so 47 blocks are played. At
    // 0 seconds the body never runs and the taps stay untouched.
    for (std::uint64_t pos = 0; static_cast<double>(pos) < seconds * 48000.0; pos += 512) {
        for (std::size_t i = 0; i < 512; ++i) {
            // The phase comes from the absolute position, so the tone runs on without a click from
            // block to block.
            l[i] = amp * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(pos + i) / 48000.0));
            // A third on the right gives a mid of 2/3 and a side of 1/3 of the left channel, a
            // side about 6 dB below the mid.
            r[i] = l[i] / 3.0f;
        }
        pc.position = pos;
        b->process(l, r, pc);
    }
    // The returned pointer shares ownership, so the taps can be read after the built-in itself is
    // gone.
    return b->taps();
}

// Until its engine has played a block, a panel's readouts show what silence shows: the
// record's zeros are not a full-scale signal. A tone then brings the readings.
TEST(DynamicsPanels, AnEngineThatHasPlayedNothingReadsAsSilence) {
    auto frame = [](std::string_view id, std::shared_ptr<DelayBank> taps) {
        return testing::draw_switch_frame(id, {900, 562}, {}, std::move(taps));
    };
    auto picture = [](const testing::SwitchFrame& f) { return wx::rasterise(f.out.draw, f.store, PanelColours{}.background).rgba; };
    auto texts_ending = [](const wx::FrameOutput& out, std::string_view tail) {
        std::vector<std::string> found;
        for (const wx::Shape& s : out.shapes)
            if (s.kind == wx::Shape::Kind::text && s.text.ends_with(tail)) found.push_back(s.text);
        return found;
    };
    for (const char* id : {"limiter", "multiband", "deesser", "imager", "rider"}) {
        const auto untouched = frame(id, played_taps(id, 0.0, 0.0f));
        const auto silent = frame(id, played_taps(id, 0.5, 0.0f));
        const auto tone = frame(id, played_taps(id, 0.5, 0.5f));
        // Compared pixel by pixel, so any stray line or meter drawn from untouched zeros fails,
        // not only a wrong text.
        EXPECT_TRUE(picture(*untouched) == picture(*silent)) << id;
        // The counter-check: a panel that ignored its taps would pass the comparison above.
        EXPECT_FALSE(picture(*tone) == picture(*silent)) << id;
        if (std::string_view(id) == "limiter") {
            // Both true peaks and both loudness values in their dash form, none in the over colour.
            EXPECT_EQ(texts_ending(untouched->out, "dBTP"), (std::vector<std::string>{"\u2014  dBTP", "\u2014  dBTP"}));
            EXPECT_EQ(texts_ending(untouched->out, "LUFS"), (std::vector<std::string>{"\u2014  LUFS", "\u2014  LUFS"}));
            for (const wx::Shape& s : untouched->out.shapes) {
                if (s.kind == wx::Shape::Kind::text && s.text.ends_with("dBTP")) {
                    EXPECT_NE(s.fill, wx::Color::hex(0xe05545)) << s.text;
                }
            }
            const auto peaks = texts_ending(tone->out, "dBTP");
            ASSERT_EQ(peaks.size(), 2u);
            // The tone peaks at 0.5, about -6 dB, so a reading without a minus would be wrong.
            for (const std::string& t : peaks) EXPECT_TRUE(t.starts_with("-")) << t;
            for (const std::string& t : texts_ending(tone->out, "LUFS")) EXPECT_TRUE(t.starts_with("-")) << t;
        }
        if (std::string_view(id) == "imager") {
            // With nothing measured the imager shows its width setting, 100 %, in place of a side
            // level.
            EXPECT_TRUE(texts_ending(untouched->out, "vs mid").empty());
            EXPECT_TRUE(testing::has_text(untouched->out, "100 %"));
            const auto width = texts_ending(tone->out, "vs mid");
            ASSERT_EQ(width.size(), 1u);
            // Negative because of the tone's unequal channels, which leave the side below the mid.
            EXPECT_TRUE(width[0].starts_with("side -")) << width[0];
        }
        if (std::string_view(id) == "rider") {
            EXPECT_TRUE(testing::has_text(untouched->out, "HOLDING \u00b7 NO VOICE"));
            EXPECT_FALSE(testing::has_text(untouched->out, "RIDING"));
            EXPECT_TRUE(testing::has_text(tone->out, "RIDING"));
        }
    }
    // The lo-fi panel's dropout bar, with the magnetic module on: the record's zero gain reads
    // as a whole dropout. Nothing is drawn, as without taps.
    auto magnetic = [](PanelHost& h) { set_params(h.ctx(), {{"magnetic", 0.5}}); };
    // Counts the filled rectangles in the reduction colour with the magnetic module switched on.
    // The bar is the only such shape expected, so the count is 0 or 1.
    auto dropout_bars = [&](std::shared_ptr<DelayBank> taps) {
        const auto f = testing::draw_switch_frame("retro", {900, 562}, magnetic, std::move(taps));
        return std::count_if(f->out.shapes.begin(), f->out.shapes.end(),
                             [](const wx::Shape& s) { return s.kind == wx::Shape::Kind::rect && s.fill == fx_colour::reduction; });
    };
    EXPECT_EQ(dropout_bars(played_taps("retro", 0.0, 0.0f)), 0);
    EXPECT_EQ(dropout_bars(nullptr), 0);
    // A bank filled by hand: the push marks it as played, and the readout then carries a gain
    // below 1. Unlike the untouched record, this is a real dropout and must be drawn.
    auto dropping = new_delay_bank(4, 1024);
    dropping->push(3, 0.0f);
    dropping->set_readout(1, 0.4f);
    EXPECT_EQ(dropout_bars(dropping), 1) << "a gain of 0.4";
}

TEST(DynamicsPanels, TextsFromTheDefaultsAndTheSampleRate) {
    const Recorded comp = record_panel("compressor", draw_compressor_panel, {900, 562}, false);
    for (const char* t : {"TRANSFER", "THRESH", "3.0:1", "-18.0 dB", "RATIO", "MAKE-UP", "KEY", "External sidechain"})
        EXPECT_TRUE(comp.has_text(t)) << t;
    const Recorded gate = record_panel("gate", draw_gate_panel, {900, 562}, false);
    EXPECT_TRUE(gate.has_text("INPUT \u00b7 GATED OUTPUT"));
    EXPECT_TRUE(gate.has_text("OPEN"));
    EXPECT_TRUE(gate.has_text("THRESHOLD -45.0 dB"));
    EXPECT_TRUE(record_panel("limiter", draw_limiter_panel, {900, 562}, false, 44100.0).has_text("5 ms \u00b7 220 smp"));
    EXPECT_TRUE(record_panel("limiter", draw_limiter_panel, {900, 562}, false, 96000.0).has_text("5 ms \u00b7 480 smp"));
    const Recorded synth = record_panel("synth", draw_synth_panel, {900, 562}, false);
    EXPECT_TRUE(synth.has_text("OSCILLATOR"));
    EXPECT_TRUE(synth.has_text("0 / 16 voices"));
    EXPECT_TRUE(synth.has_text("Triangle"));
    // The narrow form shortens the wave names, so the full "Triangle" is checked only at 900 px.
    EXPECT_TRUE(record_panel("synth", draw_synth_panel, {640, 480}, false).has_text("Tri"));
    const Recorded imager = record_panel("imager", draw_imager_panel, {900, 562}, false);
    for (const char* t : {"BASS MONO OFF", "+0.00", "100 %", "off", "VECTORSCOPE"}) EXPECT_TRUE(imager.has_text(t)) << t;
    const Recorded drums = record_panel("drums", draw_drums_panel, {900, 562}, false);
    for (const char* t : {"Kick", "C2", "Closed Hat", "F#2", "Perc", "G#3", "KIT"}) EXPECT_TRUE(drums.has_text(t)) << t;
    const Recorded deesser = record_panel("deesser", draw_deesser_panel, {900, 562}, false);
    EXPECT_TRUE(deesser.has_text("SIBILANCE ABOVE 6.00 kHz"));
    const Recorded transient = record_panel("transient", draw_transient_panel, {900, 562}, false);
    EXPECT_TRUE(transient.has_text("GAIN 0.0 dB"));
    const Recorded chorus = record_panel("chorus", draw_chorus_panel, {900, 562}, false);
    // The label at the upper end of the axis, which for the 12 ms and 3 ms defaults is 17.
    EXPECT_TRUE(chorus.has_text("17 ms"));
    EXPECT_TRUE(chorus.has_text("1.25 s per cycle   \u00b126 cents"));
    const Recorded multi = record_panel("multiband", draw_multiband_panel, {900, 562}, false);
    for (const char* t : {"LOW", "MID", "HIGH", "150 Hz", "3.00 kHz", "-20.0 dB"}) EXPECT_TRUE(multi.has_text(t)) << t;
}

// Runs the real command-line tool as its own process and reads its JSON, so argument parsing, the
// engine and the drawing are covered together.
TEST(PanelDump, QuelvorEnginePrintsTheDrawListOfAPanelFedWithATestSignal) {
    auto r = quelvor::testing::run_tool("quelvor-engine", {"panel", "gate", "--width", "900", "--height", "562",
                                                           "--rate", "44100", "--params", R"({"threshold_db": -30})"});
    ASSERT_EQ(r.exit_code, 0);
    const auto dump = nlohmann::json::parse(r.out);
    std::vector<std::string> texts;
    // Shapes other than text have no such key, and reading it without the check would not give a
    // string.
    for (const auto& s : dump["shapes"])
        if (s.contains("text")) texts.push_back(s["text"]);
    auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("INPUT \u00b7 GATED OUTPUT"));
    EXPECT_TRUE(has("THRESHOLD -30.0 dB"));
    // The engine's taps are there: the input and output traces are filled (the idle panel has no mesh).
    const auto meshes = std::count_if(dump["shapes"].begin(), dump["shapes"].end(),
                                      [](const auto& s) { return s["kind"] == "mesh"; });
    EXPECT_GE(meshes, 2);
    EXPECT_EQ(quelvor::testing::run_tool("quelvor-engine", {"panel", "vocoder"}).exit_code, 1);
    // The two failures have different exit codes, 1 for the panel name and 2 for the zero width,
    // so a calling script can tell them apart.
    EXPECT_EQ(quelvor::testing::run_tool("quelvor-engine", {"panel", "gate", "--width", "0"}).exit_code, 2);
}

}  // namespace
}  // namespace quelvor::panel
