/*
 * Keeps user presets as JSON files in one folder per type, and lists, finds and saves them.
 * Lookups and saves go through migrate_old_vintrel_presets first, so callers see the presets of
 * the former folder in their new place; the migration itself has to build its paths without those
 * functions, or it would call itself. Saving picks the file under a lock, writes it, and then
 * removes older files of the same name. A preset file that cannot be read or parsed is left out of
 * listings without an error.
 */
#include "services/settings/settings.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "files/file_status.h"
#include "files/folder_entries.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/json/json.h"
#include "os/known_folders.h"
#include "services/paths/paths.h"
#include "files/safe_write.h"
#include "services/settings/files.h"
#include "services/text/unicode_text.h"

namespace quelvor {

namespace fs = std::filesystem;

fs::path settings_dir() {
    if (auto dir = platform::environment_path("QUELVOR_SETTINGS_DIR")) return *dir;
    // A roaming folder whose path is not valid UTF-8 is passed over, and the settings then go
    // under the working directory.
    if (auto roaming = platform::roaming_app_data_dir(); roaming && is_valid_utf8(platform::path_to_utf8(*roaming)))
        return *roaming / "Quelvor";
    return fs::path(".") / "Quelvor";
}

// ---- the preset file ------------------------------------------------------------

Result<UserPreset> parse_user_preset(std::string_view text) {
    json::Reader r(text);
    UserPreset p;
    bool seen[7] = {};
    static constexpr std::string_view keys[7] = {"name", "type", "category", "about", "tags", "params", "state"};
    if (!r.begin_object("struct UserPreset")) return fail(r.error());
    std::string key;
    while (r.next_key(key)) {
        auto it = std::find(std::begin(keys), std::end(keys), key);
        // Unknown fields are skipped, so a file with extra fields still loads, but they are lost
        // when the preset is written again.
        if (it == std::end(keys)) {
            if (!r.skip_value()) break;
            continue;
        }
        std::size_t i = static_cast<std::size_t>(it - std::begin(keys));
        // A repeated known field is an error. It is recorded in the reader, and the r.ok() check
        // after the loop returns it.
        if (seen[i]) {
            r.fail("duplicate field `" + key + "`");
            break;
        }
        seen[i] = true;
        bool ok = true;
        // The case numbers are positions in keys, so the two must change together, as must the
        // required positions checked below.
        switch (i) {
            case 0: ok = r.read_string(p.name); break;
            case 1: ok = r.read_string(p.type); break;
            case 2: ok = r.read_string(p.category); break;
            case 3: ok = r.read_string(p.about); break;
            case 4:
                ok = r.begin_array();
                while (ok && r.next_element()) ok = r.read_string(p.tags.emplace_back());
                break;
            case 5: {
                ok = r.begin_object();
                std::string param;
                while (ok && r.next_key(param)) {
                    double v = 0;
                    ok = r.read_f64(v);
                    // A parameter that occurs twice keeps its last value, unlike the fields of the
                    // preset itself.
                    p.params[param] = v;
                }
                break;
            }
            case 6:
                // null leaves the state unset; anything else has to be a string, read into the one
                // just created.
                if (!r.read_null()) ok = r.read_string(p.state.emplace());
                break;
        }
        if (!ok) break;
    }
    // The loop ends on an error as well as at the end of the object. Asking the reader first keeps
    // a syntax error from being reported as a missing field.
    if (!r.ok()) return fail(r.error());
    // name, type and params are required; the other fields keep what a new UserPreset holds.
    for (std::size_t i : {0, 1, 5})
        if (!seen[i]) return fail("missing field `" + std::string(keys[i]) + "`");
    if (!r.finish()) return fail(r.error());
    return p;
}

// The migration compares this text byte for byte with a file written earlier, so the same preset
// must keep giving the same text.
std::string write_user_preset(const UserPreset& preset) {
    json::Record doc = json::Record::object();
    doc["name"] = preset.name;
    doc["type"] = preset.type;
    doc["category"] = preset.category;
    doc["about"] = preset.about;
    doc["tags"] = json::Record::array();
    for (const auto& t : preset.tags) doc["tags"].push_back(t);
    doc["params"] = json::Record::object();
    for (const auto& [k, v] : preset.params) doc["params"][k] = v;  // ParamMap is ordered by key bytes
    doc["state"] = preset.state ? json::Record(*preset.state) : json::Record(nullptr);
    return json::write_pretty(doc);
}

// ---- names ----------------------------------------------------------------------

std::string safe_file_stem(std::string_view name) {
    // Letters and digits of any script stay, a few marks stay, and the rest become "_": "
    // Bass/Lead: 2 " gives "Bass_Lead_ 2". Different names can share a stem, as "A/B" and "A:B"
    // do, which preset_file_in has to settle. A name with nothing left after trimming ends as
    // "preset" too.
    std::string_view trimmed = trim_unicode(name);
    std::string out;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        std::size_t start = pos;
        char32_t c = next_code_point(trimmed, pos);
        if (is_unicode_alnum(c)) {
            // next_code_point has moved pos past the character, so this copies all of its bytes.
            out.append(trimmed.substr(start, pos - start));
        } else if (c == ' ' || c == '&' || c == '\'' || c == '+' || c == '-' || c == '.') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('_');
        }
    }
    // "." and ".." would name the folder itself or its parent.
    if (out.find_first_not_of('.') == std::string::npos) return "preset";
    return out;
}

