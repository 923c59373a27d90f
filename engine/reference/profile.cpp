/*
 * Turns measured profiles and reference entries into JSON, and supplies the band integration and
 * the sort for level lists. refs_state_text calls entry_to_json for each entry, which nests the
 * result of profile_to_json, which in turn sends its float lists through floats and short_form.
 * The functions share no state and work only on their arguments.
 */
#include "reference/profile.h"

#include <algorithm>
#include <cmath>

#include "text/number_text.h"

namespace quelvor::reference {

namespace {

// A 32-bit value as the shortest decimal that reads back to it, so lists
// read 24.803141 rather than the widened 24.80314064025879.
double short_form(float x) {
    // NaN and infinity skip the trip through decimal text and are only widened.
    if (!std::isfinite(x)) return static_cast<double>(x);
    return read_double(shortest_text(x)).value_or(static_cast<double>(x));
}

json::Record floats(const std::vector<float>& v) {
    json::Record a = json::Record::array();
    for (float x : v) a.push_back(short_form(x));
    return a;
}

}  // namespace

json::Record profile_to_json(const Profile& p) {
    json::Record o = json::Record::object();
    o["duration_s"] = p.duration_s;
    o["integrated_lufs"] = p.integrated_lufs;
    o["true_peak_dbtp"] = p.true_peak_dbtp;
    o["loudness_range_lu"] = p.loudness_range_lu;
    o["short_term_max_lufs"] = p.short_term_max_lufs;
    o["crest_db"] = p.crest_db;
    o["band_hz"] = floats(p.band_hz);
    o["spectrum_db"] = floats(p.spectrum_db);
    o["width_db"] = floats(p.width_db);
    o["correlation"] = floats(p.correlation);
    o["width_overall_db"] = p.width_overall_db;
    o["correlation_overall"] = p.correlation_overall;
    o["low_side_db"] = p.low_side_db;
    o["low_correlation"] = p.low_correlation;
    o["short_term_lufs"] = floats(p.short_term_lufs);
    o["short_term_hop_s"] = p.short_term_hop_s;
    o["loud_share"] = p.loud_share;
    return o;
}

json::Record entry_to_json(const RefEntry& e) {
    json::Record o = json::Record::object();
    o["path"] = e.path;
    o["name"] = e.name;
    // The key is written even without a profile, as null, which reads back as an entry with no
    // profile.
    o["profile"] = e.profile ? profile_to_json(*e.profile) : json::Record(nullptr);
    return o;
}

std::optional<std::string> refs_state_text(const std::vector<RefEntry>& entries) {
    if (entries.empty()) return std::nullopt;
    json::Record refs = json::Record::array();
    for (const RefEntry& e : entries) refs.push_back(entry_to_json(e));
    json::Record o = json::Record::object();
    o["refs"] = std::move(refs);
    return json::write(o);
}

BandSums band_sums(const BinPowers& bins, double lo_hz, double hi_hz) {
    BandSums s;
    if (bins.count == 0) return s;
    const double c = bins.spacing;
    // Bin i spans (i - 0.5) * c to (i + 0.5) * c. The rounding here and for the upper end may take
    // in one bin too many at either side: with c = 10.77, the range 107 to 109 Hz gives bins 9 to
    // 11, and the clamped weight below leaves only bin 10 with 2 / 10.77.
    double f = std::floor(lo_hz / c - 0.5);
    // The negated test sends NaN to bin 1 as well as values below it, so bin 0 is never read.
    if (!(f >= 1.0)) f = 1.0;
    const auto first = static_cast<std::size_t>(f);
    if (first > bins.count - 1) return s;
    double l = std::ceil(hi_hz / c + 0.5);
    // The comparison with the count comes before the cast, because converting a double too large
    // for size_t is undefined.
    std::size_t last = l > 0.0 ? (l >= static_cast<double>(bins.count) ? bins.count - 1 : static_cast<std::size_t>(l)) : 0;
    last = std::min(std::max(last, first), bins.count - 1);
    for (std::size_t i = first; i <= last; ++i) {
        const double hi = std::fmin(hi_hz, (static_cast<double>(i) + 0.5) * c);
        const double lo = std::fmax(lo_hz, (static_cast<double>(i) - 0.5) * c);
        const double w = std::clamp((hi - lo) / c, 0.0, 1.0);
        s.l += w * bins.left[i];
        s.r += w * bins.right[i];
        s.c += w * bins.cross[i];
    }
    return s;
}

void sort_levels(std::span<double> levels) {
    // Lists of up to 20 levels take the insertion sort below.
    if (levels.size() > 20) {
        std::sort(levels.begin(), levels.end());
        return;
    }
    for (std::size_t i = 1; i < levels.size(); ++i)
        for (std::size_t j = i; j > 0 && levels[j - 1] > levels[j]; --j) std::swap(levels[j - 1], levels[j]);
}

}  // namespace quelvor::reference
