/*
 * Builds UTF-8 text from typed input; the string overload decodes one character at a time and
 * sends each through the code-point overload, so both drop the same characters.
 */
#include "typed_text.h"

#include <optional>

#include "services/text/utf8.h"
#include "text/utf8.h"

namespace quelvor::gui {

std::string typed_text(std::uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0xd800 && cp <= 0xdfff) || cp >= 0x110000) return {};
    std::string s;
    append_utf8(s, cp);
    return s;
}

std::string typed_text(std::string_view utf8) {
    std::string s;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<Utf8Char> c = decode_utf8_at(utf8, at);
        if (!c) {
            // One byte on, so decoding resumes at the next possible start.
            ++at;
            continue;
        }
        s += typed_text(c->code_point);
        at += c->length;
    }
    return s;
}

}  // namespace quelvor::gui