// Outer spaces and ASCII case are ignored in the match, but a name that matches neither comes back
// exactly as given.
std::string rename_old_preset(std::string_view name) {
    std::string_view t = trim_unicode(name);
    if (equals_ignore_ascii_case(t, "Vintrel Organ")) return "Hearth Organ";
    if (equals_ignore_ascii_case(t, "Clavinet Bite")) return "Clav Bite";
    return std::string(name);
}

// ---- the store --------------------------------------------------------------------

namespace {

// Builds the path without running the migration, for callers that have already run it. The type
// goes through safe_file_stem, so a separator in it cannot lead to another folder.
fs::path type_dir_unmigrated(std::string_view type) { return settings_dir() / "presets" / platform::path_from_utf8(safe_file_stem(type)); }

std::optional<UserPreset> read_preset_file(const fs::path& file) {
    auto text = read_utf8_file(file);
    if (!text) return std::nullopt;
    auto preset = parse_user_preset(*text);
    if (!preset) return std::nullopt;
    return std::move(*preset);
}

struct StoredPreset {
    UserPreset preset;
    fs::path file;
};

// (Folders are listed by the platform: std::filesystem's listing fails or
// lists another folder past 260 characters under mingw.)
void read_folder(const fs::path& dir, std::vector<StoredPreset>& out) {
    const auto entries = platform::folder_entries(dir);
    if (!entries) return;
    for (const fs::path& name : *entries) {
        // The comparison is case-sensitive, and it also passes over temporary files, which end in
        // ".tmp".
        if (name.extension() != ".json") continue;
        const fs::path file = dir / name;
        if (auto p = read_preset_file(file)) out.push_back({std::move(*p), file});
    }
}

// The entries of `dir` that are folders (links do not count); none when it
// cannot be listed.
std::vector<fs::path> subfolders(const fs::path& dir) {
    std::vector<fs::path> out;
    if (const auto entries = platform::folder_entries(dir))
        for (const fs::path& name : *entries) {
            std::error_code ec;
            // symlink_status looks at the link itself, not its target. If it fails, the status is
            // not a directory and the entry is skipped.
            if (fs::is_directory(fs::symlink_status(dir / name, ec))) out.push_back(dir / name);
        }
    return out;
}

std::vector<StoredPreset> list_stored_presets(std::optional<std::string_view> type) {
    migrate_old_vintrel_presets();
    std::vector<StoredPreset> out;
    if (type) {
        // Chooses by folder; the sort below uses the type written inside each file.
        read_folder(type_dir_unmigrated(*type), out);
    } else {
        for (const fs::path& dir : subfolders(settings_dir() / "presets")) read_folder(dir, out);
    }
    // Names and times are worked out once, before sorting. This spares the comparison repeated
    // work, and a file changed meanwhile cannot make the order contradict itself.
    std::vector<std::string> lower_names;
    std::vector<std::uint64_t> written;
    lower_names.reserve(out.size());
    written.reserve(out.size());
    for (const auto& p : out) {
        lower_names.push_back(unicode_lowercase(p.preset.name));
        const auto status = platform::file_status(p.file);
        // A file whose time cannot be read counts as the oldest of its name.
        written.push_back(status ? status->modified_ns : 0);
    }
    // Positions are sorted instead of presets, so that out, lower_names and written keep matching
    // by index.
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Two files of one name (a save stopped before it removed the other):
    // the later written comes first, so that the name finds the latest save.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (out[a].preset.type != out[b].preset.type) return out[a].preset.type < out[b].preset.type;
        if (lower_names[a] != lower_names[b]) return lower_names[a] < lower_names[b];
        return written[a] > written[b];
    });
    std::vector<StoredPreset> sorted;
    sorted.reserve(out.size());
    for (std::size_t i : order) sorted.push_back(std::move(out[i]));
    return sorted;
}

