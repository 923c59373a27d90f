/*
 * Builds the shifter's state and translates the effect's parameters into settings for the tuning
 * engine. Each apply call rewrites the fixed-key engine map, hands it to the engine, then sets the
 * drive, mix and gain targets that the audio loop glides towards.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/voice/voice.h"

namespace quelvor {

namespace {

// The engine map's keys exist from construction: assigning allocates nothing.
void put(ParamMap& map, std::string_view key, double v) noexcept {
    auto it = map.find(key);
    // A key not made at construction is dropped silently, so a new engine setting must also join
    // the list in new_voice_shifter_state.
    if (it != map.end()) it->second = v;
}

bool on(const ParamMap& map, std::string_view key) noexcept { return param_float_or(map, key, 0.0) > 0.5f; }

}  // namespace

VoiceShifter new_voice_shifter_state() {
    VoiceShifter s;
    for (std::string_view k : {"hard_tune", "voice", "key", "scale", "follow_project", "_pkey", "_pscale", "speed_ms",
                               "humanize", "vibrato", "amount", "tolerance", "transpose", "detune", "formant", "mix", "mode"})
        s.engine_map.emplace(k, 0.0);
    for (std::string_view k : tune_note_keys) s.engine_map.emplace(k, 0.0);
    return s;
}

void voice_shifter_apply_params(VoiceShifter& s, const ParamMap& map) noexcept {
    ParamMap& e = s.engine_map;
    const float p = clamp_param(param_float_or(map, "pitch", 0.0), -12.0f, 12.0f);
    const bool quantize = on(map, "quantize"), robot = on(map, "robot");

    // A map without _pkey keeps the last project key and scale; a _pscale on its own is ignored.
    auto pkey = map.find("_pkey");
    if (pkey != map.end()) {
        s.project_key = pkey->second;
        s.project_scale = param_or(map, "_pscale", 2.0);
    }
    put(e, "_pkey", s.project_key);
    put(e, "_pscale", s.project_scale);

    put(e, "voice", param_float_or(map, "voice", 1.0));
    put(e, "mode", param_float_or(map, "mode", 0.0));
    put(e, "transpose", p);
    put(e, "formant", clamp_param(param_float_or(map, "formant", 0.0), -12.0f, 12.0f));
    // The engine stays fully wet, because shift_chunk blends in the dry signal itself, after the
    // drive.
    put(e, "mix", 1.0);
    put(e, "tolerance", 0.0);
    put(e, "humanize", 0.0);

    // With pitch 3 the grid drops 300 cents: D and E of C major sit at 59 and 61, so a sung 60.2
    // snaps to 61 and leaves at 64.
    if (quantize || robot) {
        // The grid moves with the shift, so grid notes are the shifted voice's own.
        put(e, "detune", -100.0 * p);
        put(e, "amount", 1.0);
        put(e, "hard_tune", robot ? 1.0 : 0.0);
    } else {
        put(e, "detune", 0.0);
        put(e, "amount", 0.0);
        put(e, "hard_tune", 0.0);
        put(e, "speed_ms", 0.0);
        put(e, "vibrato", 1.0);
    }
    if (robot) {
        put(e, "speed_ms", 0.0);
        put(e, "vibrato", 0.0);
        double r = std::round(param_float_or(map, "robot_note", 9.0));
        // Bounded before the cast, as a negative or NaN double has no valid size_t: -2 gives note
        // 0, 14 gives 11.
        const std::size_t note = r >= 0.0 ? static_cast<std::size_t>(std::min(r, 11.0)) : 0;
        put(e, "follow_project", 0.0);
        put(e, "scale", 13.0);
        for (std::size_t i = 0; i < 12; ++i) put(e, tune_note_keys[i], i == note ? 1.0 : 0.0);
    } else {
        if (quantize) {
            put(e, "speed_ms", 12.0);
            put(e, "vibrato", 1.0);
        }
        put(e, "follow_project", param_float_or(map, "follow_project", 1.0));
        put(e, "key", param_float_or(map, "key", 0.0));
        put(e, "scale", clamp_param(param_float_or(map, "scale", 0.0), 0.0f, 12.0f));
    }
    tune_apply_params(*s.engine, e);
    // Read back after the engine has taken the mode, since latency depends on it and the dry
    // signal must be delayed equally.
    s.latency = s.engine->latency;

    s.drive_db = clamp_param(param_float_or(map, "drive_db", 0.0), 0.0f, 36.0f);
    s.mix = clamp_param(param_float_or(map, "mix", 1.0), 0.0f, 1.0f);
    s.out_gain = std::pow(10.0f, param_float_or(map, "output_db", 0.0) / 20.0f);
}

}  // namespace quelvor
