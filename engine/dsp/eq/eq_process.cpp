/*
 * Runs audio through the EQ: the input's mid goes to ring 0, the frames pass through the bands in
 * series in double precision, then through solo and output gain, and the mid of the result goes to
 * ring 1. For a band that is changing, band_update moves `active` towards `pending` once per chunk
 * of 16 frames, then band_samples filters that chunk. Type, slope and placement can't glide, so
 * the band fades out, takes its new settings while silent and fades back in. Bands at rest skip
 * these updates and are run in groups.
 */
#include <algorithm>
#include <cmath>

#include "dsp/eq/eq.h"
#include "dsp/eq/eq_settled.h"

namespace quelvor {

namespace {

// Also the size of the arrays in stereo_band_samples, so no chunk may be longer.
constexpr std::size_t k_chunk = 16;

typedef double v2d __attribute__((vector_size(16)));

// One chunk's frames: views into the piece's working buffers.
struct Chunk {
    double* l = nullptr;
    double* r = nullptr;
    // Filled only while a solo is active or requested; nothing else may read them.
    const double* dry_l = nullptr;
    const double* dry_r = nullptr;
    std::size_t m = 0;
    double fade_step = 0.0;
    // The share of the distance to the target that is left after this chunk: about 0.973 for 16
    // frames at 48 kHz.
    double glide = 0.0;  // c
    // The share by which the usage average moves in this chunk, with a time constant of one
    // second.
    double usage = 0.0;  // u
};

// Clears decaying filter memories before they reach denormal numbers, which are slow on many
// processors.
inline double flush30(double v) noexcept { return std::fabs(v) < 1e-30 ? 0.0 : v; }

// Lane a carries left or mid and lane b right or side; a band on one of them leaves the other
// untouched.
bool place_runs_a(std::uint8_t p) noexcept { return p == k_eq_stereo || p == k_eq_left || p == k_eq_mid; }
bool place_runs_b(std::uint8_t p) noexcept { return p == k_eq_stereo || p == k_eq_right || p == k_eq_side; }
bool place_is_ms(std::uint8_t p) noexcept { return p == k_eq_mid || p == k_eq_side; }

// Geometric glide of a positive value; anything else jumps.
double glide_ratio(double active, double pending, double c) noexcept {
    if (active == pending) return pending;  // arrived: the ratio's log is 0
    if (!(active > 0.0) || !(pending > 0.0) || !std::isfinite(active) || !std::isfinite(pending)) return pending;
    double ratio = active / pending;
    // Landing exactly on the target matters: settled_single compares for equality, and a value
    // that only came close would keep the band off the fast path.
    if (std::fabs(std::log(ratio)) < 1e-4) return pending;
    // With c = 0.5, going from 1000 to 2000 gives 2000 * sqrt(0.5), about 1414, which is halfway
    // in pitch.
    return pending * std::pow(ratio, c);
}

bool differs(const EqBandSettings& a, const EqBandSettings& p) noexcept {
    // `bypass` is left out because eq_apply_params folds it into `on` and clears it.
    return a.type != p.type || a.slope != p.slope || a.on != p.on || a.freq != p.freq || a.gain != p.gain ||
           a.q != p.q || a.dyn_thresh != p.dyn_thresh || a.dyn_range != p.dyn_range || a.place != p.place;
}

double clamp_freq20(double f) noexcept { return std::isnan(f) ? 20.0 : std::min(std::max(f, 20.0), 20000.0); }

void dynamics_step(EqState& s, EqBandState& b, const Chunk& ch) noexcept {
    if (!eq_band_is_dynamic(b.active)) {
        // When a band stops being dynamic its remaining offset decays, so the gain does not jump.
        if (b.dyn_offset != 0.0) {
            b.dyn_offset *= ch.glide;
            if (std::fabs(b.dyn_offset) < 0.001) b.dyn_offset = 0.0;
        }
        b.dyn_usage = 0.0;
        return;
    }
    double over = 20.0 * std::log10(std::max(b.envelope, 1e-9)) - b.active.dyn_thresh;
    // A soft knee 6 dB wide: 3 dB below the threshold gives 0, the threshold itself 0.75, and 3 dB
    // above it 3, where the straight line takes over.
    double o = over <= -3.0 ? 0.0 : over < 3.0 ? (over + 3.0) * (over + 3.0) / 12.0 : over;
    double r = b.active.dyn_range * s.scale_now;
    // The gain moves by half the overshoot up to the range: with a range of 8 dB, 10 dB over gives
    // 5 and 20 dB over gives 8.
    double t = std::min(0.5 * o, std::fabs(r));
    if (r < 0.0) t = -t;
    if (r == 0.0) t = 0.0;
    double f = clamp_freq20(b.active.freq);
    // Times are in milliseconds and shorter for higher bands: 100 Hz has an attack of 20 and a
    // release of 300, while 1000 Hz has 2 and 80.
    double attack = std::min(std::max(2000.0 / f, 1.0), 40.0);
    double release = std::min(std::max(30000.0 / f, 80.0), 400.0);
    // A band that has been working hard lets go more slowly, up to three times the release at full
    // usage.
    double time = std::fabs(b.dyn_offset) < std::fabs(t) ? attack : release * (1.0 + 2.0 * b.dyn_usage);
    b.dyn_offset = t + (b.dyn_offset - t) * std::exp(-static_cast<double>(ch.m) / (time * 0.001 * s.sample_rate));
    double v = std::fabs(r) > 1e-6 ? std::min(std::fabs(b.dyn_offset / r), 1.0) : 0.0;
    b.dyn_usage += (v - b.dyn_usage) * ch.usage;
}

void band_update(EqState& s, EqBandState& b, const Chunk& ch) noexcept {
    // At zero fade the band can't be heard, so this is the one moment to swap type, slope or
    // placement. The memories are cleared because they belong to the old filter.
    if (b.fade <= 0.0) {
        if (differs(b.active, b.pending)) {
            b.active = b.pending;
            b.envelope = b.dyn_offset = b.dyn_usage = 0.0;
            for (auto& chm : b.mem)
                for (auto& sec : chm) sec[0] = sec[1] = 0.0;
            for (auto& fm : b.focus_mem) fm[0] = fm[1] = 0.0;
            eq_band_redesign(s, b, true);
        }
        return;
    }
    const EqBandSettings& p = b.pending;
    b.active.freq = glide_ratio(b.active.freq, p.freq, ch.glide);
    b.active.q = glide_ratio(b.active.q, p.q, ch.glide);
    if (std::fabs(b.active.gain - p.gain) < 0.001 || !std::isfinite(b.active.gain))
        b.active.gain = p.gain;
    else
        b.active.gain = p.gain + ch.glide * (b.active.gain - p.gain);
    // Threshold and range may jump because `dyn_offset` smooths their effect. Type, slope and
    // place are not copied here; they wait until the fade has reached zero.
    b.active.dyn_thresh = p.dyn_thresh;
    b.active.dyn_range = p.dyn_range;
    b.active.on = p.on;
    // Comes before the redesign, which adds the new offset to the band's gain.
    dynamics_step(s, b, ch);
    eq_band_redesign(s, b, false);
}

// Any band: its fade moving, dynamic, or on one channel or mid/side.
void mixed_band_samples(EqBandState& b, Chunk& ch, double target, bool dynamic, bool run_a, bool run_b, bool ms,
                        double env_decay) noexcept {
    const std::uint64_t n = b.section_count;
    for (std::size_t i = 0; i < ch.m; ++i) {
        // The fade moves by frame, and min and max stop it exactly on the target. A full fade
        // takes 6 ms, or 288 frames at 48 kHz.
        if (b.fade < target)
            b.fade = std::min(target, b.fade + ch.fade_step);
        else if (b.fade > target)
            b.fade = std::max(target, b.fade - ch.fade_step);
        double x[2];
        if (ms) {
            x[0] = (ch.l[i] + ch.r[i]) * 0.5;
            x[1] = (ch.l[i] - ch.r[i]) * 0.5;
        } else {
            x[0] = ch.l[i];
            x[1] = ch.r[i];
        }
        if (dynamic) {
            // The louder of the lanes in use drives one shared envelope, so both get the same gain
            // change.
            double level = 0.0;
            for (int c = 0; c < 2; ++c) {
                if (!(c == 0 ? run_a : run_b)) continue;
                double y = std::fabs(eq_section_run(b.focus, x[c], b.focus_mem[c][0], b.focus_mem[c][1]));
                if (y > level) level = y;
            }
            // Rises at once and falls exponentially; the next chunk's dynamics_step reads the
            // result.
            b.envelope = level > b.envelope ? level : b.envelope * env_decay;
        }
        for (int c = 0; c < 2; ++c) {
            if (!(c == 0 ? run_a : run_b)) continue;
            double y = x[c];
            for (std::uint64_t k = 0; k < n; ++k) y = eq_section_run(b.sections[k], y, b.mem[c][k][0], b.mem[c][k][1]);
            // Blends the unfiltered and filtered sample, so a fade of 0 leaves the band without
            // effect.
            x[c] += (y - x[c]) * b.fade;
        }
        if (ms) {
            ch.l[i] = x[0] + x[1];
            ch.r[i] = x[0] - x[1];
        } else {
            ch.l[i] = x[0];
            ch.r[i] = x[1];
        }
    }
}

// A static band on both channels: left and right as the two lanes of one
// vector, the sections one after another over the chunk. Each lane does what
// the per-sample loop does, in the same order.
void stereo_band_samples(EqBandState& b, Chunk& ch) noexcept {
    const std::size_t m = ch.m;
    v2d x[k_chunk], y[k_chunk];
    // `y` goes through the sections while `x` keeps the input for the blend at the end.
    for (std::size_t i = 0; i < m; ++i) y[i] = x[i] = v2d{ch.l[i], ch.r[i]};
    for (std::uint64_t k = 0; k < b.section_count; ++k) {
        const EqSection& s = b.sections[k];
        v2d ic1 = {b.mem[0][k][0], b.mem[1][k][0]}, ic2 = {b.mem[0][k][1], b.mem[1][k][1]};
        if (s.one_pole) {
            for (std::size_t i = 0; i < m; ++i) {
                const v2d in = y[i];
                const v2d v = (in - ic1) * s.k;
                const v2d lp = ic1 + v;
                ic1 = lp + v;
                y[i] = s.m0 * (in - lp) + s.m2 * lp;
            }
        } else {
            for (std::size_t i = 0; i < m; ++i) {
                const v2d in = y[i];
                const v2d d = in - ic2;
                const v2d bp = s.a1 * ic1 + s.a2 * d;
                const v2d lp = ic2 + s.a2 * ic1 + s.a3 * d;
                ic1 = 2.0 * bp - ic1;
                ic2 = 2.0 * lp - ic2;
                y[i] = s.m0 * in + s.m1 * bp + s.m2 * lp;
            }
        }
        // The memories are kept in local vectors during the loop, so they must be written back
        // here for the next chunk.
        b.mem[0][k][0] = ic1[0];
        b.mem[1][k][0] = ic1[1];
        b.mem[0][k][1] = ic2[0];
        b.mem[1][k][1] = ic2[1];
    }
    for (std::size_t i = 0; i < m; ++i) {
        const v2d out = x[i] + (y[i] - x[i]) * b.fade;
        ch.l[i] = out[0];
        ch.r[i] = out[1];
    }
}

double fade_target(const EqBandState& b) noexcept {
    // Frequency, gain and Q are not compared because they glide while the band stays audible. A
    // mismatch in the others brings the fade down, which lets band_update swap them.
    const EqBandSettings& a = b.active;
    return (a.type == b.pending.type && a.slope == b.pending.slope && a.place == b.pending.place && b.pending.on) ? 1.0
                                                                                                                : 0.0;
}

void flush_band(EqBandState& b) noexcept {
    for (int c = 0; c < 2; ++c) {
        for (std::uint64_t k = 0; k < b.section_count; ++k) {
            b.mem[c][k][0] = flush30(b.mem[c][k][0]);
            b.mem[c][k][1] = flush30(b.mem[c][k][1]);
        }
        b.focus_mem[c][0] = flush30(b.focus_mem[c][0]);
        b.focus_mem[c][1] = flush30(b.focus_mem[c][1]);
    }
    b.envelope = flush30(b.envelope);
}

// A band whose chunk updates change nothing while `scale` holds (no glide, no
// dynamics, no redesign, fade at 1) and whose one two-pole section runs on
// both channels: the whole piece can run in one go.
bool settled_single(const EqState& s, const EqBandState& b) noexcept {
    const EqBandSettings& a = b.active;
    if (!(a == b.pending) || !a.on || b.fade != 1.0 || eq_band_is_dynamic(a) || a.place != k_eq_stereo) return false;
    if (b.dyn_offset != 0.0 || b.dyn_usage != 0.0 || b.section_count != 1 || b.sections[0].one_pole) return false;
    // Must stay the same formula as in eq_band_redesign, because the result is compared exactly
    // with the designed gain.
    const double g = eq_type_has_gain(a.type) ? s.scale_now * a.gain + b.dyn_offset : 0.0;
    return b.designed_freq == a.freq && b.designed_gain == g && b.designed_q == a.q;
}

void band_samples(EqState& s, EqBandState& b, Chunk& ch) noexcept {
    const EqBandSettings& a = b.active;
    // Read after band_update, so a band that has just taken its new settings already fades in.
    const double target = fade_target(b);
    const bool dynamic = eq_band_is_dynamic(a) && b.focus_valid;
    const bool run_a = place_runs_a(a.place), run_b = place_runs_b(a.place), ms = place_is_ms(a.place);
    double env_decay = 0.0;
    if (dynamic) {
        // The detector's decay time is three periods of the band's frequency, held between 4 and
        // 100 ms: 30 ms at 100 Hz and 4 ms at 1000 Hz.
        double t = std::min(std::max(3.0 / clamp_freq20(a.freq), 0.004), 0.1);
        env_decay = std::exp(-1.0 / (t * s.sample_rate));
    }
    // The vector path uses one fade value for the whole chunk, so it is taken only once the fade
    // has arrived.
    if (!dynamic && !ms && run_a && run_b && b.fade == target) {
        stereo_band_samples(b, ch);
    } else {
        mixed_band_samples(b, ch, target, dynamic, run_a, run_b, ms, env_decay);
    }
    flush_band(b);
}

void solo_chunk(EqState& s, Chunk& ch) noexcept {
    // Going from one soloed band to another first fades the old one out, then switches with
    // cleared memories and fades the new one in.
    if (s.solo_request != s.solo_active && s.solo_fade <= 0.0) {
        s.solo_active = s.solo_request;
        for (auto& m : s.solo_mem) m[0] = m[1] = 0.0;
    }
    if (s.solo_active == 0) return;
    // `solo_active` counts from 1 and 0 means no solo, hence the offset into the bands.
    const EqBandSettings& p = s.bands[s.solo_active - 1].pending;
    s.solo_focus = design_eq_focus(p, s.sample_rate);
    const double target = s.solo_request == s.solo_active ? 1.0 : 0.0;
    const bool run_a = place_runs_a(p.place), run_b = place_runs_b(p.place), ms = place_is_ms(p.place);
    for (std::size_t i = 0; i < ch.m; ++i) {
        if (s.solo_fade < target)
            s.solo_fade = std::min(target, s.solo_fade + ch.fade_step);
        else if (s.solo_fade > target)
            s.solo_fade = std::max(target, s.solo_fade - ch.fade_step);
        double x[2];
        if (ms) {
            x[0] = (ch.dry_l[i] + ch.dry_r[i]) * 0.5;
            x[1] = (ch.dry_l[i] - ch.dry_r[i]) * 0.5;
        } else {
            x[0] = ch.dry_l[i];
            x[1] = ch.dry_r[i];
        }
        // The lane that the band does not use is silenced, so soloing a left band mutes the right
        // and soloing a side band plays only the side signal.
        x[0] = run_a ? eq_section_run(s.solo_focus, x[0], s.solo_mem[0][0], s.solo_mem[0][1]) : 0.0;
        x[1] = run_b ? eq_section_run(s.solo_focus, x[1], s.solo_mem[1][0], s.solo_mem[1][1]) : 0.0;
        double sl = ms ? x[0] + x[1] : x[0];
        double sr = ms ? x[0] - x[1] : x[1];
        // Crossfades from the equalized output to the focused input.
        ch.l[i] += (sl - ch.l[i]) * s.solo_fade;
        ch.r[i] += (sr - ch.r[i]) * s.solo_fade;
    }
    for (auto& m : s.solo_mem) {
        m[0] = flush30(m[0]);
        m[1] = flush30(m[1]);
    }
}

constexpr std::size_t k_piece = 256;  // frames worked band after band; a multiple of the chunk

// Pushes (left + right) / 2 of every frame to a raw ring.
void push_mid(MeterTaps& taps, std::size_t ring, std::span<const float> left, std::span<const float> right) noexcept {
    float mid[k_piece];
    for (std::size_t start = 0; start < left.size(); start += k_piece) {
        const std::size_t m = std::min(k_piece, left.size() - start);
        for (std::size_t i = 0; i < m; ++i) mid[i] = (left[start + i] + right[start + i]) * 0.5f;
        taps.push_block(ring, std::span<const float>(mid, m));
    }
}

// Settled bands waiting to run together; any other band runs them first.
struct SettledGroup {
    EqBandState* bands[k_eq_bands];
    int count = 0;
    int capacity = eq_settled_capacity(eq_settled_width());

