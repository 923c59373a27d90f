#pragma once
// The 24-band parametric EQ: 64-bit, minimum phase, no latency. Bands run in
// series; bell, shelf and tilt bands may be dynamic.
//
// The audio thread writes the taps' two rings and value slots 0-24; panels
// only read them.
#include <cstdint>
#include <memory>
#include <span>

#include "builtin/builtin.h"
#include "dsp/eq/eq_band.h"

namespace quelvor {

struct EqBandState {
    double mem[2][k_eq_max_sections][2] = {};  // [left-or-mid, right-or-side][section][ic1, ic2]
    double focus_mem[2][2] = {};
    double fade = 0.0;
    std::uint64_t section_count = 0;
    double designed_freq = 0.0, designed_gain = 0.0, designed_q = 0.0;
    double envelope = 0.0;
    double dyn_offset = 0.0;
    double dyn_usage = 0.0;
    EqSection sections[k_eq_max_sections];
    EqSection focus;
    EqBandSettings pending;
    EqBandSettings active;
    bool focus_valid = false;  // the focus filter follows `active`
};

struct EqState {
    double solo_mem[2][2] = {};
    double sample_rate = 48000.0;
    double output_db = 0.0;
    double auto_gain_db = 0.0;
    double scale = 1.0, scale_now = 1.0;
    double out_gain_now = 1.0;
    std::uint64_t solo_request = 0, solo_active = 0;
    double solo_fade = 0.0;
    std::unique_ptr<EqBandState[]> bands;  // k_eq_bands records in one block
    MeterTaps taps;
    EqSection solo_focus;
    bool auto_gain = false;
    bool initialized = false;
};

EqState new_eq_state();  // [main-thread]
void eq_prepare(EqState& s, float sample_rate) noexcept;
void eq_apply_params(EqState& s, const ParamMap& params) noexcept;                    // [audio-thread]
void eq_process(EqState& s, std::span<float> left, std::span<float> right) noexcept;  // [audio-thread]
void eq_reset(EqState& s) noexcept;                                                   // [audio-thread]

// The loudness change the pending curve causes, as a compensation in dB.
double eq_loudness_compensation(const EqState& s) noexcept;
// The start-up of one band: settles it on its pending settings. [audio-thread]
void eq_band_startup(EqState& s, EqBandState& b) noexcept;
// Redesigns the band's sections when its designed values moved. [audio-thread]
void eq_band_redesign(EqState& s, EqBandState& b, bool force) noexcept;

BuiltinPtr new_eq();

}  // namespace quelvor
