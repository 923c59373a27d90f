/*
 * Turns the sparse settings of a kit, its mixes and the user's overrides into complete parameter
 * sets, and resolves loosely written names to parameter rows and pad notes. A table read once from
 * embedded JSON supplies the keys, ranges and defaults. resolve_kit_pad_params builds on it in
 * layers, with defaults first, then the kit's own settings, then the active mix, so a later layer
 * wins. The overrides are laid on top afterwards, for one note or one mic at a time. Apart from
 * that table no state is shared, and results are returned as copies.
 */
#include "dsp/gurnick/pad_params.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "services/embedded.h"
#include "services/json/json.h"
#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

// The texts sit in a deque because adding to its end leaves the earlier strings where they are, so
// the rows can refer to them. In a vector, growth would move the strings and leave such references
// dangling.
struct PadTable {
    std::deque<std::string> texts;
    std::vector<ParamDescriptor> rows;
};

// Built on the first call and kept from then on; C++ runs the initializer of a local static once
// even when several threads arrive together.
const PadTable& pad_table() {
    static const PadTable table = [] {
        PadTable t;
        auto text = embedded_file("gurnick/pad_params.json");
        auto doc = text ? json::parse(*text) : Result<json::Value>(fail("missing"));
        // The pp_ constants index straight into the rows, so a table of another length cannot be
        // used and the program stops here. The order of the rows must match those constants too,
        // which this check does not cover.
        if (!doc || !doc->is_array() || doc->size() != k_pad_param_count) {
            std::fprintf(stderr, "quelvor: the pad parameter table is missing or malformed\n");
            std::abort();
        }
        // Each row is read by position: key, unit, description, minimum, maximum, default.
        for (const auto& r : *doc) {
            ParamDescriptor d;
            d.key = t.texts.emplace_back(r[0].get<std::string>());
            d.unit = t.texts.emplace_back(r[1].get<std::string>());
            d.description = t.texts.emplace_back(r[2].get<std::string>());
            d.min = r[3].get<double>();
            d.max = r[4].get<double>();
            d.default_value = r[5].get<double>();
            t.rows.push_back(d);
        }
        return t;
    }();
    return table;
}

struct Alias {
    std::string_view alias;
    std::size_t row;
};

// Aliases are compared exactly with text that is already lower-cased, so an entry with a capital
// letter would not match.
constexpr Alias k_aliases[] = {
    {"gain", pp_level_db}, {"level", pp_level_db}, {"volume", pp_level_db}, {"gain_db", pp_level_db},
    {"volume_db", pp_level_db}, {"st", pp_tune_st}, {"tune", pp_tune_st}, {"pitch", pp_tune_st},
    {"semitones", pp_tune_st}, {"fine", pp_cents}, {"start", pp_start_ms}, {"offset", pp_start_ms},
    {"start_offset", pp_start_ms}, {"attack", pp_attack_ms}, {"hold", pp_hold_ms}, {"decay", pp_decay_ms},
    {"length", pp_decay_ms}, {"release", pp_release_ms}, {"mode", pp_gated}, {"gate", pp_gated},
    {"lp", pp_lowpass_hz}, {"lpf", pp_lowpass_hz}, {"cutoff", pp_lowpass_hz}, {"lowpass", pp_lowpass_hz},
    {"low_pass", pp_lowpass_hz}, {"hp", pp_highpass_hz}, {"hpf", pp_highpass_hz}, {"low_cut", pp_highpass_hz},
    {"highpass", pp_highpass_hz}, {"high_pass", pp_highpass_hz}, {"q", pp_resonance}, {"res", pp_resonance},
    {"sat", pp_drive}, {"dirt", pp_drive}, {"saturation", pp_drive}, {"vel", pp_vel_sens},
    {"velocity", pp_vel_sens}, {"velocity_sensitivity", pp_vel_sens}, {"choke_group", pp_choke},
    {"send", pp_room}, {"reverb", pp_room}, {"room_send", pp_room}, {"bass", pp_eq_low_db},
    {"low_shelf", pp_eq_low_db}, {"air", pp_eq_high_db}, {"treble", pp_eq_high_db}, {"high_shelf", pp_eq_high_db},
    {"threshold", pp_comp_threshold_db}, {"comp_threshold", pp_comp_threshold_db}, {"comp", pp_comp_ratio},
    {"ratio", pp_comp_ratio}, {"comp_attack", pp_comp_attack_ms}, {"comp_release", pp_comp_release_ms},
    {"makeup", pp_comp_makeup_db}, {"comp_makeup", pp_comp_makeup_db}, {"punch", pp_trans_attack_db},
    {"transient", pp_trans_attack_db}, {"transient_attack", pp_trans_attack_db}, {"ring", pp_trans_sustain_db},
    {"transient_sustain", pp_trans_sustain_db}, {"character", pp_sat_type}, {"saturation_type", pp_sat_type},
    {"rr", pp_hit}, {"one_hit", pp_hit}, {"round_robin", pp_hit}, {"sample_pick", pp_hit},
};

