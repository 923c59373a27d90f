#pragma once
// Sample-rate conversion of decoded channels by a windowed-sinc converter
// (128 taps, 128 sub-phases with linear interpolation between them, squared
// Blackman-Harris window, cutoff at 0.95 of the lower Nyquist frequency).
// The converter's delay of 64 input frames is kept, not compensated.
//
// [thread-safe] No shared state.
#include "services/audio/decoded_audio.h"

namespace quelvor {

// Output n is read at input time n × from / to − this many input frames.
inline constexpr int k_resample_delay_frames = 64;

// Takes the channels over. Rates closer than 0.5 Hz, a ratio that is not
// positive and finite, or no channels give the input back unchanged;
// otherwise every channel has round(length × to / from) frames, the length
// being the first channel's.
AudioChannels resample_to_rate(AudioChannels channels, double from_rate, double to_rate);

}  // namespace quelvor
