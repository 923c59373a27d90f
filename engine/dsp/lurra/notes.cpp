/*
 * Turns per-frame note and onset activations into a sorted list of notes. The mode is settled
 * first, from the parameter or by measuring the activations, because it is part of the settings
 * that choose the extractor. Both extractors work in frame numbers and emit half-open spans;
 * harmonic removal follows for chords only, while times are still frames. Conversion to seconds,
 * sorting and joining come last, in that order, since joining measures gaps in seconds and relies
 * on notes arriving by start.
 */
#include "dsp/lurra/notes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "catalogue/catalogue.h"

namespace quelvor::lurra {

namespace {

constexpr double k_frame_rate = 22050.0 / 256.0;

struct KeyRange {
    std::size_t lo, hi;
};

// Gives the half-open key range for the inclusive pitch limits, with key 0 at pitch 21: limits 21
// and 108 become 0 and 88. Limits below 21 clamp to 0 before the unsigned cast, which would
// otherwise wrap. Only hi is capped at k_keys, so lo can reach or pass hi, meaning no key is
// allowed.
KeyRange key_range(const NoteSettings& s) {
    const std::size_t lo = static_cast<std::size_t>(std::max(int(s.low) - 21, 0));
    const std::size_t hi = std::min<std::size_t>(static_cast<std::size_t>(std::max(int(s.high) + 1 - 21, 0)), k_keys);
    return {lo, hi};
}

// Callers keep a note only when it is strictly longer than this. At 80 ms the product is 6.89,
// which rounds to 7, so the shortest note kept has 8 frames. Negative and NaN lengths give 0.
long min_frames(const NoteSettings& s) {
    const float f = std::round(s.min_note_ms / 1000.0f * static_cast<float>(k_frame_rate));
    return f < 0.0f || std::isnan(f) ? 0 : static_cast<long>(f);
}

float mean_at(const std::vector<float>& note, long from, long to, std::size_t k) {
    double sum = 0.0;
    for (long t = from; t < to; ++t) sum += note[static_cast<std::size_t>(t) * k_keys + k];
    return to > from ? static_cast<float>(sum / static_cast<double>(to - from)) : 0.0f;
}

// Drops a note lying 12, 19 or 24 semitones above another that covers at least 60% of it, starts
// no more than two frames later and is clearly louder. Candidates are compared with the full
// input, including notes that are themselves dropped, so the result does not depend on order.
// Times must still be in frames, because the start tolerance is added directly.
std::vector<LurraNote> drop_harmonics(const std::vector<LurraNote>& notes) {
    std::vector<LurraNote> kept;
    for (const LurraNote& i : notes) {
        bool drop = false;
        for (const LurraNote& j : notes) {
            const int d = int(i.pitch) - int(j.pitch);
            if (d != 12 && d != 19 && d != 24) continue;
            const double overlap = std::max(0.0, std::min(i.end, j.end) - std::max(i.start, j.start));
            if (static_cast<float>(overlap) < 0.6f * static_cast<float>(std::max(i.end - i.start, 1.0))) continue;
            if (!(j.start <= i.start + 2)) continue;
            if (!(i.amplitude < 0.55f * j.amplitude)) continue;
            drop = true;
            break;
        }
        if (!drop) kept.push_back(i);
    }
    return kept;
}

}  // namespace

// A parameter that rounds to 1 or 2 forces chords or melody; other values, NaN included, let the
// activations decide. Frames with a key at 0.4 or more count as voiced, and melody needs fewer
// than 6% of them to be polyphonic: of 50 voiced frames, 2 polyphonic ones give melody and 4 give
// chords. With no voiced frame the answer is chords.
LurraMode detect_lurra_mode(double mode, const LurraActivations& act) {
    const double r = std::isnan(mode) ? 0.0 : std::clamp(std::round(mode), -2147483648.0, 2147483647.0);
    if (r == 1.0) return LurraMode::chords;
    if (r == 2.0) return LurraMode::melody;
    constexpr std::array<int, 9> octave_like = {11, 12, 13, 18, 19, 20, 23, 24, 25};
    std::uint64_t voiced = 0, poly = 0;
    for (std::uint64_t t = 0; t < act.frames; ++t) {
        const float* f = act.note.data() + t * k_keys;
        float top = 0.0f;
        for (std::size_t k = 0; k < k_keys; ++k) top = std::max(top, std::max(f[k], 0.0f));
        if (top < 0.4f) continue;
        ++voiced;
        int lowest = -1;
        bool p = false;
        for (std::size_t k = 0; k < k_keys && !p; ++k) {
            if (f[k] < 0.4f) continue;
            if (lowest < 0) {
                lowest = int(k);
                continue;
            }
            const int d = int(k) - lowest;
            // Intervals are taken from the lowest sounding key only. A semitone, or a distance
            // within one of 12, 19 or 24, is not counted as a second voice, since overtones and
            // spill into neighbouring keys look the same.
            p = d >= 2 && std::find(octave_like.begin(), octave_like.end(), d) == octave_like.end();
        }
        poly += p;
    }
    return voiced > 0 && 0.06 * static_cast<double>(voiced) > static_cast<double>(poly) ? LurraMode::melody
                                                                                        : LurraMode::chords;
}

NoteSettings note_settings_from_params(double sensitivity, double min_ms, double join_ms, double low, double high,
                                       LurraMode mode) {
    NoteSettings s;
    const float sens = static_cast<float>(std::clamp(std::isnan(sensitivity) ? 0.0 : sensitivity, 0.0, 1.0));
    // Higher sensitivity lowers both thresholds: 0 gives 0.75 and 0.45, 0.5 gives 0.5 and 0.3, and
    // 1 gives 0.25 and 0.15.
    s.onset_threshold = 0.75f - 0.5f * sens;
    s.frame_threshold = 0.45f - 0.3f * sens;
    s.min_note_ms = static_cast<float>(min_ms);
    s.join_ms = static_cast<float>(join_ms);
    auto byte = [](double v) {
        // The clamp has to come before the cast, as converting an out-of-range double to an 8-bit
        // integer is undefined.
        return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0 : std::round(v), 0.0, 255.0));
    };
    s.low = byte(low);
    s.high = byte(high);
    if (s.low > s.high) std::swap(s.low, s.high);
    s.melody = mode == LurraMode::melody;
    return s;
}

