#pragma once
// Typed characters as toolkit text, the same on every window system.
#include <cstdint>
#include <string>
#include <string_view>

namespace quelvor::gui {

// One Unicode scalar value as UTF-8; empty for surrogate halves, values past
// U+10FFFF and control characters (below U+0020 and U+007F-U+009F).
std::string typed_text(std::uint32_t code_point);
// The characters of UTF-8 text (an input method's composed string) that
// typed_text keeps, each as it would give it; bytes that are not UTF-8 are dropped.
std::string typed_text(std::string_view utf8);

}  // namespace quelvor::gui
