#pragma once
// The context's tempo as the effects read it: a value that is not finite
// counts as 120 bpm, so one bad block cannot leave a delay, window or clock
// stuck at NaN. Zero and negative tempi are left to each effect's own limits.
#include <cmath>

#include "builtin/builtin.h"

namespace quelvor {

inline double host_tempo(const ProcessContext& ctx) noexcept { return std::isfinite(ctx.tempo) ? ctx.tempo : 120.0; }

}  // namespace quelvor
