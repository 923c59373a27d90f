/*
 * Each sample is first stored in the ring; the beat clock then names its window, halftime_replay
 * turns the offset into that window into a read position, and wet blends the voice found there
 * with the live input. halftime_replay changes no state, so it can also be asked about the sample
 * before, which yields the voice a crossfade has to fade out. The beat clock, window and any
 * unfinished fade carry over between blocks.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/common/delay_read.h"
#include "dsp/common/host_tempo.h"
#include "dsp/halftime/halftime.h"
#include "services/tempo/tempo_map.h"

namespace quelvor {

namespace {

// Reads are clamped to what has been recorded, so early windows repeat the
// oldest sample instead of reading stale memory.
StereoSample read_ring(const HalftimeState& s, double x) {
    // This position is itself readable, since halftime_process writes the sample before reading
    // and advances the count last.
    const double hi = static_cast<double>(s.write_count);
    const std::uint64_t lo_n = std::max(s.write_count - s.ring.ring_mask + 4, s.record_start);
    const double lo = static_cast<double>(lo_n);
    x = std::clamp(x, lo, hi);
    return read_cubic_stereo(x, [&](std::int64_t n) {
        return s.ring.at(static_cast<std::uint64_t>(
            std::clamp<std::int64_t>(n, static_cast<std::int64_t>(lo_n), static_cast<std::int64_t>(s.write_count))));
    });
}

void start_crossfade(HalftimeState& s, const HalftimeReplay& from) {
    // The replay passed in describes the previous sample, so one step at its speed gives where
    // that voice would be now. It keeps that speed for the whole fade.
    s.old_pos = from.position + from.speed;
    s.old_speed = from.speed;
    s.old_gain = from.gain;
    double n = static_cast<double>(s.smooth_ms) * 0.001 * s.sample_rate;
    // 4 ms at 48000 Hz gives 192 samples. A fade still in progress is replaced, not mixed in.
    s.xfade_len = s.xfade_left = std::max<std::uint32_t>(8, static_cast<std::uint32_t>(n));
}

bool window_hit(const HalftimeState& s, std::int64_t window) {
    // The remainder of a negative number is negative in C++, so the second step is needed: window
    // -1 becomes step 7.
    std::int64_t step = ((window % 8) + 8) % 8;
    return s.active && ((s.pattern >> step) & 1u) != 0;
}

}  // namespace

HalftimeReplay halftime_replay(const HalftimeState& s, std::uint8_t mode, double w) noexcept {
    const double I = s.window_len;
    // With slices of 0.25 beats in a 4-beat window of 96000 samples, a slice is 6000.
    const double slice = std::min(I, std::max(s.slice_beats / s.length_beats * I, 16.0));
    const double start = s.window_start;
    switch (mode) {
        case 1: {
            double k = std::floor(w / slice);
            // At w = 13000 with slices of 6000, k is 2 and the read lands 1000 past start. In
            // slice 0 the read follows the sample just written.
            return {start + w - k * slice, 1.0, 1.0f, static_cast<std::uint64_t>(std::max(k, 0.0))};
        }
        case 2: {
            // During slice k the slice before it plays backwards.
            double k = std::floor(w / slice);
            // With slices of 6000, slice 1 runs from start + 5999 down to start. Slice 0 reads
            // back from just before the window.
            return {start + 2.0 * k * slice - w - 1.0, -1.0, 1.0f, static_cast<std::uint64_t>(std::max(k, 0.0))};
        }
        case 3: {
            // A window that outlasts I, for instance after the tempo drops, stays at R = 0:
            // stopped and silent.
            double R = 1.0 - std::clamp(w / I, 0.0, 1.0);
            double speed = std::pow(R, 1.5);
            // The position is the integral of the speed over w, so a full stop covers I / 2.5
            // samples, 38400 of 96000.
            return {start + (1.0 - std::pow(R, 2.5)) * I / 2.5, speed, std::min(static_cast<float>(std::sqrt(speed)), 1.0f), 0};
        }
        default:
            return {start + 0.5 * w, 0.5, 1.0f, 0};
    }
}

void halftime_process(HalftimeState& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    const std::size_t frames = std::min(left.size(), right.size());
    const double sr = s.sample_rate;
    const std::uint64_t p = ctx.position;
    const double tempo = host_tempo(ctx);
    double u;
    if (ctx.playing) {
        const double seconds = static_cast<double>(p) / sr;
        u = ctx.tempo_map ? seconds_to_beats(ctx.tempo_map->segments, seconds) : seconds * tempo / 60.0;
        if (s.expected_pos != HalftimeState::no_position) {
            if (p == s.expected_pos) {
                if (std::fabs(u - s.last_beats) < 0.001) u = s.last_beats;  // no drift between blocks
            } else {
                // Forces the next sample to open a window even if the jump lands on the same
                // index.
                s.window_index = HalftimeState::no_window;  // the transport jumped
            }
        }
    } else {
        u = s.free_beats;
    }
    s.expected_pos = p + frames;

    const double wanted = sr * s.length_beats * 60.0 / std::max(tempo, 1.0);
    // In reverse mode a slice as long as the window reads up to about twice the window behind the
    // write position; 0.45 keeps that within the ring.
    const double longest = 0.45 * static_cast<double>(s.ring.ring_mask);
    s.too_long = wanted > longest;
    const double I = std::min(wanted, longest);
    const double beat_step = tempo / 60.0 / sr;

    float phase = 0.0f;
    double replay_pos = 0.0;
    std::int64_t window = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const float in_l = left[i], in_r = right[i];
        s.ring.write(s.write_count, in_l, in_r);

        const double cycles = u / s.length_beats;
        // The small offset lets a clock that rounds to just under a boundary count as having
        // reached it. The fraction may then be slightly negative, hence the clamp below.
        window = static_cast<std::int64_t>(std::floor(cycles + 1e-9));
        const double C = std::clamp(cycles - static_cast<double>(window), 0.0, 1.0);
        if (window != s.window_index) {
            // Must come before the assignments below, because the outgoing voice is computed from
            // the old window's start and length.
            if (s.running)
                start_crossfade(s, halftime_replay(s, s.mode, static_cast<double>(s.write_count) - s.window_start - 1.0));
            s.window_index = window;
            s.window_len = I;
            // Entering mid-window places the start back on the beat grid: C = 0.25 with I = 96000
            // puts it 24000 samples ago, though not before the recording began.
            s.window_start = std::max(static_cast<double>(s.write_count) - I * C, static_cast<double>(s.record_start));
            s.slice_index = 0;
            s.running = true;
        }
        // The replay runs in windows that are not hit too; the pattern only steers the wet level.
        s.hit = window_hit(s, window);

        const double w = static_cast<double>(s.write_count) - s.window_start;
        const HalftimeReplay now = halftime_replay(s, s.mode, w);
        if (now.slice != s.slice_index) {
            // The old voice carries on past its slice end while the new one fades in. Modes 0 and
            // 3 report slice 0 throughout, so they do not get here.
            start_crossfade(s, halftime_replay(s, s.mode, w - 1.0));
            s.slice_index = now.slice;
        }
        StereoSample y = read_ring(s, now.position);
        y.l *= now.gain;
        y.r *= now.gain;
        if (s.xfade_left > 0) {
            // Equal power.
            const float a = static_cast<float>(s.xfade_left) / static_cast<float>(s.xfade_len) * (std::numbers::pi_v<float> / 2.0f);
            // The first pass has xfade_left equal to xfade_len, so the angle is a quarter turn:
            // old voice full, new voice silent.
            const float c = std::cos(a), sn = std::sin(a);
            StereoSample o = read_ring(s, s.old_pos);
            y.l = y.l * c + o.l * s.old_gain * sn;
            y.r = y.r * c + o.r * s.old_gain * sn;
            s.old_pos += s.old_speed;
            --s.xfade_left;
        }
        const float target = s.hit ? s.mix : 0.0f;
        // Landing on exactly 0 lets a dry window pass the input through unchanged.
        if (std::fabs(target - s.wet) < 1e-7f)
            s.wet = target;
        else
            s.wet += (target - s.wet) * s.wet_coef;
        const float out_l = in_l + (y.l - in_l) * s.wet;
        const float out_r = in_r + (y.r - in_r) * s.wet;
        left[i] = out_l;
        right[i] = out_r;
        s.taps.feed(0, std::max(std::fabs(in_l), std::fabs(in_r)));
        s.taps.feed(1, std::max(std::fabs(out_l), std::fabs(out_r)));
        ++s.write_count;
        u += beat_step;
        phase = static_cast<float>(C);
        replay_pos = now.position;
    }
    if (frames > 0) {
        s.taps.set_readout(0, phase);
        s.taps.set_readout(1, static_cast<float>((replay_pos - s.window_start) / std::max(s.window_len, 1.0)));
        s.taps.set_readout(2, static_cast<float>(((window % 8) + 8) % 8));
        s.taps.set_readout(3, s.wet);
        s.taps.set_readout(4, static_cast<float>(s.window_len / sr));
        s.taps.set_readout(5, s.too_long ? 1.0f : 0.0f);
    }
    // Stored only while stopped, so the free clock resumes from its own last value and not from
    // the song position.
    if (!ctx.playing) s.free_beats = u;
    s.last_beats = u;
}

}  // namespace quelvor
