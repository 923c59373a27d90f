#pragma once
// Unicode lowercasing of UTF-8 text by the full lowercase mapping: every
// letter's own mapping, "İ" to "i̇", and a capital sigma to the final form
// "ς" at the end of a word. Bytes that are not valid UTF-8 pass unchanged.
//
// [thread-safe] No state of its own beyond a process-wide table built once.
#include <string>
#include <string_view>

namespace quelvor {

std::string unicode_lowercase(std::string_view utf8);
// Upper case by the full mapping where a letter becomes several ("ß" to
// "SS", ligatures, Armenian, Greek and Latin letters with no single
// capital), the simple mapping otherwise. Invalid bytes pass unchanged.
std::string unicode_uppercase(std::string_view utf8);
// The text with its first character upper-cased (simple mapping).
std::string uppercase_first(std::string_view utf8);

}  // namespace quelvor
