#include "typed_text.h"

#include "text/utf8.h"

namespace quelvor::gui {

std::string typed_text(std::uint32_t cp) {
    if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || (cp >= 0xd800 && cp <= 0xdfff) || cp >= 0x110000) return {};
    std::string s;
    append_utf8(s, cp);
    return s;
}

}  // namespace quelvor::gui
