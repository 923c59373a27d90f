/*
 * Takes one map through a rebuild, an in-place update and two more rebuilds, comparing the whole
 * contents each time; the address of a value shows that the update kept its node.
 */
#include "dsp/common/assign_param_map.h"

#include <gtest/gtest.h>


namespace quelvor {
namespace {

TEST(AssignParamMap, RebuildsOnOtherKeysAndOverwritesInPlaceOnTheSame) {
    ParamMap m = {{"old", 1.0}};
    const ParamPair first[] = {{"mix", 1.0}, {"amount", 0.5}};
    assign_param_map(m, first);
    EXPECT_EQ(m, (ParamMap{{"amount", 0.5}, {"mix", 1.0}}));

    const double* where = &m.find("mix")->second;
    const ParamPair second[] = {{"amount", 0.25}, {"mix", 0.0}};
    assign_param_map(m, second);
    EXPECT_EQ(&m.find("mix")->second, where);  // same node: updated in place
    EXPECT_EQ(m, (ParamMap{{"amount", 0.25}, {"mix", 0.0}}));

    const ParamPair fewer[] = {{"amount", 2.0}};
    assign_param_map(m, fewer);
    EXPECT_EQ(m, (ParamMap{{"amount", 2.0}}));
    // The count stays at one, so the key lookup, not the size, forces this rebuild.
    const ParamPair renamed[] = {{"depth", 3.0}};
    assign_param_map(m, renamed);
    EXPECT_EQ(m, (ParamMap{{"depth", 3.0}}));
}

}  // namespace
}  // namespace quelvor
