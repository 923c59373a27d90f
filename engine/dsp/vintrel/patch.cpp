/*
 * Turns names, value texts and JSON routes into row values of a patch, with the parameter table as
 * the source of keys, ranges and labels. A text goes through parse_vintrel_value, which hands
 * choice rows to vintrel_choice_index; there it is normalised, run through the aliases and matched
 * against the labels. Numbers enter a patch through merge_vintrel_params, which clamps them, or as
 * a route through set_vintrel_mod_row, which picks one of six slots. Parsing does not clamp, so a
 * parsed value still needs the merge. No state is kept between calls.
 */
#include "dsp/vintrel/patch.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vintrel/params.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// The hint used when no key comes close. patch_test.cpp spells out the same words, so both change
// together.
constexpr std::string_view sections_text =
    "osc1-3_*, osc2_sync, osc3_lfo, sub_*, noise_type, mix_*, feedback, cutoff, resonance, slope, drive, keytrack, "
    "env_amount, fenv_*, aenv_*, lfo1-2_*, mod1-6_*, glide_*, voicing, arp_*, seq_*, out_drive, delay_*, spring_*";

std::string remove_chars(std::string s, std::string_view chars) {
    std::erase_if(s, [&](char c) { return chars.find(c) != std::string_view::npos; });
    return s;
}

// "from" is compared with text that is already lower-cased and stripped, so an entry with a
// capital, space or underscore would never match. "to" has to equal a label in that same stripped
// form: "twothirds" stands for two_thirds.
struct Alias {
    std::string_view from, to;
};

// Canonical forms after normalising; rows with conditions are handled in code.
constexpr Alias plain_aliases[] = {
    {"13", "third"},          {"1/3", "third"},           {"onethird", "third"},     {"23", "twothirds"},
    {"2/3", "twothirds"},     {"twothirds", "twothirds"}, {"smooth", "smoothrandom"}, {"rampdown", "sawdown"},
    {"tri", "triangle"},      {"shark", "sharktooth"},    {"trisaw", "sharktooth"},  {"sharktoothwave", "sharktooth"},
    {"wide", "widepulse"},    {"pulse", "widepulse"},     {"narrow", "narrowpulse"}, {"pw", "pwm"},
    {"pulsewidth", "pwm"},    {"mw", "modwheel"},         {"mod", "modwheel"},       {"wheel", "modwheel"},
    {"at", "aftertouch"},     {"pressure", "aftertouch"}, {"vel", "velocity"},       {"fenv", "filterenv"},
    {"contour", "filterenv"}, {"filterenv", "filterenv"}, {"filterenvelope", "filterenv"}, {"aenv", "ampenv"},
    {"ampenv", "ampenv"},     {"loudness", "ampenv"},     {"ampenvelope", "ampenv"}, {"osc2", "osc2pitch"},
    {"osc2pitch", "osc2pitch"}, {"cut", "cutoff"},        {"filter", "cutoff"},      {"res", "resonance"},
    {"emphasis", "resonance"}, {"vca", "amp"},            {"level", "amp"},          {"volume", "amp"},
    {"shape", "wave"},        {"waveform", "wave"},       {"6db", "6"},              {"1pole", "6"},
    {"12db", "12"},           {"2pole", "12"},            {"18db", "18"},            {"3pole", "18"},
    {"24db", "24"},           {"4pole", "24"},            {"exp", "exponential"},    {"lin", "linear"},
    {"para", "duo"},          {"duophonic", "duo"},       {"paraphonic", "duo"},     {"updown", "updown"},
    {"pingpong", "updown"},   {"played", "order"},        {"asplayed", "order"},     {"lowest", "low"},
    {"highest", "high"},
};

// Words whose meaning depends on the row come before the shared table, because the first hit
// returns. "ramp" is sawup on an LFO but saw on an oscillator, "random" is samplehold on an LFO
// but stays itself for arp_mode, and "1" on keytrack means full, not index 1. An unknown word
// passes through unchanged and is refused later.
std::string canonical(std::string_view key, std::string t) {
    const bool keytrack = key == "keytrack";
    const bool lfo = key.starts_with("lfo");
    if (keytrack && (t == "1" || t == "100" || t == "on")) return "full";
    if (keytrack && t == "0") return "off";
    if (t == "key" || t == "kbd") return keytrack ? "full" : "keytrack";
    if (lfo && (t == "sh" || t == "random" || t == "samplehold" || t == "sampleandhold")) return "samplehold";
    if (t == "ramp" || t == "sawtooth") return lfo ? "sawup" : "saw";
    if (key.ends_with("_wave") && (t == "var" || t == "pwm" || t == "morph")) return "variable";
    if (key.ends_with("_sync") && (t == "free" || t == "none")) return "off";
    for (const Alias& a : plain_aliases)
        if (a.from == t) return std::string(a.to);
    return t;
}

std::string join_labels(std::span<const std::string_view> labels) {
    std::string out;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (i) out += ", ";
        out += labels[i];
    }
    return out;
}