std::optional<StoredPreset> find_stored_preset(std::string_view type, std::string_view name) {
    std::string query = unicode_lowercase(trim_unicode(name));
    // The first match is the latest written, by the order of the list.
    for (auto& p : list_stored_presets(type))
        if (unicode_lowercase(p.preset.name) == query) return std::move(p);
    return std::nullopt;
}

// A save writes the stem + ".json" and before it a temporary file named after that.
constexpr std::size_t k_preset_name_reserve = std::string_view(".json").size() + platform::k_temporary_suffix_bytes;

// The file in `dir` a save of `name` writes: stem.json, else stem-2.json, ...
// when that holds a preset of another name; and the other files of that name.
NamedSave preset_file_in(const fs::path& dir, std::string_view name) {
    // The callback tells which preset name a file holds, or nothing when it cannot be read as a
    // preset.
    return file_stem_for_name(dir, safe_file_stem(name), ".json", k_preset_name_reserve, name, [](const fs::path& file) {
        auto held = read_preset_file(file);
        return held ? std::optional<std::string>(std::move(held->name)) : std::nullopt;
    });
}

std::atomic<PresetSaveHook> g_preset_save_hook{nullptr};

void at_preset_save_step(PresetSaveStep step) {
    // The hook is loaded once into a local, so clearing it at the same moment cannot turn the call
    // into one through null. The acquire pairs with the release in the setter.
    if (PresetSaveHook hook = g_preset_save_hook.load(std::memory_order_acquire)) hook(step);
}

fs::path file_of(const fs::path& dir, const NamedSave& save) {
    return dir / platform::path_from_utf8(save.member + ".json");
}

}  // namespace

fs::path user_presets_dir(std::string_view type) {
    migrate_old_vintrel_presets();
    return type_dir_unmigrated(type);
}

// The file a save would write at this moment. It is worked out without the save's lock, so another
// save may change the answer.
fs::path user_preset_path(std::string_view type, std::string_view name) {
    const fs::path dir = user_presets_dir(type);
    return file_of(dir, preset_file_in(dir, name));
}

std::vector<UserPreset> list_user_presets(std::optional<std::string_view> type) {
    std::vector<UserPreset> out;
    for (auto& p : list_stored_presets(type)) out.push_back(std::move(p.preset));
    return out;
}

std::optional<UserPreset> find_user_preset(std::string_view type, std::string_view name) {
    if (auto found = find_stored_preset(type, name)) return std::move(found->preset);
    return std::nullopt;
}

Result<fs::path> save_user_preset(const UserPreset& preset) {
    if (trim_unicode(preset.name).empty()) return fail("the preset needs a name");
    fs::path dir = user_presets_dir(preset.type);
    std::error_code ec;
    // An existing folder is no error. The folder has to be there before the lock, whose file lies
    // beside it.
    fs::create_directories(dir, ec);
    if (ec) return fail("could not create " + path_text(dir) + ": " + ec.message());
    // The stem is chosen under the lock: a save of another name of the same
    // stem running now would write the same file. The lock file lies beside
    // the folder, which holds presets only. (A lock that cannot be made does
    // not stop the save: a folder that cannot be written fails at the write,
    // with its reason.)
    const platform::FileLock across(dir, [] { at_preset_save_step(PresetSaveStep::waiting); });
    // An older preset of this name (in any letter case) is replaced too,
    // wherever its file lies, but only once the new file is in place.
    const NamedSave save = preset_file_in(dir, preset.name);
    const fs::path target = file_of(dir, save);
    // Signalled with the lock held and the file chosen, but before anything is written.
    at_preset_save_step(PresetSaveStep::held);
    // A failed write returns before the removals below, so the older files of this name stay.
    if (auto written = replace_file(target, write_user_preset(preset)); !written)
        return fail(written.error());
    // Failed removals are ignored: a file left behind is listed after the newer one, and a lookup
    // by name finds the new save.
    for (const fs::path& older : save.replaced) {
        std::error_code ignored;
        fs::remove(older, ignored);
    }
    return target;
}

