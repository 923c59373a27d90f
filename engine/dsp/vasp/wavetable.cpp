/*
 * Turns harmonic spectra into single-cycle tables by inverse FFT, with fewer harmonics at each
 * higher level until one is left, and looks up the built-in tables. A lookup asks the installed
 * source, or the cached one if none is set, and falls back to four basic shapes when that returns
 * null. Those shapes pass through the builder twice, first to measure their peak and then for the
 * final table.
 */
#include "dsp/vasp/wavetable.h"

#include "dsp/vasp/tables/cache.h"

#include <kiss_fft.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace quelvor {

namespace {

std::atomic<BuiltinWavetableSource> g_source{nullptr};

// Peak 1 at the fullest level, so the fallback plays at the level the
// oscillator rows assume.
void normalize_peak(FrameSpectrum& s) {
    // With one frame, level 0 fills the first cycle of samples. The transform is linear, so
    // dividing the bins scales the wave equally; a silent spectrum is left as it is.
    FrameSpectrum one[1] = {s};
    Wavetable t = build_wavetable(one);
    float peak = 0.0f;
    for (std::size_t i = 0; i < wavetable_cycle; ++i) peak = std::max(peak, std::fabs(t.samples[i]));
    if (peak > 0.0f)
        for (auto& b : s.bins) b /= peak;
}

}  // namespace

// The count halves every two levels: 1023, 723, 511 for levels 0, 1 and 2. It never drops below 1,
// so the fundamental stays.
std::uint32_t wavetable_harmonics(std::size_t level) noexcept {
    float h = std::floor(1023.0f / std::exp2(static_cast<float>(level) * 0.5f));
    return h < 1.0f ? 1u : static_cast<std::uint32_t>(h);
}

Wavetable build_wavetable(std::span<const FrameSpectrum> spectra) {
    Wavetable t;
    // An empty span yields one silent frame, and frames beyond the maximum are dropped.
    t.frames = std::clamp<std::size_t>(spectra.size(), 1, wavetable_max_frames);
    t.samples.assign(t.frames * wavetable_levels * wavetable_stride, 0.0f);
    if (spectra.empty()) return t;
    kiss_fft_cfg cfg = kiss_fft_alloc(static_cast<int>(wavetable_cycle), 1, nullptr, nullptr);
    std::vector<kiss_fft_cpx> in(wavetable_cycle), out(wavetable_cycle);
    for (std::size_t f = 0; f < t.frames; ++f) {
        const FrameSpectrum& s = spectra[f];
        for (std::size_t level = 0; level < wavetable_levels; ++level) {
            // Clears the previous level's harmonics, which this level may no longer include.
            std::fill(in.begin(), in.end(), kiss_fft_cpx{0.0f, 0.0f});
            std::uint32_t h = wavetable_harmonics(level);
            for (std::uint32_t k = 1; k <= h && k < 1024; ++k) {
                // Half goes in bin k and its conjugate in the mirror bin, so the output is real
                // and a bin of (0, -a) becomes a sine of amplitude a.
                in[k] = {s.bins[k].real() * 0.5f, s.bins[k].imag() * 0.5f};
                in[wavetable_cycle - k] = {s.bins[k].real() * 0.5f, -s.bins[k].imag() * 0.5f};
            }
            kiss_fft(cfg, in.data(), out.data());
            // Frames of one level lie together: with 4 frames, level 2 frame 1 is row 9.
            float* dst = t.samples.data() + (level * t.frames + f) * wavetable_stride;
            for (std::size_t i = 0; i < wavetable_cycle; ++i) dst[i] = out[i].r;
            // Repeats the first sample, so reading one past the cycle's end needs no wrap.
            dst[wavetable_cycle] = out[0].r;
        }
    }
    kiss_fft_free(cfg);
    return t;
}

void set_builtin_wavetable_source(BuiltinWavetableSource source) noexcept {
    g_source.store(source, std::memory_order_release);
}

WavetablePtr basic_shapes_wavetable() {
    // Built once, on the first call, which allocates and runs the transforms; later calls share
    // the same table.
    static const WavetablePtr table = [] {
        std::vector<FrameSpectrum> frames(4);
        // A sine amplitude a of harmonic k is the value (0, -a).
        frames[0].bins[1] = {0.0f, -1.0f};
        for (int j = 0; j < 512; ++j) {
            int k = 2 * j + 1;
            // Triangle series: harmonics 1, 3 and 5 get 1, -1/9 and 1/25.
            float a = (j % 2 == 0 ? 1.0f : -1.0f) / static_cast<float>(k * k);
            frames[1].bins[k] = {0.0f, -a};
        }
        for (int k = 1; k < 1024; ++k) frames[2].bins[k] = {0.0f, -1.0f / static_cast<float>(k)};
        for (int k = 1; k < 1024; k += 2) frames[3].bins[k] = {0.0f, -1.0f / static_cast<float>(k)};
        for (auto& f : frames) normalize_peak(f);
        return std::make_shared<const Wavetable>(build_wavetable(frames));
    }();
    return table;
}

WavetablePtr builtin_wavetable(std::size_t index) {
    BuiltinWavetableSource source = g_source.load(std::memory_order_acquire);
    if (source == nullptr) source = cached_builtin_wavetable;
    if (source != nullptr) {
        WavetablePtr t = source(index);
        if (t) return t;
    }
    return basic_shapes_wavetable();
}

}  // namespace quelvor
