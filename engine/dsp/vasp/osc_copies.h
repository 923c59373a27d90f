#pragma once
// The inner loop of a plain (unwarped) wavetable oscillator: every unison
// copy read from its cycle and summed into the stereo pair. Built for the
// baseline target, for AVX2 with plain loads (8 frames per vector) and for
// AVX-512 with gathers (16 frames per vector), with the same arithmetic per
// frame, so every build gives the same bits.
// [audio-thread] no allocation.
#include <cstddef>
#include <cstdint>

#include "services/math/vector_isa.h"

namespace quelvor {

struct OscCopies {
    const float* s0 = nullptr;  // cycle at the lower table frame
    const float* s1 = nullptr;  // cycle at the upper frame (read only with xf)
    const float* xf = nullptr;  // per-frame crossfade s0 -> s1; null: s0 alone
    std::size_t count = 0;      // copies
    std::uint32_t* phases = nullptr;      // [count], advanced by n frames
    const std::uint32_t* start = nullptr;  // [count] phase step at frame 0
    const std::uint32_t* step = nullptr;   // [count] change of the step per frame (wrapping)
    const float* gain_l = nullptr;         // [count]
    const float* gain_r = nullptr;         // [count]
};

// Adds every copy into l and r over n frames. Without a crossfade copies go
// two per pass (the pair's sum added at once), with one copy alone at an odd
// count; with a crossfade one at a time.
void osc_copies_render(const OscCopies& c, float* l, float* r, std::size_t n) noexcept;
// The two builds, for tests: the one chosen at load is one of these.
void osc_copies_baseline(const OscCopies& c, float* l, float* r, std::size_t n) noexcept;
void osc_copies_avx2(const OscCopies& c, float* l, float* r, std::size_t n) noexcept;
void osc_copies_avx512(const OscCopies& c, float* l, float* r, std::size_t n) noexcept;
// The widest build this processor runs.
VectorIsa osc_copies_isa() noexcept;

}  // namespace quelvor
