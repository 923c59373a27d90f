#pragma once
// A song whose tempo goes from 120 to 90 bpm at beat 41 (20.5 s), with the
// beats and seconds a host's transport gives for it, and where a tempo-synced
// duck falls in audio rendered against it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace quelvor::testing {

struct TempoChangeSong {
    static constexpr double change_beat = 41.0;
    static constexpr double tempo_before = 120.0;
    static constexpr double tempo_after = 90.0;
    static constexpr double change_seconds = change_beat * 60.0 / tempo_before;

    static double beat_at(double seconds) {
        if (seconds < change_seconds) return seconds * tempo_before / 60.0;
        return change_beat + (seconds - change_seconds) * tempo_after / 60.0;
    }
    static double seconds_at(double beat) {
        if (beat < change_beat) return beat * 60.0 / tempo_before;
        return change_seconds + (beat - change_beat) * 60.0 / tempo_after;
    }
    static double tempo_at(double seconds) { return seconds < change_seconds ? tempo_before : tempo_after; }
};

// The level of `x` around each frame: RMS over `window` frames centred on it.
inline std::vector<double> level_envelope(const std::vector<float>& x, std::size_t window) {
    std::vector<double> sums(x.size() + 1, 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) sums[i + 1] = sums[i] + static_cast<double>(x[i]) * x[i];
    std::vector<double> env(x.size(), 0.0);
    const std::size_t half = window / 2;
    for (std::size_t i = 0; i < x.size(); ++i) {
        std::size_t a = i > half ? i - half : 0, b = std::min(x.size(), i + half + 1);
        env[i] = std::sqrt((sums[b] - sums[a]) / static_cast<double>(b - a));
    }
    return env;
}

// The first frame in [from, to) where the level has fallen below half of
// what it was `lag` frames before: where a duck starts. -1 when there is none.
inline long duck_frame(const std::vector<double>& env, long from, long to, long lag) {
    for (long i = std::max(from, lag); i < std::min<long>(to, static_cast<long>(env.size())); ++i)
        if (env[static_cast<std::size_t>(i)] < 0.5 * env[static_cast<std::size_t>(i - lag)]) return i;
    return -1;
}

struct DuckNearBeat {
    int beat = 0;
    bool found = false;
    double ms_after = 0.0;  // where the duck starts, after the host's beat
};

// For audio rendered at `rate` from the host's beat `start_beat` on, the duck
// nearest each host beat from `first` to `last`, searched within 0.2 s of it;
// the level is the RMS over `window` frames, a duck a fall to half within
// `lag` frames.
inline std::vector<DuckNearBeat> ducks_near_beats(const std::vector<float>& x, double rate, double start_beat,
                                                  int first, int last, std::size_t window, long lag) {
    const std::vector<double> env = level_envelope(x, window);
    std::vector<DuckNearBeat> out;
    const long reach = std::lround(0.2 * rate);
    for (int beat = first; beat <= last; ++beat) {
        const long at = std::lround(
            (TempoChangeSong::seconds_at(beat) - TempoChangeSong::seconds_at(start_beat)) * rate);
        const long duck = duck_frame(env, at - reach, at + reach, lag);
        out.push_back({beat, duck >= 0, duck >= 0 ? static_cast<double>(duck - at) * 1000.0 / rate : 0.0});
    }
    return out;
}

}  // namespace quelvor::testing
