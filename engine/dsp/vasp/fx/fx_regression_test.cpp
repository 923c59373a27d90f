// The rack units whose inner loops were restructured for speed, against the
// per-sample loops they replaced, kept here as references: where the
// arithmetic is the same operation for operation the outputs must match bit
// for bit; elsewhere the test states how far under the output the difference
// must stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/common/biquad_lanes.h"
#include "dsp/common/host_tempo.h"
#include "dsp/common/stereo_ring.h"
#include "dsp/space/reverb.h"
#include "dsp/vasp/fx/fx_common.h"
#include "dsp/vasp/fx/units.h"
#include "services/math/vector_isa.h"

namespace quelvor {
namespace {

// Keeps the length, so positions and masks derived from it still hold.
void zero(std::vector<float>& v) noexcept { std::fill(v.begin(), v.end(), 0.0f); }

// Base comb lengths in samples; reverb_ring_length turns them into ring lengths for the rate and
// the side's spread.
constexpr int k_comb_tunings[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int k_allpass_tunings[4] = {556, 441, 341, 225};

// The reverb one sample at a time: the mono sum goes through the pre-delay, then on each side
// through eight parallel combs, four allpasses in series and a high-pass, and last through the
// width matrix and the mix.
struct ReferenceReverbUnit final : VaspFxUnit {
    std::array<ReverbComb, 8> combs_l, combs_r;
    std::array<ReverbAllpass, 4> allpasses_l, allpasses_r;
    std::vector<float> pre;
    std::size_t pre_pos = 0;
    // At least 1: process reads the pre-delay before writing it, so an offset of 0 would return
    // the oldest sample in the ring instead of the newest.
    std::size_t pre_samples = 1;
    BiquadSection high_pass[2];
    float sample_rate = 48000.0f;
    float size = 0.6f, damping = 0.4f, width = 1.0f;
    float settings[5];
    float dry_l[64] = {}, dry_r[64] = {};

    ReferenceReverbUnit() { std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN()); }

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        auto length = [rate](int tuning, int spread) { return reverb_ring_length(tuning, spread, rate); };
        for (int side = 0; side < 2; ++side) {
            // The right side's rings get a spread of 23, so the two tails differ although both
            // sides are fed the same mono signal.
            const int spread = side == 0 ? 0 : 23;
            auto& combs = side == 0 ? combs_l : combs_r;
            auto& aps = side == 0 ? allpasses_l : allpasses_r;
            for (int i = 0; i < 8; ++i) combs[i] = ReverbComb{std::vector<float>(length(k_comb_tunings[i], spread), 0.0f), 0, 0.0f};
            for (int i = 0; i < 4; ++i) aps[i] = ReverbAllpass{std::vector<float>(length(k_allpass_tunings[i], spread), 0.0f), 0};
        }
        // A quarter of a second, 12000 samples at 48 kHz, which bounds the pre-delay that
        // set_values can choose.
        pre.assign(static_cast<std::size_t>(0.25f * rate), 0.0f);
        pre_pos = 0;
        // The pre-delay in samples and the high-pass depend on the rate, so the next set_values
        // must work them out again even for equal values.
        std::fill(std::begin(settings), std::end(settings), std::numeric_limits<float>::quiet_NaN());
    }
    // Clears the sound but leaves the ring positions and settings; in a silent ring the position
    // makes no difference.
    void reset() override {
        for (auto* combs : {&combs_l, &combs_r})
            for (ReverbComb& c : *combs) {
                zero(c.line);
                c.store = 0.0f;
            }
        for (auto* aps : {&allpasses_l, &allpasses_r})
            for (ReverbAllpass& a : *aps) zero(a.line);
        zero(pre);
        high_pass[0].clear();
        high_pass[1].clear();
    }
    void set_values(std::span<const float> v) override {
        require_values(v, 5);
        bool same = true;
        // Size, damping, pre-delay, low cut and width are compared. The mix, the sixth value, is
        // read by process directly.
        for (int i = 0; i < 5; ++i)
            if (!(v[i] == settings[i])) same = false;
        if (same) return;
        std::copy(v.begin(), v.begin() + 5, settings);
        size = v[0];
        damping = v[1];
        width = v[4];
        const std::size_t p = pre.size();
        const std::size_t q = static_cast<std::size_t>(std::max(0.0f, v[2] * 0.001f * sample_rate));
        // Keeps the offset between 1 and p - 1. With 12000 samples, 0 ms gives 1 and a request for
        // 300 ms is held at 11999.
        pre_samples = q == 0 ? 1 : (p < 3 ? 1 : std::min(q, p - 1));
        const BiquadCoefficients c = butter_section(true, sample_rate, limit_to_rate(v[3], sample_rate));
        high_pass[0].set(c);
        high_pass[1].set(c);
    }
    // Sums what leaves the eight combs. The sum takes the delayed sample as it was stored; the
    // damping acts on what goes back into the ring.
    static float comb_sum(std::array<ReverbComb, 8>& combs, float x, float fb, float damp) noexcept {
        float sum = 0.0f;
        for (ReverbComb& c : combs) {
            float& slot = c.line[c.index];
            const float g = slot;
            // A one-pole low-pass in the feedback path: with damp 0.16 the store keeps 16% of its
            // old value and takes 84% of the delayed sample, so highs die sooner than lows.
            c.store = c.store * damp + g * (1.0f - damp);
            slot = c.store * fb + x;
            if (++c.index == c.line.size()) c.index = 0;
            sum += g;
        }
        return sum;
    }
    // Runs the sample through the four allpasses in turn, each one's output becoming the next
    // one's input.
    static float allpass_chain(std::array<ReverbAllpass, 4>& aps, float in) noexcept {
        for (ReverbAllpass& a : aps) {
            float& slot = a.line[a.index];
            // A copy is needed because slot is a reference that the next line overwrites, and the
            // old sample is still used for the output.
            const float b = slot;
            slot = b * 0.5f + in;
            if (++a.index == a.line.size()) a.index = 0;
            in = b - in;
        }
        return in;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 6);
        const std::size_t n = std::min<std::size_t>(std::min(left.size(), right.size()), 64);
        const std::size_t P = pre.size();
        if (P == 0) return;
        std::copy_n(left.begin(), n, dry_l);
        std::copy_n(right.begin(), n, dry_r);
        // Size 0.6 gives a feedback of 0.868 and size 1 gives 0.98, still below 1, so the combs
        // decay. Damping 0.4 becomes 0.16.
        const float fb = size * 0.28f + 0.7f, damp = damping * 0.4f;
        // Width 1 gives 1 and 0, which keeps the sides apart; width 0 gives 0.5 and 0.5, which
        // makes both outputs the same.
        const float w1 = 0.5f + width / 2.0f, w2 = 0.5f - width / 2.0f;
        const float mix = v[5];
        for (std::size_t i = 0; i < n; ++i) {
            // P is added before the subtraction so the unsigned index cannot wrap below zero.
            const float x = pre[(pre_pos + P - pre_samples) % P];
            pre[pre_pos] = (dry_l[i] + dry_r[i]) * 0.015f;
            pre_pos = (pre_pos + 1) % P;
            const float sl = allpass_chain(allpasses_l, comb_sum(combs_l, x, fb, damp));
            const float sr = allpass_chain(allpasses_r, comb_sum(combs_r, x, fb, damp));
            const float yl = high_pass[0].process(sl), yr = high_pass[1].process(sr);
            const float ol = 3.0f * (yl * w1 + yr * w2), orr = 3.0f * (yr * w1 + yl * w2);
            left[i] = ol * mix + dry_l[i] * (1.0f - mix);
            right[i] = orr * mix + dry_r[i] * (1.0f - mix);
        }
    }
};


