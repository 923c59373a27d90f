#pragma once
// The settings folder and the user-preset store in it: one JSON file per
// preset under "presets/<type>/".
//
// Nothing is cached: every call works the folder out again (a changed
// QUELVOR_SETTINGS_DIR takes effect at once) and reads the files again.
// [thread-safe] No locks; a preset file is replaced by a rename, so a reader
// sees the old file or the new one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/param_map.h"
#include "services/result.h"

namespace quelvor {

// QUELVOR_SETTINGS_DIR, else the roaming application-data folder / "Quelvor",
// else "./Quelvor".
std::filesystem::path settings_dir();

struct UserPreset {
    std::string name;
    std::string type;  // the built-in id: "vasp", "vintrel", "hendrove"
    std::string category;
    std::string about;
    std::vector<std::string> tags;
    std::optional<std::string> state;  // the built-in's state text
    ParamMap params;
};

Result<UserPreset> parse_user_preset(std::string_view text);
std::string write_user_preset(const UserPreset& preset);

// A file name stem that any file system takes; "preset" for an empty name.
std::string safe_file_stem(std::string_view name);
// The analog synth's retired factory-preset names become their present ones.
std::string rename_old_preset(std::string_view name);

std::filesystem::path user_presets_dir(std::string_view type);
// The file a save of `name` writes: safe_file_stem(name) + ".json", else, when
// that holds a preset of another name, the first of stem-2.json, stem-3.json,
// ... that is free or holds this name (wherever in the series it lies). A
// device stem gains "_" ("Aux_.json") and a long one is cut at a character
// boundary so that the temporary file's name fits too; the name itself is
// stored whole.
std::filesystem::path user_preset_path(std::string_view type, std::string_view name);

// Every readable preset of the type (all types when none), by type then by
// lower-cased name, of one name the file written last first (so a look-up by
// name finds the latest save). Unreadable folders and files are passed over.
std::vector<UserPreset> list_user_presets(std::optional<std::string_view> type);
std::optional<UserPreset> find_user_preset(std::string_view type, std::string_view name);
// Writes the preset to user_preset_path and gives the file's path; an older
// file of this name in other letter case goes once the new one is in place.
// One save in a type's folder at a time, in any process (others wait), so
// that names of one stem saved at once each keep their file.
Result<std::filesystem::path> save_user_preset(const UserPreset& preset);
// Tests stop a preset save inside its folder's lock, its file chosen and not
// yet written (held), and learn that another save waits for that lock
// (waiting).
enum class PresetSaveStep { held, waiting };
using PresetSaveHook = void (*)(PresetSaveStep step);
void set_preset_save_hook_for_testing(PresetSaveHook hook);

// The analog synth's favourite preset names, one per line, beside its user presets.
std::filesystem::path vintrel_favourites_path();

// Moves presets and favourites of the analog synth's former id to its present one.
void migrate_old_vintrel_presets();

}  // namespace quelvor
