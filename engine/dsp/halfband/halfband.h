#pragma once
// The 63-tap Kaiser-windowed half-band low-pass (cut-off at a quarter of the
// rate it runs at) of the analog synth's oversampling path. Only the odd taps
// are stored; the even ones are 0 and the centre tap is 0.5 (after scaling,
// 0.5 / s with the normalising sum s).
#include <cstdint>

namespace quelvor {

struct HalfBandFilter {
    float coefficients[16] = {};  // entry c: the taps at offsets +-(2c + 1) from the centre
    float history[130] = {};
    std::uint64_t position = 0;
};

// Fills the coefficients and clears the history. [thread-safe] no allocation
void design_halfband_fir(HalfBandFilter& filter) noexcept;

}  // namespace quelvor
