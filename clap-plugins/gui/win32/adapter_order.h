#pragma once
// The order in which the editor tries the Direct3D 12 adapters that can run
// it, for the low-power preference: integrated GPUs, then discrete ones,
// other kinds, virtual GPUs and software (CPU) adapters last. The sort is
// stable, so adapters of one kind keep the system's enumeration order.
#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace quelvor::gui {

// In the order they are preferred.
enum class AdapterKind { integrated_gpu, discrete_gpu, other, virtual_gpu, software };

// The indices of `kinds` (the adapters as the system lists them) in the order they are tried.
inline std::vector<std::size_t> adapter_try_order(const std::vector<AdapterKind>& kinds) {
    std::vector<std::size_t> order(kinds.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&kinds](std::size_t a, std::size_t b) { return kinds[a] < kinds[b]; });
    return order;
}

}  // namespace quelvor::gui