// The shimmer in its plain form. The mono input leaves the pre-delay, joins the pitch-shifted
// output of earlier frames, is softly limited, passes four diffusing allpasses and enters eight
// delay lines mixed by a Hadamard matrix. The lines' sum feeds the output and the pitch ring,
// which closes the shimmer loop.
struct ReferenceShimmerUnit final : VaspFxUnit {
    std::vector<float> tank[8];
    std::vector<float> diff[4];
    std::vector<float> pre, pitch;
    std::size_t pitch_write = 0;
    // One counter drives the pre-delay and the tank, another the diffusers. Neither is reset,
    // since the reads depend on distances from the write position and the rings are cleared.
    std::uint64_t counter = 0, diff_counter = 0;
    float lines[8] = {};
    BiquadSection low_cut[2];
    float low_cut_hz = 0.0f;
    float sample_rate = 48000.0f;
    // reset clears shifted and freeze but lets the two phases and the meter level run on, so the
    // unit under test has to treat them the same way for the outputs to agree.
    float grain_phase = 0.0f, mod_phase = 0.0f, shifted = 0.0f, freeze = 0.0f, level = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        const float a = rate / 48000.0f;
        // At 48 kHz this asks for about 4848 samples and gets 8192. The longest line, 4363 samples
        // plus 14 of modulation, fits, and the power of two lets a mask do the wrapping.
        const std::size_t t = next_pow2(static_cast<std::size_t>(4400.0f * a * 1.1f) + 8);
        for (auto& r : tank) r.assign(t, 0.0f);
        static constexpr float d[4] = {211.0f, 317.0f, 419.0f, 547.0f};
        // The lengths shrink with the rate and are cut to whole samples; a length of zero leaves
        // the ring empty, and process then skips that diffuser.
        for (int i = 0; i < 4; ++i) diff[i].assign(static_cast<std::size_t>(d[i] * a), 0.0f);
        pre.assign(next_pow2(static_cast<std::size_t>(0.26f * rate) + 8), 0.0f);
        pitch.assign(next_pow2(static_cast<std::size_t>(0.25f * rate) + 8), 0.0f);
        low_cut[0] = low_cut[1] = BiquadSection{};
        // Zero differs from a normal low cut, so the next process designs both filters for the new
        // rate.
        low_cut_hz = 0.0f;
        reset();
    }
    void reset() override {
        for (auto& r : tank) zero(r);
        for (auto& r : diff) zero(r);
        zero(pre);
        zero(pitch);
        for (float& y : lines) y = 0.0f;
        low_cut[0].clear();
        low_cut[1].clear();
        shifted = 0.0f;
        freeze = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 10);
        if (pre.empty()) return;
        const float sr = sample_rate, a = sr / 48000.0f;
        if (v[8] != low_cut_hz) {
            low_cut_hz = v[8];
            const BiquadCoefficients c = butter_section(true, sr, limit_to_rate(low_cut_hz, sr));
            low_cut[0].set(c);
            low_cut[1].set(c);
        }
        static constexpr float base[8] = {1553, 1867, 2203, 2591, 3019, 3413, 3877, 4363};
        static constexpr float ratios[4] = {2.0f, 1.5f, 4.0f, 0.5f};
        // The size value scales the line lengths from 35% at 0 to 100% at 1.
        const float s = (0.35f + 0.65f * v[1]) * a;
        float L[8], g[8], gsum = 0.0f;
        for (int i = 0; i < 8; ++i) {
            L[i] = s * base[i];
            // The gain per pass that makes a line fall by 60 dB in v[0] seconds. A 2400-sample
            // line at 48 kHz with a 1 s decay gets 10^-0.15, about 0.708 or -3 dB, and passes 20
            // times in that second. The 0.1 floor keeps the division away from zero.
            g[i] = std::pow(10.0f, -3.0f * L[i] / (std::max(v[0], 0.1f) * sr));
            gsum += g[i];
        }
        const float kd = 0.7f * clamp_f(v[2], 0.0f, 1.0f);
        // The pitched feedback shrinks as the lines' average gain nears 1: at an average of 0.9
        // and full shimmer ks is 0.12, so a long decay adds less energy per round.
        const float ks = (1.0f - gsum / 8.0f) * 1.2f * v[3];
        const float ratio = ratios[unit_index(v[4], 3)];
        const float G = 0.09f * sr;
        // The grain delay changes by 1 - ratio samples per frame, so the read head moves by ratio
        // samples. At ratio 2 the delay shrinks by one sample a frame, which plays an octave up
        // over a grain of 90 ms, 4320 samples at 48 kHz.
        const float grain_step = (1.0f - ratio) / G;
        const float mod_step = 0.6f / sr;
        const float M = 14.0f * v[5] * a;
        const bool modulated = v[5] > 0.0f;
        const float pre_limit = static_cast<float>(pre.size() - 2);
        if (!(pre_limit >= 1.0f)) std::abort();
        const float pd = std::min(std::max(1.0f, v[7] * 0.001f * sr), pre_limit);
        // Freeze fades in or out over 50 ms, so the step is 1/2400 per frame at 48 kHz. Switching
        // it at once would cut the input and the damping abruptly.
        const float freeze_step = (v[6] > 0.5f ? 1.0f : -1.0f) / (0.05f * sr);
        const float mix = v[9];
        const std::size_t pre_mask = pre.size() - 1, pitch_mask = pitch.size() - 1, tank_mask = tank[0].size() - 1;
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t f = 0; f < n; ++f) {
            const float xl = left[f], xr = right[f];
            freeze = clamp_f(freeze + freeze_step, 0.0f, 1.0f);
            const std::size_t w = static_cast<std::size_t>(counter) & pre_mask;
            pre[w] = (xl + xr) * 0.5f;
            const float pre_out = ring_read(pre, w, pd);
            grain_phase += grain_step;
            // Subtracting the floor wraps both ways, which matters because ratios above 1 give a
            // negative step.
            grain_phase -= std::floor(grain_phase);
            float ph2 = grain_phase + 0.5f;
            ph2 -= std::floor(ph2);
            // The pitch ring is written at the end of the frame. The extra 2 keeps both samples of
            // the interpolated read behind the write position, on samples already stored.
            const float tap1 = ring_read(pitch, pitch_write, grain_phase * G + 2.0f);
            const float tap2 = ring_read(pitch, pitch_write, ph2 * G + 2.0f);
            // The second phase is half a cycle on, so the squared windows are sin^2 and cos^2 and
            // add up to 1. A grain's weight is zero where its phase wraps, which hides the jump in
            // its delay.
            const float w1 = std::sin(3.14159265f * grain_phase), w2 = std::sin(3.14159265f * ph2);
            shifted += (tap1 * w1 * w1 + tap2 * w2 * w2 - shifted) * 0.35f;
            // As freeze reaches 1 nothing new enters the tank, neither from the input nor from the
            // shimmer loop.
            const float vin = 0.5f * (1.0f - freeze) * (pre_out + ks * shifted);
            const float z = clamp_f(vin, -3.0f, 3.0f);
            // A rational curve close to tanh: small inputs come out doubled, which undoes the 0.5
            // above, and the clamp at 3 gives 2 * 3 * 36 / 108 = 2, so the level entering the
            // diffusers is bounded.
            float in = 2.0f * z * (27.0f + z * z) / (27.0f + 9.0f * z * z);
            for (auto& r : diff) {
                if (r.empty()) continue;
                // The slot holds what was stored one ring length ago; it is read into out before
                // the new value replaces it.
                float& d = r[diff_counter % r.size()];
                const float out = d - 0.6f * in;
                d = in + 0.6f * out;
                in = out;
            }
            ++diff_counter;
            mod_phase += mod_step;
            mod_phase -= std::floor(mod_phase);
            const std::size_t tw = static_cast<std::size_t>(counter) & tank_mask;
            for (int i = 0; i < 8; ++i) {
                // The lines sit an eighth of a cycle apart in the modulation, so their lengths do
                // not all move together.
                const float m = modulated ? std::sin(6.28318531f * (mod_phase + static_cast<float>(i) / 8.0f)) * M : 0.0f;
                // The tank is read before this frame is written, so a delay of at least 2 keeps
                // the interpolation's newer neighbour on a stored sample.
                const float e = std::max(L[i] + m, 2.0f);
                const float tap = ring_read(tank[i], tw, e);
                // A one-pole low-pass inside each line. Freeze removes it, because damping on each
                // pass would dull a tail that is meant to hold.
                lines[i] = tap + (lines[i] - tap) * kd * (1.0f - freeze);
            }
            float h[8];
            // The butterflies work on a copy: the unmixed lines are still needed for the output
            // sums and as the damping memory of the next frame.
            std::copy(std::begin(lines), std::end(lines), h);
            for (int len = 1; len < 8; len <<= 1)
                for (int i = 0; i < 8; i += len << 1)
                    for (int j = i; j < i + len; ++j) {
                        // Both inputs are saved first, since the sum overwrites one before the
                        // difference is taken.
                        const float x = h[j], y = h[j + len];
                        h[j] = x + y;
                        h[j + len] = x - y;
                    }
            // 0.3535534 is 1 / sqrt(8), which makes the matrix keep the total energy, so the line
            // gains alone set the decay. With freeze at 1 each gain becomes 1 and the tail
            // circulates undiminished. The tiny constant keeps fading values out of the slow
            // denormal range.
            for (int i = 0; i < 8; ++i)
                tank[i][tw] = h[i] * 0.3535534f * (g[i] + freeze * (1.0f - g[i])) + in + 1e-20f;
            const float out_l = lines[0] + lines[2] + lines[4] + lines[6];
            const float out_r = lines[1] + lines[3] + lines[5] + lines[7];
            // Written after the grains were read, so what the shifter picks up comes from earlier
            // frames and the loop has no zero-delay path.
            pitch[pitch_write] = (out_l + out_r) * 0.25f;
            pitch_write = (pitch_write + 1) & pitch_mask;
            ++counter;
            const float wl = 0.5f * low_cut[0].process(out_l), wr = 0.5f * low_cut[1].process(out_r);
            level += (std::fmax(std::fabs(wl), std::fabs(wr)) - level) * 0.001f;
            left[f] = xl * (1.0f - mix) + wl * mix;
            right[f] = xr * (1.0f - mix) + wr * mix;
        }
    }
    void read_meters(std::span<float, 8> slots) override {
        slots[0] = level;
        slots[1] = freeze;
    }
};

