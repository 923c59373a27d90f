#pragma once
// One LFO of the wavetable synth drawn over two cycles above its zero line,
// with the live output as a dot at the right edge. With the Steps shape the
// first cycle is also the step editor: each step a column dragged up or down
// (one host gesture per drag), MIDI learn and reset in its right-click menu.
// The picture is cached by content. [main-thread] UI thread only.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// What the picture of LFO t depends on, read from its rows.
struct VaspLfoShapeValues {
    std::uint64_t shape = 0;  // rounded, negative as 0
    std::uint64_t steps = 8;  // truncated, 2..16
    float smooth = 0.0f;
    std::array<float, 16> step{};
};
VaspLfoShapeValues vasp_lfo_shape_values(const ParamView& view, std::size_t t);

// The fixed draw behind the random shapes' pictures: g(k) / 500 - 1.
float vasp_lfo_random_value(std::uint64_t k) noexcept;
// The value drawn at a phase in 0..1.
float vasp_lfo_view_value(const VaspLfoShapeValues& v, float phase) noexcept;

struct VaspLfoGeometry {
    float left = 0, right = 0, top = 0, bottom = 0, width = 0, height = 0, centre = 0;
    float y_of(float v) const noexcept;
};
VaspLfoGeometry vasp_lfo_geometry(wx::Rect r) noexcept;
// The 241 points of the two cycles, the last one the closing value.
std::vector<wx::Vec2> vasp_lfo_points(const VaspLfoGeometry& g, const VaspLfoShapeValues& v);

// id: the caller's text mixed into the step columns' ids; t: the LFO (0-3).
void draw_vasp_lfo_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                        wx::Rect rect, std::string_view id, std::size_t t);

}  // namespace quelvor::panel
