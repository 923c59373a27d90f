#pragma once
// Vocal Tune ("tune"): pitch correction of a monophonic voice by
// pitch-synchronous overlap-add on marks found at the full rate, steered by
// the shared pitch tracker. Also the engine inside the Voice Shifter.
// [main-thread] new_tune_state, tune_set_sample_rate; the rest
// [audio-thread], allocation-free.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/pitch/pitch_tracker.h"

namespace quelvor {

struct VoiceRange {
    std::string_view name;
    std::string_view display_name;
    float lo_hz, hi_hz;
    float lookahead_ms;  // mix mode
};

std::span<const VoiceRange> voice_ranges() noexcept;

// The custom scale's note switches, C to B.
inline constexpr std::string_view tune_note_keys[12] = {"note_c",  "note_cs", "note_d",  "note_ds", "note_e",  "note_f",
                                                        "note_fs", "note_g",  "note_gs", "note_a",  "note_as", "note_b"};

using SincTable = std::array<std::array<float, 8>, 257>;

struct Grain {
    double center = 0.0;  // output time of the peak
    double offset = 0.0;  // output time minus source time
    float left_len = 1.0f, right_len = 1.0f;
    float rate = 1.0f;    // read speed: the formant factor
    float gain = 1.0f;
    bool active = false;
};

struct PeriodMatch {
    float period;
    float correlation;
};

struct MarkAt {
    double position;
    float period;
};

struct VocalTune {
    std::vector<float> ring_left, ring_right, ring_mono;
    std::uint64_t ring_len = 8192;  // a power of two
    std::uint64_t sample_count = 0;
    PitchTracker tracker = new_pitch_tracker();
    std::array<float, 4096> scratch{};
    MeterTaps taps;
    SincTable sinc{};

    std::array<bool, 128> note_held{};
    std::array<std::uint8_t, 12> class_count{};
    std::uint16_t held_total = 0;

    bool target_valid = false;
    std::int32_t target_note = 0;  // grid semitones
    float correction = 0.0f;
    float note_time = 0.0f;
    float smoothed_note = 0.0f;
    float slow_dev = 0.0f;
    float vib_dev = 0.0f;
    float vib_phase = 0.0f;
    std::array<float, 3> median3{};
    std::uint8_t median_fill = 0;  // values in median3; 0 = empty
    bool tolerance_latch = false;
    float detected_note = 0.0f, target_out = 0.0f, total_shift = 0.0f;

    std::uint8_t fade_state = 0;  // 0 dry, 1 processed, 2 dry->processed, 3 processed->dry
    float fade_len = 1.0f;
    double fade_start = 0.0;

    std::array<Grain, 4> grains{};
    std::uint32_t grain_now = 0;

    std::array<double, 64> mark_pos{};
    std::array<float, 64> mark_period{};
    std::uint64_t mark_count = 0;
    double last_mark = 0.0;
    std::uint64_t next_search = 0;
    float mark_period_now = 100.0f, mark_slope = 0.0f, predicted_period = 100.0f;
    std::uint8_t weak_count = 0, deviation_count = 0;
    bool marks_running = false;

    std::uint64_t latency = 0;
    double last_center = 0.0, last_offset = 0.0, pending_center = 0.0;
    float analysis_period = 100.0f, synth_period = 100.0f;
    float pending_len = 1.0f, pending_rate = 1.0f, pending_gain = 1.0f;
    bool synth_on = false, grain_pending = false, identity = false, drifting = false;

    std::array<std::uint8_t, 12> note_state{};

    float speed_ms = 20.0f, humanize = 0.3f, vibrato = 1.0f, vib_depth = 0.0f, vib_rate_hz = 5.5f, vib_delay_ms = 350.0f;
    float amount = 1.0f, tolerance_st = 0.0f, transpose_st = 0.0f, grid_offset = 0.0f, formant_ratio = 1.0f;
    float mix = 1.0f, out_gain = 1.0f, range_low = 24.0f, range_high = 108.0f;
    bool formant_follow = false, midi_target = false;
    float sample_rate = 48000.0f;
    float mix_now = 1.0f, gain_now = 1.0f;
    float out_peak = 0.0f;
};

SincTable make_sinc_table() noexcept;

VocalTune new_tune_state();
void tune_set_sample_rate(VocalTune& s, float rate);
void tune_apply_params(VocalTune& s, const ParamMap& map) noexcept;
void tune_process(VocalTune& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void tune_reset(VocalTune& s) noexcept;
std::uint32_t tune_latency(const VocalTune& s) noexcept;

// Pitch marks on the mono input ring.
void seed_pitch_marks(VocalTune& s, float period) noexcept;
std::optional<PeriodMatch> find_period_near(VocalTune& s, std::int64_t position, float period, int direction) noexcept;
MarkAt mark_before(const VocalTune& s, double time) noexcept;

// The "tune" built-in.
BuiltinPtr new_tune();

}  // namespace quelvor
