#pragma once
// Articulations of an imported SFZ: one per keyswitch (or one "default"),
// each with its release and legato companions, and the instrument's profile,
// family, strings and play settings derived from the result.
//
// [thread-safe] Pure apart from the caller's report and counters.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dsp/sampled/instrument_file.h"
#include "dsp/sampled/sfz/sfz_regions.h"

namespace quelvor {

// "C4" for 60, "C-1" for 0, sharps as "#".
std::string sfz_note_name(int note);

// Appends its notes to `report.notes` and empties `notes`.
std::vector<Articulation> assemble_sfz_articulations(const std::vector<ImportedRegion>& regions,
                                                     std::optional<std::uint8_t> default_keyswitch,
                                                     SfzNoteCounters& notes, SfzImportReport& report);

struct SfzProfile {
    std::array<std::uint8_t, 2> range{0, 127};
    std::string family;
    std::string profile = "generic";
    std::optional<Fretted> fretted;
    std::map<std::string, double> play;
};

SfzProfile derive_sfz_profile(const std::vector<Articulation>& articulations, const std::vector<ImportedRegion>& regions,
                              std::string_view name, const std::filesystem::path& sfz_path,
                              const std::filesystem::path& root, SfzImportReport& report);

// The whole interpretation: control opcodes, regions, articulations, profile
// and the finished report. The manifest comes back without an id.
std::pair<Manifest, SfzImportReport> interpret_sfz_regions(const std::filesystem::path& sfz_path,
                                                          const ParsedSfz& parsed, std::string_view name);

}  // namespace quelvor
