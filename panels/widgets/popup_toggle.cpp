#include "widgets/popup_toggle.h"

namespace quelvor::widgets {

void toggle_popup(const wx::Ui& ui, wx::Id popup, const wx::Response& button) {
  // The toolkit closes an open popup at a press outside it, before the release
  // that makes the click, so the state at the press decides.
  bool& open_at_press = ui.ctx().memory().get_or<bool>(wx::Ui::combine(popup, "open_at_press"), false);
  if (button.pressed) open_at_press = ui.is_popup_open(popup);
  if (!button.clicked) return;
  const bool pointer_click = ui.button_released(wx::Button::primary);
  const bool was_open = pointer_click ? open_at_press : ui.is_popup_open(popup);
  open_at_press = false;
  if (!was_open && !ui.is_popup_open(popup)) ui.open_popup(popup);
}

}  // namespace quelvor::widgets
