#pragma once
// How pointer travel on an effect graph maps to a parameter value: start
// value v, offset d in points (positive to the right and downward) across a
// graph w wide or h high. Frequencies ride the graphs' 20 Hz - 20 kHz log
// scale, worked in 32-bit floats as the graphs are. [thread-safe] Pure.
#include <algorithm>
#include <cmath>

namespace quelvor::panel {

// Where a frequency sits on the graphs' axis, 0 at 20 Hz, 1 at 20 kHz.
inline float vasp_fx_freq_position(float f) noexcept {
    return std::clamp(std::log(std::max(f, 20.0f) / 20.0f) / std::log(1000.0f), 0.0f, 1.0f);
}
inline double vasp_fx_drag_freq(double v, float d, float w) noexcept {
    const float p = std::clamp(vasp_fx_freq_position(static_cast<float>(v)) + d / w, 0.0f, 1.0f);
    return 20.0f * std::pow(1000.0f, p);
}
inline double vasp_fx_drag_gain(double v, float d, float h) noexcept { return v - 48.0 * d / h; }
inline double vasp_fx_drag_res(double v, float d, float h) noexcept { return v - double(d) / h; }
inline double vasp_fx_drag_threshold(double v, float d, float w) noexcept { return v + 60.0 * d / w; }
inline double vasp_fx_drag_ratio(double v, float d, float h) noexcept { return v + 30.0 * d / h; }
inline double vasp_fx_drag_drive(double v, float d, float h) noexcept { return v - 40.0 * d / h; }

}  // namespace quelvor::panel
