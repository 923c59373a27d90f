#include "params.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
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

std::int64_t nearest_i64(double v) noexcept {
    double r = std::round(v);
    if (std::isnan(r)) return 0;
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

bool is_one_of(std::string_view s, std::initializer_list<std::string_view> list) {
    for (std::string_view x : list)
        if (s == x) return true;
    return false;
}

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
    static AllSets* s = new AllSets();
    return *s;
}

std::once_flag g_sets_once;

std::string format(const char* fmt, double v) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, v);
    if (n < 0) return {};
    return std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

}  // namespace

std::optional<std::uint32_t> ParamSet::find_id(std::uint32_t id) const noexcept {
    auto it = index_of.find(id);
    if (it == index_of.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint32_t> ParamSet::find_key(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < infos.size(); ++i)
        if (infos[i].key == key) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

std::uint32_t param_id(std::string_view key) noexcept {
    std::uint32_t h = 2166136261u;
    for (char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h & 0x7FFFFFFFu;
}

std::string param_display_name(std::string_view key) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start <= key.size()) {
        std::size_t end = key.find('_', start);
        if (end == std::string_view::npos) end = key.size();
        if (end > start) words.push_back(key.substr(start, end - start));
        start = end + 1;
    }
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
        if (!(d.min <= d.max))
            broken(row.id + ": parameter '" + info.key + "' has its minimum above its maximum");
        if (info.kind == ParamKind::enumerated) {
            if (row.id == "vasp") {
                if (auto l = neighbours::vasp_param_choices(i)) {
                    info.labels = underscores_to_blanks(std::move(*l));
                    if (!info.labels->empty()) {
                        double top = static_cast<double>(info.labels->size() - 1);
                        if (top < info.max) info.max = top;
                    }
                }
            } else if (row.id == "vintrel") {
                if (auto l = neighbours::vintrel_param_choices(i)) info.labels = underscores_to_blanks(std::move(*l));
            } else {
                info.labels = labels_from_description(d.description, d.min, d.max);
            }
        }
        if (!(info.min <= info.max))
            broken(row.id + ": parameter '" + info.key + "' has its minimum above its maximum");
        info.default_value = std::clamp(d.default_value, info.min, info.max);
        info.id = param_id(d.key);
        info.name = param_display_name(d.key);
        info.module = param_module(d.key, table.size());
        info.regenerates = row.id == "vasp" && vasp_regenerates(d.key);
        set.infos.push_back(std::move(info));
    }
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
            all.sets.push_back(build_param_set(row, builtin->params));
        }
    });
}

const ParamSet& param_set(std::size_t row_index) {
    build_param_sets();
    return all_sets().sets.at(row_index);
}

double sanitize_param_value(const ParamSet& set, std::size_t index, double value) noexcept {
    const ParamInfo& p = set.infos[index];
    if (!std::isfinite(value)) value = p.default_value;
    value = std::clamp(value, p.min, p.max);
    if (p.kind != ParamKind::continuous) value = round_half_away(value);
    if (set.snap_classic) value = neighbours::snap_stepped_param(set.builtin_id, p.key, value);
    return value;
}

double midi_cc_to_value(const ParamSet& set, std::size_t index, std::uint32_t controller_value) noexcept {
    const ParamInfo& p = set.infos[index];
    double c = static_cast<double>(controller_value < 127 ? controller_value : 127) / 127.0;
    if (p.min > 0.0 && (p.unit == "Q" || p.unit == "Hz" || p.unit == "ms" || p.unit == ":1"))
        return p.min * std::pow(p.max / p.min, c);
    return p.min + c * (p.max - p.min);
}

std::string param_value_text(const ParamSet& set, std::size_t index, double value) {
    const ParamInfo& p = set.infos[index];
    double v = sanitize_param_value(set, index, value);
    std::int64_t n = nearest_i64(v);
    switch (p.kind) {
    case ParamKind::boolean:
        return v >= 0.5 ? "On" : "Off";
    case ParamKind::enumerated: {
        if (p.labels) {
            double pos = static_cast<double>(n) - p.min;
            std::size_t label = pos < 0.0 ? 0 : static_cast<std::size_t>(pos);
            if (label < p.labels->size()) return (*p.labels)[label];
        }
        return std::to_string(n);
    }
    case ParamKind::stepped:
        if (p.unit.empty() || p.unit == "band") return std::to_string(n);
        return std::to_string(n) + " " + p.unit;
    case ParamKind::continuous:
        break;
    }
    const std::string& u = p.unit;
    if (u.empty()) return format("%.3f", v);
    if (u == "%") return format("%.0f", v) + "%";
    if (u == "s") return format("%.2f", v) + " s";
    if (u == "dB") return format("%.1f", v) + " dB";
    if (u == "ms") return std::fabs(v) < 1000.0 ? format("%.1f", v) + " ms" : format("%.2f", v / 1000.0) + " s";
    if (u == "Hz") return std::fabs(v) < 1000.0 ? format("%.1f", v) + " Hz" : format("%.2f", v / 1000.0) + " kHz";
    if (u == ":1") return format("%.1f", v) + ":1";
    if (u == "st") return format("%+.2f", v) + " st";
    return format("%.2f", v) + " " + u;
}

std::optional<double> param_text_value(const ParamSet& set, std::size_t index, std::string_view text) {
    if (!is_valid_utf8(text)) return std::nullopt;
    const ParamInfo& p = set.infos[index];
    std::string_view trimmed = trim_unicode(text);
    std::string lower = unicode_lowercase(trimmed);
    if (p.kind == ParamKind::boolean) {
        if (is_one_of(lower, {"on", "yes", "true", "1"})) return 1.0;
        if (is_one_of(lower, {"off", "no", "false", "0"})) return 0.0;
    }
    if (p.kind == ParamKind::enumerated && p.labels) {
        for (std::size_t i = 0; i < p.labels->size(); ++i) {
            const std::string& label = (*p.labels)[i];
            std::string underscored = label;
            for (char& c : underscored)
                if (c == ' ') c = '_';
            if (equals_ignore_ascii_case(trimmed, label) || equals_ignore_ascii_case(trimmed, underscored))
                return p.min + static_cast<double>(i);
        }
    }
    std::size_t len = 0;
    while (len < trimmed.size()) {
        char c = trimmed[len];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E')
            ++len;
        else
            break;
    }
    std::string_view number = trimmed.substr(0, len);
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    if (number.empty() || number.front() == '+') return std::nullopt;
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && ptr == number.data() + number.size())
        v = std::strtod(std::string(number).c_str(), nullptr);  // overflow reads as infinity, then the default
    else if (ec != std::errc() || ptr != number.data() + number.size())
        return std::nullopt;
    std::string_view rest = trim_unicode(std::string_view(lower).substr(len));
    if (p.unit == "Hz" && rest.starts_with("khz")) v *= 1000.0;
    if (p.unit == "ms" && rest == "s") v *= 1000.0;
    return sanitize_param_value(set, index, v);
}

}  // namespace quelvor::clap
