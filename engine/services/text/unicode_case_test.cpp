#include "services/text/unicode_case.h"
#include "services/text/utf8.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

TEST(UnicodeLowercase, LowersLettersOfEveryScript) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Room MIC", "room mic"},
        {"\xC3\x89tage", "\xC3\xA9tage"},                      // Étage
        {"\xD0\x9C\xD0\x98\xD0\x9A", "\xD0\xBC\xD0\xB8\xD0\xBA"},  // МИК
        {"\xC4\xB0", "i\xCC\x87"},                              // İ
        {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},               // ΟΣ: final sigma
        {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},               // ΣΟ: sigma inside
        {"a\xFF" "B", "a\xFF" "b"},                               // invalid byte kept
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_lowercase(c.in), c.out) << c.in;
}

TEST(Utf8, ValidityByTheStandardsRules) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"wav", true}, {"\xC3\xA9", true}, {"\xF0\x9F\x8E\xB5", true}, {"\xC3", false},
        {"\xC0\xAF", false},  // overlong "/"
        {"\xED\xA0\x80", false},  // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xFF", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
    std::string out;
    for (std::uint32_t cp : {0x41u, 0xE9u, 0x20ACu, 0x1F3B5u}) append_utf8(out, cp);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5");
}

}  // namespace
}  // namespace quelvor
