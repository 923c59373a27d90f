// The effect graph handle driven as a host would see it: gestures, values, resets.
#include "vasp/fxview/fx_handle.h"

#include <gtest/gtest.h>

#include "dsp/vasp/params.h"
#include "param/midi_learn.h"
#include "test_support/panel_host.h"
#include "vasp/fxview/fx_drag.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// These sizes only scale the mappings; the dot stays at k_dot whatever the values become, so
// pointer offsets in the tests are exact.
constexpr float k_w = 400.0f, k_h = 200.0f;  // the graph's plot size
const wx::Vec2 k_dot{200.0f, 150.0f};

// The key must exist in the table, as the lookup's result is dereferenced unchecked.
std::size_t row(std::string_view key) { return *vasp_param_index(key); }

// The full width spans 20 Hz to 20 kHz on a log scale, so 40 of the 400 points multiply the
// frequency by 1000^0.1, about 2.
HandleAxis freq(std::string_view key) {
    return {row(key), [](double v, float d) { return vasp_fx_drag_freq(v, d, k_w); }};
}
// Up is negative y and raises the gain: 48 dB over the height, or 0.24 dB a point.
HandleAxis gain(std::string_view key) {
    return {row(key), [](double v, float d) { return vasp_fx_drag_gain(v, d, k_h); }};
}
// Drive covers 40 dB over the height, or 0.2 dB a point.
HandleAxis drive(std::string_view key) {
    return {row(key), [](double v, float d) { return vasp_fx_drag_drive(v, d, k_h); }};
}

// A host and a headless window around one handle. Tests set the axes they need before the first
// frame; the function from draw() reads them through this, so the rig must outlive it.
struct Rig {
    PanelHost host{"vasp"};
    wx::Harness h{{800.0f, 600.0f}};
    std::optional<HandleAxis> across, up_down;

    std::function<void(wx::Ui&)> draw() {
        return [this](wx::Ui& ui) {
            // Keeps the host's clock in step with the harness's frames, which the write throttling
            // is measured against.
            host.ctx().time = ui.time();
            draw_vasp_fx_handle(host.ctx(), ui, "eq", 1, k_dot.x, k_dot.y, wx::Color::hex(0x5cb0ff), 9, across,
                                up_down, "MID");
        };
    }
    // Returns gesture starts and ends as well as values. It drains the whole queue, so events of
    // other parameters are lost; a test that needs two parameters drains once and sorts the events
    // itself.
    std::vector<HostEvent> values_of(std::string_view key) {
        std::vector<HostEvent> out;
        for (const HostEvent& e : host.drain())
            if (e.id == host.id_of(key)) out.push_back(e);
        return out;
    }
};

TEST(VaspFxHandle, DragMappingsFollowTheGraphScales) {
    EXPECT_NEAR(vasp_fx_drag_freq(20.0, k_w, k_w), 20000.0, 0.05);
    EXPECT_NEAR(vasp_fx_drag_freq(5.0, 0.0f, k_w), 20.0, 1e-4);  // below 20 Hz counts as 20
    EXPECT_NEAR(vasp_fx_drag_freq(632.456, k_w / 2, k_w), 20000.0, 0.05);  // mid-scale plus half the width
    // Two widths to the left would divide by a million; the result stops at 20 Hz.
    EXPECT_NEAR(vasp_fx_drag_freq(1000.0, -2 * k_w, k_w), 20.0, 1e-4);
    EXPECT_DOUBLE_EQ(vasp_fx_drag_gain(0.0, -50.0f, k_h), 12.0);
    // Down lowers resonance, by 20 / 200 = 0.1 of its range, but raises the ratio below: 0.1 x 30
    // = 3 on top of 4.
    EXPECT_DOUBLE_EQ(vasp_fx_drag_res(0.5, 20.0f, k_h), 0.4);
    // A quarter of the width is 15 dB of a 60 dB scale.
    EXPECT_DOUBLE_EQ(vasp_fx_drag_threshold(-20.0, 100.0f, k_w), -5.0);
    EXPECT_DOUBLE_EQ(vasp_fx_drag_ratio(4.0, 20.0f, k_h), 7.0);
    EXPECT_DOUBLE_EQ(vasp_fx_drag_drive(6.0, -100.0f, k_h), 26.0);
}

