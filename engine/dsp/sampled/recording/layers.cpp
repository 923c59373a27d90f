/*
 * Groups notes into dynamic layers, spreads them over the keyboard, picks donors for slots without
 * a recording, and scores the result by remaking recorded notes from other ones. The caller takes
 * level_trend first and stores the corrected level_db in every note; plan_layers reads those
 * levels and writes each note's layer. Donor choice, the across-keys trial and the final check
 * then work on the same levels, and the last two exclude the note under test from its own donors.
 */
#include "dsp/sampled/recording/layers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "dsp/sampled/recording/listen/note_finding.h"
#include "dsp/sampled/recording/report.h"
#include "dsp/sampled/recording/shape/shape.h"

namespace quelvor {
namespace {

// A moved donor compared with the real note, both cut to `seconds`.
std::pair<std::vector<float>, std::vector<float>> invented_and_real(const std::vector<FoundNote>& notes, std::size_t i,
                                                                    std::size_t d, const ShapePlan& plan,
                                                                    double donor_seconds, float compare_seconds) {
    // Moving a donor up keeps more of it before reshaping: 12 semitones with 2.5 s keep 2 * 2.5 *
    // 48000 = 240000 frames. Moving down keeps the plain donor_seconds.
    const double shift = std::max(notes[i].note - notes[d].note, 0);
    const double keep = std::floor(std::exp2(shift / 12.0) * donor_seconds * 48000.0);
    const std::size_t limit = keep >= double(std::numeric_limits<std::size_t>::max()) ? std::numeric_limits<std::size_t>::max()
                                                                                      : std::size_t(std::max(keep, 0.0));
    AudioChannels cut;
    for (const auto& ch : notes[d].channels) cut.emplace_back(ch.begin(), ch.begin() + std::ptrdiff_t(std::min(limit, ch.size())));
    auto moved = reshape_to_note(notes[d], std::move(cut), notes[i].note, notes[i].level_db, plan);
    return {mix_to_mono(truncate_channels(moved, compare_seconds)), mix_to_mono(truncate_channels(notes[i].channels, compare_seconds))};
}

}  // namespace

// Decibels per semitone as the median slope over pairs at least 7 semitones apart, so a few odd
// notes barely move it: 48 at -20 dB and 60 at -23 dB add -3 / 12 = -0.25. Fewer than 5 different
// keys, or under 24 semitones between the outer ones, give 0, as soft and loud playing could pass
// for a trend.
float level_trend(const std::vector<FoundNote>& notes) {
    std::set<std::int32_t> keys;
    for (const auto& n : notes) keys.insert(n.note);
    if (keys.size() < 5 || *keys.rbegin() - *keys.begin() < 24) return 0.0f;
    std::vector<float> slopes;
    for (std::size_t i = 0; i < notes.size(); ++i)
        for (std::size_t j = i + 1; j < notes.size(); ++j)
            if (std::abs(notes[j].note - notes[i].note) >= 7)
                slopes.push_back((notes[j].heard_level_db - notes[i].heard_level_db) / float(notes[j].note - notes[i].note));
    if (slopes.empty()) return 0.0f;
    return std::min(std::max(percentile(slopes, 50.0f), -0.35f), 0.15f);
}

// Sorts notes into groups by marking or level, turns the groups into two or three layers, and
// gives each layer its velocities. Needs at least one note, with level_db set, and overwrites
// every note's layer.
ShapePlan plan_layers(std::vector<FoundNote>& notes, float trend) {
    std::vector<float> levels;  // per group
    std::vector<std::size_t> group(notes.size(), 0);
    const bool all_marked = std::all_of(notes.begin(), notes.end(), [](const FoundNote& n) { return n.given.has_value(); });
    if (all_marked) {
        std::vector<Dynamic> present;
        for (Dynamic d : {Dynamic::soft, Dynamic::medium, Dynamic::hard})
            if (std::any_of(notes.begin(), notes.end(), [&](const FoundNote& n) { return n.given == d; })) present.push_back(d);
        for (std::size_t g = 0; g < present.size(); ++g) {
            std::vector<float> v;
            for (std::size_t i = 0; i < notes.size(); ++i)
                if (notes[i].given == present[g]) group[i] = g, v.push_back(notes[i].level_db);
            float level = percentile(v, 50.0f);
            // Levels must rise from layer to layer, so a group marked louder but played no louder
            // is put 3 dB above the one before.
            if (g > 0) level = std::max(level, levels.back() + 3.0f);
            levels.push_back(level);
        }
    } else {
        float lo = std::numeric_limits<float>::infinity(), hi = -lo;
        for (const auto& n : notes)
            if (!std::isnan(n.level_db)) lo = std::min(lo, n.level_db), hi = std::max(hi, n.level_db);
        const float spread = hi - lo;
        // Under 5 dB all notes form one group. The negated test also sends a NaN spread here.
        if (!(spread >= 5.0f)) {
            std::vector<float> v;
            for (const auto& n : notes) v.push_back(n.level_db);
            levels = {percentile(v, 50.0f)};
        } else {
            const std::size_t w = spread < 11.0f ? 2 : 3;
            // Starting levels sit evenly inside the spread: lo -30 and hi -18 give w 3, step 2 and
            // levels -28, -24 and -20.
            const float step = spread / float(2 * w);
            for (std::size_t k = 0; k < w; ++k)
                levels.push_back((lo + step) + float(k) * ((hi - step) - (lo + step)) / float(w - 1));
            for (int round = 0; round < 12; ++round) {
                for (std::size_t i = 0; i < notes.size(); ++i) {
                    const float x = notes[i].level_db;
                    std::size_t best = std::fabs(x - levels[1]) < std::fabs(x - levels[0]) ? 1 : 0;
                    if (w == 3 && std::fabs(x - levels[2]) < std::fabs(x - levels[best])) best = 2;
                    group[i] = best;
                }
                for (std::size_t g = 0; g < w; ++g) {
                    float sum = 0.0f;
                    std::size_t count = 0;
                    for (std::size_t i = 0; i < notes.size(); ++i)
                        if (group[i] == g) sum += notes[i].level_db, ++count;
                    // An empty group keeps its level, so nothing is divided by zero and it can
                    // still win notes in a later round.
                    if (count) levels[g] = sum / float(count);
                }
            }
            // Groups left empty are dropped and the rest renumbered in order: notes at -26 and -8
            // start with levels -23, -17 and -11, the middle one gets no note, and group 2 becomes
            // 1.
            std::vector<float> kept;
            std::vector<std::size_t> renumber(w, 0);
            for (std::size_t g = 0; g < w; ++g)
                if (std::find(group.begin(), group.end(), g) != group.end()) renumber[g] = kept.size(), kept.push_back(levels[g]);
            for (auto& g : group) g = renumber[g];
            levels = std::move(kept);
        }
    }

    ShapePlan plan;
    plan.trend_db_per_semitone = trend;
    plan.dynamics = 1.0f;
    plan.across_keys = 0.0f;
    std::vector<std::size_t> layer_of(levels.size());
    if (levels.size() == 1) {
        // A single level is taken as the hardest playing, so the layers 11 and 5 dB below it are
        // the invented ones.
        plan.level_db = {levels[0] - 11.0f, levels[0] - 5.0f, levels[0]};
        plan.invented = {0, 1};
        layer_of = {2};
    } else if (levels.size() == 2 && levels[1] - levels[0] > 8.0f) {
        // With more than 8 dB between two groups, a layer is invented halfway.
        plan.level_db = {levels[0], (levels[0] + levels[1]) * 0.5f, levels[1]};
        plan.invented = {1};
        layer_of = {0, 2};
    } else {
        plan.level_db = levels;
        for (std::size_t g = 0; g < levels.size(); ++g) layer_of[g] = g;
    }
    for (std::size_t i = 0; i < notes.size(); ++i) notes[i].layer = layer_of[group[i]];

    const std::size_t n = plan.level_db.size();
    // Velocity 1 stands 6 dB under the softest layer and 127 at the hardest. Levels -31, -25 and
    // -20 give base -37 and span 17, so heard velocities 45, 90 and 127.
    const float base = plan.level_db[0] - 6.0f;
    const float span = std::max(plan.level_db.back() - base, 1.0f);
    for (float level : plan.level_db) {
        const double v = std::round(double(std::min(std::max((level - base) / span, 0.0f), 1.0f)) * 126.0 + 1.0);
        plan.heard_vel.push_back(std::uint8_t(std::clamp(v, 0.0, 255.0)));
    }
    std::vector<int> low(n);
    low[0] = 1;
    for (std::size_t k = 1; k < n; ++k) {
        // A border is midway between neighbouring heard velocities, rounded up: 45, 90 and 127
        // give lows of 1, 68 and 109, so ranges 1-67, 68-108 and 109-127. The two limits leave at
        // least one velocity for the layer below and for each layer from here up, even where heard
        // velocities coincide.
        int l = (int(plan.heard_vel[k - 1]) + int(plan.heard_vel[k]) + 1) / 2;
        l = std::max(l, low[k - 1] + 1);
        l = std::min(l, 128 - int(n - k));
        low[k] = l;
    }
    for (std::size_t k = 0; k < n; ++k)
        plan.vel.emplace_back(std::uint8_t(low[k]), std::uint8_t(k + 1 < n ? low[k + 1] - 1 : 127));
    return plan;
}

AcrossKeysChoice choose_across_keys(const std::vector<FoundNote>& notes, const ShapePlan& plan) {
    AcrossKeysChoice choice;
    for (float v : {0.0f, 1.0f, 2.0f}) {
        ShapePlan trial = plan;
        trial.across_keys = v;
        float sum = 0.0f;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            const auto donors = pick_donors(notes, notes[i].note, notes[i].level_db, 1, i);
            if (donors.empty()) continue;
            auto [made, real] = invented_and_real(notes, i, donors[0], trial, 2.5, 2.0f);
            sum += mel_distance(made, real);
        }
        choice.tried.emplace_back(v, notes.empty() ? 0.0f : sum / float(notes.size()));
    }
    float best_value = 0.0f, best_score = choice.tried[0].second;
    if (std::isnan(best_score) || std::isinf(best_score)) best_score = std::numeric_limits<float>::infinity();
    for (std::size_t k = 1; k < 3; ++k)
        if (choice.tried[k].second < best_score) best_value = choice.tried[k].first, best_score = choice.tried[k].second;
    // A value other than 0 has to win by at least 0.01: 0.500 against 0.495 stays at 0.
    choice.value = choice.tried[0].second - best_score >= 0.01f ? best_value : 0.0f;
    return choice;
}

