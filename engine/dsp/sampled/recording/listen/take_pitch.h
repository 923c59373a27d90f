#pragma once
// Pitch of a recorded take, window by window: the normalised square
// difference function over whole windows, computed by FFT autocorrelation.
// Unlike the tune effect's short-lag tracker this one looks at 1024, 4096 or
// 8192 samples at once, so it can follow notes down to about 22 Hz.
//
// Everything is at 48000 Hz; positions, sizes and lags are in samples.
// [thread-safe] Plain functions; a PitchContext belongs to one caller.
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "services/fft/fft.h"

namespace quelvor {

struct PitchFrame {
    std::uint64_t position = 0;  // first sample of the analysis window
    float pitch = 0.0f;          // fractional MIDI note (69 = 440 Hz), NaN when unclear
};

// Plans and work buffers reused from window to window of one take.
struct PitchContext {
    std::map<std::size_t, std::unique_ptr<ComplexFft>> plans;  // by transform length
    std::vector<Complex> work;
    std::vector<float> nsdf;
    std::vector<double> sums;
    std::vector<float> centred;
};

// (frequency in Hz, clarity); (0, 0) when the window has no pitch.
std::pair<float, float> detect_pitch(PitchContext& context, std::span<const float> window);

// 4096-sample windows from `from`, every 1440 samples, ending by
// min(to + 2048, samples.size()); a longer window for low or unclear pitch,
// a shorter one to confirm a high one.
std::vector<PitchFrame> track_pitch(PitchContext& context, std::span<const float> samples, std::uint64_t from,
                                    std::uint64_t to);

}  // namespace quelvor
