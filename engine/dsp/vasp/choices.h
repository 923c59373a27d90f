#pragma once
// Label lists of the choice rows and the forgiving name-to-number reading
// that presets, commands and panels share.
// [thread-safe] The lists are built once on first use and read-only afterwards.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/result.h"

namespace quelvor {

// The 163 names a table row can hold: 160 built-in tables, then "User 1"-"User 3".
std::span<const std::string> vasp_table_names();

// The labels of a row (value i is label i), or none for a row without a list.
std::optional<std::vector<std::string>> vasp_param_choices(std::size_t row);

// The choice number a text names for the row, or the user-facing reason.
Result<double> resolve_vasp_choice(std::size_t row, std::string_view text);

}  // namespace quelvor
