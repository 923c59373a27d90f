/*
 * Drives the learn feature at two levels. The first tests call the status, item list and action
 * functions directly on a hosted distortion instance and write the shared atomics by hand where
 * the audio side would. The last test runs the whole loop through a headless user interface: a
 * right click opens the menu, a click chooses an entry, the action arms the parameter and the next
 * frame draws the pulse. Indexes taken from the instance get 1 added, since 0 in a slot means no
 * parameter.
 */
#include "param/midi_learn.h"

#include <gtest/gtest.h>

#include <numbers>

#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// Separators have an empty text, so a marker stands in for them and their place in the list can be
// compared too.
std::vector<std::string> texts(const std::vector<LearnMenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.kind == LearnMenuItem::separator ? "---" : i.text);
    return out;
}

TEST(MidiLearn, MenuTextsFollowTheBinding) {
    PanelHost h("distortion");
    auto status = learn_status_of(h.inst(), "drive_db");
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(texts(learn_menu_items(status, false)), (std::vector<std::string>{"MIDI Learn"}));
    EXPECT_EQ(texts(learn_menu_items(status, true)), (std::vector<std::string>{"MIDI Learn", "---", "Reset to default"}));

    // From here one parameter goes through the menu's three states: unbound, armed, then bound.
    // The status is a snapshot and must be read again after every change.
    midi_learn_action(h.ctx(), "drive_db", learn);
    status = learn_status_of(h.inst(), "drive_db");
    EXPECT_TRUE(status->armed);
    EXPECT_EQ(texts(learn_menu_items(status, false)),
              (std::vector<std::string>{"Move a knob or fader on your controller\u2026", "Cancel MIDI Learn"}));

    // The audio side learns controller 74.
    const auto index = *param_index_of(h.inst(), "drive_db") + 1;
    // Both stores are needed to imitate a finished learn: while the parameter stays armed, the
    // menu would show the waiting text even with a controller bound.
    h.inst().shared->learn_armed.store(0);
    h.inst().shared->midi_learn[74].store(index);
    status = learn_status_of(h.inst(), "drive_db");
    EXPECT_EQ(status->controller_label, "CC 74");
    auto items = learn_menu_items(status, false);
    EXPECT_EQ(texts(items), (std::vector<std::string>{"MIDI Learn again", "Forget MIDI (CC 74)"}));
    EXPECT_EQ(items[0].hover, "Then move a knob, fader or button on your MIDI controller");
    EXPECT_EQ(items[1].action, forget);

    // An absent status and an unbound one differ: the absent one offers no learning at all and no
    // separator before the reset.
    EXPECT_TRUE(learn_menu_items(std::nullopt, false).empty());
    EXPECT_EQ(texts(learn_menu_items(std::nullopt, true)), (std::vector<std::string>{"Reset to default"}));
    EXPECT_FALSE(learn_status_of(h.inst(), "no_such_key").has_value());
}

TEST(MidiLearn, ArmingCancellingAndForgetting) {
    PanelHost h("distortion");
    auto& shared = *h.inst().shared;
    const auto a = *param_index_of(h.inst(), "drive_db") + 1;
    const auto b = *param_index_of(h.inst(), "mix") + 1;
    midi_learn_action(h.ctx(), "drive_db", learn);
    // Arming a second parameter replaces the first without a cancel in between.
    midi_learn_action(h.ctx(), "mix", learn);
    EXPECT_EQ(shared.learn_armed.load(), b);
    midi_learn_action(h.ctx(), "drive_db", cancel_learn);  // another is armed: nothing
    EXPECT_EQ(shared.learn_armed.load(), b);
    midi_learn_action(h.ctx(), "mix", cancel_learn);
    EXPECT_EQ(shared.learn_armed.load(), 0u);

    // Two controllers on one parameter (only through a loaded state).
    shared.midi_learn[20].store(a);
    shared.midi_learn[7].store(a);
    shared.midi_learn[9].store(b);
    EXPECT_EQ(learn_status_of(h.inst(), "drive_db")->controller_label, "CC 7");
    midi_learn_action(h.ctx(), "drive_db", forget);
    EXPECT_EQ(shared.midi_learn[20].load(), 0u);
    EXPECT_EQ(shared.midi_learn[7].load(), 0u);
    // Slot 9 belongs to the other parameter and must outlive the forget.
    EXPECT_EQ(shared.midi_learn[9].load(), b);
    // One mark for two cleared slots. The count covers the whole test, so the arming and
    // cancelling above have added none.
    EXPECT_EQ(h.dirty_marks.load(), 1);
}

