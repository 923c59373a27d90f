/*
 * Turns one command into a switched-on EQ band in the context's parameters. Arguments are checked
 * first, then parameters in an older layout are rebuilt in the current one, and then the first
 * band that is off is filled. The command's values go through a setter that limits each field, and
 * the answer is read back from the map, so it shows what was stored rather than what was sent.
 * Nothing is kept between calls.
 */
#include "commands/eq/eq_command.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "dsp/common/smoothed_param.h"
#include "dsp/eq/eq_band.h"

namespace quelvor {

namespace {

struct NameRow {
    std::string_view name;
    int value;
};

// Matched after fold_type, so a name here must be lower-case letters and digits only; an alias
// with a hyphen could never match. The value is an index into k_eq_type_names.
constexpr NameRow k_type_aliases[] = {
    {"bell", 0},    {"peak", 0},  {"peaking", 0}, {"ls", 1},       {"lowshelf", 1}, {"hs", 2},        {"highshelf", 2},
    {"hp", 3},      {"hpf", 3},   {"lowcut", 3},  {"highpass", 3}, {"lp", 4},       {"lpf", 4},       {"highcut", 4},
    {"lowpass", 4}, {"notch", 5}, {"bp", 6},      {"bandpass", 6}, {"tilt", 7},     {"tiltshelf", 7},
};

// Matched after fold_place, which only lowers case. The value is an index into k_eq_place_names.
constexpr NameRow k_place_aliases[] = {
    {"st", 0}, {"both", 0}, {"stereo", 0}, {"l", 1},      {"left", 1}, {"r", 2},    {"right", 2},
    {"m", 3},  {"mid", 3},  {"center", 3}, {"centre", 3}, {"s", 4},    {"side", 4}, {"sides", 4},
};

std::string joined(std::span<const std::string_view> names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += names[i];
    }
    return out;
}

int rounded_choice(double v, int hi) { return param_choice(v, 0, hi); }

// A named choice: absent or null gives 0; a number is rounded and limited; a
// text is folded by `fold` and looked up.
struct ChoiceRead {
    int value = 0;
    std::string error;
};

// Success is an empty error text. On failure the value stays 0, itself a valid choice, so callers
// must test the error before using it.
template <class Fold>
ChoiceRead read_choice(const json::Value& args, std::string_view key, int hi, std::span<const NameRow> aliases,
                       std::span<const std::string_view> answer_names, std::string_view what, Fold fold) {
    ChoiceRead out;
    const json::Value* v = json::member(args, key);
    if (v == nullptr || v->is_null()) return out;
    if (v->is_number()) {
        out.value = rounded_choice(json::as_f64(*v).value_or(0.0), hi);
        return out;
    }
    if (!v->is_string()) {
        out.error = "'" + std::string(key) + "' must be a name";
        return out;
    }
    // The dereference relies on the string check just above.
    std::string_view sent = *json::as_string(*v);
    std::string folded = fold(sent);
    for (const NameRow& row : aliases)
        if (row.name == folded) {
            out.value = row.value;
            return out;
        }
    // Quotes the text as sent, not its folded form, and lists the answer names rather than the
    // aliases.
    out.error = "unknown " + std::string(what) + " '" + std::string(sent) + "'. Use one of: " + joined(answer_names);
    return out;
}

// Drops everything but ASCII letters and digits, so "Low-Cut" and "low cut" both become "lowcut".
// The unsigned char keeps bytes above 127 from turning negative; they are dropped as well.
std::string fold_type(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += static_cast<char>(c);
    }
    return out;
}

