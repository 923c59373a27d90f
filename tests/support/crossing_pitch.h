#pragma once
// The frequency of a plain tone from its rising zero crossings over a
// stretch of samples; 0 with fewer than two crossings.
#include <cstddef>
#include <vector>

namespace quelvor::testing {

inline double crossing_hz(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
    std::size_t first = 0, last = 0, count = 0;
    for (std::size_t i = from + 1; i < to && i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (count++ == 0) first = i;
            last = i;
        }
    return count < 2 ? 0.0 : static_cast<double>(count - 1) * rate / static_cast<double>(last - first);
}

}  // namespace quelvor::testing