constexpr float k_two_pi = 6.28318531f;

// The ring, sweep and setup both chorus references share.
struct ChorusReferenceBase : VaspFxUnit {
    // One ring per channel with a shared write position.
    StereoRing ring;
    std::uint32_t write = 0;
    // The constructor sets this and prepare leaves it alone, so one reference object stays a
    // one-voice or a two-voice unit.
    std::uint32_t voices = 2;
    float sample_rate = 48000.0f;
    float phase = 0.0f;

    explicit ChorusReferenceBase(std::uint32_t v) : voices(v) {}

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        // Room for 70 ms plus a margin: 3367 samples at 48 kHz, rounded up to 4096. process limits
        // the delay to four samples less than the ring.
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(0.07f * rate) + 7));
        write = 0;
    }
    void reset() override {
        // A reset starts the sweep from zero, so the unit under test must restart its sweep too.
        ring.clear();
        phase = 0.0f;
    }
};

// The chorus with a separate sine per voice and side. The right sweep runs a quarter cycle ahead
// of the left and the second voice half a cycle ahead of the first; the averaged voices go to the
// output and back into the ring.
struct ReferenceChorusUnit final : ChorusReferenceBase {
    using ChorusReferenceBase::ChorusReferenceBase;
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 5);
        if (ring.left.empty()) return;
        const std::size_t len = ring.left.size();
        // The longest delay is the ring length less 4, and it must be at least 1 for the clamp
        // below to have a valid range.
        if (len < 5) std::abort();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const float maxd = static_cast<float>(len - 4);
        const float base = v[2] * 0.001f * sample_rate, depth = v[1] * 0.001f * sample_rate;
        const float inc = v[0] / sample_rate, fb = v[3], mix = v[4];
        const float inv_v = 1.0f / static_cast<float>(voices);
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            phase += inc;
            // One subtraction is enough because the sweep moves by far less than a cycle per
            // frame.
            if (phase >= 1.0f) phase -= 1.0f;
            float sum_l = 0.0f, sum_r = 0.0f;
            for (std::uint32_t t = 0; t < voices; ++t) {
                const float off = 0.5f * static_cast<float>(t);
                // The sine is mapped to 0 to 1 and spans the depth above the base delay. Base 12
                // ms with depth 3 ms sweeps between 576 and 720 samples at 48 kHz. The lower limit
                // of 1 is needed because the ring is read before this frame is written.
                const float dl = clamp_f((0.5f * std::sin(k_two_pi * (phase + off)) + 0.5f) * depth + base, 1.0f, maxd);
                const float dr =
                    clamp_f((0.5f * std::sin(k_two_pi * (phase + 0.25f + off)) + 0.5f) * depth + base, 1.0f, maxd);
                sum_l += ring_read(ring.left, write, dl);
                sum_r += ring_read(ring.right, write, dr);
            }
            const float in_l = left[i], in_r = right[i];
            // The feedback takes the average of the voices, not their sum, so the loop gain does
            // not grow with the voice count. The tiny offset keeps decaying feedback out of the
            // denormal range.
            ring.write(write, fb * (sum_l * inv_v) + in_l + 1e-20f, fb * (sum_r * inv_v) + in_r + 1e-20f);
            left[i] = in_l + (sum_l * inv_v - in_l) * mix;
            right[i] = in_r + (sum_r * inv_v - in_r) * mix;
            write = (write + 1) & mask;
        }
    }
};

// Four lanes each of float and 32-bit integer. A comparison of two v4 gives a lane mask, which the
// conditional operator uses to choose lane by lane.
typedef float v4 __attribute__((vector_size(16)));
typedef std::int32_t i4 __attribute__((vector_size(16)));

void sincos_f(float x, float& s, float& c) noexcept {
    s = std::sin(x);
    c = std::cos(x);
}

