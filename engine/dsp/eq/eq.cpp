/*
 * Builds the EQ's state, takes the sample rate and settles or redesigns bands. eq_prepare only
 * clears `initialized`; the next eq_apply_params then calls eq_reset, which puts globals and bands
 * straight on their targets instead of gliding there.
 */
#include "dsp/eq/eq.h"

#include <cmath>

#include "dsp/common/state_builtin.h"

namespace quelvor {

EqState new_eq_state() {
    EqState s;
    s.bands.reset(new EqBandState[k_eq_bands]);
    s.taps = new_meter_taps(0, 2);
    return s;
}

void eq_prepare(EqState& s, float sample_rate) noexcept {
    s.sample_rate = sample_rate;
    s.taps.record->sample_rate.store(sample_rate, std::memory_order_relaxed);
    s.taps.record->point_rate.store(0.0f, std::memory_order_relaxed);
    s.initialized = false;
}

void eq_band_redesign(EqState& s, EqBandState& b, bool force) noexcept {
    double g = eq_type_has_gain(b.active.type) ? s.scale_now * b.active.gain + b.dyn_offset : 0.0;
    bool dynamic = eq_band_is_dynamic(b.active);
    // Type and slope are not compared here, so a change in either must come with `force`, as it
    // does at start-up and when a silent band takes new settings.
    if (force || b.designed_freq != b.active.freq || b.designed_gain != g || b.designed_q != b.active.q) {
        b.section_count = design_eq_band(b.active, s.sample_rate, g, b.sections);
        b.designed_freq = b.active.freq;
        b.designed_gain = g;
        b.designed_q = b.active.q;
        // The focus filter depends on the same frequency and Q, so a redesign makes it stale.
        b.focus_valid = false;
    }
    if (!dynamic) {
        b.focus_valid = false;
    } else if (!b.focus_valid) {
        b.focus = design_eq_focus(b.active, s.sample_rate);
        b.focus_valid = true;
    }
}

void eq_band_startup(EqState& s, EqBandState& b) noexcept {
    b.active = b.pending;
    b.fade = b.pending.on ? 1.0 : 0.0;
    b.envelope = b.dyn_offset = b.dyn_usage = 0.0;
    for (auto& ch : b.mem)
        for (auto& sec : ch) sec[0] = sec[1] = 0.0;
    for (auto& ch : b.focus_mem) ch[0] = ch[1] = 0.0;
    eq_band_redesign(s, b, true);
}

namespace {

void eq_startup_globals(EqState& s) noexcept {
    s.scale_now = s.scale;
    s.out_gain_now = std::pow(10.0, (s.output_db + s.auto_gain_db) / 20.0);
    s.solo_active = s.solo_request;
    s.solo_fade = s.solo_active != 0 ? 1.0 : 0.0;
    for (auto& ch : s.solo_mem) ch[0] = ch[1] = 0.0;
}

}  // namespace

void eq_reset(EqState& s) noexcept {
    // Globals come first because the band redesign multiplies its gain by `scale_now`.
    eq_startup_globals(s);
    for (int i = 0; i < k_eq_bands; ++i) eq_band_startup(s, s.bands[i]);
}

BuiltinPtr new_eq() { return box_state<EqState, eq_prepare, eq_apply_params, eq_process, eq_reset>(new_eq_state()); }

}  // namespace quelvor
