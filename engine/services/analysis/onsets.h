#pragma once
// Transient detection for cutting recordings, and the measurement of one
// sung note from a pitch track.
//
// [thread-safe] Pure computations on the caller's buffers; they allocate and
// are not for the audio thread.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quelvor {

// Onset positions in samples, ascending, from a mono signal: spectral flux
// over 1024-sample frames every 256 samples, each onset then placed on a
// 32-sample grid where the signal's energy rises most.
std::vector<std::uint64_t> detect_onsets(std::span<const float> samples, float sample_rate);

struct NoteSegment {
    std::uint64_t first_frame = 0;  // index of the first pitch frame in the track
    std::vector<float> pitches;     // fractional MIDI notes, one per frame
};

struct NoteMeasureContext {
    std::size_t min_frames = 0;  // shorter segments are dropped
    std::uint32_t hop = 1;       // samples per pitch frame, at least 1
    float sample_rate = 48000.0f;
};

struct NoteMeasure {
    std::uint64_t start_sample = 0;
    std::uint64_t end_sample = 0;
    std::uint64_t start_frame = 0;
    std::uint64_t end_frame = 0;  // exclusive
    std::int32_t note = 0;        // nearest whole MIDI note
    float pitch = 0.0f;           // median of the trimmed frames
    float cents = 0.0f;           // pitch - note, in cents
    float drift_cents = 0.0f;     // spread of the slow pitch line
    float wobble_cents = 0.0f;    // RMS of the pitch around that line
};

// Appends at most one measure; the segment is consumed in every case.
void measure_note_segment(const NoteMeasureContext& context, std::optional<NoteSegment> segment,
                          std::vector<NoteMeasure>& out);

}  // namespace quelvor
