/*
 * Turns a mono signal into a short list of timed, pitched slices. find_cuts rejects empty input
 * and unusable sample rates, then computes one smoothed pitch value per 256-sample hop; cuts_of
 * uses that track both to find note boundaries and to give each cut its pitch. Segments from
 * notes, transients or a grid are half-open sample ranges that then pass the same steps in order:
 * length and loudness filter, cap by score, start alignment, conversion to seconds. Note cutting
 * falls back to transients when it finds fewer than three notes.
 */
#include "dsp/pelk/mod/find_cuts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "services/analysis/onsets.h"

namespace quelvor {

namespace {

using i64 = std::int64_t;

struct Segment {
    i64 start = 0;
    i64 end = 0;  // exclusive
};

// Durations become sample counts in 32-bit float, truncated.
i64 samples_of(float seconds, float sr) { return static_cast<i64>(seconds * sr); }

// Fractional MIDI note number: 440 Hz gives 69, 220 Hz gives 57. Needs hz > 0, so callers test the
// track value first, where 0 marks a frame without pitch.
float note_of(float hz) { return 12.0f * std::log2(hz / 440.0f) + 69.0f; }

// The squared-difference sums of one frame for lags 1..lmax; `d` holds at
// least lmax + 4 values. Four lags share one vector and eight rows of j are
// added per pass while the sums stay in registers; every lag still adds its
// terms in order j = 0, 1, ..., half - 1, so the sums equal the plain loop's.
using lanes4 = float __attribute__((vector_size(16)));

// Reads x up to index half - 1 + lmax. raw_pitch_track keeps lmax at half - 1 or less, so the
// furthest read stays inside the frame.
void difference(const float* x, std::size_t half, std::size_t lmax, float* d) {
    std::fill(d, d + lmax + 4, 0.0f);
    std::size_t j = 0;
    for (; j + 8 <= half; j += 8) {
        const float* y = x + j;
        const float x0 = x[j], x1 = x[j + 1], x2 = x[j + 2], x3 = x[j + 3];
        const float x4 = x[j + 4], x5 = x[j + 5], x6 = x[j + 6], x7 = x[j + 7];
        std::size_t tau = 1;
        // One vector covers lags tau to tau + 3, so tau + 3 may not pass lmax. With lmax = 10 this
        // handles lags 1-4 and 5-8 and leaves 9 and 10 to the scalar loop.
        for (; tau + 4 <= lmax + 1; tau += 4) {
            lanes4 acc, v, t;
            // Copied with memcpy because these addresses need not be 16-byte aligned; tau starts
            // at 1.
            std::memcpy(&acc, d + tau, sizeof acc);
            const float* p = y + tau;
            std::memcpy(&v, p, sizeof v); t = x0 - v; acc += t * t;
            std::memcpy(&v, p + 1, sizeof v); t = x1 - v; acc += t * t;
            std::memcpy(&v, p + 2, sizeof v); t = x2 - v; acc += t * t;
            std::memcpy(&v, p + 3, sizeof v); t = x3 - v; acc += t * t;
            std::memcpy(&v, p + 4, sizeof v); t = x4 - v; acc += t * t;
            std::memcpy(&v, p + 5, sizeof v); t = x5 - v; acc += t * t;
            std::memcpy(&v, p + 6, sizeof v); t = x6 - v; acc += t * t;
            std::memcpy(&v, p + 7, sizeof v); t = x7 - v; acc += t * t;
            std::memcpy(d + tau, &acc, sizeof acc);
        }
        for (; tau <= lmax; ++tau) {
            float acc = d[tau];
            for (std::size_t k = 0; k < 8; ++k) {
                const float diff = x[j + k] - y[tau + k];
                acc += diff * diff;
            }
            d[tau] = acc;
        }
    }
    for (; j < half; ++j)
        for (std::size_t tau = 1; tau <= lmax; ++tau) {
            const float diff = x[j] - x[j + tau];
            d[tau] += diff * diff;
        }
}

std::vector<float> raw_pitch_track(std::span<const float> x, float sr) {
    const std::size_t n = x.size();
    std::vector<float> track;
    if (n < 2) return track;
    // An input shorter than 2048 samples is measured as one frame of its own length. Samples after
    // the last full frame add no entry, so the track holds (n - w) / 256 + 1 values.
    const std::size_t w = std::min<std::size_t>(n, 2048);
    const std::size_t half = w / 2;
    // The lags span about 65 to 1100 Hz, 738 down to 43 samples at 48 kHz. The half-frame limit
    // keeps difference() inside the frame.
    const i64 lmax = std::min<i64>(static_cast<i64>(sr / 65.0f), static_cast<i64>(half) - 1);
    const i64 lmin = std::max<i64>(static_cast<i64>(sr / 1100.0f), 2);
    std::vector<float> d(static_cast<std::size_t>(std::max<i64>(lmax, 0)) + 5);
    std::vector<float> dn(d.size());
    for (std::size_t k = 0; k * k_cut_hop + w <= n; ++k) {
        const float* f = x.data() + k * k_cut_hop;
        float pitch = 0.0f;
        double energy = 0.0;
        for (std::size_t i = 0; i < w; ++i) energy += static_cast<double>(f[i]) * f[i];
        if (energy / static_cast<double>(w) >= 1e-6 && lmax > lmin) {
            const auto lm = static_cast<std::size_t>(lmax);
            difference(f, half, lm, d.data());
            dn[0] = 1.0f;
            float sum = 0.0f;
            // Dividing by the running mean of the differences lifts the small lags towards 1, so
            // their near-zero differences are not taken for a period. The sum has to start at lag
            // 1 even though the search starts at lmin.
            for (std::size_t tau = 1; tau <= lm; ++tau) {
                sum += d[tau];
                dn[tau] = sum == 0.0f ? 1.0f : d[tau] * static_cast<float>(tau) / sum;
            }
            // Takes the first lag under 0.15 rather than the deepest, since multiples of the
            // period dip as well, then walks down to the bottom of that dip. The negated test also
            // steps over NaN.
            auto tau = static_cast<std::size_t>(lmin);
            while (tau < lm && !(dn[tau] < 0.15f)) ++tau;
            if (tau < lm) {
                while (tau + 1 < lm && dn[tau + 1] < dn[tau]) ++tau;
                // A parabola through the three points refines the lag. With a = 0.12, b = 0.02, c
                // = 0.08, den is 0.16 and the shift 0.125, towards the lower neighbour. tau < lm
                // keeps tau + 1 a computed entry.
                const float a = dn[tau - 1], b = dn[tau], c = dn[tau + 1];
                const float den = a - 2.0f * b + c;
                float shift = std::fabs(den) > 1e-9f ? 0.5f * (a - c) / den : 0.0f;
                shift = std::clamp(shift, -1.0f, 1.0f);
                pitch = sr / (static_cast<float>(tau) + shift);
            }
        }
        track.push_back(pitch);
    }
    return track;
}

std::vector<Segment> note_segments(const std::vector<float>& track, float sr) {
    NoteMeasureContext mc;
    // 3360 samples at 48 kHz make 13 frames; low rates still get 3.
    mc.min_frames = static_cast<std::size_t>(std::max<i64>(samples_of(0.07f, sr) / k_cut_hop, 3));
    mc.hop = k_cut_hop;
    mc.sample_rate = sr;
    std::vector<NoteMeasure> measures;
    std::optional<NoteSegment> run;
    auto close = [&] {
        if (run) measure_note_segment(mc, std::move(run), measures);
        // A moved-from optional still holds a value, so without the reset the next frame would
        // join the closed run.
        run.reset();
    };
    for (std::size_t k = 0; k < track.size(); ++k) {
        if (!(track[k] > 0.0f)) {
            close();
            continue;
        }
        const float m = note_of(track[k]);
        if (run) {
            const auto& p = run->pitches;
            // Comparing with the mean of the last 12 frames, not the whole run, lets a note drift
            // slowly without being split. A mean of 60.0 accepts 60.7 and rejects 60.9.
            const std::size_t from = p.size() > 12 ? p.size() - 12 : 0;
            float mean = 0.0f;
            for (std::size_t i = from; i < p.size(); ++i) mean += p[i];
            mean /= static_cast<float>(p.size() - from);
            if (std::fabs(m - mean) < 0.8f) {
                run->pitches.push_back(m);
                continue;
            }
            close();
        }
        // The frame that ended the previous run is the first of the new one, so a run is never
        // empty and the mean above never divides by zero.
        run = NoteSegment{k, {m}};
    }
    // A note still sounding at the end of the track has no later frame to close it.
    close();
    std::vector<Segment> out;
    for (const auto& nm : measures)
        out.push_back({static_cast<i64>(nm.start_sample), static_cast<i64>(nm.end_sample)});
    return out;
}

std::vector<Segment> transient_segments(std::span<const float> x, float sr, float peak) {
    const i64 n = static_cast<i64>(x.size());
    std::vector<i64> onsets;
    for (auto o : detect_onsets(x, sr)) onsets.push_back(static_cast<i64>(o));
    // Sound that begins well before the first onset, or without one, would otherwise belong to no
    // segment. The inserted sample may equal or follow the first onset; the limit check below then
    // drops it.
    if (onsets.empty() || onsets.front() > samples_of(0.05f, sr)) {
        for (i64 i = 0; i < n; ++i)
            if (std::fabs(x[static_cast<std::size_t>(i)]) > 0.03f * peak) {
                onsets.insert(onsets.begin(), i);
                break;
            }
    }
    std::vector<Segment> out;
    for (std::size_t k = 0; k < onsets.size(); ++k) {
        const i64 o = onsets[k];
        const i64 limit = k + 1 < onsets.size() ? onsets[k + 1] : n;
        // A boundary at or before its onset (out-of-order onsets) gives no segment.
        if (limit <= o) continue;
        // Trims the quiet tail: the segment ends 512 samples after the last sample above 0.56 % of
        // the peak, but not past the next onset.
        i64 last = o;
        for (i64 i = limit - 1; i >= o; --i)
            if (std::fabs(x[static_cast<std::size_t>(i)]) > 0.0056f * peak) {
                last = i;
                break;
            }
        out.push_back({o, std::min(last + 512, limit)});
    }
    return out;
}

std::vector<Segment> grid_segments(i64 n, float sr, const CutMethod& m) {
    const double g = std::isfinite(m.grid_beats) ? std::max(m.grid_beats, 0.0625) : 0.0625;
    const double t = std::isfinite(m.bpm) ? std::max(m.bpm, 20.0) : 20.0;
    // Half a beat at 120 bpm and 48 kHz is 48000 * 0.5 * 60 / 120 = 12000 samples. The 30 ms floor
    // bounds the number of cells.
    const i64 step = std::max(samples_of(0.03f, sr), static_cast<i64>(static_cast<double>(sr) * g * 60.0 / t));
    std::vector<Segment> out;
    // At very low sample rates both terms can truncate to 0, and the loop would not advance.
    if (step <= 0) return out;
    for (i64 s = 0; s < n; s += step) out.push_back({s, std::min(s + step, n)});
    return out;
}

double rms_of(std::span<const float> x, const Segment& s) {
    double sum = 0.0;
    for (i64 i = s.start; i < s.end; ++i) sum += static_cast<double>(x[static_cast<std::size_t>(i)]) * x[static_cast<std::size_t>(i)];
    return s.end > s.start ? std::sqrt(sum / static_cast<double>(s.end - s.start)) : 0.0;
}

// Nearest rising zero crossing within 2 ms of start, or start itself if there is none. The search
// begins at 1 because it reads the sample before u.
i64 aligned_start(std::span<const float> x, i64 start, float sr) {
    const i64 n = static_cast<i64>(x.size());
    const i64 d = samples_of(0.002f, sr);
    i64 best = -1;
    for (i64 u = std::max<i64>(start - d, 1); u < std::min(start + d, n); ++u) {
        if (!(x[static_cast<std::size_t>(u - 1)] <= 0.0f && 0.0f < x[static_cast<std::size_t>(u)])) continue;
        // Ascending, so the earlier of two at the same distance is kept.
        if (best < 0 || std::llabs(u - start) < std::llabs(best - start)) best = u;
    }
    return best < 0 ? start : best;
}

std::optional<float> cut_pitch(const std::vector<float>& track, i64 start, i64 end) {
    const auto a = static_cast<std::size_t>(start) / k_cut_hop;
    const std::size_t b = std::min(static_cast<std::size_t>(end) / k_cut_hop, track.size());
    std::vector<float> notes;
    for (std::size_t k = a; k < b; ++k)
        if (track[k] > 0.0f) notes.push_back(note_of(track[k]));
    const std::size_t v = notes.size();
    // Needs three pitched frames and 30 % of the cut's frames: 12 of 40 pass, 11 do not. The v < 3
    // test must come first, because b - a wraps when the cut starts beyond the end of the track.
    if (v < 3 || 10 * v < 3 * (b - a)) return std::nullopt;
    std::sort(notes.begin(), notes.end());
    return notes[v / 2];
}

std::vector<Slice> cuts_of(std::span<const float> x, float sr, const std::vector<float>& track, CutMethod::Kind kind,
                           const CutMethod& method, std::size_t cap) {
    const i64 n = static_cast<i64>(x.size());
    // The floor keeps the relative thresholds above zero for a silent input.
    float peak = 1e-6f;
    for (float v : x) peak = std::max(peak, std::fabs(v));

    std::vector<Segment> segs;
    if (kind == CutMethod::notes) {
        const auto notes = note_segments(track, sr);
        if (notes.size() < 3) return cuts_of(x, sr, track, CutMethod::transients, method, cap);
        std::vector<i64> onsets;
        for (auto o : detect_onsets(x, sr)) onsets.push_back(static_cast<i64>(o));
        const i64 before = samples_of(0.12f, sr), after = samples_of(0.02f, sr);
        const i64 lead = samples_of(0.03f, sr), tail = samples_of(0.05f, sr);
        for (const auto& ns : notes) {
            // The last listed onset from 120 ms before to 20 ms after the measured start wins;
            // without one the cut starts 30 ms early.
            std::optional<i64> hit;
            for (i64 o : onsets)
                if (ns.start - before <= o && o <= ns.start + after) hit = o;
            i64 t = hit ? *hit : std::max<i64>(ns.start - lead, 0);
            // Lead and tail can overlap the previous segment: a start at 17760 moves to 19680 if
            // that one ends there. Nothing is added when no length remains.
            if (!segs.empty() && t < segs.back().end) t = segs.back().end;
            const i64 end = std::min(ns.end + tail, n);
            if (end > t) segs.push_back({t, end});
        }
    } else if (kind == CutMethod::transients) {
        segs = transient_segments(x, sr, peak);
    } else {
        segs = grid_segments(n, sr, method);
    }

    const i64 min_len = samples_of(0.06f, sr);
    std::vector<std::pair<Segment, float>> kept;  // with its RMS
    for (const auto& s : segs) {
        const auto rms = static_cast<float>(rms_of(x, s));
        if (s.end - s.start > min_len && rms > 0.01f * peak) kept.push_back({s, rms});
    }
    if (cap == 0) cap = 1;
    if (kept.size() > cap) {
        auto score = [](const std::pair<Segment, float>& p) {
            // sqrt(length) * RMS is the root of the segment's summed squares, so four times the
            // length counts as much as twice the level.
            return std::sqrt(static_cast<float>(p.first.end - p.first.start)) * p.second;
        };
        std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) { return score(a) > score(b); });
        kept.resize(cap);
        // Back to time order, which find_cuts promises its callers.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
    }

