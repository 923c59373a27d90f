#pragma once
// Reading a parameter map: a key that is absent takes the built-in's own
// default. Lookups by view allocate nothing, so this is safe on the audio
// thread.
#include <string_view>

#include "builtin/builtin.h"

namespace quelvor {

inline double param_or(const ParamMap& map, std::string_view key, double absent) noexcept {
    auto it = map.find(key);
    return it == map.end() ? absent : it->second;
}

inline float param_float_or(const ParamMap& map, std::string_view key, double absent) noexcept {
    return static_cast<float>(param_or(map, key, absent));
}

// The value clamped to [lo, hi]; NaN gives lo.
inline float clamp_param(float v, float lo, float hi) noexcept {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

}  // namespace quelvor
