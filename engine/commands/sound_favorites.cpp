#include "commands/sound_favorites.h"

#include <algorithm>
#include <system_error>

#include "commands/command_args.h"
#include "dsp/vasp/presets/preset_lookup.h"
#include "services/paths/paths.h"
#include "services/settings/files.h"
#include "services/settings/settings.h"

namespace quelvor {

namespace fs = std::filesystem;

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

void SoundLibrary::load() {
    {
        std::lock_guard guard(lock_);
        if (path_) return;
    }
    fs::path file = fixed_path_ ? *fixed_path_ : settings_dir() / "sounds.json";
    std::lock_guard guard(lock_);
    if (path_) return;  // another thread read it meanwhile
    std::error_code ec;
    bool present = fs::exists(fs::symlink_status(file, ec));
    if (present) {
        auto text = read_utf8_file(file);
        Result<json::Value> doc = text ? json::parse(*text) : Result<json::Value>(fail(text.error()));
        if (doc && doc->is_object()) {
            favorites_.clear();
            for (const auto& key : json_string_list(*doc, "favorites")) favorites_.push_back(normalize_favorite_key(key));
            folders_ = json_string_list(*doc, "folders");
        } else {
            // Never write over a file we could not read: keep it beside the new one.
            fs::path aside = file;
            aside += ".bak";
            std::error_code mv;
            fs::rename(file, aside, mv);
            if (mv)
                blocked_ = path_text(file) + " could not be read and could not be moved aside, so it is left alone: " +
                           mv.message();
        }
    }
    path_ = std::move(file);
}

Status SoundLibrary::write_locked() {
    if (blocked_) return fail(*blocked_);
    std::error_code ec;
    fs::create_directories(path_->parent_path(), ec);
    if (ec) return fail("could not create " + path_text(path_->parent_path()) + ": " + ec.message());
    json::Record doc = json::Record::object();
    doc["favorites"] = favorites_;
    doc["folders"] = folders_;
    return replace_file(*path_, json::write_pretty(doc));
}

CommandOutcome SoundLibrary::favorite(const json::Value& args) {
    load();
    auto id = get_str_arg(args, "id");
    if (!id) return CommandOutcome::error(id.error());
    std::string key = normalize_favorite_key(*id);
    bool on = true;
    if (const json::Value* v = json::member(args, "on"))
        if (auto b = json::as_bool(*v)) on = *b;
    {
        std::lock_guard guard(lock_);
        std::vector<std::string> before = favorites_;
        std::erase(favorites_, key);
        if (on) favorites_.push_back(key);
        if (auto written = write_locked(); !written) {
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
    load();
    std::lock_guard guard(lock_);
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
