#pragma once
// Writing a wavetable synth sound by key: every writer (the preset text, the
// route setter, the patch command) goes through these setters, so a key,
// value or choice name is accepted or refused with the same words everywhere.
// After any setter a patch holds only lawful values that differ from their
// row defaults.
// [thread-safe] Work on the caller's patch; read only the fixed row lists.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/builtin.h"
#include "services/result.h"

namespace quelvor {

// A sound: parameter key to value; an absent key plays its row default.
using VaspPatch = ParamMap;

// Lower case, ASCII letters and digits only: how every name of the synth compares.
std::string loose_name_key(std::string_view text);

// The decimal float syntax every value text uses (sign, digits, fraction,
// exponent, inf/infinity/nan in any case), no blanks around it.
std::optional<double> read_vasp_number(std::string_view text);

// The patch's value of a row, else the row default.
double vasp_patch_value(const VaspPatch& patch, std::size_t row);

// Applies the entries in key order; stops at the first refusal, keeping the
// entries before it.
Status apply_vasp_values(VaspPatch& patch, const ParamMap& values);

// One key from a value given as text: a number, an on/off word or a choice name.
Status set_vasp_value_text(VaspPatch& patch, std::string_view key, std::string_view text);

// A text read as the value of a key, nothing written; none for an unknown key.
std::optional<Result<double>> vasp_value_from_text(std::string_view key, std::string_view text);

// For values lawful by construction: a refusal is ignored.
void set_vasp_row(VaspPatch& patch, std::size_t row, double value);

}  // namespace quelvor
