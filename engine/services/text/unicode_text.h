#pragma once
// Unicode-aware text helpers over UTF-8: white space, lower case, letter and
// digit classes. Invalid UTF-8 bytes are read as U+FFFD.
// [thread-safe] No state beyond a process-wide locale handle built once.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/unicode_case.h"  // unicode_lowercase
#include "services/text/utf8.h"          // is_valid_utf8

namespace quelvor {

// Decodes the code point starting at `pos` and advances `pos` past it.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// Alphabetic or numeric: the Alphabetic property or a number category.
bool is_unicode_alnum(char32_t c);

// `text` without Unicode white space at either end.
std::string_view trim_unicode(std::string_view text);

// The pieces between runs of Unicode white space, none empty.
std::vector<std::string_view> split_blanks(std::string_view text);
// The pieces between every `sep` (empty pieces kept; one piece without a separator).
std::vector<std::string_view> split_at(std::string_view text, char sep);

// Equal when A-Z and a-z are taken as the same and every other byte matches.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

}  // namespace quelvor