// Keeps spaces and punctuation, so "Mid" is found but "mid " is an unknown placement.
std::string fold_place(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A value of the wrong kind counts as absent: a gain of "3" as text silently gives the fallback,
// while a bad 'freq' is refused by the caller.
double number_or(const json::Value& args, std::string_view key, double fallback) {
    const json::Value* v = json::member(args, key);
    if (v == nullptr || !v->is_number()) return fallback;
    return json::as_f64(*v).value_or(fallback);
}

// A missing frequency falls back per band, other fields per field. The band is zero-based and must
// be below k_eq_bands, because it indexes the default table.
double band_value(const ParamMap& params, int band, int field) {
    auto it = params.find(eq_band_key(band, field).view());
    if (it != params.end()) return it->second;
    return field == k_eq_freq ? k_eq_default_freqs[band] : k_eq_field_rows[field].default_value;
}

// JSON has no form for NaN or infinity.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

constexpr std::string_view k_old_keys[] = {"hp_on",   "hp_freq", "ls_gain", "ls_freq",
                                           "hs_gain", "hs_freq", "lp_on",   "lp_freq"};

double old_or(const ParamMap& old, const std::string& key, double fallback) {
    auto it = old.find(key);
    return it == old.end() ? fallback : it->second;
}

}  // namespace

// 0.7071067811865476 is 1/sqrt(2). Types not listed, the bell among them, get 1.
double eq_default_q(int type) noexcept {
    switch (type) {
        case k_eq_low_shelf:
        case k_eq_high_shelf:
        case k_eq_low_cut:
        case k_eq_high_cut:
            return 0.7071067811865476;
        case k_eq_notch:
            return 4.0;
        case k_eq_tilt:
            return 0.5;
        default:
            return 1.0;
    }
}

// Brings a value into the form its field allows before storing it. Switches become exactly 0 or 1,
// with NaN counting as off; type and placement are rounded, so 2.5 becomes 3.
void set_eq_band_field(ParamMap& params, int band, int field, double value) {
    switch (field) {
        case k_eq_on:
        case k_eq_bypass:
            value = value > 0.5 ? 1.0 : 0.0;
            break;
        case k_eq_type:
        case k_eq_place:
            if (!std::isnan(value)) value = std::round(value);
            break;
        case k_eq_slope:
            value = snap_eq_slope(value);
            break;
        default:
            break;
    }
    const EqFieldRow& row = k_eq_field_rows[field];
    // Comes after rounding and snapping, so the stored value is within the field's range whatever
    // those steps gave. An infinite gain ends at a limit.
    value = std::clamp(value, row.min, row.max);  // NaN stays NaN and reads back as null
    params.insert_or_assign(std::string(eq_band_key(band, field).view()), value);
}

// Writes every field except the on switch, which keeps its value; callers set it themselves
// afterwards.
void reset_eq_band(ParamMap& params, int band, int type, double freq) {
    set_eq_band_field(params, band, k_eq_type, type);
    set_eq_band_field(params, band, k_eq_freq, freq);
    set_eq_band_field(params, band, k_eq_gain, 0.0);
    set_eq_band_field(params, band, k_eq_q, eq_default_q(type));
    set_eq_band_field(params, band, k_eq_slope, 12.0);
    set_eq_band_field(params, band, k_eq_place, 0.0);
    set_eq_band_field(params, band, k_eq_dyn_thresh, -30.0);
    set_eq_band_field(params, band, k_eq_dyn_range, 0.0);
    set_eq_band_field(params, band, k_eq_bypass, 0.0);
}

// Either sign is enough: no "b1_on" at all, or a single leftover key of the old fixed filters. An
// empty map therefore counts as old and gets filled with defaults.
bool eq_needs_migration(const ParamMap& params) {
    if (params.find(std::string_view("b1_on")) == params.end()) return true;
    for (std::string_view k : k_old_keys)
        if (params.find(k) != params.end()) return true;
    return false;
}

