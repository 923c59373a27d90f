#include "services/text/unicode_tables.h"

#include <gtest/gtest.h>

#include "services/text/unicode_case.h"
#include "services/text/unicode_text.h"

namespace quelvor {
namespace {

// Letters of several scripts and planes, with their simple mappings and
// classes as the Unicode character database gives them.
TEST(UnicodeTables, CaseMappingsAndClassesOfNonAsciiLetters) {
    const struct {
        std::uint32_t cp, upper, lower;
        bool cased, alnum;
    } cases[] = {
        {0x00E4, 0x00C4, 0x00E4, true, true},      // ä
        {0x00C4, 0x00C4, 0x00E4, true, true},      // Ä
        {0x00FF, 0x0178, 0x00FF, true, true},      // ÿ: its capital is far away
        {0x00DF, 0x00DF, 0x00DF, true, true},      // ß: no single capital
        {0x0130, 0x0130, 0x0069, true, true},      // İ lowers to plain i (simple mapping)
        {0x01C5, 0x01C4, 0x01C6, true, true},      // ǅ: title case, both ways
        {0x03C2, 0x03A3, 0x03C2, true, true},      // ς
        {0x0436, 0x0416, 0x0436, true, true},      // ж
        {0x0561, 0x0531, 0x0561, true, true},      // Armenian ա
        {0x10D0, 0x1C90, 0x10D0, true, true},      // Georgian ა and its Mtavruli capital
        {0x13A0, 0x13A0, 0xAB70, true, true},      // Cherokee Ꭰ lowers into another block
        {0x24D0, 0x24B6, 0x24D0, true, true},      // ⓐ: a symbol, yet alphabetic and cased
        {0x10428, 0x10400, 0x10428, true, true},   // Deseret 𐐨, beyond the BMP
        {0x1E922, 0x1E900, 0x1E922, true, true},   // Adlam 𞤢
        {0x05D0, 0x05D0, 0x05D0, false, true},     // Hebrew א: a letter without case
        {0x0663, 0x0663, 0x0663, false, true},     // Arabic-Indic digit three
        {0x4E2D, 0x4E2D, 0x4E2D, false, true},     // 中
        {0x00A0, 0x00A0, 0x00A0, false, false},    // no-break space
        {0x20AC, 0x20AC, 0x20AC, false, false},    // €
        {0x10FFFF, 0x10FFFF, 0x10FFFF, false, false},
        // Other numbers (category No) are numeric too; symbols and unassigned code points are not.
        {0x00B2, 0x00B2, 0x00B2, false, true},     // superscript two
        {0x09F4, 0x09F4, 0x09F4, false, true},     // Bengali currency numerator one
        {0x0F2A, 0x0F2A, 0x0F2A, false, true},     // Tibetan half one
        {0x1D2C0, 0x1D2C0, 0x1D2C0, false, true},  // Kaktovik numeral zero (Unicode 15.0)
        {0x1F100, 0x1F100, 0x1F100, false, true},  // digit zero full stop
        {0x2189, 0x2189, 0x2189, false, true},     // vulgar fraction zero thirds
        {0x218A, 0x218A, 0x218A, false, false},    // turned digit two: a symbol
        {0x218B, 0x218B, 0x218B, false, false},    // turned digit three: a symbol
        {0x2072, 0x2072, 0x2072, false, false},    // unassigned, between superscripts
    };
    for (const auto& c : cases) {
        const CaseInfo info = unicode_case_info(c.cp);
        EXPECT_EQ(info.upper, c.upper) << std::hex << c.cp;
        EXPECT_EQ(info.lower, c.lower) << std::hex << c.cp;
        EXPECT_EQ(info.cased, c.cased) << std::hex << c.cp;
        EXPECT_EQ(info.alnum, c.alnum) << std::hex << c.cp;
    }
}

TEST(UnicodeTables, TextHelpersUseThem) {
    EXPECT_EQ(unicode_uppercase("straße ǆ ж ꭰ 𐐨"), "STRASSE Ǆ Ж Ꭰ 𐐀");
    EXPECT_EQ(unicode_lowercase("ÄÖÜ ǅ ΟΔΟΣ Ꭰ 𐐀"), "äöü ǆ οδο\u03C2 ꭰ 𐐨");  // final sigma
    EXPECT_EQ(uppercase_first("ǆungla"), "Ǆungla");
    EXPECT_TRUE(is_unicode_alnum(U'ж'));
    EXPECT_TRUE(is_unicode_alnum(U'٣'));
    EXPECT_FALSE(is_unicode_alnum(U'€'));
    EXPECT_TRUE(is_unicode_alnum(U'\u09F4'));
    EXPECT_FALSE(is_unicode_alnum(U'\u218A'));
    EXPECT_EQ(trim_unicode("\u00A0\u3000 ж\u2003x\u2029\u205F"), "ж\u2003x");
}

}  // namespace
}  // namespace quelvor
