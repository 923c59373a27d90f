#pragma once
// Typed characters as toolkit text, the same on every window system.
#include <cstdint>
#include <string>

namespace quelvor::gui {

// One Unicode scalar value as UTF-8; empty for surrogate halves, values past
// U+10FFFF and control characters (below U+0020 and U+007F-U+009F).
std::string typed_text(std::uint32_t code_point);

}  // namespace quelvor::gui
