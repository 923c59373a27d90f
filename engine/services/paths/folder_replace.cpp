#include "services/paths/folder_replace.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include "files/file_status.h"
#include "files/folder_entries.h"
#include "files/item_lock.h"
#include "files/utf8_path.h"
#include "services/paths/paths.h"

namespace quelvor {

namespace fs = std::filesystem;

fs::path item_lock_file(const fs::path& folder) {
    constexpr std::string_view suffix = ".lock";
    const std::string name = platform::path_to_utf8(folder.filename());
    const std::string_view kept = cut_at_char_boundary(name, k_max_name_bytes - 1 - suffix.size());
    return folder.parent_path() / platform::path_from_utf8("." + std::string(kept) + std::string(suffix));
}

namespace {

std::atomic<ReplaceStepHook> g_replace_step_hook{nullptr};

// When the item file of `folder` was last written; 0 when unknown.
std::uint64_t saved_at(const fs::path& folder, const fs::path& item_file) {
    const auto status = platform::file_status(folder / item_file);
    return status && status->kind == platform::FileKind::regular ? status->modified_ns : 0;
}

}  // namespace

void settle_leftover_folders(const fs::path& library, const LeftoverNamer& leftover, const fs::path& item_file,
                             const FolderRemover& remove) {
    const auto holds_item = [&](const fs::path& folder) {
        std::error_code ec;
        return fs::is_regular_file(folder / item_file, ec);
    };
    // (listed by the platform: std::filesystem's listing fails or lists
    // another folder past 260 characters under mingw)
    const auto entries = platform::folder_entries(library);
    if (!entries) return;
    std::map<std::string, std::vector<std::pair<fs::path, LeftoverKind>>> by_item;
    for (const fs::path& name : *entries) {
        const std::string text = platform::path_to_utf8(name);
        if (!text.starts_with('.')) continue;
        const auto found = leftover(text);
        if (!found || found->item.empty()) continue;
        const fs::path entry = library / name;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(entry, ec))) continue;
        by_item[found->item].emplace_back(entry, found->kind);
    }
    for (auto& [item, folders] : by_item) {
        const fs::path place = library / platform::path_from_utf8(item);
        // A save of the item that still runs may put its folder back itself.
        const platform::ItemLock lock(item_lock_file(place));
        if (!lock.locked()) continue;
        std::sort(folders.begin(), folders.end());
        std::error_code ec;
        const bool empty_place = fs::symlink_status(place, ec).type() == fs::file_type::not_found;
        if (empty_place) {
            // Several set aside (this id's and the same name's under an
            // earlier id, or an older replace's that could not be removed):
            // the user's last save is the one whose item file was written
            // last, since a rename keeps that time and neither the order
            // nor the names a replace gives them tell the later save.
            fs::path* newest = nullptr;
            std::uint64_t newest_at = 0;
            for (auto& [folder, kind] : folders) {
                if (kind != LeftoverKind::set_aside || !holds_item(folder)) continue;
                const std::uint64_t at = saved_at(folder, item_file);
                if (newest == nullptr || at > newest_at) {
                    newest = &folder;
                    newest_at = at;
                }
            }
            // One that cannot be moved now stays with the others for the
            // next time: an older one in its place would see it removed.
            std::error_code moved;
            if (newest != nullptr) fs::rename(*newest, place, moved);
            if (newest != nullptr && !moved) newest->clear();
        }
        const bool in_place = holds_item(place);
        if (!in_place) continue;
        for (const auto& entry : folders)
            if (!entry.first.empty()) (void)remove(entry.first);
    }
}

void replace_step_taken() {
    if (ReplaceStepHook hook = g_replace_step_hook.load(std::memory_order_acquire)) hook();
}

void set_replace_step_hook_for_testing(ReplaceStepHook hook) {
    g_replace_step_hook.store(hook, std::memory_order_release);
}

}  // namespace quelvor