// The notes follow the General MIDI percussion map, such as 36 for the kick and 42 for the closed
// hat. A role resolves only if the kit has a pad on exactly that note.
constexpr DrumRole k_roles[] = {
    {"kick", "Kick", 36, 0},          {"snare", "Snare", 38, 1},     {"clap", "Clap", 39, 1},
    {"rim", "Rim", 37, 1},            {"hat", "Closed Hat", 42, 2}, {"open_hat", "Open Hat", 46, 2},
    {"tom_low", "Low Tom", 41, 3},    {"tom_mid", "Mid Tom", 45, 3}, {"tom_high", "High Tom", 48, 3},
    {"crash", "Crash", 49, 4},        {"ride", "Ride", 51, 4},       {"perc", "Perc", 56, 5},
};

struct Shorthand {
    std::string_view form;
    std::string_view role;
};

// Forms are written in lower case with underscores, because the lookup brings its text to that
// shape first: "Hi-Hat" becomes "hi_hat" and then "hat". The second text must be a key of k_roles.
constexpr Shorthand k_shorthands[] = {
    {"bd", "kick"}, {"bass_drum", "kick"}, {"kick_drum", "kick"}, {"sd", "snare"}, {"sn", "snare"},
    {"cp", "clap"}, {"claps", "clap"}, {"rs", "rim"}, {"rimshot", "rim"}, {"sidestick", "rim"},
    {"side_stick", "rim"}, {"ch", "hat"}, {"hh", "hat"}, {"hats", "hat"}, {"hihat", "hat"}, {"hi_hat", "hat"},
    {"closed_hat", "hat"}, {"closed_hihat", "hat"}, {"closed_hi_hat", "hat"}, {"oh", "open_hat"},
    {"open", "open_hat"}, {"open_hihat", "open_hat"}, {"open_hi_hat", "open_hat"}, {"lt", "tom_low"},
    {"tom", "tom_low"}, {"low_tom", "tom_low"}, {"floor_tom", "tom_low"}, {"mt", "tom_mid"},
    {"mid_tom", "tom_mid"}, {"ht", "tom_high"}, {"hi_tom", "tom_high"}, {"high_tom", "tom_high"},
    {"cr", "crash"}, {"cymbal", "crash"}, {"rd", "ride"}, {"conga", "perc"}, {"cowbell", "perc"},
    {"percussion", "perc"},
};

struct GmAlternative {
    std::uint8_t asked, alternative;
};
// Used in one direction and for one step only: a request for 35 may land on 36, but a request for
// 36 does not fall back to 35.
constexpr GmAlternative k_gm_alternatives[] = {{35, 36}, {40, 38}, {43, 41}, {44, 42}, {47, 45},
                                               {50, 48}, {53, 51}, {57, 49}, {59, 51}};

// The second argument is a set of single characters, not a substring to look for. The text is
// taken by value, so the caller's string stays as it is.
std::string replace_chars(std::string s, std::string_view from, char to) {
    for (char& c : s)
        if (from.find(c) != std::string_view::npos) c = to;
    return s;
}

bool has_pad(std::span<const PadDef> pads, std::uint8_t note) {
    return std::any_of(pads.begin(), pads.end(), [&](const PadDef& p) { return p.note == note; });
}

