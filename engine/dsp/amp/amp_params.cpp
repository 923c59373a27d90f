/*
 * Turns the parameter map into what amp_process reads: the model index, linear gains, the cabinet
 * switch and the filter coefficients. The designs depend on the stored sample rate, so amp_prepare
 * has to run first. Each filter is designed once and given to both channels, which therefore
 * always sound alike.
 */
#include <cmath>

#include "dsp/amp/amp.h"
#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

namespace {

struct Voicing {
    float input_hp_hz;
    float push_db;
    float stage_lp_hz;
};

// Indexed by `model`: higher models push the 750 Hz peak harder and cut the treble after the first
// stage lower.
constexpr Voicing k_voicings[3] = {{90.0f, 2.0f, 9000.0f}, {90.0f, 6.0f, 7500.0f}, {140.0f, 9.0f, 6500.0f}};

}  // namespace

void amp_apply_params(AmpState& s, const ParamMap& params) noexcept {
    // The bounds keep the index inside this table and the stage gain table in amp_process; a model
    // of 7 becomes 2.
    s.model = static_cast<std::uint8_t>(param_choice(param_or(params, "model", 1.0), 0, 2));
    // Decibels to a linear factor: the default 24 dB gives 10^1.2, about 15.85.
    s.drive = std::pow(10.0f, param_float_or(params, "gain_db", 24.0) / 20.0f);
    // Strictly above one half, so exactly 0.5 means off.
    s.cab_on = param_float_or(params, "cab", 1.0) > 0.5f;
    s.level = std::pow(10.0f, param_float_or(params, "level_db", -6.0) / 20.0f);
    const float r = s.sample_rate;
    const Voicing& v = k_voicings[s.model];
    auto d = [r](BiquadKind k, float f, float q, float g) { return design_biquad(k, r, f, q, g); };
    const BiquadCoefficients input_hp = d(BiquadKind::HighPass, v.input_hp_hz, 0.707f, 0.0f);
    const BiquadCoefficients push = d(BiquadKind::Peak, 750.0f, 0.6f, v.push_db);
    const BiquadCoefficients stage_lp = d(BiquadKind::LowPass, v.stage_lp_hz, 0.707f, 0.0f);
    const BiquadCoefficients couple_hp = d(BiquadKind::HighPass, 160.0f, 0.707f, 0.0f);
    const BiquadCoefficients stage2_hp = d(BiquadKind::HighPass, 60.0f, 0.707f, 0.0f);
    // The four tone controls default to 0 dB, where their filters pass the signal unchanged.
    const BiquadCoefficients bass = d(BiquadKind::LowShelf, 130.0f, 0.707f, param_float_or(params, "bass", 0.0));
    const BiquadCoefficients mid = d(BiquadKind::Peak, 650.0f, 0.7f, param_float_or(params, "mid", 0.0));
    const BiquadCoefficients treble = d(BiquadKind::HighShelf, 3200.0f, 0.707f, param_float_or(params, "treble", 0.0));
    const BiquadCoefficients presence = d(BiquadKind::Peak, 4200.0f, 0.9f, param_float_or(params, "presence", 0.0));
    const BiquadCoefficients cab[6] = {
        d(BiquadKind::HighPass, 85.0f, 0.9f, 0.0f),  d(BiquadKind::Peak, 115.0f, 1.2f, 3.0f),
        d(BiquadKind::Peak, 420.0f, 1.0f, -3.5f),    d(BiquadKind::Peak, 2700.0f, 1.3f, 4.0f),
        d(BiquadKind::LowPass, 5200.0f, 0.8f, 0.0f), d(BiquadKind::LowPass, 6000.0f, 0.6f, 0.0f),
    };
    for (AmpChannel& c : s.channels) {
        c.input_hp.set(input_hp);
        c.push.set(push);
        c.stage_lp.set(stage_lp);
        c.couple_hp.set(couple_hp);
        c.stage2_hp.set(stage2_hp);
        c.bass_shelf.set(bass);
        c.mid_peak.set(mid);
        c.treble_shelf.set(treble);
        c.presence_peak.set(presence);
        for (int i = 0; i < 6; ++i) c.cab[i].set(cab[i]);
    }
}

}  // namespace quelvor