TEST(VaspFxHandle, HoverTextNamesTheBoundValuesAndTheHint) {
    PanelHost host("vasp");
    ASSERT_TRUE(host.ok());
    const std::string up = vasp_fx_handle_hover(host.inst(), std::nullopt, drive("fx_dist_drive_db"));
    // One bound axis gives one line break, since the hint ends without one.
    EXPECT_EQ(std::count(up.begin(), up.end(), '\n'), 1);
    EXPECT_NE(up.find(": "), std::string::npos);
    EXPECT_NE(up.find("\nDrag up/down \u00b7 Shift for fine \u00b7 double-click to reset"), std::string::npos);
    const std::string wah = vasp_fx_handle_hover(host.inst(), freq("fx_wah_low_hz"), std::nullopt);
    // The dot after "across" matters: without it the two-axis hint would match too.
    EXPECT_NE(wah.find("\nDrag across \u00b7"), std::string::npos);
    const std::string both = vasp_fx_handle_hover(host.inst(), freq("fx_eq_mid_hz"), gain("fx_eq_mid_db"));
    EXPECT_EQ(std::count(both.begin(), both.end(), '\n'), 2);
    EXPECT_LT(both.find("Hz"), both.find("dB"));  // across first
    EXPECT_NE(both.find("\nDrag across and up/down \u00b7"), std::string::npos);
}

TEST(VaspFxHandle, AnUpDownHandleIgnoresTravelAcross) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.up_down = drive("fx_dist_drive_db");
    const double start = rig.host.value_of("fx_dist_drive_db");
    rig.h.frames(2, rig.draw());
    rig.host.drain();
    rig.h.drag(k_dot, k_dot + wx::Vec2{150.0f, 0.0f}, 8, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_DOUBLE_EQ(rig.host.value_of("fx_dist_drive_db"), start);
    // The press may still open and close a gesture; what must not appear is a written value.
    for (const HostEvent& e : rig.values_of("fx_dist_drive_db")) EXPECT_NE(e.kind, 'v');
}

TEST(VaspFxHandle, DraggingWritesThrottledValuesInOneGestureAndTheFinalValueAtRelease) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.across = freq("fx_eq_mid_hz");
    rig.up_down = gain("fx_eq_mid_db");
    set_param(rig.host.ctx(), "fx_eq_mid_hz", 1000.0);
    set_param(rig.host.ctx(), "fx_eq_mid_db", 0.0);
    rig.h.frames(2, rig.draw());
    // Drops the events of the two set-up writes, so the first one seen below belongs to the drag.
    rig.host.drain();
    // Up by 50 points: +12 dB; right by a tenth of the width: 1000 x 1000^0.1.
    rig.h.drag(k_dot, k_dot + wx::Vec2{40.0f, -50.0f}, 10, rig.draw());
    const auto events = rig.host.drain();
    EXPECT_NEAR(rig.host.value_of("fx_eq_mid_db"), 12.0, 1e-9);
    EXPECT_NEAR(rig.host.value_of("fx_eq_mid_hz"), 2000.0, 1e-9);  // 1995.26 in 10 Hz steps above 1 kHz
    for (std::string_view key : {"fx_eq_mid_hz", "fx_eq_mid_db"}) {
        std::vector<HostEvent> mine;
        for (const HostEvent& e : events)
            if (e.id == rig.host.id_of(key)) mine.push_back(e);
        // At least a begin, two values and an end, so a value was also written before the release.
        ASSERT_GE(mine.size(), 4u) << key;
        EXPECT_EQ(mine.front().kind, 'b') << key;
        EXPECT_EQ(mine.back().kind, 'e') << key;
        std::size_t values = 0;
        for (std::size_t i = 1; i + 1 < mine.size(); ++i) {
            EXPECT_EQ(mine[i].kind, 'v') << key;
            ++values;
        }
        // Ten dragged frames 16.7 ms apart: at most one write per 33 ms, plus the release.
        EXPECT_LE(values, 7u) << key;
        // The event before the end carries the final value, so throttling cannot lose the last
        // movement.
        EXPECT_DOUBLE_EQ(mine[mine.size() - 2].value, rig.host.value_of(key)) << key;
    }
}

