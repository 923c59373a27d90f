// The preset browser's model: the list built once per opening, the five
// filters, the word search, the tag cloud and the favourite marks.
// [main-thread] UI thread only.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <map>

#include "dsp/vasp/presets/preset_text.h"
#include "param/panel_jobs.h"
#include "services/settings/settings.h"
#include "services/text/unicode_text.h"
#include "vasp/vasp_panel.h"

namespace quelvor::panel {

namespace {

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += sep;
        out += parts[i];
    }
    return out;
}

// Truncated toward zero and saturated; negative and NaN give 0.
std::uint64_t table_of(const ParamMap& params) {
    // A missing key, zero, a negative number or NaN stops at the next line, since NaN > 0.0 is
    // false. A plain "<= 0.0" test would let NaN through to the cast.
    const auto it = params.find("osc1_table");
    if (it == params.end() || !(it->second > 0.0)) return 0;
    // The constant is 2^64, the first double too large for the result type. Casting such a value
    // is undefined, so this test has to come before the cast.
    if (it->second >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(it->second);
}

// Folds two list sizes into one number for the filter cache: 300 entries and 12 recent names give
// 300012. It sees sizes and not contents, so code that swaps entries without changing their number
// has to reset the cache itself.
std::size_t entries_and_recent(const VaspPanelMemory& m) { return m.entries.size() * 1000 + m.recent.size(); }

}  // namespace

// Rebuilds the list with the factory presets first and the user presets after them, refilters it,
// then selects the loaded preset if the current filter shows it. The positions in m.filtered point
// into this order, so the entries must not be reordered without a new refilter.
void build_vasp_preset_entries(VaspPanelMemory& m) {
    m.entries.clear();
    for (const VaspPreset& f : vasp_factory_presets()) {
        VaspPresetEntry e;
        e.name = f.name;
        e.about = f.description;
        e.category = f.category;
        e.tags = join(f.tags, " ");
        e.table = table_of(f.params);
        // The search text is lower-cased once here, so the refilter can use a plain substring
        // search with lower-cased words.
        e.search = unicode_lowercase(e.name + " " + e.category + " " + e.tags + " " + e.about);
        m.entries.push_back(std::move(e));
    }
    for (const UserPreset& u : list_user_presets("vasp")) {
        VaspPresetEntry e;
        e.name = u.name;
        e.about = u.about;
        e.tags = join(u.tags, " ");
        e.table = table_of(u.params);
        // Built before the category gets its fallback below. The added word "user" lets a search
        // for it find these presets whatever category they carry.
        e.search = unicode_lowercase(u.name + " " + u.category + " " + e.tags + " " + u.about + " user");
        e.category = u.category.empty() ? "user" : u.category;
        e.user = true;
        m.entries.push_back(std::move(e));
    }
    m.entries_loaded = true;
    // A rebuild can give different entries with the same count. Without this reset the refilter
    // could return early and keep the old positions.
    m.filter_cache.reset();
    m.focus_search = true;
    refilter_vasp_presets(m);
    for (std::size_t p = 0; p < m.filtered.size(); ++p) {
        if (m.entries[m.filtered[p]].name == m.preset_name) {
            m.selection = p;
            // Rows are 44 px apart, and the selected one is placed 120 px below the top where
            // possible: position 10 scrolls to 320, while position 2 would give -32 and stays at
            // 0.
            m.scroll = std::max(0.0f, static_cast<float>(p) * 44.0f - 120.0f);
            return;
        }
    }
    m.selection.reset();
}

