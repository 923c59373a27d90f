#pragma once
// Makes a parameter map hold exactly the given pairs. A map whose keys are
// already those of the pairs is overwritten in place, so the audio thread can
// refresh an effect's map every settings pass without allocating; any other
// map is rebuilt (which allocates).
#include <span>
#include <string_view>
#include <utility>

#include "builtin/builtin.h"

namespace quelvor {

using ParamPair = std::pair<std::string_view, double>;

// [any thread] allocation-free when the key sets match, else [main-thread]
void assign_param_map(ParamMap& map, std::span<const ParamPair> pairs);

}  // namespace quelvor
