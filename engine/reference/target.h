#pragma once
// Comparison targets of the mix reference: the ranges within which the mix
// counts as matching a reference song or a genre, and the nine figures that
// are measured alike for the mix, a reference song and a genre.
//
// [thread-safe] Pure functions; the panel calls them on the GUI thread.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reference/genre_stats.h"
#include "reference/profile.h"

namespace quelvor::reference {

struct TargetRange {
    float lo = 0.0f, mid = 0.0f, hi = 0.0f;
};

struct MixTarget {
    std::string name;
    std::string label;  // how advice sentences name the target
    std::vector<TargetRange> tone;
    std::vector<TargetRange> width;
    float top_hz = 0.0f;
    TargetRange lufs, true_peak, plr, width_overall, low_side, low_level, sub_tilt;
    bool is_reference = false;
};

struct MixMeasures {
    double lufs = 0.0, true_peak = 0.0, plr = 0.0, lra = 0.0, width_overall = 0.0, low_side = 0.0,
           low_level = 0.0, sub_tilt = 0.0, correlation = 0.0;
};

MixMeasures low_end_measures(std::span<const float> centres_hz, std::span<const float> levels_db,
                             std::span<const float> side_to_mid_db, double integrated_lufs, double true_peak_dbtp,
                             double loudness_range_lu, double correlation);

MixTarget reference_target(std::string_view name, const Profile& profile);
MixTarget genre_target(const Genre& genre);
// The genre parameter's value rounded and clamped to 0..13, looked up in the
// embedded statistics; none when the id is missing.
std::optional<MixTarget> genre_target_for(double genre_param);

}  // namespace quelvor::reference