// Reads only from the copy and writes only to the new map, so resetting a band cannot destroy an
// old value still needed. First all current keys are copied or defaulted, then old-style bands and
// filters overwrite their places.
void migrate_eq_params(ParamMap& params) {
    const ParamMap old = params;
    ParamMap fresh;
    for (int b = 0; b < k_eq_bands; ++b)
        for (int f = 0; f < k_eq_band_fields; ++f) {
            std::string key(eq_band_key(b, f).view());
            double def = f == k_eq_freq ? k_eq_default_freqs[b] : k_eq_field_rows[f].default_value;
            auto it = old.find(key);
            fresh.insert_or_assign(key, it == old.end() ? def : it->second);
        }
    const std::pair<std::string_view, double> globals[] = {
        {"output_db", 0.0}, {"auto_gain", 0.0}, {"scale", 1.0}, {"solo_band", 0.0}};
    for (auto [key, def] : globals) {
        auto it = old.find(key);
        fresh.insert_or_assign(std::string(key), it == old.end() ? def : it->second);
    }
    // Without "b1_on" the first three bands had no switch, so it is derived from the gain: -3 dB
    // turns the band on, 0 leaves it off.
    if (old.find(std::string_view("b1_on")) == old.end()) {
        for (int b = 0; b < 3; ++b) {
            std::string prefix = "b" + std::to_string(b + 1);
            double gain = old_or(old, prefix + "_gain", 0.0);
            double freq = old_or(old, prefix + "_freq", k_eq_default_freqs[b]);
            double q = old_or(old, prefix + "_q", 1.0);
            // The reset sets gain and Q to defaults, so the old ones must be written after it.
            reset_eq_band(fresh, b, k_eq_bell, freq);
            set_eq_band_field(fresh, b, k_eq_gain, gain);
            set_eq_band_field(fresh, b, k_eq_q, q);
            set_eq_band_field(fresh, b, k_eq_on, std::fabs(gain) > 0.01 ? 1.0 : 0.0);
        }
    }
    struct OldFilter {
        std::string_view prefix;
        int band;
        int type;
        double freq;
        std::string_view keys[2];
    };
    const OldFilter filters[] = {
        {"hp", 3, k_eq_low_cut, 80.0, {"hp_on", "hp_freq"}},
        {"ls", 4, k_eq_low_shelf, 120.0, {"ls_gain", "ls_freq"}},
        {"hs", 5, k_eq_high_shelf, 8000.0, {"hs_gain", "hs_freq"}},
        {"lp", 6, k_eq_high_cut, 18000.0, {"lp_on", "lp_freq"}},
    };
    // Each old filter moves to a fixed band, index 3 to 6, replacing what the copy put there. With
    // "ls_gain" = 3 and no "ls_freq", index 4 becomes a low shelf at 120 Hz with 3 dB, switched
    // on.
    for (const OldFilter& f : filters) {
        // One of the two keys is enough to move a filter; with neither, the band keeps its copied
        // or default values.
        if (old.find(f.keys[0]) == old.end() && old.find(f.keys[1]) == old.end()) continue;
        std::string prefix(f.prefix);
        double freq = old_or(old, prefix + "_freq", f.freq);
        reset_eq_band(fresh, f.band, f.type, freq);
        if (f.type == k_eq_low_shelf || f.type == k_eq_high_shelf) {
            double gain = old_or(old, prefix + "_gain", 0.0);
            set_eq_band_field(fresh, f.band, k_eq_gain, gain);
            set_eq_band_field(fresh, f.band, k_eq_on, std::fabs(gain) > 0.01 ? 1.0 : 0.0);
        } else {
            // Cuts have no gain to judge by, so the old switch decides. A lone "hp_freq" gives a
            // low cut that is off.
            set_eq_band_field(fresh, f.band, k_eq_on, old_or(old, prefix + "_on", 0.0));
        }
    }
    // Keys that were not carried over vanish here, the old filter keys among them, so they cannot
    // trigger another migration.
    params = std::move(fresh);
}