// A decimal 0-255 with an optional "+"; leading zeros count as digits ("036" is 36).
std::optional<unsigned> note_number(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // The cap also keeps long digit strings from wrapping around: "99999" goes 9, 99, 256,
        // 256, 256 and is refused below.
        v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 256u);  // 256 stands for anything larger
    }
    return v <= 255 ? std::optional<unsigned>(v) : std::nullopt;
}

// Names may be aliases, and unknown ones are skipped. Values are held to the row's range, and
// parameters that are not named keep what an earlier layer gave them.
void apply_settings(PadParams& p, const NumberMap& settings) {
    const auto table = pad_param_table();
    for (const auto& [name, value] : settings) {
        auto row = pad_param_index(name);
        if (!row) continue;
        p[*row] = std::clamp(value, table[*row].min, table[*row].max);
    }
}

void apply_mic_settings(std::map<std::string, MicParams>& mics, const std::map<std::string, NumberMap>& section) {
    for (const auto& [mic, settings] : section) {
        // A mic seen before keeps the fields this section does not name, and a new one starts from
        // the MicParams defaults. That lets the kit's section and the mix's section be applied one
        // after the other.
        MicParams m = mics.count(mic) ? mics[mic] : MicParams{};
        if (auto it = settings.find("level_db"); it != settings.end()) m.level_db = it->second;
        if (auto it = settings.find("pan"); it != settings.end()) m.pan = it->second;
        if (auto it = settings.find("mute"); it != settings.end()) m.mute = it->second;
        mics[mic] = m;
    }
}

}  // namespace

std::span<const ParamDescriptor> pad_param_table() { return pad_table().rows; }

// Every new set starts complete, at the table's defaults, so the layers applied later need to name
// only what they change.
PadParams::PadParams() {
    const auto table = pad_param_table();
    for (std::size_t i = 0; i < k_pad_param_count; ++i) values[i] = table[i].default_value;
}

std::span<const DrumRole> drum_roles() { return k_roles; }

std::optional<std::size_t> pad_param_index(std::string_view name) {
    std::string text = unicode_lowercase(trim_unicode(name));
    // An alias is first turned into its row's key and then found by the same search as a key.
    // Aliases come first, so one spelled like another row's key would hide that key.
    for (const Alias& a : k_aliases)
        if (a.alias == text) {
            text = std::string(pad_param_table()[a.row].key);
            break;
        }
    const auto table = pad_param_table();
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].key == text) return i;
    return std::nullopt;
}

// Tries the most exact reading first: a note number, a full pad name, a drum role, and last a part
// of a pad name or a group. The order matters, since a kit with a pad called "Tom" must get that
// pad and not the low tom's note.
std::optional<std::uint8_t> normalize_pad_name(std::span<const PadDef> pads, std::string_view reference) {
    const std::string text = unicode_lowercase(trim_unicode(reference));
    // A number from 0 to 255 is settled here and is not tried as a name. With pads on 36 and 38,
    // "40" gives 38 and "50" gives nothing. "808" is out of range and goes on as a name.
    if (auto n = note_number(text)) {
        const auto note = static_cast<std::uint8_t>(*n);
        if (has_pad(pads, note)) return note;
        for (const GmAlternative& g : k_gm_alternatives)
            if (g.asked == note && has_pad(pads, g.alternative)) return g.alternative;
        return std::nullopt;
    }
    const std::string name_form = replace_chars(text, "-_", ' ');
    auto pad_form = [](const PadDef& p) { return replace_chars(unicode_lowercase(p.name), "-_", ' '); };
    for (const PadDef& p : pads)
        if (pad_form(p) == name_form) return p.note;

    std::string role = replace_chars(unicode_lowercase(trim_unicode(text)), " -", '_');
    for (const Shorthand& s : k_shorthands)
        if (s.form == role) {
            role = std::string(s.role);
            break;
        }
    for (const DrumRole& r : k_roles) {
        const std::string display = replace_chars(unicode_lowercase(r.display_name), " ", '_');
        if ((r.key == role || display == role) && has_pad(pads, r.note)) return r.note;
    }
    // The loosest match comes last, and the first pad in the manifest's order wins when several
    // fit.
    for (const PadDef& p : pads)
        if (pad_form(p).find(name_form) != std::string::npos || p.group == name_form) return p.note;
    return std::nullopt;
}

