#pragma once
// Helpers for tests of the pitch effects: a voice-like tone, the pitch a
// fresh tracker hears in a signal, and a real-time run of a built-in.
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "builtin/builtin.h"
#include "dsp/pitch/pitch_tracker.h"
#include "support/fx_harness.h"
#include "support/rt_check.h"

namespace quelvor::testing {

inline double note_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A fundamental with falling harmonics, as a sung vowel has; both channels alike.
inline Stereo voice_tone(std::size_t n, double hz, float rate = 48000.0f, float amplitude = 0.3f) {
    Stereo s(n);
    const double two_pi = 6.283185307179586;
    for (std::size_t i = 0; i < n; ++i) {
        const double ph = two_pi * hz * static_cast<double>(i) / rate;
        const float v = amplitude * static_cast<float>(std::sin(ph) + 0.5 * std::sin(2 * ph + 0.4) + 0.27 * std::sin(3 * ph + 1.0));
        s.l[i] = s.r[i] = v;
    }
    return s;
}

// The mean pitch (MIDI note) of the locked analyses in the second half of x; 0 when none.
inline double measured_note(const std::vector<float>& x, float rate = 48000.0f) {
    PitchTracker t = new_pitch_tracker();
    pitch_tracker_set_rate(t, rate);
    pitch_tracker_set_range(t, 60, 1200);
    double sum = 0;
    int count = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (pitch_tracker_push(t, x[i]) && i > x.size() / 2 && t.locked) {
            sum += static_cast<double>(t.factor) * t.period;
            ++count;
        }
    return count == 0 ? 0 : 12.0 * std::log2(rate / (sum / count) / 440.0) + 69.0;
}

// Runs b over x in blocks, re-applying params after each and resetting at the
// end, and gives what that audio-thread work allocated, freed or locked.
inline RtCounts run_realtime(Builtin& b, Stereo& x, std::size_t block, const ParamMap& params,
                             std::span<const MidiEvent> events = {}) {
    RtScope scope;
    run_blocks(x, block, [&](std::span<float> l, std::span<float> r) {
        ProcessContext ctx;
        ctx.events = events;
        b.process(l, r, ctx);
        b.apply_params(params);
    });
    b.reset();
    return scope.counts();
}

}  // namespace quelvor::testing
