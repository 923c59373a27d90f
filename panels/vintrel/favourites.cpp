/*
 * Keeps a list of names in an optional that the caller owns: loading parses a text file with one
 * name per line into it, and saving rebuilds the whole file from it, so the list must be loaded
 * before it is changed or saved.
 */
#include "vintrel/favourites.h"

#include <filesystem>
#include <string_view>

#include "services/settings/files.h"
#include "services/settings/settings.h"

namespace quelvor::panel {

std::vector<std::string>& load_vintrel_favourites(std::optional<std::vector<std::string>>& held) {
    if (held) return *held;
    std::vector<std::string> names;
    if (auto text = read_utf8_file(vintrel_favourites_path())) {
        std::string_view rest = *text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            std::string_view line = rest.substr(0, end);
            // A CR goes only when an LF follows it; a last line without LF keeps its own. Empty
            // lines are skipped.
            if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (!line.empty()) names.emplace_back(line);
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    held = std::move(names);
    return *held;
}

void save_vintrel_favourites(const std::optional<std::vector<std::string>>& held) {
    // A loaded but empty list does get past this check and writes an empty file.
    if (!held) return;
    const std::filesystem::path path = vintrel_favourites_path();
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::string text;
    for (std::size_t i = 0; i < held->size(); ++i) {
        if (i > 0) text += '\n';
        text += (*held)[i];
    }
    (void)replace_file(path, text);
}

}  // namespace quelvor::panel