KitMixParams resolve_kit_pad_params(const KitState& state, const KitManifest& manifest) {
    KitMixParams out;
    out.raw = state.raw;
    // Each pad of the kit gets a full entry here, so the mix below only has to change entries that
    // exist.
    for (const PadDef& pad : manifest.pads) {
        PadParams p;
        apply_settings(p, pad.settings);
        out.pads[pad.note] = p;
    }
    apply_mic_settings(out.mics, manifest.mix);
    // In raw mode, or for a kit without mixes, the kit's own settings are the result, and the mix
    // name and bus keep their defaults.
    if (state.raw || manifest.mixes.empty()) return out;

    // The first mix is the default and also the fallback when the state names a mix this kit does
    // not have.
    const MixDef* active = &manifest.mixes.front();
    if (state.mix)
        for (const MixDef& m : manifest.mixes)
            if (equals_ignore_ascii_case(m.name, *state.mix)) {
                active = &m;
                break;
            }
    out.mix = active->name;

    auto apply_to_pad = [&](std::uint8_t note, const NumberMap& settings) {
        auto it = out.pads.find(note);
        if (it != out.pads.end()) apply_settings(it->second, settings);
    };
    // Three passes run from broad to narrow, so the order of keys in the mix does not matter. If
    // "all" sets a level of -3, "group:hats" -6 and "hat" -9, the closed hat ends at -9, the other
    // hats at -6 and the rest at -3.
    for (const auto& [key, settings] : active->pads)
        if (unicode_lowercase(trim_unicode(key)) == "all")
            for (const PadDef& pad : manifest.pads) apply_to_pad(pad.note, settings);
    for (const auto& [key, settings] : active->pads) {
        if (!key.starts_with("group:")) continue;
        // Skips the six characters of "group:".
        const std::string_view group = std::string_view(key).substr(6);
        for (const PadDef& pad : manifest.pads)
            if (equals_ignore_ascii_case(pad.group, group)) apply_to_pad(pad.note, settings);
    }
    for (const auto& [key, settings] : active->pads) {
        if (key.starts_with("group:") || unicode_lowercase(trim_unicode(key)) == "all") continue;
        // Keys here may be pad names, shorthands or note numbers. One that fits no pad of the kit
        // is passed over.
        if (auto note = normalize_pad_name(manifest.pads, key)) apply_to_pad(*note, settings);
    }
    apply_mic_settings(out.mics, active->mics);
    out.bus = active->bus;
    return out;
}

// Unlike the kit layers, overrides are matched against the exact table keys and their values are
// not clamped, so aliases have no effect here and values must already be in range.
PadParams pad_params_for_note(const std::map<std::uint8_t, NumberMap>& overrides, std::uint8_t note, PadParams base) {
    auto it = overrides.find(note);
    if (it == overrides.end()) return base;
    const auto table = pad_param_table();
    for (const auto& [name, value] : it->second)
        for (std::size_t i = 0; i < table.size(); ++i)
            if (table[i].key == name) base[i] = value;
    return base;
}

// Replaces only the fields the override names; the others keep their values from the base.
MicParams mic_params_for(const std::map<std::string, NumberMap>& overrides, std::string_view mic, MicParams base) {
    auto it = overrides.find(std::string(mic));
    if (it == overrides.end()) return base;
    if (auto v = it->second.find("level_db"); v != it->second.end()) base.level_db = v->second;
    if (auto v = it->second.find("pan"); v != it->second.end()) base.pan = v->second;
    if (auto v = it->second.find("mute"); v != it->second.end()) base.mute = v->second;
    return base;
}

std::vector<std::string> muted_mics(const KitManifest& manifest, const KitState& state, const KitMixParams& params) {
    std::vector<std::string> out;
    for (const std::string& mic : manifest.mics) {
        auto it = params.mics.find(mic);
        const MicParams m = mic_params_for(state.mics, mic, it != params.mics.end() ? it->second : MicParams{});
        // The mute setting is stored as a number. Anything above 0.5 counts as muted, and 0.5
        // itself does not.
        if (m.mute > 0.5) out.push_back(mic);
    }
    return out;
}

}  // namespace quelvor
