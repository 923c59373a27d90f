/*
 * Finishes one control block in place, then reports on the finished audio. The effect units run
 * first, then the chain fade, the dry bus, the low-end fold and the gain ramp with its clip; the
 * peak of that result decides whether the engine may go idle. Fade levels, filter memory and the
 * last gain stay in VaspEngine, so each block picks up where the previous one stopped. The meter
 * pass reads the same engine's idle flag and so belongs after the output pass.
 */
#include "dsp/vasp/output.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/vasp/engine.h"

namespace quelvor {

namespace {

namespace R = vasp_row;

// Second-order high-pass with a Q near 0.707 (alpha is sin(w) / 2Q), meant for the side signal.
// The corner is held between 10 Hz and 0.49 of the rate, but mono_freq keeps the unclamped
// request; storing the clamped value would make the caller's comparison fail and redesign the
// filter on every block.
void design_mono_below(VaspEngine& e, float freq) {
    const float sr = e.sample_rate;
    const float fc = std::min(0.49f * sr, std::max(10.0f, freq));
    const float w = 2.0f * std::numbers::pi_v<float> * fc / sr;
    const float alpha = std::sin(w) / 1.414f;
    const float a0 = 1.0f + alpha;
    const float cw = std::cos(w);
    e.mono_coeffs.b0 = (1.0f + cw) / 2.0f / a0;
    e.mono_coeffs.b1 = -(1.0f + cw) / a0;
    e.mono_coeffs.b2 = e.mono_coeffs.b0;
    e.mono_coeffs.a1 = -2.0f * cw / a0;
    e.mono_coeffs.a2 = (1.0f - alpha) / a0;
    e.mono_freq = freq;
}

}  // namespace

// The block length must not exceed vasp_max_block, since the dry copies of a fading unit are stack
// arrays of that size.
void vasp_output_block(VaspEngine& e, float* left, float* right, const float* dry_l, const float* dry_r,
                       std::size_t n, bool voices_in_use, const ProcessContext& ctx) noexcept {
    const float inv_n = vasp_inv_n(n);
    const float sr = e.sample_rate;
    const UnitContext uctx{ctx, e.unit_rate, e.note_hz};

    // Chain walk.
    const float step = static_cast<float>(n) / (sr * 0.008f);
    // A full unit fade takes 8 ms: 16 frames at 48 kHz move the level by 16/384, so 24 blocks go
    // from off to on.
    for (std::uint8_t u : e.order) {
        VaspFxUnit* unit = e.units[u].get();
        if (unit == nullptr) continue;
        const bool on = e.fx_values[fx_unit_row_offsets[u]] > 0.5f;
        const float level = e.unit_fade[u];
        float next;
        if (on) {
            // A unit coming back from fully off starts with cleared state, so nothing left from
            // its last use is heard.
            if (level <= 0.0f) unit->reset();
            next = std::min(1.0f, level + step);
        } else {
            // A switched-off unit keeps processing until its fade reaches zero, and from then on
            // costs nothing.
            if (level <= 0.0f) continue;
            next = std::max(0.0f, level - step);
        }
        e.unit_fade[u] = next;
        auto values = vasp_unit_values(e, u);
        // The unblended path needs full level at both ends of the block; a unit that has just been
        // switched off still has level 1 but a lower next.
        if (level >= 1.0f && next >= 1.0f) {
            unit->process(values, {left, n}, {right, n}, uctx);
        } else {
            float copy_l[vasp_max_block], copy_r[vasp_max_block];
            std::copy(left, left + n, copy_l);
            std::copy(right, right + n, copy_r);
            unit->process(values, {left, n}, {right, n}, uctx);
            for (std::size_t i = 0; i < n; ++i) {
                // Counting from i + 1 puts the last frame exactly on next, where the following
                // block starts, so the ramp has no repeated or skipped step.
                const float g = level + static_cast<float>(i + 1) * (next - level) * inv_n;
                left[i] = copy_l[i] + (left[i] - copy_l[i]) * g;
                right[i] = copy_r[i] + (right[i] - copy_r[i]) * g;
            }
        }
    }

    // Chain crossfade for an order change.
    if (e.pending || e.chain_level < 1.0f) {
        // The wet chain fades down in 4 ms while an order is pending and back up afterwards; 16
        // frames at 48 kHz move it by 1/12. The dry bus is added later and is not dipped.
        const float level = e.chain_level;
        const float target = std::clamp(
            level + (e.pending ? -static_cast<float>(n) : static_cast<float>(n)) / (sr * 0.004f), 0.0f, 1.0f);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = level + static_cast<float>(i + 1) * (target - level) * inv_n;
            left[i] *= g;
            right[i] *= g;
        }
        e.chain_level = target;
        // The order changes only once the wet signal has reached zero, which hides the jump
        // between the two chains. Clearing pending also turns the fade upwards from the next
        // block.
        if (target <= 0.0f && e.pending) {
            e.order = e.pending_order;
            e.pending = false;
        }
    }

