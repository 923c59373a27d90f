/*
 * Validates and stores parameter values, from numbers or from text, in a patch that holds only
 * what differs from the defaults. Text is first read as a number, then as an on/off word or choice
 * name, and every write ends in apply_vasp_values, which checks, limits and rounds. set_vasp_row
 * joins the same path for callers that know the row but have no use for an error. Reading goes the
 * other way: vasp_patch_value fills absent keys from the row table.
 */
#include "dsp/vasp/presets/patch_values.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "dsp/vasp/choices.h"
#include "dsp/vasp/params.h"
#include "services/text/unicode_text.h"
#include "text/number_text.h"

namespace quelvor {

namespace {

std::string join(const std::vector<std::string_view>& items) {
    std::string out;
    for (auto s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

// A key without an underscore is its own head, because substr accepts npos as a length: osc1_lvl
// gives osc1 and cutoff gives cutoff.
std::string_view head_of(std::string_view key) { return key.substr(0, key.find('_')); }

// Tries two kinds of closeness. Keys that contain the given text come first, so cutoff finds
// filter1_cutoff; if there are none, keys of the same section are offered, so osc1_lvl lists the
// osc1 settings.
std::string unknown_key_text(std::string_view key) {
    auto table = vasp_param_table();
    std::vector<std::string_view> close;
    const std::string q = loose_name_key(key);
    // An empty search text is contained in every key and would list the whole table.
    if (!q.empty())
        for (const auto& row : table)
            if (loose_name_key(row.key).find(q) != std::string::npos) close.push_back(row.key);
    const std::string_view s = head_of(key);
    if (close.empty() && s.size() >= 3)
        for (const auto& row : table)
            // The sixteen step values would crowd out the LFO's real settings.
            if (head_of(row.key) == s && row.key.find("_s1") == std::string::npos) close.push_back(row.key);
    const std::string head = "Vasp has no parameter '" + std::string(key) + "'. ";
    if (close.empty())
        return head + "Sections: osc1-3_*, sub_*, noise_*, filter1-2_*, env1-4_*, lfo1-4_*, mod1-32_*, macro1-4, "
                      "fx_<unit>_* (fx_params all=true lists everything)";
    if (close.size() > 24) close.resize(24);
    return head + "Close: " + join(close);
}

double round_half_away(double v) { return std::round(v); }

}  // namespace

std::string loose_name_key(std::string_view text) {
    std::string out;
    for (char c : unicode_lowercase(text))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    return out;
}

// Unlike from_chars, this accepts a leading plus, which is removed first; a second sign is then
// refused, or "+-1" would read as -1. The bracket test keeps out the "nan(1)" form that from_chars
// takes. Infinity and NaN do come back as values, and apply_vasp_values refuses them later.
std::optional<double> read_vasp_number(std::string_view text) {
    std::string_view t = text;
    if (t.starts_with('+')) {
        t.remove_prefix(1);
        if (t.starts_with('-') || t.starts_with('+')) return std::nullopt;
    }
    if (t.empty() || t.find('(') != std::string_view::npos) return std::nullopt;
    double v = 0.0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the float range the standard syntax still reads a value: zero or infinity.
        return read_double(t);
    }
    // Leftover characters mean the text was not wholly a number: "0x10" stops after the 0 and is
    // refused.
    if (ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return v;
}

// The row must be inside the table, as it is not checked here.
double vasp_patch_value(const VaspPatch& patch, std::size_t row) {
    const ParamDescriptor& d = vasp_param_table()[row];
    auto it = patch.find(d.key);
    return it == patch.end() ? d.default_value : it->second;
}

Status apply_vasp_values(VaspPatch& patch, const ParamMap& values) {
    auto table = vasp_param_table();
    for (const auto& [key, given] : values) {
        auto row = vasp_param_index(key);
        if (!row) return fail(unknown_key_text(key));
        // Has to precede the range limits: NaN compares false with both and would pass through
        // them into the patch.
        if (!std::isfinite(given)) return fail(key + " must be a finite number");
        const ParamDescriptor& d = table[*row];
        double v = given < d.min ? d.min : (given > d.max ? d.max : given);
        const VaspParamKind kind = vasp_param_kind(*row);
        if (kind != VaspParamKind::continuous) v = round_half_away(v);
        // Keeps a choice within its labels, the last index being one less than their number. The
        // empty test prevents that subtraction from wrapping.
        if (kind == VaspParamKind::choice)
            if (auto labels = vasp_param_choices(*row); labels && !labels->empty())
                v = std::min(v, static_cast<double>(labels->size() - 1));
        // Storing a default means removing the key, so setting level_db to -3 and then back to -6
        // leaves no trace.
        if (v != d.default_value) patch.insert_or_assign(std::string(d.key), v);
        else if (auto it = patch.find(d.key); it != patch.end()) patch.erase(it);
    }
    return {};
}

// An empty optional means an unknown key, while an error inside the result means a bad text for a
// known one. The number returned is not yet limited or rounded.
std::optional<Result<double>> vasp_value_from_text(std::string_view key, std::string_view text) {
    auto row = vasp_param_index(key);
    if (!row) return std::nullopt;
    const std::string k(key);
    switch (vasp_param_kind(*row)) {
        case VaspParamKind::toggle: {
            const std::string w = loose_name_key(text);
            if (w == "1" || w == "on" || w == "yes" || w == "true") return Result<double>(1.0);
            if (w == "0" || w == "off" || w == "no" || w == "false") return Result<double>(0.0);
            return Result<double>(fail(k + " is on/off"));
        }
        case VaspParamKind::choice: return resolve_vasp_choice(*row, text);
        case VaspParamKind::continuous:
        case VaspParamKind::stepped: break;
    }
    if (auto n = read_vasp_number(trim_unicode(text))) return Result<double>(*n);
    return Result<double>(fail(k + " needs a number"));
}

Status set_vasp_value_text(VaspPatch& patch, std::string_view key, std::string_view text) {
    if (!vasp_param_index(key)) return fail("no parameter '" + std::string(key) + "'");
    double value = 0.0;
    // Numbers go first, so "1" selects a choice by index and "0.7" switches a toggle on after
    // rounding, though vasp_value_from_text would refuse both. Text with blanks around it fails
    // here and is trimmed on the second try.
    if (auto n = read_vasp_number(text)) {
        value = *n;
    } else {
        auto read = vasp_value_from_text(key, text);
        // The outer optional can be opened without a test because the key was already found above.
        if (!*read) return fail(read->error());
        value = **read;
    }
    return apply_vasp_values(patch, ParamMap{{std::string(key), value}});
}

void set_vasp_row(VaspPatch& patch, std::size_t row, double value) {
    // Checked before the table is indexed for the key; a row past the end is ignored.
    if (row >= vasp_row_count) return;
    (void)apply_vasp_values(patch, ParamMap{{std::string(vasp_param_table()[row].key), value}});
}

}  // namespace quelvor
