#include "text.h"

#include <cstring>
#include <cwctype>

#include <locale.h>

#include "text/utf8.h"

namespace quelvor::clap {

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes to the start of the cut character.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

void copy_c_text(char* out, std::size_t capacity, std::string_view text) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::string_view cut = cut_utf8(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
}

std::string upper_first(std::string_view word) {
    if (word.empty()) return {};
    unsigned char first = static_cast<unsigned char>(word.front());
    if (first < 0x80) {
        std::string out(word);
        if (first >= 'a' && first <= 'z') out[0] = static_cast<char>(first - 'a' + 'A');
        return out;
    }
    auto c = decode_utf8_at(word, 0);
    if (!c) return std::string(word);
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    std::uint32_t up = c->code_point;
    if (utf8 != static_cast<locale_t>(0)) up = static_cast<std::uint32_t>(towupper_l(static_cast<wint_t>(up), utf8));
    std::string out;
    append_utf8(out, up);
    out.append(word.substr(c->length));
    return out;
}

}  // namespace quelvor::clap
