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

TEST(UnicodeUppercase, FullMappingOfEveryScript) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"room mic", "ROOM MIC"},
        {"\u00e9tage", "\u00c9TAGE"},                // étage
        {"stra\u00dfe", "STRASSE"},                    // ß has no single capital
        {"\u043c\u0438\u043a", "\u041c\u0418\u041a"},  // мик
        {"\u01c6", "\u01c4"},                         // ǆ
        {"\u0149", "\u02bcN"},                        // ŉ, the first expansion
        {"\u1f50", "\u03a5\u0313"},                  // ὐ
        {"\u1fb3", "\u0391\u0399"},                  // ᾳ: the iota below becomes a capital iota
        {"\u1f80", "\u1f08\u0399"},                  // ᾀ
        {"\u1ff7", "\u03a9\u0342\u0399"},           // ῷ
        {"\ufb01x", "FIX"},                           // the fi ligature
        {"\ufb17", "\u0544\u053d"},                  // the last expansion
        {"\u0131", "I"},                              // dotless i
        {"i", "I"},                                    // no dotted capital outside Turkish
        {"\u03c2", "\u03a3"},                         // final sigma
        {"\u10d0", "\u1c90"},                         // Georgian mkhedruli
        {"\U0001e922", "\U0001e900"},                 // Adlam
        {"a\xff" "b", "A\xff" "B"},                    // invalid byte kept
        {"\u4e2d1", "\u4e2d1"},                       // no case
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(unicode_uppercase(c.in), c.out) << c.in;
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
