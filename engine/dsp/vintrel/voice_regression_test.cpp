// The analog synth's voice against the loop it replaced, kept here as the
// reference: that loop computed every oversampled sample's cutoff with exp2
// and its ladder coefficient with a double-precision tan; the voice now uses
// its own exp2 and tan(pi x) (a few ulps of double from the library's),
// renders chunks in passes (controls and oscillators, coefficients, the
// ladder alone, output), runs the ladder's stages in an equivalent, shorter
// form with the next Sigma carried from u, folds 1 / (1 + k Gs^4) into its
// factors and sums the half-band taps in lanes. (The oscillator and the
// decimator are kept here as they were too.) Behind it the reference runs the
// effect stage one output sample at a time with that sample's own smoothed
// controls, the delay and its taps' positions formed in double. Every factory
// sound, played as direct notes, and every effect control moved mid-note must
// stay within -120 dB of its peak, the coefficient functions within their
// stated accuracy, the oscillator bit for bit, and the decimator within the
// float roundings of its serial sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/halfband/halfband.h"
#include "dsp/vasp/fx/denormal_guard.h"
#include "dsp/vintrel/fx.h"
#include "dsp/vintrel/params.h"
#include "dsp/vintrel/presets.h"
#include "dsp/vintrel/processor.h"

namespace quelvor {
namespace {

constexpr float two_pi = 6.28318530717958647692f;

// Negative input wraps upward, which the callers rely on when they step a phase back: frac(-0.25)
// is -0.25 - (-1) = 0.75.
inline float frac(float x) noexcept { return x - std::floor(x); }

// Correction for a step at the cycle's wrap, spread over one increment either side. It runs from 0
// at p = 1 - dt up to 0.5 at the wrap, restarts at -0.5 and returns to 0 at p = dt, so twice this
// value cancels a jump of 2. The two arms stay apart while dt is below 0.5, and dt must be above
// zero for either of them to be entered.
inline float blep(float p, float dt) noexcept {
    if (p < dt) {
        float t = p / dt;
        return -0.5f * (1.0f - t) * (1.0f - t);
    }
    if (p > 1.0f - dt) {
        float e = (p - 1.0f) / dt + 1.0f;
        return 0.5f * e * e;
    }
    return 0.0f;
}

// The same idea for a corner instead of a step: a cubic bump, 1/6 at the wrap and 0 one increment
// away on both sides. The caller scales it by the change of slope per sample.
inline float blamp(float p, float dt) noexcept {
    if (p < dt) {
        float t = 1.0f - p / dt;
        return t * t * t / 6.0f;
    }
    if (p > 1.0f - dt) {
        float e = (p - 1.0f) / dt + 1.0f;
        return e * e * e / 6.0f;
    }
    return 0.0f;
}

// The waveform without band-limiting (oscillator 3 as a modulator, the sync jump).
inline float naive_wave(float p, const VintrelWeights& w) noexcept {
    // The pulse term subtracts its own mean, so changing the width moves no DC. With width 0.25
    // the levels are 1.5 and -0.5, and 0.25 * 1.5 - 0.75 * 0.5 = 0.
    return w.saw * (2.0f * p - 1.0f) + w.pulse * ((p < w.width ? 1.0f : -1.0f) - (2.0f * w.width - 1.0f)) +
           w.triangle * (1.0f - 4.0f * std::fabs(p - 0.5f));
}

// Reads a block of consecutive parameters: attack, decay, sustain, release, loop. k is the rate at
// which envelope_step is called, so the caller passes the oversampled rate. The exponentials are
// recomputed only when a time or the rate differs from the cached key.
void envelope_coefficients(VintrelEnvelope& e, const float* rows, double k) noexcept {
    double a = rows[0], d = rows[1], r = rows[3];
    if (!(a == e.cached_attack && d == e.cached_decay && r == e.cached_release && k == e.cached_rate)) {
        e.cached_attack = a;
        e.cached_decay = d;
        e.cached_release = r;
        e.cached_rate = k;
        double w = std::max(std::max(a, 0.25) * 0.001 * k, 1.0);
        // The attack aims at 1.3 and stops at 1, so the distance shrinks from 1.3 to 0.3; ln(1.3 /
        // 0.3) = 1.4663 makes that take w steps. A 10 ms attack at 192 kHz gives w = 1920. The
        // floor of one step keeps the division finite.
        e.attack_coef = static_cast<float>(1.0 - std::exp(-1.4663372 / w));
        double n = std::max(std::max(d, 0.5) * 0.001 * k, 1.0);
        // 4.6051702 is ln 100: after n steps 1% of the distance is left, the same 1% at which
        // envelope_step ends the decay.
        e.decay_coef = static_cast<float>(std::exp(-4.6051702 / n));
        n = std::max(std::max(r, 0.5) * 0.001 * k, 1.0);
        e.release_coef = static_cast<float>(std::exp(-4.6051702 / n));
    }
    // Sustain and loop are outside the cached key, so they are refreshed on every call even when
    // the times have not moved.
    e.sustain = std::clamp(rows[2], 0.0f, 1.0f);
    e.loop = rows[4] > 0.5f;
}

// Advances the envelope by one oversampled step. A change of state takes effect on the next call,
// and an idle envelope falls through to default with its level untouched.
inline void envelope_step(VintrelEnvelope& e) noexcept {
    switch (e.state) {
    case env_attack:
        e.level += (1.3f - e.level) * e.attack_coef;
        if (e.level >= 1.0f) {
            e.level = 1.0f;
            e.state = env_decay;
        }
        break;
    case env_decay:
        e.level = (e.level - e.sustain) * e.decay_coef + e.sustain;
        // Done at 1% of the fall from 1 to the sustain level: with sustain 0.5 that is within
        // 0.005. The 0.001 floor keeps the threshold above zero when sustain is 1. A looping
        // envelope attacks again from here, not from zero.
        if (std::fabs(e.level - e.sustain) <= std::max(1.0f - e.sustain, 0.001f) * 0.01f)
            e.state = e.loop ? env_attack : env_sustain;
        break;
    // A sustain level moved while the note is held is approached by 0.2% of the remaining distance
    // per step, so it does not click.
    case env_sustain: e.level += (e.sustain - e.level) * 0.002f; break;
    case env_release:
        e.level *= e.release_coef;
        // A product only creeps towards zero, so the tail is cut here. Reaching env_idle matters
        // beyond the envelope: the end of the render counts silence only once the amplitude
        // envelope is idle.
        if (e.level < 1e-5f) {
            e.level = 0.0f;
            e.state = env_idle;
        }
        break;
    default: break;
    }
}

// Moves a pitch one output sample towards its target and does nothing once it is there. The
// exponential form snaps when within 1e-4 of a semitone, since it would otherwise go on shrinking
// the distance.
inline void glide_step(VintrelGlide& g) noexcept {
    if (g.current == g.target) return;
    if (g.exponential) {
        g.current = (g.current - g.target) * g.coefficient + g.target;
        if (std::fabs(g.current - g.target) < 1e-4f) g.current = g.target;
    } else if (g.steps_left < 2) {
        g.current = g.target;
        g.steps_left = 0;
    } else {
        --g.steps_left;
        // Computed from the start and the steps left, not accumulated, so rounding does not build
        // up. From 48 to 60 with total_steps and steps_left at 4, the calls give 51, 54 and 57,
        // and the fourth takes the branch above and lands on exactly 60.
        g.current = g.target + (static_cast<float>(g.steps_left) / static_cast<float>(g.total_steps)) * (g.start - g.target);
    }
}

// Cycles per oversampled sample for a MIDI note, with note 69 at 440 Hz: at k = 192000 that is
// about 0.00229. The cap of 0.45 keeps the increment below the half cycle at which the correction
// zones around the wrap would overlap.
inline float note_increment(float note, float k) noexcept {
    return std::min(440.0f * std::exp2((note - 69.0f) / 12.0f) / k, 0.45f);
}

// One active modulation route, with its source and destination already clamped and its amount
// already scaled by the wheel if the route asks for it.
struct ModRow {
    int src, dst;
    float amount;
};


// Computes the sample at the current phase and changes nothing in the oscillator. The caller
// clears the pending sync and advances the phase afterwards.
float reference_osc_sample(VintrelOsc& o, float dt, const VintrelWeights& w) noexcept {
    const float p = o.phase;
    float out = 0.0f;
    if (w.saw > 0.0f) out += w.saw * (2.0f * p - 1.0f - 2.0f * blep(p, dt));
    if (w.pulse > 0.0f) {
        // Keeps both pulse edges at least one increment from the wrap, so a very narrow pulse
        // still has room for its corrections. Limiting m to 0.49 keeps the clamp's lower bound
        // below its upper one.
        float m = std::min(dt, 0.49f);
        float width = std::clamp(w.width, m, 1.0f - m);
        // Phase measured from the falling edge, so blep can treat that edge as if it were a wrap.
        // The subtracted correction mirrors the added one at the rising edge.
        float q = frac(1.0f + p - width);
        out += w.pulse * ((p < width ? 1.0f : -1.0f) + 2.0f * blep(p, dt) - 2.0f * blep(q, dt) - (2.0f * width - 1.0f));
    }
    // The triangle turns at phase 0 (value -1) and at 0.5 (value 1). Its slope changes by 8 per
    // cycle at each, or 8 dt per sample, which is the factor on the two corner corrections of
    // opposite sign.
    if (w.triangle > 0.0f)
        out += w.triangle *
               (1.0f - 4.0f * std::fabs(p - 0.5f) + 8.0f * dt * (blamp(p, dt) - blamp(frac(p + 0.5f), dt)));
    // The trailing half of a step correction, shaped like blep's p < dt arm with sync_fraction as
    // t and scaled by the size of the jump. A reset right at the sample (fraction 0) takes off
    // half the jump; one a whole sample earlier takes off nothing.
    if (o.sync_pending) {
        float r = std::max(1.0f - o.sync_fraction, 0.0f);
        out += o.sync_jump * -0.5f * r * r;
    }
    return out;
}

// Takes two input samples and returns one. The ring holds 65 samples stored twice, 65 slots apart,
// so the newest 65 can be read as one contiguous window from any position without wrapping inside
// the sum.
float reference_halfband_decimate(HalfBandFilter& f, float a, float b) noexcept {
    std::size_t pos = static_cast<std::size_t>(f.position);
    f.history[pos] = a;
    f.history[pos + 65] = a;
    // 65 is odd, so a pair can straddle the end of the ring; the wrap is therefore tested after
    // each sample and not once per pair.
    pos = pos == 64 ? 0 : pos + 1;
    f.history[pos] = b;
    f.history[pos + 65] = b;
    pos = pos == 64 ? 0 : pos + 1;
    f.position = pos;
    // position now names the oldest sample, so x[0] is the oldest, x[64] the newest and x[32] the
    // centre tap.
    const float* x = f.history + pos;
    float y = 0.5f * x[32];
    // Apart from the centre, a half-band filter has non-zero taps only at odd distances from it,
    // and they are symmetric, so 16 coefficients cover 32 samples. The terms are added one after
    // another; the decimator test's rounding bound counts on this serial order.
    for (int j = 0; j < 16; ++j) y += f.coefficients[j] * (x[31 - 2 * j] + x[33 + 2 * j]);
    return y;
}

// The effect stage read plainly, one output sample at a time: the settings of
// the span's start, then the delay, the spring and the ceiling from that
// sample's own smoothed controls. The delay time, its slide, the wow and each
// tap's position are formed in double up to the interpolation (the line's
// length plus the write position reaches 2e5 at 48 kHz, where a float keeps
// only 1/64 of a sample).
struct ReferenceFx {
    double delay_samples;
    float tone, highpass, spring_tone, spring_feedback;
    bool delay_active, spring_active;
};

// Called once per span, before any smoothing of that span, so the active flags see the mix levels
// left by the previous span and hold for the whole of this one.
ReferenceFx reference_fx_settings(const VintrelProcessor& v, float tempo) noexcept {
    const auto& p = v.p;
    const float R = v.rate;
    ReferenceFx fx;
    const int sync = std::clamp(static_cast<int>(std::round(p[vr::delay_sync])), 0, 13);
    // A synced time is the beat length times the chosen number of beats, limited to 2 s: at 120
    // BPM one beat is 0.5 s. The tempo is floored at 1 so a zero tempo cannot divide.
    const double seconds = sync != 0 ? std::min(60.0 / std::max(double(tempo), 1.0) * vintrel_sync_beats[sync], 2.0)
                                     : double(p[vr::delay_ms]) * 0.001;
    fx.delay_samples = seconds * R;
    // A stage that has been switched off stays active until its smoothed mix has faded to 1e-4,
    // which turns the switch into a fade. The test for an empty line keeps the modulo and indexing
    // in the sample function valid.
    fx.delay_active = (p[vr::delay_on] > 0.5f || v.smooth2[sm_delay_mix] > 1e-4f) && !v.delay.line.empty();
    fx.spring_active = (p[vr::spring_on] > 0.5f || v.smooth2[sm_spring_mix] > 1e-4f) && !v.line_a.samples.empty() &&
                       !v.line_b.samples.empty();
    fx.tone = 1.0f - std::exp(-two_pi * p[vr::delay_tone] / R);
    fx.highpass = 565.4867f / R;
    fx.spring_tone = 0.15f + 0.7f * std::clamp(p[vr::spring_tone], 0.0f, 1.0f);
    // Ranges from 0.55 to 0.97. Below 1, the recirculating lines lose energy on each pass even at
    // the longest decay.
    fx.spring_feedback = 0.55f + 0.42f * std::clamp(p[vr::spring_decay], 0.0f, 1.0f);
    return fx;
}

// Runs one mono sample through the delay, then the spring, then the output gain and ceiling. The
// spring is fed the sum of the delay's two outputs, so echoes reverberate too.
void reference_fx_sample(VintrelProcessor& v, const ReferenceFx& fx, float y, float& left, float& right) noexcept {
    const float* sm = v.smooth2.data();
    const float R = v.rate;
    float L = y, Rr = y;
    if (fx.delay_active) {
        VintrelTapeDelay& dl = v.delay;
        const double rate = R;
        // A non-positive current time means no time has been taken up yet: start at the target and
        // do not slide from zero. Later changes slide with a time constant of 1/8 s, so three
        // seconds shrink the distance by about e^-24.
        if (dl.current <= 0.0)
            dl.current = fx.delay_samples;
        else
            dl.current += (fx.delay_samples - dl.current) * 8.0 / rate;
        dl.wow_phase += 0.55 / rate;
        if (dl.wow_phase > 1.0) dl.wow_phase -= 1.0;
        const double wow = std::sin(2.0 * std::numbers::pi * dl.wow_phase) * 0.0009 * rate;
        const std::size_t size = dl.line.size();
        // The tap must stay at least one sample behind the write position and short of the line's
        // full length, or interpolation would mix the oldest samples with the newest.
        const double hi = std::max(static_cast<double>(size) - 3.0, 1.0);
        const double d1 = std::clamp(dl.current + wow, 1.0, hi);
        // The second tap sits 1.2% and 0.7 ms later with a shallower wow, so the right echo
        // differs from the left one.
        const double d2 = std::clamp(dl.current * 1.012 + wow * 0.8 + 0.0007 * rate, 1.0, hi);
        auto tap = [&](double d) {
            // Adding the line's length keeps the position positive for the unsigned conversion and
            // modulo. The fraction is taken in double and narrowed only after the whole part is
            // gone, which preserves its precision.
            const double pos = static_cast<double>(size) + static_cast<double>(dl.write) - d;
            const double whole = std::floor(pos);
            const float part = static_cast<float>(pos - whole);
            const std::size_t i0 = static_cast<std::size_t>(whole) % size, i1 = (i0 + 1) % size;
            return dl.line[i0] + (dl.line[i1] - dl.line[i0]) * part;
        };
        // Both taps are read before the line is written. Only the first is fed back, band-limited
        // by the low-pass minus its own slower average and then soft-clipped; the second is heard
        // on the right but does not recirculate.
        const float t1 = tap(d1), t2 = tap(d2);
        dl.lowpass += (t1 - dl.lowpass) * fx.tone;
        dl.highpass += (dl.lowpass - dl.highpass) * fx.highpass;
        const float f = vintrel_soft_clip((dl.lowpass - dl.highpass) * sm[sm_delay_feedback] * 1.1f);
        dl.line[dl.write] = f + y;
        dl.write = (dl.write + 1) % size;
        L = y + t1 * sm[sm_delay_mix];
        Rr = y + t2 * sm[sm_delay_mix];
    }
    if (fx.spring_active) {
        float x = (L + Rr) * 0.5f;
        // Each all-pass reads its oldest sample, stores the input plus 0.62 of it, and outputs the
        // old sample minus 0.62 of what was stored. Using the same gain in both places is what
        // leaves the level flat across frequency.
        for (VintrelLine& ap : v.allpass) {
            const float r = ap.samples[ap.position];
            x = x + 0.62f * r;
            ap.samples[ap.position] = x;
            x = r - 0.62f * x;
            ap.position = (ap.position + 1) % ap.samples.size();
        }
        VintrelLine& la = v.line_a;
        VintrelLine& lb = v.line_b;
        // Both lines are read before either is written, because each one feeds 0.3 of its output
        // into the other; reading b after updating line_a would still work only while the two stay
        // separate buffers.
        const float a = la.samples[la.position], b = lb.samples[lb.position];
        la.lowpass += (a - la.lowpass) * fx.spring_tone;
        la.samples[la.position] = (la.lowpass * 0.7f + b * 0.3f) * fx.spring_feedback * 0.98f + x;
        lb.lowpass += (b - lb.lowpass) * fx.spring_tone;
        lb.samples[lb.position] = (a * 0.3f + lb.lowpass * 0.7f) * fx.spring_feedback * 0.98f + x;
        la.position = (la.position + 1) % la.samples.size();
        lb.position = (lb.position + 1) % lb.samples.size();
        L += a * sm[sm_spring_mix] * 0.7f;
        Rr += b * sm[sm_spring_mix] * 0.7f;
    }
    auto ceiling = [](float s) {
        const float a = std::fabs(s);
        // Written as a negated comparison so that a NaN is returned as it came, like any sample
        // under the knee. Above 0.708 only the excess, in units of the remaining 0.292, goes
        // through the soft clip.
        if (!(a > 0.708f)) return s;
        const float c = 0.708f + 0.292f * vintrel_soft_clip((a - 0.708f) / 0.292f);
        return s < 0.0f ? -c : c;
    };
    left = ceiling(L * sm[sm_out_gain]);
    right = ceiling(Rr * sm[sm_out_gain]);
}

void reference_render_vintrel_voice(VintrelProcessor& v, float* left, float* right, std::uint32_t frames, float tempo) noexcept {
    // A voice that has been declared quiet writes silence and returns without advancing phases,
    // drift, noise or the meter.
    if (v.quiet) {
        std::fill(left, left + frames, 0.0f);
        std::fill(right, right + frames, 0.0f);
        return;
    }
    const auto& p = v.p;
    const float R = v.rate;
    // The inner loop's rate: four oversampled steps per output sample, 192 kHz at R = 48000.
    // Oscillator increments, envelope times and the ladder are all relative to K; LFOs, smoothing
    // and effects use R.
    const float K = 4.0f * R;

    // ---- span start: everything that depends only on parameters
    envelope_coefficients(v.fenv, &p[vr::fenv_attack_ms], K);
    envelope_coefficients(v.aenv, &p[vr::aenv_attack_ms], K);
    int wave[3];
    float osc_offset[3];
    for (int n = 0; n < 3; ++n) {
        const float* o = &p[vr::osc1_wave + 5 * n];
        wave[n] = static_cast<int>(std::round(o[0]));
        // Offset in semitones from octave, semitone and cent settings, with octave setting 2 as
        // the neutral one. Settings of 3, 7 and -10 give 12 + 7 - 0.1 = 18.9.
        osc_offset[n] = (std::round(o[2]) - 2.0f) * 12.0f + o[3] + o[4] / 100.0f;
    }
    wave[2] = std::min(wave[2], 5);
    static constexpr float keytrack_amounts[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
    const float kt = keytrack_amounts[std::clamp(static_cast<int>(std::round(p[vr::keytrack])), 0, 3)];
    const float filter_vel = p[vr::filter_velocity];
    const float fenv_vel = p[vr::fenv_attack_ms + 5], aenv_vel = p[vr::aenv_attack_ms + 5];
    const int slope = std::clamp(static_cast<int>(std::round(p[vr::slope])), 0, 3);
    const float T = p[vr::transpose] + p[vr::tune] / 100.0f;
    const float bend = v.bend * p[vr::bend_range];
    const float wheel = std::min(p[vr::modwheel] + v.cc_wheel, 1.0f);
    ModRow rows[6];
    int row_count = 0;
    for (int n = 0; n < 6; ++n) {
        const float* m = &p[vr::mod1_src + 4 * n];
        int src = std::clamp(static_cast<int>(std::round(m[0])), 0, 10);
        int dst = std::clamp(static_cast<int>(std::round(m[1])), 0, 8);
        // Inactive routes are dropped here and the others keep their order. That order matters,
        // since routes using the noise source draw from one shared generator as they are
        // evaluated.
        if (src == 0 || dst == 0) continue;
        float amount = m[3] > 0.5f ? m[2] * wheel : m[2];
        if (amount != 0.0f) rows[row_count++] = {src, dst, amount};
    }
    double lfo_inc[2];
    int lfo_shape[2];
    for (int n = 0; n < 2; ++n) {
        const float* l = &p[vr::lfo1_shape + 4 * n];
        int sync = std::clamp(static_cast<int>(std::round(l[2])), 0, 13);
        // A synced LFO completes one cycle in the chosen number of beats: at 120 BPM and one beat,
        // 2 Hz. The division by R below makes it cycles per output sample.
        double hz = sync != 0 ? tempo / 60.0 / vintrel_sync_beats[sync] : l[1];
        lfo_inc[n] = hz / R;
        lfo_shape[n] = std::clamp(static_cast<int>(std::round(l[0])), 0, 6);
    }
    const bool osc3_low = p[vr::osc3_lfo] > 0.5f;
    const bool osc3_keys = p[vr::osc3_keytrack] > 0.5f;
    const float* o3 = &p[vr::osc1_wave + 10];
    // Low-range tuning of oscillator 3 as an exponent in octaves. In this range a step of the
    // octave setting is worth 1.4 octaves, and an exponent of 0 gives 2 Hz.
    const float e3 = o3[4] / 1200.0f + o3[3] / 12.0f + (std::round(o3[2]) - 2.0f) * 1.4f;
    const bool sync2 = p[vr::osc2_sync] > 0.5f;
    const int sub_octave = static_cast<int>(std::round(p[vr::sub_octave]));
    const bool sub_sine = std::round(p[vr::sub_wave]) == 1.0f;
    const bool pink = std::round(p[vr::noise_type]) == 1.0f;
    const float age = p[vr::age];
    // Seconds between drift updates, which happen every 32 output samples: 1/1500 s at 48 kHz.
    const float tick_len = std::max(32.0f / R, 1e-6f);
    const float drift_factor = std::min(2.2f * 32.0f / R, 1.0f);
    const float Q = 1.0f - std::exp(-1.0f / (0.003f * R));
    float targets[vintrel_smoothed_count];
    vintrel_smoothing_targets(v, targets);

    const ReferenceFx fx = reference_fx_settings(v, tempo);
    float peak = 0.0f;
    // Starting from the last cutoff means that a span with no frames republishes the old value at
    // the end instead of zero.
    float fc = v.last_fc, r = 0.0f, d = 0.0f;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // 1. smoothing
        for (std::size_t c = 0; c < vintrel_smoothed_count; ++c) {
            // Two one-pole smoothers in series, the second fed by the first's new value. The
            // control therefore starts to move gently after a jump instead of with a corner.
            v.smooth1[c] += (targets[c] - v.smooth1[c]) * Q;
            v.smooth2[c] += (v.smooth1[c] - v.smooth2[c]) * Q;
        }
        const float* sm = v.smooth2.data();
        // 2. drift
        if (v.drift_tick == 0) {
            for (VintrelDrift& g : v.drift) {
                // hold counts drift ticks, not samples. On expiry two values are drawn, the target
                // first and the hold second, and swapping them would change the sequence. For a
                // draw between -1 and 1 the hold is 0.3 to 1.5 s, or 450 to 2250 ticks at 48 kHz.
                if (g.hold == 0) {
                    g.target = vintrel_uniform(g.state);
                    float u2 = vintrel_uniform(g.state);
                    g.hold = static_cast<std::uint32_t>(((u2 * 0.5f + 0.5f) * 1.2f + 0.3f) / tick_len);
                } else {
                    --g.hold;
                }
                g.stage1 += (g.target - g.stage1) * drift_factor;
                g.stage2 += (g.stage1 - g.stage2) * drift_factor;
            }
        }
        v.drift_tick = (v.drift_tick + 1) & 31;
        // 3. LFOs
        for (int n = 0; n < 2; ++n) {
            VintrelLfo& l = v.lfo[n];
            l.phase += lfo_inc[n];
            // Random values are drawn only when the cycle wraps. Shape 5 holds the new value for
            // the cycle, while the last shape glides from the previous to the next along half a
            // cosine, so it is continuous across the wrap.
            if (l.phase >= 1.0) {
                l.phase -= std::floor(l.phase);
                l.prev_random = l.next_random;
                l.next_random = vintrel_uniform(l.state);
            }
            const float ph = static_cast<float>(l.phase);
            switch (lfo_shape[n]) {
            case 0: l.out = 1.0f - 4.0f * std::fabs(ph - 0.5f); break;
            case 1: l.out = ph < 0.5f ? 1.0f : -1.0f; break;
            case 2: l.out = 2.0f * ph - 1.0f; break;
            case 3: l.out = 1.0f - 2.0f * ph; break;
            case 4: l.out = std::sin(two_pi * ph); break;
            case 5: l.out = l.next_random; break;
            default:
                l.out = l.prev_random + (l.next_random - l.prev_random) * (0.5f - 0.5f * std::cos(3.14159265f * ph));
                break;
            }
        }
        // 4. glide
        glide_step(v.glide[0]);
        glide_step(v.glide[1]);
        // 5. oscillator 3 as a modulator
        const VintrelWeights w3_plain = vintrel_wave_weights(wave[2], sm[sm_shape3], 0.0f);
        // Read once per output sample from the phase left by the previous one. The shape has no
        // modulation applied, because this value is itself a modulation source and the sums do not
        // exist yet.
        v.osc3_mod = naive_wave(v.osc[2].phase, w3_plain);
        // 6. modulation
        float m_pitch = 0, m_pitch2 = 0, m_cut = 0, m_res = 0, m_wave = 0, m_pwm = 0, m_drive = 0, amp = 1.0f;
        // Sums the routes by destination. Envelope sources are the levels left by the previous
        // output sample's four steps, and each route on the noise source gets its own draw.
        for (int n = 0; n < row_count; ++n) {
            float s;
            switch (rows[n].src) {
            case 1: s = v.lfo[0].out; break;
            case 2: s = v.lfo[1].out; break;
            case 3: s = v.osc3_mod; break;
            case 4: s = v.fenv.level; break;
            case 5: s = v.aenv.level; break;
            case 6: s = vintrel_uniform(v.mod_noise_state); break;
            case 7: s = v.velocity; break;
            case 8: s = std::clamp((v.main_note - 60.0f) / 24.0f, -1.0f, 1.0f); break;
            case 9: s = wheel; break;
            default: s = v.pressure; break;
            }
            float a = rows[n].amount * s;
            switch (rows[n].dst) {
            case 1: m_pitch += 24.0f * a; break;
            case 2: m_pitch2 += 24.0f * a; break;
            case 3: m_cut += a; break;
            case 4: m_res += a; break;
            case 5: m_wave += a; break;
            case 6: m_pwm += 0.45f * a; break;
            // Amplitude routes multiply where the others add, and the floor at zero stops a deep
            // negative modulation from inverting the signal.
            case 7: amp *= std::max(1.0f + a, 0.0f); break;
            default: m_drive += a; break;
            }
        }
        // 7-8. pitches and increments
        const float f1 = v.glide[0].current, f2 = v.glide[1].current;
        // Common pitch of oscillator 1: glided note, transposition, bend and pitch modulation.
        // Oscillator 2 repeats the sum from its own glide and adds the modulation meant for it
        // alone.
        const float base1 = f1 + T + bend + m_pitch;
        const float n1 = base1 + osc_offset[0] + v.drift[0].stage2 * age * 0.09f;
        const float n2 = f2 + T + bend + m_pitch + osc_offset[1] + m_pitch2 + v.drift[1].stage2 * age * 0.09f;
        const float nsub = n1 - (sub_octave == 1 ? 24.0f : 12.0f);
        const float dt1 = note_increment(n1, K), dt2 = note_increment(n2, K), dts = note_increment(nsub, K);
        float dt3;
        if (osc3_low) {
            dt3 = 2.0f * std::exp2(e3 + (osc3_keys ? (f1 - 60.0f) / 12.0f : 0.0f)) / K;
        } else {
            // Without key tracking, oscillator 3 stays at note 60 plus transposition and ignores
            // glide, bend and pitch modulation; its tuning and drift still apply.
            float n3 = (osc3_keys ? base1 : 60.0f + T) + osc_offset[2] + v.drift[2].stage2 * age * 0.09f;
            dt3 = note_increment(n3, K);
        }
        // 9. wave weights
        const VintrelWeights w1 = vintrel_wave_weights(wave[0], std::clamp(sm[sm_shape1] + m_wave, 0.0f, 1.0f), m_pwm);
        const VintrelWeights w2 = vintrel_wave_weights(wave[1], std::clamp(sm[sm_shape2] + m_wave, 0.0f, 1.0f), m_pwm);
        const VintrelWeights w3 =
            osc3_low ? w3_plain : vintrel_wave_weights(wave[2], std::clamp(sm[sm_shape3] + m_wave, 0.0f, 1.0f), m_pwm);
        // 10-14. envelope scales, cutoff, resonance, drive
        const float fenv_scale = (1.0f - fenv_vel) + fenv_vel * v.velocity + 0.45f * v.accent;
        amp *= (1.0f - aenv_vel) + aenv_vel * v.velocity;
        // Cutoff offset in octaves above 261.6256 Hz, the pitch of note 60. With full key
        // tracking, note 72 adds 12 / 12 = 1 octave, so the filter follows the keyboard.
        const float C = sm[sm_log_cutoff] + (v.main_note + T - 60.0f) * kt / 12.0f +
                        (v.velocity - 0.5f) * filter_vel * 2.0f + 5.0f * m_cut + v.drift[3].stage2 * age * 0.12f;
        r = std::clamp(sm[sm_resonance] + m_res, 0.0f, 1.0f);
        // Feedback gain of the ladder. Four equal poles oscillate in the linear case at a gain of
        // about 4, which is reached near r = 0.89, so the top of the range self-oscillates.
        const double k = 4.5 * r;
        // Feedback lowers the linear ladder's gain at low frequencies to 1 / (1 + k). Full bass
        // compensation multiplies the input by exactly 1 + k.
        const double in_gain = 1.0 + sm[sm_bass_comp] * k;
        d = std::clamp(sm[sm_drive] + m_drive, 0.0f, 1.0f);
        // Drive gain from 0.5 to about 3.7. The inverse square root below gives part of it back
        // after the filter, so more drive adds saturation with less rise in level.
        const float G = 0.5f * std::exp2(2.9f * d);
        const float inv_sqrt_g = 1.0f / std::sqrt(G);
        const float o = sm[sm_out_drive];
        const float A = 1.0f + 7.0f * o * o;
        const float A06 = std::pow(A, 0.6f);
        // The output drive fades in over the control's first eighth: at o = 0.125 the driven
        // signal has fully replaced the plain one.
        const float out_mix = std::min(8.0f * o, 1.0f);
        const float fb_amount = 2.2f * sm[sm_feedback] * sm[sm_feedback];
        const float env_depth = sm[sm_env_amount] * 6.0f * fenv_scale;
        const float mix1 = sm[sm_mix1], mix2 = sm[sm_mix2], mix3 = sm[sm_mix3], mixs = sm[sm_mix_sub],
                    mixn = sm[sm_mix_noise];

        float z[4];
        for (int s = 0; s < 4; ++s) {
            // C1. oscillators
            float o1 = reference_osc_sample(v.osc[0], dt1, w1);
            // Cleared right after use: the correction belongs to the single sample that follows a
            // reset, and C2 below may set the flag again for the next one.
            v.osc[0].sync_pending = false;
            float o2 = reference_osc_sample(v.osc[1], dt2, w2);
            v.osc[1].sync_pending = false;
            float o3s = reference_osc_sample(v.osc[2], dt3, w3);
            v.osc[2].sync_pending = false;
            // The unwrapped sum is kept because hard sync needs to know whether oscillator 1
            // completed its cycle in this step.
            float ph1 = v.osc[0].phase + dt1;
            bool wrapped = ph1 >= 1.0f;
            v.osc[0].phase = frac(ph1);
            v.osc[1].phase = frac(v.osc[1].phase + dt2);
            v.osc[2].phase = frac(v.osc[2].phase + dt3);
            // C2. hard sync
            if (sync2 && wrapped) {
                // q is how much of the step had passed since oscillator 1 wrapped. With dt1 = 0.01
                // and a new phase of 0.004, q = 0.4. Oscillator 2 has already advanced, so with
                // dt2 = 0.015 it is stepped back by 0.006 to find its value at the wrap, then
                // restarted at 0.006.
                float q = dt1 > 0.0f ? std::min(v.osc[0].phase / dt1, 1.0f) : 0.0f;
                float at_wrap = frac(v.osc[1].phase - dt2 * q);
                float val = naive_wave(at_wrap, w2);
                v.osc[1].phase = frac(dt2 * q);
                float jump = naive_wave(0.0f, w2) - val;
                // Records the height of the jump and its position within the step for the next
                // oscillator sample to smooth. Jumps too small to matter are left uncorrected.
                if (std::fabs(jump) > 1e-6f) {
                    v.osc[1].sync_pending = true;
                    v.osc[1].sync_jump = jump;
                    v.osc[1].sync_fraction = q;
                }
            }
            // C3. sub
            float sub;
            const float sp = v.sub_phase;
            if (sub_sine) {
                sub = std::sin(two_pi * sp);
            } else {
                // A square with its rising edge at phase 0 and its falling edge at 0.5, one
                // correction for each.
                sub = (sp < 0.5f ? 1.0f : -1.0f) + 2.0f * blep(sp, dts) - 2.0f * blep(frac(sp + 0.5f), dts);
            }
            v.sub_phase = frac(sp + dts);
            // C4. noise
            float wn = vintrel_uniform(v.noise_state);
            float noise;
            if (!pink) {
                noise = 0.7f * wn;
            } else {
                // Three leaky sums of the same white noise with long, medium and short memory;
                // together with a little of the raw noise they approximate pink noise's falling
                // spectrum.
                v.pink1 = 0.99765f * v.pink1 + 0.0990460f * wn;
                v.pink2 = 0.963f * v.pink2 + 0.2965164f * wn;
                v.pink3 = 0.57f * v.pink3 + 1.0526913f * wn;
                noise = (v.pink1 + v.pink2 + v.pink3 + 0.1848f * wn) * 0.25f * 2.2f;
            }
            // C5. mixer
            float m = 0.45f * (o1 * mix1 + o2 * mix2 + o3s * mix3 + sub * mixs + noise * mixn) +
                      fb_amount * vintrel_soft_clip(1.6f * v.feedback_sample);
            float x = vintrel_soft_clip(G * m);
            // C6. envelopes
            envelope_step(v.fenv);
            envelope_step(v.aenv);
            // C7. cutoff
            fc = std::min(std::max(261.6256f * std::exp2(v.fenv.level * env_depth + C), 8.0f), 0.45f * K);
            // C8. ladder
            double g = std::tan(3.14159265358979323846 * std::clamp(static_cast<double>(fc) / K, 1e-6, 0.49));
            // Gain of one trapezoidal one-pole stage from its input to its output within the same
            // sample.
            double gs = g / (1.0 + g);
            double gs2 = gs * gs;
            // What the four stored states alone contribute to the last stage's output. The linear
            // output is gs^4 * u + sigma, which lets the feedback loop be solved directly instead
            // of with a sample of delay.
            double sigma = (gs2 * gs * v.ladder[0] + gs2 * v.ladder[1] + gs * v.ladder[2] + v.ladder[3]) / (1.0 + g);
            // Solves u = x * in_gain - k * (gs^4 * u + sigma) for u, then applies the soft clip
            // once to the result, with no iteration.
            double u = vintrel_soft_clip(static_cast<float>((x * in_gain - k * sigma) / (1.0 + k * gs2 * gs2)));
            double y[4];
            double in = u;
            for (int st = 0; st < 4; ++st) {
                // One trapezoidal step: the output moves by vv from the state and the state moves
                // by twice that. The stages must run in order, each fed by the one before.
                double vv = (in - v.ladder[st]) * gs;
                y[st] = v.ladder[st] + vv;
                v.ladder[st] = y[st] + vv;
                in = y[st];
            }
            // The feedback takes the fourth stage whichever tap is heard, so the slope setting
            // does not alter it.
            v.feedback_sample = static_cast<float>(y[3]);
            // C9. output sample
            float zz = v.aenv.level * static_cast<float>(y[slope]) * inv_sqrt_g * amp * 4.5f;
            if (o > 1e-5f) zz += (vintrel_soft_clip(A * zz) / A06 - zz) * out_mix;
            z[s] = zz;
        }
        // D. decimation
        float a = reference_halfband_decimate(v.dec1, z[0], z[1]);
        // Both calls share dec1's history, so the pairs must go in as they were produced. dec2
        // then halves the rate again, giving one output for the four steps.
        float b = reference_halfband_decimate(v.dec1, z[2], z[3]);
        const float yv = reference_halfband_decimate(v.dec2, a, b);

        float L, Rr;
        reference_fx_sample(v, fx, yv, L, Rr);
        left[i] = L;
        right[i] = Rr;
        // Measured after the effects and the ceiling, so an echo or spring tail still counts as
        // sound in the silence test below.
        peak = std::max(peak, std::max(std::fabs(L), std::fabs(Rr)));
    }

    // ---- span end
    v.last_fc = fc;
    DelayBank& mb = *v.meter;
    // The peak is only raised here, never lowered, while the readouts below are overwritten with
    // the state of the span's last sample.
    if (peak > mb.readout(vslot_peak)) mb.set_readout(vslot_peak, peak);
    mb.set_readout(vslot_cutoff, fc);
    mb.set_readout(vslot_pitch1, v.glide[0].current + T);
    mb.set_readout(vslot_pitch2, v.glide[1].current + T);
    mb.set_readout(vslot_lfo1, v.lfo[0].out);
    mb.set_readout(vslot_lfo2, v.lfo[1].out);
    mb.set_readout(vslot_osc3, v.osc3_mod);
    mb.set_readout(vslot_resonance, r);
    mb.set_readout(vslot_drive, d);

    // Silence accumulates in whole spans and starts over as soon as a span is audible, a key is
    // held, the pattern clock runs or the envelope is not idle.
    if (v.aenv.state == env_idle && peak < 1e-5f && v.voice_keys.count == 0 && !v.pattern.clock.running)
        v.silence += frames;
    else
        v.silence = 0;
    // With an effect active the wait is 4 s, longer than the 2 s maximum delay, so a gap between
    // echoes does not end the voice. Without one it is 0.05 s, 2400 frames at 48 kHz.
    const double hold = (fx.delay_active || fx.spring_active) ? 4.0 : 0.05;
    if (static_cast<double>(v.silence) > std::trunc(hold * R)) {
        v.quiet = true;
        // Delay and reverb lines, filter states, feedback and decimator histories are emptied
        // together, so no remnant of the old sound is left in them for the next note.
        vintrel_clear_lines(v);
        for (double& s : v.ladder) s = 0.0;
        v.feedback_sample = 0.0f;
        for (HalfBandFilter* f : {&v.dec1, &v.dec2}) {
            std::fill(std::begin(f->history), std::end(f->history), 0.0f);
            f->position = 0;
        }
    }
}


// Plays the same notes through two processors, one rendered by the voice, the
// other by the reference, handing events to each through a zero-frame call.
struct Pair {
    // Both processors get the same settings and events and are rendered over the same spans. Their
    // random generators have to stay in step as well, so a difference in the number or order of
    // draws shows up as an error.
    std::unique_ptr<VintrelProcessor> now = make_vintrel_processor(), old = make_vintrel_processor();
    double peak = 0.0, worst = 0.0;
    int readout_mismatches = 0;

