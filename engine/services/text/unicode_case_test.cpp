#include "services/text/unicode_case.h"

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

}  // namespace
}  // namespace quelvor
