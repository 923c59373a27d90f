#pragma once
// A recording ring of stereo samples addressed by absolute position: the
// sample written at count n lives at n AND ring_mask.
#include <cstdint>
#include <vector>

#include "dsp/common/delay_read.h"

namespace quelvor {

struct StereoRing {
    std::vector<float> left, right;
    std::uint64_t ring_mask = 0;

    std::uint64_t length() const noexcept { return ring_mask + 1; }
    StereoSample at(std::uint64_t n) const noexcept { return {left[n & ring_mask], right[n & ring_mask]}; }
    void write(std::uint64_t n, float l, float r) noexcept {
        left[n & ring_mask] = l;
        right[n & ring_mask] = r;
    }
    void clear() noexcept {
        for (float& v : left) v = 0.0f;
        for (float& v : right) v = 0.0f;
    }
};

// [main-thread] zeroed buffers of the next power of two at or above `wanted`
// (1 for 0 or 1).
inline void resize_stereo_ring(StereoRing& ring, std::uint64_t wanted) {
    std::uint64_t len = 1;
    while (len < wanted) len <<= 1;
    ring.left.assign(len, 0.0f);
    ring.right.assign(len, 0.0f);
    ring.ring_mask = len - 1;
}

}  // namespace quelvor
