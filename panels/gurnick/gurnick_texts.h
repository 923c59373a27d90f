#pragma once
// Value texts of the drum-kit panel's kit and pad controls, and the pad
// knobs' value scales (logarithmic, square-law or linear by the row's unit).
// [thread-safe] Pure functions.
#include <cstddef>
#include <cstdint>
#include <string>

#include "catalogue/catalogue.h"

namespace quelvor::panel {

// Kit controls.
std::string format_gain_db(double v);          // "0.0 dB" under 0.05 in magnitude, else "+3.0 dB"
std::string format_amount_percent(double v);   // "off" under 0.005, else "37 %"
std::string format_seconds(double v);          // "0.80 s"
std::string format_loosen_ms(double v);        // "off" under 0.05, else "4.5 ms"
std::string format_velocity_spread(double v);  // "off" under 0.005, else "±12"
std::string format_layer_xfade(double v);      // "hard" under 0.5, else "8 vel"
std::string format_count(double v);            // "32"

// Any pad parameter by its row index 0-38.
std::string format_pad_param_value(std::size_t index, double v);

double pad_param_to_normalized(const ParamDescriptor& row, double v);
double pad_param_from_normalized(const ParamDescriptor& row, double t);

// "C4" for note 60, "C-1" for note 0.
std::string note_name(std::uint8_t note);

}  // namespace quelvor::panel