TEST(VaspFxHandle, ShiftRescalesTheWholeTravelFromThePress) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.up_down = gain("fx_eq_mid_db");
    set_param(rig.host.ctx(), "fx_eq_mid_db", 0.0);
    rig.h.frames(2, rig.draw());
    // One frame with the pointer at rest on the dot comes before the press, so the handle is
    // already hovered and travel counts from k_dot.
    rig.h.move(k_dot);
    rig.h.frame(rig.draw());
    rig.h.press();
    rig.h.frame(rig.draw());
    for (int i = 1; i <= 5; ++i) {
        rig.h.move(k_dot + wx::Vec2{0.0f, -10.0f * float(i)});
        rig.h.frame(rig.draw());
    }
    // Spare frames let a throttled write go out while the button is still held.
    rig.h.frames(3, rig.draw());
    EXPECT_NEAR(rig.host.value_of("fx_eq_mid_db"), 12.0, 1e-9);
    rig.h.set_modifiers({.shift = true});
    rig.h.move(k_dot + wx::Vec2{0.0f, -50.0f});  // the pointer has not moved; Shift went down
    rig.h.frames(3, rig.draw());
    EXPECT_NEAR(rig.host.value_of("fx_eq_mid_db"), 2.4, 1e-9);  // 0.2 x 50 points
    rig.h.release();
    rig.h.frames(2, rig.draw());
    EXPECT_NEAR(rig.host.value_of("fx_eq_mid_db"), 2.4, 1e-9);
}

TEST(VaspFxHandle, FrequencyDragsClampToTheRowsRange) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.across = freq("fx_eq_low_hz");
    rig.h.frames(2, rig.draw());
    // A full width asks for far more than the row allows: the mapping itself ends at 20 kHz, and
    // the row's limit then cuts the value to 800.
    rig.h.drag(k_dot, k_dot + wx::Vec2{k_w, 0.0f}, 6, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_DOUBLE_EQ(rig.host.value_of("fx_eq_low_hz"), 800.0);
}

TEST(VaspFxHandle, DoubleClickResetsBothAxesEvenAtTheirDefaults) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.across = freq("fx_eq_mid_hz");
    rig.up_down = gain("fx_eq_mid_db");
    // Only the gain is moved; the frequency stays at its default and must be written all the same.
    set_param(rig.host.ctx(), "fx_eq_mid_db", 6.0);
    rig.h.frames(2, rig.draw());
    rig.host.drain();
    rig.h.click(k_dot, rig.draw());
    rig.h.click(k_dot, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_DOUBLE_EQ(rig.host.value_of("fx_eq_mid_hz"), 1000.0);
    EXPECT_DOUBLE_EQ(rig.host.value_of("fx_eq_mid_db"), 0.0);
    const auto events = rig.host.drain();
    // The full list: one closed gesture per axis, across first. The two clicks must add no drag
    // gestures of their own.
    const std::vector<HostEvent> expect = {
        {'b', rig.host.id_of("fx_eq_mid_hz"), 0.0}, {'v', rig.host.id_of("fx_eq_mid_hz"), 1000.0},
        {'e', rig.host.id_of("fx_eq_mid_hz"), 0.0}, {'b', rig.host.id_of("fx_eq_mid_db"), 0.0},
        {'v', rig.host.id_of("fx_eq_mid_db"), 0.0}, {'e', rig.host.id_of("fx_eq_mid_db"), 0.0}};
    EXPECT_EQ(events, expect);
}

TEST(VaspFxHandle, AnArmedParameterPulsesAroundTheHandle) {
    Rig rig;
    ASSERT_TRUE(rig.host.ok());
    rig.across = freq("fx_eq_mid_hz");
    rig.up_down = gain("fx_eq_mid_db");
    // Away from the dot, so hovering cannot cause the repaint checked below.
    rig.h.move({20.0f, 20.0f});
    auto quiet = rig.h.frames(2, rig.draw());
    EXPECT_FALSE(quiet.repaint);
    // Arms the up/down parameter alone, as one armed axis is enough for the pulse.
    midi_learn_action(rig.host.ctx(), "fx_eq_mid_db", learn);
    auto out = rig.h.frame(rig.draw());
    EXPECT_TRUE(out.repaint);
    bool pulse = false;
    // Looks for a rectangle reaching past the 26-point hit area on both sides; the handle's own
    // dot and glow are circles.
    for (const wx::Shape& s : out.shapes)
        pulse |= s.kind == wx::Shape::Kind::rect && s.rect.min.x < k_dot.x - 13.0f && s.rect.max.x > k_dot.x + 13.0f;
    EXPECT_TRUE(pulse);
}

}  // namespace
}  // namespace quelvor::panel