    explicit Pair(const ParamMap& patch, float rate = 48000.0f) {
        for (VintrelProcessor* v : {now.get(), old.get()}) {
            vintrel_prepare(*v, rate);
            vintrel_apply_params(*v, &patch);
        }
    }
    void apply(const ParamMap& patch) {
        for (VintrelProcessor* v : {now.get(), old.get()}) vintrel_apply_params(*v, &patch);
    }
    // Events are delivered between renders, so in both processors they land on the same span
    // boundary.
    void events(std::vector<MidiEvent> list) {
        ProcessContext ctx;
        ctx.events = list;
        for (VintrelProcessor* v : {now.get(), old.get()}) vintrel_process(*v, {}, {}, ctx);
    }
    void render(std::uint32_t frames) {
        std::vector<float> l1(frames), r1(frames), l2(frames), r2(frames);
        {
            // Both renderers run under the same denormal handling, so decaying tails cannot differ
            // for that reason. The scope closes before the comparison.
            FlushDenormalsScope flush;
            render_vintrel_voice(*now, l1.data(), r1.data(), frames, 120.0f);
            reference_render_vintrel_voice(*old, l2.data(), r2.data(), frames, 120.0f);
        }
        // Peak and worst difference accumulate over the Pair's whole life, so the final figure
        // relates the largest error anywhere to the loudest reference sample anywhere.
        for (std::uint32_t i = 0; i < frames; ++i) {
            peak = std::max({peak, std::fabs(double(l2[i])), std::fabs(double(r2[i]))});
            worst = std::max({worst, std::fabs(double(l1[i]) - l2[i]), std::fabs(double(r1[i]) - r2[i])});
        }
        // The meter's control readouts of the span's last sample come out of
        // the same arithmetic: the same to the bit.
        for (std::uint32_t slot : {vslot_lfo1, vslot_lfo2, vslot_osc3, vslot_pitch1, vslot_pitch2, vslot_resonance,
                                   vslot_drive})
            if (std::bit_cast<std::uint32_t>(now->meter->readout(slot)) !=
                std::bit_cast<std::uint32_t>(old->meter->readout(slot)))
                ++readout_mismatches;
    }
    // -400 stands for no difference at all and avoids the logarithm of zero. The limit of -120 dB
    // means a ratio of 1e-6: a peak of 0.5 allows differences below 5e-7.
    double error_db() const { return worst > 0.0 ? 20.0 * std::log10(worst / std::max(peak, 1e-30)) : -400.0; }
    double error_dbfs() const { return worst > 0.0 ? 20.0 * std::log10(worst) : -400.0; }
};

// A held low note, a jump up, a legato run and a release tail, in spans of
// uneven length.
void play_phrase(Pair& pair) {
    static constexpr std::uint32_t spans[] = {256, 97, 512, 31, 256};
    int span = 0;
    auto render_for = [&](std::uint32_t frames) {
        while (frames > 0) {
            // The span index carries on across calls, so successive notes begin at different
            // points of the pattern.
            std::uint32_t n = std::min(frames, spans[span++ % 5]);
            pair.render(n);
            frames -= n;
        }
    };
    pair.events({{0, 0x90, 36, 110, 3}});
    render_for(24000);
    pair.events({{0, 0x80, 36, 0, 3}, {0, 0x90, 72, 60, 3}});
    render_for(12000);
    // Key 72 stays held through this run and is released only after it, so the four short notes
    // are played over a held key.
    for (std::uint8_t key : {60, 64, 67, 71}) {
        pair.events({{0, 0x90, key, 90, 3}});
        render_for(4000);
        pair.events({{0, 0x80, key, 0, 3}});
    }
    pair.events({{0, 0x80, 72, 0, 3}});
    render_for(24000);
}

TEST(VintrelVoiceRegression, EveryFactorySoundMatchesTheReplacedLoop) {
    const auto presets = vintrel_factory_presets();
    // Pins the number of sounds, so that a shortened list cannot pass unnoticed.
    ASSERT_EQ(presets.size(), 138u);
    double worst_db = -400.0;
    std::string worst_name;
    for (const VintrelFactoryPreset& preset : presets) {
        ParamMap patch = preset.patch;
        patch["arp_on"] = 0.0;
        patch["seq_on"] = 0.0;
        Pair pair(patch);
        play_phrase(pair);
        // A nearly silent sound would make the comparison say little, so each must first prove
        // audible.
        EXPECT_GT(pair.peak, 1e-3) << preset.name;
        EXPECT_LT(pair.error_db(), -120.0) << preset.name;
        EXPECT_EQ(pair.readout_mismatches, 0) << preset.name;
        if (pair.error_db() > worst_db) {
            worst_db = pair.error_db();
            worst_name = preset.name;
        }
    }
    std::printf("largest difference: %.1f dB re peak (%s)\n", worst_db, worst_name.c_str());
}

// The default patch's corners: a fully open filter swept by the envelope,
// self-oscillation, a closed filter with drive and the output drive.
TEST(VintrelVoiceRegression, FilterCornersMatchTheReplacedLoop) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> values;
    };
    const std::vector<Case> cases = {
        {"open, full envelope", {{"cutoff", 20000}, {"env_amount", 1}, {"resonance", 0.5}}},
        {"self-oscillating", {{"resonance", 1}, {"cutoff", 800}, {"bass_comp", 1}}},
        {"closed, driven", {{"cutoff", 20}, {"drive", 1}, {"out_drive", 1}, {"feedback", 1}}},
        {"6 dB tap, negative envelope", {{"slope", 0}, {"env_amount", -1}, {"cutoff", 5000}}},
    };
    for (const Case& c : cases) {
        ParamMap patch = default_param_map("vintrel");
        for (auto [k, x] : c.values) patch[k] = x;
        Pair pair(patch);
        play_phrase(pair);
        EXPECT_GT(pair.peak, 1e-3) << c.name;
        EXPECT_LT(pair.error_db(), -120.0) << c.name;
    }
}

