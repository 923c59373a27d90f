/*
 * Gives access to the parameter rows of the built-in catalogue: key to row, row to kind, and row
 * to the labels of its choices. The catalogue supplies keys, units and ranges, while the label
 * lists live here and are joined to rows by key. Table and key map are each set up once on first
 * use, and lookups only read them afterwards. Row numbers are positions in the catalogue's table.
 */
#include "dsp/vintrel/params.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "services/text/unicode_case.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

// In these lists a label's position is the parameter's value, so inserting or reordering entries
// changes what stored values mean. Code elsewhere also compares positions as numbers, such as mod
// sources 1 and 2 for the LFOs.
constexpr std::array voicing_labels = {"mono"sv, "duo"sv};
constexpr std::array priority_labels = {"last"sv, "low"sv, "high"sv};
constexpr std::array glide_mode_labels = {"always"sv, "legato"sv};
constexpr std::array glide_curve_labels = {"linear"sv, "exponential"sv};
constexpr std::array env_trigger_labels = {"retrigger"sv, "legato"sv};
// osc3_wave offers only the first six of these, so "variable" has to stay last.
constexpr std::array wave_labels = {"triangle"sv, "sharktooth"sv, "saw"sv, "square"sv, "wide_pulse"sv,
                                    "narrow_pulse"sv, "variable"sv};
constexpr std::array footage_labels = {"32"sv, "16"sv, "8"sv, "4"sv, "2"sv};
constexpr std::array sub_octave_labels = {"-1"sv, "-2"sv};
constexpr std::array sub_wave_labels = {"square"sv, "sine"sv};
constexpr std::array noise_labels = {"white"sv, "pink"sv};
constexpr std::array slope_labels = {"6"sv, "12"sv, "18"sv, "24"sv};
constexpr std::array keytrack_labels = {"off"sv, "third"sv, "two_thirds"sv, "full"sv};
constexpr std::array lfo_shape_labels = {"triangle"sv, "square"sv, "saw_up"sv,       "saw_down"sv,
                                         "sine"sv,     "sample_hold"sv, "smooth_random"sv};
// The delay uses the same positions, 0 to 13, to index its table of beat lengths, so the two must
// stay in step.
constexpr std::array sync_labels = {"off"sv, "4/1"sv,  "2/1"sv, "1/1"sv,  "1/2"sv,  "1/4d"sv,  "1/4"sv,
                                    "1/4t"sv, "1/8d"sv, "1/8"sv, "1/8t"sv, "1/16"sv, "1/16t"sv, "1/32"sv};
constexpr std::array src_labels = {"none"sv,     "lfo1"sv,  "lfo2"sv,     "osc3"sv,     "filter_env"sv, "amp_env"sv,
                                   "noise"sv,    "velocity"sv, "keytrack"sv, "modwheel"sv, "aftertouch"sv};
constexpr std::array dst_labels = {"none"sv, "pitch"sv, "osc2_pitch"sv, "cutoff"sv, "resonance"sv,
                                   "wave"sv, "pwm"sv,   "amp"sv,        "drive"sv};
constexpr std::array arp_mode_labels = {"up"sv, "down"sv, "up_down"sv, "order"sv, "random"sv};
// Arpeggio and sequencer rates have no "off", so their positions differ from those of the sync
// list.
constexpr std::array rate_labels = {"1/4"sv, "1/8d"sv, "1/8"sv, "1/8t"sv, "1/16"sv, "1/16t"sv, "1/32"sv};

template <std::size_t N>
constexpr std::span<const std::string_view> labels(const std::array<std::string_view, N>& a) {
    return {a.data(), N};
}

// `key` is a whole parameter key in the first table and a key's ending in the second.
struct ExactList {
    std::string_view key;
    std::span<const std::string_view> list;
};

// Exact keys first, so that osc3_wave and the sub rows are not taken by the endings.
constexpr std::array<ExactList, 15> exact_lists = {{
    {"slope", labels(slope_labels)},
    {"voicing", labels(voicing_labels)},
    {"priority", labels(priority_labels)},
    {"sub_wave", labels(sub_wave_labels)},
    {"keytrack", labels(keytrack_labels)},
    {"arp_mode", labels(arp_mode_labels)},
    {"arp_rate", labels(rate_labels)},
    {"seq_rate", labels(rate_labels)},
    {"osc3_wave", {wave_labels.data(), 6}},
    {"glide_mode", labels(glide_mode_labels)},
    {"sub_octave", labels(sub_octave_labels)},
    {"noise_type", labels(noise_labels)},
    {"delay_sync", labels(sync_labels)},
    {"glide_curve", labels(glide_curve_labels)},
    {"env_trigger", labels(env_trigger_labels)},
}};

