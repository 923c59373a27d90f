#pragma once
// The colour panels' cache of drawn point lists: a list that depends only on
// parameters and geometry is computed again only when the hash of those
// inputs changes. One map per GUI thread, keyed by hash_label(target, slot).
// [main-thread] Each thread sees its own map; nothing is shared.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

inline constexpr std::size_t k_colour_cache_limit = 512;

// The list stored under key while its validity hash is `valid`; otherwise
// make() computes it and it replaces the stored one. A store into a map of
// more than k_colour_cache_limit lists empties it first.
std::vector<Point> colour_curve_cache(std::uint64_t key, std::uint64_t valid, const std::function<std::vector<Point>()>& make);
// The key and validity of a slot, from the target text and the inputs of the list.
std::uint64_t colour_cache_key(std::string_view target, std::uint8_t slot);
std::uint64_t colour_cache_valid(std::span<const float> inputs);
std::size_t colour_curve_cache_size();

// The GUI time step since this id's previous frame, capped at 0.1 s (1/60 on the first).
float panel_frame_step(const wx::Ui& ui, std::string_view id);

}  // namespace quelvor::panel
