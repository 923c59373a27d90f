/*
 * Recognises a leftover temporary file by building the pattern a write uses for the target and
 * comparing byte by byte, with only the six X places open.
 */
#include "files/safe_write.h"

#include "files/utf8_path.h"

namespace quelvor::platform {

bool is_temporary_name_of(const std::filesystem::path& name, const std::filesystem::path& target) {
    constexpr std::string_view suffix = ".XXXXXX.tmp";
    const std::string pattern = path_to_utf8(temporary_path_beside(target, suffix).filename());
    const std::string text = path_to_utf8(name.filename());
    if (text.size() != pattern.size()) return false;
    // For kit.json the pattern has 19 bytes, so the first X is at 19 - 11 + 1 = 9.
    const std::size_t letters = pattern.size() - suffix.size() + 1;  // after the "."
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i < letters || i >= letters + 6) {
            if (c != pattern[i]) return false;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

}  // namespace quelvor::platform