TEST(MidiLearn, ResetWritesTheDefaultAsOneGesture) {
    PanelHost h("distortion");
    // The value is moved off its default of 12 first so that the reset has a visible effect.
    // Draining then discards the events of this write, leaving only those of the reset to compare.
    set_param(h.ctx(), "drive_db", 30.0);
    h.drain();
    midi_learn_action(h.ctx(), "drive_db", reset_to_default);
    EXPECT_EQ(h.value_of("drive_db"), 12.0);
    const auto id = h.id_of("drive_db");
    EXPECT_EQ(h.drain(), (std::vector<testing::HostEvent>{{'b', id, 0}, {'v', id, 12}, {'e', id, 0}}));
}

// At pi / 8 the sine's argument is pi / 2, the peak. At pi / 4 it is pi, where the computed sine
// is only nearly 0, yet the result still cuts down to 114.
TEST(MidiLearn, PulseBreathes) {
    EXPECT_EQ(learn_pulse_alpha(0.0), 114);
    EXPECT_EQ(learn_pulse_alpha(std::numbers::pi / 8.0), 216);
    EXPECT_EQ(learn_pulse_alpha(std::numbers::pi / 4.0), 114);
}

}  // namespace
}  // namespace quelvor::panel

namespace quelvor::panel {
namespace {

TEST(MidiLearnFrames, MenuChoiceArmsAndThePulseBreathes) {
    testing::PanelHost h("distortion");
    wx::Harness ui({400, 300});
    const wx::Rect knob{{40, 40}, {80, 80}};
    std::uint8_t last = nothing;
    // The status is read before the menu runs, so a choice made in this frame shows its pulse in
    // the next one at the earliest. The action is carried out inside the menu callback, as soon as
    // the code comes back.
    auto draw = [&](wx::Ui& root) {
        auto status = learn_status_of(h.inst(), "drive_db");
        auto r = root.interact(knob, root.make_id("knob"), wx::Sense::click_and_drag());
        if (status && status->armed) paint_learn_pulse(root, knob);
        root.context_menu(r, [&](wx::Ui& menu) {
            std::uint8_t a = midi_learn_menu(menu, status, true);
            if (a != nothing) {
                last = a;
                midi_learn_action(h.ctx(), "drive_db", a);
            }
        });
    };
    // The secondary click lands in the middle of the knob. The two frames after it draw the open
    // menu before its first entry is clicked.
    ui.click({60, 60}, draw, wx::Button::secondary);
    ui.frames(2, draw);
    // The first item of the menu sits just under and right of where it opened.
    ui.click({80, 68}, draw);
    // The parameter starts unbound, so the first entry is the learn button and not the label of an
    // armed one.
    EXPECT_EQ(last, learn);
    EXPECT_EQ(h.inst().shared->learn_armed.load(), *param_index_of(h.inst(), "drive_db") + 1);
    auto out = ui.frame(draw);
    EXPECT_TRUE(out.repaint);
    // The pulse is recognised by its stroke width of 1.5 among the frame's rectangles.
    const auto pulse = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.stroke.width == 1.5f;
    });
    ASSERT_NE(pulse, out.shapes.end());
    // The expected opacity is computed from the context's time after the frame, so it matches only
    // while that is still the time the frame was drawn with.
    EXPECT_EQ(pulse->stroke.color.a, learn_pulse_alpha(ui.ctx().time()));
    EXPECT_EQ(pulse->rect, knob.expand(5.5f));
    // Its inner edge keeps the corner radius 6 of the grown rectangle.
    EXPECT_EQ(pulse->radii, wx::CornerRadii::same(7.5f));
}

}  // namespace
}  // namespace quelvor::panel