void set_preset_save_hook_for_testing(PresetSaveHook hook) { g_preset_save_hook.store(hook, std::memory_order_release); }

// ---- the analog synth's former id -------------------------------------------------

namespace {

// Takes both "\n" and "\r\n": "a\r\nb\n" gives "a" and "b". Empty lines inside the text are kept,
// but a final line break adds none.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t j = text.find('\n', i);
        std::string_view line = text.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return lines;
}

}  // namespace

fs::path vintrel_favourites_path() { return user_presets_dir("vintrel") / "vintrel-favourites.txt"; }

// Runs on each lookup, so it has to be repeatable: every source is removed only after its new copy
// is written, and whatever could not be moved is tried again next time.
void migrate_old_vintrel_presets() {
    const fs::path base = settings_dir();
    const fs::path old_dir = base / "presets" / "quenrick";
    const fs::path new_dir = base / "presets" / "vintrel";
    std::error_code ec;
    if (fs::is_directory(old_dir, ec)) {
        std::error_code ignored;
        fs::create_directories(new_dir, ignored);
        for (const fs::path& name : platform::folder_entries(old_dir).value_or(std::vector<fs::path>{})) {
            const fs::path old_file = old_dir / name;
            auto preset = read_preset_file(old_file);
            // A file that is not a readable preset stays where it is, which also keeps the old
            // folder in place.
            if (!preset) continue;
            fs::path target = new_dir / old_file.filename();
            preset->type = "vintrel";
            // try_emplace adds the value where the preset has none and leaves an existing one
            // alone.
            for (const char* key : {"osc1_octave", "osc2_octave", "osc3_octave"})
                preset->params.try_emplace(key, 1.0);
            const std::string moved = write_user_preset(*preset);
            std::error_code exists_ec;
            // An existing target is not overwritten, nor is one whose existence cannot be
            // determined. If its content differs, both files stay.
            if (fs::exists(target, exists_ec) || exists_ec) {
                // A move cut short after its copy was written: the copy is
                // whole, so the old file goes and the preset is listed once.
                if (auto held = read_utf8_file(target); !exists_ec && held && *held == moved) fs::remove(old_file, ignored);
                continue;
            }
            if (replace_file(target, moved)) fs::remove(old_file, ignored);
        }
        // fs::remove deletes a folder only when it is empty, so files that were not moved are
        // kept.
        fs::remove(old_dir, ignored);
    }

    const fs::path old_favs = base / "quenrick-favourites.txt";
    std::error_code fav_ec;
    auto status = fs::status(old_favs, fav_ec);
    if (fav_ec || !fs::exists(status) || fs::is_directory(status)) return;
    const fs::path new_favs = new_dir / "vintrel-favourites.txt";
    fs::create_directories(new_dir, fav_ec);
    // The analog synth's panel adds to the same list, perhaps in another process.
    platform::FileLock across(new_favs);
    // Without the lock the merge is put off to a later call, whereas save_user_preset goes on
    // without its lock.
    if (!across.locked()) return;
    std::vector<std::string> list;
    // The list is read after the lock is taken, so names added before that are kept. A list that
    // cannot be read starts empty.
    if (auto current = read_utf8_file(new_favs)) list = split_lines(*current);
    auto old_text = read_utf8_file(old_favs);
    if (!old_text) return;
    for (const auto& line : split_lines(*old_text)) {
        std::string name = rename_old_preset(line);
        if (trim_unicode(name).empty()) continue;
        // Old names go after the current ones, without repeats. This also makes it harmless to
        // merge again when the old file could not be removed.
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
    }
    std::string text;
    for (const auto& entry : list) text += entry + "\n";
    if (list.empty()) text = "\n";
    // The old list goes only once the merged one is in place.
    if (replace_file(new_favs, text)) {
        std::error_code ignored;
        fs::remove(old_favs, ignored);
    }
}

}  // namespace quelvor
