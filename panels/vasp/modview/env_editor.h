#pragma once
// One envelope of the wavetable synth drawn as its curve and edited on it:
// handles for attack, hold, decay and release (across) and sustain (up and
// down), double-click reset, MIDI learn, the key-release marker and the live
// level. The curve picture is cached by content. [main-thread] UI thread only.
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "param/param_view.h"
#include "vasp/vasp_kit.h"
#include "vasp/vasp_panel.h"
#include "wx/wx.h"

namespace quelvor::panel {

// The eight values of envelope t in row order (attack, hold, decay, sustain,
// release, attack, decay and release curves).
using VaspEnvValues = std::array<double, 8>;

// A stage's shape at u in 0..1 for a curve value c: straight when |c| < 0.001.
float vasp_env_shape(float c, float u) noexcept;

struct VaspEnvGeometry {
    float x0 = 0, width = 0, quarter = 0, top = 0, bottom = 0, height = 0;
    float xa = 0, xh = 0, xd = 0, xs = 0, xr = 0, ys = 0;
};
VaspEnvGeometry vasp_env_geometry(wx::Rect r, std::size_t t, const VaspEnvValues& v) noexcept;
// The 77 points of the curve.
std::vector<wx::Vec2> vasp_env_points(const VaspEnvGeometry& g, const VaspEnvValues& v);

// id: the panel text, mixed into the handles' ids; hold: offer the hold handle.
void draw_vasp_env_editor(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                          wx::Rect rect, std::string_view id, std::size_t t, bool hold);

}  // namespace quelvor::panel
