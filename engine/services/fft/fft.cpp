/*
 * Wraps kissfft behind two movable classes, one for complex and one for real signals. Each
 * constructor allocates a forward and an inverse configuration, and the transform methods only
 * hand buffers to kissfft, so the allocation is paid once. Sizes are corrected on construction, so
 * size() can differ from the number asked for. Neither class checks span lengths: the caller must
 * size its buffers from size() and bins().
 */
#include "services/fft/fft.h"

#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quelvor {

// The casts below also rely on the real part coming first in both types; this check covers the
// size alone.
static_assert(sizeof(kiss_fft_cpx) == sizeof(Complex), "kissfft's complex must match std::complex<float>");

namespace {
kiss_fft_cpx* as_kiss(Complex* p) noexcept { return reinterpret_cast<kiss_fft_cpx*>(p); }
const kiss_fft_cpx* as_kiss(const Complex* p) noexcept { return reinterpret_cast<const kiss_fft_cpx*>(p); }
}  // namespace

// kissfft allocates a temporary buffer for in-place transforms; the scratch
// copy keeps the audio thread free of that.
struct ComplexFft::Plan {
    kiss_fft_cfg forward = nullptr;
    kiss_fft_cfg inverse = nullptr;
    std::vector<Complex> scratch;
    ~Plan() {
        kiss_fft_free(forward);
        kiss_fft_free(inverse);
    }
};

// A size of 0 becomes 1, so kissfft is never asked for an empty plan.
ComplexFft::ComplexFft(std::size_t size) : plan_(std::make_unique<Plan>()), size_(std::max<std::size_t>(size, 1)) {
    int n = static_cast<int>(size_);
    plan_->forward = kiss_fft_alloc(n, 0, nullptr, nullptr);
    plan_->inverse = kiss_fft_alloc(n, 1, nullptr, nullptr);
    // plan_ is already a finished member here, so the throw destroys it and frees whichever
    // configuration did get allocated.
    if (!plan_->forward || !plan_->inverse) throw std::bad_alloc();
    plan_->scratch.resize(size_);
}

// Defaulted here and not in the header because unique_ptr needs the complete Plan to delete it. A
// moved-from object has no plan left: assign to it or destroy it, but run no transform.
ComplexFft::~ComplexFft() = default;
ComplexFft::ComplexFft(ComplexFft&&) noexcept = default;
ComplexFft& ComplexFft::operator=(ComplexFft&&) noexcept = default;

namespace {
void run_complex(kiss_fft_cfg cfg, std::vector<Complex>& scratch, std::span<const Complex> in,
                 std::span<Complex> out) noexcept {
    const Complex* src = in.data();
    // Only an equal start address counts as in place; buffers that overlap in another way are not
    // detected, so callers must keep them apart.
    if (src == out.data()) {
        std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(scratch.size()), scratch.begin());
        src = scratch.data();
    }
    kiss_fft(cfg, as_kiss(src), as_kiss(out.data()));
}
}  // namespace

void ComplexFft::forward(std::span<const Complex> in, std::span<Complex> out) noexcept {
    run_complex(plan_->forward, plan_->scratch, in, out);
}

void ComplexFft::inverse(std::span<const Complex> in, std::span<Complex> out) noexcept {
    run_complex(plan_->inverse, plan_->scratch, in, out);
}

struct RealFft::Plan {
    kiss_fftr_cfg forward = nullptr;
    kiss_fftr_cfg inverse = nullptr;
    ~Plan() {
        kiss_fftr_free(forward);
        kiss_fftr_free(inverse);
    }
};

// Adding 1 and clearing the lowest bit rounds up to even: 7 becomes 8, 8 stays 8, and 0 stays 0
// until the maximum lifts it to 2.
RealFft::RealFft(std::size_t size) : plan_(std::make_unique<Plan>()), size_(std::max<std::size_t>((size + 1) & ~std::size_t{1}, 2)) {
    int n = static_cast<int>(size_);
    plan_->forward = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    plan_->inverse = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    if (!plan_->forward || !plan_->inverse) throw std::bad_alloc();
}

RealFft::~RealFft() = default;
RealFft::RealFft(RealFft&&) noexcept = default;
RealFft& RealFft::operator=(RealFft&&) noexcept = default;

void RealFft::forward(std::span<const float> in, std::span<Complex> out) noexcept {
    kiss_fftr(plan_->forward, in.data(), as_kiss(out.data()));
}

void RealFft::inverse(std::span<const Complex> in, std::span<float> out) noexcept {
    kiss_fftri(plan_->inverse, as_kiss(in.data()), out.data());
}

// Dividing by N and not N - 1 makes the window periodic: four values come out as 0, 0.5, 1, 0.5.
// An empty window skips the loop, so the zero divisor is never used.
void fill_periodic_hann(std::span<float> window) noexcept {
    constexpr float two_pi = 6.28318530717958647692f;
    float n = static_cast<float>(window.size());
    for (std::size_t i = 0; i < window.size(); ++i)
        window[i] = 0.5f - 0.5f * std::cos(two_pi * static_cast<float>(i) / n);
}

}  // namespace quelvor
