#pragma once
// The end of every control block: the effect chain in chain order with its
// fades, the dry bus, mono-below, the level ramp, soft clip and idle
// detection; and the meters after the host block. [audio-thread]
#include <cstddef>

#include "builtin/builtin.h"
#include "dsp/vasp/lanes.h"

namespace quelvor {

struct VaspEngine;

void vasp_output_block(VaspEngine& e, float* left, float* right, const float* dry_l, const float* dry_r,
                       std::size_t n, bool voices_in_use, const ProcessContext& ctx) noexcept;
void vasp_publish_meters(VaspEngine& e, const float* left, const float* right, std::size_t n,
                         double seconds) noexcept;
// Sorts the units by their position rows; a changed order applies at once
// while idle, else it becomes the pending order the chain crossfades to.
void vasp_commit_chain_order(VaspEngine& e) noexcept;

// The soft clip of the output stage, for one sample: untouched up to 0.708,
// easing into exactly 1.0 at 1.584 and above.
inline float vasp_soft_clip(float x) noexcept {
    const float a = x < 0.0f ? -x : x;
    if (!(a > 0.708f)) return x;
    float w = (a - 0.708f) / 0.292f;
    w = w > 3.0f ? 3.0f : w;
    const float y = 0.708f + 0.292f * w * (w * w + 27.0f) / (9.0f * w * w + 27.0f);
    return x < 0.0f ? -y : y;
}

// vasp_soft_clip of every lane, each lane doing its arithmetic (lanes under
// the knee keep their value).
inline vasp_v4 vasp_soft_clip4(vasp_v4 x) noexcept {
    typedef int vasp_i4 __attribute__((vector_size(16)));
    const vasp_v4 a = vasp_abs4(x);
    const vasp_i4 over = a > 0.708f;
    if (!(over[0] | over[1] | over[2] | over[3])) return x;
    vasp_v4 w = (a - 0.708f) / 0.292f;
    w = w > 3.0f ? vasp_v4{} + 3.0f : w;
    const vasp_v4 y = 0.708f + 0.292f * w * (w * w + 27.0f) / (9.0f * w * w + 27.0f);
    return over ? (x < 0.0f ? -y : y) : x;
}

}  // namespace quelvor