    {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            vasp_store4(left + i, vasp_load4(left + i) + vasp_load4(dry_l + i));
            vasp_store4(right + i, vasp_load4(right + i) + vasp_load4(dry_r + i));
        }
        for (; i < n; ++i) {
            left[i] += dry_l[i];
            right[i] += dry_r[i];
        }
    }

    const float mono_below = e.raw[R::mono_below];
    if (mono_below > 1.0f) {
        // The coefficients are recomputed only when the row's value changes, which spares the sine
        // and cosine on other blocks.
        if (mono_below != e.mono_freq) design_mono_below(e, mono_below);
        const BiquadCoefficients& c = e.mono_coeffs;
        for (std::size_t i = 0; i < n; ++i) {
            const float mid = (left[i] + right[i]) * 0.5f;
            float side = (left[i] - right[i]) * 0.5f;
            // Every entry of mono_state is one more pass of the same high-pass over the side, in
            // series, each with its own two-value memory. Mid is left alone, so where the side is
            // removed both channels become equal: left 1 and right 0 give mid 0.5, and both end at
            // 0.5.
            for (auto& st : e.mono_state) {
                const float y = c.b0 * side + st[0];
                st[0] = c.b1 * side - c.a1 * y + st[1];
                st[1] = c.b2 * side - c.a2 * y;
                side = y;
            }
            left[i] = mid + side;
            right[i] = mid - side;
        }
    }

    // The power function runs only when the decibel value differs from the remembered one; 0 dB
    // gives a gain of 1.
    if (e.level_value != e.memo_level_db) {
        e.memo_level_db = e.level_value;
        e.memo_level_gain = std::pow(10.0f, e.level_value / 20.0f);
    }
    const float target = e.memo_level_gain;
    const float start = e.out_gain;
    const bool clip = e.raw[R::soft_clip] > 0.5f;
    float peak = 0.0f;
    std::size_t i = 0;
    // Four frames a vector, each lane as one frame; the peak as in
    // render.cpp's (a NaN frame is passed over).
    vasp_v4 peak4{};
    for (; i + 4 <= n; i += 4) {
        const vasp_v4 g = start + (target - start) * vasp_ramp_t4(i) * inv_n;
        vasp_v4 l = vasp_load4(left + i) * g, r = vasp_load4(right + i) * g;
        if (clip) {
            l = vasp_soft_clip4(l);
            r = vasp_soft_clip4(r);
        }
        vasp_store4(left + i, l);
        vasp_store4(right + i, r);
        const vasp_v4 al = vasp_abs4(l), ar = vasp_abs4(r);
        peak4 = al > peak4 ? al : peak4;
        peak4 = ar > peak4 ? ar : peak4;
    }
    peak = std::max({peak4[0], peak4[1], peak4[2], peak4[3]});
    for (; i < n; ++i) {
        const float g = start + (target - start) * static_cast<float>(i + 1) * inv_n;
        float l = left[i] * g, r = right[i] * g;
        if (clip) {
            l = vasp_soft_clip(l);
            r = vasp_soft_clip(r);
        }
        left[i] = l;
        right[i] = r;
        peak = std::max({peak, std::fabs(l), std::fabs(r)});
    }
    // Stores the exact target instead of the last computed gain, so rounding does not build up
    // from block to block.
    e.out_gain = target;

    // Voices in use or a peak above one millionth (-120 dB) restart the silence count.
    if (voices_in_use || peak > 0.000001f) {
        e.silent = 0;
        return;
    }
    e.silent += n;
    const bool tails = e.raw[R::fx_delay_on] > 0.5f || e.raw[R::fx_reverb_on] > 0.5f ||
                       e.raw[R::fx_shimmer_on] > 0.5f || e.raw[R::fx_resonator_on] > 0.5f;
    // Effects whose sound can return after a gap, such as a delay between repeats, get six seconds
    // of silence before idling, the rest a quarter second: 288000 or 12000 frames at 48 kHz. A
    // frozen shimmer blocks idling altogether.
    const double hold = tails ? 6.0 : 0.25;
    const bool frozen = e.raw[R::fx_shimmer_on] > 0.5f && e.raw[R::fx_shimmer_freeze] > 0.5f;
    if (static_cast<double>(e.silent) > static_cast<double>(sr) * hold && !frozen) e.idle = true;
}

void vasp_publish_meters(VaspEngine& e, const float* left, const float* right, std::size_t n,
                         double seconds) noexcept {
    // Without a record tap, or with publishing off, not even the smoothed load is updated.
    if (!e.taps.record || !e.publish_meters) return;
    DelayBank& bank = *e.taps.record;
    if (!e.idle) {
        float pl = 0.0f, pr = 0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            bank.push(0, (left[i] + right[i]) * 0.5f);
            if (std::fabs(left[i]) > pl) pl = std::fabs(left[i]);
            if (std::fabs(right[i]) > pr) pr = std::fabs(right[i]);
        }
        // The peak readouts are only ever raised here, so a short peak survives later, quieter
        // blocks.
        if (pl > bank.readout(2)) bank.set_readout(2, pl);
        if (pr > bank.readout(3)) bank.set_readout(3, pr);
    }
    int sounding = 0;
    for (const VaspVoice& v : e.voices)
        if (v.state == VoiceState::held || v.state == VoiceState::released) ++sounding;
    bank.set_readout(0, static_cast<float>(sounding));
    // The 23 source values fill readouts 4 to 26.
    for (std::size_t s = 0; s < vasp_source_count; ++s) bank.set_readout(4 + s, e.sources[s]);
    bank.set_readout(30, e.idle ? 1.0f : 0.0f);
    // Load is time spent divided by the time the block lasts, so 1 means the whole real-time
    // budget. An empty block counts as one frame to avoid dividing by zero.
    const double block = static_cast<double>(n == 0 ? 1 : n) / static_cast<double>(e.sample_rate);
    const float measured = static_cast<float>(seconds / block);
    // Each call moves 5 % of the way to the new measurement: from 0, a reading of 0.4 shows as
    // 0.02.
    e.cpu_load += (measured - e.cpu_load) * 0.05f;
    bank.set_readout(1, e.cpu_load);
}

}  // namespace quelvor
