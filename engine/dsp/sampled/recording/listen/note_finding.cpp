/*
 * Turns a mono take into a list of single notes, and prepares takes from files for that. The level
 * envelope is cut into sounding stretches, each stretch is pitch-tracked and split where the pitch
 * moves to a new note, and the surviving pieces become notes. Repeats of the same note are then
 * folded together, and only after that are final lengths, peaks and levels measured, since folding
 * moves note ends. Stretches and the envelope count in 480-sample frames, whereas candidates and
 * notes count in samples.
 */
#include "dsp/sampled/recording/listen/note_finding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "dsp/sampled/recording/listen/take_pitch.h"
#include "files/utf8_path.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/resample.h"
#include "services/math/whole_number.h"

namespace quelvor {
namespace {

constexpr float k_longest_take_seconds = 1800.0f;
constexpr std::string_view k_too_long = "the recording is over 30 minutes; trim it to the notes";
constexpr float k_neg_inf = -std::numeric_limits<float>::infinity();

// Both ends are envelope frame indices of 10 ms; multiply by k_envelope_frame to get samples.
struct Stretch {
    std::size_t start = 0;
    std::size_t end = 0;  // exclusive
};

// Start and end are sample positions. The pitches leave out unpitched frames and outliers, so
// their count says how much steady pitch was heard and not how long the piece lasts.
struct NoteCandidate {
    std::vector<float> pitches;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string ending;
};

// Indices past the envelope are ignored, and an empty range gives minus infinity, which loses
// every comparison.
float range_max(std::span<const float> env, std::size_t from, std::size_t to) {  // [from, to)
    float best = k_neg_inf;
    for (std::size_t k = from; k < to && k < env.size(); ++k) best = std::max(best, env[k]);
    return best;
}

float range_min(std::span<const float> env, std::size_t from, std::size_t to) {
    float best = std::numeric_limits<float>::infinity();
    for (std::size_t k = from; k < to && k < env.size(); ++k) best = std::min(best, env[k]);
    return best;
}

float median(std::span<const float> values) { return percentile(values, 50.0f); }

std::int32_t round_away(double x) { return rounded_within<std::int32_t>(x, INT32_MIN, INT32_MAX, 0); }

// Rounds toward minus infinity so that octaves agree with the non-negative pitch classes used
// below: -1 divided by 12 gives octave -1 with class 11, where plain division would give 0.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
    std::int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// An empty range and pure silence both give -140 dB; the 1e-7 keeps the logarithm finite.
float peak_db_of(std::span<const float> mono, std::uint64_t start, std::uint64_t end) {
    end = std::min<std::uint64_t>(end, mono.size());
    if (start >= end) return -140.0f;
    float largest = 0.0f;
    for (std::uint64_t i = start; i < end; ++i) largest = std::max(largest, std::fabs(mono[i]));
    return float(20.0 * std::log10(double(largest) + 1e-7));
}

// Lowest value wins ties, as the listener takes the lower class or octave.
std::int32_t most_frequent(const std::vector<std::int32_t>& values) {
    // The map runs in ascending order and the comparison below is strict, so the first of several
    // equal counts is kept. An empty list gives 0.
    std::map<std::int32_t, std::size_t> counts;
    for (auto v : values) ++counts[v];
    std::int32_t best = 0;
    std::size_t best_count = 0;
    for (auto [v, n] : counts)
        if (n > best_count) best = v, best_count = n;
    return best;
}

// A stretch opens well above the gate, closes after three frames at or below it, and is also cut
// at a dip when a new attack rises out of a note that still rings. The stretches come out in order
// and never overlap, though they may touch.
std::vector<Stretch> find_stretches(std::span<const float> env, float gate) {
    const std::size_t n = env.size();
    std::vector<Stretch> out;
    std::vector<float> scratch;
    bool sounding = false;
    std::size_t s = 0, q = 0;
    float run_max = k_neg_inf;
    std::size_t covered = 0;  // run_max holds env[s .. covered)
    std::size_t i = 0;
    while (i < n) {
        if (!sounding) {
            // Opening needs 8 dB more than staying open, so a level hovering around the gate does
            // not start stretch after stretch.
            if (env[i] > gate + 8.0f) {
                s = i;
                // The start is walked back over the softer onset, at most 30 frames, and then held
                // at the end of the stretch before it.
                for (int steps = 0; s > 0 && env[s - 1] > gate && steps < 30; ++steps) --s;
                if (!out.empty() && s < out.back().end) s = out.back().end;
                sounding = true;
                q = 0;
                run_max = k_neg_inf;
                covered = s;
            }
            ++i;
            continue;
        }
        q = env[i] > gate ? 0 : q + 1;
        // The search begins at s + 1, so a cut found here always leaves at least one frame in the
        // stretch being closed.
        const std::size_t lo = std::max<std::size_t>(i >= 8 ? i - 8 : 0, s + 1);
        const float recent_min = lo > i ? env[i] : range_min(env, lo, i + 1);
        const float ahead_max = range_max(env, i, std::min(i + 4, n - 1) + 1);
        const std::size_t med_lo = std::max<std::size_t>(i >= 20 ? i - 20 : 0, s);
        scratch.assign(env.begin() + std::ptrdiff_t(med_lo), env.begin() + std::ptrdiff_t(i + 1));
        const float recent_median = median(scratch);
        // Extends the running maximum by the new frames only, including those walked back over at
        // the start, instead of scanning the stretch again.
        for (; covered <= i; ++covered) run_max = std::max(run_max, env[covered]);
        // The end is the first of the quiet frames: with frames 50, 51 and 52 quiet, q reaches 3
        // at i = 52 and the stretch ends at 50.
        if (q > 2) {
            out.push_back({s, i + 1 - q});
            sounding = false;
            ++i;
            continue;
        }
        // A new attack must stand out from the recent median as well as from the recent minimum. A
        // steady -20 dB with a short dip to -32 rises 12 dB from the dip but 0 dB over the median,
        // so it is not cut.
        if (ahead_max > gate + 6.0f && i - s >= 10 && ahead_max - recent_min >= 10.0f &&
            ahead_max - recent_median >= 6.0f && ahead_max >= run_max - 20.0f) {
            // The lowest recent frame ends one stretch and begins the next, so no sound is lost
            // between them.
            std::size_t m = lo;
            for (std::size_t k = lo; k <= i; ++k)
                if (env[k] < env[m]) m = k;
            out.push_back({s, m});
            s = m;
            q = 0;
            run_max = k_neg_inf;
            covered = s;
            // Jumps over the attack just found. This can step back by up to two frames, but the
            // ten-frame minimum above prevents a second cut straight away.
            i = m + 6;
            continue;
        }
        ++i;
    }
    // The take may end while a note still sounds, or the jump above may pass the last frame.
    if (sounding) out.push_back({s, n});
    return out;
}

// Cuts a followed stretch into steady-pitch pieces where the pitch moves to
// a new note without a break.
void split_at_legato(const std::vector<PitchFrame>& track, std::uint64_t start, std::uint64_t end,
                     const std::string& last_ending, std::vector<NoteCandidate>& out) {
    // The held list has the pitches of the current piece, and ahead is refilled with up to six
    // frames whenever a pitch strays more than 0.7 semitone from their median.
    std::vector<float> held, ahead, scratch;
    std::uint64_t candidate_start = start;
    for (std::size_t j = 0; j < track.size(); ++j) {
        const float p = track[j].pitch;
        if (std::isnan(p)) continue;
        if (held.empty() || std::fabs(p - median(held)) <= 0.7f) {
            held.push_back(p);
            continue;
        }
        ahead.clear();
        for (std::size_t k = j; k <= j + 5 && k < track.size(); ++k)
            if (!std::isnan(track[k].pitch)) ahead.push_back(track[k].pitch);
        const float d = std::fabs(median(ahead) - median(held));
        const std::int32_t octaves = round_away(d / 12.0);
        // Distances near a whole number of octaves are not taken as a new note: 12.2 is 0.2 from
        // one octave, while 7 is 5 away and may be a change.
        const bool octave = octaves != 0 && std::fabs(d - 12.0f * float(octaves)) < 0.5f;
        const auto [lo, hi] = std::minmax_element(ahead.begin(), ahead.end());
        // One stray frame is not enough; at least five of the six frames must be pitched and lie
        // within half a semitone of each other.
        const bool change = ahead.size() >= 5 && d > 0.8f && *hi - *lo < 0.5f && !octave;
        if (change && held.size() >= 5) {
            out.push_back({held, candidate_start, track[j].position, "legato"});
            // The old piece ends on the very sample where the new one starts.
            candidate_start = track[j].position;
            held.assign(1, p);
        } else if (change || (held.size() < 5 && ahead.size() >= 4)) {
            // Fewer than five held pitches are taken as an unsettled onset and replaced once the
            // following frames are steady. The candidate's start stays put, so the onset remains
            // part of the note. At least four entries are present here, so skipping the first is
            // valid.
            const auto [lo2, hi2] = std::minmax_element(ahead.begin() + 1, ahead.end());
            if (*hi2 - *lo2 < 0.5f) held.assign(1, p);
        }
    }
    // The last piece is handed over however short it is; the caller drops pieces that are too
    // brief.
    out.push_back({held, candidate_start, end, last_ending});
}

// Each note is compared with the last one kept, which may already have absorbed several repeats.
// The input notes are moved out, so the fresh list is used up afterwards.
void fold_repeats(std::vector<HeardNote>& fresh, std::vector<HeardNote>& output) {
    for (auto& n : fresh) {
        if (!output.empty()) {
            HeardNote& h = output.back();
            const float gap = (float(n.start) - float(h.end)) / float(k_take_rate);
            if (n.note == h.note && gap < 0.15f) {
                // Counts as struck again either by a fast rise with a peak less than 12 dB under
                // the earlier one, or by a rise of 25 dB that comes within 2 dB of it.
                const bool reattack = (n.attack_db >= 10.0f && n.peak_db > h.peak_db - 12.0f) ||
                                      (n.rise_db >= 25.0f && n.peak_db >= h.peak_db - 2.0f);
                const float dt = (float(n.start) - float(h.last_start)) / float(k_take_rate);
                // Regular means that the spacing of onsets repeats: after an interval of 0.30 s,
                // one of 0.32 s differs by 0.02, under 15 percent of 0.32. A first repeat has no
                // interval and cannot be regular.
                const bool regular = dt < 0.9f && h.interval && std::fabs(dt - *h.interval) < 0.15f * dt;
                // A repeat without a new attack is folded as part of the same sound. One with an
                // attack is folded only if it is over 1 dB weaker than the last or falls in a
                // regular rhythm, and the note is then marked as reattacking.
                bool fold = true;
                bool reattacks = h.reattacks;
                if (reattack && n.peak_db < h.peak_db - 12.0f) {
                    reattacks = h.reattacks || regular || n.peak_db < h.last_peak_db - 1.0f;
                } else if (reattack) {
                    if (n.peak_db < h.last_peak_db - 1.0f || regular) reattacks = true;
                    else fold = false;
                }
                if (fold) {
                    // Start and peak_db stay those of the first strike, while the last_ fields
                    // follow the newest repeat, so a fading series is compared step by step.
                    h.end = n.end;
                    h.ending = n.ending;
                    h.last_peak_db = n.peak_db;
                    h.interval = dt;
                    h.last_start = n.start;
                    h.reattacks = reattacks;
                    continue;
                }
                h.interval = dt;
                h.last_start = n.start;
            }
        }
        // A note that stands by itself begins a new history, with no interval until something is
        // folded into it.
        n.interval.reset();
        n.last_start = n.start;
        n.last_peak_db = n.peak_db;
        output.push_back(std::move(n));
    }
}

}  // namespace

// The comparison is strict, so exactly 30 minutes is accepted.
bool take_over_limit(std::uint64_t frames) { return float(frames) / float(k_take_rate) > k_longest_take_seconds; }

Result<AudioChannels> take_form(AudioChannels channels, double rate, const std::string& path_text) {
    if (channels.empty() || channels[0].empty()) return fail(path_text + " has no audio");
    // Resampling comes before the length check because the limit is counted in frames at
    // k_take_rate.
    channels = resample_to_rate(std::move(channels), rate, k_take_rate);
    if (channels.size() > 2) channels.resize(2);
    if (channels.size() == 2) {
        // Only the common length is compared, so two channels that agree up to the end of the
        // shorter one become mono with the first channel's length.
        const std::size_t n = std::min(channels[0].size(), channels[1].size());
        bool same = true;
        for (std::size_t i = 0; i < n && same; ++i) same = std::fabs(channels[0][i] - channels[1][i]) < 1e-5f;
        if (same) channels.resize(1);
    }
    if (take_over_limit(channels[0].size())) return fail(std::string(k_too_long));
    return channels;
}

Result<AudioChannels> load_take_audio(const std::filesystem::path& path) {
    // The decoder stops a little past 30 minutes, so a long file is never held whole.
    auto decoded = decode_audio_file(path, k_decode_frame_limit, double(k_longest_take_seconds) + 2.0);
    if (!decoded) {
        // The decoder's refusal is recognised by its opening words and replaced, so a long file
        // gives the same message whether the decoder or take_form stops it. Rewording the
        // decoder's message would break this match.
        if (decoded.error().starts_with("the audio is longer than")) return fail(std::string(k_too_long));
        return fail(decoded.error());
    }
    return take_form(std::move(decoded->channels), decoded->sample_rate, platform::path_to_utf8(path));
}

std::vector<float> mix_to_mono(const AudioChannels& channels) {
    if (channels.empty()) return {};
    if (channels.size() == 1) return channels[0];
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    std::vector<float> mono(n);
    // Dividing by the channel count keeps the mix within the range of its inputs.
    const float count = float(channels.size());
    for (std::size_t i = 0; i < n; ++i) {
        float sum = 0.0f;
        for (const auto& c : channels) sum += c[i];
        mono[i] = sum / count;
    }
    return mono;
}

std::vector<float> level_envelope(std::span<const float> samples) {
    const std::size_t frames = samples.size() / k_envelope_frame;
    // The additional entry stays 0, so the last frame can be averaged with a following one; a
    // steady tone therefore reads 3 dB low in its final frame.
    std::vector<double> ms(frames + 1, 0.0);
    for (std::size_t k = 0; k < frames; ++k) {
        double sum = 0.0;
        for (std::size_t i = 0; i < k_envelope_frame; ++i) {
            const double x = samples[k * k_envelope_frame + i];
            sum += x * x;
        }
        ms[k] = sum / double(k_envelope_frame);
    }
    std::vector<float> env(frames);
    // Averaging in the next frame lets a sudden onset show one frame early. The 1e-14 puts silence
    // at -140 dB.
    for (std::size_t k = 0; k < frames; ++k) env[k] = float(10.0 * std::log10((ms[k] + ms[k + 1]) * 0.5 + 1e-14));
    return env;
}

// Interpolates between neighbours in a sorted copy: five values at p = 90 have rank 3.6, which
// gives 0.4 of the fourth value plus 0.6 of the fifth.
float percentile(std::span<const float> values, float p) {
    if (values.empty()) return 0.0f;
    std::vector<float> v(values.begin(), values.end());
    std::sort(v.begin(), v.end());
    const float x = std::min(p / 100.0f, 1.0f);
    const float r = float(v.size() - 1) * x;
    const std::size_t i = std::size_t(std::floor(r));
    const float f = r - float(i);
    return i + 1 < v.size() ? (1.0f - f) * v[i] + f * v[i + 1] : v[i];
}

Listening find_single_notes(std::span<const float> mono) {
    Listening result;
    const std::uint64_t length = mono.size();
    const std::vector<float> env = level_envelope(mono);
    const std::size_t n_frames = env.size();
    // From here on there are at least 12 frames, which the index arithmetic with n_frames - 1
    // relies on.
    if (n_frames < 12) return result;
    const float floor = percentile(env, 5.0f);
    const float peak = *std::max_element(env.begin(), env.end());
    // The louder requirement wins: a floor of -70 dB and a peak of -10 dB give max(-58, -65) =
    // -58, while digital silence as the floor gives -65.
    const float gate = std::max(floor + 12.0f, peak - 55.0f);

    const std::vector<Stretch> stretches = find_stretches(env, gate);
    PitchContext context;
    std::vector<HeardNote> fresh;
    std::optional<Stretch> previous;
    float previous_c = 0.0f;
    for (const Stretch& st : stretches) {
        if (st.end - st.start < 12) continue;
        const float c = range_max(env, st.start, st.end);
        if (c < peak - 45.0f) continue;
        if (previous) {
            const std::size_t gap = st.start > previous->end ? st.start - previous->end : 0;
            // Within two seconds of a louder stretch, anything over 25 dB weaker is taken as its
            // tail. Skipped stretches do not become the previous one, so a row of echoes is
            // measured against the loud sound.
            if (float(gap) * 0.01f < 2.0f && c < previous_c - 25.0f) continue;
        }
        // Set before the pitch test, so an unpitched noise also hides quiet sounds that follow it.
        previous = st;
        previous_c = c;

        const std::uint64_t s0 = k_envelope_frame * st.start;
        const std::uint64_t e0 = std::min<std::uint64_t>(k_envelope_frame * st.end, length);
        // Leaves out the first 20 ms, where the attack blurs the pitch, and pulls the end in
        // because windows may reach 2048 samples past it. If nothing fits, the whole stretch is
        // tried.
        auto track = track_pitch(context, mono, s0 + 960, e0 > 2048 ? e0 - 2048 : 0);
        if (track.empty()) track = track_pitch(context, mono, s0, e0);
        const std::size_t n = track.size();
        // Judges the first 40 percent of the frames, but at least eight if there are that many: 50
        // frames give 20 and 10 give 8. Half of them must have a pitch.
        const std::size_t h = std::min(n, std::max<std::size_t>(std::size_t(0.4 * double(n)), 8));
        std::size_t pitched = 0;
        for (std::size_t j = 0; j < h; ++j) pitched += std::isnan(track[j].pitch) ? 0 : 1;
        if (n == 0 || double(pitched) < std::max(0.5 * double(h), 1.0)) {
            result.unclear_at.push_back(float(s0) / float(k_take_rate));
            continue;
        }

        // Still above the gate at its end means that another attack cut the stretch off.
        const std::string ending = st.end < n_frames && env[st.end] > gate ? "attack" : "gap";
        std::vector<NoteCandidate> candidates;
        split_at_legato(track, s0, e0, ending, candidates);

        for (const NoteCandidate& cand : candidates) {
            const std::size_t count = cand.pitches.size();
            // 5760 samples are 0.12 s, the same minimum as for a stretch.
            if (count < 2 || cand.end < cand.start + 5760) continue;
            const std::size_t cf = cand.start / k_envelope_frame;
            const float loudest = range_max(env, std::min(cf, n_frames - 1),
                                            std::min(std::max<std::size_t>(cf + 1, cand.end / k_envelope_frame), n_frames));
            if (loudest < c - 25.0f) continue;
            // Only the first 60 percent of the pitches vote, so a late drift does not decide the
            // note.
            const std::size_t look = std::min(count, std::max<std::size_t>(std::size_t(0.6 * double(count)), 3));
            std::vector<std::int32_t> classes;
            // The class is voted on first, then the octave among the winners. Pitches 59.6, 59.4
            // and 60.1 round to classes 0, 11 and 0; the median of 59.6 and 60.1 is 59.85, giving
            // note 60 at -15 cents.
            for (std::size_t k = 0; k < look; ++k) classes.push_back(((round_away(cand.pitches[k]) % 12) + 12) % 12);
            const std::int32_t win_class = most_frequent(classes);
            std::vector<float> kept;
            std::vector<std::int32_t> octaves;
            for (std::size_t k = 0; k < look; ++k)
                if (classes[k] == win_class) {
                    kept.push_back(cand.pitches[k]);
                    octaves.push_back(floor_div(round_away(cand.pitches[k]), 12));
                }
            const std::int32_t win_octave = most_frequent(octaves);
            std::vector<float> chosen;
            for (std::size_t k = 0; k < kept.size(); ++k)
                if (octaves[k] == win_octave) chosen.push_back(kept[k]);
            const float m = median(chosen);
            const std::int32_t r = round_away(m);
            // Also guarantees that the cast to uint8_t below cannot wrap.
            if (r < 12 || r > 120) continue;

            HeardNote note;
            note.start = cand.start >= 48 ? cand.start - 48 : 0;
            note.end = cand.end;
            note.note = std::uint8_t(r);
            note.cents = (m - float(r)) * 100.0f;
            note.peak_db = peak_db_of(mono, note.start, note.end);
            note.ending = cand.ending;
            note.last_start = note.start;
            const std::size_t a = note.start / k_envelope_frame;
            float attack = k_neg_inf;
            // Keeps k + 3 inside the envelope. If no frame qualifies, the attack stays at minus
            // infinity and never counts as a strike.
            const std::size_t k_end = std::min(a + 4, n_frames >= 3 ? n_frames - 3 : 0);
            for (std::size_t k = a >= 2 ? a - 2 : 0; k < k_end; ++k)
                attack = std::max(attack, env[std::min(k + 3, n_frames - 1)] - env[k]);
            note.attack_db = attack;
            const float top = range_max(env, std::min(a, n_frames - 1),
                                        std::min(std::max<std::size_t>(a + 1, note.end / k_envelope_frame), n_frames));
            // Looks back eight frames before the start, so the rise is measured from the quiet
            // before the note.
            const float bottom = range_min(env, a >= 8 ? a - 8 : 0, std::min(a, n_frames - 1) + 1);
            note.rise_db = top - bottom;
            fresh.push_back(std::move(note));
        }
    }

    // Runs once over the notes of all stretches, since a repeat often lies in a stretch of its
    // own.
    fold_repeats(fresh, result.notes);

    std::vector<float> scratch;
    for (HeardNote& note : result.notes) {
        const std::size_t f0 = std::min(note.start / k_envelope_frame, n_frames - 1);
        const std::size_t f1 = std::min(std::max<std::size_t>(note.end / k_envelope_frame, f0 + 1), n_frames);
        const std::size_t d = f1 - f0;
        // Measured again because folding may have moved the end.
        note.peak_db = peak_db_of(mono, note.start, note.end);
        note.seconds = float(note.end - note.start) / float(k_take_rate);
        // Takes the middle part from 55 to 75 percent: 100 frames give 55 up to 74. The bounds
        // keep at least one frame even when the note has only one.
        const std::size_t lo = std::size_t(0.55 * double(d));
        const std::size_t mid_from = f0 + std::min(lo, d - 1);
        const std::size_t mid_to = f0 + std::min(std::max(lo + 1, std::size_t(0.75 * double(d))), d);
        scratch.assign(env.begin() + std::ptrdiff_t(mid_from), env.begin() + std::ptrdiff_t(mid_to));
        // A note sustains when that part is less than 12 dB below its loudest frame.
        note.sustains = median(scratch) > range_max(env, f0, f1) - 12.0f;
        // The 90th percentile keeps a single loud frame at the attack from setting the level.
        note.level_db = percentile(std::span<const float>(env).subspan(f0, d), 90.0f);
    }

    // Scans the whole take, so clipping outside the found notes is flagged too.
    for (float x : mono)
        if (std::fabs(x) > 0.999f) {
            result.clipped = true;
            break;
        }
    result.floor_db = floor;
    return result;
}

}  // namespace quelvor
