/*
 * Wraps a ReverbState as a BuiltinPtr by giving box_state its rate, parameter, process and reset
 * functions.
 */
#include "dsp/common/state_builtin.h"
#include "dsp/space/reverb.h"

namespace quelvor {

BuiltinPtr box_reverb(ReverbState state) { return box_state<ReverbState, space_set_sample_rate, space_apply_params, space_process, reset_space>(std::move(state)); }

}  // namespace quelvor