// Maps keys from 5 below the lowest note to 5 above the highest, within 12 to 108, to their
// nearest root. Note 61 alone gives roots 57, 61 and 64 with keys 56-59, 60-62 and 63-66.
std::vector<KeyRange> plan_key_ranges(const std::vector<FoundNote>& notes) {
    std::set<std::int32_t> played;
    for (const auto& n : notes) played.insert(n.note);
    if (played.empty()) return {};
    const std::int32_t lowest = std::max(*played.begin() - 5, 12), highest = std::min(*played.rbegin() + 5, 108);
    std::vector<std::int32_t> roots(played.begin(), played.end());
    // Accepted keys join roots at once, so later candidates keep 3 semitones from them too.
    for (std::int32_t k = lowest + 1; k <= highest; ++k)
        if (std::all_of(roots.begin(), roots.end(), [&](std::int32_t r) { return std::abs(r - k) >= 3; })) roots.push_back(k);
    std::sort(roots.begin(), roots.end());
    std::vector<KeyRange> ranges;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        const std::int32_t low = i == 0 ? lowest : std::int32_t(std::floor((roots[i - 1] + roots[i]) / 2.0)) + 1;
        const std::int32_t high =
            std::min(i + 1 < roots.size() ? std::int32_t(std::floor((roots[i] + roots[i + 1]) / 2.0)) : highest, highest);
        // a played note far above the top key can leave a range with no key at all: it is not mapped
        if (low <= high) ranges.push_back({roots[i], low, high});
    }
    return ranges;
}

