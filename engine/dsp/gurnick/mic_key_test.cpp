/*
 * Checks lowercase_name_hash against case changes, a longer name and a hasher fed by hand.
 */
#include "dsp/gurnick/mic_key.h"

#include <gtest/gtest.h>

#include "services/hash/siphash.h"

namespace quelvor {
namespace {

TEST(LowercaseNameHash, IgnoresLetterCaseAndEndsTheTextWithFf) {
    EXPECT_EQ(lowercase_name_hash("Room"), lowercase_name_hash("ROOM"));
    // The first letters are É and é in UTF-8, so lowercasing must reach beyond ASCII.
    EXPECT_EQ(lowercase_name_hash("\xC3\x89" "cho"), lowercase_name_hash("\xC3\xA9" "cho"));
    EXPECT_NE(lowercase_name_hash("room"), lowercase_name_hash("rooms"));
    SipHasher13 h;
    h.write(std::string_view("oh l"));
    h.write_u8(0xFF);
    EXPECT_EQ(lowercase_name_hash("OH L"), h.finish());
}

}  // namespace
}  // namespace quelvor
