#pragma once
// Reading SFZ regions as the sampled player plays them: where each sample
// sounds (keys, velocities, keyswitch, trigger), how (pitch, tuning, gain,
// loop, start, end) and under which label. Regions that cannot be played
// that way are skipped with a reason; opcodes are counted as used or ignored.
//
// [thread-safe] No shared state; reads sample files, writes nothing.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "dsp/sampled/sfz/sfz_files.h"
#include "dsp/sampled/sfz/sfz_parser.h"
#include "dsp/sampled/sfz/sfz_report.h"

namespace quelvor {

enum class SfzTrigger : std::uint8_t { attack = 0, release = 1, legato = 2 };

struct ImportedRegion {
    std::array<std::uint8_t, 2> keys{0, 127};
    std::array<std::uint8_t, 2> vel{1, 127};
    double pitch_centre = 60.0;  // note number
    double tuning = 0.0;         // cents
    double key_tracking = 100.0;  // cents per key
    std::int32_t rr_position = 1;
    std::int32_t rand_start = 0;  // thousandths
    float volume_db = 0.0f;
    std::filesystem::path sample;
    std::optional<std::array<std::uint64_t, 2>> loop;
    std::optional<std::uint64_t> offset;
    std::optional<std::uint64_t> end;
    std::string label;
    std::optional<float> release_s;
    std::optional<std::uint8_t> keyswitch;
    bool one_shot = false;
    SfzTrigger trigger = SfzTrigger::attack;
};

using SfzNoteCounters = std::map<std::string, std::uint64_t>;

// Working state of one interpretation.
struct SfzInterpretState {
    std::array<double, 128> cc_defaults{};
    std::filesystem::path root;
    SfzImportReport report;
    std::set<std::string> missing;
    std::map<std::filesystem::path, WavSmplInfo> sample_info;
    std::optional<std::uint8_t> default_keyswitch;
    SfzNoteCounters notes;
};

// Starts the state from the parser's result: report header, controller
// defaults and the <control> opcodes the importer does not know.
SfzInterpretState start_sfz_interpretation(const std::filesystem::path& sfz_path, const ParsedSfz& parsed);

// One region: the imported region, or the reason it is skipped (already
// counted in the report).
std::variant<ImportedRegion, std::string> interpret_sfz_region(const SfzRegion& region, SfzInterpretState& state);

// Every region in order, then the imported count and the missing files.
std::vector<ImportedRegion> interpret_sfz_region_list(const ParsedSfz& parsed, SfzInterpretState& state);

}  // namespace quelvor
