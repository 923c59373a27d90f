#pragma once
// The stereo flanger ("flanger"): a 0.1-10 ms delay swept by a triangle LFO
// with feedback, and a through-zero mode that delays the dry path by 10 ms
// (reported as latency) so the sweep can cross it.
// [main-thread] new_flanger, flanger_prepare; the rest [audio-thread].
#include <cstdint>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"
#include "dsp/common/lfo.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

struct FlangerState {
    std::vector<float> line_left, line_right;
    MeterTaps taps = new_meter_taps(2, 0);
    SmoothedParam through_zero{0.0f, 0.0f, 0.002f, false};  // 1 or 0
    SmoothedParam delay_ms{0.0f, 0.0f, 0.002f, false};
    SmoothedParam depth{0.0f, 0.0f, 0.002f, false};
    SmoothedParam feedback{0.0f, 0.0f, 0.002f, false};
    SmoothedParam spread{0.0f, 0.0f, 0.002f, false};  // cycles
    SmoothedParam mix{0.0f, 0.0f, 0.002f, false};
    std::size_t write_pos = 0;
    float feedback_left = 0.0f, feedback_right = 0.0f;
    LfoState lfo;
    float sample_rate = 48000.0f;
    float rate_hz = 0.25f;
    float sync = 0.0f;
    bool through_zero_on = false;
};

// A fresh flanger; lines empty until flanger_prepare.
FlangerState new_flanger();
void flanger_prepare(FlangerState& s, float sample_rate);
void flanger_apply_params(FlangerState& s, const ParamMap& map) noexcept;
void flanger_process(FlangerState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void flanger_reset(FlangerState& s) noexcept;
// 10 ms of samples while through-zero is on.
std::uint32_t flanger_latency(const FlangerState& s) noexcept;

// The "flanger" built-in around a record from new_flanger.
BuiltinPtr box_flanger(FlangerState state);

}  // namespace quelvor
