#pragma once
// The labelled number box and the on/off chip bound to one parameter.
// [main-thread]
#include <string_view>

#include "param/param_view.h"
#include "widgets/value_text.h"
#include "wx/wx.h"

namespace quelvor::widgets {

// The field's record while it is dragged or typed into.
struct FieldDrag {
  double working_value = 0.0;
  std::uint64_t serial = 0;
  double last_sent = 0.0;
  double last_sent_at = 0.0;
  double raw_value = 0.0;  // the box's unstepped value, so slow drags add up
};

// A label moves the rectangle's top edge 12 points down (in the caller's rectangle too).
void draw_param_field(panel::PanelContext& ctx, wx::Ui& ui, wx::Rect& rect, std::string_view key,
                      std::string_view label, ValueKind kind);
inline void draw_param_field(panel::PanelContext& ctx, wx::Ui& ui, wx::Rect&& rect, std::string_view key,
                             std::string_view label, ValueKind kind) {
  draw_param_field(ctx, ui, rect, key, label, kind);
}

wx::Response draw_param_toggle(panel::PanelContext& ctx, wx::Ui& ui, const wx::Rect& rect, std::string_view key,
                               std::string_view label, wx::Color colour);

}  // namespace quelvor::widgets
