#pragma once
// The stage behind the analog synth's voice: tape delay with wow and a
// darkening, saturating loop, the spring, the output gain and the soft
// ceiling. The voice render runs it on each chunk of output samples.
// [audio-thread] no allocation; the lines are sized by prepare.
#include "dsp/vintrel/processor.h"

namespace quelvor {

// What depends only on parameters and tempo, once per rendered span.
struct VintrelFxSettings {
    double delay_samples = 0.0;  // target delay
    float tone = 0.0f;           // the loop's low-pass coefficient
    float highpass = 0.0f;       // the loop's 90 Hz high-pass coefficient
    float spring_tone = 0.0f;
    float spring_feedback = 0.0f;
    bool delay_active = false;
    bool spring_active = false;
};

VintrelFxSettings vintrel_fx_settings(const VintrelProcessor& v, float tempo) noexcept;

// The smoothed controls the stage reads, as they stand at one output sample.
// The voice smooths a whole chunk before its effects run, so it keeps these
// for each of the chunk's samples.
struct VintrelFxControls {
    float out_gain, delay_mix, delay_feedback, spring_mix;
};

// The voice's mono sample in, the stereo output sample out (after the ceiling).
void vintrel_fx_sample(VintrelProcessor& v, const VintrelFxSettings& fx, const VintrelFxControls& c, float y, float& left,
                       float& right) noexcept;
// n samples in turn, as vintrel_fx_sample on each with its own controls,
// raising `peak` to the largest magnitude of either output.
void vintrel_fx_run(VintrelProcessor& v, const VintrelFxSettings& fx, const VintrelFxControls* c, const float* y,
                    std::uint32_t n, float* left, float* right, float& peak) noexcept;

}  // namespace quelvor
