/*
 * Reads UTF-8 one code point at a time and builds trimming and splitting at blanks on that step.
 * Every read moves forward by at least one byte, even over invalid input, which is what ends the
 * loops. The pieces handed out are views into the caller's text, so that text must outlive them.
 * Splitting at a separator and the ASCII comparison work on plain bytes instead.
 */
#include "services/text/unicode_text.h"

#include "services/text/unicode_tables.h"

namespace quelvor {

// The caller makes sure that pos is inside the text. A bad sequence uses up one byte only, so the
// next byte is tried as a new start: E2 82 41 reads as U+FFFD, U+FFFD, A.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t c = 0;
    char32_t min = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; c = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; c = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; c = b0 & 0x07; min = 0x10000; }
    else { ++pos; return 0xFFFD; }
    if (pos + len > s.size()) { ++pos; return 0xFFFD; }
    for (int i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) { ++pos; return 0xFFFD; }
        c = (c << 6) | (b & 0x3F);
    }
    // Below min the sequence is longer than its value needs: C1 81 would give 0x41, which must be
    // a single byte.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) { ++pos; return 0xFFFD; }
    pos += len;
    return c;
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_unicode_alnum(char32_t c) { return unicode_case_info(c).alnum; }

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!is_unicode_space(next_code_point(text, next))) break;
        begin = next;
    }
    // UTF-8 is read forwards only, so end is moved past each non-blank instead of searching from
    // the back. For "a b " it becomes 1, then 3. Blank text leaves it at begin, and the result is
    // empty.
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        if (!is_unicode_space(next_code_point(text, pos))) end = pos;
    }
    return text.substr(begin, end - begin);
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Equal sizes are also what keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

std::vector<std::string_view> split_blanks(std::string_view text) {
    std::vector<std::string_view> out;
    // A start of npos means that no piece is open.
    std::size_t pos = 0, start = std::string_view::npos;
    while (pos < text.size()) {
        // Keeps where the code point begins, since pos moves past it and a blank may take up to
        // three bytes.
        const std::size_t at = pos;
        const bool blank = is_unicode_space(next_code_point(text, pos));
        if (blank && start != std::string_view::npos) {
            out.push_back(text.substr(start, at - start));
            start = std::string_view::npos;
        } else if (!blank && start == std::string_view::npos) {
            start = at;
        }
    }
    // A piece that runs to the end of the text has no blank to close it.
    if (start != std::string_view::npos) out.push_back(text.substr(start));
    return out;
}

std::vector<std::string_view> split_at(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return out;
        // May equal the text's size, which find and substr both accept; "a," therefore gives "a"
        // and an empty piece.
        start = at + 1;
    }
}

}  // namespace quelvor