// The effect stage follows each output sample's smoothed controls: a level
// change, a delay or spring switched off and a delay feedback turned up glide
// sample by sample (not in steps of the voice's chunks), and long echoes of a
// bright saw, held or sliding to a new time, are read between the line's
// samples at the tap's exact fraction.
TEST(VintrelVoiceRegression, EffectStageMatchesAPerSampleReading) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> start, change;
        float rate = 48000.0f;
        std::uint32_t after = 30000;  // frames rendered after the change
    };
    auto echo_of = [](double ms) {
        return std::vector<std::pair<const char*, double>>{
            {"delay_on", 1}, {"delay_sync", 0}, {"delay_mix", 0.8}, {"delay_ms", ms}, {"delay_feedback", 0.5}};
    };
    const std::vector<std::pair<const char*, double>> bright = {
        {"osc1_wave", 2}, {"mix_osc1", 1}, {"cutoff", 20000}, {"resonance", 0}, {"env_amount", 0}};
    const std::vector<Case> cases = {
        {"level up 12 dB", {{"level_db", -12}}, {{"level_db", 0}}},
        {"delay switched off", {{"delay_on", 1}, {"delay_mix", 0.6}, {"delay_ms", 120}}, {{"delay_on", 0}}},
        {"spring switched off", {{"spring_on", 1}, {"spring_mix", 0.6}}, {{"spring_on", 0}}},
        {"delay feedback turned up",
         {{"delay_on", 1}, {"delay_mix", 0.5}, {"delay_ms", 90}, {"delay_feedback", 0.1}},
         {{"delay_feedback", 0.9}}},
        {"long echo of a bright saw", echo_of(2000), {}},
        {"2 s echo at 44.1 kHz", echo_of(2000), {}, 44100.0f},
        // Slides long enough to settle on the new time.
        {"300 to 900 ms at 48 kHz", echo_of(300), {{"delay_ms", 900}}, 48000.0f, 3 * 48000},
        {"1 to 2 s at 96 kHz", echo_of(1000), {{"delay_ms", 2000}}, 96000.0f, 3 * 96000},
    };
    for (const Case& c : cases) {
        ParamMap patch = default_param_map("vintrel");
        patch["arp_on"] = 0.0;
        patch["seq_on"] = 0.0;
        // The bright sound goes in first so that a case's own settings override it where they
        // overlap.
        for (auto [k, x] : bright) patch[k] = x;
        for (auto [k, x] : c.start) patch[k] = x;
        Pair pair(patch, c.rate);
        // Uneven spans, so the change lands inside chunks.
        static constexpr std::uint32_t spans[] = {97, 256, 31, 200};
        int span = 0;
        auto render_for = [&](std::uint32_t frames) {
            while (frames > 0) {
                std::uint32_t n = std::min(frames, spans[span++ % 4]);
                pair.render(n);
                frames -= n;
            }
        };
        pair.events({{0, 0x90, 48, 110, 3}});
        // Cases without a change hold the note for 100000 frames, longer than 2 s at both rates
        // they use (96000 and 88200 frames), so the echo is heard before the release.
        render_for(c.change.empty() ? 100000 : 30000);
        for (auto [k, x] : c.change) patch[k] = x;
        pair.apply(patch);
        render_for(c.after);
        pair.events({{0, 0x80, 48, 0, 3}});
        render_for(12000);
        EXPECT_GT(pair.peak, 1e-2) << c.name;
        EXPECT_LT(pair.error_db(), -120.0) << c.name << ": " << pair.error_dbfs() << " dBFS";
        std::printf("%s: %.1f dBFS\n", c.name, pair.error_dbfs());
    }
}

