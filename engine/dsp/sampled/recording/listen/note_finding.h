#pragma once
// The listening side of building an instrument from a recording: a take is
// loaded at 48000 Hz, mixed to mono and searched for the single notes played
// in it, each with its pitch, level, length and how it ended.
//
// Levels work on a 10 ms envelope (480-sample frames); pitch comes from the
// take tracker. [thread-safe] Plain functions of their inputs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/audio/decoded_audio.h"
#include "services/result.h"

namespace quelvor {

inline constexpr double k_take_rate = 48000.0;
inline constexpr std::size_t k_envelope_frame = 480;

struct HeardNote {
    std::uint64_t start = 0;  // 1 ms before the detected start, never below 0
    std::uint64_t end = 0;    // exclusive
    std::uint8_t note = 0;    // 12 to 120
    float cents = 0.0f;
    float peak_db = -140.0f;
    float level_db = 0.0f;
    float seconds = 0.0f;
    float rise_db = 0.0f;
    float attack_db = 0.0f;
    std::string ending;  // "gap", "attack" or "legato"
    bool sustains = false;
    bool reattacks = false;  // folded re-attacks that point to an echo or tremolo
    std::optional<float> interval;
    std::uint64_t last_start = 0;
    float last_peak_db = 0.0f;
};

struct Listening {
    std::vector<HeardNote> notes;  // in time order
    std::vector<float> unclear_at;  // seconds: starts of sounds whose pitch could not be followed
    float floor_db = 0.0f;
    bool clipped = false;
};

// One or two channels at 48000 Hz (identical stereo becomes mono). Errors: the
// decoder's text, "{path} has no audio", "the recording is over 30 minutes;
// trim it to the notes".
Result<AudioChannels> load_take_audio(const std::filesystem::path& path);

// Decoded channels brought to the take form: 48000 Hz, at most two channels,
// identical stereo folded to one, at most 30 minutes.
Result<AudioChannels> take_form(AudioChannels channels, double rate, const std::string& path_text);

// Whether a take of this many frames at 48000 Hz is over 30 minutes, measured
// in 32-bit floats as the limit is stated (a few frames over still pass).
bool take_over_limit(std::uint64_t frames);

std::vector<float> mix_to_mono(const AudioChannels& channels);

// dB per complete 480-sample frame; -140 is the lowest value.
std::vector<float> level_envelope(std::span<const float> samples);

// Linear interpolation between sorted values; p in percent; 0 for no values.
float percentile(std::span<const float> values, float p);

Listening find_single_notes(std::span<const float> mono);

}  // namespace quelvor
