#pragma once
// A list of floats as a JSON array, for replies and the reports files keep.
// [thread-safe] Pure function.
#include <span>

#include "services/json/json.h"

namespace quelvor {

// NaN and infinities become null; finite values are widened exactly.
json::Value floats_to_json(std::span<const float> values);

}  // namespace quelvor
