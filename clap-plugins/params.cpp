/*
 * Turns the built-ins' parameter tables into the parameter lists a host sees. build_param_sets
 * runs once per process, walks the plug-in rows in order and gives each built-in's table to
 * build_param_set, so that param_set can find a set by row index. Within a set, a record's kind
 * comes from the row id and the unit, its labels from a synth's own lists or the description text,
 * and its name and module from the key. A broken table ends the process.
 */
#include "params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "desc.h"
#include "neighbours.h"
#include "text.h"

namespace quelvor::clap {

namespace {

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "quelvor: %s\n", what.c_str());
    std::abort();
}

double round_half_away(double v) noexcept { return std::round(v); }

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    for (std::string_view x : list)
        if (s == x) return true;
    return false;
}

// The order of the tests matters: bool and enum hold for every row, vasp then decides by its own
// list, and the later tests see only the other rows. So "band" is continuous on vasp and vintrel
// but stepped on eq.
ParamKind kind_for_unit(std::string_view row_id, std::string_view unit) {
    if (unit == "bool") return ParamKind::boolean;
    if (unit == "enum") return ParamKind::enumerated;
    if (row_id == "vasp") {
        // The wavetable synth's own classification by unit.
        if (is_one_of(unit, {"slot", "steps", "voices", "oct"})) return ParamKind::stepped;
        return ParamKind::continuous;
    }
    if (is_one_of(unit, {"oct", "steps"})) return ParamKind::stepped;
    if (unit == "st") return row_id == "vintrel" ? ParamKind::stepped : ParamKind::continuous;
    if (is_one_of(unit, {"band", "slot", "notes", "voices"}))
        return row_id == "vintrel" ? ParamKind::continuous : ParamKind::stepped;
    return ParamKind::continuous;
}

bool vasp_regenerates(std::string_view key) {
    if (key.ends_with("_table")) return true;
    return is_one_of(key, {"fx_comp_threshold_db", "fx_comp_ratio", "fx_comp_attack_ms", "fx_comp_release_ms",
                           "fx_comp_makeup_db", "fx_reverb_size", "fx_reverb_damping", "fx_reverb_predelay_ms",
                           "fx_reverb_low_cut", "fx_reverb_width"});
}

std::vector<std::string> underscores_to_blanks(std::vector<std::string> labels) {
    for (std::string& l : labels)
        for (char& c : l)
            if (c == '_') c = ' ';
    return labels;
}

struct AllSets {
    std::vector<ParamSet> sets;
};

AllSets& all_sets() {
    // Allocated once and never deleted, so references from param_set stay valid even while static
    // objects are destroyed at exit.
    static AllSets* s = new AllSets();
    return *s;
}

std::once_flag g_sets_once;

}  // namespace

std::string param_display_name(std::string_view key) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('_', start);
        if (end == std::string_view::npos) end = key.size();
        // Drops empty words, so a doubled underscore as in "lfo2__rate" still gives two words.
        if (end > start) words.push_back(key.substr(start, end - start));
        start = end + 1;
    }
    // A trailing unit word goes only when another word remains: "threshold_db" becomes
    // "Threshold", while "db" alone stays and becomes "Db".
    if (words.size() > 1 && is_one_of(words.back(), {"s", "db", "ms", "hz", "st", "pct"})) words.pop_back();
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += ' ';
        if (is_one_of(w, {"eq", "sc", "fx", "fm", "am", "rm", "lfo", "env", "osc", "hpf", "lpf", "bpm", "lfo1", "lfo2",
                          "lfo3", "lfo4", "env1", "env2", "env3", "env4", "osc1", "osc2", "osc3", "adsr"})) {
            for (char c : w) out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            continue;
        }
        out += upper_first(w);
    }
    return out;
}

std::string param_module(std::string_view key, std::size_t param_count) {
    // Small tables get no modules. From 41 entries on, "fx_comp_ratio" gives "fx/comp" and
    // "osc1_table" gives "osc1".
    if (param_count < 41) return {};
    if (key.starts_with("fx_")) {
        std::string_view rest = key.substr(3);
        std::size_t cut = rest.find('_');
        return "fx/" + std::string(cut == std::string_view::npos ? rest : rest.substr(0, cut));
    }
    std::size_t cut = key.find('_');
    return std::string(cut == std::string_view::npos ? key : key.substr(0, cut));
}