// The shimmer as it ran before its frames went in three passes a piece: one
// frame at a time through the whole loop, the same arithmetic.
struct FrameByFrameShimmerUnit final : VaspFxUnit {
    std::vector<float> tank[8];
    std::vector<float> diff[4];
    std::vector<float> pre, pitch;
    std::size_t pitch_write = 0;
    std::uint64_t counter = 0, diff_counter = 0;
    float lines[8] = {};
    BiquadSection low_cut[2];
    float low_cut_hz = 0.0f;
    float sample_rate = 48000.0f;
    float grain_phase = 0.0f, mod_phase = 0.0f, shifted = 0.0f, freeze = 0.0f, level = 0.0f;
    // The size factor and decay for which line_gain was worked out. NaN in the first entry matches
    // nothing and so forces a fresh computation.
    float gain_for[2] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
    float line_gain[8] = {};

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        const float a = rate / 48000.0f;
        const std::size_t t = next_pow2(static_cast<std::size_t>(4400.0f * a * 1.1f) + 8);
        for (auto& r : tank) r.assign(t, 0.0f);
        static constexpr float d[4] = {211.0f, 317.0f, 419.0f, 547.0f};
        for (int i = 0; i < 4; ++i) diff[i].assign(static_cast<std::size_t>(d[i] * a), 0.0f);
        pre.assign(next_pow2(static_cast<std::size_t>(0.26f * rate) + 8), 0.0f);
        pitch.assign(next_pow2(static_cast<std::size_t>(0.25f * rate) + 8), 0.0f);
        low_cut[0] = low_cut[1] = BiquadSection{};
        low_cut_hz = 0.0f;
        // The gains also depend on the sample rate, which is not part of the stored pair, so a new
        // rate has to invalidate them here.
        gain_for[0] = std::numeric_limits<float>::quiet_NaN();
        reset();
    }
    void reset() override {
        for (auto& r : tank) zero(r);
        for (auto& r : diff) zero(r);
        zero(pre);
        zero(pitch);
        for (float& y : lines) y = 0.0f;
        low_cut[0].clear();
        low_cut[1].clear();
        shifted = 0.0f;
        freeze = 0.0f;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 10);
        if (pre.empty()) return;
        const float sr = sample_rate, a = sr / 48000.0f;
        if (v[8] != low_cut_hz) {
            low_cut_hz = v[8];
            const BiquadCoefficients c = butter_section(true, sr, limit_to_rate(low_cut_hz, sr));
            low_cut[0].set(c);
            low_cut[1].set(c);
        }
        static constexpr float base[8] = {1553, 1867, 2203, 2591, 3019, 3413, 3877, 4363};
        static constexpr float ratios[4] = {2.0f, 1.5f, 4.0f, 0.5f};
        const float s = (0.35f + 0.65f * v[1]) * a;
        float L[8], gsum = 0.0f;
        // The line gains hold while size and decay do (the rack calls every 16 frames).
        const bool same = s == gain_for[0] && v[0] == gain_for[1];
        // Stored after the comparison above, so the pair describes the gains that line_gain holds
        // once the loop below is done.
        gain_for[0] = s;
        gain_for[1] = v[0];
        float* g = line_gain;
        for (int i = 0; i < 8; ++i) {
            L[i] = s * base[i];
            if (!same) g[i] = std::pow(10.0f, -3.0f * L[i] / (std::max(v[0], 0.1f) * sr));
            // The sum is rebuilt on each call even when the gains are kept, because ks needs their
            // average.
            gsum += g[i];
        }
        const float kd = 0.7f * clamp_f(v[2], 0.0f, 1.0f);
        const float ks = (1.0f - gsum / 8.0f) * 1.2f * v[3];
        const float ratio = ratios[unit_index(v[4], 3)];
        const float G = 0.09f * sr;
        const float grain_step = (1.0f - ratio) / G;
        const float mod_step = 0.6f / sr;
        const float M = 14.0f * v[5] * a;
        const bool modulated = v[5] > 0.0f;
        const float pre_limit = static_cast<float>(pre.size() - 2);
        if (!(pre_limit >= 1.0f)) std::abort();
        const float pd = std::min(std::max(1.0f, v[7] * 0.001f * sr), pre_limit);
        const float freeze_step = (v[6] > 0.5f ? 1.0f : -1.0f) / (0.05f * sr);
        const float mix = v[9];
        const std::size_t pre_mask = pre.size() - 1, pitch_mask = pitch.size() - 1, tank_mask = tank[0].size() - 1;
        // The diffusers' positions, each the shared counter modulo its length.
        std::size_t diff_pos[4];
        // One modulo per call replaces one per frame; the frame loop then steps and wraps these
        // positions. A counter of 1000 in a ring of 211 starts at 156.
        for (int d = 0; d < 4; ++d) diff_pos[d] = diff[d].empty() ? 0 : static_cast<std::size_t>(diff_counter % diff[d].size());
        // sin(x + i pi / 4) from one sine and cosine of x.
        static constexpr float eighth_cos[8] = {1.0f, 0.70710678f, 0.0f, -0.70710678f, -1.0f, -0.70710678f, 0.0f, 0.70710678f};
        static constexpr float eighth_sin[8] = {0.0f, 0.70710678f, 1.0f, 0.70710678f, 0.0f, -0.70710678f, -1.0f, -0.70710678f};
        v4 len4[2], gain4[2], cos4[2], sin4[2], line4[2];
        for (int q = 0; q < 2; ++q)
            for (int c = 0; c < 4; ++c) {
                len4[q][c] = L[4 * q + c];
                gain4[q][c] = g[4 * q + c];
                cos4[q][c] = eighth_cos[4 * q + c];
                sin4[q][c] = eighth_sin[4 * q + c];
                // The damping memory lives in these vectors for the length of the call and is
                // copied back to lines after the loop.
                line4[q][c] = lines[4 * q + c];
            }
        const std::size_t n = std::min(left.size(), right.size());
        // The windows' and the line modulation's sines advance by a turn per
        // frame: exact on every eighth frame, rotated in between.
        float grain_rot_s, grain_rot_c, mod_rot_s = 0.0f, mod_rot_c = 1.0f;
        // The windows are sines of pi times the phase, so a step of the phase turns them by pi
        // times the step, half of the full-cycle angle the modulation uses.
        sincos_f(3.14159265f * grain_step, grain_rot_s, grain_rot_c);
        if (modulated) sincos_f(6.28318531f * mod_step, mod_rot_s, mod_rot_c);
        // These starting values are not heard: the first frame of a call is a multiple of 8 and
        // computes them exactly.
        float w1 = 0.0f, w2 = 1.0f, ms = 0.0f, mc = 0.0f;
        BiquadSection* const cuts[2] = {&low_cut[0], &low_cut[1]};
        // The left and right low-cut filters run as two lanes of one section. Their memory is held
        // in the lanes until the store after the loop.
        BiquadLanes low_cut2 = BiquadLanes::load(cuts, 2);
        // The lines' reads over these frames sit within M samples of their
        // nominal lengths behind the write: ask for that stretch first.
        for (int q = 0; q < 8; ++q) {
            const float* t = tank[q].data();
            const auto back = static_cast<std::size_t>(L[q] + M) + 2;
            // A whole ring length is added before the subtraction, since the counter starts at
            // zero and an unsigned difference would otherwise wrap.
            const std::size_t from = static_cast<std::size_t>(counter) + tank_mask + 1 - back;
            // Steps of 16 floats are 64 bytes, a common cache line size. Prefetches change the
            // timing and not the values, so they do not affect the comparison.
            for (std::size_t k = 0; k < n + 2 * static_cast<std::size_t>(M) + 20; k += 16)
                __builtin_prefetch(t + ((from + k) & tank_mask));
        }
        // So do the pre-delay's read and the two grains' (each moves by the
        // pitch ratio per frame, at most 4).
        {
            const std::size_t from = static_cast<std::size_t>(counter) + pre.size() - static_cast<std::size_t>(pd) - 2;
            for (std::size_t k = 0; k < n + 18; k += 16) __builtin_prefetch(pre.data() + ((from + k) & pre_mask));
            float back[2] = {grain_phase * G + 2.0f, grain_phase + 0.5f};
            // The second grain's phase has to be wrapped before scaling, as in the frame loop, or
            // the prefetch would aim past the grain.
            back[1] = (back[1] - std::floor(back[1])) * G + 2.0f;
            for (float b : back) {
                const std::size_t at = pitch_write + pitch.size() - static_cast<std::size_t>(b) - 2;
                for (std::size_t k = 0; k < 4 * n + 18; k += 16)
                    __builtin_prefetch(pitch.data() + ((at + k) & pitch_mask));
            }
        }
        for (std::size_t f = 0; f < n; ++f) {
            const float xl = left[f], xr = right[f];
            freeze = clamp_f(freeze + freeze_step, 0.0f, 1.0f);
            const std::size_t w = static_cast<std::size_t>(counter) & pre_mask;
            pre[w] = (xl + xr) * 0.5f;
            const float pre_out = ring_read(pre, w, pd);
            grain_phase += grain_step;
            grain_phase -= std::floor(grain_phase);
            float ph2 = grain_phase + 0.5f;
            ph2 -= std::floor(ph2);
            const float tap1 = ring_read(pitch, pitch_write, grain_phase * G + 2.0f);
            const float tap2 = ring_read(pitch, pitch_write, ph2 * G + 2.0f);
            // The second grain is half a cycle on: its window sin^2 is the first
            // one's cos^2. Squared, the windows ignore the phase's wrap, so
            // between exact values on every eighth frame the pair turns by
            // the grain step.
            if (f % 8 == 0) {
                // One call gives both windows, since the sine half a cycle on equals the cosine of
                // the first phase.
                sincos_f(3.14159265f * grain_phase, w1, w2);
            } else {
                turn(w1, w2, grain_rot_s, grain_rot_c);
            }
            // Because the windows are squared, a sign flip of the pair where the phase wraps has
            // no effect here.
            shifted += (tap1 * w1 * w1 + tap2 * w2 * w2 - shifted) * 0.35f;
            const float vin = 0.5f * (1.0f - freeze) * (pre_out + ks * shifted);
            const float z = clamp_f(vin, -3.0f, 3.0f);
            float in = 2.0f * z * (27.0f + z * z) / (27.0f + 9.0f * z * z);
            for (int k = 0; k < 4; ++k) {
                if (diff[k].empty()) continue;
                float& d = diff[k][diff_pos[k]];
                const float out = d - 0.6f * in;
                d = in + 0.6f * out;
                in = out;
                // Wrapping by comparison gives the same position as the shared counter modulo the
                // length, as long as the position moves on by one in each frame.
                if (++diff_pos[k] == diff[k].size()) diff_pos[k] = 0;
            }
            ++diff_counter;
            mod_phase += mod_step;
            mod_phase -= std::floor(mod_phase);
            const std::size_t tw = static_cast<std::size_t>(counter) & tank_mask;
            if (modulated) {
                if (f % 8 == 0) {
                    sincos_f(6.28318531f * mod_phase, ms, mc);
                } else {
                    turn(ms, mc, mod_rot_s, mod_rot_c);
                }
            }
            // The eight lines as two vectors of four lanes; the reads do what
            // ring_read does (every tank line has the same length).
            const float top = static_cast<float>(tank[0].size() + tw);
            for (int q = 0; q < 2; ++q) {
                // The sum rule sin(x + a) = sin x cos a + cos x sin a gives the four offset sines
                // from one pair. Without modulation the offset is a zero vector.
                const v4 m = modulated ? (ms * cos4[q] + mc * sin4[q]) * M : v4{};
                v4 e = len4[q] + m;
                // Lane by lane the same floor of 2 samples that the scalar reference puts on its
                // line delays.
                e = e < 2.0f ? v4{} + 2.0f : e;
                const v4 r = top - e;
                // Converting to integer and back cuts toward zero, which equals floor because
                // negative lanes have been set to zero first.
                const v4 k = __builtin_convertvector(__builtin_convertvector(r < 0.0f ? v4{} : r, i4), v4);
                const i4 at = __builtin_convertvector(k, i4);
                // Built from scalars: lane stores then a vector load would
                // stall on store forwarding.
                const float* t0 = tank[4 * q].data();
                const float* t1 = tank[4 * q + 1].data();
                const float* t2 = tank[4 * q + 2].data();
                const float* t3 = tank[4 * q + 3].data();
                const auto i0 = static_cast<std::size_t>(at[0]), i1 = static_cast<std::size_t>(at[1]),
                           i2 = static_cast<std::size_t>(at[2]), i3 = static_cast<std::size_t>(at[3]);
                const v4 y0 = {t0[i0 & tank_mask], t1[i1 & tank_mask], t2[i2 & tank_mask], t3[i3 & tank_mask]};
                const v4 y1 = {t0[(i0 + 1) & tank_mask], t1[(i1 + 1) & tank_mask], t2[(i2 + 1) & tank_mask],
                               t3[(i3 + 1) & tank_mask]};
                // r - k is the fraction between the two neighbours, the same interpolation as
                // ring_read, applied to four tanks at once.
                const v4 tap = y0 + (y1 - y0) * (r - k);
                line4[q] = tap + (line4[q] - tap) * kd * (1.0f - freeze);
            }
            // The eight-point Hadamard butterflies (pairs 1, 2, then 4 apart)
            // inside and across the two vectors.
            v4 hv[2];
            // For lanes a, b, c, d the first round gives a+b, a-b, c+d, c-d. The second combines
            // lanes two apart, giving the sums of lanes 0 and 2 and of 1 and 3, then their
            // differences. This matches the scalar loop's lengths 1 and 2.
            for (int q = 0; q < 2; ++q) {
                v4 x = line4[q];
                v4 p = __builtin_shufflevector(x, x, 0, 0, 2, 2), u = __builtin_shufflevector(x, x, 1, 1, 3, 3);
                x = __builtin_shufflevector(p + u, p - u, 0, 5, 2, 7);
                p = __builtin_shufflevector(x, x, 0, 1, 0, 1);
                u = __builtin_shufflevector(x, x, 2, 3, 2, 3);
                hv[q] = __builtin_shufflevector(p + u, p - u, 0, 1, 6, 7);
            }
            // The third round, length 4, pairs lane c of the first vector with lane c of the
            // second, so it needs no shuffle.
            const v4 h_sum = hv[0] + hv[1], h_diff = hv[0] - hv[1];
            for (int q = 0; q < 2; ++q) {
                const v4 hq = q == 0 ? h_sum : h_diff;
                const v4 fed = hq * 0.3535534f * (gain4[q] + freeze * (1.0f - gain4[q])) + in + 1e-20f;
                // The lanes belong to four separate rings, so they are stored one at a time, at
                // the same position in each.
                for (int c = 0; c < 4; ++c) tank[4 * q + c][tw] = fed[c];
            }
            float ln[8];
            // Copied out as plain floats so that the sums below add the lines in the same order as
            // before; another order would round differently.
            std::memcpy(ln, line4, sizeof ln);
            const float out_l = ln[0] + ln[2] + ln[4] + ln[6];
            const float out_r = ln[1] + ln[3] + ln[5] + ln[7];
            pitch[pitch_write] = (out_l + out_r) * 0.25f;
            pitch_write = (pitch_write + 1) & pitch_mask;
            ++counter;
            const lanes4 cut = low_cut2.process(lanes4{out_l, out_r, 0.0f, 0.0f});
            const float wl = 0.5f * cut[0], wr = 0.5f * cut[1];
            const float al = std::fabs(wl), ar = std::fabs(wr);
            // The extra test al != al picks ar when al is NaN, and a NaN in ar fails the first
            // test and leaves al, so a single NaN is dropped as fmax would.
            level += ((al < ar || al != al ? ar : al) - level) * 0.001f;  // fmax, inline
            left[f] = xl * (1.0f - mix) + wl * mix;
            right[f] = xr * (1.0f - mix) + wr * mix;
        }
        // Without this copy the next call would start its damping from old line values, and the
        // output would step at the block boundary.
        std::memcpy(lines, line4, sizeof lines);
        low_cut2.store();
    }
    void read_meters(std::span<float, 8> slots) override {
        slots[0] = level;
        slots[1] = freeze;
    }
};

