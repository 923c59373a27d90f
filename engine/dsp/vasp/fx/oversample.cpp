/*
 * Builds Kaiser-windowed lowpass filters and uses them to double and halve a sample rate. A stage
 * turns one sample into two on the way up and two into one on the way down, each direction with
 * its own history. Stages must come from new_fir_half_stage before use, since the histories need
 * their full length.
 */
#include "dsp/vasp/fx/oversample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quelvor {

namespace {

// Sums the power series of squared (x/2)^j / j! terms; the factorial makes late terms negligible
// for the betas used here.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int j = 1; j <= 39; ++j) {
        term *= (x / 2.0) / j;
        sum += term * term;
    }
    return sum;
}

// Steps backwards and stores twice, so the n values from pos are contiguous, newest first. With n
// = 4, pos 0 becomes 3 and slots 3 and 7 are written.
void push(std::vector<float>& history, std::uint32_t& pos, float v) noexcept {
    const std::uint32_t n = static_cast<std::uint32_t>(history.size() / 2);
    pos = (pos == 0 ? n : pos) - 1;
    history[pos] = v;
    history[pos + n] = v;
}

float convolve(const std::vector<float>& history, std::uint32_t pos, const std::vector<float>& kernel) noexcept {
    typedef float v4 __attribute__((vector_size(16)));
    const std::size_t n = kernel.size();
    const float* h = history.data() + pos;
    const float* k = kernel.data();
    // Negative zero is the start value that leaves every addend unchanged, even -0.0.
    v4 acc = {-0.0f, -0.0f, -0.0f, -0.0f};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        v4 a, b;
        std::memcpy(&a, h + i, sizeof a);
        std::memcpy(&b, k + i, sizeof b);
        acc += a * b;
    }
    float s = (acc[0] + acc[1]) + (acc[2] + acc[3]);
    for (; i < n; ++i) s += h[i] * k[i];
    return s;
}

}  // namespace

std::vector<float> design_kaiser_lowpass(std::size_t taps, double cutoff, double beta, double gain) {
    std::vector<double> h(taps);
    const double c = (static_cast<double>(taps) - 1.0) / 2.0;
    const double i0b = bessel_i0(beta);
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
        const double m = static_cast<double>(k) - c;
        const double sinc = m == 0.0 ? 2.0 * cutoff : std::sin(2.0 * M_PI * cutoff * m) / (M_PI * m);
        const double r = c > 0.0 ? m / c : 0.0;
        const double win = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0b;
        h[k] = sinc * win;
        sum += h[k];
    }
    std::vector<float> out(taps);
    // Dividing by the sum makes the gain at zero frequency exactly the requested one, up to
    // rounding.
    for (std::size_t k = 0; k < taps; ++k) out[k] = static_cast<float>(h[k] * gain / sum);
    return out;
}

FirHalfStage new_fir_half_stage(std::size_t taps, double cutoff, double beta) {
    FirHalfStage s;
    // Gain 2 makes up for the zeros implied between input samples; the even and odd halves each
    // sum to about 1.
    s.up_kernel = design_kaiser_lowpass(taps, cutoff, beta, 2.0);
    for (std::size_t k = 0; k < taps; ++k) (k % 2 == 0 ? s.up_even : s.up_odd).push_back(s.up_kernel[k]);
    s.up_history.assign(2 * s.up_even.size(), 0.0f);
    s.down_kernel = design_kaiser_lowpass(taps, cutoff, beta, 1.0);
    s.down_history.assign(2 * taps, 0.0f);
    return s;
}

std::array<DriveOversampler, 3> new_dist_oversampler() {
    std::array<DriveOversampler, 3> out;
    for (DriveOversampler& os : out) {
        os.outer = new_fir_half_stage(63, 0.225, 8.0);
        os.inner = new_fir_half_stage(33, 0.18, 7.0);
        os.factor = 1;
    }
    return out;
}

void fir_upsample(FirHalfStage& s, float x, float& a0, float& a1) noexcept {
    push(s.up_history, s.up_pos, x);
    a0 = convolve(s.up_history, s.up_pos, s.up_even);
    a1 = convolve(s.up_history, s.up_pos, s.up_odd);
}

float fir_downsample(FirHalfStage& s, float z0, float z1) noexcept {
    push(s.down_history, s.down_pos, z0);
    // Filtering before z1 is pushed keeps an up and down pass at a whole-sample delay: with 63
    // taps, 31 + 31 fast samples are 31 slow ones.
    const float y = convolve(s.down_history, s.down_pos, s.down_kernel);
    push(s.down_history, s.down_pos, z1);
    return y;
}

// Positions can stay, as a zeroed history reads the same from anywhere.
void clear_oversampler(DriveOversampler& os) noexcept {
    for (FirHalfStage* st : {&os.outer, &os.inner}) {
        std::fill(st->up_history.begin(), st->up_history.end(), 0.0f);
        std::fill(st->down_history.begin(), st->down_history.end(), 0.0f);
    }
}

}  // namespace quelvor
