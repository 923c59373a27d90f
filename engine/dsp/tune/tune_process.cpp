/*
 * Retunes a voice by overlapping windowed grains read from the recent input around pitch marks. In
 * each frame the input is stored, the tracker and mark chain advance, and only then are grains
 * scheduled, because planning relies on those marks and samples. When output time reaches the
 * newest grain's centre, the next one is planned, and it starts once its rising half is due. Grain
 * spacing sets the pitch, while the read rate sets the formants. Crossfades join the grains to the
 * delayed dry signal when a passage begins or its marks are lost.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/tune/tune.h"

namespace quelvor {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

float smoothstep(float t) noexcept { return (3.0f - 2.0f * t) * t * t; }
float clamp01(float t) noexcept { return std::clamp(t, 0.0f, 1.0f); }
double nearest(double v) noexcept { return std::round(v); }
int pitch_class(int note) noexcept { return ((note % 12) + 12) % 12; }

// Keeps held notes and their counts per pitch class in step, ignoring the channel. The note_held
// check makes a repeated note-on or a stray note-off harmless to the counts, and a note-on with
// velocity 0 counts as a release.
void midi(VocalTune& s, std::span<const MidiEvent> events) noexcept {
    for (const MidiEvent& e : events) {
        const std::uint8_t kind = e.status & 0xF0;
        const std::uint8_t note = e.data1 & 0x7F;
        if (kind == 0x90 && e.data2 > 0) {
            if (!s.note_held[note]) {
                s.note_held[note] = true;
                ++s.class_count[note % 12];
                ++s.held_total;
            }
        } else if (kind == 0x80 || kind == 0x90) {
            if (s.note_held[note]) {
                s.note_held[note] = false;
                --s.class_count[note % 12];
                --s.held_total;
            }
        } else if (kind == 0xB0 && (e.data1 == 120 || e.data1 == 123)) {
            s.note_held = {};
            s.class_count = {};
            s.held_total = 0;
        }
    }
}

std::uint32_t free_slot(const VocalTune& s) noexcept {
    for (std::uint32_t k = 0; k < 4; ++k)
        if (!s.grains[k].active) return k;
    // With four grains sounding, one must be cut. The slot after grain_now is taken because the
    // newest grain still needs its right half from plan_grain.
    return (s.grain_now + 1) % 4;
}

// Extends the chain by at most one mark per call, once enough input has arrived for the forward
// search.
void track_marks(VocalTune& s, std::uint64_t n) noexcept {
    if (!s.marks_running || n < s.next_search) return;
    auto r = find_period_near(s, static_cast<std::int64_t>(nearest(s.last_mark)), s.predicted_period, +1);
    if (!r) {
        s.next_search = n + 1;
        return;
    }
    float p;
    // Two weak matches in a row are bridged with the predicted period; the third stops the marks,
    // which makes plan_grain end the passage.
    if (r->correlation < 0.7f) {
        if (s.weak_count < 255) ++s.weak_count;
        if (s.weak_count > 2) {
            s.marks_running = false;
            return;
        }
        p = s.predicted_period;
    } else {
        p = r->period;
        s.weak_count = 0;
    }
    // Averages the newest period change with the older trend, so one jittery period moves the
    // forecast only partly.
    s.mark_slope = 0.5f * (p - s.mark_period_now) + 0.5f * s.mark_slope;
    s.mark_period_now = p;
    s.last_mark += p;
    s.mark_pos[s.mark_count & 63] = s.last_mark;
    s.mark_period[s.mark_count & 63] = p;
    ++s.mark_count;
    // The trend may move the forecast by at most 3 % of the period, or 6 samples at a period of
    // 200. The floor of 8 keeps later divisions and steps sound.
    s.predicted_period = std::max(8.0f, p + std::clamp(0.5f * s.mark_slope, -0.03f * p, 0.03f * p));
    const double next = nearest(s.last_mark) + nearest(s.predicted_period) + std::ceil(0.08f * s.predicted_period) + 3.0;
    s.next_search = next > 0.0 ? static_cast<std::uint64_t>(next) : 0;
}

// Notes in state 2 are allowed too, since they must win the search before plan_grain can treat
// them as bypassed.
bool allowed(const VocalTune& s, int note, bool from_midi) noexcept {
    const int pc = pitch_class(note);
    return from_midi ? s.class_count[pc] > 0 : s.note_state[pc] != 0;
}

// Vibrato, humanize and added vibrato are timed from note_time, so zeroing it makes them fade in
// afresh. Starting slow_dev at the present deviation avoids mistaking the jump to a new target for
// vibrato.
void restart_note(VocalTune& s, float g, float dev) noexcept {
    s.note_time = 0.0f;
    s.smoothed_note = g;
    s.slow_dev = dev;
    s.vib_dev = 0.0f;
    s.tolerance_latch = false;
}

float median_push(VocalTune& s, float g) noexcept {
    // The first value fills the three places, so nothing from an earlier passage can win the
    // median. Later a single octave slip is dropped: 69.0, 69.1, 81.0 gives 69.1.
    if (s.median_fill == 0) {
        s.median3 = {g, g, g};
        s.median_fill = 3;
    } else {
        s.median3[0] = s.median3[1];
        s.median3[1] = s.median3[2];
        s.median3[2] = g;
    }
    const float a = s.median3[0], b = s.median3[1], c = s.median3[2];
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// One grain step of the correction law; the next grain's layout follows.
void plan_grain(VocalTune& s, double q_time) noexcept {
    const double v = static_cast<double>(s.latency);
    Grain& latest = s.grains[s.grain_now];
    // Without marks no further grain can be placed. The last one gets a falling half, and fade
    // state 3 raises the dry signal over the same length from the same moment.
    if (!s.marks_running) {
        latest.right_len = std::max(8.0f, s.analysis_period);
        s.fade_state = 3;
        s.fade_len = latest.right_len;
        s.fade_start = q_time;
        s.synth_on = false;
        return;
    }
    // s0 is the input time at the last grain's centre. The next mark should lie about one period
    // later, so the lookup reaches 1.5 periods ahead to tolerate jitter.
    const double s0 = q_time - s.last_offset;
    const float ap = s.analysis_period;
    MarkAt at = mark_before(s, s0 + 1.5 * ap);
    // A mark no more than half a period past s0 is the old one again, so its period is not used.
    // With s0 = 1000 and ap = 200, a mark at 1200 is taken but one at 1100 is not.
    const bool short_step = at.position <= s0 + 0.5 * ap;
    const float h = short_step ? ap : at.period;
    const float an = std::max(8.0f, h);

    // Period to note number: 100 samples at 48000 Hz is 480 Hz, about 70.51.
    s.detected_note = 12.0f * std::log2(s.sample_rate / an / 440.0f) + 69.0f;
    // Measuring against the shifted grid lets targets stay whole note numbers; target_out adds the
    // offset back.
    const float g = s.detected_note - s.grid_offset;
    const float dt = s.synth_period / s.sample_rate;
    const float b = median_push(s, g);

    const bool from_midi = s.midi_target && s.held_total > 0;
    const int centre = static_cast<int>(nearest(b));
    bool have = false;
    int cand = 0;
    // Eleven semitones either way reach every pitch class, so have stays false only when no note
    // is allowed. The strict comparison gives a tie to the lower note.
    for (int i = centre - 11; i <= centre + 11; ++i)
        if (allowed(s, i, from_midi) && (!have || std::fabs(static_cast<float>(i) - b) < std::fabs(static_cast<float>(cand) - b))) {
            have = true;
            cand = i;
        }
    if (s.target_valid) {
        if (!have) {
            s.target_valid = false;
            restart_note(s, g, g - static_cast<float>(centre));
        } else {
            // A target is left only when another note is nearer by more than 0.15 semitone.
            // Holding 64 against 65, a sung 64.55 stays and 64.60 moves, which stops flutter at
            // the halfway point.
            const bool keep = allowed(s, s.target_note, from_midi) &&
                              std::fabs(b - static_cast<float>(cand)) + 0.15f >= std::fabs(b - static_cast<float>(s.target_note));
            if (!keep && cand != s.target_note) {
                s.target_note = cand;
                restart_note(s, g, g - static_cast<float>(cand));
            }
        }
    } else if (have) {
        s.target_valid = true;
        s.target_note = cand;
        restart_note(s, g, g - static_cast<float>(cand));
    }
    s.note_time += dt;
    s.smoothed_note += (1.0f - std::exp(-dt / 0.15f)) * (g - s.smoothed_note);

    const float d = s.target_valid ? static_cast<float>(s.target_note) : static_cast<float>(centre);
    // The range has a margin of half a semitone, so a range_low of 70 bypasses notes below 69.5.
    const bool bypass = !s.target_valid || (!from_midi && s.note_state[pitch_class(s.target_note)] == 2) ||
                        s.detected_note < s.range_low - 0.5f || s.detected_note > s.range_high + 0.5f;

    // Leaving the tolerance zone takes more than entering it: with 0.5 semitone the latch sets at
    // 0.5 and releases beyond 0.78. A tolerance of 0 never latches.
    const float window = s.tolerance_latch ? s.tolerance_st * 1.5f + 0.03f : s.tolerance_st;
    s.tolerance_latch = s.tolerance_st > 0.0f && std::fabs(d - s.smoothed_note) <= window;

    const float x = g - d;
    // Two one-pole filters split the deviation: slow_dev follows drift below about 2.5 Hz, and
    // vib_dev smooths the remainder at about 10 Hz, leaving mostly vibrato. Their coefficients use
    // dt because grain steps vary in length.
    s.slow_dev += (1.0f - std::exp(-two_pi * 2.5f * dt)) * (x - s.slow_dev);
    s.vib_dev += (1.0f - std::exp(-two_pi * 10.0f * dt)) * (x - s.slow_dev - s.vib_dev);

    float w = 0.0f;
    if (!bypass && !s.tolerance_latch) {
        // Sung vibrato is withheld for the first 60 ms of a note and fully restored at 210 ms, as
        // the filters need time to settle.
        const float keep_vib = smoothstep(clamp01((s.note_time - 0.06f) / 0.15f)) * s.vib_dev;
        // The shift that brings the voice to the target with its vibrato put back. Singing 68.7
        // with target 69, no vibrato and amount 1 asks for +0.3.
        w = (std::clamp(keep_vib, -1.0f, 1.0f) * s.vibrato + d - g) * s.amount;
    }
    // Held notes are corrected more slowly: the extra time grows from 120 ms to 520 ms into the
    // note. Humanize 0.3 with speed 20 ends at 110 ms.
    const float speed = smoothstep(clamp01((s.note_time - 0.12f) / 0.4f)) * s.humanize * 300.0f + s.speed_ms;
    float corr = speed < 0.5f ? w : s.correction + (1.0f - std::exp(-1000.0f * dt / speed)) * (w - s.correction);
    // Snaps the decaying tail to exact zero so that an uncorrected voice can settle on the
    // unshifted path below.
    if (w == 0.0f && std::fabs(corr) < 2e-4f) corr = 0.0f;
    s.correction = corr;

    s.vib_phase += dt * s.vib_rate_hz;
    // Subtracting the floor keeps the phase in 0 to 1 for negative rates too.
    s.vib_phase -= std::floor(s.vib_phase);
    float vib = 0.0f;
    if (s.vib_depth > 0.0f)
        vib = smoothstep(clamp01((1000.0f * s.note_time - s.vib_delay_ms) / 300.0f)) * 0.01f * s.vib_depth *
              std::sin(two_pi * s.vib_phase);

    s.target_out = bypass ? 0.0f : s.grid_offset + d;
    s.total_shift = s.correction + vib + s.transpose_st;
    const float ratio = std::clamp(std::exp2(s.total_shift / 12.0f), 0.45f, 2.3f);
    const float fr = std::clamp(s.formant_ratio * (s.formant_follow ? ratio : 1.0f), 0.5f, 2.0f);

    float step, len;
    // With no shift to apply, grains follow the marks with len equal to step. The rising and
    // falling windows then add up to one and rebuild the delayed input.
    if (std::fabs(s.total_shift) < 5e-4f && std::fabs(fr - 1.0f) < 1e-6f) {
        const double e = s.last_offset - v;
        double next;
        if (std::fabs(e) < 0.5) {
            next = (short_step ? s0 + ap : at.position) + v;
            s.identity = true;
        } else {
            // The grain train drifted off the natural alignment: pull it back.
            const double lim = 0.0035 * an;
            // Corrects the surplus delay by at most 0.35 % of a period per grain. Up to half a
            // period, shorter steps shrink it; beyond that, longer steps let a later mark line up.
            // With an = 200 and e = 10 the step is 199.3.
            next = q_time + (e <= 0.5 * an ? an - std::min(e, lim) : an + std::min(lim, std::max(0.0, an - e)) + 0.001);
            s.identity = false;
        }
        step = static_cast<float>(std::max(8.0, next - q_time));
        len = step;
        s.drifting = true;
    } else {
        // Closer grains raise the pitch and shorter, faster-read grains raise the formants. With
        // an = 200, ratio 1.06 and fr 1.25, step is about 188.7 and len 160.
        step = std::max(8.0f, an / ratio);
        len = std::max(6.0f, std::min(an / fr, step));
        s.identity = s.drifting = false;
    }
    latest.right_len = len;
    s.analysis_period = an;
    s.synth_period = step;
    s.pending_center = q_time + step;
    s.pending_len = len;
    s.pending_rate = fr;
    // Makes up for energy lost in the gaps between shortened grains: 188.7 over 160 gives about
    // 1.086.
    s.pending_gain = std::sqrt(step / len);
    s.grain_pending = true;
}

void start_pending(VocalTune& s, double z) noexcept {
    // The grain must exist from the first frame of its rising half, so it starts len samples ahead
    // of its centre.
    if (z < s.pending_center - s.pending_len) return;
    const double v = static_cast<double>(s.latency);
    double offset = v;
    if (!s.identity) {
        // A grain read faster than real time gains on the input, so its mark must lie far enough
        // back. Rate 1.25 and len 160 reserve 44 samples beyond the latency, plus 4 for the
        // interpolator's forward taps.
        const double x = s.pending_center -
                         (std::fabs(s.pending_rate - 1.0f) * s.pending_len * 1.1 + (s.drifting ? v : v + 4.0)) + 0.001;
        offset = std::max(v, s.pending_center - mark_before(s, x).position);
    }
    const std::uint32_t k = free_slot(s);
    s.grains[k] = {s.pending_center, offset, s.pending_len, s.pending_len, s.pending_rate, s.pending_gain, true};
    s.grain_now = k;
    s.last_center = s.pending_center;
    s.last_offset = offset;
    s.grain_pending = false;
}

// Opens a passage on a mark about one predicted period ahead. The first grain rises over lead
// while fade state 2 lowers the dry signal over the same span, so the two weights add up to one.
// Clearing the target and median makes the next plan choose a note afresh.
void start_passage(VocalTune& s, double z) noexcept {
    const double v = static_cast<double>(s.latency);
    const double b = z + s.predicted_period - v;
    MarkAt at = mark_before(s, b + s.predicted_period);
    double x = at.position;
    const double step = std::max(8.0f, at.period);
    while (x < b) x += step;
    s.target_valid = false;
    s.correction = 0.0f;
    s.note_time = 0.0f;
    s.tolerance_latch = false;
    s.median_fill = 0;
    s.analysis_period = s.synth_period = at.period;
    const double c = x + v;
    const float lead = static_cast<float>(std::max(1.0, c - z));
    const std::uint32_t k = free_slot(s);
    s.grains[k] = {c, v, lead, at.period, 1.0f, 1.0f, true};
    s.grain_now = k;
    s.last_center = c;
    s.last_offset = v;
    s.fade_state = 2;
    s.fade_len = lead;
    s.fade_start = z;
    s.synth_on = true;
    s.grain_pending = false;
}

// Reads between samples with 8 taps from a table of 256 steps per sample. Fractions that round to
// 0 or 256 return the stored sample itself, so whole positions pass through unfiltered.
float read_at(const VocalTune& s, const std::vector<float>& ring, double pos, std::uint64_t n) noexcept {
    const std::uint64_t mask = s.ring_len - 1;
    const double jf = std::floor(pos);
    const auto j = static_cast<std::uint64_t>(jf);
    const double phi = pos - jf;
    const auto k = static_cast<std::uint32_t>(256.0 * phi + 0.5);
    if (k == 256) return ring[(j + 1) & mask];
    if (k == 0) return ring[j & mask];
    // The taps span j - 3 to j + 4. Close to the newest sample n the last of them would pick up
    // stale ring contents, so a straight line between two samples is used.
    if (j + 4 > n) {
        const float a = ring[j & mask], b = ring[std::min(j + 1, n) & mask];
        return a + (b - a) * static_cast<float>(phi);
    }
    const auto& taps = s.sinc[k];
    float acc = 0.0f;
    for (std::uint64_t m = 0; m < 8; ++m) acc += taps[m] * ring[(j + m - 3) & mask];
    return acc;
}

}  // namespace

void tune_process(VocalTune& s, std::span<float> left, std::span<float> right, const ProcessContext& ctx) noexcept {
    midi(s, ctx.events);
    // An empty ring makes frames zero and leaves the audio untouched, while events and readouts
    // are still handled.
    const bool prepared = !s.ring_left.empty();
    const std::size_t frames = prepared ? std::min(left.size(), right.size()) : 0;
    const std::uint64_t mask = s.ring_len - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::uint64_t n = s.sample_count;
        const std::uint64_t v = s.latency;
        const float in_l = left[i], in_r = right[i];
        const float mono = (in_l + in_r) * 0.5f;
        s.ring_left[n & mask] = in_l;
        s.ring_right[n & mask] = in_r;
        s.ring_mono[n & mask] = mono;

        if (pitch_tracker_push(s.tracker, mono)) {
            if (!s.tracker.locked) {
                s.marks_running = false;
            } else {
                // The tracker's period is multiplied by factor to bring it to the sample units the
                // marks use.
                const float p = static_cast<float>(s.tracker.factor) * s.tracker.period;
                if (!s.marks_running) {
                    seed_pitch_marks(s, p);
                } else if (std::fabs(std::log2(s.mark_period_now / p)) > 0.3f) {
                    if (s.deviation_count < 255) ++s.deviation_count;
                    if (s.deviation_count > 3) seed_pitch_marks(s, p);
                } else {
                    s.deviation_count = 0;
                }
            }
        }
        track_marks(s, n);

        const double z = static_cast<double>(n);
        // Planning waits for the last centre so that it uses the freshest marks. start_pending
        // follows in the same frame because the new rising half can begin at that very centre.
        if (s.synth_on && !s.grain_pending && z >= s.last_center) {
            plan_grain(s, s.last_center);
            if (s.grain_pending) start_pending(s, z);
        } else if (s.synth_on && s.grain_pending) {
            // A passage waits for fade state 0, so a returning dry signal is never cut off
            // halfway.
            start_pending(s, z);
        } else if (!s.synth_on && s.marks_running && s.fade_state == 0) {
            start_passage(s, z);
        }

        const float dl = s.ring_left[(n - v) & mask], dr = s.ring_right[(n - v) & mask];
        float sl = 0.0f, sr = 0.0f;
        bool sounded = false;
        for (Grain& g : s.grains) {
            if (!g.active) continue;
            const double t = z - g.center;
            if (t >= g.right_len) {
                g.active = false;
                continue;
            }
            const double a = t < 0.0 ? -t / g.left_len : t / g.right_len;
            if (a >= 1.0) continue;
            // At the centre this reads center - offset, and from there it moves at rate. The cap
            // at z stops a fast grain from reading past the newest input.
            const double pos = std::min(z - g.offset + t * (g.rate - 1.0f), z);
            // The window is 1 at the centre and 0 at both ends.
            const float weight = g.gain * (1.0f - smoothstep(static_cast<float>(a)));
            sl += weight * read_at(s, s.ring_left, pos, n);
            sr += weight * read_at(s, s.ring_right, pos, n);
            sounded = true;
        }

        float f = 1.0f;
        // The dry gain moves from state 0 (full) through 2 (falling) to 1 (silent), then through 3
        // (rising) back to 0.
        if (s.fade_state == 1) {
            f = 0.0f;
        } else if (s.fade_state == 2 || s.fade_state == 3) {
            const float p = static_cast<float>((z - s.fade_start) / s.fade_len);
            if (p >= 1.0f) {
                f = s.fade_state == 2 ? 0.0f : 1.0f;
                s.fade_state = s.fade_state == 2 ? 1 : 0;
            } else {
                f = s.fade_state == 2 ? 1.0f - smoothstep(p) : smoothstep(p);
            }
        }
        float ol = dl, orr = dr;
        // With the dry signal at full level and no grain sounding, the mix is skipped and the
        // delayed input passes unchanged; mix_now glides only while grains matter.
        if (f < 1.0f || sounded) {
            s.mix_now += 0.004f * (s.mix - s.mix_now);
            ol = dl + (sl + f * dl - dl) * s.mix_now;
            orr = dr + (sr + f * dr - dr) * s.mix_now;
        }
        // Glides over roughly 250 samples to avoid clicks, then snaps so that the gain settles
        // exactly.
        if (std::fabs(s.out_gain - s.gain_now) <= 1e-6f)
            s.gain_now = s.out_gain;
        else
            s.gain_now += 0.004f * (s.out_gain - s.gain_now);
        left[i] = ol * s.gain_now;
        right[i] = orr * s.gain_now;
        s.out_peak = std::max({s.out_peak, std::fabs(left[i]), std::fabs(right[i])});

        s.taps.feed(0, s.synth_on ? s.detected_note : 0.0f);
        s.taps.feed(1, s.synth_on ? s.detected_note + s.total_shift : 0.0f);
        s.taps.feed(2, s.synth_on ? s.target_out : 0.0f);
        s.taps.feed(3, std::fabs(mono));
        // Advanced last: until here, index n is the newest sample for seeding and reading.
        s.sample_count = n + 1;
    }

    const bool correcting = s.synth_on && s.detected_note > 0.0f;
    s.taps.set_readout(0, correcting ? s.detected_note : 0.0f);
    s.taps.set_readout(1, correcting ? s.target_out : 0.0f);
    // Deviation in cents: 68.7 sung against target 69 gives -30. It is 0 when a bypass reports no
    // target.
    s.taps.set_readout(2, correcting && s.target_out > 0.0f ? (s.detected_note - s.target_out) * 100.0f : 0.0f);
    s.taps.set_readout(3, correcting ? 1.0f : 0.0f);
    s.taps.set_readout(4, s.out_peak);
    s.taps.set_readout(6, correcting ? 100.0f * s.correction : 0.0f);
    s.taps.set_readout(7, correcting ? s.detected_note + s.total_shift : 0.0f);
    // One bit per pitch class: C and G held give 1 + 128 = 129.
    std::uint32_t held = 0;
    for (std::uint32_t p = 0; p < 12; ++p)
        if (s.class_count[p] > 0) held |= 1u << p;
    s.taps.set_readout(8, static_cast<float>(held));
    s.taps.set_readout(9, s.tracker.clarity);
}

}  // namespace quelvor