// The chorus as it ran before its frames went W at a time when its delays
// reach back past the call: every frame through the whole loop.
struct FrameByFrameChorusUnit final : ChorusReferenceBase {
    using ChorusReferenceBase::ChorusReferenceBase;
    // Same ring, delays and feedback as the plain reference, but the sweep's sines come from one
    // rotated pair. Two voices are read as four lanes; other voice counts take the scalar loop.
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 5);
        if (ring.left.empty()) return;
        const std::size_t len = ring.left.size();
        if (len < 5) std::abort();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const float maxd = static_cast<float>(len - 4);
        const float base = v[2] * 0.001f * sample_rate, depth = v[1] * 0.001f * sample_rate;
        const float inc = v[0] / sample_rate, fb = v[3], mix = v[4];
        const float inv_v = 1.0f / static_cast<float>(voices);
        const std::size_t n = std::min(left.size(), right.size());
        // The sweep turns by the same angle every frame: its sine and cosine
        // are exact on every eighth frame and rotated in between (so the
        // rotation's rounding never adds up over more than seven turns).
        const float rot_s = std::sin(k_two_pi * inc), rot_c = std::cos(k_two_pi * inc);
        // Placeholders: frame 0 is a multiple of 8, so both are computed before their first use.
        float sn = 0.0f, cs = 1.0f;
        for (std::size_t i = 0; i < n; ++i) {
            phase += inc;
            if (phase >= 1.0f) phase -= 1.0f;
            float sum_l = 0.0f, sum_r = 0.0f;
            // The sweeps sit a quarter and a half cycle apart: one sine and
            // cosine give all four (sin, cos, -sin, -cos).
            if (i % 8 == 0) {
                // The right channel is a quarter cycle ahead, so its sine is this cosine; the
                // second voice is half a cycle ahead and takes the negatives.
                sn = std::sin(k_two_pi * phase);
                cs = std::cos(k_two_pi * phase);
            } else {
                turn(sn, cs, rot_s, rot_c);
            }
            if (voices == 2) {
                // Both voices' reads as lanes (first voice left, right, then
                // the second's), each doing what ring_read does.
                const v4 sweep = {sn, cs, -sn, -cs};
                v4 d = (0.5f * sweep + 0.5f) * depth + base;
                // The same limits as clamp_f, chosen lane by lane: below 1 gives 1 and above maxd
                // gives maxd.
                d = d < 1.0f ? v4{} + 1.0f : (d > maxd ? v4{} + maxd : d);
                // The ring length is added so the position stays positive when the delay reaches
                // back past index 0; the mask removes it again.
                v4 r = static_cast<float>(len + write) - d;
                r = r < 0.0f ? v4{} : r;
                const i4 at = __builtin_convertvector(r, i4);  // floor: r is not negative
                const v4 k = __builtin_convertvector(at, v4);
                const float* rl = ring.left.data();
                const float* rr = ring.right.data();
                const auto i0 = static_cast<std::uint32_t>(at[0]), i1 = static_cast<std::uint32_t>(at[1]),
                           i2 = static_cast<std::uint32_t>(at[2]), i3 = static_cast<std::uint32_t>(at[3]);
                const v4 a = {rl[i0 & mask], rr[i1 & mask], rl[i2 & mask], rr[i3 & mask]};
                const v4 b = {rl[(i0 + 1) & mask], rr[(i1 + 1) & mask], rl[(i2 + 1) & mask], rr[(i3 + 1) & mask]};
                const v4 y = a + (b - a) * (r - k);
                // Added left to right, first voice and then second, in the order the scalar loop
                // uses, so both paths round alike.
                sum_l = sum_l + y[0] + y[2];
                sum_r = sum_r + y[1] + y[3];
            } else {
                for (std::uint32_t t = 0; t < voices; ++t) {
                    // Voices are half a cycle apart, so odd ones take the negated sweep and even
                    // ones are back in step with the first.
                    const float sl = t % 2 == 0 ? sn : -sn, sr = t % 2 == 0 ? cs : -cs;
                    const float dl = clamp_f((0.5f * sl + 0.5f) * depth + base, 1.0f, maxd);
                    const float dr = clamp_f((0.5f * sr + 0.5f) * depth + base, 1.0f, maxd);
                    sum_l += ring_read(ring.left, write, dl);
                    sum_r += ring_read(ring.right, write, dr);
                }
            }
            const float in_l = left[i], in_r = right[i];
            ring.write(write, fb * (sum_l * inv_v) + in_l + 1e-20f, fb * (sum_r * inv_v) + in_r + 1e-20f);
            left[i] = in_l + (sum_l * inv_v - in_l) * mix;
            right[i] = in_r + (sum_r * inv_v - in_r) * mix;
            write = (write + 1) & mask;
        }
    }
};

