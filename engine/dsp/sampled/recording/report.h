#pragma once
// The build report of an instrument made from a recording ("report.json"):
// what was heard, what was made, the self-check and plain advice on how to
// record a better take. Objects are key-ordered JSON values.
//
// [thread-safe] Plain functions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/recording/build_records.h"
#include "dsp/sampled/recording/listen/note_finding.h"
#include "services/json/json.h"

namespace quelvor {

// round(x * 10^k) / 10^k in 32-bit floats, as written in the report; null when not finite.
json::Value report_number(float x, int decimals);

json::Value report_notes_json(const std::vector<FoundNote>& notes, const std::vector<std::string>& layer_names);
json::Value recording_tips(const std::vector<FoundNote>& notes, const std::vector<Listening>& takes,
                           std::size_t invented_layers);
std::vector<float> round_tenths_list(const std::vector<float>& values);
json::Value velocity_ranges_json(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& ranges);
std::vector<std::string> pick_layer_names(const std::vector<std::uint64_t>& layers, const std::vector<std::string>& names);
json::Value tried_pairs_json(const std::vector<std::pair<float, float>>& tried);
std::uint64_t count_zone_samples(const std::vector<Zone>& zones);
std::uint64_t count_keymap_how(const json::Value& keymap, std::string_view how);
std::uint64_t count_check_grade(const json::Value& check, std::string_view grade);
std::string to_pretty_json(const json::Value& value);

// "soft", "hard" or "soft", "medium", "hard".
std::vector<std::string> layer_names_for(std::size_t layers);

}  // namespace quelvor
