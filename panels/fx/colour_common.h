#pragma once
// What the colour panels share: the cache of drawn point lists (a list that
// depends only on parameters and geometry is computed again only when the
// hash of those inputs changes; one map per GUI thread, keyed by
// hash_label(target, slot)), the frame's time step and a biquad's response.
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

// 10 log10 |B(e^jw)|^2 / |A(e^jw)|^2 of one second-order section, both floored at 1e-20.
struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
};
float biquad_power_db(const BiquadCoefficients& c, float w) noexcept;

// The GUI time step since this id's previous frame, capped at 0.1 s (1/60 on the first).
float panel_frame_step(const wx::Ui& ui, std::string_view id);

}  // namespace quelvor::panel