// Four slowly swept taps per channel, added to the dry signal in different signs left and right.
// Nothing is fed back into the ring, so a difference in a tap affects one frame and does not build
// up.
struct ReferenceDimensionUnit final : VaspFxUnit {
    StereoRing ring;
    std::uint32_t write = 0;
    float sample_rate = 48000.0f;
    float phase = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        // 60 ms plus a margin, 2887 samples at 48 kHz, rounded up to 4096. The longest tap, 18 ms
        // plus 3.5 ms of full depth, needs about 1032.
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(0.06f * rate) + 7));
        write = 0;
    }
    // The sweep phase runs on through a reset, unlike the chorus base above.
    void reset() override { ring.clear(); }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 3);
        if (ring.left.empty()) return;
        // Each tap has its own sweep speed, starting phase and centre delay in seconds, so the
        // four do not move in step.
        static constexpr float mul[4] = {1.0f, 1.37f, 0.71f, 1.93f};
        static constexpr float add[4] = {0.0f, 0.25f, 0.5f, 0.75f};
        static constexpr float base[4] = {0.006f, 0.010f, 0.014f, 0.018f};
        const std::uint32_t mask = static_cast<std::uint32_t>(ring.ring_mask);
        const float depth = v[0] * 0.0035f, amount = 0.5f * v[2];
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            phase += v[1] / sample_rate;
            phase -= std::floor(phase);
            const float in_l = left[i], in_r = right[i];
            // Written before the taps are read, so a delay of d counts back from the current
            // sample. The shortest tap at full depth, 2.5 ms, is 120 samples at 48 kHz and stays
            // well behind the write.
            ring.write(write, in_l, in_r);
            float tl[4], tr[4];
            for (int k = 0; k < 4; ++k) {
                // The sine is scaled in seconds and turned into samples at the end, so the sweep
                // covers the same time at any rate.
                const float d = (std::sin(k_two_pi * (mul[k] * phase + add[k])) * depth + base[k]) * sample_rate;
                tl[k] = ring_read(ring.left, write, d);
                tr[k] = ring_read(ring.right, write, d);
            }
            // Left takes taps 0 and 2 at full level and 1 and 3 at -0.6; the right swaps the two
            // roles. The sides therefore differ even when both inputs are the same.
            left[i] = in_l + (tl[0] - 0.6f * tl[1] + tl[2] - 0.6f * tl[3]) * amount;
            right[i] = in_r + (-0.6f * tr[0] + tr[1] - 0.6f * tr[2] + tr[3]) * amount;
            write = (write + 1) & mask;
        }
    }
};

// The EQ as it ran before its channels shared the sections' lanes.
struct ReferenceEqUnit final : VaspFxUnit {
    BiquadSection sections[2][3];  // per channel: low shelf, mid bell, high shelf
    float sample_rate = 48000.0f;
    float design[7] = {};

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        // Forces a redesign at the next process call, as the coefficients depend on the rate.
        std::fill(std::begin(design), std::end(design), std::numeric_limits<float>::quiet_NaN());
    }
    void reset() override {
        for (auto& ch : sections)
            for (auto& s : ch) s.clear();
    }
    // The arithmetic has to stay the same as in EqUnit::redesign, down to the order of operations;
    // a difference here would show up as a failure of the lanes the test is about.
    void redesign(std::span<const float> v) noexcept {
        const float sr = sample_rate;
        const BiquadCoefficients low = design_biquad(BiquadKind::LowShelf, sr, v[0], 0.70710677f, v[1]);
        const BiquadCoefficients high = design_biquad(BiquadKind::HighShelf, sr, v[5], 0.70710677f, v[6]);
        const float f = limit_to_rate(v[2], sr);
        const float w = 2.0f * 3.14159265f * f / sr;
        const float A = std::pow(10.0f, v[3] / 40.0f);
        const float q = v[4] >= 0.05f ? v[4] : 0.05f;
        const float alpha = std::sin(w) / (2.0f * q);
        const float a0 = 1.0f + alpha / A;
        BiquadCoefficients mid;
        mid.b0 = (1.0f + alpha * A) / a0;
        mid.b1 = -2.0f * std::cos(w) / a0;
        mid.b2 = (1.0f - alpha * A) / a0;
        mid.a1 = mid.b1;
        mid.a2 = (1.0f - alpha / A) / a0;
        for (auto& ch : sections) {
            ch[0].set(low);
            ch[1].set(mid);
            ch[2].set(high);
        }
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext&) override {
        require_values(v, 7);
        bool changed = false;
        for (int i = 0; i < 7; ++i)
            if (!(v[i] == design[i])) changed = true;
        if (changed) {
            std::copy(v.begin(), v.begin() + 7, design);
            redesign(v);
        }
        // Left is filtered to its end before right begins. The channels share no filter memory, so
        // this order and the interleaved lanes must give the same samples.
        for (int ch = 0; ch < 2; ++ch) {
            std::span<float> x = ch == 0 ? left : right;
            BiquadSection* s = sections[ch];
            // Low shelf, then bell, then high shelf. The order affects rounding, so it has to
            // match the lane version.
            for (float& y : x) y = s[2].process(s[1].process(s[0].process(y)));
        }
    }
};

// The delay one sample at a time: a gliding tap is read for the output, and on its way back into
// the ring it is filtered, optionally diffused and optionally crossed over. A follower on the dry
// input turns the echoes down.
struct ReferenceDelayUnit final : VaspFxUnit {
    StereoRing ring;
    // Indices 0 and 2 serve the left feedback and 1 and 3 the right.
    std::vector<float> diffusers[4];  // 347, 389, 113, 131 at 48 kHz
    std::uint32_t write = 0;
    BiquadSection hp[2], lp[2];
    float low_cut = 0.0f, high_cut = 0.0f;
    std::uint64_t diffusion_counter = 0;
    float sample_rate = 48000.0f;
    float delay = 0.0f;
    float duck_env = 0.0f;

