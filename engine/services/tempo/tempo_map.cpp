/*
 * Turns a song's tempo points and meter changes into ordered segments and sections, converts
 * between seconds and beats over them, and finds the next metronome tick. build_tempo_map cleans
 * the input and adds up each segment's start time; the conversions find their segment by binary
 * search and so rely on that order. Inside a ramp the tempo is linear in beats, not in time, which
 * gives a logarithm one way and an exponential the other. The build and both conversions must keep
 * to the same curve, or times would jump where segments meet.
 */
#include "services/tempo/tempo_map.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvor {
namespace {

constexpr double k_eps = 1e-9;

double sanitise_bpm(double bpm) {
    // Tested before the clamp, which would let a NaN through. The lower bound of 20 also keeps
    // later divisions by the tempo away from zero.
    if (!std::isfinite(bpm)) return 120.0;
    return std::clamp(bpm, 20.0, 999.0);
}

std::uint32_t clamp_meter(std::uint32_t v) { return v == 0 ? 1 : std::min<std::uint32_t>(v, 64); }

// Guards every division by the slope: an endless last segment or two equal tempos would make it
// zero.
bool ramps(const TempoSegment& s) {
    return std::isfinite(s.length_beats) && std::abs(s.end_bpm - s.start_bpm) > k_eps;
}

// Index of the last element whose key is at or below x; the first when none.
template <class T, class Key>
std::size_t last_at_or_below(std::span<const T> items, double x, Key key) noexcept {
    // Items must be sorted by key and not empty, since an empty span also gives 0. With keys 0, 4,
    // 8 and x = 5, lo moves to 1, hi to 2, and the answer is 1.
    std::size_t lo = 0, hi = items.size();  // answer in [lo, hi)
    while (hi - lo > 1) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (key(items[mid]) <= x) lo = mid;
        else hi = mid;
    }
    return lo;
}

const TempoSegment* segment_by_seconds(std::span<const TempoSegment> segments, double seconds) noexcept {
    if (segments.empty()) return nullptr;
    return &segments[last_at_or_below(segments, seconds, [](const TempoSegment& s) { return s.start_seconds; })];
}

// Beats elapsed x seconds into a ramping segment, capped at its length.
double ramp_beats(const TempoSegment& s, double x) noexcept {
    // Only for segments where ramps() holds. From 60 to 120 bpm over 4 beats the slope is 15 bpm
    // per beat; after 2.77 s the exponential is 2, giving 60 * 1 / 15 = 4 beats.
    double g = (s.end_bpm - s.start_bpm) / s.length_beats;
    return std::min(s.start_bpm * (std::exp(x * g / 60.0) - 1.0) / g, s.length_beats);
}

}  // namespace

TempoMap build_tempo_map(const SongTiming& timing) {
    TempoMap map;

    std::vector<TempoPoint> points;
    for (const TempoPoint& p : timing.tempo_points)
        if (std::isfinite(p.beat) && p.beat >= 0.0) points.push_back(p);
    // Stable, so of several points at one beat the first given is the one kept below.
    std::stable_sort(points.begin(), points.end(),
                     [](const TempoPoint& a, const TempoPoint& b) { return a.beat < b.beat; });
    std::vector<TempoPoint> kept;
    for (const TempoPoint& p : points)
        if (kept.empty() || std::abs(p.beat - kept.back().beat) > k_eps) kept.push_back(p);
    // The first segment has to start at beat 0; a song whose first point is at beat 2 gets two
    // beats of the default tempo.
    if (kept.empty() || kept.front().beat > k_eps)
        kept.insert(kept.begin(), TempoPoint{0.0, timing.default_bpm, false});

    double h = 0.0;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        TempoSegment s;
        s.start_beat = kept[i].beat;
        s.start_seconds = h;
        s.start_bpm = sanitise_bpm(kept[i].bpm);
        if (i + 1 < kept.size()) {
            s.length_beats = kept[i + 1].beat - kept[i].beat;
            s.end_bpm = kept[i].ramp ? sanitise_bpm(kept[i + 1].bpm) : s.start_bpm;
        } else {
            s.length_beats = std::numeric_limits<double>::infinity();
            s.end_bpm = s.start_bpm;
        }
        if (std::isfinite(s.length_beats)) {
            if (s.length_beats > 0.0 && std::abs(s.end_bpm - s.start_bpm) > k_eps) {
                double g = (s.end_bpm - s.start_bpm) / s.length_beats;
                // The ramp from 60 to 120 bpm over 4 beats takes 4 * ln 2 = 2.77 s, against 4 s at
                // a steady 60.
                h += (60.0 / g) * std::log((s.length_beats * g + s.start_bpm) / s.start_bpm);
            } else {
                h += s.length_beats * 60.0 / s.start_bpm;
            }
        }
        map.segments.push_back(s);
    }

    std::vector<MeterChange> changes;
    for (const MeterChange& c : timing.meter_changes)
        if (c.bar != 0) changes.push_back(c);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const MeterChange& a, const MeterChange& b) { return a.bar < b.bar; });
    map.meters.push_back(
        MeterSection{0, 0.0, clamp_meter(timing.default_numerator), clamp_meter(timing.default_denominator)});
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (i > 0 && changes[i].bar == changes[i - 1].bar) continue;  // the first at a bar wins
        std::uint32_t num = clamp_meter(changes[i].numerator), den = clamp_meter(changes[i].denominator);
        // Refers into the vector, so it must not be used after the push_back below.
        const MeterSection& last = map.meters.back();
        if (num == last.numerator && den == last.denominator) continue;
        // Beats are quarter notes: two bars of 6/8 are 2 * 6 * 4 / 8 = 6 beats.
        double start = last.start_beat + static_cast<double>(changes[i].bar - last.bar) * last.numerator * 4.0 /
                                             static_cast<double>(last.denominator);
        map.meters.push_back(MeterSection{changes[i].bar, start, num, den});
    }
    return map;
}

