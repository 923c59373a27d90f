/*
 * Turns a line-based preset text into a list of named patches. A header line opens a preset on top
 * of the default parameters, and the lines after it change that patch in order: copy an earlier
 * preset, write a sequencer pattern, or apply name=value settings. The open preset joins the list
 * when the next header or the end of the text arrives. The first error abandons the whole text.
 * The built-in list is parsed from an embedded file on first use and kept for the life of the
 * process.
 */
#include "dsp/vintrel/presets.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "dsp/vasp/presets/patch_values.h"
#include "dsp/vasp/presets/preset_text.h"
#include "dsp/vintrel/params.h"
#include "dsp/vintrel/pattern.h"
#include "services/embedded.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {

using namespace std::string_view_literals;

constexpr std::array<std::string_view, 11> categories = {"bass"sv, "lead"sv, "brass"sv, "keys"sv,
                                                         "pad"sv,  "sequence"sv, "arp"sv, "sync"sv,
                                                         "fx"sv,   "perc"sv, "modern"sv};

// Wraps one value in a single-entry map, so that each setting goes through vintrel_merge's own
// checks and reports its status.
Status merge_one(VintrelPatch& patch, std::string key, double value) {
    ParamMap m;
    m.emplace(std::move(key), value);
    return merge_vintrel_params(patch, m);
}

Status settings_token(VintrelPatch& patch, std::string_view token) {
    std::size_t eq = token.find('=');
    if (eq == std::string_view::npos) return fail("'" + std::string(token) + "' is not name=value");
    std::string name(token.substr(0, eq));
    std::string_view value = token.substr(eq + 1);
    // Shorthand for four parameters: fenv=5,200,0.5,300 sets fenv_attack_ms to 5, fenv_decay_ms to
    // 200, fenv_sustain to 0.5 and fenv_release_ms to 300.
    if (name == "fenv" || name == "aenv") {
        auto parts = split_at(value, ',');
        if (parts.size() != 4) return fail(name + "=attack,decay,sustain,release");
        static constexpr std::string_view suffix[4] = {"_attack_ms", "_decay_ms", "_sustain", "_release_ms"};
        for (std::size_t i = 0; i < 4; ++i) {
            auto n = read_vasp_number(parts[i]);
            if (!n) return fail("bad number in " + std::string(token));
            if (auto s = merge_one(patch, name + std::string(suffix[i]), *n); !s) return s;
        }
        return {};
    }
    if (name == "mod" || name == "wmod") {
        std::size_t colon = value.find(':');
        // The arrow is searched only in front of the colon. For a>b:0.5 the colon is at 3 and the
        // arrow at 1, so the source is a, the destination is the one character between them, b,
        // and the amount is 0.5.
        std::size_t arrow = colon == std::string_view::npos ? colon : value.substr(0, colon).find('>');
        if (colon == std::string_view::npos || arrow == std::string_view::npos)
            return fail(name + "=source>destination:amount");
        auto amount = read_vasp_number(value.substr(colon + 1));
        if (!amount) return fail("bad amount in " + std::string(token));
        json::Value route = json::Value::object();
        route["from"] = std::string(value.substr(0, arrow));
        route["to"] = std::string(value.substr(arrow + 1, colon - arrow - 1));
        // JSON has no infinity or NaN, so a non-finite amount is handed on as null.
        route["amount"] = std::isfinite(*amount) ? json::Value(*amount) : json::Value(nullptr);
        route["wheel"] = name == "wmod";
        return set_vintrel_mod_row(patch, route);
    }
    auto row = vintrel_param_index(name);
    if (!row) return fail("no parameter '" + name + "'");
    std::optional<double> number;
    // A choice row skips the plain number reading, so its value goes to parse_vintrel_value even
    // when it looks like a number. Other rows go there only when the text is not a plain number.
    if (vintrel_param_kind(*row) != VintrelKind::choice) number = read_vasp_number(value);
    if (!number) {
        auto parsed = parse_vintrel_value(name, value);
        if (!*parsed) return fail(parsed->error());
        number = **parsed;
    }
    return merge_one(patch, name, *number);
}

// The preset being read. The header level waits beside the patch because later lines may replace
// the patch or set level_db themselves; finish writes it last, so it wins.
struct Building {
    VintrelFactoryPreset preset;
    std::optional<double> level;
};

