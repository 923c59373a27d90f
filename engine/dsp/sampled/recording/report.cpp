/*
 * Turns the results of listening to a recording into the JSON values, counts and advice of a build
 * report. The functions keep no state between calls: each takes finished records and returns a new
 * value. Numbers pass through report_number, so rounding and the null for non-finite values are
 * the same wherever it is used. recording_tips looks at the notes and takes as a whole and appends
 * its advice in a fixed order, which callers see as the order of the list.
 */
#include "dsp/sampled/recording/report.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace quelvor {
namespace {

json::Value tip(const char* kind, std::string text) { return json::Value{{"kind", kind}, {"text", std::move(text)}}; }

// Carries the plural s as well as the verb, so it is glued straight onto the noun: "1 note" + "
// was", "3 sound" + "s were".
std::string were(std::size_t n) { return n == 1 ? " was" : "s were"; }

// Tolerates odd shapes: anything but a list counts as 0, and entries that aren't objects, lack the
// key or hold a non-string there are passed over.
std::uint64_t count_text(const json::Value& list, std::string_view key, std::string_view text) {
    if (!list.is_array()) return 0;
    std::uint64_t n = 0;
    for (const auto& e : list) {
        const json::Value* v = e.is_object() ? json::member(e, key) : nullptr;
        if (v && v->is_string() && v->get_ref<const std::string&>() == text) ++n;
    }
    return n;
}

}  // namespace

// A decimals value other than 1 or 2 is treated as 3. Halves round away from zero: 3.25 with one
// decimal becomes 32.5, then 33, then 3.3f, and widening that float to double gives
// 3.299999952316284 in the text.
json::Value report_number(float x, int decimals) {
    if (!std::isfinite(x)) return nullptr;
    const float scale = decimals == 1 ? 10.0f : decimals == 2 ? 100.0f : 1000.0f;
    const float r = std::round(x * scale) / scale;
    // A finite but huge x can overflow when multiplied by the scale, so the result is tested
    // again.
    if (!std::isfinite(r)) return nullptr;
    return double(r);
}

// A layer without a name gets an empty dynamic instead of an out-of-range read. Takes are counted
// from 0 in memory and from 1 in the report.
json::Value report_notes_json(const std::vector<FoundNote>& notes, const std::vector<std::string>& layer_names) {
    json::Value out = json::Value::array();
    for (const auto& n : notes)
        out.push_back(json::Value{{"note", n.note},
                                  {"name", recording_note_name(n.note)},
                                  {"cents", report_number(n.cents, 1)},
                                  {"dynamic", n.layer < layer_names.size() ? layer_names[n.layer] : std::string()},
                                  {"layer", n.layer},
                                  {"level_db", report_number(n.level_db, 1)},
                                  {"secs", report_number(n.secs, 2)},
                                  {"held", n.held},
                                  {"ends", n.ends},
                                  {"take", n.take + 1},
                                  {"at", report_number(n.at, 2)}});
    return out;
}

