/*
 * Creates, prepares and resets the compressor's state, and boxes those steps with the parameter
 * and process functions as one built-in.
 */
#include "dsp/compressor/compressor.h"

#include "dsp/common/state_builtin.h"

namespace quelvor {

CompressorState new_compressor_state() {
    CompressorState s;
    s.taps = new_meter_taps(4, 0);
    return s;
}

void compressor_prepare(CompressorState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.set_rate(sample_rate);
}

void compressor_reset(CompressorState& s) noexcept {
    // Only running signal state is dropped; threshold, time constants and meters stay.
    s.envelope = 0.0f;
    s.key_filter[0].clear();
    s.key_filter[1].clear();
}

BuiltinPtr new_compressor() {
    return box_state<CompressorState, compressor_prepare, compressor_apply_params, compressor_process,
                     compressor_reset>(new_compressor_state());
}

}  // namespace quelvor
