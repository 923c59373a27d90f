#pragma once
// Halftime and stutter ("halftime"): everything that plays through is
// recorded into a ring; inside beat-grid windows picked by an eight-step
// pattern the live signal is replaced by the window replayed at half speed,
// its first slice repeated, slices played backwards, or a tape stop. Every
// jump in the replay is crossfaded; there is no latency.
// [main-thread] new_halftime_state, halftime_set_sample_rate; the rest
// [audio-thread], no allocation.
#include <cstdint>
#include <limits>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/stereo_ring.h"

namespace quelvor {

struct HalftimeState {
    static constexpr std::int64_t no_window = std::numeric_limits<std::int64_t>::min();
    static constexpr std::uint64_t no_position = std::numeric_limits<std::uint64_t>::max();

    StereoRing ring;  // everything that played through
    MeterTaps taps = new_meter_taps(2, 0);
    std::uint64_t write_count = 0;   // absolute position of the next sample written
    std::uint64_t record_start = 0;  // first position holding recorded audio
    double length_beats = 4.0, slice_beats = 0.25;
    std::int64_t window_index = no_window;
    double window_start = 0.0;  // a position
    double window_len = 1.0;    // samples
    std::uint64_t slice_index = 0;
    double free_beats = 0.0;    // beat clock while the transport is stopped
    std::uint64_t expected_pos = no_position;
    double last_beats = 0.0;
    double old_pos = 0.0, old_speed = 0.0;  // the voice a crossfade fades out
    float old_gain = 0.0f;
    float wet = 1.0f, wet_coef = 0.0f;
    float sample_rate = 48000.0f;
    std::uint32_t pattern = 255;
    float mix = 1.0f, smooth_ms = 4.0f;
    std::uint32_t xfade_left = 0, xfade_len = 0;
    bool active = true, running = false, hit = false, too_long = false;
    std::uint8_t mode = 0;  // 0 halftime, 1 stutter, 2 reverse, 3 tape stop
};

// Where a mode replays at `offset` samples into a window.
struct HalftimeReplay {
    double position;
    double speed;
    float gain;
    std::uint64_t slice;
};
HalftimeReplay halftime_replay(const HalftimeState& s, std::uint8_t mode, double offset) noexcept;

// A record sized for 48 kHz.
HalftimeState new_halftime_state();
void halftime_set_sample_rate(HalftimeState& s, float sample_rate);
void halftime_apply_params(HalftimeState& s, const ParamMap& map) noexcept;
void halftime_process(HalftimeState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void halftime_reset(HalftimeState& s) noexcept;

// The "halftime" built-in.
BuiltinPtr new_halftime();

}  // namespace quelvor