    void prepare(float rate, std::uint32_t) override {
        sample_rate = rate;
        // Room for 4.1 s, which at 48 kHz is rounded up to 262144 samples.
        resize_stereo_ring(ring, pow2_above(static_cast<std::size_t>(4.1f * rate) + 7));
        static constexpr float lengths[4] = {347.0f, 389.0f, 113.0f, 131.0f};
        for (int i = 0; i < 4; ++i) diffusers[i].assign(static_cast<std::size_t>(lengths[i] * rate / 48000.0f), 0.0f);
        write = 0;
        // Zero means no delay has been set yet; process then jumps to the target instead of
        // gliding up from nothing. A running delay is at least 1, so the two cannot be confused.
        delay = 0.0f;
        // Zero cuts differ from normal settings, so the next process designs the filters for the
        // new rate.
        low_cut = high_cut = 0.0f;
    }
    void reset() override {
        ring.clear();
        for (auto& d : diffusers) zero(d);
        for (int ch = 0; ch < 2; ++ch) {
            hp[ch].clear();
            lp[ch].clear();
        }
        delay = 0.0f;
        duck_env = 0.0f;
    }
    // An allpass with coefficient 0.6, blended in by amount. The ring is updated in full whatever
    // the amount, so a change of amount alters the blend and not the allpass itself. An empty ring
    // passes the sample through.
    static float diffuse(std::vector<float>& ring, std::uint64_t i, float x, float amount) noexcept {
        if (ring.empty()) return x;
        float& b = ring[i % ring.size()];
        const float o = b - 0.6f * x;
        b = 0.6f * o + x;
        return x + (o - x) * amount;
    }
    void process(std::span<const float> v, std::span<float> left, std::span<float> right,
                 const UnitContext& ctx) override {
        require_values(v, 9);
        if (ring.left.empty()) return;
        const float sr = sample_rate;
        const std::size_t len = ring.left.size();
        const std::uint32_t mask = static_cast<std::uint32_t>(len - 1);
        const std::uint32_t sync = unit_index(v[1], 15);
        // Sync 0 takes the time in ms; other choices take beats. Choice 7 is one beat, so at 120
        // BPM it gives 60 / 120, half a second. The tempo floor of 20 bounds the time and keeps
        // the division valid.
        const double time = sync == 0 ? v[0] * 0.001
                                      : tempo_cycle_beats(static_cast<float>(sync)) * 60.0 /
                                            std::max(host_tempo(ctx.process), 20.0);
        if (v[4] != low_cut || v[5] != high_cut) {
            low_cut = v[4];
            high_cut = v[5];
            const BiquadCoefficients h = butter_section(true, sr, limit_to_rate(low_cut, sr));
            const BiquadCoefficients l = butter_section(false, sr, limit_to_rate(high_cut, sr));
            for (int ch = 0; ch < 2; ++ch) {
                hp[ch].set(h);
                lp[ch].set(l);
            }
        }
        // The upper limit leaves four samples of margin so the interpolated read does not run into
        // the write position.
        const float target = clamp_f(static_cast<float>(time * sr), 1.0f, static_cast<float>(len - 4));
        if (delay == 0.0f) delay = target;
        // The delay glides to a new time with a 30 ms time constant, about 0.0007 of the gap per
        // frame at 48 kHz, so a change bends the pitch for a moment instead of clicking.
        const float c = 1.0f - std::exp(-1.0f / (0.03f * sr));
        // The ducking follower rises with a 5 ms time constant and falls with 250 ms, so echoes
        // drop quickly when input arrives and return slowly after it stops.
        const float attack = std::exp(-1.0f / (0.005f * sr));
        const float release = std::exp(-1.0f / (0.25f * sr));
        const float fb = v[2], mix = v[6], diffusion = v[7], duck = v[8];
        const bool ping_pong = v[3] > 0.5f;
        const std::size_t n = std::min(left.size(), right.size());
        for (std::size_t i = 0; i < n; ++i) {
            const float in_l = left[i], in_r = right[i];
            delay += (target - delay) * c;
            const float tap_l = ring_read(ring.left, write, delay);
            const float tap_r = ring_read(ring.right, write, delay);
            // The filters sit in the feedback path alone. The first echo is heard unfiltered, and
            // each further repeat has passed them once more.
            float fb_l = fb * lp[0].process(hp[0].process(tap_l)) + 1e-20f;
            float fb_r = fb * lp[1].process(hp[1].process(tap_r)) + 1e-20f;
            if (diffusion > 0.0f) {
                const std::uint64_t k = diffusion_counter;
                fb_l = diffuse(diffusers[2], k, diffuse(diffusers[0], k, fb_l, diffusion), diffusion);
                fb_r = diffuse(diffusers[3], k, diffuse(diffusers[1], k, fb_r, diffusion), diffusion);
                // Counts diffused frames only, so with diffusion at 0 the allpass rings keep their
                // contents and positions.
                ++diffusion_counter;
            }
            // In ping-pong the mono input enters the left ring, the left feedback goes to the
            // right ring and the right feedback to the left, so the repeats alternate sides.
            if (ping_pong)
                ring.write(write, fb_r + (in_l + in_r) * 0.5f, fb_l);
            else
                ring.write(write, fb_l + in_l, fb_r + in_r);
            write = (write + 1) & mask;
            const float x = std::fmax(std::fabs(in_l), std::fabs(in_r));
            const float k = duck_env < x ? attack : release;
            duck_env += (1.0f - k) * (x - duck_env);
            // Ducking is complete once the envelope reaches 1/6. An envelope of 0.1 with duck 0.5
            // gives 1 - 0.6 * 0.5 = 0.7 of the wet level. The dry part is not ducked.
            const float g = (1.0f - std::min(6.0f * duck_env, 1.0f) * duck) * mix;
            left[i] = tap_l * g + in_l * (1.0f - mix);
            right[i] = tap_r * g + in_r * (1.0f - mix);
        }
    }
};

// Seeded noise with bursts and silences, so tails ring out between them.
std::vector<float> noise_bursts(std::size_t n, std::uint32_t seed) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step that wraps modulo 2^32, which is well defined for unsigned
        // numbers, so a seed gives the same noise on each platform.
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
        // Two stretches of 12000 frames of noise are followed by one of silence: frames 24000 to
        // 35999 are the first silent ones.
        v[i] = (i / 12000) % 3 == 2 ? 0.0f : 0.7f * x;
    }
    return v;
}

// Drives both units through the same uneven pieces (the rack's last piece of a
// host block is shorter) and the same value changes; every sample must match.
void expect_same_output(VaspFxUnit& ours, VaspFxUnit& reference, float rate,
                        const std::vector<std::vector<float>>& value_sets, double below_db_wanted = 0.0) {
    // Both units go through the same prepare and reset before any audio, so they start from the
    // same state.
    for (VaspFxUnit* u : {&ours, &reference}) {
        u->prepare(rate, 512);
        u->reset();
    }
    const std::size_t total = 96000;
    std::vector<float> l = noise_bursts(total, 7), r = noise_bursts(total, 11);
    // Each unit works in place on its own copy of the same input.
    std::vector<float> l2 = l, r2 = r;
    // The context stays as constructed, so the tempo and the song position are the same for each
    // piece.
    const ProcessContext pc;
    const UnitContext ctx{pc, rate, 220.0f};
    // The eight pieces add up to 371 frames, an odd number, so the starts drift against any
    // grouping by 8 or 16 and single-frame calls happen too.
    static constexpr std::size_t pieces[] = {64, 64, 37, 64, 1, 64, 64, 13};
    std::size_t o = 0, k = 0;
    while (o < total) {
        // The set is chosen by the frame at which the piece starts and changes about every 24000
        // frames. With three sets the last quarter returns to the first; a fourth set just fits.
        const std::vector<float>& values = value_sets[(o / 24000) % value_sets.size()];
        const std::size_t m = std::min(pieces[k++ % std::size(pieces)], total - o);
        // Called before each piece even when nothing changed, which also exercises the units' own
        // checks for equal values.
        ours.set_values(values);
        reference.set_values(values);
        ours.process(values, std::span<float>(l).subspan(o, m), std::span<float>(r).subspan(o, m), ctx);
        reference.process(values, std::span<float>(l2).subspan(o, m), std::span<float>(r2).subspan(o, m), ctx);
        o += m;
    }
    std::size_t differ = 0;
    double error = 0.0, power = 0.0;
    for (std::size_t i = 0; i < total; ++i) {
        // Compares bits, so 0 and -0 count as different, which an ordinary comparison would let
        // pass.
        if (std::memcmp(&l[i], &l2[i], sizeof(float)) != 0 || std::memcmp(&r[i], &r2[i], sizeof(float)) != 0) ++differ;
        error += static_cast<double>(l[i] - l2[i]) * (l[i] - l2[i]) + static_cast<double>(r[i] - r2[i]) * (r[i] - r2[i]);
        power += static_cast<double>(l2[i]) * l2[i] + static_cast<double>(r2[i]) * r2[i];
    }
    // The ratio of output power to error power in dB: a ratio of a million is 60. The floor in the
    // divisor keeps identical outputs from dividing by zero.
    const double below_db = 10.0 * std::log10(power / std::max(error, 1e-300));
    // The default of 0 asks for identical bits; another value is the least distance in dB the
    // error must keep below the output.
    if (below_db_wanted == 0.0)
        EXPECT_EQ(differ, 0u) << "difference " << below_db << " dB below the output";
    else
        EXPECT_GE(below_db, below_db_wanted);
    EXPECT_GT(std::fabs(l[total - 20000]) + std::fabs(r[total - 20000]), 0.0f);  // the tail is there
}

// The vector widths whose builds of a unit's loop this processor runs.
std::vector<VectorIsa> runnable_builds() {
    std::vector<VectorIsa> isas = {VectorIsa::baseline};
    // The wider build is added only where the processor can run it, since its instructions would
    // fault elsewhere.
    if (widest_vector_isa() != VectorIsa::baseline) isas.push_back(VectorIsa::avx2);
    return isas;
}

