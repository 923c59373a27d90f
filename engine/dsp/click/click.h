#pragma once
// The metronome as an instrument ("click"): while the transport plays, a
// click on every beat (and subdivision) of the song's tempo and meter, the
// bar's first beat accented, in one of four synthesized sounds. Two voices
// let a click ring on while the next starts.
// All operations but construction are [audio-thread] safe; none allocates.
#include <cstdint>
#include <optional>
#include <span>

#include "builtin/builtin.h"
#include "builtin/meter_taps.h"

namespace quelvor {

struct ClickVoice {
    std::uint32_t remaining = 0;  // 0 = silent
    std::uint32_t age = 0;
    std::uint32_t length = 0;
    float amplitude = 0.0f;
    float frequency = 0.0f;
    std::uint32_t noise = 0;
    std::uint8_t sound = 0;  // 0 Beep, 1 Wood, 2 Tick, 3 Bell
};

struct ClickState {
    ClickVoice voices[2];
    std::uint32_t next_voice = 0;
    MeterTaps taps = new_meter_taps(0, 0);  // value slots only
    float sample_rate = 48000.0f;
    float accent_db = 6.0f;
    std::uint32_t subdivision = 1;
    float level = 0.501187f;  // -6 dB
    std::uint8_t sound = 0;
    bool accent = true;
};

struct ClickTick {
    std::uint64_t sample = 0;
    int kind = 1;  // 0 bar start, 1 beat, 2 subdivision
};

// The first click at or after the absolute sample `from_sample`.
std::optional<ClickTick> next_click_tick(float sample_rate, std::uint32_t subdivision, const ProcessContext& ctx,
                                         std::uint64_t from_sample) noexcept;

// One sample of a voice; a silent voice gives 0 and does not advance.
float click_voice_sample(ClickVoice& v, float sample_rate) noexcept;

ClickState new_click_state();
void click_prepare(ClickState& s, float sample_rate) noexcept;
void click_apply_params(ClickState& s, const ParamMap& map) noexcept;
// Adds the clicks to both channels in place.
void click_process(ClickState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept;
void click_reset(ClickState& s) noexcept;

// The "click" built-in.
BuiltinPtr new_click();

}  // namespace quelvor
