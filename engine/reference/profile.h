#pragma once
// A measured song (`Profile`), a reference song entry (`RefEntry`), their
// JSON form, and the band integration the measurement shares.
//
// [thread-safe] Plain data and pure functions.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/analysis/stereo_width.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::reference {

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

json::Record profile_to_json(const Profile& p);
json::Record entry_to_json(const RefEntry& e);
// Every key optional, unknown keys skipped; a wrong type fails the read.
Result<Profile> profile_from_json(const json::Value& v);
Result<RefEntry> entry_from_json(const json::Value& v);
Result<std::vector<RefEntry>> entries_from_json(const json::Value& array);

// The state text of the mix reference: {"refs": [...]} (compact).
std::string refs_state_text(const std::vector<RefEntry>& entries);
// Entries of a state text as the processor reads it; any fault gives none.
std::vector<RefEntry> refs_of_state(std::optional<std::string_view> text);

struct BinPowers {
    double spacing = 0.0;  // Hz per bin; bin i centred at i * spacing
    std::size_t count = 0;
    std::span<const double> left, right, cross;
};

struct BandSums {
    double l = 0.0, r = 0.0, c = 0.0;
};

// Overlap-weighted sums of the bins covering [lo_hz, hi_hz]; DC never counts.
BandSums band_sums(const BinPowers& bins, double lo_hz, double hi_hz);

// Ascending, in place.
void sort_levels(std::span<double> levels);

// Side-to-mid ratio in dB and correlation of a band (shared with the live meter).
using quelvor::correlation_of;
using quelvor::side_to_mid_db;

}  // namespace quelvor::reference