// The float 2^e is the rounded exact value (half an ulp, with a hair for the
// series), and tan(pi x) within 8 ulps of double, over the ranges the voice uses.
TEST(VintrelVoiceRegression, CoefficientFunctionsHoldTheirAccuracy) {
    double worst_exp2 = 0.0;
    for (int i = -4000000; i <= 4000000; ++i) {
        const float e = static_cast<float>(i) * 1e-5f * 3.0f;  // -120 .. 120 octaves
        // The expected value saturates at 100 octaves either way, so inputs between 100 and 120
        // check the function's clamping as well as its accuracy.
        const long double exact = std::exp2l(std::clamp(static_cast<long double>(e), -100.0L, 100.0L));
        const float got = vintrel_exp2(e);
        // The spacing of floats just above the expected value, which makes the error relative to
        // the precision available at that size.
        const long double ulp = std::nextafter(static_cast<float>(exact), INFINITY) - static_cast<float>(exact);
        worst_exp2 = std::max(worst_exp2, static_cast<double>(std::fabs(got - exact) / ulp));
    }
    EXPECT_LT(worst_exp2, 0.5001);
    // A NaN input must give the same finite result as the lower limit.
    EXPECT_EQ(vintrel_exp2(__builtin_nanf("")), vintrel_exp2(-100.0f));
    double worst_tan = 0.0;
    const long double pi = 3.141592653589793238462643383279502884L;
    // Starts at 1 because the tangent is zero at x = 0 and the unit would shrink to the smallest
    // subnormal. The range ends just under 0.49, the limit the reference loop clamps to.
    for (int i = 1; i < 2000000; ++i) {
        const double x = 0.49 * static_cast<double>(i) / 2000000.0;
        const long double exact = std::tan(pi * static_cast<long double>(x));
        const double got = vintrel_tan_pi(x);
        const long double ulp = std::nextafter(static_cast<double>(exact), INFINITY) - static_cast<double>(exact);
        worst_tan = std::max(worst_tan, static_cast<double>(std::fabs(got - exact) / ulp));
    }
    EXPECT_LT(worst_tan, 8.0);
    std::printf("exp2: %.4f ulp of float, tan(pi x): %.2f ulp of double\n", worst_exp2, worst_tan);
}

