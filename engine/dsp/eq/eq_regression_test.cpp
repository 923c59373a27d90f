// The EQ against the loop it replaced (every band sample by sample, one
// channel at a time), kept here as the reference. The stereo path does the
// same double-precision operations in the same order, so the output and the
// meters must match bit for bit, through fades, dynamic bands, one-channel
// and mid/side bands and setting changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/eq/eq.h"
#include "dsp/eq/eq_settled.h"

#include "support/fx_harness.h"

namespace quelvor {
namespace {


// Builds a plain scalar model of the EQ and checks the real one against it. reference_eq_process
// cuts a block into runs of up to 16 frames; for each run it moves the smoothed values once, then
// sends the audio through the active bands in series with band_update followed by band_samples,
// then solo_chunk, then the output gain. EqState carries fades, filter memories and glides from
// call to call, so two states agree only if they got the same blocks and settings in the same
// order. The first test does that with whole EqStates; the second drives the settled-band kernel
// alone with one-section bands.
constexpr std::size_t k_chunk = 16;

// Working buffers for one run of frames. Bands rewrite l and r in place, while dry_l and dry_r
// keep the unprocessed input for solo_chunk. Only the first m entries are valid, as the last run
// of a block can be shorter than k_chunk.
struct Chunk {
    double l[k_chunk], r[k_chunk];
    double dry_l[k_chunk], dry_r[k_chunk];
    std::size_t m = 0;
    double fade_step = 0.0;
    double glide = 0.0;  // c
    double usage = 0.0;  // u
};

// Turns a vanishing value into exact zero, so a decaying filter memory ends instead of lingering
// in the very slow denormal range.
inline double flush30(double v) noexcept { return std::fabs(v) < 1e-30 ? 0.0 : v; }

// Slot 0 holds left or mid and slot 1 holds right or side. Stereo runs both slots; any other
// placement runs one.
bool place_runs_a(std::uint8_t p) noexcept { return p == k_eq_stereo || p == k_eq_left || p == k_eq_mid; }
bool place_runs_b(std::uint8_t p) noexcept { return p == k_eq_stereo || p == k_eq_right || p == k_eq_side; }
bool place_is_ms(std::uint8_t p) noexcept { return p == k_eq_mid || p == k_eq_side; }

// Geometric glide of a positive value; anything else jumps.
double glide_ratio(double active, double pending, double c) noexcept {
    // The negated comparisons also catch NaN, which would otherwise reach the logarithm.
    if (!(active > 0.0) || !(pending > 0.0) || !std::isfinite(active) || !std::isfinite(pending)) return pending;
    double ratio = active / pending;
    // Within about 0.01 percent the value lands exactly on the target, so the glide ends.
    // Otherwise the log distance shrinks by c: from 1000 towards 2000 with c = 0.5 gives 2000 *
    // 0.5^0.5, about 1414.
    if (std::fabs(std::log(ratio)) < 1e-4) return pending;
    return pending * std::pow(ratio, c);
}

bool differs(const EqBandSettings& a, const EqBandSettings& p) noexcept {
    return a.type != p.type || a.slope != p.slope || a.on != p.on || a.freq != p.freq || a.gain != p.gain ||
           a.q != p.q || a.dyn_thresh != p.dyn_thresh || a.dyn_range != p.dyn_range || a.place != p.place;
}

// NaN needs its own test because std::max and std::min in this argument order would pass it
// through.
double clamp_freq20(double f) noexcept { return std::isnan(f) ? 20.0 : std::min(std::max(f, 20.0), 20000.0); }

// Moves the band's dynamic gain offset, in dB, one chunk towards what the envelope asks for. It
// reads the envelope that band_samples left at the end of the previous chunk, so gain follows
// level one chunk late.
void dynamics_step(EqState& s, EqBandState& b, const Chunk& ch) noexcept {
    if (!eq_band_is_dynamic(b.active)) {
        // A band that stops being dynamic lets its leftover offset decay to zero rather than jump.
        if (b.dyn_offset != 0.0) {
            b.dyn_offset *= ch.glide;
            if (std::fabs(b.dyn_offset) < 0.001) b.dyn_offset = 0.0;
        }
        b.dyn_usage = 0.0;
        return;
    }
    // Level above the threshold in dB. The 1e-9 floor keeps the logarithm finite in silence, at
    // -180 dB.
    double over = 20.0 * std::log10(std::max(b.envelope, 1e-9)) - b.active.dyn_thresh;
    // Soft knee 6 dB wide: nothing up to 3 dB below the threshold, the plain excess from 3 dB
    // above. At the threshold it gives 9/12 = 0.75, and at +3 it gives 36/12 = 3, so it joins the
    // straight part without a step.
    double o = over <= -3.0 ? 0.0 : over < 3.0 ? (over + 3.0) * (over + 3.0) / 12.0 : over;
    double r = b.active.dyn_range * s.scale_now;
    // Half the excess, capped by the scaled range, then given the range's sign. With a range of
    // -6, an excess of 8 dB gives -4 and an excess of 20 dB stops at -6.
    double t = std::min(0.5 * o, std::fabs(r));
    if (r < 0.0) t = -t;
    if (r == 0.0) t = 0.0;
    double f = clamp_freq20(b.active.freq);
    // Times in milliseconds, longer for low bands: 100 Hz gets 20 ms attack and 300 ms release, 1
    // kHz gets 2 ms and 80 ms.
    double attack = std::min(std::max(2000.0 / f, 1.0), 40.0);
    double release = std::min(std::max(30000.0 / f, 80.0), 400.0);
    // Attack applies while the offset must grow in size. Release stretches with recent use, up to
    // three times as long when dyn_usage is 1.
    double time = std::fabs(b.dyn_offset) < std::fabs(t) ? attack : release * (1.0 + 2.0 * b.dyn_usage);
    // One exponential step for the whole chunk. Using m keeps the speed the same when a chunk is
    // short.
    b.dyn_offset = t + (b.dyn_offset - t) * std::exp(-static_cast<double>(ch.m) / (time * 0.001 * s.sample_rate));
    // Share of the range in use, 0 to 1; the guard avoids dividing by a range near zero. dyn_usage
    // then follows it with a time constant of one second.
    double v = std::fabs(r) > 1e-6 ? std::min(std::fabs(b.dyn_offset / r), 1.0) : 0.0;
    b.dyn_usage += (v - b.dyn_usage) * ch.usage;
}

void band_update(EqState& s, EqBandState& b, const Chunk& ch) noexcept {
    // Type, slope and placement can change only here, with the band fully faded out. The new
    // settings are taken whole and all memories cleared, so nothing from the old filter rings into
    // the new one.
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
    // While the band is audible, frequency and Q glide geometrically and gain glides linearly in
    // dB. Type, slope and placement stay as they are; band_samples sees the mismatch and fades the
    // band out first.
    b.active.freq = glide_ratio(b.active.freq, p.freq, ch.glide);
    b.active.q = glide_ratio(b.active.q, p.q, ch.glide);
    if (std::fabs(b.active.gain - p.gain) < 0.001 || !std::isfinite(b.active.gain))
        b.active.gain = p.gain;
    else
        b.active.gain = p.gain + ch.glide * (b.active.gain - p.gain);
    b.active.dyn_thresh = p.dyn_thresh;
    b.active.dyn_range = p.dyn_range;
    b.active.on = p.on;
    // Must come before the redesign, which is then run with this chunk's offset already in the
    // band state.
    dynamics_step(s, b, ch);
    eq_band_redesign(s, b, false);
}

void band_samples(EqState& s, EqBandState& b, Chunk& ch) noexcept {
    const EqBandSettings& a = b.active;
    // The band heads for silence not only when switched off but also when type, slope or placement
    // differ from the pending ones. At zero, band_update swaps them in and the next pass fades
    // back up.
    const double target =
        (a.type == b.pending.type && a.slope == b.pending.slope && a.place == b.pending.place && b.pending.on) ? 1.0
                                                                                                               : 0.0;
    const bool dynamic = eq_band_is_dynamic(a) && b.focus_valid;
    const bool run_a = place_runs_a(a.place), run_b = place_runs_b(a.place), ms = place_is_ms(a.place);
    double env_decay = 0.0;
    if (dynamic) {
        // The envelope decays over three periods of the band frequency, held between 4 and 100 ms:
        // 30 ms at 100 Hz, 100 ms at 20 Hz.
        double t = std::min(std::max(3.0 / clamp_freq20(a.freq), 0.004), 0.1);
        env_decay = std::exp(-1.0 / (t * s.sample_rate));
    }
    const std::uint64_t n = b.section_count;
    for (std::size_t i = 0; i < ch.m; ++i) {
        // The fade moves per sample, and the min and max stop it from stepping past its target.
        if (b.fade < target)
            b.fade = std::min(target, b.fade + ch.fade_step);
        else if (b.fade > target)
            b.fade = std::max(target, b.fade - ch.fade_step);
        double x[2];
        // Halving here lets a plain sum and difference undo it below: 1.0 and 0.5 become 0.75 and
        // 0.25, then 1.0 and 0.5 again.
        if (ms) {
            x[0] = (ch.l[i] + ch.r[i]) * 0.5;
            x[1] = (ch.l[i] - ch.r[i]) * 0.5;
        } else {
            x[0] = ch.l[i];
            x[1] = ch.r[i];
        }
        if (dynamic) {
            double level = 0.0;
            for (int c = 0; c < 2; ++c) {
                if (!(c == 0 ? run_a : run_b)) continue;
                // The detector listens to the band's input, which already carries the earlier
                // bands. The louder of the running channels drives the one shared envelope.
                double y = std::fabs(eq_section_run(b.focus, x[c], b.focus_mem[c][0], b.focus_mem[c][1]));
                if (y > level) level = y;
            }
            // Rises at once to a new peak and decays exponentially otherwise.
            b.envelope = level > b.envelope ? level : b.envelope * env_decay;
        }
        for (int c = 0; c < 2; ++c) {
            // A channel the placement leaves out passes through unfiltered, and its memories are
            // not advanced.
            if (!(c == 0 ? run_a : run_b)) continue;
            double y = x[c];
            for (std::uint64_t k = 0; k < n; ++k) y = eq_section_run(b.sections[k], y, b.mem[c][k][0], b.mem[c][k][1]);
            // Mixes filtered and unfiltered by the fade. The sections run at full level whatever
            // the fade, so their memories follow the signal throughout.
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
    // Flushing happens once per chunk, not per sample. Moving it would change which frame a memory
    // becomes zero on, and so the exact bits.
    for (int c = 0; c < 2; ++c) {
        for (std::uint64_t k = 0; k < n; ++k) {
            b.mem[c][k][0] = flush30(b.mem[c][k][0]);
            b.mem[c][k][1] = flush30(b.mem[c][k][1]);
        }
        b.focus_mem[c][0] = flush30(b.focus_mem[c][0]);
        b.focus_mem[c][1] = flush30(b.focus_mem[c][1]);
    }
    b.envelope = flush30(b.envelope);
}

void solo_chunk(EqState& s, Chunk& ch) noexcept {
    // The soloed band changes only at zero fade: a new request first fades the old one out, then
    // starts with clean memories.
    if (s.solo_request != s.solo_active && s.solo_fade <= 0.0) {
        s.solo_active = s.solo_request;
        for (auto& m : s.solo_mem) m[0] = m[1] = 0.0;
    }
    if (s.solo_active == 0) return;
    // solo_active counts from 1, with 0 meaning no solo. The pending settings are used, so the
    // solo filter jumps straight to a new frequency while the band itself still glides.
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
        // Unlike in band_samples, a channel outside the placement becomes silence here, so only
        // the band's own part is heard.
        x[0] = run_a ? eq_section_run(s.solo_focus, x[0], s.solo_mem[0][0], s.solo_mem[0][1]) : 0.0;
        x[1] = run_b ? eq_section_run(s.solo_focus, x[1], s.solo_mem[1][0], s.solo_mem[1][1]) : 0.0;
        double sl = ms ? x[0] + x[1] : x[0];
        double sr = ms ? x[0] - x[1] : x[1];
        // Crossfades from the processed signal to the filtered dry input.
        ch.l[i] += (sl - ch.l[i]) * s.solo_fade;
        ch.r[i] += (sr - ch.r[i]) * s.solo_fade;
    }
    for (auto& m : s.solo_mem) {
        m[0] = flush30(m[0]);
        m[1] = flush30(m[1]);
    }
}


// Works in place on the frames both spans have. Chunks are counted from the start of each call, so
// block sizes decide where the glides step and the flushes fall.
void reference_eq_process(EqState& s, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    const double rate = s.sample_rate;
    // The input meter must be fed before the loop, which overwrites both spans.
    for (std::size_t i = 0; i < n; ++i) s.taps.push(0, (left[i] + right[i]) * 0.5f);
    Chunk ch;
    // A full fade takes 6 ms, which is 288 steps at 48 kHz.
    ch.fade_step = 1.0 / (0.006 * rate);
    const double c_out = std::exp(-1.0 / (0.01 * rate));
    const double out_target = std::pow(10.0, (s.output_db + s.auto_gain_db) / 20.0);
    for (std::size_t start = 0; start < n; start += k_chunk) {
        ch.m = std::min(k_chunk, n - start);
        for (std::size_t i = 0; i < ch.m; ++i) {
            ch.l[i] = ch.dry_l[i] = left[start + i];
            ch.r[i] = ch.dry_r[i] = right[start + i];
        }
        const double m = static_cast<double>(ch.m);
        // The scale closes in on its target with a 20 ms time constant and snaps once within 1e-4.
        if (s.scale_now != s.scale) {
            if (std::fabs(s.scale_now - s.scale) < 1e-4)
                s.scale_now = s.scale;
            else
                s.scale_now = s.scale + std::exp(-m / (0.02 * rate)) * (s.scale_now - s.scale);
        }
        ch.glide = std::exp(-m / (0.012 * rate));
        ch.usage = 1.0 - std::exp(-m / rate);
        for (int bi = 0; bi < k_eq_bands; ++bi) {
            EqBandState& b = s.bands[bi];
            // A band switched off still runs until its fade reaches zero; after that it is skipped
            // and its readout is left alone.
            if (!b.pending.on && !(b.fade > 0.0)) continue;
            band_update(s, b, ch);
            band_samples(s, b, ch);
            float slot = eq_band_is_dynamic(b.active) ? static_cast<float>(b.dyn_offset) : 0.0f;
            s.taps.set_readout(static_cast<std::size_t>(bi), slot);
        }
        solo_chunk(s, ch);
        for (std::size_t i = 0; i < ch.m; ++i) {
            // Output gain moves per sample, not per chunk, and snaps when close enough.
            if (std::fabs(s.out_gain_now - out_target) < 1e-6)
                s.out_gain_now = out_target;
            else
                s.out_gain_now = out_target + c_out * (s.out_gain_now - out_target);
            left[start + i] = static_cast<float>(ch.l[i] * s.out_gain_now);
            right[start + i] = static_cast<float>(ch.r[i] * s.out_gain_now);
        }
    }
    for (std::size_t i = 0; i < n; ++i) s.taps.push(1, (left[i] + right[i]) * 0.5f);
}


// Spreads the bands evenly in pitch between 40 Hz and 16 kHz: with 8 bands the first sits near 58
// Hz and the last near 11 kHz. Types, placements and the four slopes cycle at their own lengths to
// mix combinations, and each third band gets a dynamic range.
ParamMap bands(int count, int types, int places, double dyn) {
    ParamMap p;
    for (int i = 0; i < count; ++i) {
        std::string k = "b" + std::to_string(i + 1) + "_";
        p[k + "on"] = 1;
        p[k + "type"] = i % types;
        p[k + "freq"] = 40.0 * std::pow(400.0, (i + 0.5) / count);
        p[k + "gain"] = i % 2 ? -4.0 : 5.0;
        p[k + "q"] = 0.7 + 0.1 * i;
        p[k + "slope"] = 12 + 12 * (i % 4);
        p[k + "place"] = i % places;
        if (i % 3 == 0) p[k + "dyn_range"] = dyn;
    }
    return p;
}

TEST(EqRegression, MatchesTheSampleBySampleBands) {
    struct Case {
        const char* name;
        ParamMap first, second;
        bool silences;  // both channels fall silent for long stretches, so memories decay to the flush
    };
    ParamMap rescaled = bands(12, 3, 1, 0);
    rescaled["scale"] = 0.4;
    rescaled["solo_band"] = 3;
    rescaled["output_db"] = -3;
    const Case cases[] = {
        {"8 bells", bands(8, 1, 1, 0), bands(8, 1, 1, 0), false},
        {"24 bells, gains and frequencies glide", bands(24, 1, 1, 0), bands(20, 1, 1, 0), false},
        {"every type and placement, dynamic", bands(24, 8, 5, -6), bands(24, 7, 3, 6), false},
        {"bells, shelves and cuts into silence", bands(24, 5, 1, 0), bands(24, 5, 1, 0), true},
        {"scale glides, solo and trim", bands(12, 3, 1, 0), rescaled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EqState ours = new_eq_state(), ref = new_eq_state();
        for (EqState* s : {&ours, &ref}) {
            eq_prepare(*s, 48000.0f);
            eq_apply_params(*s, c.first);
        }
        ParamMap second = c.second;
        // Moves all frequencies in the second set, so even a case with two equal sets has
        // something to glide.
        for (auto& [k, v] : second)
            if (k.ends_with("_freq")) v *= 1.5;
        std::uint32_t seed = 3;
        // Mixes whole chunks with short tails: 5 is a single short chunk, 33 ends in a chunk of
        // one frame, 300 in one of 12.
        static constexpr std::size_t sizes[] = {256, 5, 512, 16, 33, 1024, 300};
        auto same_meters = [&] {
            for (std::size_t k = 0; k < k_eq_bands; ++k) EXPECT_EQ(ours.taps.record->readout(k), ref.taps.record->readout(k));
        };
        const auto ab = testing::compare_blocks(
            144000, sizes,
            [&](std::size_t at, std::vector<float>& l, std::vector<float>& r) {
                for (std::size_t i = 0; i < l.size(); ++i) {
                    // Silence alternates with noise every half second at 48 kHz. The right channel
                    // also drops out every other 4000 frames, so the two channels' memories
                    // differ.
                    const bool quiet = c.silences && ((at + i) / 24000) % 2 == 1;
                    l[i] = quiet ? 0.0f : 0.5f * testing::lcg_noise(seed);
                    r[i] = ((at + i) / 4000) % 2 ? 0.0f : 0.3f * l[i];
                }
            },
            [&](std::size_t block) {
                same_meters();
                // Both states must get the change before the same block, or their glides would
                // start apart.
                if (block != 40) return;
                eq_apply_params(ours, second);
                eq_apply_params(ref, second);
            },
            [&](std::span<float> l, std::span<float> r) { eq_process(ours, l, r); },
            [&](std::span<float> l, std::span<float> r) { reference_eq_process(ref, l, r); });
        same_meters();
        EXPECT_EQ(ab.differ, 0u);
        // Ring 0 holds the input mix and ring 1 the output mix. memcmp compares bits, so even 0.0
        // against -0.0 fails.
        for (std::size_t ring = 0; ring < 2; ++ring) {
            std::vector<float> a(8192), b(8192);
            ours.taps.record->newest(ring, a);
            ref.taps.record->newest(ring, b);
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0) << "ring " << ring;
        }
        // Comparing the filter memories catches a drift that has not yet reached the rounded float
        // output.
        for (int bi = 0; bi < k_eq_bands; ++bi) {
            EXPECT_EQ(std::memcmp(ours.bands[bi].mem, ref.bands[bi].mem, sizeof ref.bands[bi].mem), 0) << "band " << bi;
        }
    }
}

// The settled-band kernel at every vector width this machine runs, for every
// group size it takes, against the sections run sample by sample with a flush
// after each 16-frame chunk. An impulse into silence walks the memories down
// through 1e-30, so the flushes change values and must land on the same frames.
TEST(EqRegression, SettledBandsMatchAtEveryWidth) {
    const unsigned widest = eq_settled_width();
    for (unsigned width : {2u, 4u, 8u}) {
        if (width > widest) continue;
        const int capacity = eq_settled_capacity(width);
        for (int count = 1; count <= capacity; ++count) {
            // 256 and 16 are whole chunks, 3 is less than one, and 37 leaves a tail of 5 frames.
            for (std::size_t n : {std::size_t{256}, std::size_t{16}, std::size_t{3}, std::size_t{37}}) {
                SCOPED_TRACE(::testing::Message() << "width " << width << ", " << count << " bands, " << n << " frames");
                // Sized up front and not resized, so the pointers collected in group stay valid.
                std::vector<EqBandState> ours(static_cast<std::size_t>(count)), ref(ours.size());
                std::vector<EqBandState*> group;
                std::uint32_t seed = 11u + static_cast<std::uint32_t>(count);
                for (int g = 0; g < count; ++g) {
                    EqBandSettings st;
                    st.on = true;
                    st.type = static_cast<std::uint8_t>(std::array{k_eq_bell, k_eq_low_shelf, k_eq_high_shelf, k_eq_tilt,
                                                                   k_eq_notch, k_eq_band_pass, k_eq_low_cut}[g % 7]);
                    st.freq = 2000.0 + 700.0 * g;
                    st.q = 0.6 + 0.2 * (g % 5);
                    st.gain = g % 2 ? -6.0 : 9.0;
                    EqBandState& b = ours[static_cast<std::size_t>(g)];
                    b.section_count = design_eq_band(st, 48000.0, st.gain, b.sections);
                    // The reference loop below runs only sections[0], so a design with more
                    // sections would make the comparison meaningless.
                    ASSERT_EQ(b.section_count, 1u);
                    for (auto& ch : b.mem) {
                        ch[0][0] = 0.1 * testing::lcg_noise(seed);
                        ch[0][1] = 0.1 * testing::lcg_noise(seed);
                    }
                    // Copied after the random memories are filled in, so both sides start from the
                    // same state.
                    ref[static_cast<std::size_t>(g)] = b;
                    group.push_back(&b);
                }
                std::vector<double> l(n), r(n);
                for (std::size_t i = 0; i < n; ++i) {
                    l[i] = i == 0 ? 0.8 : 0.0;
                    r[i] = i < 2 ? -0.5 : 0.0;
                }
                std::vector<double> l2 = l, r2 = r;
                int flushed = 0;
                // Repeated pieces: the silence after the impulse reaches the flush threshold.
                for (int piece = 0; piece < 40; ++piece) {
                    // The previous output was written over the input, so it is cleared again. The
                    // memories carry on from piece to piece.
                    if (piece > 0) {
                        std::fill(l.begin(), l.end(), 0.0);
                        std::fill(r.begin(), r.end(), 0.0);
                        l2 = l;
                        r2 = r;
                    }
                    eq_run_settled(group.data(), count, l.data(), r.data(), n, width);
                    for (std::size_t start = 0; start < n; start += 16) {
                        const std::size_t end = std::min(n, start + 16);
                        // One band finishes the whole chunk and is flushed before the next band
                        // reads its output.
                        for (EqBandState& b : ref) {
                            for (std::size_t i = start; i < end; ++i) {
                                double* x[2] = {&l2[i], &r2[i]};
                                for (int c = 0; c < 2; ++c) {
                                    // The mix at full fade is kept as x + (y - x) because it can
                                    // round differently from y: with x = 1 and y = 1e-20 it gives
                                    // 0.
                                    const double y = eq_section_run(b.sections[0], *x[c], b.mem[c][0][0], b.mem[c][0][1]);
                                    *x[c] += (y - *x[c]) * 1.0;
                                }
                            }
                            for (auto& ch : b.mem)
                                for (double& m : ch[0]) {
                                    const double f = std::fabs(m) < 1e-30 ? 0.0 : m;
                                    // Counts only values that really changed; a memory already at
                                    // zero does not count.
                                    if (f != m) ++flushed;
                                    m = f;
                                }
                        }
                    }
                    ASSERT_EQ(std::memcmp(l.data(), l2.data(), n * sizeof(double)), 0) << "piece " << piece;
                    ASSERT_EQ(std::memcmp(r.data(), r2.data(), n * sizeof(double)), 0) << "piece " << piece;
                    for (int g = 0; g < count; ++g) {
                        ASSERT_EQ(std::memcmp(ours[g].mem, ref[g].mem, sizeof ref[g].mem), 0) << "band " << g;
                    }
                }
                // Only this size runs long enough to demand a flush: 40 pieces make 10240 frames,
                // against 640 for 16. The check proves the threshold was really crossed.
                if (n == 256) {
                    EXPECT_GT(flushed, 0);
                }
            }
        }
    }
}

}  // namespace
}  // namespace quelvor
