#pragma once
// The record of what an SFZ import took over and what it left out; written
// beside the imported instrument as "sfz-import.json".
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quelvor {

struct ArticulationSummary {
    std::string id;
    std::string name;
    std::string kind;
    std::optional<std::uint8_t> keyswitch;
    std::optional<std::string> for_id;
    std::uint64_t zones = 0;
    std::uint64_t layers = 0;        // most layers of one zone
    std::uint64_t round_robins = 0;  // most samples of one layer
};

// Fields in the order of the file's keys.
struct SfzImportReport {
    std::string sfz;
    std::uint64_t regions = 0;
    std::uint64_t imported_regions = 0;
    std::map<std::string, std::uint64_t> skipped;
    std::string profile;
    std::string family;
    std::array<std::uint8_t, 2> range{};
    std::vector<ArticulationSummary> articulations;
    std::map<std::string, std::uint64_t> used;
    std::map<std::string, std::uint64_t> ignored;
    std::vector<std::string> ignored_control;
    std::map<std::string, std::uint64_t> skipped_headers;
    std::vector<std::string> notes;
    std::vector<std::string> missing_files;
    std::uint64_t files = 0;
};

}  // namespace quelvor