// Ranks notes by semitones plus a quarter per dB, so 4 dB off weighs as much as one key. The
// stable sort leaves ties in note order, which keeps rebuilds repeatable. An empty excluded
// removes nothing, since no index equals it.
std::vector<std::size_t> pick_donors(const std::vector<FoundNote>& notes, std::int32_t target_note, float target_level,
                                     std::size_t largest_count, std::optional<std::size_t> excluded) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (i != excluded) order.push_back(i);
    auto closeness = [&](std::size_t i) {
        return float(std::abs(notes[i].note - target_note)) + 0.25f * std::fabs(notes[i].level_db - target_level);
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return closeness(a) < closeness(b); });
    std::vector<std::size_t> taken;
    if (order.empty()) return taken;
    taken.push_back(order[0]);
    if (largest_count >= 2)
        for (std::size_t k = 1; k < order.size(); ++k) {
            const auto& c = notes[order[k]];
            // The second donor must add another pitch within 5 semitones of the target: for 60,
            // donors ranked 59, 59, 62 give 59 and 62.
            if (std::abs(c.note - target_note) <= 5 && c.note != notes[order[0]].note) {
                taken.push_back(order[k]);
                break;
            }
        }
    return taken;
}

// Three notes are the minimum, so leaving one out still leaves a donor and the [0] below is valid.
std::vector<json::Value> leave_one_out_check(const std::vector<FoundNote>& notes, const ShapePlan& plan) {
    std::vector<json::Value> entries;
    if (notes.size() < 3) return entries;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const std::size_t d = pick_donors(notes, notes[i].note, notes[i].level_db, 1, i)[0];
        auto [made, real] = invented_and_real(notes, i, d, plan, 4.0, 4.0f);
        const float mel = mel_distance(made, real);
        const std::size_t m = std::min(made.size(), real.size());
        const auto ea = level_envelope(std::span<const float>(made).first(m));
        const auto eb = level_envelope(std::span<const float>(real).first(m));
        double env = 0.0;
        // Levels under -80 dB count as -80, so tails at -90 and -120 dB differ by 0.
        for (std::size_t k = 0; k < ea.size(); ++k) env += std::fabs(double(std::max(ea[k], -80.0f)) - double(std::max(eb[k], -80.0f)));
        env = ea.empty() ? 0.0 : env / double(ea.size());
        // Both measures must pass: env 4 with mel 0.7 misses strong and is good.
        const char* grade = env < 5 && mel < 0.6f ? "strong" : env < 9 && mel < 1.0f ? "good" : "weak";
        entries.push_back(json::Value{{"note", notes[i].note},
                                      {"name", recording_note_name(notes[i].note)},
                                      {"layer", notes[i].layer},
                                      {"from", notes[d].note},
                                      {"far", std::abs(notes[d].note - notes[i].note)},
                                      {"mel", report_number(mel, 3)},
                                      {"env_db", report_number(float(env), 2)},
                                      {"grade", grade}});
    }
    return entries;
}

}  // namespace quelvor
