#pragma once
// Binding a parameter control to a controller of the user's MIDI device: the
// learn section of the control's right-click menu, the action it chooses and
// the pulsing outline of a control that waits for its controller.
//
// The binding lives in SharedParams (120 controller slots and one armed slot,
// 1-based parameter indexes, 0 for none). The UI thread arms, cancels and
// forgets here; the audio thread's host-event pass does the learning itself.
// Every access is one 32-bit atomic operation; the UI reads the state anew
// each frame, so a binding made on the audio thread shows in the next one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

struct LearnStatus {
    std::optional<std::string> controller_label;  // "CC 74": the lowest controller driving it
    bool armed = false;
};

// Action codes of the learn menu.
enum LearnAction : std::uint8_t { learn = 0, cancel_learn = 1, forget = 2, reset_to_default = 3, nothing = 255 };

// Absent when the key is not a host parameter.
std::optional<LearnStatus> learn_status_of(const ParamView& view, std::string_view key);

// [main-thread] Carries out a menu choice; an unknown key does nothing.
void midi_learn_action(PanelContext& ctx, std::string_view key, std::uint8_t action);

// One entry of the learn section, top to bottom.
struct LearnMenuItem {
    enum Kind : std::uint8_t { label, button, separator } kind = button;
    std::string text;
    std::string hover;
    std::uint8_t action = nothing;
};
std::vector<LearnMenuItem> learn_menu_items(const std::optional<LearnStatus>& status, bool with_reset);

// Draws the learn section into an open right-click menu and gives the
// chosen action (255 for none); a choice closes the menu in the same frame.
std::uint8_t midi_learn_menu(const wx::Ui& menu, const std::optional<LearnStatus>& status, bool with_reset);

// The breathing outline around a control that waits for its controller;
// asks for another frame so it keeps moving without input.
void paint_learn_pulse(const wx::Ui& ui, const wx::Rect& control);

// Opacity of the learn outline at GUI time t: breathes between 114 and 216.
std::uint8_t learn_pulse_alpha(double t) noexcept;

}  // namespace quelvor::panel