// Decimal number with optional sign, fraction and exponent (and inf/nan).
std::optional<double> read_number(std::string_view text) { return read_vasp_number(text); }

}  // namespace

// The row is not checked and has to be below 195. A stored value comes back as it is, without
// clamping.
double vintrel_patch_value(const ParamMap& patch, std::size_t row) {
    const ParamDescriptor& d = vintrel_param_table()[row];
    auto it = patch.find(d.key);
    return it == patch.end() ? d.default_value : it->second;
}

VintrelPatch vintrel_default_params() {
    VintrelPatch p;
    for (const ParamDescriptor& d : vintrel_param_table()) p.emplace(std::string(d.key), d.default_value);
    return p;
}

ParamMap vintrel_known_params(const ParamMap& values) {
    ParamMap out;
    // Walking the table instead of the input is what drops unknown keys.
    for (const ParamDescriptor& d : vintrel_param_table()) {
        auto it = values.find(d.key);
        // Written as a negated "within" test so that a NaN, for which each comparison is false,
        // counts as different and is kept.
        if (it != values.end() && !(std::fabs(it->second - d.default_value) <= 1e-9)) out.emplace(std::string(d.key), it->second);
    }
    return out;
}

std::string vintrel_unknown_param_message(std::string_view name) {
    auto table = vintrel_param_table();
    std::vector<std::string_view> close;
    std::string q = vintrel_match_key(name);
    // An empty query would be found in every key. Underscores are gone from both sides, so "cutof"
    // finds cutoff, but "lforate" is not inside "lfo1rate" and falls to the prefix search below.
    if (!q.empty())
        for (const ParamDescriptor& d : table)
            if (remove_chars(std::string(d.key), "_").find(q) != std::string::npos) close.push_back(d.key);
    if (close.empty()) {
        std::string_view prefix = name.substr(0, name.find('_'));
        // The prefix is the part before the first underscore, or the whole name without one; an
        // empty one would match every key. The step keys are left out so that they do not fill the
        // list.
        if (!prefix.empty())
            for (const ParamDescriptor& d : table)
                if (d.key.starts_with(prefix) && !d.key.starts_with("seq_s")) close.push_back(d.key);
    }
    std::string head = "Vintrel has no parameter '" + std::string(name) + "'. ";
    if (close.empty()) return head + "Sections: " + std::string(sections_text);
    // "glide" matches 19 keys, three glide rows and sixteen steps; the first 16 in table order are
    // shown.
    if (close.size() > 16) close.resize(16);
    return head + "Close: " + join_labels(close);
}

Status merge_vintrel_params(VintrelPatch& patch, const ParamMap& updates) {
    for (const auto& [name, value] : updates) {
        auto row = vintrel_param_index(name);
        if (!row) return fail(vintrel_unknown_param_message(name));
        // Checked before clamping, so that an infinity is refused and not stored as the end of the
        // range.
        if (!std::isfinite(value)) return fail(name + " must be a finite number");
        const ParamDescriptor& d = vintrel_param_table()[*row];
        patch[std::string(d.key)] = vintrel_clamp_value(*row, value);
    }
    return {};
}

Result<double> vintrel_choice_index(std::size_t row, std::string_view text) {
    const std::string_view key = vintrel_param_table()[row].key;
    auto labels = vintrel_param_choices(row);
    if (!labels) return fail("'" + std::string(key) + "' is a number, not a named choice");
    std::string t;
    // The labels here are -1 and -2, so the dash is kept, and added when missing: "2" becomes
    // "-2", index 1. Elsewhere dashes are noise, and "ping-pong" has to become "pingpong" to find
    // its alias.
    if (key == "sub_octave") {
        t = vintrel_match_key(text);
        if (t.empty() || t[0] != '-') t.insert(t.begin(), '-');
    } else {
        t = remove_chars(vintrel_match_key(text), "-");
    }
    t = canonical(key, std::move(t));
    const std::string t_plain = remove_chars(t, "_");
    for (std::size_t i = 0; i < labels->size(); ++i) {
        std::string m = vintrel_match_key((*labels)[i]);
        // The first test lets up_down match "updown"; the second is the one that matches "-2",
        // whose label loses its dash in the first.
        if (remove_chars(m, "-_") == t_plain || m == t) return static_cast<double>(i);
    }
    return fail("'" + std::string(text) + "' is not a choice for " + std::string(key) + ". Use one of: " +
                join_labels(*labels));
}

