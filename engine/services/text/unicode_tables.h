#pragma once
// The Unicode simple case mappings and the letter classes the text helpers
// need, from our own table (data/text/unicode_case.txt) rather than the C
// library's locale, so every platform maps and classes letters alike.
// [thread-safe] The table is read once, on first use.
#include <cstdint>

namespace quelvor {

struct CaseInfo {
    std::uint32_t upper;  // simple uppercase mapping (the code point itself when none)
    std::uint32_t lower;  // simple lowercase mapping
    bool cased;           // a letter with case (upper, lower or title)
    bool alnum;           // the Alphabetic property or a number category (Nd, Nl, No)
};

CaseInfo unicode_case_info(std::uint32_t cp);

}  // namespace quelvor
