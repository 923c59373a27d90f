/*
 * Turns a parameter map into the settings the audio loop reads. The allowed notes are settled
 * first, from the project key, a built-in scale or twelve custom choices; correction, vibrato,
 * tuning and level values are then bounded and converted to semitones, ratios or gains. The voice
 * choice sets both the pitch tracker's range and, in mode 1, the lookahead. A changed latency
 * stops the marks and grains, since their positions were laid out for the previous delay.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "dsp/tune/tune.h"
#include "dsp/tuning/tune_scale.h"

namespace quelvor {

namespace {

bool switch_on(const ParamMap& map, std::string_view key, bool absent) noexcept {
    return param_switch(param_or(map, key, absent ? 1.0 : 0.0));
}

std::int32_t choice(const ParamMap& map, std::string_view key, double absent, std::int32_t lo, std::int32_t hi) noexcept {
    return param_choice(param_or(map, key, absent), lo, hi);
}

// A non-number reads as 0 before the floor.
float at_least(float v, float lo) noexcept { return v >= lo ? v : lo; }

}  // namespace

void tune_apply_params(VocalTune& s, const ParamMap& map) noexcept {
    const bool hard = switch_on(map, "hard_tune", false);
    const std::int32_t voice = choice(map, "voice", 1, 0, 3);
    std::int32_t key = choice(map, "key", 0, 0, 11);
    std::int32_t scale = choice(map, "scale", 0, 0, 13);

    auto pkey = map.find("_pkey");
    // The project key counts only when it is present and not negative; otherwise the map's own key
    // and scale stand. A project key without a project scale gives chromatic, and the cap of 12
    // keeps the project from reaching the 13 that the scale parameter allows.
    if (switch_on(map, "follow_project", true) && pkey != map.end() && pkey->second >= 0.0) {
        key = static_cast<std::int32_t>(std::min(std::trunc(pkey->second), 11.0));
        auto pscale = map.find("_pscale");
        // A project scale below 0 is not a row: read it as chromatic.
        double sc = pscale == map.end() ? 2.0 : std::min(std::trunc(pscale->second), 12.0);
        scale = sc >= 0.0 ? static_cast<std::int32_t>(sc) : 2;
    }

    // State 0 excludes a note and 1 corrects towards it. State 2, possible only here, keeps the
    // note as a target but plan_grain then applies no correction.
    if (scale == static_cast<std::int32_t>(tune_scale_custom)) {
        for (std::size_t i = 0; i < 12; ++i) s.note_state[i] = static_cast<std::uint8_t>(choice(map, tune_note_keys[i], 1, 0, 2));
    } else {
        auto mask = scale_mask(static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(scale));
        for (std::size_t i = 0; i < 12; ++i) s.note_state[i] = mask[i] ? 1 : 0;
    }

    // Hard tune overrides these four values whatever the map says; the added vibrato below still
    // applies.
    if (hard) {
        s.speed_ms = 0.0f;
        s.humanize = 0.0f;
        s.vibrato = 0.0f;
        s.amount = 1.0f;
    } else {
        s.speed_ms = at_least(param_float_or(map, "speed_ms", 20.0), 0.0f);
        s.humanize = clamp_param(param_float_or(map, "humanize", 0.3), 0.0f, 1.0f);
        s.vibrato = clamp_param(param_float_or(map, "vibrato", 1.0), 0.0f, 1.0f);
        s.amount = clamp_param(param_float_or(map, "amount", 1.0), 0.0f, 1.0f);
    }
    s.vib_depth = at_least(param_float_or(map, "vib_depth", 0.0), 0.0f);
    s.vib_rate_hz = param_float_or(map, "vib_rate_hz", 5.5);
    s.vib_delay_ms = param_float_or(map, "vib_delay_ms", 350.0);

    // Cents become semitones: a tolerance of 50 is stored as 0.5.
    s.tolerance_st = 0.01f * at_least(param_float_or(map, "tolerance", 0.0), 0.0f);
    s.transpose_st = param_float_or(map, "transpose", 0.0) + 0.01f * param_float_or(map, "fine", 0.0);
    // Shifts the whole note grid in semitones. A reference of 500 is held at 480, which gives
    // about 1.506, and a detune of 10 adds 0.1.
    s.grid_offset = 12.0f * std::log2(clamp_param(param_float_or(map, "reference_hz", 440.0), 400.0f, 480.0f) / 440.0f) +
                    0.01f * param_float_or(map, "detune", 0.0);
    s.formant_ratio = std::exp2(clamp_param(param_float_or(map, "formant", 0.0), -12.0f, 12.0f) / 12.0f);

    s.formant_follow = switch_on(map, "formant_follow", false);
    s.midi_target = switch_on(map, "midi_target", false);
    s.mix = clamp_param(param_float_or(map, "mix", 1.0), 0.0f, 1.0f);
    s.out_gain = std::pow(10.0f, param_float_or(map, "output_db", 0.0) / 20.0f);
    s.range_low = param_float_or(map, "range_low", 24.0);
    s.range_high = param_float_or(map, "range_high", 108.0);

    const VoiceRange& range = voice_ranges()[static_cast<std::size_t>(voice)];
    pitch_tracker_set_range(s.tracker, range.lo_hz, range.hi_hz);

    std::uint64_t latency = 0;
    if (choice(map, "mode", 0, 0, 1) == 1)
        latency = static_cast<std::uint64_t>(std::round(range.lookahead_ms * 0.001f * s.sample_rate));
    // Grain offsets and marks depend on the delay, so a running passage cannot survive a change.
    // Clearing fade_state returns to the delayed dry signal and lets a new passage begin once
    // marks exist again.
    if (latency != s.latency) {
        s.latency = latency;
        s.marks_running = false;
        for (Grain& g : s.grains) g.active = false;
        s.synth_on = s.grain_pending = false;
        s.fade_state = 0;
    }
    s.taps.set_readout(5, static_cast<float>(s.latency));
}

}  // namespace quelvor
