/*
 * Shortens UTF-8 text to a byte limit for fixed-size C buffers, so that a cut does not split a
 * character.
 */
#include "text.h"

#include <cstring>

#include "services/text/unicode_case.h"

namespace quelvor::clap {

std::string_view cut_utf8(std::string_view text, std::size_t max_bytes) noexcept {
    if (text.size() <= max_bytes) return text;
    // text[end] is the first byte left out: "aé" (3 bytes) cut to 2 lands on the second byte of é,
    // steps back to 1 and yields "a".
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

std::string upper_first(std::string_view word) { return uppercase_first(word); }

}  // namespace quelvor::clap
