#pragma once
// What the effect rack page keeps between frames in the synth panel's memory.
// The chain itself is never kept: it is worked out from the parameters each frame.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "vasp/fxview/graph_cache.h"

namespace quelvor::panel {

struct VaspFxRackMemory {
    std::optional<int> open;           // the open effect; -1: the output-and-voice page
    std::vector<std::size_t> kept;     // effects that stay in the chain while bypassed
    std::string kept_preset;           // the preset the kept list belongs to
    VaspGraphCache graphs;             // library rows, chain cards, the editor's graph
};

}  // namespace quelvor::panel