// All arguments are checked before the context is touched, so a refused argument leaves the
// parameters as they were. Type errors are reported before placement errors, and those before a
// missing frequency.
CommandOutcome eq_band_add(CommandContext& ctx, const json::Value& args) {
    static const std::string missing_freq = "missing number 'freq'";
    if (!args.is_object()) return CommandOutcome::error(missing_freq);
    ChoiceRead type = read_choice(args, "type", 7, k_type_aliases, k_eq_type_names, "band type", fold_type);
    if (!type.error.empty()) return CommandOutcome::error(type.error);
    ChoiceRead place = read_choice(args, "place", 4, k_place_aliases, k_eq_place_names, "placement", fold_place);
    if (!place.error.empty()) return CommandOutcome::error(place.error);
    const json::Value* freq_v = json::member(args, "freq");
    if (freq_v == nullptr || !freq_v->is_number()) return CommandOutcome::error(missing_freq);
    const double freq = json::as_f64(*freq_v).value_or(0.0);
    const double gain = number_or(args, "gain", 0.0);
    // Needs the type read above, since the default Q depends on it: a notch without 'q' gets 4.
    const double q = number_or(args, "q", eq_default_q(type.value));
    const double slope = number_or(args, "slope", 12.0);
    const double dyn_thresh = number_or(args, "dyn_thresh", -30.0);
    const double dyn_range = number_or(args, "dyn_range", 0.0);

    if (eq_needs_migration(ctx.params)) migrate_eq_params(ctx.params);
    int band = -1;
    // Stops at the lowest free band. With the first two on, index 2 is taken and the answer says
    // band 3, prefix "b3".
    for (int b = 0; b < k_eq_bands && band < 0; ++b)
        if (band_value(ctx.params, b, k_eq_on) < 0.5) band = b;
    // Must return before the writes, as -1 is no valid band. The 24 in the text is fixed and has
    // to follow k_eq_bands.
    if (band < 0) return CommandOutcome::error("all 24 EQ bands are in use \u2014 turn one off first (bN_on = 0)");

    ParamMap& p = ctx.params;
    // A band that is off keeps values from earlier use, so every field is written, including
    // bypass, which would otherwise carry over.
    set_eq_band_field(p, band, k_eq_type, type.value);
    set_eq_band_field(p, band, k_eq_freq, freq);
    set_eq_band_field(p, band, k_eq_gain, gain);
    set_eq_band_field(p, band, k_eq_q, q);
    set_eq_band_field(p, band, k_eq_slope, slope);
    set_eq_band_field(p, band, k_eq_place, place.value);
    set_eq_band_field(p, band, k_eq_dyn_thresh, dyn_thresh);
    set_eq_band_field(p, band, k_eq_dyn_range, dyn_range);
    set_eq_band_field(p, band, k_eq_bypass, 0.0);
    set_eq_band_field(p, band, k_eq_on, 1.0);

    json::Value answer = json::Value::object();
    answer["band"] = band + 1;
    answer["prefix"] = "b" + std::to_string(band + 1);
    answer["plugin"] = ctx.origin;
    // The stored number is limited again before it indexes the name table.
    answer["type"] = std::string(k_eq_type_names[param_choice(band_value(p, band, k_eq_type), 0, 7)]);
    answer["place"] = std::string(k_eq_place_names[param_choice(band_value(p, band, k_eq_place), 0, 4)]);
    answer["freq"] = finite_or_null(band_value(p, band, k_eq_freq));
    answer["gain"] = finite_or_null(band_value(p, band, k_eq_gain));
    answer["q"] = finite_or_null(band_value(p, band, k_eq_q));
    answer["slope"] = finite_or_null(band_value(p, band, k_eq_slope));
    answer["dyn_thresh"] = finite_or_null(band_value(p, band, k_eq_dyn_thresh));
    answer["dyn_range"] = finite_or_null(band_value(p, band, k_eq_dyn_range));
    return CommandOutcome::reply(std::move(answer));
}

// Checks the built-in itself although its chain row is bound to "eq", so a direct call behaves the
// same.
CommandOutcome eq_command(std::string_view name, const json::Value& args, CommandContext& ctx) {
    if (ctx.builtin != "eq" || name != "eq_band_add") return CommandOutcome::not_handled();
    return eq_band_add(ctx, args);
}

}  // namespace quelvor
