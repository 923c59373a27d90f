/*
 * Checks the snapping of stepped controls and switches with values on both sides of their
 * boundaries, and the rule for ties.
 */
#include "dsp/common/snap_stepped_param.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

struct SnapCase {
    const char* id;
    const char* key;
    double value;
    double expected;
};

TEST(SnapSteppedParam, Table) {
    // Two steps divide at their geometric mean: 2.83 between ratios 2 and 4, so 2.8 goes down and
    // 3.0 up, and about 15.5 between 12 and 20. The last two rows pair a known key with an id that
    // doesn't handle it, so the value passes through.
    const SnapCase table[] = {
        {"buscomp", "ratio", 2.8, 2.0},
        {"buscomp", "ratio", 3.0, 4.0},
        {"buscomp", "ratio", 7.0, 10.0},
        {"buscomp", "ratio", -5.0, 2.0},
        {"buscomp", "attack_ms", 0.17, 0.1},
        {"buscomp", "attack_ms", 0.18, 0.3},
        {"buscomp", "attack_ms", 100.0, 30.0},
        {"buscomp", "release_s", 0.05, 0.1},
        {"buscomp", "release_s", 0.8, 0.6},
        {"buscomp", "release_s", 0.9, 1.2},
        {"buscomp", "auto_release", 0.5, 1.0},
        {"buscomp", "auto_release", 0.49, 0.0},
        {"buscomp", "threshold_db", -7.3, -7.3},
        {"fet", "ratio", 15.0, 12.0},
        {"fet", "ratio", 16.0, 20.0},
        {"fet", "all", 0.7, 1.0},
        {"opto", "limit", 0.5, 1.0},
        {"opto", "limit", 0.49, 0.0},
        {"clipper", "delta", 0.5, 1.0},
        {"clipper", "delta", 0.2, 0.0},
        {"eq", "ratio", 3.0, 3.0},
        {"fet", "limit", 0.3, 0.3},
    };
    for (const SnapCase& c : table)
        EXPECT_EQ(snap_stepped_param(c.id, c.key, c.value), c.expected) << c.id << " " << c.key << " " << c.value;
}

TEST(SnapSteppedParam, TieKeepsTheSmallerEntry) {
    const double steps[] = {1.0, 4.0};
    // 2 is twice 1 and half of 4, so both distances are log 2 and the strict comparison keeps
    // index 0.
    EXPECT_EQ(nearest_step_index(steps, 2.0f), 0u);
    EXPECT_EQ(nearest_step_index(steps, 2.0001f), 1u);
}

}  // namespace
}  // namespace quelvor
