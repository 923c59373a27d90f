#pragma once
// Playable wavetables and how the oscillators get them.
//
// A Wavetable is immutable once built and shared by reference: the engine's
// oscillator slots, the plug-in's list of fetched tables and the table cache
// may all hold one, on any thread.
//
// Built-in tables come from one source function: the shared built-in table
// cache (dsp/vasp/tables/cache.h) unless another source is installed with
// set_builtin_wavetable_source. A source answering null gets the four-frame
// "Basic Shapes" fallback (sine, triangle, saw, square).
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quelvor {

inline constexpr std::size_t wavetable_levels = 21;
inline constexpr std::size_t wavetable_cycle = 2048;
inline constexpr std::size_t wavetable_stride = 2049;  // a cycle plus its wrap sample
inline constexpr std::size_t wavetable_max_frames = 256;

// One frame as harmonics: value k is harmonic k (1-1023) of the cycle
// sum_k re_k cos(k theta) - im_k sin(k theta); value 0 is never read.
struct FrameSpectrum {
    std::complex<float> bins[1024] = {};
};

struct Wavetable {
    std::size_t frames = 1;
    std::vector<float> samples;  // frames * 21 * 2049, level after level

    // Cycle of `frame` at `level`, 2049 samples.
    const float* cycle(std::size_t level, std::size_t frame) const noexcept {
        return samples.data() + (level * frames + frame) * wavetable_stride;
    }
};

using WavetablePtr = std::shared_ptr<const Wavetable>;

// Harmonics kept by a level: max(1, floor(1023 / 2^(level / 2))).
std::uint32_t wavetable_harmonics(std::size_t level) noexcept;

// Renders the band-limited levels of up to 256 spectra; no spectrum gives one
// silent frame. [thread-safe] touches no shared state.
Wavetable build_wavetable(std::span<const FrameSpectrum> spectra);

// [thread-safe] The source returns the built-in table of an index 0-159, or
// null for one it cannot make. It may build on first use (under its own lock).
// Installing null restores the built-in table cache.
using BuiltinWavetableSource = WavetablePtr (*)(std::size_t index);
void set_builtin_wavetable_source(BuiltinWavetableSource source) noexcept;

// The built-in table of an index; "Basic Shapes" when the source answers null.
// [thread-safe]
WavetablePtr builtin_wavetable(std::size_t index);

// The four-frame table sine, triangle, saw, square; built once on first use.
WavetablePtr basic_shapes_wavetable();

}  // namespace quelvor
