/*
 * Builds the ranges a mix is compared with, either from a reference song's profile or from a
 * genre's statistics. low_end_measures derives the summary figures from band lists, and
 * reference_target puts a fixed tolerance around each figure it uses. genre_target instead takes
 * its ranges from the statistics rows, and genre_target_for finds the genre for a parameter value
 * first. Bands without data fall back to floor values, so a sparse profile still yields a full
 * target.
 */
#include "reference/target.h"

#include <algorithm>
#include <cmath>

#include "dsp/mireth/meter.h"

namespace quelvor::reference {
namespace {

// The early exit keeps zero power away from the logarithm, and the max holds small powers at the
// same floor: 1e-13 would be -130 dB and becomes -120.
double level_of(double power) { return power <= 1e-30 ? -120.0 : std::max(10.0 * std::log10(power), -120.0); }

// Side-to-mid ratio of the bands in [lo, hi) whose level is at least -70 dB.
double side_to_mid_over(std::span<const float> centres, std::span<const float> levels,
                        std::span<const float> widths, std::size_t n, double lo, double hi) {
    double side = 0.0, mid = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double f = centres[i], s = levels[i];
        // Written as negated comparisons so that a NaN centre or level is skipped too.
        if (!(f >= lo && f < hi) || !(s >= -70.0)) continue;
        // r is the side-to-mid power ratio, and it splits the band power p into two parts that add
        // up to p. At 0 dB r is 1 and each part gets half; at -10 dB the side gets 1/11 of p.
        const double p = std::pow(10.0, s / 10.0), r = std::pow(10.0, widths[i] / 10.0);
        side += p * r / (1.0 + r);
        mid += p / (1.0 + r);
    }
    // Also the result when no band qualified, so an empty range reads as fully narrow.
    if (!(mid > 0.0)) return -60.0;
    const double q = side / mid;
    return std::clamp(q <= 1e-30 ? -300.0 : 10.0 * std::log10(q), -60.0, 20.0);
}

double power_over(std::span<const float> centres, std::span<const float> levels, std::size_t m, double lo,
                  double hi) {
    // There is no -70 dB gate here, so quiet bands still add to the levels. The range excludes hi,
    // so a band at 60 Hz falls in 60 to 120 and not in 0 to 60.
    double e = 0.0;
    for (std::size_t i = 0; i < m; ++i)
        if (centres[i] >= lo && centres[i] < hi) e += std::pow(10.0, levels[i] / 10.0);
    return e;
}

// Both values are narrowed to float before the edges are computed.
TargetRange around(double v, double d) {
    const float f = static_cast<float>(v), df = static_cast<float>(d);
    return {f - df, f, f + df};
}

// Entries 1, 2 and 3 become lo, mid and hi; entry 0 is left out.
TargetRange middle_three(const StatRow& row) { return {row[1], row[2], row[3]}; }

}  // namespace

MixMeasures low_end_measures(std::span<const float> centres_hz, std::span<const float> levels_db,
                             std::span<const float> side_to_mid_db, double integrated_lufs, double true_peak_dbtp,
                             double loudness_range_lu, double correlation) {
    // Side-to-mid figures need all three lists, while levels need only centres and levels. With
    // two counts, a short width list does not cut bands from the levels.
    const std::size_t n = std::min({centres_hz.size(), levels_db.size(), side_to_mid_db.size()});
    const std::size_t m = std::min(centres_hz.size(), levels_db.size());
    MixMeasures r;
    r.lufs = integrated_lufs;
    r.true_peak = true_peak_dbtp;
    r.plr = true_peak_dbtp - integrated_lufs;
    r.lra = loudness_range_lu;
    r.correlation = correlation;
    r.width_overall = side_to_mid_over(centres_hz, levels_db, side_to_mid_db, n, 150.0, 20000.0);
    r.low_side = side_to_mid_over(centres_hz, levels_db, side_to_mid_db, n, 0.0, 120.0);
    if (m == 0) {
        r.low_level = -120.0;
        r.sub_tilt = 0.0;
    } else {
        r.low_level = level_of(power_over(centres_hz, levels_db, m, 0.0, 120.0));
        // Positive when the half below 60 Hz is the stronger one. If one half has no power its
        // level is -120 dB, so the difference can grow very large.
        r.sub_tilt = level_of(power_over(centres_hz, levels_db, m, 0.0, 60.0)) -
                     level_of(power_over(centres_hz, levels_db, m, 60.0, 120.0));
    }
    return r;
}