    std::vector<Slice> out;
    for (const auto& [s, rms] : kept) {
        // Aligned after filtering and capping, so those judge the unshifted segment. The end is
        // left where it is.
        const i64 start = aligned_start(x, s.start, sr);
        Slice c;
        c.pitch = cut_pitch(track, start, s.end);
        c.s = static_cast<double>(start) / static_cast<double>(sr);
        c.e = static_cast<double>(s.end) / static_cast<double>(sr);
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace

std::vector<float> cut_pitch_track(std::span<const float> x, float sample_rate) {
    const std::vector<float> raw = raw_pitch_track(x, sample_rate);
    std::vector<float> track = raw;
    // Reads raw and writes track, so one smoothed value does not feed the next. A lone pitched
    // frame between two zeros becomes 0; 220, 440, 221 gives 221. The first and last frames stay
    // as measured.
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        if (!(raw[i] > 0.0f)) continue;
        float m[3] = {raw[i - 1], raw[i], raw[i + 1]};
        std::sort(m, m + 3);
        track[i] = m[1];
    }
    return track;
}

std::vector<Slice> find_cuts(std::span<const float> x, float sample_rate, const CutMethod& method, std::size_t cap) {
    // The negated comparison also rejects a NaN rate.
    if (x.empty() || !(sample_rate > 0.0f) || !std::isfinite(sample_rate)) return {};
    const std::vector<float> track = cut_pitch_track(x, sample_rate);
    return cuts_of(x, sample_rate, track, method.kind, method, cap);
}

}  // namespace quelvor
