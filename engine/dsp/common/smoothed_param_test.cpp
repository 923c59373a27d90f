#include "dsp/common/smoothed_param.h"

#include <gtest/gtest.h>

namespace quelvor {
namespace {

// Glides settled once per block of 480 steps, for 20 s at 48 kHz: those
// towards 0 end on exactly 0 instead of a denormal; others end where the
// one-pole itself stops, where a step rounds to nothing, near the target.
TEST(SmoothedParam, GlidesSettledPerBlockEndOnTheirTarget) {
    struct Case {
        float from, to, coeff;
    } cases[] = {{1.0f, 0.0f, 0.0014f}, {-0.5f, 0.0f, 0.02f}, {0.6f, 0.0f, 0.00083f}, {0.2f, 0.7f, 0.0014f}, {1e-30f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        SmoothedParam p;
        p.coeff = c.coeff;
        p.jump(c.from);
        p.set(c.to);
        for (int block = 0; block < 2000; ++block) {
            for (int i = 0; i < 480; ++i) p.step();
            p.settle();
        }
        if (c.to == 0.0f)
            EXPECT_EQ(p.value, 0.0f) << c.from;
        else
            EXPECT_NEAR(p.value, c.to, 1e-4f) << c.from;
    }
}

}  // namespace
}  // namespace quelvor
