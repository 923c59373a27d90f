// The order the editor tries Direct3D 12 adapters in: by kind for low power,
// the system's order kept within a kind.
#include <gtest/gtest.h>

#include <vector>

#include "adapter_order.h"

namespace quelvor::gui {
namespace {

using K = AdapterKind;

TEST(AdapterOrder, IntegratedThenDiscreteOtherVirtualAndSoftwareEachInTheSystemsOrder) {
    const struct {
        std::vector<K> listed;
        std::vector<std::size_t> tried;
    } cases[] = {
        {{}, {}},
        {{K::software}, {0}},
        // A desktop with a discrete card listed first and the CPU's GPU second.
        {{K::discrete_gpu, K::integrated_gpu, K::software}, {1, 0, 2}},
        // Every kind, listed backwards.
        {{K::software, K::virtual_gpu, K::other, K::discrete_gpu, K::integrated_gpu}, {4, 3, 2, 1, 0}},
        // Two of a kind keep their places relative to each other.
        {{K::software, K::discrete_gpu, K::integrated_gpu, K::discrete_gpu, K::integrated_gpu, K::virtual_gpu},
         {2, 4, 1, 3, 5, 0}},
        {{K::other, K::virtual_gpu, K::other, K::software, K::virtual_gpu}, {0, 2, 1, 4, 3}},
    };
    for (const auto& c : cases) EXPECT_EQ(adapter_try_order(c.listed), c.tried);
}

}  // namespace
}  // namespace quelvor::gui
