/*
 * Builds readable names for synth parameters from their table keys. A row number is looked up to
 * get its key, the key's prefix picks the section, and what is left is humanized into the label.
 * The full and upper-case forms are built on that same result, so a wording change here reaches
 * them all.
 */
#include "vasp/names/param_names.h"

#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor::panel {

namespace {

struct FxName {
    std::string_view id, name;
};
constexpr FxName k_fx[17] = {{"dist", "Distortion"}, {"filter", "Filter"},     {"chorus", "Chorus"},   {"phaser", "Phaser"},
                             {"flanger", "Flanger"}, {"eq", "EQ"},             {"comp", "Compressor"}, {"delay", "Delay"},
                             {"reverb", "Reverb"},   {"shimmer", "Shimmer"},   {"dimension", "Dimension"},
                             {"shifter", "Shifter"}, {"resonator", "Resonator"}, {"gate", "Gate"},     {"tape", "Tape Stop"},
                             {"wah", "Auto Wah"},    {"pump", "Pump"}};

bool is_key(const std::string& k) { return vasp_param_index(k).has_value(); }

// The first code point in upper case, the rest as it is.
std::string upper_first(std::string_view s) {
    // Stepping by code point keeps a multi-byte first character whole when it is upper-cased.
    if (s.empty()) return {};
    std::size_t pos = 0;
    next_code_point(s, pos);
    return unicode_uppercase(s.substr(0, pos)) + std::string(s.substr(pos));
}

}  // namespace

std::string humanize_param_key(std::string_view t) {
    // Shortens t in place, so the calls below run one after another on what the previous one left.
    auto strip = [&t](std::string_view suffix, std::size_t longer_than) {
        if (t.size() > longer_than && t.ends_with(suffix)) t.remove_suffix(suffix.size());
    };
    strip("_ms", 2);
    strip("_db", 2);
    strip("_hz", 2);
    strip("_s", 1);
    static constexpr std::pair<std::string_view, std::string_view> words[] = {
        {"res", "resonance"},  {"pos", "wavetable position"}, {"semi", "semitones"}, {"warp_amt", "warp amount"},
        {"predelay", "pre-delay"}, {"low_cut", "low cut"},   {"high_cut", "high cut"}};
    std::string s(t);
    // Only a whole key is replaced, after its unit is gone: low_cut_hz becomes low_cut, then Low
    // cut. A longer key that merely contains one of these words just has its underscores turned
    // into spaces.
    for (const auto& [from, to] : words)
        if (t == from) s = std::string(to);
    for (char& c : s)
        if (c == '_') c = ' ';
    return upper_first(s);
}

// Prefixes are tried in order, and a key that none of them claims lands in the Voice section,
// including an fx_ key with an unknown effect.
VaspParamName vasp_key_label(std::string_view k) {
    if (k.starts_with("fx_")) {
        const std::string_view rest = k.substr(3);
        for (const FxName& f : k_fx) {
            // The size test comes first so that indexing the separator stays in range.
            if (rest.size() > f.id.size() && rest.starts_with(f.id) && rest[f.id.size()] == '_') {
                std::string label = humanize_param_key(rest.substr(f.id.size() + 1));
                if (k.size() >= 3 && (k.ends_with("_hz") || k.ends_with("_db"))) {
                    const std::string_view stem = k.substr(0, k.size() - 3);
                    // Units are stripped from labels, so a pair such as fx_eq_low_hz and
                    // fx_eq_low_db would both read Low. When both keys exist they become Low freq
                    // and Low gain.
                    if (is_key(fmt::format("{}_hz", stem)) && is_key(fmt::format("{}_db", stem)))
                        label += k.ends_with("_hz") ? " freq" : " gain";
                }
                return {std::string(f.name), std::move(label)};
            }
        }
    }
    static constexpr std::pair<std::string_view, std::string_view> numbered[] = {
        {"osc", "Osc"}, {"filter", "Filter"}, {"env", "Env"}, {"lfo", "LFO"}};
    for (const auto& [prefix, name] : numbered) {
        // The digit is required, so filter_balance passes by here and reaches the voice table.
        // Just one digit is read as the number.
        if (k.size() > prefix.size() && k.starts_with(prefix) && k[prefix.size()] >= '0' && k[prefix.size()] <= '9') {
            const char d = k[prefix.size()];
            std::string_view rest = k.substr(prefix.size() + 1);
            while (!rest.empty() && rest.front() == '_') rest.remove_prefix(1);
            // env1_attack_ms gives Amp Env and Attack, while env2_attack_ms gives Env 2 and
            // Attack.
            std::string section = prefix == "env" && d == '1' ? std::string("Amp Env") : fmt::format("{} {}", name, d);
            return {std::move(section), humanize_param_key(rest)};
        }
    }
    if (k.starts_with("sub_")) return {"Sub", humanize_param_key(k.substr(4))};
    if (k.starts_with("noise_")) return {"Noise", humanize_param_key(k.substr(6))};
    static constexpr std::pair<std::string_view, std::string_view> voice[] = {
        {"level_db", "Level"}, {"glide_ms", "Glide"}, {"pitch", "Pitch"}, {"fine", "Fine tune"}, {"filter_balance", "Filter balance"}};
    for (const auto& [key, label] : voice)
        if (k == key) return {"Voice", std::string(label)};
    return {"Voice", humanize_param_key(k)};
}

// A row past the end of the table is treated as an empty key, which yields the Voice section with
// an empty label.
VaspParamName vasp_param_label(std::size_t row) {
    const auto table = vasp_param_table();
    return vasp_key_label(row < table.size() ? std::string_view(table[row].key) : std::string_view());
}

std::string vasp_param_full_name(std::size_t row) {
    const VaspParamName n = vasp_param_label(row);
    return fmt::format("{} \u00b7 {}", n.section, n.label);
}

std::string vasp_param_label_upper(std::size_t row) { return unicode_uppercase(vasp_param_label(row).label); }

}  // namespace quelvor::panel
