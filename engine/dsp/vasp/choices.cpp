#include "dsp/vasp/choices.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

using Labels = std::span<const std::string_view>;

constexpr std::string_view k_mode[] = {"poly", "mono", "legato"};
constexpr std::string_view k_routing[] = {"serial", "parallel"};
constexpr std::string_view k_warp_src[] = {"osc1", "osc2", "osc3", "sub"};
constexpr std::string_view k_warp[] = {"off", "sync", "bend_plus", "bend_minus", "pwm",
                                       "mirror", "fm", "ring", "phase_dist", "quantize"};
constexpr std::string_view k_route[] = {"filter1", "filter2", "both", "direct", "dry"};
constexpr std::string_view k_sub_shape[] = {"sine", "triangle", "saw", "square"};
constexpr std::string_view k_noise[] = {"white", "pink", "brown", "digital"};
constexpr std::string_view k_filter[] = {"lp12",  "lp24", "hp12",   "hp24", "bp",
                                         "notch", "peak", "ladder", "comb", "formant"};
constexpr std::string_view k_lfo_shape[] = {"sine",   "triangle",    "saw_up",        "saw_down",
                                            "square", "sample_hold", "smooth_random", "steps"};
constexpr std::string_view k_sync[] = {"off", "4/1", "2/1", "1/1", "1/2", "1/2t", "1/4d", "1/4",
                                       "1/4t", "1/8d", "1/8", "1/8t", "1/16d", "1/16", "1/16t", "1/32"};
constexpr std::string_view k_dist_type[] = {"soft", "tube", "hard", "fuzz", "fold",
                                            "bitcrush", "diode", "sinefold", "downsample", "asym"};
constexpr std::string_view k_quality[] = {"off", "2x", "4x"};
constexpr std::string_view k_fx_filter[] = {"lp", "hp", "bp", "notch"};
constexpr std::string_view k_comp_mode[] = {"compressor", "multiband"};
constexpr std::string_view k_shimmer[] = {"octave", "fifth", "two_octaves", "octave_down"};
constexpr std::string_view k_shifter[] = {"shift", "ring"};
constexpr std::string_view k_chord[] = {"unison", "octaves", "fifths", "major", "minor", "sus"};
constexpr std::string_view k_pattern[] = {"eighths", "sixteenths", "offbeat", "gallop",
                                          "tresillo", "syncopated", "broken", "rolling"};
constexpr std::string_view k_wah_dir[] = {"up", "down"};
constexpr std::string_view k_wah_type[] = {"bp", "lp"};
constexpr std::string_view k_pump_shape[] = {"sidechain", "hard", "swell", "reverse", "offbeat", "chop", "tremolo"};
constexpr std::string_view k_pump_trigger[] = {"tempo", "sidechain"};

enum class Family { none, table, dst, fixed };

struct RowList {
    Family family = Family::none;
    Labels labels;
};

RowList list_of(std::string_view key) {
    auto fixed = [](Labels l) { return RowList{Family::fixed, l}; };
    if (key == "mode") return fixed(k_mode);
    if (key == "routing") return fixed(k_routing);
    if (key.ends_with("_table")) return {Family::table, {}};
    if (key.ends_with("_warp_src")) return fixed(k_warp_src);
    if (key.ends_with("_warp")) return fixed(k_warp);
    if (key.ends_with("_route")) return fixed(k_route);
    if (key == "sub_shape") return fixed(k_sub_shape);
    if (key == "noise_type") return fixed(k_noise);
    if (key.starts_with("filter") && key.ends_with("_type")) return fixed(k_filter);
    if (key.starts_with("lfo") && key.ends_with("_shape")) return fixed(k_lfo_shape);
    if (key.ends_with("_sync") || key == "fx_gate_rate" || key == "fx_pump_rate") return fixed(k_sync);
    if (key == "fx_dist_type") return fixed(k_dist_type);
    if (key == "fx_dist_quality") return fixed(k_quality);
    if (key == "fx_filter_type") return fixed(k_fx_filter);
    if (key == "fx_comp_mode") return fixed(k_comp_mode);
    if (key == "fx_shimmer_pitch") return fixed(k_shimmer);
    if (key == "fx_shifter_mode") return fixed(k_shifter);
    if (key == "fx_resonator_chord") return fixed(k_chord);
    if (key == "fx_gate_pattern") return fixed(k_pattern);
    if (key == "fx_wah_direction") return fixed(k_wah_dir);
    if (key == "fx_wah_type") return fixed(k_wah_type);
    if (key == "fx_pump_shape") return fixed(k_pump_shape);
    if (key == "fx_pump_trigger") return fixed(k_pump_trigger);
    if (key.starts_with("mod") && (key.ends_with("_src") || key.ends_with("_via")))
        return fixed(vasp_mod_source_keys());
    if (key.starts_with("mod") && key.ends_with("_dst")) return {Family::dst, {}};
    return {};
}

struct Alias {
    std::string_view from, to;
};

