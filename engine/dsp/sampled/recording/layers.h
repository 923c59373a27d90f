#pragma once
// The plan of a build from a recording: level trend across the keyboard,
// velocity layers from the playing, key ranges, which recorded notes stand in
// for missing keys and layers, and a leave-one-out self-check of the scheme.
//
// [thread-safe] Stateless functions of their arguments.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dsp/sampled/recording/build_records.h"
#include "services/json/json.h"

namespace quelvor {

float level_trend(const std::vector<FoundNote>& notes);

// Sets every note's layer; the plan has dynamics 1 and across_keys 0.
ShapePlan plan_layers(std::vector<FoundNote>& notes, float trend);

struct AcrossKeysChoice {
    float value = 0.0f;
    std::vector<std::pair<float, float>> tried;  // (value, score)
};
// Needs at least four notes.
AcrossKeysChoice choose_across_keys(const std::vector<FoundNote>& notes, const ShapePlan& plan);

std::vector<KeyRange> plan_key_ranges(const std::vector<FoundNote>& notes);

// Closest first: |note - t| + 0.25 |level - L|.
std::vector<std::size_t> pick_donors(const std::vector<FoundNote>& notes, std::int32_t target_note, float target_level,
                                     std::size_t largest_count, std::optional<std::size_t> excluded = std::nullopt);

std::vector<json::Value> leave_one_out_check(const std::vector<FoundNote>& notes, const ShapePlan& plan);

}  // namespace quelvor