std::optional<std::vector<std::string>> labels_from_description(std::string_view description, double min, double max) {
    if (round_half_away(min) != 0.0) return std::nullopt;
    double top = round_half_away(max);
    // Written as a negated range test so that a NaN maximum is refused too.
    if (!(top >= 1.0 && top <= 64.0)) return std::nullopt;
    std::vector<std::string> labels;
    std::size_t start = 0;
    while (start <= description.size()) {
        std::size_t end = description.find_first_of(";,", start);
        if (end == std::string_view::npos) end = description.size();
        std::string_view piece = trim_unicode(description.substr(start, end - start));
        start = end + 1;
        std::size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
        if (digits == 0) continue;
        std::uint64_t number = 0;
        auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + digits, number);
        (void)ptr;
        // A number counts only when it is the next one expected. In "0 off, 2 hard" the 2 arrives
        // while one label is held, so it is skipped, and the final count of 1 does not match top +
        // 1 = 3.
        if (ec != std::errc() || number != labels.size()) continue;
        std::string_view rest = piece.substr(digits);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == ':' || rest.front() == '=')) rest.remove_prefix(1);
        std::size_t paren = rest.find('(');
        if (paren != std::string_view::npos) rest = rest.substr(0, paren);
        rest = trim_unicode(rest);
        if (rest.empty()) return std::nullopt;
        labels.emplace_back(rest);
    }
    if (static_cast<double>(labels.size()) != top + 1.0) return std::nullopt;
    return labels;
}

ParamSet build_param_set(const PluginRow& row, std::span<const ParamDescriptor> table) {
    ParamSet set;
    set.builtin_id = row.id;
    set.snap_classic = is_one_of(row.id, {"fet", "opto", "buscomp", "clipper"});
    for (std::size_t i = 0; i < table.size(); ++i) {
        const ParamDescriptor& d = table[i];
        ParamInfo info;
        info.descriptor = i;
        info.key = std::string(d.key);
        info.unit = std::string(d.unit);
        info.kind = kind_for_unit(row.id, d.unit);
        info.min = d.min;
        info.max = d.max;
        // The negated form also stops on a NaN bound.
        if (!(d.min <= d.max))
            broken(row.id + ": parameter '" + info.key + "' has its minimum above its maximum");
        if (info.kind == ParamKind::enumerated) {
            if (row.id == "vasp") {
                if (auto l = neighbours::vasp_param_choices(i)) {
                    info.labels = underscores_to_blanks(std::move(*l));
                    if (!info.labels->empty()) {
                        double top = static_cast<double>(info.labels->size() - 1);
                        // A label list shorter than the range lowers the maximum to the last
                        // label: 10 labels under a maximum of 159 give 9. A longer list leaves the
                        // maximum alone.
                        if (top < info.max) info.max = top;
                    }
                }
            } else if (row.id == "vintrel") {
                if (auto l = neighbours::vintrel_param_choices(i)) info.labels = underscores_to_blanks(std::move(*l));
            } else {
                info.labels = labels_from_description(d.description, d.min, d.max);
            }
        }
        // Checked again because the label count may have lowered the maximum, and std::clamp is
        // undefined with reversed bounds.
        if (!(info.min <= info.max))
            broken(row.id + ": parameter '" + info.key + "' has its minimum above its maximum");
        info.default_value = std::clamp(d.default_value, info.min, info.max);
        info.id = param_id(d.key);
        info.name = param_display_name(d.key);
        info.module = param_module(d.key, table.size());
        info.regenerates = row.id == "vasp" && vasp_regenerates(d.key);
        set.infos.push_back(std::move(info));
    }
    // The switch goes after the table's records, so those keep their table index as their
    // position. It has no descriptor, as no table entry backs it.
    if (row_has_sidechain(row) && row.id != "vocoder") {
        ParamInfo sc;
        sc.name = "External Sidechain";
        sc.key = "sc_external";
        sc.unit = "bool";
        sc.min = 0.0;
        sc.max = 1.0;
        sc.default_value = 0.0;
        sc.id = param_id(sc.key);
        sc.kind = ParamKind::boolean;
        set.infos.push_back(std::move(sc));
    }
    // Ids are derived from keys by hashing, so two different keys could clash as well as two equal
    // ones. The host addresses parameters by id alone, so a clash cannot be let through.
    for (std::size_t i = 0; i < set.infos.size(); ++i)
        if (!set.index_of.emplace(set.infos[i].id, static_cast<std::uint32_t>(i)).second)
            broken(row.id + ": parameter id collision on '" + set.infos[i].key + "'");
    return set;
}

void build_param_sets() {
    std::call_once(g_sets_once, [] {
        auto rows = build_row_table();
        AllSets& all = all_sets();
        all.sets.reserve(rows.size());
        for (const PluginRow& row : rows) {
            const BuiltinDescriptor* builtin = find_builtin(row.id);
            if (builtin == nullptr) broken("every plugin row names a built-in");
            // Pushed in row order, which makes a set's position equal to the row index param_set
            // takes.
            all.sets.push_back(build_param_set(row, builtin->params));
        }
    });
}

const ParamSet& param_set(std::size_t row_index) {
    build_param_sets();
    // The vector no longer changes after the build, so the reference stays good. An index past the
    // last row throws std::out_of_range.
    return all_sets().sets.at(row_index);
}

}  // namespace quelvor::clap
