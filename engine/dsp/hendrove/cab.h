#pragma once
// Cabinet responses: the 60-point curve in dB (sixth-octave points from 25 Hz),
// the EQ-band tables it is made of, the cabinet models with microphone,
// position and distance terms, and the minimum-phase FIR designed from a curve.
//
// [main-thread] build_cab_impulse allocates and runs three large FFTs; the
// rest is pure.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "dsp/hendrove/rig.h"
#include "services/filters/biquad.h"

namespace quelvor::hendrove {

struct EqBand {
    float frequency;
    float q;
    BiquadKind kind;
    float gain_db;
};

struct CabModel {
    std::string_view id;
    std::string_view display_name;
    std::string_view description;
    std::span<const EqBand> bands;
    Instrument family;
};

// Point i of every cabinet curve lies at 25 x 2^(i/6) Hz.
float cab_curve_frequency(std::size_t i) noexcept;
// Summed magnitude of the bands in dB, each designed at 96 kHz.
float eq_curve_db(std::span<const EqBand> bands, float frequency) noexcept;
std::span<const EqBand> default_cab_bands(Instrument instrument) noexcept;
std::span<const CabModel> cab_models() noexcept;
std::vector<float> cab_model_curve(const CabModel& model);
// Forgiving lookup: case, blanks and "-" do not matter; short names and
// "bass_4x10"-style orders are understood.
std::optional<CabModel> find_cab_model(std::string_view name);
// The chain's cabinet model with its microphone terms, or the rig's own curve.
std::vector<float> cab_mic_curve(const Chain& chain, std::span<const float> cab_db);
// Tap count for a rig of this instrument at this rate (1024 / 2048 at 48 kHz).
std::size_t cab_tap_count(Instrument instrument, double rate) noexcept;
// Minimum-phase FIR of n taps by the real cepstrum; the curve holds >= 2 points.
std::vector<float> build_cab_impulse(std::span<const float> curve, double rate, std::size_t n);

}  // namespace quelvor::hendrove
