#pragma once
// The kit library: the folder of drum kits (one folder per kit with a
// "kit.json"; the user's own kits below "user"), its listing, loose lookups
// by id, name or path, the resolution of a sampler state to a kit folder,
// and a process-wide cache of parsed kit files.
//
// [thread-safe] Everything here; the cache's lock is held only for its
// lookup and its insertion, never while a file is read.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/gurnick/kit_manifest.h"
#include "dsp/gurnick/kit_state.h"

namespace quelvor {

struct KitEntry {
    std::string id;
    std::string name;
    std::string category;  // lower case; "user" or "electronic" when the file gives none
    std::vector<std::string> tags;
    std::string about;
    std::string license;
    std::string credit;
    std::string source;
    std::vector<std::string> mics;
    std::filesystem::path folder;
    std::uint64_t pad_count = 0;
    std::uint64_t samples_bytes = 0;
    bool user = false;
};

using KitManifestPtr = std::shared_ptr<const KitManifest>;

// QUELVOR_KITS_DIR when set, else Music/Quelvor/Kits (the temporary folder
// when there is no Music folder). Not created here.
std::filesystem::path kits_dir();

// The library's kits sorted by lower-cased name, then its "user" kits.
std::vector<KitEntry> list_kits(const std::filesystem::path& library);
// The kits the build made ("kits" of the factory content), read-only; none when absent.
std::optional<std::filesystem::path> factory_kits_dir();
// The user's library (kits_dir), then the factory kits whose id it lacks.
std::vector<KitEntry> list_library_kits();
// find_kit over the user's library and then the factory kits, pass by pass.
std::optional<KitEntry> find_library_kit(std::string_view reference);
std::optional<KitEntry> read_kit_entry(const std::filesystem::path& folder, bool user);
// A kit folder path ("~/" expanded), else the first kit whose id, then whose
// name, equals the reference (trimmed, any case), then whose id is its slug,
// then whose name or id holds it; a blank reference finds nothing.
std::optional<KitEntry> find_kit(const std::filesystem::path& library, std::string_view reference);
// The state's "kit" folder when it holds a kit.json, else the library kit
// named by "kit_id" or by the last component of "kit".
std::optional<std::filesystem::path> resolve_kit_folder(const KitState& state);
// The last component of a stored kit path ("a/b/" ends in "b"), or none when
// it is empty or not valid UTF-8.
std::optional<std::string> kit_path_last_name(std::string_view stored);
// The folder's parsed kit file, read again when kit.json's time changed.
Result<KitManifestPtr> load_manifest_cached(const std::filesystem::path& folder);

// The total size of the files below FOLDER/samples. Each folder is entered
// once (by device and inode) and no deeper than 32 levels.
std::uint64_t kit_samples_bytes(const std::filesystem::path& folder);

// kit.json's presence and modification time in nanoseconds.
struct KitFileTime {
    bool present = false;
    std::uint64_t modified = 0;
    bool operator==(const KitFileTime&) const = default;
};
KitFileTime kit_file_time(const std::filesystem::path& folder);

// Raised after every finished pack install; samplers whose kit was missing
// resolve it again when it moves.
std::atomic<std::uint64_t>& kit_install_generation();

// Starts the pack install of a kit id that the library lacks, once per
// (kits folder, packs URL, id) in the process, even when it fails.
void auto_install_missing_kit(std::string_view kit_id);
// [thread-safe] The ids asked for so far, in order.
std::vector<std::string> kit_install_requests();

// The kit a new sampler starts with when the library holds it (a build
// setting, "starter-kit" unless QUELVOR_DEFAULT_KIT says otherwise).
std::string_view default_kit_id();

// [main-thread] The state text a new sampler is given: the default kit when
// the library holds it, else its first acoustic library kit, else its first
// library kit, else its first kit; in an empty library the default kit's id,
// whose install is asked for.
std::optional<std::string> initial_kit_state_text();

}  // namespace quelvor
