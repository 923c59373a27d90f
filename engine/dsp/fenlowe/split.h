#pragma once
// Splitting a song into four stems: the short-time spectrum of each channel,
// overlapping chunks of 256 frames handed to a mask source on worker threads,
// the chunk masks blended over the song and applied, and overlap-add back to
// audio.
//
// [any thread but audio] Blocking; starts and joins its own workers.
#include <atomic>
#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor::fenlowe {

inline constexpr double k_split_rate = 44100.0;
inline constexpr std::size_t k_fft = 2048, k_hop = 512, k_bins = 1025, k_mask_bins = 1024;
inline constexpr std::size_t k_chunk = 256, k_chunk_hop = 192, k_ramp = 64;
inline constexpr double k_longest_seconds = 900.0;

// One channel's spectrum: frames of k_bins complex bins, frame after frame.
struct Spectrum {
    std::size_t frames = 0;
    std::vector<std::complex<float>> bins;  // frames * k_bins
    const std::complex<float>* frame(std::size_t f) const { return bins.data() + f * k_bins; }
};

// 4 x 1024 x 256 masks of one chunk: class, bin, frame. The four values of a
// bin and frame are non-negative and sum to 1.
using ChunkMaskFn = std::function<Result<std::vector<float>>(const std::vector<Spectrum>& spectra, std::size_t start)>;

Spectrum forward_spectrum(const std::vector<float>& x);
// First frames of the chunks over T frames.
std::vector<std::size_t> chunk_starts(std::size_t frames);
// Workers for P logical processors: P - 2, at least 1, at most 8; 2 when P is unknown (0).
unsigned split_worker_count(unsigned processors);

// `audio` at 44.1 kHz, every channel of one length; the first two are split.
// Progress in thousandths: up to 900 while chunks run, 1000 when done.
Result<std::vector<AudioChannels>> split_stems(const ChunkMaskFn& masks, const AudioChannels& audio,
                                               std::atomic<std::uint32_t>& progress, const std::atomic<bool>& cancel,
                                               unsigned workers = 0);

// Every channel of every stem from 44.1 kHz to `rate` and exactly `frames` long.
std::vector<AudioChannels> stems_back_to_rate(std::vector<AudioChannels> stems, double rate, std::size_t frames);

// The classic split, needing no model: harmonic and percussive parts by
// median filtering across time and frequency; drums are the percussive part,
// bass the harmonic part below 150 Hz, vocals the harmonic centre between
// 150 Hz and 8 kHz, other the rest.
Result<std::vector<float>> classic_chunk_masks(const std::vector<Spectrum>& spectra, std::size_t start);

}  // namespace quelvor::fenlowe
