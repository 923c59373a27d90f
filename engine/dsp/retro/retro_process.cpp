/*
 * Runs the colour chain one frame at a time. Noise is added to the input and written to a wet
 * ring, which a moving read point turns into wobble; distort, digital, space, magnetic and the
 * tone filters then work on that sample in turn. The clean input goes through a second ring at the
 * fixed latency, so the final mix lines up. Tone and magnetic filters are redesigned at most once
 * per chunk of 32 frames. The random draws share one generator state, so adding or reordering a
 * draw changes the noise, drift and dropouts that follow.
 */
#include <algorithm>
#include <cmath>

#include "dsp/common/lane_math.h"
#include "dsp/retro/retro.h"

namespace quelvor {

namespace {

constexpr float k_two_pi = 6.28318530717958647692f;

struct Draw {
    float r;  // -1 .. 1
    float u;  // 0 .. 1
};

// Xorshift: a zero state would stay zero for ever, so the seed must not be 0. The top 24 bits
// times 2^-23, less 1, give r from -1 to just under 1.
Draw draw(RetroState& s) noexcept {
    std::uint32_t x = s.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    s.rng = x;
    float r = static_cast<float>(x >> 8) * 1.1920929e-7f - 1.0f;
    return {r, (r + 1.0f) * 0.5f};
}

float wrap(float p) noexcept { return p >= 1.0f ? p - std::floor(p) : p; }

void noise_frame(RetroState& s, float (&noise)[2]) noexcept {
    const float amount = s.amount[k_retro_noise].value;
    const float gate = s.gate.value;
    noise[0] = noise[1] = 0.0f;
    // Returning here draws no random numbers and leaves the click, the crackle and hiss filters
    // and the hum phase where they were.
    if (amount <= 1e-4f || gate <= 1e-4f) return;
    const float level = gate * amount;
    const float rate = s.sample_rate;
    switch (s.noise_type) {
        case 0: {
            // A per-frame chance: at amount 1 it is 15.5 / rate, or about 15.5 clicks a second at
            // any sample rate.
            if (draw(s).u < (14.0f * amount + 1.5f) / rate) {
                float a = 0.5f * pow_fixed(draw(s).u, 3.0f) + 0.08f;
                float sign = draw(s).r > 0.0f ? 1.0f : -1.0f;
                s.click = a * sign;
                s.click_gain[0] = 0.6f + 0.4f * draw(s).u;
                s.click_gain[1] = 0.6f + 0.4f * draw(s).u;
            }
            const float sample = s.click * (0.7f + 0.3f * draw(s).r);
            // At 0.86 per frame a click loses 60 dB in about 46 frames; the flush ends the tail at
            // 0.
            s.click = flush_denormal(s.click * 0.86f);
            for (int c = 0; c < 2; ++c) {
                RetroChannel& ch = s.channels[c];
                const float bp = ch.crackle_bp.process(0.03f * draw(s).r + 1e-20f);
                const float lp = ch.crackle_lp.process(0.25f * draw(s).r + 1e-20f);
                noise[c] = (s.click_gain[c] * sample + lp + bp) * level;
            }
            break;
        }
        case 1:
            for (int c = 0; c < 2; ++c) {
                RetroChannel& ch = s.channels[c];
                noise[c] = ch.hiss_shelf.process(ch.hiss_hp.process(draw(s).r + 1e-20f)) * 0.035f * level;
            }
            break;
        default: {
            const float f = s.noise_type == 2 ? 50.0f : 60.0f;
            s.hum_phase = wrap(s.hum_phase + f / rate);
            const float p = k_two_pi * s.hum_phase;
            const lanes4 h = sin_lanes(lanes4{p, 2 * p, 3 * p, 5 * p});
            const float hum = 0.04f * level *
                              (0.6f * h[0] + 0.3f * h[1] + 0.18f * h[2] + 0.08f * h[3] + 0.04f * sin_fixed(7 * p));
            noise[0] = noise[1] = hum;
            break;
        }
    }
}

// Cubic from x0 to x1 with slopes taken from the outer neighbours. A whole-number pos gives x0
// exactly, which keeps an unwobbled wet path a pure delay. The masking needs a power-of-two ring,
// and sample i + 2 must already be written, so the delay must stay above 1 frame.
float catmull_rom(const float* ring, std::uint32_t mask, float pos) noexcept {
    const float fl = std::floor(pos);
    const float f = pos - fl;
    const auto i = static_cast<std::uint32_t>(static_cast<std::int64_t>(fl));
    const float xm = ring[(i - 1) & mask], x0 = ring[i & mask], x1 = ring[(i + 1) & mask], x2 = ring[(i + 2) & mask];
    return x0 + f * ((x1 - xm) / 2 + f * ((2 * x1 + xm - 2.5f * x0 - x2 / 2) + f * (1.5f * (x0 - x1) + (x2 - xm) / 2)));
}

}  // namespace

void retro_process(RetroState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    if (s.ring_length == 0) return;
    // Glides to 0 end there instead of sitting as denormals.
    for (SmoothedParam& p : s.amount) p.settle();
    for (SmoothedParam* p : {&s.mix, &s.output, &s.bits, &s.rate_hz, &s.gate, &s.tone}) p->settle();
    const float rate = s.sample_rate;
    s.gate.set(ctx.playing ? 1.0f : 0.0f);
    const float drift_coeff = 1.0f - exp_fixed(-1.0f / (0.35f * rate));
    const float dropout_coeff = 1.0f - exp_fixed(-1.0f / (0.015f * rate));
    const float space_a = exp_fixed(-k_two_pi * 2600.0f / rate);
    float noise_peak = 0.0f, in_peak = 0.0f, out_peak = 0.0f;
    // A block of 100 runs as chunks of 32, 32, 32 and 4; tone takes one smoothing step per chunk,
    // the other parameters one per frame.
    for (std::size_t start = 0; start < n; start += 32) {
        const float tone = s.tone.step();
        // Written as a negated <= so that the initial NaN, which fails any such comparison, forces
        // the first design.
        if (!(std::fabs(tone - s.designed_tone) <= 1e-4f)) {
            s.designed_tone = tone;
            retro_update_tone(s, tone);
        }
        const float magnetic_now = s.amount[k_retro_magnetic].value;
        if (!(std::fabs(magnetic_now - s.designed_magnetic) <= 1e-4f)) {
            s.designed_magnetic = magnetic_now;
            retro_update_magnetic(s, magnetic_now);
        }
        const std::size_t end = std::min(n, start + 32);
        for (std::size_t i = start; i < end; ++i) {
            for (SmoothedParam& a : s.amount) a.step();
            const float mix = s.mix.step();
            const float output = s.output.step();
            const float bits = s.bits.step();
            const float crush_rate = s.rate_hz.step();
            s.gate.step();
            const float in[2] = {left[i], right[i]};
            in_peak = std::max({in_peak, std::fabs(in[0]), std::fabs(in[1])});

            float noise[2];
            noise_frame(s, noise);
            noise_peak = std::max(noise_peak, std::fabs(noise[0]));
            s.taps.feed(1, std::fabs(noise[0]));

            // Wobble: the wet read point moves around the fixed latency.
            s.wow_phase = wrap(s.wow_phase + s.wobble_rate / rate);
            s.flutter_phase = wrap(s.flutter_phase + 6.3f / rate);
            if (s.drift_countdown == 0) {
                s.drift_target = draw(s).r;
                // With u below 1 the wait is 0.4 to 1.2 wobble periods; the 0.2 Hz floor caps it
                // at 6 s. At least one frame is needed because the unsigned count is decremented
                // straight after.
                float frames = (0.4f + 0.8f * draw(s).u) / std::max(s.wobble_rate, 0.2f) * rate;
                s.drift_countdown = static_cast<std::uint32_t>(std::max(frames, 1.0f));
            }
            s.drift_countdown -= 1;
            s.drift_1 += (s.drift_target - s.drift_1) * drift_coeff;
            s.drift_2 += (s.drift_1 - s.drift_2) * drift_coeff;
            const float wobble = s.amount[k_retro_wobble].value;
            const dlanes2 wow_flutter = sin_d2(dlanes2{k_two_pi * s.wow_phase, k_two_pi * s.flutter_phase});
            // The swing is at most 2.6 + 0.1 + 1 = 3.7 ms: at 48 kHz, 177.6 frames either side of
            // 288, so the read point stays behind the write point.
            const float delay = wobble *
                                    (2.6f * static_cast<float>(wow_flutter[0]) +
                                     0.1f * static_cast<float>(wow_flutter[1]) + s.drift_2) *
                                    0.001f * rate +
                                s.latency_frames;
            // The factor is -1200 / ln 2: a delay growing by 0.001 frame per frame lowers the
            // pitch by about 1.73 cents.
            s.pitch_cents = (delay - s.previous_delay) * -1731.234f;
            s.previous_delay = delay;
            s.taps.feed(0, s.pitch_cents);
            float x[2], dry[2];
            for (int c = 0; c < 2; ++c) {
                // Noise goes in ahead of the wobble, so it is modulated with the signal; the dry
                // ring stays free of it.
                s.wet[c][s.write_pos] = flush_denormal(in[c] + noise[c]);
                s.dry[c][s.write_pos] = flush_denormal(in[c]);
                const float pos = static_cast<float>(s.write_pos + s.ring_length) - delay;
                x[c] = catmull_rom(s.wet[c].get(), s.mask, pos);
                dry[c] = s.dry[c][(s.write_pos + s.ring_length - s.latency) & s.mask];
            }
            s.write_pos = (s.write_pos + 1) & s.mask;

            const float d = s.amount[k_retro_distort].value;
            if (d > 1e-4f) {
                const float k = 12.0f * d * d + 1.0f;
                if (d != s.distort_designed) {  // (held while the amount rests)
                    s.distort_designed = d;
                    s.distort_makeup = pow_fixed(k, -0.75f);
                }
                const float g = s.distort_makeup;
                // Both channels' two oversampled points through one tanh.
                lanes4 u;
                for (int c = 0; c < 2; ++c)
                    for (int j = 0; j < 2; ++j) u[2 * c + j] = oversampler_filter_sample(s.channels[c].os, x[c], j > 0);
                const lanes4 y = tanh_lanes(k * u) * d * g + (1.0f - d) * u;
                for (int c = 0; c < 2; ++c) {
                    Oversampler& os = s.channels[c].os;
                    x[c] = oversampler_decimate_sample(os, y[2 * c]);
                    // The second point's result is dropped, but it must still be fed to keep the
                    // decimator's history in step.
                    oversampler_decimate_sample(os, y[2 * c + 1]);
                }
            }

            const float dig = s.amount[k_retro_digital].value;
            if (dig > 1e-4f) {
                // 12000 Hz at 48 kHz adds 0.25, so a new value is held every 4 frames. From the
                // sample rate up, every frame takes a new one.
                s.crush_phase += crush_rate / rate;
                if (s.crush_phase >= 1.0f) {
                    s.crush_phase -= std::floor(s.crush_phase);
                    // 10 bits give 512 steps per unit, a grid of 1/512; the bits may be fractional
                    // while they glide.
                    const float steps = exp2_fixed(bits - 1.0f);
                    for (int c = 0; c < 2; ++c) s.channels[c].held = std::round(x[c] * steps) / steps;
                }
                for (int c = 0; c < 2; ++c) x[c] += (s.channels[c].held - x[c]) * dig;
            }

            const float sp = s.amount[k_retro_space].value;
            if (sp > 1e-4f) {
                float dl[4];
                for (int k = 0; k < 4; ++k) dl[k] = s.space[k].samples[s.space[k].pos];
                // An orthogonal 4 x 4 mix: with the 0.5 it keeps the total energy, so the loop
                // gain of 0.62 below makes the tail die away.
                const float h[4] = {0.5f * (dl[0] + dl[1] + dl[2] + dl[3]), 0.5f * (dl[0] - dl[1] + dl[2] - dl[3]),
                                    0.5f * (dl[0] + dl[1] - dl[2] - dl[3]), 0.5f * (dl[0] - dl[1] - dl[2] + dl[3])};
                const float feed = (x[0] + x[1]) * 0.25f;
                for (int k = 0; k < 4; ++k) {
                    RetroSpaceLine& line = s.space[k];
                    line.lowpass = line.lowpass * space_a + h[k] * (1.0f - space_a) + 1e-20f;
                    line.samples[line.pos] = flush_denormal(line.lowpass * 0.62f + feed);
                    line.pos = line.pos + 1 >= line.length ? 0 : line.pos + 1;
                }
                const float xl = x[0], xr = x[1];
                x[0] = (dl[0] + 0.7f * dl[2]) * sp + xl * (1.0f - 0.3f * sp);
                x[1] = (dl[1] + 0.7f * dl[3]) * sp + xr * (1.0f - 0.3f * sp);
            }

            const float m = s.amount[k_retro_magnetic].value;
            if (m > 1e-4f) {
                if (s.dropout_countdown == 0) {
                    s.dropout_target = 1.0f;
                    // At m = 1 this starts 0.7 dropouts per second on average while none runs,
                    // each lasting 30 to 150 ms and aiming at a gain between 0.7 and 0.1.
                    if (draw(s).u < 0.7f * m / rate) {
                        s.dropout_countdown = static_cast<std::uint32_t>((0.03f + 0.12f * draw(s).u) * rate);
                        s.dropout_target = 1.0f - (0.3f + 0.6f * draw(s).u) * m;
                    }
                } else {
                    s.dropout_countdown -= 1;
                }
                const float drive = 3.0f * m + 1.0f;
                if (m != s.magnetic_designed) {
                    s.magnetic_designed = m;
                    s.magnetic_makeup = pow_fixed(drive, -0.8f);
                }
                const float makeup = s.magnetic_makeup;
                lanes4 bent{};
                for (int c = 0; c < 2; ++c) {
                    const float z = drive * x[c];
                    // The added term is never negative and stays under 0.05, so the halves of a
                    // wave bend unequally: z = 1 gives 1.025 and z = -1 gives -0.975.
                    bent[c] = z + 0.05f * z * z / (z * z + 1.0f);
                }
                bent = tanh_lanes(bent);
                for (int c = 0; c < 2; ++c) {
                    RetroChannel& ch = s.channels[c];
                    float y = x[c] + (bent[c] * makeup - x[c]) * std::min(m, 1.0f);
                    x[c] = ch.top_loss.process(ch.head_bump.process(y + 1e-20f));
                }
            } else {
                // Turning the module off in mid-dropout lets the gain glide back up rather than
                // jump, as the smoothing below runs either way.
                s.dropout_target = 1.0f;
            }
            s.dropout_gain += (s.dropout_target - s.dropout_gain) * dropout_coeff;
            x[0] *= s.dropout_gain;
            x[1] *= s.dropout_gain;
            s.taps.feed(2, 1.0f - s.dropout_gain);

            for (int c = 0; c < 2; ++c) {
                RetroChannel& ch = s.channels[c];
                if (s.darken_on) x[c] = ch.darken.process(x[c] + 1e-20f);
                if (s.thin_on) {
                    // Its input can be exactly 0, so its states are flushed
                    // as they are written: a long block would otherwise
                    // carry them into denormals before its end.
                    x[c] = ch.thin.process(x[c]);
                    flush_denormal(ch.thin);
                }
            }
            left[i] = (x[0] * mix + dry[0] * (1.0f - mix)) * output;
            right[i] = (x[1] * mix + dry[1] * (1.0f - mix)) * output;
            out_peak = std::max({out_peak, std::fabs(left[i]), std::fabs(right[i])});
            s.taps.push(3, (left[i] + right[i]) * 0.5f);
        }
    }
    // Runs for an empty block too: the peaks then read 0, while pitch and dropout gain keep their
    // last values.
    s.taps.set_readout(0, s.pitch_cents);
    s.taps.set_readout(1, s.dropout_gain);
    s.taps.set_readout(2, noise_peak);
    s.taps.set_readout(3, in_peak);
    s.taps.set_readout(4, out_peak);
}

}  // namespace quelvor
