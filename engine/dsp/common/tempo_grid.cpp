#include "dsp/common/tempo_grid.h"

namespace quelvor {

// The engine's tempo-map service is not linked into this build yet, and the
// plug-in never passes a map; until it is, every caller uses its tempo law.
std::optional<double> map_beats(const ProcessContext& /*ctx*/, double /*seconds*/) noexcept { return std::nullopt; }

std::optional<MetronomeTick> map_metronome_tick(const ProcessContext& /*ctx*/, double /*seconds*/,
                                                std::uint32_t /*subdivision*/) noexcept {
    return std::nullopt;
}

}  // namespace quelvor