// Bit equality over a change of size, damping and width. The second set asks for no pre-delay,
// which becomes one sample, and the third has width 0.
TEST(VaspFxRegression, ReverbMatchesThePerSampleCombs) {
    const std::vector<std::vector<float>> sets = {
        {0.6f, 0.4f, 20, 200, 1, 0.5f}, {0.95f, 0.1f, 0, 40, 0.3f, 1}, {0.2f, 0.9f, 120, 600, 0, 0.7f}};
    for (VectorIsa isa : runnable_builds())
        for (float rate : {48000.0f, 44100.0f, 96000.0f, 8000.0f}) {
            SCOPED_TRACE(testing::Message() << "build " << static_cast<int>(isa) << ", rate " << rate);
            auto ours = new_reverb_unit(isa);
            ReferenceReverbUnit reference;
            expect_same_output(*ours, reference, rate, sets);
        }
}

// The shimmer's sines now come from one sine and cosine per frame (rotated by
// eighths for the eight lines, squared as sine and cosine for the two grains;
// exact on every eighth frame and turned by the frame's step in between),
// so they differ from separate sines by rounding. The tank and the pitch
// feedback recirculate those differences for seconds: with strong shimmer
// feedback a one-ulp change anywhere ends some 70 dB under the output, so the
// difference must stay 60 dB under it, where it is masked by the tail itself.
TEST(VaspFxRegression, ShimmerMatchesSeparateSines) {
    const std::vector<std::vector<float>> sets = {
        {6, 0.8f, 0.3f, 0.4f, 0, 0.3f, 0, 20, 180, 0.6f}, {2, 0.3f, 0.9f, 0.9f, 2, 1, 0, 0, 40, 1},
        {10, 1, 0, 0.6f, 3, 0, 1, 120, 600, 0.5f}};
    // Each set runs alone on new units, so the measured distance belongs to that set and carries
    // no tail from another.
    for (const auto& set : sets) {
        SCOPED_TRACE(set[6]);
        auto ours = new_shimmer_unit();
        ReferenceShimmerUnit reference;
        expect_same_output(*ours, reference, 48000.0f, {set}, 60.0);
    }
}

// Must match bit for bit. The sets change the delay time, so the glide runs, and they cover
// ping-pong with ducking as well as a diffusion of 0, which skips the allpasses.
TEST(VaspFxRegression, DelayMatchesThePerSampleFilters) {
    const std::vector<std::vector<float>> sets = {
        {100, 0, 0.5f, 0, 150, 7000, 0.5f, 0.3f, 0}, {40, 0, 0.9f, 1, 300, 3000, 1, 0.8f, 0.5f}, {350, 0, 0.3f, 0, 20, 16000, 0.3f, 0, 0}};
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        auto ours = new_delay_unit();
        ReferenceDelayUnit reference;
        expect_same_output(*ours, reference, rate, sets);
    }
}

// The chorus and flanger sweeps now come from one sine and cosine, exact on
// every eighth frame and rotated in between, instead of a sine of each offset
// phase (whose argument rounding the old way carried): delay times differ by
// about 1e-5 samples, which the feedback recirculates; the difference must
// stay 70 dB under the output (measured 73 dB with feedback 0.8, 81 dB and
// more without).
TEST(VaspFxRegression, ChorusMatchesSeparateSines) {
    const std::vector<std::vector<float>> sets = {{0.6f, 3, 12, 0.5f, 0.5f}, {2.5f, 6, 5, 0.8f, 1}, {0.1f, 1, 2, 0, 0.3f}};
    // The one-voice and two-voice units are measured separately, each set from a fresh start,
    // against a limit of 70 dB.
    for (std::uint32_t voices : {1u, 2u})
        for (const auto& set : sets) {
            SCOPED_TRACE(testing::Message() << voices << " voices, rate " << set[0]);
            auto ours = new_chorus_unit(voices);
            ReferenceChorusUnit reference(voices);
            expect_same_output(*ours, reference, 48000.0f, {set}, 70.0);
        }
}

// The chorus with its reads and writes a vector of frames at a time, in
// both builds, against the frame-by-frame loop: the same arithmetic, so every
// sample matches, with and without feedback, and where the delays are too
// short for it (the flanger, low rates) through the frame loop.
TEST(VaspFxRegression, ChorusFramesInLanesMatchTheFrameLoop) {
    const std::vector<std::vector<float>> sets = {
        {0.6f, 3, 12, 0.5f, 0.5f}, {2.5f, 6, 5, 0.8f, 1}, {0.1f, 1, 2, 0, 0.3f}, {8, 10, 1, 0.9f, 0.7f}};
    for (VectorIsa isa : runnable_builds())
        for (std::uint32_t voices : {1u, 2u})
            for (float rate : {48000.0f, 44100.0f, 96000.0f, 8000.0f}) {
                SCOPED_TRACE(testing::Message() << "build " << static_cast<int>(isa) << ", " << voices
                                                << " voices, rate " << rate);
                auto ours = new_chorus_unit(voices, isa);
                FrameByFrameChorusUnit reference(voices);
                // All four sets run in one pass, so ring contents and sweep phase carry over each
                // change of values and must still agree.
                expect_same_output(*ours, reference, rate, sets);
            }
}

// The dimension's four tap sines now come from sin_lanes (correctly rounded
// in all but the rarest cases) instead of four sinf calls (within an ulp of
// it): where the two round apart a tap moves by about 1e-5 samples. There is
// no feedback, so the difference must stay 90 dB under the output (measured
// 106 dB and more with glibc; other C libraries round sinf their own way).
TEST(VaspFxRegression, DimensionMatchesSeparateSines) {
    const std::vector<std::vector<float>> sets = {{0.5f, 0.25f, 0.4f}, {1, 2.5f, 1}, {0.1f, 0.05f, 0.7f}};
    for (float rate : {48000.0f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        auto ours = new_dimension_unit();
        ReferenceDimensionUnit reference;
        // Here the value sets follow one another on the same units; with no feedback, an earlier
        // set's rounding does not pile up in the ring.
        expect_same_output(*ours, reference, rate, sets, 90.0);
    }
}

// The shimmer's three passes a piece against its frame-by-frame loop: the
// same arithmetic in the same order for every value, so every sample matches,
// through freezing, every pitch ratio and the modulation, at several rates
// (where the pieces are cut shorter than the rack's).
TEST(VaspFxRegression, ShimmerPassesMatchTheFrameByFrameLoop) {
    // Pitch choices 0, 2, 3 and 1 cover the four ratios 2, 4, 0.5 and 1.5. The third set turns
    // freeze on and has no modulation, and the fourth turns freeze off again, so the fade runs in
    // both directions.
    const std::vector<std::vector<float>> sets = {
        {6, 0.8f, 0.3f, 0.4f, 0, 0.3f, 0, 20, 180, 0.6f}, {2, 0.3f, 0.9f, 0.9f, 2, 1, 0, 0, 40, 1},
        {10, 1, 0, 0.6f, 3, 0, 1, 120, 600, 0.5f}, {3, 0, 0.5f, 1, 1, 1, 0, 5, 20, 0.25f}};
    for (VectorIsa isa : runnable_builds())
        for (float rate : {48000.0f, 44100.0f, 96000.0f, 8000.0f, 4000.0f}) {
            SCOPED_TRACE(testing::Message() << "build " << static_cast<int>(isa) << ", rate " << rate);
            auto ours = new_shimmer_unit(isa);
            FrameByFrameShimmerUnit reference;
            // No limit is given, so the default of identical bits applies to both channels over
            // the full 96000 frames.
            expect_same_output(*ours, reference, rate, sets);
        }
}

// The EQ's two channels as the lanes of each section: the same arithmetic,
// so every sample matches, through a change of every band.
TEST(VaspFxRegression, EqLanesMatchTheChannelLoops) {
    // The third set's mid Q of 0.01 lies under the 0.05 floor, and its low shelf and bell have 0
    // dB gain, so the edge values of redesign are covered along with ordinary ones.
    const std::vector<std::vector<float>> sets = {
        {120, 4, 700, -2, 0.7f, 2500, 8}, {60, -6, 1500, 9, 3, 9000, -4}, {400, 0, 300, 0, 0.01f, 16000, 12}};
    for (float rate : {48000.0f, 44100.0f}) {
        SCOPED_TRACE(rate);
        auto ours = new_eq_unit();
        ReferenceEqUnit reference;
        expect_same_output(*ours, reference, rate, sets);
    }
}

}  // namespace
}  // namespace quelvor
