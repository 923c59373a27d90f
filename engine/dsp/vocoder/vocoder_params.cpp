/*
 * Reads a parameter map into VocoderSettings, with a default for each absent key and a limit on
 * nearly all values, then refreshes what is derived from them. The project's key and scale can
 * replace the vocoder's own before the scale mask is built. Coefficients are updated on the spot,
 * but a new band count is only recorded, for control to see.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/tuning/tune_scale.h"
#include "dsp/vocoder/vocoder.h"
#include "services/math/fixed_math.h"

namespace quelvor {

namespace {

// Rounded to nearest, negatives (and non-numbers) to 0, then capped.
std::uint32_t count_param(const ParamMap& map, std::string_view key, double absent, std::uint32_t hi) noexcept {
    double v = std::round(param_or(map, key, absent));
    if (!(v > 0.0)) return 0;
    // Compared as a double before the cast, so a huge or infinite value becomes hi instead of
    // overflowing the integer.
    return v > hi ? hi : static_cast<std::uint32_t>(v);
}

// A NaN fails the comparison and so gives lo.
float at_least(float v, float lo) noexcept { return v >= lo ? v : lo; }

}  // namespace

void vocoder_apply_params(VocoderState& s, const ParamMap& map) noexcept {
    VocoderSettings& o = s.settings;
    std::uint32_t key = count_param(map, "key", 0, 11);
    std::uint32_t scale = count_param(map, "scale", 0, 12);
    auto pkey = map.find("_pkey");
    // A negative _pkey counts as no project key, and the own key and scale stay in force.
    if (param_or(map, "follow_project", 1) > 0.5 && pkey != map.end() && pkey->second >= 0.0) {
        // Wraps to a pitch class: 14 becomes 2.
        key = static_cast<std::uint32_t>(std::fmod(std::floor(pkey->second), 12.0));
        auto pscale = map.find("_pscale");
        if (pscale == map.end()) {
            scale = static_cast<std::uint32_t>(tune_scale_chromatic);
        } else {
            // A project scale below 0 is not a row: read it as chromatic.
            double sc = std::min(std::floor(pscale->second), 12.0);
            scale = sc >= 0.0 ? static_cast<std::uint32_t>(sc) : static_cast<std::uint32_t>(tune_scale_chromatic);
        }
    }
    o.key = key;
    o.carrier_sidechain = std::round(param_or(map, "carrier", 0)) != 0.0;
    // 0 follows the sung note, 1 holds a chord on the root, 2 plays MIDI notes, 3 picks chords to
    // fit the voice.
    o.notes = count_param(map, "notes", 3, 3);
    o.chord = count_param(map, "chord", 3, 5);
    const double root = std::round(param_or(map, "root", 48));
    // Clamped before the cast, which also keeps the later sums of root and semitones far from
    // overflow.
    o.root = std::isfinite(root) ? static_cast<std::int32_t>(std::clamp(root, -1e6, 1e6)) : 48;
    const double octave = std::round(param_or(map, "octave", 0));
    // Written so that a NaN fails the test and gives -2.
    o.octave = octave >= -2.0 ? static_cast<std::int32_t>(std::min(octave, 2.0)) : -2;
    o.snap = clamp_param(param_float_or(map, "snap", 1), 0.0f, 1.0f);
    o.glide_ms = at_least(param_float_or(map, "glide_ms", 25), 1.0f);
    o.wave = count_param(map, "wave", 3, 3);
    o.detune = clamp_param(param_float_or(map, "detune", 0.3), 0.0f, 1.0f);
    o.noise = clamp_param(param_float_or(map, "noise", 0.04), 0.0f, 1.0f);
    o.sharpness = clamp_param(param_float_or(map, "sharpness", 0.5), 0.0f, 1.0f);
    o.clarity = clamp_param(param_float_or(map, "clarity", 0.6), 0.0f, 1.0f);
    o.consonants = clamp_param(param_float_or(map, "consonants", 0.6), 0.0f, 1.0f);
    o.width = clamp_param(param_float_or(map, "width", 0.35), 0.0f, 1.0f);
    o.mix = clamp_param(param_float_or(map, "mix", 1), 0.0f, 1.0f);
    // From 8 to 32 bands: a request for 4 gives 8, one for 50 gives 32.
    o.bands = std::max<std::uint32_t>(8, count_param(map, "bands", 20, 32));
    o.low_hz = clamp_param(param_float_or(map, "low_hz", 90), 50.0f, 500.0f);
    o.high_hz = clamp_param(param_float_or(map, "high_hz", 9000), 2000.0f, 16000.0f);
    o.formant = clamp_param(param_float_or(map, "formant", 0), -12.0f, 12.0f);
    o.tilt_db = clamp_param(param_float_or(map, "tilt_db", 0), -12.0f, 12.0f);
    o.attack_ms = at_least(param_float_or(map, "attack_ms", 3), 0.5f);
    o.release_ms = at_least(param_float_or(map, "release_ms", 60), 5.0f);
    o.gate_db = param_float_or(map, "gate_db", -60);
    // Decibels to a factor: 20 gives 10, and -20 gives 0.1.
    o.output_gain = pow_fixed(10.0f, param_float_or(map, "output_db", 0) / 20.0f);
    o.freeze = param_float_or(map, "freeze", 0) > 0.5f;
    // Uses the local key and scale, which the project may have replaced by now.
    o.scale_mask = scale_mask(key, scale);

    // With another band count the filters in use must stay as they are until vocoder_process has
    // faded the bands out.
    if (o.bands == s.designed_bands) vocoder_update_bands(s);
    vocoder_update_coefficients(s);
}

}  // namespace quelvor
