#include "widgets/learn_popup.h"

#include "param/midi_learn.h"
#include "widgets/knob.h"

namespace quelvor::widgets {

void midi_learn_popup(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& control, std::string_view key) {
  // A left click on the control closes its menu, as a click outside does.
  if (control.clicked && ui.is_popup_open(control.id)) {
    auto learn = panel::learn_status_of(ctx.view, key);
    if (learn && learn->armed) panel::paint_learn_pulse(ui, control.rect);
    ui.context_menu(control, [&](wx::Ui& menu) { menu.close_menu(); });
    return;
  }
  knob_learn_and_menu(ctx, ui, control, key, control.rect);
}

}  // namespace quelvor::widgets
