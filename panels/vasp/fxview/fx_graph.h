#pragma once
// The live pictures of the wavetable synth's 17 rack effects, drawn from
// their parameter values: transfer curve, responses, gain curve, echoes,
// tails, voices, spectrum, strings, rhythm and the tape stop. Two sizes:
// compact (coarse, no grid) and full (finer, with grid lines).
// [main-thread] UI thread; paints through the given painter, keeps nothing.
#include <cstddef>
#include <functional>

#include "wx/wx.h"

namespace quelvor::panel {

// The value of the effect's k-th row counted from its on/off row (k = 0).
using FxParamSource = std::function<float(std::size_t k)>;

// kind: 0-16 (dist ... pump); larger kinds draw nothing.
void draw_vasp_fx_graph(const wx::Painter& p, std::size_t kind, wx::Rect rect, const FxParamSource& param, wx::Color colour,
                        bool compact);
// The distortion's transfer function of type t at drive d dB for input x.
float vasp_dist_shape(int t, float d, float x);
// The gate's and pump's open amount (0..1, before depth) at a pattern position e in 0..1.
float vasp_rhythm_open(std::size_t kind, const FxParamSource& param, float e);

}  // namespace quelvor::panel
