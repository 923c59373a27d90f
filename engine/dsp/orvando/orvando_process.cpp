/*
 * Processes one block of the performance effect in place. Controllers are read first and merged
 * with the parameters into targets that hold for the whole block. Each sample is then written to
 * the tape ring and read back at the tape position; that sound passes through the stutter, the
 * build's filter, noise and echo, and at last the drop and the mix. At rest each stage leaves the
 * sample unchanged. The rings are addressed by running sample counts, which carry over between
 * blocks along with the gates, filters and flags.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/common/delay_read.h"
#include "dsp/common/host_tempo.h"
#include "dsp/orvando/orvando.h"

namespace quelvor {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
// Fractions of a beat, so the first entry is one whole beat.
constexpr double k_divisions[5] = {1.0, 0.5, 0.25, 0.125, 0.0625};  // 1/4 to 1/64 notes

// x is an absolute, possibly fractional sample count, on the same scale as the counters used for
// writing.
StereoSample read_ring(const StereoRing& ring, double x) {
    return read_cubic_stereo(x, [&](std::int64_t n) { return ring.at(static_cast<std::uint64_t>(n)); });
}

// Xorshift scaled to -1..1. The state must never be 0, which it would map to itself for good.
float next_noise(std::uint32_t& x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x) * 0x1p-32f * 2.0f - 1.0f;
}

// Values persist until the next event, and the last event of a block wins, since all are read
// before its first sample is processed. Only messages that move a gesture mark MIDI activity.
void read_controllers(PerformanceState& s, std::span<const MidiEvent> events) {
    for (const MidiEvent& e : events) {
        // Dropping the low four bits accepts any channel.
        const std::uint8_t kind = e.status & 0xF0;
        if (kind == 0xA0) {
            s.pressure = static_cast<float>(e.data2) / 127.0f;
        } else if (kind == 0xB0) {
            if (e.data1 == 121) {
                s.bend = s.mod_wheel = s.pressure = 0.0f;
                continue;
            }
            if (e.data1 != 1) continue;
            s.mod_wheel = static_cast<float>(e.data2) / 127.0f;
        } else if (kind == 0xD0) {
            s.pressure = static_cast<float>(e.data1) / 127.0f;
        } else if (kind == 0xE0) {
            // 14-bit bend: data bytes 0, 0 give -1; 0, 64 give 0; 127, 127 give 8191 / 8192, just
            // short of 1.
            s.bend = static_cast<float>((e.data2 * 128 + e.data1) - 8192) / 8192.0f;
        } else {
            continue;
        }
        s.midi_activity = 0.5f;
    }
}

void design_build_filters(PerformanceState& s, float b) {
    // Sweeps from 20 Hz at b = 0 to 2000 Hz at 1; b = 0.5 gives about 130 Hz. The noise band runs
    // from 400 Hz to 10 kHz.
    const float hp_hz = 20.0f * std::pow(100.0f, std::pow(b, 1.3f));
    // alpha = sin(w) / 1.6 and sin(w) / 2.2.
    BiquadCoefficients hp = design_biquad(BiquadKind::HighPass, s.sample_rate, hp_hz, 0.8f, 0.0f);
    BiquadCoefficients bp = design_biquad(BiquadKind::BandPass, s.sample_rate, 400.0f * std::pow(25.0f, b), 1.1f, 0.0f);
    for (auto& f : s.build_hp) f.set(hp);
    for (auto& f : s.noise_bp) f.set(bp);
    s.taps.set_readout(11, hp_hz);
}

}  // namespace

void orvando_process(PerformanceState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const float sr = s.sample_rate;
    read_controllers(s, ctx.events);

    // With midi off the controller values are still stored but count as zero here.
    const float bend = s.midi ? std::clamp(s.bend, -1.0f, 1.0f) : 0.0f;
    const float wheel = s.midi ? std::max(s.mod_wheel, 0.0f) : 0.0f;
    const float press = s.midi ? std::max(s.pressure, 0.0f) : 0.0f;
    const float speed_target = std::clamp(s.speed + bend, -1.0f, 1.0f);
    s.speed_smooth.set(speed_target);
    // The wheel and pressure can only raise their parameters, whereas the bend above adds to
    // speed.
    const float stutter_amount = std::max(s.stutter, wheel);
    const float build_target = std::max(s.build, press);
    s.build_smooth.set(build_target);

    // Arming and firing use the unsmoothed target once per block. Between 0.08 and 0.5 an armed
    // build stays armed; a drop amount of 0 disarms it without a sound.
    if (build_target > 0.5f) s.armed = true;
    if (build_target < 0.08f && s.armed) {
        s.armed = false;
        if (s.drop > 0.0f) {
            s.dropping = true;
            s.drop_time = 0.0f;
            s.drop_phase = 0.0f;
            s.drop_env = 1.0f;
            s.drop_flash = 1.0f;
        }
    }

    // It takes more than 0.06 to start and 0.03 or less to stop. The value is fixed for the block,
    // so a start or stop cannot undo itself within it.
    const float threshold = s.stuttering ? 0.03f : 0.06f;  // hysteresis
    // Splits 0.06..1 into five equal steps: 0.5 gives floor(2.34) = 2, a 1/16 note, and 1.0 would
    // give 5, hence the cap at 4.
    const auto division = static_cast<std::uint64_t>(std::min(std::floor(std::max(stutter_amount - 0.06f, 0.0f) / 0.94f * 5.0f), 4.0f));
    // Samples per beat: 24000 at 120 bpm and 48 kHz.
    const double beat = 60.0 / std::clamp(host_tempo(ctx), 20.0, 400.0) * sr;
    const double wash_limit = 0.9 * static_cast<double>(s.wash_ring.ring_mask);
    const double wash_left = std::min(0.375 * beat, wash_limit);
    const double wash_right = std::min(0.25 * beat, wash_limit);
    // Stopping at 0.9 of the ring keeps the reading point clear of the samples about to be
    // overwritten.
    const double look_back = 0.9 * static_cast<double>(s.tape_ring.ring_mask);
    // The rate climbs by 1 in spinup_ms / 1.5: at 350 ms a stopped tape needs about 233 ms, and
    // one running at -2 needs 700 ms.
    const double spin_step = 1.5 / (static_cast<double>(s.spinup_ms) * 0.001 * sr);
    const double platter_step = 1.0 / (0.8 * sr);
    const float edge_fade = 0.003f * sr;
    const float gate_step = 1.0f / std::max(edge_fade, 1.0f);
    const double slice_limit = 0.45 * static_cast<double>(s.stutter_ring.ring_mask);
    // Slices last at least 64 samples and at most 0.45 of the ring; a 1/64 note at 120 bpm and 48
    // kHz is 1500 samples.
    auto slice_for = [&](std::uint64_t d) { return std::min(slice_limit, std::max(64.0, k_divisions[d] * beat)); };

    for (std::size_t i = 0; i < frames; ++i) {
        const float in_l = left[i], in_r = right[i];
        // Written before the tape is read, so the live position already holds this input.
        s.tape_ring.write(s.tape_count, in_l, in_r);
        const float speed = s.speed_smooth.step();
        const double live = static_cast<double>(s.tape_count);
        auto move = [&] { s.tape_pos = std::clamp(s.tape_pos + s.tape_rate, live - look_back, live); };

        // Tape. The gesture (the target) decides between playing the tape at
        // the smoothed speed and spinning back up, so a release always spins
        // up at the spin-up rate instead of following the 6 ms smoother.
        if (std::fabs(speed_target) > 0.003f) {
            // Negative speeds brake and positive ones run backwards: -0.3 plays at 0.7, -1 stops,
            // 0.5 plays at -1 and 1 at -2.
            s.tape_rate = speed < 0.0f ? speed + 1.0 : -2.0 * speed;
            // A new gesture drops a crossfade still under way.
            s.xfade_left = 0;
            s.engaged = true;
            move();
        } else {
            s.engaged = false;
            if (s.tape_rate < 1.0) {
                s.tape_rate = std::min(s.tape_rate + spin_step, 1.0);
                move();
            }
            if (s.tape_rate >= 1.0) {
                // Back at speed: jump to live behind a 25 ms crossfade.
                if (live - (s.tape_pos + 1.0) > 0.5 && s.xfade_left == 0) {
                    s.old_pos = s.tape_pos;
                    s.xfade_len = s.xfade_left = static_cast<std::uint32_t>(0.025f * sr);
                }
                s.tape_pos = live;
            }
        }
        StereoSample y = read_ring(s.tape_ring, s.tape_pos);
        // Full level down to a rate of 1/6. Without the fade a stopped tape would hold one sample
        // as a constant offset.
        const float level = static_cast<float>(std::min(6.0 * std::fabs(s.tape_rate), 1.0));  // falls as the tape stops
        y.l *= level;
        y.r *= level;
        if (s.xfade_left > 0) {
            // The angle falls from a quarter turn towards 0, so the old position starts at full
            // weight and hands over at equal power.
            const float a = static_cast<float>(s.xfade_left) / static_cast<float>(s.xfade_len) * (std::numbers::pi_v<float> / 2.0f);
            s.old_pos += 1.0;
            StereoSample o = read_ring(s.tape_ring, std::min(s.old_pos, s.tape_pos));
            y.l = y.l * std::cos(a) + o.l * std::sin(a);
            y.r = y.r * std::cos(a) + o.r * std::sin(a);
            --s.xfade_left;
        }
        s.platter += s.tape_rate * platter_step;

        // Stutter: the last slice before it began, repeated with 3 ms edges.
        if (!s.stuttering) {
            // Recording pauses during a stutter, which keeps the captured slice unchanged. It
            // takes the tape's output, so braked or reversed sound is what repeats.
            s.stutter_ring.write(s.stutter_count, y.l, y.r);
            if (stutter_amount > threshold) {
                s.stuttering = true;
                s.stutter_start = s.stutter_count;
                s.stutter_pos = 0.0;
                s.division = division;
                s.slice_len = slice_for(division);
            }
        } else if (stutter_amount <= threshold) {
            s.stuttering = false;
        }
        s.stutter_gate = flush_denormal(s.stutter_gate + ((s.stuttering ? 1.0f : 0.0f) - s.stutter_gate) * gate_step);
        // Skipping the blend once the gate has closed leaves the sample exactly as it was.
        if (s.stutter_gate > 1e-4f) {
            StereoSample r = read_ring(s.stutter_ring, static_cast<double>(s.stutter_start) - s.slice_len + s.stutter_pos);
            const float pos = static_cast<float>(s.stutter_pos);
            // Ramps up over the first 3 ms of the slice and down over the last, so that each
            // repeat joins the next near silence.
            const float edge = std::clamp(std::min(pos, static_cast<float>(s.slice_len) - pos) / edge_fade, 0.0f, 1.0f);
            y.l += (r.l * edge - y.l) * s.stutter_gate;
            y.r += (r.r * edge - y.r) * s.stutter_gate;
        }
        if (s.stuttering) {
            s.stutter_pos += 1.0;
            if (s.stutter_pos >= s.slice_len) {
                s.stutter_pos = 0.0;
                s.division = division;  // division changes wait for the slice's end
                s.slice_len = slice_for(division);
            }
        }
        ++s.stutter_count;

        // Build: high-pass sweep, rising noise, washing echo.
        const float b = s.build_smooth.step();
        // The countdown carries over between blocks, which keeps the redesign every 32 samples
        // whatever the block size.
        if (s.filter_countdown == 0) {
            design_build_filters(s, b);
            s.filter_countdown = 32;
        }
        --s.filter_countdown;
        // The filters run even at b = 0 so their states follow the signal and are ready when the
        // build begins.
        const float hp_l = s.build_hp[1].process(s.build_hp[0].process(y.l));
        const float hp_r = s.build_hp[3].process(s.build_hp[2].process(y.r));
        // Blends the filter in fully by b = 0.05 and leaves the sample untouched at 0.
        const float k = std::min(20.0f * b, 1.0f);
        if (k > 0.0f) {
            y.l += (hp_l - y.l) * k;
            y.r += (hp_r - y.r) * k;
        }
        const float noise_l = s.noise_bp[0].process(next_noise(s.noise_state));
        const float noise_r = s.noise_bp[1].process(next_noise(s.noise_state));
        s.drop_env = flush_denormal(s.drop_env * (1.0f - 4.0f / sr));

        const double wash_now = static_cast<double>(s.wash_count);
        // The echo lags 3/8 of a beat on the left and 1/4 on the right: 9000 and 6000 samples at
        // 120 bpm and 48 kHz.
        const float tap_l = read_ring(s.wash_ring, wash_now - wash_left).l;
        const float tap_r = read_ring(s.wash_ring, wash_now - wash_right).r;
        // This low-pass and the high-pass after it sit inside the feedback loop, so every repeat
        // gets thinner.
        s.wash_smooth[0] = flush_denormal(s.wash_smooth[0] + (tap_l - s.wash_smooth[0]) * 0.35f);
        s.wash_smooth[1] = flush_denormal(s.wash_smooth[1] + (tap_r - s.wash_smooth[1]) * 0.35f);
        const float e_l = s.wash_hp[0].process(s.wash_smooth[0]);
        const float e_r = s.wash_hp[1].process(s.wash_smooth[1]);
        // Silence and an emptied wash reach these as exact zeros: their
        // states are flushed every 16 frames (too few for them to fall from
        // 1e-20 into denormals) rather than at the end of a block that can
        // be long enough for that.
        if ((i & 15) == 15) {
            for (BiquadSection& f : s.build_hp) flush_denormal(f);
            for (BiquadSection& f : s.wash_hp) flush_denormal(f);
        }
        const float n = s.noise * b * b * 0.5f;
        y.l += n * noise_l;
        y.r += n * noise_r;
        // The repeats cross sides.
        const float g = (0.35f + 0.5f * b) * (1.0f - 0.8f * s.drop_env);
        // The input share scales with b, so after a release nothing new enters and only the old
        // repeats ring on.
        s.wash_ring.write(s.wash_count, flush_denormal(g * e_r + s.wash * b * y.l), flush_denormal(g * e_l + s.wash * b * y.r));
        ++s.wash_count;
        float out_l = y.l + 0.8f * e_l;
        float out_r = y.r + 0.8f * e_r;

        if (s.dropping) {
            // A sub boom falling from 155 Hz to 45 Hz with a short noise burst.
            const float f = 45.0f + 110.0f * std::exp(-s.drop_time / 0.04f);
            s.drop_phase += f / sr;
            // Phase counts turns; wrapping it to 0..1 keeps the sine's argument small.
            s.drop_phase -= std::floor(s.drop_phase);
            const float r = next_noise(s.noise_state);
            const float hit = s.drop * (0.9f * std::sin(two_pi * s.drop_phase) * std::exp(-s.drop_time / 0.35f) +
                                        0.5f * r * std::exp(-s.drop_time / 0.012f));
            out_l += hit;
            out_r += hit;
            s.drop_time += 1.0f / sr;
            // By then the boom has decayed to about 0.0008 of its start.
            if (s.drop_time > 2.5f) s.dropping = false;
        }
        // Written as a difference, so mix 0 returns the input, as does any mix while the output
        // equals it.
        left[i] = in_l + (out_l - in_l) * s.mix;
        right[i] = in_r + (out_r - in_r) * s.mix;
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(left[i]), std::fabs(right[i])));
        ++s.tape_count;
    }

    // Glides, decays and filter states end at exactly 0 instead of sitting
    // as denormals.
    s.speed_smooth.settle();
    s.build_smooth.settle();
    for (BiquadSection& b : s.build_hp) flush_denormal(b);
    for (BiquadSection& b : s.noise_bp) flush_denormal(b);
    for (BiquadSection& b : s.wash_hp) flush_denormal(b);
    s.taps.set_readout(0, static_cast<float>(s.tape_rate));
    // tape_count already points past the last sample, hence the extra 1; a tape at live reads 0.
    s.taps.set_readout(1, static_cast<float>(std::max(static_cast<double>(s.tape_count) - 1.0 - s.tape_pos, 0.0) / sr));
    // Shifted by one so that 0 can mean no stutter.
    s.taps.set_readout(2, s.stuttering ? static_cast<float>(s.division + 1) : 0.0f);
    s.taps.set_readout(3, s.stuttering ? static_cast<float>(s.stutter_pos / s.slice_len) : 0.0f);
    s.taps.set_readout(4, s.build_smooth.value);
    // The flash a panel reads has already decayed over this block.
    s.drop_flash = flush_denormal(s.drop_flash * std::exp(-static_cast<float>(frames) / (0.4f * sr)));
    s.taps.set_readout(5, s.drop_flash);
    s.taps.set_readout(6, static_cast<float>(s.platter));
    s.taps.set_readout(7, speed_target);
    s.taps.set_readout(8, stutter_amount);
    s.taps.set_readout(9, build_target);
    s.taps.set_readout(10, s.midi_activity > 0.0f ? 1.0f : 0.0f);
    // Lowered after the readout is set, so a block that received a gesture shows activity even if
    // it lasts longer than 0.5 s.
    s.midi_activity = std::max(s.midi_activity - static_cast<float>(frames) / sr, 0.0f);
    // Wrapped after publishing, so the readout can lie outside 0..1. The floor also handles
    // backward turns: -0.25 becomes 0.75.
    s.platter -= std::floor(s.platter);
}

}  // namespace quelvor