// The oscillator's fraction no longer comes from the library floor: every
// wave at phases across the cycle (the wrap's neighbourhood densely, where the
// corrections act), with a pending sync correction too, gives the replaced
// oscillator's sample bit for bit.
TEST(VintrelVoiceRegression, OscillatorMatchesTheReplacedOneBitForBit) {
    // The largest increment equals note_increment's cap. Two increments before the wrap is then 1
    // - 0.9 = 0.1, so the phases tested stay non-negative.
    const float dts[] = {1e-4f, 0.0021f, 0.013f, 0.2f, 0.45f};
    int compared = 0;
    for (int wave = 0; wave <= 6; ++wave)
        for (float shape : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f})
            for (float dt : dts)
                for (int i = 0; i < 4000; ++i) {
                    // Half the phases spread over the cycle, half within 2 dt of the wrap.
                    const float p = i < 2000 ? static_cast<float>(i) / 2000.0f
                                             : std::fmod(1.0f + (static_cast<float>(i - 3000) / 500.0f) * dt, 1.0f);
                    const VintrelWeights w = vintrel_wave_weights(wave, shape, 0.1f);
                    VintrelOsc now, old;
                    now.phase = old.phase = p;
                    if (i % 7 == 0) {
                        now.sync_pending = old.sync_pending = true;
                        now.sync_jump = old.sync_jump = 1.3f;
                        now.sync_fraction = old.sync_fraction = 0.25f;
                    }
                    const float a = vintrel_osc_sample(now, dt, w), b = reference_osc_sample(old, dt, w);
                    // Comparing the bits also tells -0 from +0, which a float comparison would
                    // treat as equal.
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b))
                        << "wave " << wave << " shape " << shape << " dt " << dt << " phase " << p;
                    ++compared;
                }
    EXPECT_EQ(compared, 7 * 5 * 5 * 4000);
}

