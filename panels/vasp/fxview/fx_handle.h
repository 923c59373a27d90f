#pragma once
// A handle on the open effect's graph: a glowing dot that drags one
// parameter across and/or another up and down inside host gestures, resets
// both on a double-click, offers MIDI learn on a right-click and tells the
// values in its hover text. The page works out where the dot sits from the
// current values; the handle never moves it itself.
// [main-thread] UI thread only, every frame while the graph shows.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// New value from the start value and the pointer's offset along the axis (points).
using VaspAxisMapping = std::function<double(double start, float offset)>;

struct HandleAxis {
    std::size_t row = 0;  // a row of the synth's parameter table
    VaspAxisMapping mapping;
};

// The hover text: one "name: value" line per bound axis, across first, then the hint.
std::string vasp_fx_handle_hover(const ParamView& view, const std::optional<HandleAxis>& across,
                                 const std::optional<HandleAxis>& up_down);

// At least one axis is bound. x, y: the dot's centre in the region's coordinates.
void draw_vasp_fx_handle(PanelContext& ctx, const wx::Ui& ui, std::string_view name, std::uint64_t number, float x,
                         float y, wx::Color accent, std::uint64_t scope, const std::optional<HandleAxis>& across,
                         const std::optional<HandleAxis>& up_down, std::string_view caption);

}  // namespace quelvor::panel
