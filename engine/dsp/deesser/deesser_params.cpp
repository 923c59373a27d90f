/*
 * Reads the split frequency, threshold and reduction limit, and designs the band split for the
 * rate that prepare stored.
 */
#include "dsp/common/dynamics_util.h"
#include "dsp/deesser/deesser.h"

namespace quelvor {

void deesser_apply_params(DeEsserState& s, const ParamMap& params) noexcept {
    float freq = param_float_or(params, "freq", 6000.0f);
    BiquadCoefficients lp = design_biquad(BiquadKind::LowPass, s.sample_rate, freq, 0.707f, 0.0f);
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, s.sample_rate, freq, 0.707f, 0.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 2; ++k) {
            // Both stages share one design; two 0.707 sections in series are 6 dB down at the
            // split.
            s.low[ch][k].set(lp);
            s.high[ch][k].set(hp);
        }
    s.threshold_db = param_float_or(params, "threshold_db", -30.0f);
    s.amount_db = param_float_or(params, "amount_db", 8.0f);
}

}  // namespace quelvor
