#pragma once
// The drive unit's 1x/2x/4x oversampler: up to two 2x stages of
// linear-phase Kaiser-windowed FIR pairs, each history doubled so every
// convolution reads one contiguous window. Kernels do not depend on the rate.
#include <array>
#include <cstdint>
#include <vector>

namespace quelvor {

struct FirHalfStage {
    std::vector<float> up_kernel;     // DC gain 2
    // The interpolator in polyphase form: every other input of the zero-stuffed
    // stream is 0, so each output needs only the even or the odd taps over the
    // real inputs (doubled history of ceil(N / 2) inputs).
    std::vector<float> up_even, up_odd;
    std::vector<float> up_history;
    std::uint32_t up_pos = 0;
    std::vector<float> down_kernel;   // DC gain 1
    std::vector<float> down_history;  // 2N
    std::uint32_t down_pos = 0;
};

struct DriveOversampler {
    FirHalfStage outer;  // 63 taps
    FirHalfStage inner;  // 33 taps
    std::uint32_t factor = 1;
};

std::vector<float> design_kaiser_lowpass(std::size_t taps, double cutoff, double beta, double gain);
FirHalfStage new_fir_half_stage(std::size_t taps, double cutoff, double beta);
// The three oversamplers (one per band) of one channel. [main-thread]
std::array<DriveOversampler, 3> new_dist_oversampler();

// [audio-thread]
void fir_upsample(FirHalfStage& s, float x, float& a0, float& a1) noexcept;
float fir_downsample(FirHalfStage& s, float z0, float z1) noexcept;
void clear_oversampler(DriveOversampler& os) noexcept;

// One sample through the oversampler with the curve f applied at the high rate.
template <class F>
float oversample_sample(DriveOversampler& os, float u, F&& f) noexcept {
    if (os.factor <= 1) return f(u);
    float a0, a1;
    fir_upsample(os.outer, u, a0, a1);
    if (os.factor == 2) return fir_downsample(os.outer, f(a0), f(a1));
    float c[2];
    const float a[2] = {a0, a1};
    for (int i = 0; i < 2; ++i) {
        float b0, b1;
        fir_upsample(os.inner, a[i], b0, b1);
        c[i] = fir_downsample(os.inner, f(b0), f(b1));
    }
    return fir_downsample(os.outer, c[0], c[1]);
}

}  // namespace quelvor
