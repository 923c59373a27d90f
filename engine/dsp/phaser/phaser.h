#pragma once
// The stereo phaser ("phaser"): 2-12 first-order all-pass stages swept by a
// sine LFO, feedback round the chain, a sweep offset for the right side.
// All twelve stages always run, so a stage-count change crossfades between
// two taps of the same chain.
// [main-thread] phaser_prepare; the rest [audio-thread].
#include <cstdint>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/lfo.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

struct AllpassStage {
    float x1 = 0.0f, y1 = 0.0f;
};

struct PhaserState {
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam depth{0.0f, 0.0f, 0.002f, false};
    SmoothedParam feedback{0.0f, 0.0f, 0.002f, false};
    SmoothedParam center_hz{0.0f, 0.0f, 0.002f, false};
    SmoothedParam spread{0.0f, 0.0f, 0.002f, false};  // cycles
    SmoothedParam mix{0.0f, 0.0f, 0.002f, false};
    AllpassStage stages_left[12], stages_right[12];
    float feedback_left = 0.0f, feedback_right = 0.0f;
    std::uint32_t stages = 6, previous_stages = 6;
    LfoState lfo;
    float sample_rate = 48000.0f;
    float crossfade = 0.0f;  // weight of the previous stage count
    float rate_hz = 0.4f;
    float sync = 0.0f;
};

void phaser_prepare(PhaserState& s, float sample_rate);
void phaser_apply_params(PhaserState& s, const ParamMap& map) noexcept;
void phaser_process(PhaserState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void phaser_reset(PhaserState& s) noexcept;

// The "phaser" built-in.
BuiltinPtr new_phaser();

}  // namespace quelvor