    void run(double* l, double* r, std::size_t n) noexcept {
        eq_run_settled(bands, count, l, r, n);
        for (int g = 0; g < count; ++g) flush_band(*bands[g]);  // focus memories and envelope, as per chunk
        count = 0;
    }
    // Keeps the bands in series order; a full group runs at once to make room for the next band.
    void add(EqBandState& b, double* l, double* r, std::size_t n) noexcept {
        bands[count++] = &b;
        if (count == capacity) run(l, r, n);
    }
};

}  // namespace

// Bands run one after another over pieces of up to 256 frames; each band still
// sees its chunks of 16 frames in order with its updates in between, and a
// band's chunk depends only on its own state, the previous band's output for
// that chunk and the chunk's `scale_now`, so the result is that of working
// chunk after chunk through every band.
void eq_process(EqState& s, std::span<float> left, std::span<float> right) noexcept {
    // Frames past the shorter span are left as they are.
    const std::size_t n = std::min(left.size(), right.size());
    left = left.first(n);
    right = right.first(n);
    const double rate = s.sample_rate;
    push_mid(s.taps, 0, left, right);
    const double fade_step = 1.0 / (0.006 * rate);
    const double c_out = std::exp(-1.0 / (0.01 * rate));
    const double out_target = std::pow(10.0, (s.output_db + s.auto_gain_db) / 20.0);
    // The chunk factors c and u of a full chunk, formed once.
    const double glide_full = std::exp(-static_cast<double>(k_chunk) / (0.012 * rate));
    const double usage_full = 1.0 - std::exp(-static_cast<double>(k_chunk) / rate);
    constexpr std::size_t k_chunks = k_piece / k_chunk;
    double l[k_piece], r[k_piece], dry_l[k_piece], dry_r[k_piece];
    double scale_at[k_chunks];
    for (std::size_t start = 0; start < n; start += k_piece) {
        const std::size_t np = std::min(k_piece, n - start);
        // Rounds up: 100 frames make 7 chunks, the last with 4 frames.
        const std::size_t chunks = (np + k_chunk - 1) / k_chunk;
        for (std::size_t i = 0; i < np; ++i) {
            l[i] = left[start + i];
            r[i] = right[start + i];
        }
        // Solo listens to the input before any band.
        const bool solo = s.solo_active != 0 || s.solo_request != 0;
        if (solo) {
            std::copy_n(l, np, dry_l);
            std::copy_n(r, np, dry_r);
        }
        // The scale glide, chunk by chunk, before any band reads it.
        const bool scale_held = s.scale_now == s.scale;
        for (std::size_t c = 0; c < chunks; ++c) {
            const double m = static_cast<double>(std::min(k_chunk, np - c * k_chunk));
            if (s.scale_now != s.scale) {
                // Snaps when close, so the scale comes to rest and bands can count as settled
                // again.
                if (std::fabs(s.scale_now - s.scale) < 1e-4)
                    s.scale_now = s.scale;
                else
                    s.scale_now = s.scale + std::exp(-m / (0.02 * rate)) * (s.scale_now - s.scale);
            }
            // Bands work through the piece one after another, so the scale of each chunk is kept
            // for the later bands to read.
            scale_at[c] = s.scale_now;
        }
        const double scale_end = s.scale_now;
        auto chunk = [&](std::size_t c) {
            Chunk ch;
            ch.l = l + c * k_chunk;
            ch.r = r + c * k_chunk;
            ch.dry_l = dry_l + c * k_chunk;
            ch.dry_r = dry_r + c * k_chunk;
            ch.m = std::min(k_chunk, np - c * k_chunk);
            ch.fade_step = fade_step;
            if (ch.m == k_chunk) {
                ch.glide = glide_full;
                ch.usage = usage_full;
            } else {
                const double m = static_cast<double>(ch.m);
                ch.glide = std::exp(-m / (0.012 * rate));
                ch.usage = 1.0 - std::exp(-m / rate);
            }
            return ch;
        };
        SettledGroup group;
        for (int bi = 0; bi < k_eq_bands; ++bi) {
            EqBandState& b = s.bands[bi];
            if (!b.pending.on && !(b.fade > 0.0)) continue;
            // Settled bands take the whole piece without updates, which is only right while the
            // scale has not moved within it.
            if (scale_held && settled_single(s, b)) {
                b.focus_valid = false;
                group.add(b, l, r, np);
                s.taps.set_readout(static_cast<std::size_t>(bi), 0.0f);
                continue;
            }
            // The waiting bands come earlier in the series, so they must filter the piece before
            // this band does.
            group.run(l, r, np);
            for (std::size_t c = 0; c < chunks; ++c) {
                // Checked again for each chunk because a band that is switched off may finish its
                // fade in the middle of the piece.
                if (!b.pending.on && !(b.fade > 0.0)) continue;
                Chunk ch = chunk(c);
                // Puts back the scale this chunk had, since dynamics_step and eq_band_redesign
                // read it from the state.
                s.scale_now = scale_at[c];
                band_update(s, b, ch);
                band_samples(s, b, ch);
                float slot = eq_band_is_dynamic(b.active) ? static_cast<float>(b.dyn_offset) : 0.0f;
                s.taps.set_readout(static_cast<std::size_t>(bi), slot);
            }
            // The next band's settled test and the next piece start from the scale at the end of
            // this one.
            s.scale_now = scale_end;
        }
        // Runs the bands still waiting after the last one, before solo and output gain use the
        // buffers.
        group.run(l, r, np);
        for (std::size_t c = 0; solo && c < chunks; ++c) {
            Chunk ch = chunk(c);
            solo_chunk(s, ch);
        }
        if (s.out_gain_now == out_target) {  // arrived: the gain stays put for every frame
            for (std::size_t i = 0; i < np; ++i) {
                left[start + i] = static_cast<float>(l[i] * out_target);
                right[start + i] = static_cast<float>(r[i] * out_target);
            }
            continue;
        }
        for (std::size_t i = 0; i < np; ++i) {
            // Ends the glide on the exact target, which opens the constant-gain path above for
            // later pieces.
            if (std::fabs(s.out_gain_now - out_target) < 1e-6)
                s.out_gain_now = out_target;
            else
                s.out_gain_now = out_target + c_out * (s.out_gain_now - out_target);
            left[start + i] = static_cast<float>(l[i] * s.out_gain_now);
            right[start + i] = static_cast<float>(r[i] * s.out_gain_now);
        }
    }
    push_mid(s.taps, 1, left, right);
}

}  // namespace quelvor
