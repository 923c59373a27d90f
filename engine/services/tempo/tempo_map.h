#pragma once
// Song time in seconds and in beats (quarter notes from the song start), for
// songs whose tempo steps or ramps, and the metronome grid of their meters.
//
// [thread-safe] A built map is read-only; every function but build_tempo_map
// is pure, allocates nothing and may run on the audio thread.
#include <cstdint>
#include <span>
#include <vector>

namespace quelvor {

struct TempoPoint {
    double beat = 0.0;
    double bpm = 120.0;
    bool ramp = false;  // glide from this tempo to the next point's
};

struct MeterChange {
    std::uint32_t numerator = 4;
    std::uint32_t denominator = 4;
    std::uint32_t bar = 0;  // bars count from 0
};

// The part of a song record the map is built from; lists in any order.
struct SongTiming {
    std::vector<TempoPoint> tempo_points;
    std::vector<MeterChange> meter_changes;
    double default_bpm = 120.0;
    std::uint32_t default_numerator = 4;
    std::uint32_t default_denominator = 4;
};

struct TempoSegment {
    double start_beat = 0.0;
    double start_seconds = 0.0;
    double start_bpm = 120.0;
    double end_bpm = 120.0;     // equals start_bpm unless the segment ramps
    double length_beats = 0.0;  // +infinity for the last segment
};

struct MeterSection {
    std::uint64_t bar = 0;
    double start_beat = 0.0;
    std::uint32_t numerator = 4;    // 1 to 64
    std::uint32_t denominator = 4;  // 1 to 64
};

// At least one segment and one meter section, each list in increasing order.
struct TempoMap {
    std::vector<TempoSegment> segments;
    std::vector<MeterSection> meters;
};

enum class TickKind : std::uint8_t { Bar = 0, Beat = 1, Subdivision = 2 };

struct MetronomeTick {
    TickKind kind = TickKind::Bar;
    double seconds = 0.0;
};

// [main-thread or worker] allocates
TempoMap build_tempo_map(const SongTiming& timing);

double seconds_to_beats(std::span<const TempoSegment> segments, double seconds) noexcept;
double beats_to_seconds(std::span<const TempoSegment> segments, double beats) noexcept;
double tempo_at_seconds(std::span<const TempoSegment> segments, double seconds) noexcept;

// The first tick at or after `seconds` on a grid of `subdivision` ticks per
// beat of the meter (0 counts as 1).
MetronomeTick next_metronome_tick(const TempoMap& map, double seconds, std::uint32_t subdivision) noexcept;

}  // namespace quelvor
