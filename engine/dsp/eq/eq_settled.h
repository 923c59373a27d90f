#pragma once
// Settled single-section stereo bands (no glide, no dynamics, fade 1) run in
// series over a whole piece of frames, several bands to a vector. Each lane
// does the arithmetic of the per-sample section and the band's fade mix in
// the same order, and each band's memories are flushed after every 16-frame
// chunk exactly as the chunked loop flushes them, so the output matches it
// bit for bit. [audio-thread]
#include <cstddef>

#include "dsp/eq/eq.h"

namespace quelvor {

// Vector width in doubles the kernel uses on this machine: 8, 4 or 2.
unsigned eq_settled_width() noexcept;
// Most bands one call takes at the given width.
inline int eq_settled_capacity(unsigned width) noexcept { return 6 * static_cast<int>(width / 2); }

// Runs `count` bands (at most eq_settled_capacity(width)) in order over
// frames l[0..n), r[0..n) in place; n at most 256 and, except for the last
// piece of a block, a multiple of 16. width 0 picks eq_settled_width().
void eq_run_settled(EqBandState* const* bands, int count, double* l, double* r, std::size_t n,
                    unsigned width = 0) noexcept;

}  // namespace quelvor
