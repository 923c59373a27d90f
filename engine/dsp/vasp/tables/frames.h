#pragma once
// Frame building shared by every wavetable source: the one-cycle renderer, the
// waveform-to-spectrum step, the level step every frame passes, and the frame
// loop that turns a built-in index into its frame spectra.
// [thread-safe] pure functions; each thread keeps its own transform plans.
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/vasp/tables/table_math.h"
#include "dsp/vasp/wavetable.h"

namespace quelvor {

inline constexpr std::size_t table_wave_samples = 16384;
inline constexpr std::size_t table_bins = 1024;

// Bins 1-1023 of `s` from one cycle of 16384 samples; bin 0 is left alone.
void cycle_spectrum(std::span<const float> cycle, FrameSpectrum& s);

// 2048 samples of one cycle made from bins 1..h (h < spectrum size).
std::vector<float> render_frame_cycle(std::span<const TableBin> spectrum, std::size_t h);

// Resized to 1024 bins, bin 0 cleared, scaled to an RMS of 0.25 with the peak
// kept within 1 .. 3.5; a silent frame becomes a unit sine.
FrameSpectrum normalize_table_frame(std::span<const TableBin> spectrum);

// Reflects any input into -1 .. 1.
float triangle_fold(float u) noexcept;

// `frames` normalised spectra of built-in table `index` (0-159), frame i at
// position i / (frames - 1).
std::vector<FrameSpectrum> table_frame_spectra(std::size_t index, std::size_t frames);

}  // namespace quelvor