// Takes about 10.3 ms off for every full 172 frames. The step from frame 171 to 172 therefore
// shrinks from 11.6 ms to about 1.3 ms, but time still increases, so note order survives.
double frame_to_seconds(double frame) {
    return frame * 256.0 / 22050.0 - std::floor(frame / 172.0) * 0.010326077097505668;
}

std::vector<LurraNote> extract_chord_notes(const LurraActivations& act, const NoteSettings& s) {
    const long T = static_cast<long>(act.frames);
    if (T <= 2) return {};
    const auto [lo, hi] = key_range(s);
    const long F = min_frames(s);
    std::vector<float> note = act.note, onset = act.onset;
    for (long t = 0; t < T; ++t)
        for (std::size_t k = 0; k < k_keys; ++k)
            if (k < lo || k >= hi) note[t * k_keys + k] = onset[t * k_keys + k] = 0.0f;
    auto at = [](std::vector<float>& v, long t, std::size_t k) -> float& { return v[static_cast<std::size_t>(t) * k_keys + k]; };
    if (s.infer_onsets) {
        std::vector<float> d(note.size(), 0.0f);
        float dmax = 0.0f, omax = 0.0f;
        for (long t = 0; t < T; ++t)
            for (std::size_t k = 0; k < k_keys; ++k) {
                // Taking the smaller of the one-frame and two-frame rises means a key that merely
                // recovers from a one-frame dip gets no inferred onset.
                if (t >= 2)
                    at(d, t, k) = std::max(0.0f, std::min(at(note, t, k) - at(note, t - 1, k), at(note, t, k) - at(note, t - 2, k)));
                dmax = std::max(dmax, at(d, t, k));
                omax = std::max(omax, at(onset, t, k));
            }
        // Rises are scaled so that the largest equals the strongest network onset, which lets one
        // threshold serve both. If the network gives no onset at all, omax is 0 and nothing is
        // inferred.
        if (dmax > 0.0f)
            for (std::size_t i = 0; i < onset.size(); ++i) onset[i] = std::max(onset[i], d[i] * omax / dmax);
    }
    std::vector<std::pair<long, std::size_t>> peaks;
    for (long t = 1; t + 1 < T; ++t)
        for (std::size_t k = 0; k < k_keys; ++k) {
            const float v = at(onset, t, k);
            if (v > at(onset, t - 1, k) && v > at(onset, t + 1, k) && v >= s.onset_threshold) peaks.push_back({t, k});
        }
    std::vector<float> remaining = note;
    std::vector<LurraNote> out;
    auto clear3 = [&](long t, std::size_t k) {
        at(remaining, t, k) = 0.0f;
        if (k > 0) at(remaining, t, k - 1) = 0.0f;
        if (k + 1 < k_keys) at(remaining, t, k + 1) = 0.0f;
    };
    // Peaks were collected in time order and are taken latest first. A later note clears its
    // cells, so an earlier one on the same key reads silence from there on and stops. With notes
    // at 10 to 30 and 34 to 60, going forwards would bridge the 4-frame gap and merge them.
    for (auto it = peaks.rbegin(); it != peaks.rend(); ++it) {
        const auto [st, k] = *it;
        long i = st + 1, low_run = 0;
        while (i < T - 1 && low_run < 11) {
            low_run = at(remaining, i, k) < s.frame_threshold ? low_run + 1 : 0;
            ++i;
        }
        // The trailing low frames are taken back off. For a key sounding in frames 10 to 17, the
        // walk stops at i = 29 after 11 low frames, giving an exclusive end of 18. Shorter dips
        // stay inside the note.
        const long end = i == st + 1 ? st + 1 : i - low_run;
        if (end - st > F) {
            for (long t = st; t < end; ++t) clear3(t, k);
            out.push_back({double(st), double(end), mean_at(note, st, end, k), static_cast<std::uint8_t>(21 + k)});
        }
    }
    if (s.extend_leftovers) {
        std::vector<std::pair<float, std::size_t>> left;
        for (std::size_t p = 0; p < remaining.size(); ++p)
            if (remaining[p] > s.frame_threshold) left.push_back({remaining[p], p});
        std::stable_sort(left.begin(), left.end(), [](const auto& a, const auto& b) {
            return a.first > b.first || (a.first == b.first && a.second < b.second);
        });
        for (const auto& [value, pos] : left) {
            // The value differs when an earlier, stronger seed has already cleared this cell, so
            // one sounding stretch is not grown twice.
            if (remaining[pos] != value) continue;
            remaining[pos] = 0.0f;
            const long t = static_cast<long>(pos / k_keys);
            const std::size_t k = pos % k_keys;
            long i = t + 1, run = 0, last = -1;
            while (i < T - 1 && run < 11) {
                // The level must be read before clear3 zeroes it, or every frame would look low.
                run = at(remaining, i, k) < s.frame_threshold ? run + 1 : 0;
                clear3(i, k);
                last = i++;
            }
            const long end = last < 0 ? t : last - run;
            i = t - 1, run = 0, last = -1;
            while (i > 0 && run < 11) {
                run = at(remaining, i, k) < s.frame_threshold ? run + 1 : 0;
                clear3(i, k);
                last = i--;
            }
            const long start = last < 0 ? t : last + run;
            if (end - start > F)
                out.push_back({double(start), double(end), mean_at(note, start, end, k), static_cast<std::uint8_t>(21 + k)});
        }
    }
    return out;
}

