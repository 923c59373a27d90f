#pragma once
// A readable summary of an analog synth sound, section by section, that the
// patch command answers with. The pattern inside is in its text form, so it
// can be given back unchanged.
// [thread-safe] Plain functions.
#include <optional>
#include <string>

#include "builtin/builtin.h"
#include "services/json/json.h"

namespace quelvor {

// The description object, members in key order.
json::Value describe_vintrel_patch(const ParamMap& params, const std::optional<std::string>& preset);

// "A 1 ms D 320 ms S 0.25 R 220 ms, velocity 0.30" for envelope 0 (filter) or 1 (amp).
std::string describe_vintrel_envelope(const ParamMap& params, int which);

}  // namespace quelvor
