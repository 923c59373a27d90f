/*
 * Reads the two dB amounts that transient_process scales; at their default of 0 the shaper settles
 * at unity gain.
 */
#include "dsp/common/dynamics_util.h"
#include "dsp/transient/transient.h"

namespace quelvor {

void transient_apply_params(TransientState& s, const ParamMap& params) noexcept {
    s.attack_db = param_float_or(params, "attack_db", 0.0f);
    s.sustain_db = param_float_or(params, "sustain_db", 0.0f);
}

}  // namespace quelvor
