/*
 * Checks note names against a fixed table, from 127 down to -13, so octaves below zero are covered
 * too.
 */
#include "dsp/sampled/recording/build_records.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

TEST(RecordingNoteName, Table) {
    struct Case {
        int note;
        const char* name;
    } cases[] = {{60, "C4"}, {61, "C#4"}, {21, "A0"}, {10, "A#-1"}, {0, "C-1"}, {127, "G9"}, {-1, "B-2"}, {-12, "C-2"}, {-13, "B-3"}};
    for (auto c : cases) EXPECT_EQ(recording_note_name(c.note), c.name) << c.note;
}

}  // namespace
}  // namespace quelvor
