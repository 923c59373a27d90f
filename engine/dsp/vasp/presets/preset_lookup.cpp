#include "dsp/vasp/presets/preset_lookup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "dsp/vasp/presets/display_text.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace {


std::string join_names(const std::vector<const VaspPreset*>& list, std::size_t most) {
    std::string out;
    for (std::size_t i = 0; i < list.size() && i < most; ++i) {
        if (i) out += ", ";
        out += list[i]->name;
    }
    return out;
}

}  // namespace

std::string vasp_preset_alias(std::string_view name) {
    const std::string_view t = trim_unicode(name);
    if (equals_ignore_ascii_case(t, "moog bass")) return "Ladder Bass";
    if (equals_ignore_ascii_case(t, "wurli")) return "Reed Piano";
    return std::string(name);
}

std::optional<int> score_vasp_preset(const VaspPreset& preset, std::span<const std::string> words) {
    std::string name = loose_name_key(preset.name);
    std::string category = loose_name_key(preset.category);
    std::string description = unicode_lowercase(preset.description);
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
    for (std::string& w : search_words(n))
        if (w.size() >= 3) words.push_back(std::move(w));
    std::string none = "no preset named '" + n + "'. synth_presets lists them by category";
    if (words.empty()) return fail(none);
    auto found = search_vasp_presets(words);
    if (found.size() == 1) return found.front();
    if (found.size() > 1) return fail("no preset named '" + n + "'. Closest: " + join_names(found, 8));
    return fail(none);
}

}  // namespace quelvor
