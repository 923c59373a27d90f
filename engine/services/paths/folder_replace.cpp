#include "services/paths/folder_replace.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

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

void settle_leftover_folders(const fs::path& library, const LeftoverNamer& leftover, const ItemHolder& holds_item,
                             const FolderRemover& remove) {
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
        if (empty_place)
            for (auto& [folder, kind] : folders) {
                if (kind != LeftoverKind::set_aside || !holds_item(folder)) continue;
                std::error_code moved;
                fs::rename(folder, place, moved);
                if (!moved) {
                    folder.clear();
                    break;
                }
            }
        const bool in_place = holds_item(place);
        if (!in_place) continue;
        for (const auto& entry : folders)
            if (!entry.first.empty()) (void)remove(entry.first);
    }
}

}  // namespace quelvor