// Fills m.filtered with positions in m.entries and recounts the tag cloud, unless the inputs match
// those of the last run. The category is compared only for kind 4, the one kind that uses it.
void refilter_vasp_presets(VaspPanelMemory& m) {
    if (const auto& c = m.filter_cache; c && c->filter.kind == m.filter.kind && c->search == m.search &&
                                        c->favourites == m.favourites.size() && c->entries_and_recent == entries_and_recent(m) &&
                                        (m.filter.kind != 4 || c->filter.category == m.filter.category))
        return;
    std::vector<std::string> words;
    for (std::string_view w : split_blanks(m.search)) words.push_back(unicode_lowercase(w));
    auto matches = [&](const VaspPresetEntry& e) {
        // Each searched word must occur somewhere in the entry, in whatever order. An empty search
        // has no words, so every entry matches.
        return std::all_of(words.begin(), words.end(), [&](const std::string& w) { return e.search.find(w) != std::string::npos; });
    };
    m.filtered.clear();
    const auto& categories = VASP_PRESET_CATEGORIES;
    // Recent presets follow the order of m.recent instead of the entry order. Names that no longer
    // have an entry are skipped.
    if (m.filter.kind == 2) {
        for (const std::string& name : m.recent) {
            const auto it = std::find_if(m.entries.begin(), m.entries.end(), [&](const VaspPresetEntry& e) { return e.name == name; });
            if (it != m.entries.end() && matches(*it)) m.filtered.push_back(static_cast<std::size_t>(it - m.entries.begin()));
        }
    } else {
        const std::string_view category =
            categories.empty() ? std::string_view() : categories[std::min(m.filter.category, categories.size() - 1)];
        for (std::size_t i = 0; i < m.entries.size(); ++i) {
            const VaspPresetEntry& e = m.entries[i];
            // Kind 0 leaves this true. Kind 4 shuts out user presets even when their category has
            // the same name as the chosen one.
            bool kind_ok = true;
            if (m.filter.kind == 1) kind_ok = std::find(m.favourites.begin(), m.favourites.end(), e.name) != m.favourites.end();
            else if (m.filter.kind == 3) kind_ok = e.user;
            else if (m.filter.kind == 4) kind_ok = !e.user && e.category == category;
            if (kind_ok && matches(e)) m.filtered.push_back(i);
        }
    }
    // Tag cloud: counts in order of first appearance, the searched words left out.
    std::vector<std::pair<std::string, std::size_t>> tags;
    // Maps a tag to its place in tags, so it is valid only until the erase below moves the
    // elements.
    std::map<std::string, std::size_t, std::less<>> at;
    for (std::size_t i : m.filtered) {
        for (std::string_view t : split_blanks(m.entries[i].tags)) {
            const auto it = at.find(t);
            if (it != at.end()) {
                ++tags[it->second].second;
            } else {
                at.emplace(std::string(t), tags.size());
                tags.emplace_back(std::string(t), 1);
            }
        }
    }
    // Whole words are compared: searching "bass" removes the tag "Bass", searching "bas" leaves
    // it.
    std::erase_if(tags, [&](const auto& t) {
        const std::string lower = unicode_lowercase(t.first);
        return std::find(words.begin(), words.end(), lower) != words.end();
    });
    // The highest count comes first and equal counts go by name: pad 3, bass 5, arp 3 become bass,
    // arp, pad.
    std::stable_sort(tags.begin(), tags.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    if (tags.size() > 14) tags.resize(14);
    m.tag_cloud = std::move(tags);
    // The selection is a position in the filtered list, not in m.entries, so a shorter list can
    // leave it past the end.
    if (m.selection && *m.selection >= m.filtered.size()) m.selection.reset();
    m.filter_cache = VaspFilterCache{m.filter, m.search, m.favourites.size(), entries_and_recent(m)};
}

void set_vasp_favourite(PanelContext& ctx, VaspPanelMemory& m, const std::string& name, bool on) {
    // Erasing first keeps a name from being listed twice when it is marked again.
    std::erase(m.favourites, name);
    if (on) m.favourites.push_back(name);
    m.filter_cache.reset();
    json::Value args = json::Value::object();
    args["id"] = "preset:vasp:" + name;
    args["on"] = on;
    run_panel_command(ctx, "sound_favorite", args);
}

void request_vasp_favourites(PanelContext& ctx, VaspPanelMemory& m) {
    // The flag is set before the command goes out, so calls in later frames do not send it again.
    if (m.favourites_requested) return;
    m.favourites_requested = true;
    json::Value args = json::Value::object();
    args["favorite"] = true;
    args["kind"] = "preset";
    args["limit"] = 2000;
    run_command_async(ctx, "vasp_favs", "sound_list", args);
}

// Stops a running preview and drops a pending one before the preset is sent to the synth.
void load_vasp_preset(PanelContext& ctx, VaspPanelMemory& m, const std::string& name) {
    if (m.preview_playing) {
        run_panel_command(ctx, "sound_preview_stop", json::Value::object());
        m.preview_playing = false;
    }
    m.pending_preview.reset();
    json::Value args = json::Value::object();
    args["track"] = "plugin";
    args["preset"] = name;
    run_panel_command(ctx, "synth_patch", args);
}

}  // namespace quelvor::panel
