#pragma once
// Song-time questions that a context's tempo map answers. Built-ins ask here
// first and fall back to the context's plain tempo when there is no answer.
#include <cstdint>
#include <optional>

#include "builtin/builtin.h"

namespace quelvor {

// The beat position at `seconds` on the context's tempo map; none without a map.
std::optional<double> map_beats(const ProcessContext& ctx, double seconds) noexcept;

struct MetronomeTick {
    int kind = 1;  // 0 bar start, 1 beat, 2 subdivision
    double seconds = 0.0;
};

// The first metronome grid point at or after `seconds` on the context's tempo
// map; none without a map.
std::optional<MetronomeTick> map_metronome_tick(const ProcessContext& ctx, double seconds, std::uint32_t subdivision) noexcept;

}  // namespace quelvor
