#pragma once
// Planned FFTs shared by every analysis and spectral effect.
//
// A plan is made once, off the audio thread (it allocates), and then runs any
// number of transforms of its fixed size without allocating, locking or
// throwing, as long as the size has no prime factor above 5 (kissfft's
// generic butterfly allocates for the others). A plan holds scratch memory, so one plan serves one thread at a
// time; give each thread (or each processor) its own.
//
// No transform scales: forward then inverse multiplies by the size.
#include <complex>
#include <cstddef>
#include <memory>
#include <span>

namespace quelvor {

using Complex = std::complex<float>;

// Complex transforms of any size >= 1.
class ComplexFft {
public:
    // [main-thread] allocates the plan
    explicit ComplexFft(std::size_t size);
    ~ComplexFft();
    ComplexFft(ComplexFft&&) noexcept;
    ComplexFft& operator=(ComplexFft&&) noexcept;

    std::size_t size() const noexcept { return size_; }

    // [audio-thread] X[k] = sum x[i] e^(-2 pi i k i / N). `in` and `out` hold
    // size() values each and may be the same buffer.
    void forward(std::span<const Complex> in, std::span<Complex> out) noexcept;
    // [audio-thread] x[i] = sum X[k] e^(+2 pi i k i / N), unscaled.
    void inverse(std::span<const Complex> in, std::span<Complex> out) noexcept;

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
    std::size_t size_ = 0;
};

// Transforms of real signals of an even size N >= 2: N samples to the N/2 + 1
// bins 0 .. N/2 and back.
class RealFft {
public:
    // [main-thread] allocates the plan; an odd size is rounded up to even
    explicit RealFft(std::size_t size);
    ~RealFft();
    RealFft(RealFft&&) noexcept;
    RealFft& operator=(RealFft&&) noexcept;

    std::size_t size() const noexcept { return size_; }
    std::size_t bins() const noexcept { return size_ / 2 + 1; }

    // [audio-thread] `in` holds size() samples, `out` bins() values.
    void forward(std::span<const float> in, std::span<Complex> out) noexcept;
    // [audio-thread] `in` holds bins() values (the imaginary parts of bins 0
    // and N/2 are ignored), `out` size() samples; unscaled.
    void inverse(std::span<const Complex> in, std::span<float> out) noexcept;

private:
    struct Plan;
    std::unique_ptr<Plan> plan_;
    std::size_t size_ = 0;
};

// [main-thread] In-place radix-2 transform of 64-bit complex values for
// designs that need double precision; the size must be a power of two.
// Unscaled in both directions. It builds its twiddles per call, so it is for
// occasional off-line use, not the audio thread.
void fft_radix2_f64(std::span<std::complex<double>> data, bool inverse);

// w[i] = 0.5 - 0.5 cos(2 pi i / N) in 32-bit floats, N = window.size(): the
// periodic Hann window that frames overlapping by N/4 or N/2 sum flat under.
void fill_periodic_hann(std::span<float> window) noexcept;

}  // namespace quelvor