constexpr Alias k_filter_aliases[] = {
    {"lp", "lp12"},         {"lpf", "lp12"},       {"lowpass", "lp12"},     {"lowpass12", "lp12"},
    {"lp4", "lp24"},        {"lowpass24", "lp24"}, {"hp", "hp12"},          {"hpf", "hp12"},
    {"highpass", "hp12"},   {"highpass12", "hp12"}, {"highpass24", "hp24"}, {"bp12", "bp"},
    {"bandpass", "bp"},     {"moog", "ladder"},    {"ladder24", "ladder"},  {"vowel", "formant"},
};
constexpr Alias k_shape_aliases[] = {
    {"sh", "samplehold"},  {"random", "samplehold"}, {"samplehold", "samplehold"}, {"sampleandhold", "samplehold"},
    {"tri", "triangle"},   {"saw", "sawup"},         {"ramp", "sawup"},            {"rampup", "sawup"},
    {"rampdown", "sawdown"}, {"pulse", "square"},    {"noise", "smoothrandom"},    {"smooth", "smoothrandom"},
    {"step", "steps"},     {"drawn", "steps"},       {"custom", "steps"},
};
constexpr Alias k_sync_aliases[] = {
    {"0", "off"}, {"none", "off"}, {"free", "off"}, {"bar", "11"}, {"1bar", "11"},
    {"2bar", "21"}, {"2bars", "21"}, {"4bar", "41"}, {"4bars", "41"},
};
constexpr Alias k_source_aliases[] = {
    {"at", "aftertouch"}, {"pressure", "aftertouch"}, {"mw", "modwheel"},  {"mod", "modwheel"},
    {"wheel", "modwheel"}, {"pb", "pitchbend"},       {"bend", "pitchbend"}, {"vel", "velocity"},
    {"key", "keytrack"},  {"note", "keytrack"},       {"keytracking", "keytrack"}, {"rand", "random"},
    {"ampenv", "env1"},
};
constexpr Alias k_dst_aliases[] = {
    {"cutoff", "filter1cutoff"}, {"res", "filter1res"}, {"resonance", "filter1res"},
    {"level", "leveldb"},        {"volume", "leveldb"}, {"vibrato", "fine"},
};
constexpr Alias k_warp_aliases[] = {
    {"pd", "phasedist"}, {"phasedistortion", "phasedist"}, {"am", "ring"}, {"bend", "bendplus"}};

std::string apply_alias(std::string_view key, std::string v) {
    std::span<const Alias> family;
    if (key.starts_with("filter") && key.ends_with("_type")) family = k_filter_aliases;
    else if (key.ends_with("_shape")) family = k_shape_aliases;
    else if (key.ends_with("_sync") || key == "fx_gate_rate" || key == "fx_pump_rate") family = k_sync_aliases;
    else if (key.ends_with("_src") || key.ends_with("_via")) family = k_source_aliases;
    else if (key.ends_with("_dst")) family = k_dst_aliases;
    else if (key.ends_with("_warp")) family = k_warp_aliases;
    for (const Alias& a : family) {
        if (v != a.from) continue;
        // The sub oscillator's saw is called "saw".
        if (key == "sub_shape" && a.from == "saw") return "saw";
        return std::string(a.to);
    }
    return v;
}

std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += ", ";
        out += s;
    }
    return out;
}

}  // namespace

std::span<const std::string> vasp_table_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        auto text = embedded_file("vasp/table_names.json");
        auto doc = text ? json::parse(*text) : Result<json::Value>(fail("missing"));
        if (!doc || !doc->is_array() || doc->size() != 160) {
            std::fprintf(stderr, "quelvor: vasp/table_names.json is missing or broken\n");
            std::abort();
        }
        for (const auto& n : *doc) {
            if (!n.is_string()) std::abort();
            out.push_back(n.get<std::string>());
        }
        for (const char* u : {"User 1", "User 2", "User 3"}) out.emplace_back(u);
        return out;
    }();
    return names;
}

std::optional<std::vector<std::string>> vasp_param_choices(std::size_t row) {
    if (row >= vasp_row_count) return std::nullopt;
    RowList l = list_of(vasp_param_table()[row].key);
    switch (l.family) {
        case Family::none: return std::nullopt;
        case Family::table: {
            auto names = vasp_table_names();
            return std::vector<std::string>(names.begin(), names.end());
        }
        case Family::dst: {
            std::vector<std::string> out{"none"};
            for (auto r : vasp_mod_destinations()) out.emplace_back(vasp_param_table()[r].key);
            return out;
        }
        case Family::fixed: break;
    }
    return std::vector<std::string>(l.labels.begin(), l.labels.end());
}

Result<double> resolve_vasp_choice(std::size_t row, std::string_view text) {
    const std::string_view key = row < vasp_row_count ? vasp_param_table()[row].key : std::string_view("?");
    auto labels = vasp_param_choices(row);
    const std::string k(key);
    if (!labels) return fail("'" + k + "' is a number, not a named choice");
    const std::string v = apply_alias(key, loose_name_key(text));
    std::vector<std::size_t> partial;
    for (std::size_t i = 0; i < labels->size(); ++i) {
        const std::string lk = loose_name_key((*labels)[i]);
        if (lk == v) return static_cast<double>(i);
        if (!v.empty() && lk.find(v) != std::string::npos) partial.push_back(i);
    }
    if (partial.size() == 1) return static_cast<double>(partial[0]);
    const std::string head = "'" + std::string(text) + "' is not a choice for " + k + ". ";
    if (labels->size() <= 40) return fail(head + "Use one of: " + join(*labels));
    if (partial.size() >= 2) {
        std::vector<std::string> some;
        for (auto i : partial) some.push_back((*labels)[i]);
        return fail(head + "Use one of: " + join(some));
    }
    return fail(head + "See " + (key.ends_with("_table") ? "synth_tables" : "fx_params with all=true"));
}

}  // namespace quelvor
