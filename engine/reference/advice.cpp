/*
 * Measures how far a mix lies outside a target's ranges and turns the differences into short
 * sentences with scores. mix_advice is the main path: tone_runs finds groups of neighbouring bands
 * that deviate the same way, band_advice words them, and further checks add peak, loudness,
 * dynamics, width, phase and low-end items. The items are then sorted by score and cut to five.
 * read_live_mix supplies the input from the meter taps, and the state() of its result is what
 * mix_advice takes.
 */
#include "reference/advice.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "dsp/mireth/meter.h"
#include "text/number_text.h"

namespace quelvor::reference {
namespace {

// Deviation of v from a range: 0 inside it.
float deviation(float v, const TargetRange& r) {
    // The sign carries the direction: with a range of -21 to -19, a level of -16.5 gives +2.5 and
    // -23 gives -2. NaN fails both comparisons and counts as inside.
    if (v > r.hi) return v - r.hi;
    if (v < r.lo) return v - r.lo;
    return 0.0f;
}

// Takes the arguments in a different order from the fields of AdviceItem, so the braces below must
// follow the struct. Leaving lo and hi at 0 marks advice that belongs to no particular band.
AdviceItem item(std::string text, float score, bool above, AdviceKind kind, float lo = 0.0f, float hi = 0.0f) {
    return {std::move(text), score, lo, hi, above, kind};
}

std::string frequency_text(double r) {
    if (r < 1000.0) return fixed_text(r, 0) + " Hz";
    const double u = r / 1000.0;
    // Within 0.05 of a whole number the decimal is dropped, so 10000 reads "10 kHz" while 2200
    // reads "2.2 kHz".
    return std::abs(u - std::round(u)) <= 0.05 ? fixed_text(u, 0) + " kHz" : fixed_text(u, 1) + " kHz";
}

// Rounds to two significant digits: for 445 the exponent is 2, the step is 10, and 44.5 rounds to
// 45, giving 450. Clamping x to 1 keeps the logarithm finite for zero or negative input.
double two_digits(double x) {
    const double e = std::floor(std::log10(std::max(x, 1.0)));
    const double p = std::pow(10.0, e - 1.0);
    return std::round(x / p) * p;
}

struct Region {
    const char* name;
    const char* above;
    const char* below;
};

// Takes the centre of a run in Hz. Upper limits are exclusive, so exactly 200 Hz already counts as
// low mids.
Region region_of(double g) {
    if (g < 60.0) return {"The sub", "heavy and rumbly", "light, with less weight on big speakers"};
    if (g < 200.0) return {"The bass", "boomy", "thin"};
    if (g < 500.0) return {"The low mids", "boxy and muddy", "hollow"};
    if (g < 2000.0) return {"The mids", "honky", "scooped and distant"};
    if (g < 5000.0) return {"The upper mids", "harsh and pushy", "soft and recessed"};
    if (g < 10000.0) return {"The presence range", "bright and splashy", "dull"};
    return {"The air", "brittle", "dark and closed in"};
}

}  // namespace

std::string format_frequency(float lo_hz, float hi_hz) {
    const std::string lo = frequency_text(two_digits(lo_hz));
    const std::string hi = frequency_text(two_digits(hi_hz));
    // This test precedes the "below" one, so a span from 32 Hz to 15 kHz that meets both reads
    // "above 32 Hz". Both tests use the raw edges, not the rounded ones.
    if (hi_hz >= 15000.0f) return "above " + lo;
    if (lo_hz <= 32.0f) return "below " + hi;
    // With both edges on the same side of 1 kHz the unit is written once, as in "140–450 Hz";
    // otherwise each number keeps its own.
    if (lo_hz >= 1000.0f || hi_hz < 1000.0f) {
        const std::size_t unit = lo.rfind(' ');
        return lo.substr(0, unit) + "\u2013" + hi;
    }
    return lo + "\u2013" + hi;
}

ToneDeviation tone_runs(const MixTarget& target, std::span<const float> levels_db,
                        std::span<const float> centres_hz) {
    // The shortest input sets the band count, so the indexing below stays in bounds, and an empty
    // input gives an empty result.
    const std::size_t n = std::min({std::size_t{30}, target.tone.size(), levels_db.size(), centres_hz.size()});
    ToneDeviation d;
    d.dev.assign(n, 0.0f);
    d.sm.assign(n, 0.0f);
    std::vector<bool> usable(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const TargetRange& r = target.tone[i];
        // Unusable bands keep 0 in both dev and sm, so they can neither start nor extend a run. A
        // NaN level fails the comparison and is unusable too.
        usable[i] = centres_hz[i] >= 30.0f && centres_hz[i] <= target.top_hz && levels_db[i] > -70.0f &&
                    r.mid > -70.0f;
        if (usable[i]) d.dev[i] = deviation(levels_db[i], r);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (!usable[i]) continue;
        float sum = 0.0f;
        int count = 0;
        // Averages the band with its direct neighbours, clipped at both ends. Unusable neighbours
        // are left out instead of counting as 0, and count is at least 1 because band i itself is
        // usable.
        for (std::size_t j = i == 0 ? 0 : i - 1; j <= std::min(i + 1, n - 1); ++j)
            if (usable[j]) {
                sum += d.dev[j];
                ++count;
            }
        d.sm[i] = sum / static_cast<float>(count);
    }
    for (std::size_t i = 0; i < n; ++i) {
        // A run starts only at a band that is itself outside its range, not at one lifted by its
        // neighbour's average. From there it extends on the smoothed values alone, as long as they
        // stay at 1 dB or more with the same sign.
        if (!(std::abs(d.sm[i]) >= 1.0f) || d.dev[i] == 0.0f) continue;
        std::size_t last = i;
        while (last + 1 < n && std::abs(d.sm[last + 1]) >= 1.0f && (d.sm[last + 1] > 0.0f) == (d.sm[i] > 0.0f))
            ++last;
        d.runs.emplace_back(i, last);
        i = last;
    }
    return d;
}

// The runs index straight into the spans and target.tone, so pass the same target, levels and
// centres that tone_runs was given.
std::vector<AdviceItem> band_advice(const ToneDeviation& deviation, std::span<const float> levels_db,
                                    const MixTarget& target, std::span<const float> centres_hz, float k6) {
    std::vector<AdviceItem> out;
    for (auto [a, b] : deviation.runs) {
        const float nb = static_cast<float>(b - a + 1);
        float md = 0.0f, mo = 0.0f;
        for (std::size_t k = a; k <= b; ++k) {
            md += deviation.dev[k];
            mo += levels_db[k] - target.tone[k].mid;
        }
        md /= nb;
        mo /= nb;
        // md is the mean distance outside the range, mo the mean distance from its middle. Both
        // must be large enough: with a range of only 0.1 dB either side, a level 1.4 dB off the
        // middle has md 1.3 but is still skipped.
        if (std::abs(md) < 0.75f || std::abs(mo) < 1.5f) continue;
        // Moves from the outer band centres to the band edges: centres of 78.7 and 125 Hz give
        // about 70 to 140 Hz. The geometric mean of these edges then picks the region.
        const float lo = centres_hz[a] / k6, hi = centres_hz[b] * k6;
        const Region region = region_of(std::sqrt(static_cast<double>(lo) * hi));
        const std::string_view name = region.name;
        const bool above = md > 0.0f;
        const double amount = std::max(std::round(std::abs(static_cast<double>(mo))), 1.0);
        // Plural only for the three mids regions ("The bass sits").
        std::string text = std::string(name) + (name.ends_with("mids") ? " sit " : " sits ") + fixed_text(amount, 0) + " dB " +
                           (above ? "above" : "below") + " the target (" + format_frequency(lo, hi) +
                           "): sounds " + (above ? region.above : region.below) + " next to " + target.label + ".";
        // The square root lets wide runs rank higher without growing in proportion: three bands 2
        // dB outside score 3.46.
        out.push_back(item(std::move(text), std::sqrt(nb) * std::abs(md), above, AdviceKind::Tone, lo, hi));
    }
    return out;
}

// The rings are copied first because low_end_measures works on the copied balance and width. The
// MixState from LiveMix::state() holds spans into these arrays, so the LiveMix must outlive it.
LiveMix read_live_mix(const DelayBank& taps) {
    LiveMix live;
    taps.newest(mireth::ring_long_balance, live.balance_db);
    taps.newest(mireth::ring_long_width, live.side_to_mid_db);
    taps.newest(mireth::ring_long_correlation, live.correlation);
    const auto& centres = mireth::band_centres_hz();
    live.measures = low_end_measures(centres, live.balance_db, live.side_to_mid_db,
                                     taps.readout(mireth::slot_integrated), taps.readout(mireth::slot_true_peak),
                                     taps.readout(mireth::slot_range), taps.readout(mireth::slot_correlation));
    live.seconds = taps.readout(mireth::slot_seconds);
    live.moments = taps.readout(mireth::slot_moments);
    return live;
}

std::vector<AdviceItem> mix_advice(const MixTarget& target, const MixState& mix) {
    const double moments = std::isnan(mix.moments) ? 0.0 : std::max(std::floor(mix.moments), 0.0);
    // The count is floored, so 23.9 is still too few and 24 is the first that passes. The negated
    // test on seconds also stops NaN.
    if (!(mix.seconds >= 4.0) || moments <= 23.0)
        return {item("Play the mix for a while, ideally its loudest part: the comparison builds up as it plays.", 0.0f,
                     false, AdviceKind::Notice)};

    const auto& centres = mireth::band_centres_hz();
    const MixMeasures& m = mix.measures;
    const std::string& label = target.label;
    std::vector<AdviceItem> items = band_advice(tone_runs(target, mix.balance_db, centres), mix.balance_db, target,
                                                centres, k_band_edge);

    // A peak of exactly -1 dBTP passes. The loudness condition keeps silence from raising the
    // warning, and the score is the peak plus 4, so 0.34 scores 4.34.
    if (m.true_peak > -1.0 && m.lufs > -70.0)
        items.push_back(item("True peak reaches " + fixed_text(m.true_peak, 1, true) +
                                 " dBTP: with less than 1 dB of headroom it can clip once it is encoded for streaming.",
                             static_cast<float>(m.true_peak + 1.0 + 3.0), true, AdviceKind::TruePeak));

    if (mix.seconds >= 10.0 && m.lufs > -70.0) {
        const float v = static_cast<float>(m.lufs);
        const float d = deviation(v, target.lufs);
        if (std::abs(d) >= 1.0f) {
            // The threshold is measured from the edge of the range but the text from its middle:
            // -7 against -10 to -8 is 1 LU outside, yet reads "About 2 LU louder".
            const double n = std::max(std::round(std::abs(static_cast<double>(v) - target.lufs.mid)), 1.0);
            std::string head = "About " + fixed_text(n, 0) + " LU " + (d > 0 ? "louder" : "quieter") + " than " + label +
                               " (" + fixed_text(v, 0) + " against about " + fixed_text(target.lufs.mid, 0) +
                               " LUFS integrated)";
            items.push_back(item(d > 0 ? head + ": streaming services will turn it down, and the limiting it takes to "
                                                "get there can flatten the hits."
                                       : head + ".",
                                 0.8f * std::abs(d), d > 0, AdviceKind::Loudness));
        }
        // Peak to loudness means little before the integrated figure has settled.
        const float plr = static_cast<float>(m.plr);
        const float e = deviation(plr, target.plr);
        if (std::abs(e) >= 1.0f)
            items.push_back(item("Peaks stand " + fixed_text(plr, 0) + " dB over the average loudness, against about " +
                                     fixed_text(target.plr.mid, 0) + " for " + label +
                                     (e > 0 ? ": more open and dynamic, so it plays quieter at the same peak level."
                                            : ": more compressed and limited, which can flatten the hits."),
                                 0.7f * std::abs(e), e > 0, AdviceKind::Dynamics));
    }

    // Near mono takes the place of the range comparison, so there is at most one width item. A
    // target that is itself close to mono goes to the other branch.
    if (m.width_overall < -40.0 && target.width_overall.mid > -30.0f) {
        items.push_back(item("The mix is almost mono, where " + label +
                                 " are stereo: width comes from the arrangement (double-tracked parts, stereo "
                                 "effects, panning).",
                             3.0f, false, AdviceKind::Width));
    } else {
        const float d = deviation(static_cast<float>(m.width_overall), target.width_overall);
        if (std::abs(d) >= 1.5f)
            items.push_back(item(d > 0 ? "The stereo image is wider than " + label +
                                             " above 150 Hz: check how it holds up in mono."
                                       : "The stereo image is narrower than " + label + " above 150 Hz.",
                                 0.5f * std::abs(d), d > 0, AdviceKind::Width));
    }

    {
        const std::size_t n = std::min({centres.size(), mix.correlation.size(), mix.balance_db.size()});
        auto qualifies = [&](std::size_t k) {
            return centres[k] >= 100.0f && mix.correlation[k] < 0.0f && mix.balance_db[k] > -45.0f;
        };
        std::optional<std::pair<std::size_t, std::size_t>> best;
        float best_strength = 0.0f;
        // Walks the runs of qualifying bands and rates each by its lowest correlation. The strict
        // comparison keeps the earlier run on a tie.
        for (std::size_t k = 0; k < n; ++k) {
            if (!qualifies(k)) continue;
            std::size_t last = k;
            float strength = mix.correlation[k];
            while (last + 1 < n && qualifies(last + 1)) strength = std::min(strength, mix.correlation[++last]);
            if (!best || strength < best_strength) {
                best = std::pair{k, last};
                best_strength = strength;
            }
            k = last;
        }
        if (best) {
            const float lo = centres[best->first] / k_band_edge, hi = centres[best->second] * k_band_edge;
            items.push_back(item("Left and right work against each other at " + format_frequency(lo, hi) +
                                     ": those parts get quieter or drop out on mono speakers.",
                                 2.5f - 2.0f * best_strength, false, AdviceKind::Phase, lo, hi));
        }
    }

    // Both limits must be exceeded: with a range ending at -14, a value of -11 is exactly 3 dB
    // over and passes, while -10 gives a score of 2.4.
    if (m.low_side > -18.0 && static_cast<float>(m.low_side) > target.low_side.hi + 3.0f)
        items.push_back(item("There is stereo spread below 120 Hz, where " + label +
                                 " keep the low end in the centre: it gets uneven on club systems and in mono.",
                             (static_cast<float>(m.low_side) - target.low_side.hi) * 0.1f + 2.0f, true,
                             AdviceKind::LowStereo, 20.0f, 120.0f));

    // Thanks to this notice the returned list has at least one item.
    if (items.empty())
        return {item("Inside the range of " + label + " on tone, loudness, dynamics and width.", 0.0f, false,
                     AdviceKind::Notice)};
    // Stable, so equal scores keep the order in which the checks added them. The cut to five has
    // to follow the sort, or a strong late finding could be lost.
    std::stable_sort(items.begin(), items.end(),
                     [](const AdviceItem& a, const AdviceItem& b) { return a.score > b.score; });
    if (items.size() > 5) items.resize(5);
    return items;
}

}  // namespace quelvor::reference