double seconds_to_beats(std::span<const TempoSegment> segments, double seconds) noexcept {
    const TempoSegment* s = segment_by_seconds(segments, seconds);
    if (!s) return seconds * 2.0;  // no map: the default 120 bpm
    double x = seconds - s->start_seconds;
    // Before the first segment x is negative, and the starting tempo is carried back unchanged, as
    // beats_to_seconds does too.
    if (ramps(*s) && x > 0.0) return s->start_beat + ramp_beats(*s, x);
    return s->start_beat + x * s->start_bpm / 60.0;
}

double beats_to_seconds(std::span<const TempoSegment> segments, double beats) noexcept {
    if (segments.empty()) return beats * 0.5;
    const TempoSegment& s =
        segments[last_at_or_below(segments, beats, [](const TempoSegment& t) { return t.start_beat; })];
    double x = beats - s.start_beat;
    if (ramps(s) && x > 0.0) {
        double g = (s.end_bpm - s.start_bpm) / s.length_beats;
        return s.start_seconds + std::max(0.0, x - s.length_beats) * 60.0 / s.end_bpm +
               std::log((std::min(x, s.length_beats) * g + s.start_bpm) / s.start_bpm) * 60.0 / g;
    }
    return s.start_seconds + x * 60.0 / s.start_bpm;
}

double tempo_at_seconds(std::span<const TempoSegment> segments, double seconds) noexcept {
    const TempoSegment* s = segment_by_seconds(segments, seconds);
    if (!s) return 120.0;
    if (!ramps(*s)) return s->start_bpm;
    double x = seconds - s->start_seconds;
    double b = x > 0.0 ? ramp_beats(*s, x) : x * s->start_bpm / 60.0;
    // A share of the beats, not of the time: the 60 to 120 ramp reaches 90 bpm after 2 of 4 beats,
    // at 1.62 of its 2.77 s.
    double f = std::clamp(b / s->length_beats, 0.0, 1.0);
    return s->start_bpm + (s->end_bpm - s->start_bpm) * f;
}

MetronomeTick next_metronome_tick(const TempoMap& map, double seconds, std::uint32_t subdivision) noexcept {
    std::span<const TempoSegment> segments = map.segments;
    std::span<const MeterSection> meters = map.meters;
    MeterSection fallback;
    if (meters.empty()) meters = std::span<const MeterSection>(&fallback, 1);

    double s = static_cast<double>(std::max<std::uint32_t>(subdivision, 1));
    double c = seconds_to_beats(segments, seconds);
    std::size_t index = last_at_or_below(meters, c + k_eps, [](const MeterSection& m) { return m.start_beat; });
    const MeterSection& m = meters[index];

    double l = 4.0 / static_cast<double>(m.denominator) / s;
    // Ticks counted from the section's start. The small allowance makes a position just past a
    // tick, such as 3.00000001, still answer 3 and not 4.
    double n = std::max(std::ceil((c - m.start_beat) / l - 1e-7), 0.0);
    double u = m.start_beat + n * l;

    for (std::size_t k = index + 1; k < meters.size(); ++k) {
        if (meters[k].start_beat > m.start_beat + k_eps) {
            // A new section always opens a bar, so its start replaces a tick of the old grid that
            // reaches it.
            if (u >= meters[k].start_beat - k_eps)
                return {TickKind::Bar, beats_to_seconds(segments, meters[k].start_beat)};
            break;
        }
    }

    double per_bar = s * static_cast<double>(std::max<std::uint32_t>(m.numerator, 1));
    // Bars are tested first because each bar line is also a beat: in 4/4 with subdivision 2, tick
    // 8 is a bar, 2 a beat and 3 a subdivision.
    TickKind kind = std::fmod(n, per_bar) == 0.0 ? TickKind::Bar
                    : std::fmod(n, s) == 0.0     ? TickKind::Beat
                                                 : TickKind::Subdivision;
    return {kind, beats_to_seconds(segments, u)};
}

}  // namespace quelvor
