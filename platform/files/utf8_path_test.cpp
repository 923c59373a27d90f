#include "files/utf8_path.h"

#include <gtest/gtest.h>

namespace quelvor::platform {
namespace {

TEST(Utf8Path, TextRoundTripsThroughPaths) {
    for (const char* text : {"", "plain/ascii.wav", "Zoë/Ångström/音楽 ♫/𝄞 clef.sfz", "C:/Users/Łukasz/Music"}) {
        const std::filesystem::path p = path_from_utf8(text);
        EXPECT_EQ(path_to_utf8(p), text) << text;
        EXPECT_EQ(p, std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text)))) << text;
    }
    // Joining keeps the text of each part.
    EXPECT_EQ(path_to_utf8(path_from_utf8("Flügel").filename()), "Flügel");
    EXPECT_EQ(path_to_utf8((path_from_utf8("Proben ♪") / path_from_utf8("C4 Ü.wav")).filename()), "C4 Ü.wav");
    EXPECT_EQ(path_to_utf8(path_from_utf8("Klänge/Ä.wav").stem()), "Ä");
}

TEST(Utf8Path, MalformedTextNeverThrows) {
#ifdef _WIN32
    // Broken UTF-8 becomes U+FFFD in the wide name.
    EXPECT_EQ(path_to_utf8(path_from_utf8("a\xFF" "b\xC3")), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // A lone surrogate in a name reads back as U+FFFD.
    EXPECT_EQ(path_to_utf8(std::filesystem::path(std::wstring(L"x\xD800y"))), "x\xEF\xBF\xBDy");
#else
    // POSIX names are bytes: they pass unchanged both ways.
    EXPECT_EQ(path_to_utf8(path_from_utf8("a\xFF" "b")), "a\xFF" "b");
#endif
}

}  // namespace
}  // namespace quelvor::platform