json::Value recording_tips(const std::vector<FoundNote>& notes, const std::vector<Listening>& takes,
                           std::size_t invented_layers) {
    json::Value tips = json::Value::array();
    // The set sorts the keys and drops repeats, so neighbours in it are neighbouring recorded keys
    // whatever order they were played in.
    std::set<std::int32_t> keys;
    for (const auto& n : notes) keys.insert(n.note);
    std::vector<std::pair<std::int32_t, std::int32_t>> gaps;
    for (auto it = keys.begin(); it != keys.end() && std::next(it) != keys.end(); ++it)
        if (*std::next(it) - *it >= 8) gaps.emplace_back(*it, *std::next(it));
    // Widest gap first. The sort has to be stable so that gaps of equal width stay in ascending
    // key order; at most two are then reported.
    std::stable_sort(gaps.begin(), gaps.end(), [](auto x, auto y) { return x.second - x.first > y.second - y.first; });
    for (std::size_t g = 0; g < std::min<std::size_t>(gaps.size(), 2); ++g) {
        const auto [a, b] = gaps[g];
        // Integer division rounds an uneven middle down: 60 and 68 give 64, and so do 60 and 69.
        const std::int32_t mid = (a + b) / 2;
        json::Value t = tip("gap", "Play a note around " + recording_note_name(mid) + ". Nothing was recorded between " +
                                       recording_note_name(a) + " and " + recording_note_name(b) + ".");
        t["note"] = mid;
        tips.push_back(std::move(t));
    }
    if (invented_layers == 2)
        tips.push_back(tip("dynamics", "Every note was about the same loudness. Play a few softly and a few hard so soft and loud playing sound different."));
    // Looks for two notes with the same key and the same layer; the flag in both loop conditions
    // ends the search at the first pair. The same key in two different layers is not a repeat.
    bool repeated = false;
    for (std::size_t i = 0; i < notes.size() && !repeated; ++i)
        for (std::size_t j = i + 1; j < notes.size() && !repeated; ++j)
            repeated = notes[i].note == notes[j].note && notes[i].layer == notes[j].layer;
    if (!repeated)
        tips.push_back(tip("repeats", "Repeat a note or two the same way. Repeats become natural variations, so fast runs don't sound mechanical."));
    // Written as "not shorter than 1 s" so that a NaN length counts as long. With no notes at all,
    // nothing is long and the tip is given.
    if (!std::any_of(notes.begin(), notes.end(), [](const FoundNote& n) { return !(n.secs < 1.0f); }))
        tips.push_back(tip("length", "The notes are short. Hold a few for two seconds or more so long notes can ring."));
    if (std::any_of(notes.begin(), notes.end(), [](const FoundNote& n) { return n.reattacks; }))
        tips.push_back(tip("effects", "It sounds like there is an echo or tremolo on the sound. Record it dry and add effects afterwards."));
    if (std::any_of(takes.begin(), takes.end(), [](const Listening& l) { return l.floor_db > -50.0f; }))
        tips.push_back(tip("noise", "There is background noise under the notes. A quieter room or a closer mic will sound cleaner."));
    if (std::any_of(takes.begin(), takes.end(), [](const Listening& l) { return l.clipped; }))
        tips.push_back(tip("clip", "The recording clipped. Turn the input down and record again."));
    // The absolute value counts flat and sharp notes alike, and exactly 25 cents is still in tune.
    const std::size_t off = std::size_t(std::count_if(notes.begin(), notes.end(), [](const FoundNote& n) { return std::fabs(n.cents) > 25.0f; }));
    if (off > 0)
        tips.push_back(tip("tuning", std::to_string(off) + " note" + were(off) + " more than a quarter-semitone out of tune and corrected."));
    std::size_t unclear = 0;
    for (const auto& l : takes) unclear += l.unclear_at.size();
    if (unclear > 0)
        tips.push_back(tip("skipped", std::to_string(unclear) + " sound" + were(unclear) + " left out for not being a single clear note."));
    return tips;
}

std::vector<float> round_tenths_list(const std::vector<float>& values) {
    std::vector<float> out;
    for (float v : values) out.push_back(std::round(v * 10.0f) / 10.0f);
    return out;
}

json::Value velocity_ranges_json(const std::vector<std::pair<std::uint8_t, std::uint8_t>>& ranges) {
    json::Value out = json::Value::array();
    for (auto [lo, hi] : ranges) out.push_back(json::Value::array({lo, hi}));
    return out;
}

// Indices past the end of the names are dropped, so the result can be shorter than the input.
std::vector<std::string> pick_layer_names(const std::vector<std::uint64_t>& layers, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (auto l : layers)
        if (l < names.size()) out.push_back(names[l]);
    return out;
}

// The first number of a pair keeps its full precision while the second is rounded to three
// decimals; either becomes null when it isn't finite.
json::Value tried_pairs_json(const std::vector<std::pair<float, float>>& tried) {
    json::Value out = json::Value::array();
    for (auto [v, d] : tried)
        out.push_back(json::Value::array({std::isfinite(v) ? json::Value(double(v)) : json::Value(nullptr), report_number(d, 3)}));
    return out;
}

// Counts entries zone by zone, so a sample listed in two zones counts twice.
std::uint64_t count_zone_samples(const std::vector<Zone>& zones) {
    std::uint64_t n = 0;
    for (const auto& z : zones)
        for (const auto& l : z.layers) n += l.rr.size();
    return n;
}

std::uint64_t count_keymap_how(const json::Value& keymap, std::string_view how) { return count_text(keymap, "how", how); }
std::uint64_t count_check_grade(const json::Value& check, std::string_view grade) { return count_text(check, "grade", grade); }

std::string to_pretty_json(const json::Value& value) { return json::write_pretty(value); }

// Counts other than 2 and 3 get numbered names starting at "layer1"; 0 gives an empty list.
std::vector<std::string> layer_names_for(std::size_t layers) {
    if (layers == 2) return {"soft", "hard"};
    if (layers == 3) return {"soft", "medium", "hard"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < layers; ++i) names.push_back("layer" + std::to_string(i + 1));
    return names;
}

}  // namespace quelvor