// Does nothing when no preset is open, which lets the first header and an empty text call it too.
void finish(std::vector<VintrelFactoryPreset>& list, std::optional<Building>& current) {
    if (!current) return;
    if (current->level) {
        // A header level is clamped to the row's range like any other value.
        current->preset.patch["level_db"] = vintrel_clamp_value(vr::level_db, *current->level);
    }
    list.push_back(std::move(current->preset));
    current.reset();
}

}  // namespace

std::span<const std::string_view> vintrel_preset_categories() { return categories; }

Result<std::vector<VintrelFactoryPreset>> parse_vintrel_factory_presets(std::string_view text) {
    std::vector<VintrelFactoryPreset> list;
    std::optional<Building> current;
    std::size_t index = 0;
    auto lines = split_at(text, '\n');
    // A final newline leaves one empty piece after the split, which is not a line of the text.
    if (!lines.empty() && lines.back().empty()) lines.pop_back();
    for (std::string_view raw : lines) {
        // Counted before blank and comment lines are skipped, so that error messages point at the
        // real line. The index starts at 0.
        const std::size_t line_index = index++;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::string_view line = trim_unicode(raw);
        if (line.empty() || line[0] == '#') continue;
        auto error = [&](std::string message) {
            return std::unexpected<std::string>(preset_line_error(line_index, std::move(message)));
        };
        if (line[0] == '=') {
            // The previous preset has to be in the list before this one's lines are read, or an @
            // line could not find it.
            finish(list, current);
            auto fields = split_at(line.substr(1), '|');
            if (fields.size() < 4) return error("header is = Name | category | about | tags | level");
            for (auto& f : fields) f = trim_unicode(f);
            std::string category(fields[1]);
            bool known = false;
            for (std::string_view c : categories) known = known || c == category;
            if (!known) return error("unknown category '" + category + "'");
            Building b;
            b.preset.name = std::string(fields[0]);
            b.preset.category = category;
            b.preset.about = std::string(fields[2]);
            for (std::string_view tag : split_at(fields[3], ','))
                if (auto t = trim_unicode(tag); !t.empty()) b.preset.tags.emplace_back(t);
            // The level is optional, and one that is unreadable or not finite is ignored rather
            // than reported.
            if (fields.size() >= 5)
                if (auto n = read_vasp_number(fields[4]); n && std::isfinite(*n)) b.level = *n;
            b.preset.patch = vintrel_default_params();
            current = std::move(b);
            continue;
        }
        if (!current) return error("settings before the first header");
        if (line[0] == '@') {
            std::string_view parent = trim_unicode(line.substr(1));
            const VintrelFactoryPreset* found = nullptr;
            // Only finished presets are searched, so a preset cannot name itself or a later one.
            // With duplicate names the earliest wins.
            for (const auto& p : list)
                if (p.name == parent) {
                    found = &p;
                    break;
                }
            if (found == nullptr) return error("no earlier preset '" + std::string(parent) + "'");
            // Replaces the whole patch, so settings written above the @ line are lost. Name,
            // category and tags stay those of the new header.
            current->preset.patch = found->patch;
            continue;
        }
        if (line.starts_with("seq:")) {
            auto steps = parse_vintrel_pattern(line.substr(4));
            if (!steps) return error(steps.error());
            // Overwrites all 16 steps and the length, including steps inherited from a parent; a
            // later name=value line can still change single step parameters.
            write_vintrel_pattern(current->preset.patch, *steps);
            continue;
        }
        for (std::string_view token : split_blanks(line))
            if (auto s = settings_token(current->preset.patch, token); !s) return error(s.error());
    }
    finish(list, current);
    return list;
}

std::span<const VintrelFactoryPreset> vintrel_factory_presets() {
    static const std::vector<VintrelFactoryPreset> list = [] {
        auto text = embedded_file("vintrel/presets.txt");
        if (!text) {
            std::fprintf(stderr, "quelvor: vintrel presets: the preset text is missing\n");
            return std::vector<VintrelFactoryPreset>{};
        }
        // One bad line empties the whole list, since the parser returns no partial result.
        auto parsed = parse_vintrel_factory_presets(*text);
        if (!parsed) {
            std::fprintf(stderr, "quelvor: vintrel presets: %s\n", parsed.error().c_str());
            return std::vector<VintrelFactoryPreset>{};
        }
        return std::move(*parsed);
    }();
    return list;
}

}  // namespace quelvor
