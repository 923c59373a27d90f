#pragma once
// The parameter knob: drag up and down (Shift for fine), double-click to
// reset, right-click for MIDI learn, the description as hover text.
// [main-thread] Drawn anew every frame inside the editor's frame.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "param/param_view.h"
#include "widgets/drag_serial.h"
#include "widgets/value_text.h"
#include "wx/wx.h"

namespace quelvor::widgets {

// The knob's record in the toolkit's per-widget memory while dragged or waiting for read-back.
struct KnobDrag {
  enum class State : std::uint8_t { dragging, released } state = State::dragging;
  double released_at = 0.0;
  double start_value = 0.0;
  double shown_value = 0.0;
  std::uint64_t serial = 0;
  double last_sent = 0.0;
  double last_sent_at = 0.0;
};

struct KnobExtra {
  ValueTextFn value_text;  // replaces the unit's text rule when set
};

// Paints disc, track, value arc and pointer. position and origin on 0..1.
void paint_knob(const wx::Painter& p, float cx, float cy, float size, float position, float origin, wx::Color colour,
                bool active);
// Flags: bit 0 active. Origin at the start of the track.
inline void paint_knob(const wx::Painter& p, float cx, float cy, float size, float value01, wx::Color colour,
                       unsigned flags) {
  paint_knob(p, cx, cy, size, value01, 0.0f, colour, (flags & 1u) != 0);
}

void draw_param_knob(panel::PanelContext& ctx, wx::Ui& ui, float cx, float cy, float size, std::string_view key,
                     std::string_view label, wx::Color colour, const KnobExtra* extra = nullptr);

// ---- shared by the knob and its variants --------------------------------------

struct KnobMapping {
  // New value from the drag record, the pointer's travel since the press (y down positive) and Shift.
  std::function<double(const KnobDrag&, wx::Vec2 travel, bool shift)> map;
};

// The master's drag: travel / points of the normalised scale (fine_points with
// Shift), then stepped by the unit's kind and clamped.
KnobMapping normalised_mapping(const ParamDescriptor& row, double points, double fine_points);

struct KnobFrame {
  double display = 0.0;  // the value to show
  bool active = false;   // hovered or dragged
  bool dragging = false;
};

// The drag record's transitions for one frame (start, throttled writes,
// release with read-back, gesture end). Does not paint.
KnobFrame run_knob_drag(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& r, wx::Id id, std::string_view key,
                        double v, const KnobMapping& mapping);

// The standard right-click menu: learn entries and "Reset to default"; the
// chosen action is applied after the menu. Paints the learn pulse under rect
// while the parameter is armed (call before painting the control).
void knob_learn_and_menu(panel::PanelContext& ctx, wx::Ui& ui, const wx::Response& r, std::string_view key,
                         wx::Rect pulse_rect);

inline constexpr std::string_view knob_tooltip_tail =
    "Drag up/down \u00b7 Shift for fine \u00b7 double-click to reset \u00b7 right-click for MIDI learn";
inline constexpr std::string_view knob_tooltip_tail_no_learn = "Drag up/down \u00b7 Shift for fine \u00b7 double-click to reset";

}  // namespace quelvor::widgets
