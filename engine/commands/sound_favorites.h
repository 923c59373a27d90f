#pragma once
// The starred sounds (synth presets and instruments), shared by every
// built-in and plug-in instance of the process and kept in "sounds.json" in
// the settings folder.
//
// Keys: "inst:<built-in id>" or "preset:<synth id>:<preset name>".
//
// [thread-safe] One lock guards the lists and every write of the file. Other
// processes (another host, quelvor-engine) share only the file: every change
// takes an flock on "sounds.json.lock" and reads the file again first, so
// their additions merge instead of the last writer winning.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_context.h"
#include "services/json/json.h"

namespace quelvor {

std::string normalize_favorite_key(std::string_view key);
// The texts of the array under `key`, in order; other elements are skipped.
std::vector<std::string> json_string_list(const json::Value& value, std::string_view key);

class SoundLibrary {
public:
    // The file lives at `file`; without one, at settings_dir() / "sounds.json"
    // as it is on first use.
    explicit SoundLibrary(std::optional<std::filesystem::path> file = std::nullopt) : fixed_path_(std::move(file)) {}

    // {"id": key, "favorite": on}; "missing 'id'" without a text "id".
    CommandOutcome favorite(const json::Value& args);
    // {"items": [{"id": key}, ...]} in the order starred.
    CommandOutcome list();

    std::vector<std::string> favorites();

private:
    std::filesystem::path file_path();
    // [lock_ and the file lock held] Takes the file's lists when it can be
    // read; an unreadable file is moved to a new backup. The text when the
    // file may not be written over.
    std::optional<std::string> reread_locked(const std::filesystem::path& file);
    Status write_locked(const std::filesystem::path& file);

    std::optional<std::filesystem::path> fixed_path_;
    std::mutex lock_;
    std::vector<std::string> favorites_;
    std::vector<std::string> folders_;
    std::optional<std::filesystem::path> path_;
};

// The process's library.
SoundLibrary& sound_library();

// The chain's row: `sound_favorite` and `sound_list` for any built-in.
CommandOutcome sound_favorites_command(std::string_view name, const json::Value& args, CommandContext& ctx);

}  // namespace quelvor
