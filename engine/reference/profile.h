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

#include "dsp/mireth/ref_entries.h"
#include "services/analysis/stereo_width.h"
#include "services/json/json.h"
#include "services/result.h"

namespace quelvor::reference {

// The records and their reading live with the built-in, so the processor,
// the panel and the commands read a state text by one set of rules.
using mireth::entries_from_json;
using mireth::entry_from_json;
using mireth::Profile;
using mireth::profile_from_json;
using mireth::RefEntry;
using mireth::refs_of_state;

json::Record profile_to_json(const Profile& p);
json::Record entry_to_json(const RefEntry& e);
// The state text of the mix reference: {"refs": [...]} (compact); none for
// an empty list, so a built-in without references has no state text.
std::optional<std::string> refs_state_text(const std::vector<RefEntry>& entries);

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
