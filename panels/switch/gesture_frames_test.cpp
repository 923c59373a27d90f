// Gestures through whole frames: a widget writes through the parameter view,
// the frame closes what is still open once no button is down, and the host
// receives begin, values and end with the parameter's id.
#include <gtest/gtest.h>

#include "fx/generic_panel.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "widgets/field.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// The editor frame's order around the GUI pass.
wx::FrameOutput step(wx::Harness& ui, PanelHost& h, const std::function<void(wx::Ui&)>& draw) {
    // Replies come in before drawing and gestures close after it. Closing waits until no button is
    // down, so a drag spread over several frames stays one gesture.
    receive_panel_replies(h.ctx());
    auto out = ui.frame(draw);
    if (!out.any_button_down) end_open_gestures(h.ctx());
    return out;
}

// The first frame lets the widgets see the pointer before the press. Press and release then reach
// the same frame, which therefore ends with no button down and lets step close the gesture at
// once.
void click(wx::Harness& ui, PanelHost& h, wx::Vec2 at, const std::function<void(wx::Ui&)>& draw) {
    ui.move(at);
    step(ui, h, draw);
    ui.press();
    ui.release();
    step(ui, h, draw);
    step(ui, h, draw);
}

// A "drive_db" field at (100, 80) to (170, 102).
std::function<void(wx::Ui&)> drive_field(PanelHost& h) {
    // The closure holds the host by reference, so the host must outlive every frame drawn with it.
    return [&h](wx::Ui& root) {
        wx::Rect r{{100, 80}, {170, 102}};
        widgets::draw_param_field(h.ctx(), root, r, "drive_db", "", widgets::ValueKind::Db);
    };
}

TEST(GestureFrames, ToggleAndChoiceClicksAreCompleteGestures) {
    wx::Harness ui({900, 622});
    PanelHost h("distortion");
    PanelMemory memory = make_panel_memory("distortion");
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    const GenericLayout l = generic_layout(*find_builtin("distortion"), {0, 0, 900, 600});
    ASSERT_TRUE(l.toggles_fit);
    click(ui, h, {l.content.left + 78.0f + 45.0f, l.toggle_y + 11.0f}, draw);  // "bands"
    const auto bands = h.id_of("bands");
    // The whole list is compared, so a stray or repeated event fails the test too.
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', bands, 0}, {'v', bands, 1}, {'e', bands, 0}}));
    ASSERT_GE(l.choices.size(), 1u);
    ASSERT_EQ(l.choices[0].row->key, "type");
    const float width = std::min(l.content.width() - 80.0f, 10.0f * 86.0f);
    const float cell = width / 10.0f;
    // The row is split into ten equal cells, and 3.5 cells from its left edge is the middle of the
    // fourth, whose index 3 is the value expected below.
    click(ui, h, {l.content.left + 78.0f + 3.5f * cell, l.choices[0].y + 11.0f}, draw);
    const auto type = h.id_of("type");
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', type, 0}, {'v', type, 3}, {'e', type, 0}}));
    EXPECT_TRUE(h.touched.empty());
}

TEST(GestureFrames, DragOpensOneGestureThatTheFrameCloses) {
    wx::Harness ui({400, 200});
    PanelHost h("distortion");
    const auto draw = drive_field(h);
    const double before = h.value_of("drive_db");
    ui.move({135, 91});
    step(ui, h, draw);
    ui.press();
    step(ui, h, draw);
    // The pointer passes the field's right edge at 170 on the fourth move (135 + 40 = 175), so the
    // drag must go on outside the field. Until the value first changes no gesture may be open;
    // after that exactly one.
    for (int i = 1; i <= 6; ++i) {
        ui.move({135.0f + 10.0f * i, 91});
        ui.advance(0.05);
        step(ui, h, draw);
        EXPECT_EQ(h.touched.size(), h.value_of("drive_db") != before ? 1u : 0u);
    }
    ui.release();
    step(ui, h, draw);
    step(ui, h, draw);
    auto events = h.drain();
    const auto id = h.id_of("drive_db");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (HostEvent{'b', id, 0}));
    EXPECT_EQ(events.back(), (HostEvent{'e', id, 0}));
    double last = before;
    // The first and last events are begin and end. Each value between must exceed the one before,
    // starting from the value before the drag, so a repeated write fails.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i].kind, 'v');
        EXPECT_EQ(events[i].id, id);
        EXPECT_GT(events[i].value, last);
        last = events[i].value;
    }
    EXPECT_EQ(last, h.value_of("drive_db"));
    EXPECT_TRUE(h.touched.empty());
}

TEST(GestureFrames, TypedValueFromTheKeyboard) {
    wx::Harness ui({400, 200});
    PanelHost h("distortion");
    const auto draw = drive_field(h);
    click(ui, h, {135, 91}, draw);
    // Eight backspaces empty the field without the test knowing how its text is formatted; a digit
    // left over would spoil the 6.0 expected below. Each press and each release gets a frame of
    // its own.
    for (int i = 0; i < 8; ++i) {
        ui.key(wx::Key::backspace, true);
        step(ui, h, draw);
        ui.key(wx::Key::backspace, false);
        step(ui, h, draw);
    }
    ui.type("6");
    step(ui, h, draw);
    ui.key(wx::Key::enter, true);
    step(ui, h, draw);
    ui.key(wx::Key::enter, false);
    step(ui, h, draw);
    step(ui, h, draw);
    EXPECT_EQ(h.value_of("drive_db"), 6.0);
    const auto id = h.id_of("drive_db");
    // Clicking, erasing and typing add no events of their own: the whole edit is one gesture with
    // a single value.
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', id, 0}, {'v', id, 6}, {'e', id, 0}}));
}

}  // namespace
}  // namespace quelvor::panel
