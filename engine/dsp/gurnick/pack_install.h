#pragma once
// The pack installer: a published kit pack becomes a kit folder of the
// library. Each install runs on its own detached "gurnick-pack-install"
// thread: index lookup, download with progress, size and SHA-256 checks,
// unzip into ".installing-ID", kit.json check, move into place.
//
// Who touches what: the install table (rows by requested text and by pack
// id) is changed by installs and copied by readers (kit commands, the panel)
// under its one mutex, held only for a row update or a copy. The
// auto-install set has its own mutex; the index cache has its own (see
// pack_index.h). No two are ever held together, and none during network or
// file work. kit_install_generation (kit_library.h) is raised atomically.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dsp/gurnick/pack_index.h"
#include "services/result.h"

namespace quelvor {

struct PackInstallStatus {
    std::string id;     // the key the row is filed under
    std::string state;  // "downloading", "verifying", "unpacking", "done" or "failed"
    std::string name;
    std::optional<std::string> error;
    std::optional<std::filesystem::path> path;
    std::uint64_t bytes = 0;  // received
    std::uint64_t total = 0;
    bool missing = false;     // not in a freshly fetched index
};

// At most this many rows of texts missing from the index are kept.
inline constexpr std::size_t k_max_missing_rows = 64;

// [thread-safe] Copies of the table's rows in key order, or of one row.
std::vector<PackInstallStatus> pack_install_rows();
std::optional<PackInstallStatus> pack_install_row(std::string_view key);

// [thread-safe] Registers the install and starts its thread; a request whose
// row is still running joins it.
void start_pack_install(const std::filesystem::path& kits, std::string_view base_url, std::string_view requested,
                        const PackNetOptions& net = {});
// [thread-safe] Blocks until no install thread is running or the time is up;
// false when installs are still running.
bool wait_for_pack_installs(std::chrono::milliseconds timeout);

// [install thread] The whole install; the installed kit folder or the error.
Result<std::filesystem::path> install_pack(const std::filesystem::path& kits, std::string_view base_url,
                                           std::string_view requested, const PackNetOptions& net = {});

// "tarn-loft" → "Tarn Loft".
std::string words_from_id(std::string_view id);
// A relative path of plain parts, or none for anything rooted, prefixed,
// climbing (".."), empty or holding a control character.
std::optional<std::filesystem::path> safe_relative_path(std::string_view text);
// ASCII letters, digits, "-", "_", "." and not starting with "."; never a
// Windows device name, and short enough for its install folder's temporary
// names.
bool is_pack_folder_name(std::string_view id);

void announce_kit_installed(std::string_view name);
std::string kit_move_error(const std::error_code& ec);
// "another save of the kit '{name}' is under way": its lock is held by
// another thread or process.
std::string kit_save_busy_error(std::string_view name);
// Moves a finished folder to `final`: an old folder there, and `replaced`
// (folders of the same kit under other ids), are renamed aside as `final`'s
// old folders, the new one moved in, then the old ones removed; when the
// move fails they are put back. The caller holds the kit's lock
// (item_lock_file of `final`).
Status move_kit_into_place(const std::filesystem::path& staged, const std::filesystem::path& final,
                           const std::vector<std::filesystem::path>& replaced = {});
// A user kit is built in ".saving-" + id beside its place.
inline constexpr std::string_view k_saving_kit_prefix = ".saving-";
// Whether `folder` holds a kit.json (a regular file, links followed).
bool is_kit_folder(const std::filesystem::path& folder);
// The bytes that the name of the old folder set aside adds to the kit's own
// (".old-" before it, "-" and six letters after).
inline constexpr std::size_t k_kit_aside_extra_bytes = 12;
// Settles what replaces of kits in `folder` that no longer run left there
// (settle_leftover_folders): a kit set aside (".old-ID-XXXXXX"; of several,
// the one whose kit.json was written last) goes back to `folder`/ID when
// nothing is there; once a kit is in place there, every other leftover of
// it goes: those set aside and the folders a save or install filled
// (".saving-ID", ".installing-ID").
// Nothing else in `folder` is touched; a folder that cannot be moved or
// removed stays for the next time.
void remove_leftover_kit_folders(const std::filesystem::path& folder);
// Tests: stands in for removing a folder set aside (true when it went);
// null puts the real removal back.
using KitFolderRemover = bool (*)(const std::filesystem::path&);
void set_kit_folder_remover_for_testing(KitFolderRemover remover);

}  // namespace quelvor
