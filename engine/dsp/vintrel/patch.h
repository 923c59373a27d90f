#pragma once
// Editing an analog synth sound by name: merging values with clamping and
// rounding (and suggestions for unknown names), reading a value written as
// text, and placing a modulation route in one of the six rows. The preset
// reader and the commands share these, so a name or value is accepted or
// refused with the same words everywhere.
// [thread-safe] Plain functions on the caller's patch; never on the audio thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "builtin/builtin.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

// A sound: key to value over the 195 rows; an absent key plays its default.
using VintrelPatch = ParamMap;

// All 195 keys at their defaults.
VintrelPatch vintrel_default_params();

// Only the table keys whose values differ from their defaults by more than 1e-9.
ParamMap vintrel_known_params(const ParamMap& values);

// Applies the updates in key order, stopping at the first error; the ones
// before it stay applied.
Status merge_vintrel_params(VintrelPatch& patch, const ParamMap& updates);

// "Vintrel has no parameter '<name>'. Close: ..." or "... Sections: ...".
std::string vintrel_unknown_param_message(std::string_view name);

// A value text for a key (toggle word, choice name or alias, number with a
// unit), unclamped; none for a name that is not a key.
std::optional<Result<double>> parse_vintrel_value(std::string_view name, std::string_view text);

// The label index a text names for a choice row.
Result<double> vintrel_choice_index(std::size_t row, std::string_view text);

// Places {"from", "to", "amount", "wheel"} in a matching or free row.
Status set_vintrel_mod_row(VintrelPatch& patch, const json::Value& route);

// The key of row 67 + 4 slot + field (slot 0-5; field 0 src, 1 dst, 2 amount, 3 wheel).
std::string vintrel_mod_key(std::size_t slot, std::size_t field);

// The patch's value of a row, else its default.
double vintrel_patch_value(const ParamMap& patch, std::size_t row);

// The first slot (0-5) in [first, last] holding this source and destination.
std::optional<std::size_t> find_vintrel_mod_row(const VintrelPatch& patch, std::size_t first, std::size_t last,
                                                double source, double destination);
// The first free slot: source, destination or amount 0.
std::optional<std::size_t> free_vintrel_mod_row(const VintrelPatch& patch);

}  // namespace quelvor
