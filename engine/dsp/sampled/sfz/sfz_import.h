#pragma once
// Importing one SFZ instrument into the instruments library: naming, id,
// licence, description, the instrument folder, "instrument.json" and the
// import report "sfz-import.json".
//
// [main or command thread] Blocks until everything is written; a copying
// import runs its conversion on at most 4 worker threads of its own.
#include <filesystem>
#include <optional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/sfz/sfz_report.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor {

struct SfzImportOptions {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::optional<std::string> license;
    std::optional<std::string> credit;
    bool copy = false;
    // The id was made from the file's name (a folder import), not given: it
    // keeps another instrument's folder as an id made from the name does.
    bool id_made = false;
};

struct SfzImportResult {
    std::filesystem::path folder;
    Manifest manifest;
    SfzImportReport report;
};

// Sizes past which an SFZ is refused before its regions are worked on.
inline constexpr std::size_t sfz_max_regions = 100000;
inline constexpr std::size_t sfz_license_read_limit = std::size_t{1} << 20;

// "grand_piano-soft" -> "Grand Piano Soft"; words split at " ", "-", "." and "_".
std::string title_case_name(std::string_view text);

struct SfzLicense {
    std::string license;  // "CC0-1.0", "CC-BY-4.0", "CC-BY-3.0" or empty
    std::vector<std::filesystem::path> candidates;
};
// The licence of the sample library, from the licence and readme files in
// the SFZ's folder or up to two folders above it.
SfzLicense detect_sfz_license(const std::filesystem::path& sfz_folder);

// "Sampled piano: 4 velocity layers, ... Imported from X.sfz (348 regions)."
std::string sfz_about(const Manifest& manifest, const SfzImportReport& report, const std::filesystem::path& sfz_path);

// The report as the text of "sfz-import.json", keys in record order.
std::string import_report_json(const SfzImportReport& report);
// The report as a reply value (keys in byte order).
json::Value import_report_value(const SfzImportReport& report);
// Sets reply["articulations"] to the summaries.
void articulations_to_json(json::Value& reply, const std::vector<ArticulationSummary>& summaries);

Result<SfzImportResult> import_sfz(const std::filesystem::path& sfz_path, const std::filesystem::path& library,
                                   const SfzImportOptions& options);

}  // namespace quelvor