std::vector<LurraNote> extract_melody_notes(const LurraActivations& act, const NoteSettings& s) {
    const long T = static_cast<long>(act.frames);
    const auto [lo, hi] = key_range(s);
    if (T <= 2 || lo >= hi) return {};
    const long F = min_frames(s), G = std::min<long>(F, 6);
    constexpr std::size_t silence = k_keys;
    const float p = std::clamp(0.7f * s.frame_threshold, 0.01f, 0.99f);
    // Silence has a fixed price per frame. At a frame threshold of 0.3, p is 0.21 and the cost
    // about 1.56, so a key must exceed 0.21 to be cheaper than silence.
    const float silence_cost = -std::log(p);
    auto key_cost = [&](long t, std::size_t k) {
        if (k < lo || k >= hi) return 1e9f;
        return -std::log(std::max(act.note[static_cast<std::size_t>(t) * k_keys + k], 0.0001f));
    };
    std::vector<std::uint8_t> back(static_cast<std::size_t>(T) * (k_keys + 1));
    std::array<float, k_keys + 1> cost{}, next{};
    for (std::size_t k = 0; k < k_keys; ++k) cost[k] = key_cost(0, k);
    cost[silence] = silence_cost;
    const float inf = std::numeric_limits<float>::infinity();
    for (long t = 1; t < T; ++t) {
        std::size_t h = 0;
        for (std::size_t k = 1; k < k_keys; ++k)
            if (cost[k] < cost[h]) h = k;
        const float o = cost[h], z = cost[silence];
        std::uint8_t* bp = back.data() + static_cast<std::size_t>(t) * (k_keys + 1);
        for (std::size_t k = 0; k < k_keys; ++k) {
            const float b = 1.0f - 0.9f * std::clamp(act.onset[static_cast<std::size_t>(t) * k_keys + k], 0.0f, 1.0f);
            const float stay = cost[k];
            // Only the cheapest key h needs considering as the source of a jump, which keeps a
            // frame linear in the number of keys. An onset of 1 cuts b to 0.1, so a jump costs 1.6
            // instead of 16 and leaving silence 0.3 instead of 3. This holds the path on its key
            // unless an onset supports the change.
            const float jump = k == h ? inf : o + 16.0f * b;
            const float from_silence = z + 3.0f * b;
            const float best = std::min(jump, stay);
            next[k] = std::min(from_silence, best) + key_cost(t, k);
            bp[k] = from_silence < best ? std::uint8_t(silence) : jump < stay ? std::uint8_t(h) : std::uint8_t(k);
        }
        next[silence] = std::min(o + 3.0f, z) + silence_cost;
        bp[silence] = o + 3.0f < z ? std::uint8_t(h) : std::uint8_t(silence);
        cost = next;
    }
    std::size_t state = 0;
    for (std::size_t k = 1; k <= k_keys; ++k)
        if (cost[k] < cost[state]) state = k;
    std::vector<std::uint8_t> path(static_cast<std::size_t>(T));
    for (long t = T - 1; t >= 0; --t) {
        path[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(state);
        // Walks the back pointers from the cheapest final state. Row 0 was never filled, but the
        // state it yields is not used.
        state = back[static_cast<std::size_t>(t) * (k_keys + 1) + state];
    }
    auto onset = [&](long t, std::size_t k) { return act.onset[static_cast<std::size_t>(t) * k_keys + k]; };
    std::vector<LurraNote> out;
    auto add = [&](long a, long b, std::size_t k) {
        if (b - a > F) out.push_back({double(a), double(b), mean_at(act.note, a, b, k), static_cast<std::uint8_t>(21 + k)});
    };
    for (long t = 0; t < T;) {
        const std::size_t k = path[static_cast<std::size_t>(t)];
        long run_end = t;
        while (run_end < T && path[static_cast<std::size_t>(run_end)] == k) ++run_end;
        if (k != silence) {
            long seg = t;
            // A held key is split where its onset has a strict peak over the threshold, away from
            // both ends of the run and more than G frames after the last cut. This separates
            // repeated notes of one pitch, which the path alone sees as one.
            for (long m = t + 3; m < run_end - 2 && m + 1 < T; ++m) {
                const float v = onset(m, k);
                if (v >= s.onset_threshold && v > onset(m - 1, k) && v > onset(m + 1, k) && m - seg > G) {
                    add(seg, m, k);
                    seg = m;
                }
            }
            add(seg, run_end, k);
        }
        t = run_end;
    }
    return out;
}

std::vector<LurraNote> frames_to_notes(const LurraActivations& act, const NoteSettings& s) {
    std::vector<LurraNote> notes;
    if (s.melody) {
        notes = extract_melody_notes(act, s);
    } else {
        notes = extract_chord_notes(act, s);
        if (s.drop_harmonics) notes = drop_harmonics(notes);
    }
    for (LurraNote& n : notes) {
        n.start = frame_to_seconds(n.start);
        n.end = frame_to_seconds(n.end);
    }
    std::stable_sort(notes.begin(), notes.end(), [](const LurraNote& a, const LurraNote& b) {
        if (a.start < b.start) return true;
        if (b.start < a.start) return false;
        return a.pitch < b.pitch;
    });
    if (s.join_ms > 0.0f) {
        const double gap = static_cast<double>(s.join_ms) / 1000.0;
        std::array<long, 128> last;
        last.fill(-1);
        std::vector<LurraNote> kept;
        for (const LurraNote& n : notes) {
            // Holds an index into kept rather than a pointer, because push_back may move the
            // elements. Overlapping notes of a pitch have a negative gap and so join as well.
            long& l = last[n.pitch & 127];
            if (l >= 0 && n.start - kept[static_cast<std::size_t>(l)].end <= gap) {
                LurraNote& k = kept[static_cast<std::size_t>(l)];
                k.end = std::max(k.end, n.end);
                k.amplitude = std::max(k.amplitude, n.amplitude);
                continue;
            }
            l = static_cast<long>(kept.size());
            kept.push_back(n);
        }
        notes = std::move(kept);
    }
    return notes;
}

LurraNotesResult notes_from_params(const LurraActivations& act, const ParamMap& params) {
    ParamMap p = default_param_map("lurra");
    for (const auto& [key, value] : params) p[key] = value;
    LurraNotesResult r;
    r.mode = detect_lurra_mode(p["mode"], act);
    r.notes = frames_to_notes(act, note_settings_from_params(p["sensitivity"], p["min_ms"], p["join_ms"], p["low"],
                                                             p["high"], r.mode));
    return r;
}

}  // namespace quelvor::lurra
