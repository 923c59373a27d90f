#include "dsp/vasp/presets/preset_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "services/embedded.h"
#include "services/json/json.h"

namespace quelvor {

namespace {

std::vector<VaspPreset> load_catalogue() {
    std::vector<VaspPreset> out;
    auto text = embedded_file("vasp/preset_catalogue.json");
    if (!text) return out;
    auto doc = json::parse(*text);
    if (!doc) return out;
    const json::Value* cats = json::member(*doc, "categories");
    if (cats == nullptr || !cats->is_array()) return out;
    for (const auto& c : *cats) {
        const json::Value* name = json::member(c, "category");
        const json::Value* presets = json::member(c, "presets");
        if (name == nullptr || !name->is_string() || presets == nullptr || !presets->is_array()) continue;
        for (const auto& p : *presets)
            if (p.is_string()) out.push_back({p.get<std::string>(), name->get<std::string>(), {}, {}, {}, {}});
    }
    return out;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

std::string join_names(const std::vector<const VaspPreset*>& list, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < list.size() && i < most; ++i) {
        if (i) out += ", ";
        out += list[i]->name;
    }
    return out;
}

}  // namespace

std::span<const VaspPreset> vasp_factory_presets() {
    static const std::vector<VaspPreset> presets = load_catalogue();
    return presets;
}

std::string loose_name_key(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
    }
    return out;
}

std::string vasp_preset_alias(std::string_view name) {
    std::string t = lower(trim(name));
    if (t == "moog bass") return "Ladder Bass";
    if (t == "wurli") return "Reed Piano";
    return std::string(name);
}

std::optional<int> score_vasp_preset(const VaspPreset& preset, std::span<const std::string> words) {
    std::string name = loose_name_key(preset.name);
    std::string category = loose_name_key(preset.category);
    std::string description = lower(preset.description);
    int score = 0;
    for (const std::string& w : words) {
        if (name.find(w) != std::string::npos) {
            score += 4;
        } else if (category.find(w) != std::string::npos) {
            score += 3;
        } else if (std::any_of(preset.tags.begin(), preset.tags.end(),
                               [&](const std::string& t) { return loose_name_key(t) == w; })) {
            score += 3;
        } else if (description.find(w) != std::string::npos) {
            score += 1;
        } else {
            return std::nullopt;
        }
    }
    return score;
}

std::vector<const VaspPreset*> search_vasp_presets(std::span<const std::string> words) {
    std::vector<std::pair<int, const VaspPreset*>> scored;
    for (const VaspPreset& p : vasp_factory_presets())
        if (auto s = score_vasp_preset(p, words)) scored.emplace_back(*s, &p);
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<const VaspPreset*> out;
    for (auto& [s, p] : scored) out.push_back(p);
    return out;
}

Result<const VaspPreset*> find_vasp_preset(std::string_view name) {
    std::string n = vasp_preset_alias(name);
    std::string q = loose_name_key(n);
    auto presets = vasp_factory_presets();
    for (const VaspPreset& p : presets)
        if (loose_name_key(p.name) == q) return &p;
    if (!q.empty()) {
        std::vector<const VaspPreset*> part;
        for (const VaspPreset& p : presets)
            if (loose_name_key(p.name).find(q) != std::string::npos) part.push_back(&p);
        if (part.size() == 1) return part.front();
        if (part.size() > 1) return fail("'" + n + "' matches several presets: " + join_names(part, 10));
    }
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < n.size()) {
        while (i < n.size() && (n[i] == ' ' || n[i] == '\t' || n[i] == '\n' || n[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < n.size() && !(n[j] == ' ' || n[j] == '\t' || n[j] == '\n' || n[j] == '\r')) ++j;
        if (j > i) {
            std::string w = loose_name_key(std::string_view(n).substr(i, j - i));
            if (w.size() >= 3) words.push_back(std::move(w));
        }
        i = j;
    }
    std::string none = "no preset named '" + n + "'. synth_presets lists them by category";
    if (words.empty()) return fail(none);
    auto found = search_vasp_presets(words);
    if (found.size() == 1) return found.front();
    if (found.size() > 1) return fail("no preset named '" + n + "'. Closest: " + join_names(found, 8));
    return fail(none);
}

}  // namespace quelvor