// The decimator sums its taps in lanes now: each output within the two
// sums' rounding bounds together (17 roundings of the serial sum, 7 of the
// lanes', in units of the terms' magnitudes), and the ring left exactly as
// the replaced one leaves it.
TEST(VintrelVoiceRegression, DecimatorMatchesTheReplacedSum) {
    HalfBandFilter now, old;
    design_halfband_fir(now);
    design_halfband_fir(old);
    std::uint32_t noise = 12345u;
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        // Noise, a loud sine and silence in turn.
        const int part = (i / 2000) % 3;
        float in[2];
        for (float& x : in) x = part == 0 ? vintrel_uniform(noise) : part == 1 ? 3.0f * std::sin(0.01f * i) : 0.0f;
        const float a = halfband_decimate(now, in[0], in[1]);
        const float b = reference_halfband_decimate(old, in[0], in[1]);
        // Both decimators have already stepped, so position marks the start of the window just
        // summed. size adds up the magnitudes of its terms, the scale on which rounding errors of
        // the sum grow.
        double size = 0.5 * std::fabs(old.history[old.position + 32]);
        for (int j = 0; j < 16; ++j)
            size += std::fabs(old.coefficients[j]) * (std::fabs(old.history[old.position + 31 - 2 * j]) +
                                                      std::fabs(old.history[old.position + 33 + 2 * j]));
        // 2^-24 is the relative error of one float rounding, and 24 is the 17 and 7 roundings of
        // the two sums together.
        const double allowed = 24.0 * size * 0x1p-24;
        ASSERT_LE(std::fabs(double(a) - b), allowed) << "output " << i;
        if (size > 0.0) worst = std::max(worst, std::fabs(double(a) - b) / (size * 0x1p-24));
        // After enough silence the whole window is zero and no rounding is left to excuse a
        // difference.
        if (size == 0.0) {
            EXPECT_EQ(a, b) << "output " << i;
        }
    }
    EXPECT_EQ(now.position, old.position);
    for (int i = 0; i < 130; ++i) EXPECT_EQ(now.history[i], old.history[i]) << i;
    std::printf("decimator: %.2f float roundings of the sum's size at most\n", worst);
}

