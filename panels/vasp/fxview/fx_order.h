#pragma once
// The effect rack's display order: the chain's effects in chain order, then
// every other effect in the given full order. The rack shows this list and
// sends it as the "fx_order" list of a synth_patch command.
// [thread-safe] Pure.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quelvor::panel {

// Kinds are effect indexes 0-16 (dist ... pump); the result holds their ids.
std::vector<std::string> vasp_fx_display_order(std::span<const std::size_t> chain, std::span<const std::size_t> full_order);

}  // namespace quelvor::panel