// The outer optional says whether the name is a key, the inner result whether the text was
// accepted.
std::optional<Result<double>> parse_vintrel_value(std::string_view name, std::string_view text) {
    auto row = vintrel_param_index(name);
    if (!row) return std::nullopt;
    switch (vintrel_param_kind(*row)) {
    case VintrelKind::toggle: {
        std::string k = vintrel_match_key(text);
        if (k == "1" || k == "on" || k == "yes" || k == "true") return Result<double>(1.0);
        if (k == "0" || k == "no" || k == "off" || k == "false") return Result<double>(0.0);
        return Result<double>(fail(std::string(name) + " is on/off"));
    }
    case VintrelKind::choice: return vintrel_choice_index(*row, text);
    default: break;
    }
    // A unit suffix (letters and spaces at the end) falls away; on a row in
    // Hz, "k" or "kHz" multiplies by 1000.
    std::string_view t = trim_unicode(text);
    std::size_t end = t.size();
    // Steps back one whole code point at a time, skipping UTF-8 continuation bytes, and stops at a
    // digit or symbol. "1.2kHz" leaves "1.2" and the suffix "khz", giving 1200; "50%" stops at
    // once and is then no number.
    while (end > 0) {
        std::size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
        std::size_t pos = start;
        char32_t c = next_code_point(t, pos);
        const bool ascii_digit = c >= U'0' && c <= U'9';
        if (c == U' ' || (!ascii_digit && is_unicode_alnum(c))) {
            end = start;
        } else {
            break;
        }
    }
    std::string suffix = vintrel_match_key(t.substr(end));
    auto number = read_number(t.substr(0, end));
    if (!number) return Result<double>(fail(std::string(name) + " needs a number"));
    double v = *number;
    if (vintrel_param_table()[*row].unit == "Hz" && (suffix == "k" || suffix == "khz")) v *= 1000.0;
    return Result<double>(v);
}

std::string vintrel_mod_key(std::size_t slot, std::size_t field) {
    return std::string(vintrel_param_table()[67 + 4 * slot + field].key);
}

std::optional<std::size_t> find_vintrel_mod_row(const VintrelPatch& patch, std::size_t first, std::size_t last,
                                                double source, double destination) {
    // Exact comparison suits these small whole indexes. Absent keys read as defaults, so slot 0 of
    // an empty patch holds lfo1 to pitch.
    for (std::size_t s = first; s <= last && s < 6; ++s)
        if (vintrel_patch_value(patch, 67 + 4 * s) == source && vintrel_patch_value(patch, 68 + 4 * s) == destination)
            return s;
    return std::nullopt;
}

std::optional<std::size_t> free_vintrel_mod_row(const VintrelPatch& patch) {
    for (std::size_t s = 0; s < 6; ++s)
        if (vintrel_patch_value(patch, 67 + 4 * s) == 0 || vintrel_patch_value(patch, 68 + 4 * s) == 0 ||
            vintrel_patch_value(patch, 69 + 4 * s) == 0)
            return s;
    return std::nullopt;
}

Status set_vintrel_mod_row(VintrelPatch& patch, const json::Value& route) {
    // A value that is not an object is reported as a missing "from", which also keeps the later
    // member lookups on an object. Nothing is written until all checks have passed.
    const json::Value* from = route.is_object() ? json::member(route, "from") : nullptr;
    if (from == nullptr || !from->is_string()) return fail("each mod needs 'from'");
    const json::Value* to = json::member(route, "to");
    if (to == nullptr || !to->is_string()) return fail("each mod needs 'to'");
    // Slot 1's label lists serve for all slots, so an error names mod1_src whichever row would be
    // used.
    auto source = vintrel_choice_index(vr::mod1_src, from->get<std::string>());
    if (!source) return fail(source.error());
    auto destination = vintrel_choice_index(vr::mod1_src + 1, to->get<std::string>());
    if (!destination) return fail(destination.error());
    const json::Value* amount_v = json::member(route, "amount");
    std::optional<double> amount = amount_v != nullptr ? json::as_f64(*amount_v) : std::nullopt;
    if (!amount) return fail("each mod needs 'amount' (-1 to 1)");
    const json::Value* wheel_v = json::member(route, "wheel");
    std::optional<bool> wheel = wheel_v != nullptr ? json::as_bool(*wheel_v) : std::nullopt;
    // The same pair is looked for first, so a repeated route updates its row, even with all six in
    // use.
    auto slot = find_vintrel_mod_row(patch, 0, 5, *source, *destination);
    if (!slot) slot = free_vintrel_mod_row(patch);
    if (!slot) return fail("all six modulation rows are in use; set one's amount to 0 to free it");
    double a = std::clamp(*amount, -1.0, 1.0);
    // A NaN comes through std::clamp unchanged; here it becomes 0 and clears the row.
    if (std::isnan(a)) a = 0.0;
    if (a == 0.0) {
        // Zeros are written instead of erasing the keys, because slot 1's defaults would bring
        // back its lfo1 to pitch route.
        for (std::size_t f = 0; f < 4; ++f) patch[vintrel_mod_key(*slot, f)] = 0.0;
        return {};
    }
    patch[vintrel_mod_key(*slot, 0)] = *source;
    patch[vintrel_mod_key(*slot, 1)] = *destination;
    patch[vintrel_mod_key(*slot, 2)] = a;
    // Without a "wheel" in the route the row's present flag stays.
    if (wheel) patch[vintrel_mod_key(*slot, 3)] = *wheel ? 1.0 : 0.0;
    return {};
}

}  // namespace quelvor
