#pragma once
// The analog synth panel's arc knob and the drag pieces its other drag
// controls (wheel, faders, amount bars, envelope handles, filter graph) share.
// [main-thread] UI thread only.
#include <optional>
#include <span>
#include <string_view>

#include "commands/command_context.h"
#include "param/param_view.h"
#include "widgets/knob.h"
#include "wx/wx.h"

namespace quelvor::panel {

// Quantises a dragged value by the unit of the built-in's row for the key
// and clamps it to that row; without a row: steps of 0.01, no clamp.
double vintrel_quantise(const ParamView& view, std::string_view key, double value);

// One frame of a parameter drag (start, throttled writes, release and
// read-back, gesture end); map gives the value from the record, the pointer's
// travel since the press and Shift, before quantising.
widgets::KnobFrame run_vintrel_drag(PanelContext& ctx, const wx::Ui& ui, const wx::Response& r, wx::Id id,
                                    std::string_view key,
                                    const std::function<double(const widgets::KnobDrag&, wx::Vec2, bool)>& map);

// The right-click learn menu for one or more keys on one control (one menu,
// a part per key when there are several), and the pulse while one is armed.
void vintrel_learn_menu(PanelContext& ctx, const wx::Ui& ui, const wx::Response& r,
                        std::span<const std::string_view> keys, const wx::Rect& pulse);

void draw_vintrel_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                       std::string_view key, std::string_view label, wx::Color colour,
                       std::optional<float> marker = std::nullopt);

}  // namespace quelvor::panel
