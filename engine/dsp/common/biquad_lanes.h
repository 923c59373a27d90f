#pragma once
// Up to four biquad sections of identical shape run as the lanes of one
// vector, for effects whose channels or lines share a filter chain. Each lane
// computes exactly what BiquadSection::process does for its section, so
// results match the one-at-a-time loops bit for bit.
// [audio-thread] Plain values; load and store copy the sections' states.
#include <cstddef>

#include "services/filters/biquad.h"
#include "services/math/lanes.h"

namespace quelvor {

struct BiquadLanes {
    lanes4 b0{}, b1{}, b2{}, a1{}, a2{}, z1{}, z2{};
    BiquadSection* sections[4] = {};

    // Lanes beyond the given sections stay at zero and are never stored.
    static BiquadLanes load(BiquadSection* const* f, std::size_t count) noexcept {
        BiquadLanes q;
        for (std::size_t k = 0; k < count && k < 4; ++k) {
            q.sections[k] = f[k];
            q.b0[k] = f[k]->b0;
            q.b1[k] = f[k]->b1;
            q.b2[k] = f[k]->b2;
            q.a1[k] = f[k]->a1;
            q.a2[k] = f[k]->a2;
            q.z1[k] = f[k]->z1;
            q.z2[k] = f[k]->z2;
        }
        return q;
    }
    lanes4 process(lanes4 x) noexcept {
        const lanes4 y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    // Each lane's states written as 0 once both are below 1e-20 (as
    // flush_denormal does for one section), for sections whose input can be
    // exactly 0: called after each sample, so that a long block cannot carry
    // them into denormals before its end.
    void flush() noexcept {
        const lanes4 m1 = z1 < 0.0f ? -z1 : z1, m2 = z2 < 0.0f ? -z2 : z2;
        const auto tiny = (m1 < 1e-20f) & (m2 < 1e-20f);
        z1 = tiny ? lanes4{} : z1;
        z2 = tiny ? lanes4{} : z2;
    }
    void store() const noexcept {
        for (std::size_t k = 0; k < 4; ++k)
            if (sections[k]) {
                sections[k]->z1 = z1[k];
                sections[k]->z2 = z2[k];
            }
    }
};

}  // namespace quelvor
