#pragma once
// Parameter values by key, in byte order of the keys: what built-ins, presets
// and commands hand each other.
#include <functional>
#include <map>
#include <string>

namespace quelvor {

using ParamMap = std::map<std::string, double, std::less<>>;

}  // namespace quelvor
