/*
 * Keeps an ordered list of starred sound keys in step with a JSON file and answers the two
 * commands that change and show it. A command goes through sound_favorites_command to the one
 * library of the process, which takes lock_, then the file lock, and reads a stored file again
 * before it uses its lists. A change is written before both locks are released, and a failed write
 * restores the list. file_path() and favorites() take lock_ themselves, so call them without
 * holding it: a std::mutex cannot be locked twice by one thread.
 */
#include "commands/sound_favorites.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "commands/command_args.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "files/safe_write.h"
#include "services/paths/paths.h"
#include "services/settings/files.h"
#include "services/settings/settings.h"

namespace quelvor {

namespace fs = std::filesystem;

// Maps old spellings to current ones, so that one sound has one key; a key that fits no branch
// comes back unchanged. "preset:quenrick:Bass" loses its 16-character prefix and becomes
// "preset:vintrel:Bass", while "inst:quenrick2" stays, because the instrument key is compared
// whole.
std::string normalize_favorite_key(std::string_view key) {
    constexpr std::string_view old_preset = "preset:quenrick:";
    constexpr std::string_view vintrel_preset = "preset:vintrel:";
    constexpr std::string_view vasp_preset = "preset:vasp:";
    if (key == "inst:quenrick") return "inst:vintrel";
    if (key.starts_with(old_preset)) return std::string(vintrel_preset) + rename_old_preset(key.substr(old_preset.size()));
    if (key.starts_with(vintrel_preset)) {
        std::string_view rest = key.substr(vintrel_preset.size());
        std::string renamed = rename_old_preset(rest);
        return renamed == rest ? std::string(key) : std::string(vintrel_preset) + renamed;
    }
    if (key.starts_with(vasp_preset)) {
        std::string_view rest = key.substr(vasp_preset.size());
        std::string renamed = vasp_preset_alias(rest);
        return renamed == rest ? std::string(key) : std::string(vasp_preset) + renamed;
    }
    return std::string(key);
}

std::vector<std::string> json_string_list(const json::Value& value, std::string_view key) {
    std::vector<std::string> out;
    const json::Value* list = json::member(value, key);
    if (!list || !list->is_array()) return out;
    for (const auto& v : *list)
        if (auto s = json::as_string(v)) out.emplace_back(*s);
    return out;
}

fs::path SoundLibrary::file_path() {
    std::lock_guard guard(lock_);
    // Settled on the first call: a later change of settings_dir() does not move the file under a
    // running library.
    if (!path_) path_ = fixed_path_ ? *fixed_path_ : settings_dir() / "sounds.json";
    return *path_;
}

std::optional<std::string> SoundLibrary::reread_locked(const fs::path& file) {
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is gone still counts as present
    // and is not taken for an empty store.
    auto status = fs::symlink_status(file, ec);
    if (ec || !fs::exists(status)) return std::nullopt;  // nothing stored yet: the lists stay
    auto text = read_utf8_file(file);
    // A failed read becomes a failed document, so the one test below covers unreadable text,
    // broken JSON and a top level that is not an object.
    Result<json::Value> doc = text ? json::parse(*text) : Result<json::Value>(fail(text.error()));
    if (doc && doc->is_object()) {
        favorites_.clear();
        for (const auto& key : json_string_list(*doc, "favorites")) favorites_.push_back(normalize_favorite_key(key));
        folders_ = json_string_list(*doc, "folders");
        return std::nullopt;
    }
    // Never write over a file we could not read: keep it under a backup name
    // of its own, beside the earlier ones.
    if (!fs::is_regular_file(status))
        return path_text(file) + " could not be read and is not a file, so it is left alone";
    // Once the file is moved, the lists in memory stay as they were and the caller may write them
    // under the freed name.
    platform::BackupResult moved = platform::move_to_new_backup(file);
    if (!moved.backup)
        return path_text(file) + " could not be read and could not be moved aside, so it is left alone: " +
               std::strerror(moved.error);
    return std::nullopt;
}

Status SoundLibrary::write_locked(const fs::path& file) {
    // Only these two keys are written, so any other key of the old file is dropped.
    json::Record doc = json::Record::object();
    doc["favorites"] = favorites_;
    doc["folders"] = folders_;
    return replace_file(file, json::write_pretty(doc));
}

CommandOutcome SoundLibrary::favorite(const json::Value& args) {
    const fs::path file = file_path();
    auto id = get_str_arg(args, "id");
    if (!id) return CommandOutcome::error(id.error());
    std::string key = normalize_favorite_key(*id);
    bool on = true;
    if (const json::Value* v = json::member(args, "on"))
        if (auto b = json::as_bool(*v)) on = *b;
    {
        std::lock_guard guard(lock_);
        std::error_code ec;
        // The folder has to exist before the file lock is taken, since the lock file sits beside
        // the list.
        fs::create_directories(file.parent_path(), ec);
        if (ec) return CommandOutcome::error("could not create " + path_text(file.parent_path()) + ": " + ec.message());
        // Other processes change the file too: read it again under the lock,
        // so their additions and ours merge.
        platform::FileLock across(file);
        if (!across.locked())
            return CommandOutcome::error("could not write " + path_text(file) + ": " + std::strerror(across.error()));
        if (auto blocked = reread_locked(file)) return CommandOutcome::error(*blocked);
        // Copied after the reread, so a rollback returns to what the file holds, other processes'
        // additions included.
        std::vector<std::string> before = favorites_;
        // Erasing first moves a repeated star to the end. A file with both "inst:quenrick" and
        // "inst:vintrel" loads as two equal keys, and both go here.
        std::erase(favorites_, key);
        if (on) favorites_.push_back(key);
        if (auto written = write_locked(file); !written) {
            // The list stays as the file has it.
            favorites_ = std::move(before);
            return CommandOutcome::error(written.error());
        }
    }
    json::Value reply = json::Value::object();
    reply["id"] = key;
    reply["favorite"] = on;
    return CommandOutcome::reply(std::move(reply));
}

CommandOutcome SoundLibrary::list() {
    json::Value items = json::Value::array();
    for (const auto& key : favorites()) items.push_back(json::Value{{"id", key}});
    json::Value reply = json::Value::object();
    reply["items"] = std::move(items);
    return CommandOutcome::reply(std::move(reply));
}

std::vector<std::string> SoundLibrary::favorites() {
    const fs::path file = file_path();
    std::lock_guard guard(lock_);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
        platform::FileLock across(file);
        // The refusal text is dropped: a reader then gets the lists as last known.
        if (across.locked()) (void)reread_locked(file);
    }
    return favorites_;
}

SoundLibrary& sound_library() {
    static SoundLibrary* library = new SoundLibrary();  // lives for the process
    return *library;
}

CommandOutcome sound_favorites_command(std::string_view name, const json::Value& args, CommandContext&) {
    if (name == "sound_favorite") return sound_library().favorite(args);
    if (name == "sound_list") return sound_library().list();
    return CommandOutcome::not_handled();
}

}  // namespace quelvor
