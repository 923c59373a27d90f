#include "dsp/vasp/presets/preset_text.h"

#include <array>

#include "dsp/vasp/presets/mod_routes.h"
#include "services/embedded.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 23> k_categories = {
    "bass"sv, "lead"sv,  "supersaw"sv, "pluck"sv,   "keys"sv,  "pad"sv,     "strings"sv, "brass"sv,
    "bell"sv, "arp"sv,   "vocal"sv,    "fx"sv,      "texture"sv, "drums"sv, "huge"sv,    "funk"sv,
    "house"sv, "electro"sv, "dubstep"sv, "dnb"sv,   "drone"sv, "edm"sv,     "synthwave"sv};

constexpr std::array<std::string_view, 16> k_fx_sections = {
    "dist"sv, "chorus"sv, "phaser"sv,  "flanger"sv, "eq"sv,        "comp"sv,    "delay"sv,   "reverb"sv,
    "shimmer"sv, "dimension"sv, "shifter"sv, "resonator"sv, "gate"sv, "tape"sv, "wah"sv, "pump"sv};


// How a section's tokens become keys.
struct Section {
    std::string prefix;
    std::optional<std::string> switch_key;
    bool envelope = false;
    bool steps = false;
};

std::optional<Section> section_rule(std::string_view s) {
    const std::string name(s);
    if (s == "set") return Section{};
    if (s == "sub" || s == "noise") return Section{name + "_", name + "_on"};
    for (auto fx : k_fx_sections)
        if (s == fx) return Section{"fx_" + name + "_", "fx_" + name + "_on"};
    if (s == "fxfilter") return Section{"fx_filter_", "fx_filter_on"};
    if (s.starts_with("osc") || (s.size() > 5 && s.starts_with("filter"))) return Section{name + "_", name + "_on"};
    if (s.starts_with("env")) return Section{name + "_", std::nullopt, true};
    if (s.starts_with("lfo")) return Section{name + "_", std::nullopt, false, true};
    return std::nullopt;
}

std::string_view envelope_key(std::string_view key) {
    if (key == "a") return "attack_ms";
    if (key == "d") return "decay_ms";
    if (key == "h") return "hold_ms";
    if (key == "r") return "release_ms";
    if (key == "s") return "sustain";
    if (key == "ac") return "attack_curve";
    if (key == "dc") return "decay_curve";
    if (key == "rc") return "release_curve";
    return key;
}

Status apply_token(VaspPatch& patch, const Section& rule, std::string_view section, std::string_view token) {
    const std::size_t eq = token.find('=');
    if (eq == std::string_view::npos) return fail("expected key=value, got '" + std::string(token) + "'");
    std::string_view key = token.substr(0, eq);
    const std::string_view value = token.substr(eq + 1);
    auto setter_error = [&](const std::string& message) {
        return fail(std::string(section) + ": " + std::string(token) + ": " + message);
    };
    if (rule.envelope) key = envelope_key(key);
    if (rule.steps && key == "steps" && value.find(',') != std::string_view::npos) {
        const auto pieces = split_at(value, ',');
        if (auto r = set_vasp_value_text(patch, rule.prefix + "steps", std::to_string(pieces.size())); !r)
            return setter_error(r.error());
        if (auto r = set_vasp_value_text(patch, rule.prefix + "shape", "steps"); !r) return setter_error(r.error());
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (auto r = set_vasp_value_text(patch, rule.prefix + "s" + std::to_string(i + 1), pieces[i]); !r)
                return setter_error(r.error());
        return {};
    }
    if (auto r = set_vasp_value_text(patch, rule.prefix + std::string(key), value); !r) return setter_error(r.error());
    return {};
}

Status apply_mod_token(VaspPatch& patch, std::string_view token) {
    const std::size_t eq = token.find('=');
    const std::string bad = "bad mod '" + std::string(token) + "'";
    if (eq == std::string_view::npos) return fail(bad);
    const std::string_view route = token.substr(0, eq);
    const std::size_t gt = route.find('>');
    if (gt == std::string_view::npos) return fail(bad);
    std::string_view amount_text = token.substr(eq + 1);
    std::optional<std::string_view> via;
    if (std::size_t star = amount_text.find('*'); star != std::string_view::npos) {
        via = amount_text.substr(star + 1);
        amount_text = amount_text.substr(0, star);
        if (via->empty()) via.reset();
    }
    auto amount = read_vasp_number(amount_text);
    if (!amount) return fail("bad amount in '" + std::string(token) + "'");
    auto slot = set_vasp_mod_route(patch, route.substr(0, gt), route.substr(gt + 1), *amount, via);
    if (!slot) return fail(slot.error());
    return {};
}

