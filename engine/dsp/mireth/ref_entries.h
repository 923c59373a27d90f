#pragma once
// The mix reference's state text as everyone reads it: a measured song
// (`Profile`), a reference song (`RefEntry`) and the list {"refs": [...]}.
// The processor takes the paths, the panel and the commands the whole entries.
//
// [thread-safe] Plain data and pure functions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::mireth {

struct Profile {
    double duration_s = 0.0;
    double integrated_lufs = 0.0;
    double true_peak_dbtp = 0.0;
    double loudness_range_lu = 0.0;
    double short_term_max_lufs = 0.0;
    double crest_db = 0.0;
    std::vector<float> band_hz, spectrum_db, width_db, correlation;
    double width_overall_db = 0.0;
    double correlation_overall = 0.0;
    double low_side_db = 0.0;
    double low_correlation = 0.0;
    std::vector<float> short_term_lufs;
    double short_term_hop_s = 0.0;
    double loud_share = 0.0;
};

struct RefEntry {
    std::string path;
    std::string name;
    std::optional<Profile> profile;
};

// Every key optional, unknown keys skipped; a repeated key, a wrong type or a
// list entry that is not a number fails the read.
Result<Profile> profile_from_json(const json::Value& v);
Result<RefEntry> entry_from_json(const json::Value& v);
Result<std::vector<RefEntry>> entries_from_json(const json::Value& array);

// The entries of a state text: an object with "refs", or its positional form
// [[...]]; no text, or any fault in it, gives none.
std::vector<RefEntry> refs_of_state(std::optional<std::string_view> text);

}  // namespace quelvor::mireth
