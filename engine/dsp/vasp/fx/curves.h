#pragma once
// What the panels draw: the drive curve, the pump's gain shape and the voice
// filter's magnitude response. Pure functions, safe on any thread.
#include <cstdint>

#include "dsp/vasp/filter.h"

namespace quelvor {

float dist_curve_value(std::uint32_t type, float x, float drive_db) noexcept;
// The pump's gain shape at a cycle position (clamped to 0..1).
float pump_shape_value(std::uint32_t shape, float phase) noexcept;
// The gate's 16-step pattern (index above 7 gives 7): 'x' open, '.' closed.
const char* gate_step_pattern(std::uint32_t index) noexcept;
// Level in dB at a frequency, for a reference rate of 48 kHz.
float filter_response_db(const VaspFilterSettings& settings, float frequency) noexcept;

}  // namespace quelvor