Status read_header(std::vector<VaspPreset>& presets, std::string_view body) {
    auto pieces = split_at(body, '|');
    for (auto& p : pieces) p = trim_unicode(p);
    if (pieces.size() < 4) return fail("header needs name | category | description | tags");
    bool known = false;
    for (auto c : k_categories) known = known || c == pieces[1];
    if (!known) return fail("unknown category '" + std::string(pieces[1]) + "'");
    VaspPreset p;
    if (pieces.size() >= 5) {
        auto level = read_vasp_number(pieces[4]);
        if (!level) return fail("bad level");
        p.level = *level;
    }
    p.name = pieces[0];
    p.category = pieces[1];
    p.description = pieces[2];
    for (auto tag : split_at(pieces[3], ','))
        if (auto t = trim_unicode(tag); !t.empty()) p.tags.emplace_back(t);
    if (p.level)
        if (auto r = apply_vasp_values(p.params, ParamMap{{"level_db", *p.level}}); !r) return r;
    presets.push_back(std::move(p));
    return {};
}

Status read_parent(std::vector<VaspPreset>& presets, std::string_view name) {
    VaspPreset& current = presets.back();
    const VaspPreset* parent = nullptr;
    for (const VaspPreset& p : presets)
        if (p.name == name) {
            parent = &p;
            break;
        }
    if (parent == nullptr) return fail("no earlier preset '" + std::string(name) + "'");
    std::optional<double> level;
    if (auto it = current.params.find("level_db"); it != current.params.end()) level = it->second;
    VaspPatch copy = parent->params;
    current.tables = parent->tables;
    if (level) copy.insert_or_assign("level_db", *level);
    else copy.erase("level_db");
    current.params = std::move(copy);
    current.parent = parent->name;
    return {};
}

Status read_section(VaspPreset& preset, std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return fail("expected 'section: key=value'");
    const std::string_view section = trim_unicode(line.substr(0, colon));
    const auto tokens = split_blanks(line.substr(colon + 1));
    if (section == "tables") {
        if (tokens.size() > vasp_preset_max_tables)
            return fail("a preset carries at most " + std::to_string(vasp_preset_max_tables) + " tables");
        preset.tables.assign(tokens.begin(), tokens.end());
        return {};
    }
    if (section == "mod") {
        for (auto t : tokens)
            if (auto r = apply_mod_token(preset.params, t); !r) return r;
        return {};
    }
    auto rule = section_rule(section);
    if (!rule) return fail("unknown section '" + std::string(section) + "'");
    if (rule->switch_key)
        if (auto r = apply_vasp_values(preset.params, ParamMap{{*rule->switch_key, 1.0}}); !r) return r;
    for (auto t : tokens)
        if (auto r = apply_token(preset.params, *rule, section, t); !r) return r;
    return {};
}

}  // namespace

std::span<const std::string_view> vasp_preset_categories() { return k_categories; }

std::string preset_line_error_ref(std::size_t line_index, std::string_view message) {
    std::string out = "presets.txt line " + std::to_string(line_index + 1) + ": ";
    out += message;
    return out;
}

std::string preset_line_error(std::size_t line_index, const std::string& message) {
    return preset_line_error_ref(line_index, message);
}

std::string preset_line_error(std::size_t line_index, std::string&& message) {
    return preset_line_error_ref(line_index, message);
}

Result<std::vector<VaspPreset>> parse_vasp_presets(std::string_view text) {
    std::vector<VaspPreset> presets;
    std::size_t start = 0;
    for (std::size_t index = 0; start <= text.size(); ++index) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        start = end == std::string_view::npos ? text.size() + 1 : end + 1;
        line = trim_unicode(line);
        if (line.empty() || line.front() == '#') continue;
        Status r;
        if (line.front() == '=') {
            r = read_header(presets, line.substr(1));
        } else if (presets.empty()) {
            r = fail("settings before the first preset");
        } else if (line.front() == '@') {
            r = read_parent(presets, trim_unicode(line.substr(1)));
        } else {
            r = read_section(presets.back(), line);
        }
        if (!r) return fail(preset_line_error(index, std::move(r.error())));
    }
    return presets;
}

std::span<const VaspPreset> vasp_factory_presets() {
    static const std::vector<VaspPreset> presets = [] {
        auto text = embedded_file("vasp/presets.txt");
        if (!text) return std::vector<VaspPreset>{};
        auto read = parse_vasp_presets(*text);
        return read ? std::move(*read) : std::vector<VaspPreset>{};
    }();
    return presets;
}

}  // namespace quelvor
