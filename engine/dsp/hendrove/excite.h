#pragma once
// A NAM capture made into a whole rig, and the string signals that set its
// level: a fixed phrase of plucked-string notes (one for guitar, one for
// bass) is played through the new rig and measured with a block-gated meter,
// and the rig's level is chosen so that the phrase comes out at -20 dB.
//
// [thread-safe] The two phrases are made once, on first use, behind the
// language's own once-guard; everything else is per call.
#include <optional>
#include <span>
#include <vector>

#include "dsp/hendrove/rig.h"

namespace quelvor::hendrove {

inline constexpr float k_phrase_rate = 48000.0f;
inline constexpr float k_capture_level_db = -20.0f;

// The instrument's calibration phrase at 48 kHz, -24 dB gated level.
const std::vector<float>& string_phrase(Instrument instrument);
// Synthesised afresh (what string_phrase keeps).
std::vector<float> synthesize_string_phrase(Instrument instrument);

// Mean power of the 1024-sample blocks above a gate 30 dB under the loudest
// 5 %, in dB; -120 for no samples, -200 for silence.
float gated_level_db(std::span<const float> samples);

// The rig plays `capture` in place of the amp; `cab` true or false forces the
// cabinet curve on or off, none decides from the capture's gear type.
Rig rig_from_capture(Capture capture, bool bass, std::optional<bool> cab);

// The phrase as the rig plays it at 48 kHz with every knob at rest.
std::vector<float> render_through_rig(const Rig& rig, std::span<const float> phrase);

}  // namespace quelvor::hendrove
