/*
 * Moves stepped controls to the nearest table entry by ratio and switches to 0 or 1, chosen by the
 * built-in's id and the key.
 */
#include "dsp/common/snap_stepped_param.h"

#include <cmath>

namespace quelvor {

std::size_t nearest_step_index(std::span<const double> steps, float value) noexcept {
    // Zero, negative values and NaN all become 1e-6, which keeps the logarithm finite. The steps
    // must be positive for the same reason.
    double v = value > 1e-6f ? value : 1e-6f;
    std::size_t best = 0;
    for (std::size_t i = 1; i < steps.size(); ++i)
        if (std::fabs(std::log(v / steps[i])) < std::fabs(std::log(v / steps[best]))) best = i;
    // An empty span also gives 0, so a caller that indexes with the result needs at least one
    // step.
    return best;
}

namespace {

double snapped(std::span<const double> steps, double value) noexcept {
    double entry = steps[nearest_step_index(steps, static_cast<float>(value))];
    return std::round(entry * 10000.0) / 10000.0;
}

// Exactly 0.5 is on; NaN fails the comparison and gives 0.
double switch_value(double value) noexcept { return value >= 0.5 ? 1.0 : 0.0; }

}  // namespace

double snap_stepped_param(std::string_view id, std::string_view key, double value) noexcept {
    if (id == "buscomp") {
        if (key == "ratio") return snapped(k_buscomp_ratios, value);
        if (key == "attack_ms") return snapped(k_buscomp_attacks_ms, value);
        if (key == "release_s") return snapped(k_buscomp_releases_s, value);
        if (key == "auto_release") return switch_value(value);
    } else if (id == "fet") {
        if (key == "ratio") return snapped(k_fet_ratios, value);
        if (key == "all") return switch_value(value);
    } else if (id == "opto") {
        if (key == "limit") return switch_value(value);
    } else if (id == "clipper") {
        if (key == "delta") return switch_value(value);
    }
    // Reached by unknown ids and by known ids with an unlisted key.
    return value;
}

}  // namespace quelvor
