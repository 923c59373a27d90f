#include "services/samples/sample_paths.h"

#include "files/utf8_path.h"

namespace quelvor {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string sample_path_key(std::string_view path) {
    std::string key;
    key.reserve(path.size());
    const bool rooted = !path.empty() && is_separator(path.front());
    if (rooted) key += '/';
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && is_separator(path[i])) ++i;
        std::size_t j = i;
        while (j < path.size() && !is_separator(path[j])) ++j;
        const std::string_view part = path.substr(i, j - i);
        if (!part.empty() && part != ".") {
            if (!key.empty() && key.back() != '/') key += '/';
            key += part;
        }
        i = j;
    }
    if (key.empty() && !path.empty()) return std::string(1, '.');
    return key;
}

std::filesystem::path resolve_sample_path(const std::filesystem::path& folder, std::string_view entry) {
    // A whole path (from the root, or on Windows from a drive) stands alone.
    if (!entry.empty() && (is_separator(entry.front()) || platform::path_from_utf8(entry).has_root_name()))
        return platform::path_from_utf8(sample_path_key(entry)).make_preferred();
    std::string joined = platform::path_to_utf8(folder);
    joined += '/';
    joined += entry;
    // The system's own separators: the path is shown to users in messages.
    return platform::path_from_utf8(sample_path_key(joined)).make_preferred();
}

}  // namespace quelvor