MixTarget reference_target(std::string_view name, const Profile& profile) {
    MixTarget t;
    t.name = name;
    t.label = "the reference";
    t.top_hz = 16000.0f;
    t.is_reference = true;
    const auto& centres = mireth::band_centres_hz();
    for (std::size_t k = 0; k < centres.size(); ++k) {
        // Bands are matched by index to the fixed centres, not by profile.band_hz. Missing entries
        // take the floor and surplus ones are ignored.
        const float v = k < profile.spectrum_db.size() ? profile.spectrum_db[k] : -120.0f;
        const float c = centres[k];
        // The tolerance widens toward both ends of the spectrum. The comparisons are strict, so a
        // centre at exactly 40 Hz gets 2.5 and one at exactly 80 Hz gets 2.0.
        const float tol = (c < 40.0f || c > 12000.0f) ? 3.5f : (c < 80.0f || c > 8000.0f) ? 2.5f : 2.0f;
        t.tone.push_back({v - tol, v, v + tol});
        const float w = k < profile.width_db.size() ? profile.width_db[k] : -60.0f;
        t.width.push_back({w - 3.0f, w, w + 3.0f});
    }
    // The width and low-side figures are computed anew from the band lists; the profile's own
    // width_overall_db and low_side_db are not read.
    const MixMeasures m =
        low_end_measures(profile.band_hz, profile.spectrum_db, profile.width_db, profile.integrated_lufs,
                         profile.true_peak_dbtp, profile.loudness_range_lu, profile.correlation_overall);
    t.lufs = around(m.lufs, 1.0);
    t.true_peak = around(m.true_peak, 0.5);
    t.plr = around(m.plr, 1.0);
    t.width_overall = around(m.width_overall, 1.5);
    t.low_side = around(m.low_side, 4.0);
    t.low_level = around(m.low_level, 1.5);
    t.sub_tilt = around(m.sub_tilt, 2.0);
    return t;
}

MixTarget genre_target(const Genre& genre) {
    MixTarget t;
    t.name = genre.name;
    if (genre.id == "all") {
        t.label = "most current releases";
    } else {
        std::string name = genre.name;
        constexpr std::string_view from = "Singer-songwriter";
        // Lowercases this name for use inside a sentence, while names such as "Pop" keep their
        // capital. The search resumes after each replacement, which has the same length.
        for (auto at = name.find(from); at != std::string::npos; at = name.find(from, at + from.size()))
            name.replace(at, from.size(), "singer-songwriter");
        t.label = "most " + name + " releases";
    }
    t.top_hz = 12700.0f;
    t.is_reference = false;
    for (const StatRow& row : genre.tone) t.tone.push_back(middle_three(row));
    for (const StatRow& row : genre.width) t.width.push_back(middle_three(row));
    t.lufs = middle_three(genre.lufs);
    t.true_peak = middle_three(genre.true_peak);
    t.plr = middle_three(genre.plr);
    t.width_overall = middle_three(genre.width_overall);
    t.low_side = middle_three(genre.low_side);
    t.low_level = middle_three(genre.low_level);
    t.sub_tilt = middle_three(genre.sub_tilt);
    return t;
}

std::optional<MixTarget> genre_target_for(double genre_param) {
    // NaN becomes 0 here because std::clamp would let it through to the cast. Otherwise 2.6 gives
    // 3, -2 gives 0 and 40 gives 13, so genre_choices() must hold at least 14 entries.
    double r = std::isnan(genre_param) ? 0.0 : std::round(genre_param);
    r = std::clamp(r, 0.0, 13.0);
    const Genre* g = find_genre(genre_choices()[static_cast<std::size_t>(r)].id);
    if (g == nullptr) return std::nullopt;
    return genre_target(*g);
}

}  // namespace quelvor::reference