// The voice decimates whole chunks at once, four outputs in lanes: runs of
// every even length the voice hands it (and the longest), from rings at every
// position, give halfband_decimate's outputs and ring bit for bit.
TEST(VintrelVoiceRegression, DecimatorRunMatchesItsPairsBitForBit) {
    HalfBandFilter run, pairs;
    design_halfband_fir(run);
    design_halfband_fir(pairs);
    std::uint32_t noise = 777u;
    std::vector<float> in(256), got(128);
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        // A third of the rounds use the longest run of 256 inputs, the others even lengths from 2
        // to 128. The rings carry over between rounds, so the starting position shifts with the
        // lengths before it.
        const std::uint32_t count = round % 3 == 0 ? 256 : 2 + 2 * static_cast<std::uint32_t>(round % 64);
        for (std::uint32_t i = 0; i < count; ++i)
            in[i] = round % 5 == 4 ? 0.0f : (round % 5 == 3 ? -0.0f : 2.0f * vintrel_uniform(noise));
        halfband_decimate_run(run, in.data(), count, got.data());
        for (std::uint32_t m = 0; m < count / 2; ++m) {
            // The same inputs go through the second filter pair by pair; its ring must then match
            // the run's in position and in both stored copies, with the sign of zeros included.
            const float want = halfband_decimate(pairs, in[2 * m], in[2 * m + 1]);
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[m]), std::bit_cast<std::uint32_t>(want))
                << "round " << round << " output " << m;
            ++compared;
        }
        ASSERT_EQ(run.position, pairs.position) << "round " << round;
        for (int i = 0; i < 130; ++i)
            ASSERT_EQ(std::bit_cast<std::uint32_t>(run.history[i]), std::bit_cast<std::uint32_t>(pairs.history[i]))
                << "round " << round << " slot " << i;
    }
    EXPECT_GT(compared, 20000);
}

}  // namespace
}  // namespace quelvor
