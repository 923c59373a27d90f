#pragma once
// The parameter controls the effect panels take from the widget set, in the
// shapes the panels call them.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

void fx_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float diameter, std::string_view key,
             std::string_view label, wx::Color accent);
// A knob that steps through the listed values; its value text is the bars label.
void fx_listed_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                    std::string_view key, std::string_view label, std::span<const double> values, wx::Color accent);
void fx_toggle(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key, std::string_view label,
               wx::Color accent);
void fx_value_field(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key);
// The picked cell this frame, if any; writes nothing itself.
std::optional<std::size_t> fx_segmented_choice(const wx::Ui& ui, const Rect& r, wx::Id id,
                                               std::span<const std::string> labels, std::size_t selected,
                                               wx::Color accent);
// A knob without interaction (an inactive control).
void fx_paint_knob(const wx::Painter& p, float cx, float cy, float size, float value01, wx::Color colour);

void fill_under(const wx::Painter& p, std::span<const Point> pts, float base_y, wx::Color at_curve, wx::Color at_base);
void freq_grid(const wx::Painter& p, const Rect& r, double low_hz, double high_hz);

}  // namespace quelvor::panel
