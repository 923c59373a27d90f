#pragma once
// The allowed values of the classic compressors' stepped controls and
// switches, shared by their parameter reading and the plug-in's sanitiser.
// [thread-safe] pure
#include <cstddef>
#include <span>
#include <string_view>

namespace quelvor {

// Any value of a stepped control or switch becomes an allowed value; other
// built-ins and keys pass through unchanged.
double snap_stepped_param(std::string_view builtin_id, std::string_view key, double value) noexcept;

// Index of the entry nearest to `value` on a log scale (value raised to at
// least 1e-6 first; a tie keeps the earlier entry).
std::size_t nearest_step_index(std::span<const double> steps, float value) noexcept;

inline constexpr double k_buscomp_ratios[] = {2.0, 4.0, 10.0};
inline constexpr double k_buscomp_attacks_ms[] = {0.1, 0.3, 1.0, 3.0, 10.0, 30.0};
inline constexpr double k_buscomp_releases_s[] = {0.1, 0.3, 0.6, 1.2};
inline constexpr double k_fet_ratios[] = {4.0, 8.0, 12.0, 20.0};

}  // namespace quelvor
