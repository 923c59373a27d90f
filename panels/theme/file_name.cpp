/*
 * Filters a name one code point at a time, then trims, shortens and checks the result, in that
 * order.
 */
#include "theme/file_name.h"

#include "services/paths/paths.h"
#include "services/text/unicode_text.h"

namespace quelvor::panel {

namespace {
constexpr std::size_t k_ending_room = 16;
}  // namespace

// For example ".a/b. " becomes ".a_b. " in the loop, loses its space, then its dots, and ends as
// "a_b".
std::string clean_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t from = pos;
        const char32_t c = next_code_point(name, pos);
        const bool keep = is_unicode_alnum(c) || c == U' ' || c == U'-' || c == U'_' || c == U'.' || c == U'(' || c == U')';
        if (keep && c != U'\uFFFD') out.append(name.substr(from, pos - from));
        else out.push_back('_');
    }
    // A view into out, which must not change from here on.
    std::string_view t = trim_unicode(out);
    while (!t.empty() && t.front() == '.') t.remove_prefix(1);
    while (!t.empty() && t.back() == '.') t.remove_suffix(1);
    if (t.empty()) return "untitled";
    // Room for an ending (".mid") and the temporary name a write puts beside the file.
    return device_safe_stem(cut_at_char_boundary(t, k_max_name_bytes - k_ending_room));
}

}  // namespace quelvor::panel
