/*
 * Builds, sizes and clears the state of the retro effect and designs its filters. Preparing for a
 * sample rate allocates the delay memory, sets the fixed noise filters and smoothing speeds, then
 * designs the tone and magnetic filters from the current smoothed values. Those two designs are
 * separate functions so that they can be repeated without allocating. Both channels get the same
 * coefficients.
 */
#include "dsp/retro/retro.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/common/state_builtin.h"
#include "services/math/fixed_math.h"

namespace quelvor {

RetroState new_retro_state() {
    RetroState s;
    s.taps = new_meter_taps(3, 1);
    s.taps.set_latest(0);
    // NaN compares unequal to everything, itself included, so no setting can pass for already
    // designed until retro_prepare stores real values.
    s.designed_tone = s.designed_magnetic = std::numeric_limits<float>::quiet_NaN();
    return s;
}

// Negative t lowers the low-pass, positive t raises the high-pass: -1 gives 20000 * 0.08 = 1600
// Hz, +1 gives 10 * 60 = 600 Hz. Within 0.01 of zero both flags are off, yet both filters are
// still designed.
void retro_update_tone(RetroState& s, float t) noexcept {
    s.darken_on = t < -0.01f;
    s.thin_on = t > 0.01f;
    float lp = 20000.0f, hp = 10.0f;
    if (t < 0.0f)
        lp = 20000.0f * pow_fixed(0.08f, -t);
    else
        hp = 10.0f * pow_fixed(60.0f, t);
    const BiquadCoefficients d = design_biquad(BiquadKind::LowPass, s.sample_rate, lp, 0.707f, 0.0f);
    const BiquadCoefficients h = design_biquad(BiquadKind::HighPass, s.sample_rate, hp, 0.707f, 0.0f);
    for (RetroChannel& c : s.channels) {
        c.darken.set(d);
        c.thin.set(h);
    }
}

// At m = 1 the bump at 85 Hz reaches 4 dB and the top falls to 20000 * 0.45 = 9000 Hz; at 0 the
// bump is flat and the top stays at 20000 Hz.
void retro_update_magnetic(RetroState& s, float m) noexcept {
    const BiquadCoefficients bump = design_biquad(BiquadKind::Peak, s.sample_rate, 85.0f, 1.1f, 4.0f * m);
    const BiquadCoefficients top =
        design_biquad(BiquadKind::LowPass, s.sample_rate, std::max(10.0f, 20000.0f * pow_fixed(0.45f, m)), 0.6f, 0.0f);
    for (RetroChannel& c : s.channels) {
        c.head_bump.set(bump);
        c.top_loss.set(top);
    }
}

// Allocates, so it does not belong on the audio thread.
void retro_prepare(RetroState& s, float r) {
    s.sample_rate = r;
    // Rounds 20 ms up to a power of two so that the mask can wrap positions: 960 samples at 48000
    // Hz become 1024 with mask 1023. The latency of 6 ms, 288 samples there, fits inside.
    std::uint32_t want = static_cast<std::uint32_t>(std::floor(0.02f * r));
    std::uint32_t len = 1;
    while (len < want) len <<= 1;
    s.ring_length = len;
    s.mask = len - 1;
    for (int c = 0; c < 2; ++c) {
        s.wet[c].reset(new float[len]());
        s.dry[c].reset(new float[len]());
    }
    s.write_pos = 0;
    s.latency = static_cast<std::uint32_t>(std::lround(0.006f * r));
    s.latency_frames = static_cast<float>(s.latency);
    // At 48000 Hz these become 657, 926, 1147 and 1396 samples. The minimum of 1 keeps position 0
    // valid at very low rates.
    const float lengths[4] = {0.0137f, 0.0193f, 0.0239f, 0.0291f};
    for (int i = 0; i < 4; ++i) {
        RetroSpaceLine& line = s.space[i];
        line.length = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::floor(lengths[i] * r)));
        line.samples.reset(new float[line.length]());
        line.pos = 0;
        line.lowpass = 0.0f;
    }
    const BiquadCoefficients hiss_hp = design_biquad(BiquadKind::HighPass, r, 1800.0f, 0.6f, 0.0f);
    const BiquadCoefficients hiss_shelf = design_biquad(BiquadKind::HighShelf, r, 7000.0f, 0.6f, 4.0f);
    const BiquadCoefficients crackle_bp = design_biquad(BiquadKind::BandPass, r, 2500.0f, 0.5f, 0.0f);
    const BiquadCoefficients crackle_lp = design_biquad(BiquadKind::LowPass, r, 28.0f, 0.707f, 0.0f);
    for (RetroChannel& c : s.channels) {
        c.hiss_hp.set(hiss_hp);
        c.hiss_shelf.set(hiss_shelf);
        c.crackle_bp.set(crackle_bp);
        c.crackle_lp.set(crackle_lp);
        oversampler_prepare(c.os, r, 2);
    }
    const float per_frame = 1.0f - exp_fixed(-1.0f / (0.025f * r));
    for (SmoothedParam& a : s.amount) a.coeff = per_frame;
    s.mix.coeff = s.output.coeff = s.bits.coeff = s.rate_hz.coeff = per_frame;
    s.gate.coeff = 1.0f - exp_fixed(-1.0f / (0.06f * r));
    // One step here moves as far as 32 steps of per_frame, keeping the 25 ms time constant for a
    // value advanced once per 32 frames.
    s.tone.coeff = 1.0f - exp_fixed(-32.0f / (0.025f * r));
    // Records the values the filters are designed for, together with the designs below; the two
    // must stay in step for a later comparison to be meaningful.
    s.designed_tone = s.tone.value;
    s.designed_magnetic = s.amount[k_retro_magnetic].value;
    retro_update_tone(s, s.designed_tone);
    retro_update_magnetic(s, s.designed_magnetic);
    s.taps.set_rate(r);
}

// Keeps buffers, lengths and smoothed parameters, and allocates nothing. The null checks allow a
// call before retro_prepare. Ring and line positions stay where they are, since zeroed memory
// reads the same from anywhere.
void retro_reset(RetroState& s) noexcept {
    for (int c = 0; c < 2; ++c) {
        if (s.wet[c]) std::fill_n(s.wet[c].get(), s.ring_length, 0.0f);
        if (s.dry[c]) std::fill_n(s.dry[c].get(), s.ring_length, 0.0f);
    }
    for (RetroSpaceLine& line : s.space) {
        if (line.samples) std::fill_n(line.samples.get(), line.length, 0.0f);
        line.lowpass = 0.0f;
    }
    for (RetroChannel& c : s.channels) {
        for (BiquadSection& b : c.os.interpolation) b.clear();
        for (BiquadSection& b : c.os.decimation) b.clear();
        for (BiquadSection* b :
             {&c.hiss_hp, &c.hiss_shelf, &c.crackle_bp, &c.crackle_lp, &c.head_bump, &c.top_loss, &c.darken, &c.thin})
            b->clear();
    }
    s.click = 0.0f;
    // Gain and target return to 1 together, so no half-finished dropout fades on after the reset.
    s.dropout_gain = s.dropout_target = 1.0f;
    s.dropout_countdown = 0;
}

BuiltinPtr new_retro() {
    return box_state<RetroState, retro_prepare, retro_apply_params, retro_process, retro_reset, retro_latency>(
        new_retro_state());
}

}  // namespace quelvor