// Consulted only when no exact key matches: osc1_wave and osc2_wave share one entry here, as do
// the two LFOs' shapes.
constexpr std::array<ExactList, 6> ending_lists = {{
    {"_wave", labels(wave_labels)},
    {"_octave", labels(footage_labels)},
    {"_shape", labels(lfo_shape_labels)},
    {"_sync", labels(sync_labels)},
    {"_src", labels(src_labels)},
    {"_dst", labels(dst_labels)},
}};

// A wrong row is a programming error, so it ends the program instead of returning a substitute.
[[noreturn]] void row_fault(std::size_t row) {
    std::fprintf(stderr, "quelvor: vintrel parameter row %s does not exist\n", std::to_string(row).c_str());
    std::abort();
}

}  // namespace

// The row count is checked once, before any index is used, so a catalogue of another size stops
// the program at first use rather than shifting values between parameters.
std::span<const ParamDescriptor> vintrel_param_table() {
    static const std::span<const ParamDescriptor> table = [] {
        const BuiltinDescriptor* row = find_builtin("vintrel");
        if (row == nullptr || row->params.size() != vintrel_param_count) {
            std::fprintf(stderr, "quelvor: the catalogue's vintrel row does not hold 195 parameters\n");
            std::abort();
        }
        return row->params;
    }();
    return table;
}

// The map's keys are views into the catalogue's own text, which must outlive the map. If a key
// occurred twice, emplace would keep the first row.
std::optional<std::size_t> vintrel_param_index(std::string_view key) {
    static const std::unordered_map<std::string_view, std::size_t> map = [] {
        std::unordered_map<std::string_view, std::size_t> m;
        m.reserve(vintrel_param_count);
        auto table = vintrel_param_table();
        for (std::size_t i = 0; i < table.size(); ++i) m.emplace(table[i].key, i);
        return m;
    }();
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// The kind comes from the unit text alone. A unit not named here makes the row continuous, so a
// new whole-number unit has to be added or its values will not be rounded.
VintrelKind vintrel_param_kind(std::size_t row) {
    auto table = vintrel_param_table();
    if (row >= table.size()) row_fault(row);
    std::string_view u = table[row].unit;
    if (u == "st" || u == "oct" || u == "steps") return VintrelKind::stepped;
    if (u == "bool") return VintrelKind::toggle;
    if (u == "enum") return VintrelKind::choice;
    return VintrelKind::continuous;
}

// The kind is tested first, so a row that is no choice gets no labels even if its key has a listed
// ending. A choice row found in neither table also gives nullopt.
std::optional<std::span<const std::string_view>> vintrel_param_choices(std::size_t row) {
    if (vintrel_param_kind(row) != VintrelKind::choice) return std::nullopt;
    std::string_view key = vintrel_param_table()[row].key;
    for (const ExactList& e : exact_lists)
        if (e.key == key) return e.list;
    for (const ExactList& e : ending_lists)
        if (key.ends_with(e.key)) return e.list;
    return std::nullopt;
}

// Reduces text to a form for comparing, so both sides must pass through here: "Two Thirds" and
// "two_thirds" both become "twothirds". Lowercasing comes first because the filter drops capitals.
// Minus and slash are kept since labels such as "-1" and "1/4" depend on them.
std::string vintrel_match_key(std::string_view text) {
    std::string lower = unicode_lowercase(text);
    std::string out;
    out.reserve(lower.size());
    for (char ch : lower)
        if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '/') out.push_back(ch);
    return out;
}

// The row must be valid, since it is read here before the kind lookup checks it. Every kind but
// continuous is rounded after the clamp: in a range of 0 to 6, 7.4 gives 6 and 2.5 gives 3.
double vintrel_clamp_value(std::size_t row, double value) noexcept {
    const ParamDescriptor& d = vintrel_param_table()[row];
    double v = std::clamp(value, d.min, d.max);
    if (vintrel_param_kind(row) != VintrelKind::continuous) v = std::round(v);
    return v;
}

}  // namespace quelvor
