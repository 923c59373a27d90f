// The voice filter against the loop it replaced (one channel after the
// other), kept here as the reference: the state-variable types now run both
// channels as lanes of one vector with the same arithmetic, so every type
// must match bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "dsp/vasp/filter.h"

namespace quelvor {
namespace {


// Damping of the second stage in the 24 dB types. The coefficients and the tick both take it, and
// the two must agree or the high output no longer balances.
constexpr float k_sqrt2 = 1.4142135f;

// A NaN fails the first comparison and comes out as 0, so a bad setting can't reach the ramps.
float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

float drive_curve(float x, float d, float inv_sqrt_d) {
    float t = std::clamp(d * x, -3.0f, 3.0f);
    float t2 = t * t;
    return t * (t2 + 27.0f) / (9.0f * t2 + 27.0f) * inv_sqrt_d;
}

// The three outputs of one tick. They keep the balance input = low + k * band + high, from which
// notch and peak are built.
struct Svf {
    float low, band, high;
};

// The solved form of one tick for a given g and k, kept apart from the tick so that both channels
// can share it.
struct SvfCoeffs {
    float a1, a2, a3;
};

// Solves the two trapezoidal integrators together, so the feedback needs no one-sample delay. With
// g = 0.5 and k = 1, a1 = 1 / (1 + 0.5 * 1.5) = 0.571, a2 = 0.286 and a3 = 0.143. The order of the
// multiplications matters, since the tests compare bits.
inline SvfCoeffs svf_coeffs(float g, float k) {
    const float a1 = 1.0f / (1.0f + g * (g + k));
    const float a2 = g * a1;
    return {a1, a2, g * a2};
}

// Band and low are both computed from the old integrator values, so the two updates must come
// after them. Each update is the trapezoidal step, twice the output less the old state. The k
// passed in must be the one c was made with.
inline Svf svf_tick(float in, const SvfCoeffs& c, float k, float& ic1, float& ic2) {
    float d = in - ic2;
    float band = c.a1 * ic1 + c.a2 * d;
    float low = ic2 + c.a2 * ic1 + c.a3 * d;
    ic1 = 2.0f * band - ic1;
    ic2 = 2.0f * low - ic2;
    return {low, band, in - k * band - low};
}


// Cleans the settings, ramps g, k, drive and mix from the previous call's targets to the new ones,
// and filters in place, the whole left channel before the right. Both channels read the same ramps
// and start at the same ring position. The state carries the targets, integrators and ring to the
// next call, so calls must follow the order of the audio.
void reference_filter_process(VaspFilterState& s, const VaspFilterSettings& settings, float* left, std::size_t left_count,
                         float* right, std::size_t right_count) noexcept {
    std::size_t n = std::min(left_count, right_count);
    // Leaves before the division by n and before the stored targets change, so an empty call
    // doesn't disturb the next ramp.
    if (n == 0) return;
    const float sr = s.sample_rate;
    // A type above 9 falls back to 0, lp12, before the cast.
    const auto type = static_cast<VaspFilterType>(settings.type > 9 ? 0 : settings.type);
    const float res = clamp01(settings.resonance);
    const float drive = clamp01(settings.drive);
    const float morph = clamp01(settings.morph);
    const float mix = clamp01(settings.mix);

    // The upper limit stays under half the sample rate, where the tangent would blow up: at 48000
    // Hz it is 22080 Hz.
    float fc = std::clamp(settings.cutoff, 16.0f, 0.46f * sr);
    // The clamp passes a NaN through because both of its comparisons are false, so it is caught
    // here.
    if (std::isnan(settings.cutoff)) fc = 16.0f;
    // The tangent prewarps the cutoff so that it lands on the requested frequency: 12000 Hz at
    // 48000 Hz gives tan(pi / 4) = 1.
    const float g = std::tan(std::numbers::pi_v<float> * fc / sr);
    float k;
    // For the ladder and comb k is feedback and grows with resonance; for the others it is damping
    // and shrinks. Ladder feedback stops at 3.9, below the 4 at which a linear four-pole ladder
    // oscillates by itself, and comb feedback stays below 1 so echoes die away. The default runs
    // from 1 / 0.707 = 1.414 at resonance 0 to 1 / 28.28 = 0.035 at 1.
    switch (type) {
        case VaspFilterType::ladder: k = 3.9f * res; break;
        case VaspFilterType::comb: k = 0.985f * res; break;
        case VaspFilterType::formant: k = 1.0f / (16.0f * res + 4.0f); break;
        default: k = 1.0f / (0.707f * std::pow(40.0f, res)); break;
    }
    // Stores this call's targets as the next call's starting points. It captures by reference but
    // is called only once the targets are final.
    auto keep = [&] {
        s.prev_g = g;
        s.prev_k = k;
        s.prev_drive = drive;
        s.prev_mix = mix;
        s.prev_cutoff = fc;
        s.valid = true;
    };
    // With no earlier targets the ramps start where they end, so all the steps below are zero and
    // the first block doesn't sweep up from the zeroed fields.
    if (!s.valid) keep();
    const float g0 = s.prev_g, k0 = s.prev_k, d0 = s.prev_drive, m0 = s.prev_mix, fc0 = s.prev_cutoff;
    const float inv_n = 1.0f / static_cast<float>(n);
    // Frames use t = i + 1, so the ramp reaches its target on the last frame, not one frame later:
    // with n = 4 the parts covered are 1/4, 2/4, 3/4 and 1.
    const float dg = (g - g0) * inv_n, dk = (k - k0) * inv_n, dd = (drive - d0) * inv_n, dm = (mix - m0) * inv_n;
    // Either end of the ramp counts, because a block fading from drive 0.6 to 0 still needs the
    // curve on its way down.
    const bool driven = drive > 0.0f || d0 > 0.0f;

    // Formant centres are set once per block, not ramped.
    float fg[3] = {0.0f, 0.0f, 0.0f};
    if (type == VaspFilterType::formant) {
        // Morph spans four gaps between five vowels: 0.6 gives a = 2.4, so row 2 moves 0.4 of the
        // way to row 3. At morph 1, a is 4; the limit of 3 then gives f = 1 and keeps i + 1 inside
        // the table.
        float a = 4.0f * morph;
        int i = std::min(static_cast<int>(std::floor(a)), 3);
        float f = a - static_cast<float>(i);
        for (int j = 0; j < 3; ++j) {
            // Cutoff shifts all three formants by the same ratio, and 1000 Hz leaves the table
            // values as they are.
            float F = (vowel_formants[i][j] + (vowel_formants[i + 1][j] - vowel_formants[i][j]) * f) * (fc / 1000.0f);
            F = std::clamp(F, 30.0f, 0.45f * sr);
            fg[j] = std::tan(std::numbers::pi_v<float> * F / sr);
        }
    }
    // Length of one channel's part of the ring. At 48000 Hz the ring holds 4096 samples, so this
    // is 2048.
    const std::uint32_t half = static_cast<std::uint32_t>(s.ring.size() / 2);
    float delay0 = 0.0f, delay1 = 0.0f;
    if (type == VaspFilterType::comb) {
        // The delay is one period of the cutoff in samples: 480 Hz at 48000 Hz gives 100. At least
        // 2 keeps both interpolation points on samples already written, and at most half - 2 keeps
        // them clear of the write position from the other side. A 16 Hz cutoff asks for 3000 and
        // gets 2046.
        float hi = static_cast<float>(half) - 2.0f;
        delay0 = std::clamp(sr / fc0, 2.0f, hi);
        delay1 = std::clamp(sr / fc, 2.0f, hi);
    }
    // Morph sets the damping in the comb's feedback loop. It takes its new value for the whole
    // block, without a ramp.
    const float damp = 0.9f * morph;
    std::uint32_t end_pos = s.write_pos;

    // Per-frame coefficients, shared by both channels.
    std::vector<SvfCoeffs> c_main(n), c_second(n), c_form[3] = {c_main, c_main, c_main};
    // Ladder and comb work directly from the ramped g and k, so the loop below does nothing for
    // them.
    const bool svf = type != VaspFilterType::ladder && type != VaspFilterType::comb;
    for (std::size_t i = 0; svf && i < n; ++i) {
        const float t = static_cast<float>(i + 1);
        const float gi = g0 + dg * t, ki = k0 + dk * t;
        if (type == VaspFilterType::formant) {
            // Only the damping ramps here; the tangents in fg are fixed for the block.
            for (int j = 0; j < 3; ++j) c_form[j][i] = svf_coeffs(fg[j], ki);
        } else {
            c_main[i] = svf_coeffs(gi, ki);
            // The resonance sits in the first stage alone. The second keeps a fixed damping and
            // follows just the cutoff, so the resonant peak isn't applied twice.
            if (type == VaspFilterType::lp24 || type == VaspFilterType::hp24) c_second[i] = svf_coeffs(gi, k_sqrt2);
        }
    }

    for (int ch = 0; ch < 2; ++ch) {
        float* x = ch == 0 ? left : right;
        float* ic = s.ic[ch];
        float* ls = s.ladder[ch];
        // The right channel's samples start half a ring in. An empty ring gives a null pointer,
        // which avoids doing arithmetic on it.
        float* ring = half > 0 ? s.ring.data() + static_cast<std::size_t>(ch) * half : nullptr;
        // Each channel restarts from the stored position, so the two write at matching offsets in
        // their halves.
        std::uint32_t p = s.write_pos;
        // One loop per type: the kernel is inlined into its own copy.
        auto run = [&](auto&& kernel) {
            for (std::size_t i = 0; i < n; ++i) {
                const float t = static_cast<float>(i + 1);
                // The same expressions as in the coefficient loop above, so the k given to a
                // kernel has the very bits its coefficients were made from.
                const float gi = g0 + dg * t, ki = k0 + dk * t, mi = m0 + dm * t;
                const float in = x[i];
                float v = in;
                if (driven) {
                    // Drive 0 to 1 becomes a gain of 1 to 8, 0.6 giving 5.2. Dividing by the root
                    // of the gain holds back part of the added loudness.
                    float d = 1.0f + 7.0f * (d0 + dd * t);
                    v = drive_curve(in, d, 1.0f / std::sqrt(d));
                }
                const float wet = kernel(v, gi, ki, t, i);
                // The dry part is the sample before the drive. Even at mix 1 this sum can differ
                // from wet in the last bit, so matching code has to keep the same form.
                x[i] = in + mi * (wet - in);
            }
        };
        switch (type) {
            case VaspFilterType::lp12:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return svf_tick(v, c_main[i], ki, ic[0], ic[1]).low;
                });
                break;
            case VaspFilterType::lp24:
                run([&](float v, float, float ki, float, std::size_t i) {
                    // The stages run in series, and the second needs integrators of its own, 2 and
                    // 3.
                    float a = svf_tick(v, c_main[i], ki, ic[0], ic[1]).low;
                    return svf_tick(a, c_second[i], k_sqrt2, ic[2], ic[3]).low;
                });
                break;
            case VaspFilterType::hp12:
                run([&](float v, float, float ki, float, std::size_t i) {
                    return svf_tick(v, c_main[i], ki, ic[0], ic[1]).high;
                });
                break;
            case VaspFilterType::hp24:
                run([&](float v, float, float ki, float, std::size_t i) {
                    float a = svf_tick(v, c_main[i], ki, ic[0], ic[1]).high;
                    return svf_tick(a, c_second[i], k_sqrt2, ic[2], ic[3]).high;
                });
                break;
            case VaspFilterType::bp:
                run([&](float v, float, float ki, float, std::size_t i) {
                    // The band output peaks at 1 / k, so multiplying by k holds the gain at the
                    // centre at 1 for any resonance.
                    return ki * svf_tick(v, c_main[i], ki, ic[0], ic[1]).band;
                });
                break;
            case VaspFilterType::notch:
                run([&](float v, float, float ki, float, std::size_t i) {
                    // Input less k * band leaves low + high, which cancel at the centre.
                    return v - ki * svf_tick(v, c_main[i], ki, ic[0], ic[1]).band;
                });
                break;
            case VaspFilterType::peak:
                run([&](float v, float, float ki, float, std::size_t i) {
                    Svf o = svf_tick(v, c_main[i], ki, ic[0], ic[1]);
                    // This is low - high, with high replaced by v - k * band - low.
                    return 2.0f * o.low - v + ki * o.band;
                });
                break;
            case VaspFilterType::ladder:
                run([&](float v, float gi, float ki, float, std::size_t) {
                    // G is how much of its input each one-pole stage passes on at once, and S is
                    // what the four stored states add to the output. Together they give u in
                    // closed form, so the feedback has no sample of delay. The factor 1 + k / 2
                    // makes up for some of the level that feedback takes away.
                    const float G = gi / (1.0f + gi);
                    const float G2 = G * G, G3 = G2 * G, G4 = G2 * G2;
                    const float S = (G3 * ls[0] + G2 * ls[1] + G * ls[2] + ls[3]) / (1.0f + gi);
                    float u = ((1.0f + ki * 0.5f) * v - ki * S) / (1.0f + ki * G4);
                    // The limiting comes after the linear solution, so no iteration is needed. It
                    // has the same shape as the drive curve and bounds what enters the stages to
                    // -1 to 1.
                    u = std::clamp(u, -3.0f, 3.0f);
                    u = u * (u * u + 27.0f) / (9.0f * u * u + 27.0f);
                    float y = u;
                    for (int j = 0; j < 4; ++j) {
                        // Each stage is a trapezoidal one-pole: w is added once for the output and
                        // again for the state, and the output feeds the next stage.
                        const float w = (y - ls[j]) * G;
                        const float out = ls[j] + w;
                        ls[j] = out + w;
                        y = out;
                    }
                    return y;
                });
                break;
            case VaspFilterType::comb:
                run([&](float v, float, float ki, float t, std::size_t) {
                    // The delay itself is ramped in samples, reaching delay1 on the last frame.
                    const float D = delay0 + (delay1 - delay0) * t * inv_n;
                    // Adding half keeps the position positive before the modulo. With p = 10, half
                    // = 2048 and D = 100.25, r is 1957.75, so the read takes a quarter of sample
                    // 1957 and three quarters of 1958.
                    const float r = static_cast<float>(p + half) - D;
                    const float fl = std::floor(r);
                    const float frac = r - fl;
                    const std::uint32_t i0 = static_cast<std::uint32_t>(fl) % half;
                    const std::uint32_t i1 = (i0 + 1) % half;
                    const float read = ring[i0] + (ring[i1] - ring[i0]) * frac;
                    float& m = s.damp[ch];
                    // A one-pole low-pass inside the loop, so each echo is duller than the one
                    // before. With damp 0 it passes the read straight through.
                    m = read + (m - read) * damp;
                    // The tiny constant keeps a fading tail from sinking into denormal numbers,
                    // which can be very slow to compute.
                    const float y = v + ki * m + 1e-20f;
                    ring[p] = y;
                    p = (p + 1) % half;
                    // Lowers the output as feedback builds up, to about half at the strongest k of
                    // 0.985.
                    return (1.0f - ki * 0.5f) * y;
                });
                break;
            case VaspFilterType::formant:
                run([&](float v, float, float ki, float, std::size_t i) {
                    // The three band-passes run in parallel on the same input, each with its own
                    // pair of integrators, and the higher formants are mixed in more quietly.
                    const float b1 = svf_tick(v, c_form[0][i], ki, ic[0], ic[1]).band;
                    const float b2 = svf_tick(v, c_form[1][i], ki, ic[2], ic[3]).band;
                    const float b3 = svf_tick(v, c_form[2][i], ki, ic[4], ic[5]).band;
                    return 2.0f * ki * (b1 + 0.6f * b2 + 0.35f * b3);
                });
                break;
        }
        // Both channels advance by n frames, so either one's end position serves. The stored
        // position changes only after the loop, because the right channel still has to start from
        // it.
        end_pos = p;
    }
    s.write_pos = end_pos;
    keep();
}


// Settings moving every block, and (held) holding for stretches of blocks as
// a sustained note's do, so that whole blocks run on held coefficients.
TEST(VaspFilterRegression, EveryTypeMatchesTheOneChannelLoop) {
    for (bool held : {false, true})
    for (std::uint64_t type = 0; type < 10; ++type)
        for (float drive : {0.0f, 0.6f}) {
            SCOPED_TRACE(testing::Message() << "type " << type << " drive " << drive << " held " << held);
            VaspFilterState ours, ref;
            resize_short_ring(ours, 48000.0f);
            resize_short_ring(ref, 48000.0f);
            std::uint32_t seed = 17;
            std::size_t differ = 0;
            // Uneven lengths, down to a single frame, check that the ramps and any leftover frames
            // are right for sizes that don't fill a vector.
            static constexpr std::size_t sizes[] = {16, 16, 7, 64, 1, 16};
            for (std::size_t block = 0; block < 600; ++block) {
                const std::size_t n = sizes[block % std::size(sizes)];
                // When held, the first 40 of every 50 blocks use the last multiple of 40 and the
                // other ten move: block 60 uses 40, block 45 uses 45. Mix follows its own switch
                // below, so it can still jump while the rest holds.
                const float at = static_cast<float>(held && block % 50 < 40 ? block - block % 40 : block);
                VaspFilterSettings set;
                set.type = type;
                // The exponent swings between about -3 and 7, so the cutoff runs from near 25 Hz
                // to above the 22080 Hz limit and exercises the clamp.
                set.cutoff = 200.0f * std::exp2(5.0f * std::sin(0.01f * at) + 2.0f);
                set.resonance = 0.5f + 0.45f * std::sin(0.003f * at);
                set.drive = drive;
                set.morph = 0.5f + 0.5f * std::cos(0.02f * at);
                set.mix = block % 100 < 50 ? 1.0f : 0.7f;
                std::vector<float> l(n), r(n);
                for (std::size_t i = 0; i < n; ++i) {
                    // A fixed generator, so failures repeat. The top 24 bits divided by 2^23, less
                    // 1, give noise from -1 up to just below 1.
                    seed = seed * 1664525u + 1013904223u;
                    l[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    // A right channel unlike the left makes swapped or mixed lanes show up as a
                    // difference.
                    r[i] = -0.5f * l[i];
                }
                // The filters work in place, so the reference's copy must be taken before the
                // first call.
                std::vector<float> l2 = l, r2 = r;
                vasp_filter_process(ours, set, l.data(), n, r.data(), n);
                reference_filter_process(ref, set, l2.data(), n, r2.data(), n);
                for (std::size_t i = 0; i < n; ++i)
                    if (std::memcmp(&l[i], &l2[i], 4) != 0 || std::memcmp(&r[i], &r2[i], 4) != 0) ++differ;
            }
            EXPECT_EQ(differ, 0u);
            // Integrators are compared as well, since a state that has drifted may not have
            // reached the output yet.
            EXPECT_EQ(std::memcmp(ours.ic, ref.ic, sizeof ours.ic), 0);
        }
}

// Two voices' filters side by side, against the one-channel loop of each:
// different settings per voice, drive on one, the other or neither, settings
// that hold for a while and then move, together or (staggered) one voice's
// holding while the other's move.
TEST(VaspFilterRegression, PairsMatchTheOneChannelLoop) {
    for (bool staggered : {false, true})
    for (std::uint64_t type = 0; type < 10; ++type)
        for (int driven = 0; driven < 3; ++driven) {
            SCOPED_TRACE(testing::Message() << "type " << type << " driven " << driven << " staggered " << staggered);
            VaspFilterState a, b, ref_a, ref_b;
            for (VaspFilterState* x : {&a, &b, &ref_a, &ref_b}) resize_short_ring(*x, 48000.0f);
            std::uint32_t seed = 23;
            std::size_t differ = 0;
            static constexpr std::size_t sizes[] = {16, 16, 7, 64, 1, 16};
            for (std::size_t block = 0; block < 400; ++block) {
                const std::size_t n = sizes[block % std::size(sizes)];
                const float at = static_cast<float>(block % 60 < 30 ? block - block % 30 : block);
                // Over the first 60 blocks, staggering gives each combination for 15 blocks: only
                // b moving, both holding, only a moving, then both moving.
                const float at_b = staggered ? static_cast<float>((block + 15) % 60 < 30 ? block : block - block % 45) : at;
                VaspFilterSettings sa, sb;
                sa.type = sb.type = type;
                sa.cutoff = 300.0f * std::exp2(4.0f * std::sin(0.011f * at) + 1.0f);
                sb.cutoff = 150.0f * std::exp2(4.0f * std::cos(0.007f * at_b) + 2.0f);
                sa.resonance = 0.5f + 0.45f * std::sin(0.003f * at);
                sb.resonance = 0.2f;
                sa.drive = driven == 1 ? 0.6f : 0.0f;
                sb.drive = driven == 2 ? 0.4f : 0.0f;
                sa.morph = 0.5f + 0.5f * std::cos(0.02f * at);
                sb.morph = 0.3f;
                sa.mix = block % 100 < 50 ? 1.0f : 0.7f;
                sb.mix = 0.9f;
                std::vector<float> al(n), ar(n), bl(n), br(n);
                for (std::size_t i = 0; i < n; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    al[i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                    ar[i] = -0.5f * al[i];
                    // Four different signals, one of them with a large constant offset, so that no
                    // two lanes can be exchanged unnoticed.
                    bl[i] = 0.3f * al[i] * al[i];
                    br[i] = 0.8f - bl[i];
                }
                std::vector<float> al2 = al, ar2 = ar, bl2 = bl, br2 = br;
                vasp_filter_process_pair(a, sa, al.data(), ar.data(), b, sb, bl.data(), br.data(), n);
                reference_filter_process(ref_a, sa, al2.data(), n, ar2.data(), n);
                reference_filter_process(ref_b, sb, bl2.data(), n, br2.data(), n);
                for (std::size_t i = 0; i < n; ++i)
                    differ += (std::memcmp(&al[i], &al2[i], 4) != 0) + (std::memcmp(&ar[i], &ar2[i], 4) != 0) +
                              (std::memcmp(&bl[i], &bl2[i], 4) != 0) + (std::memcmp(&br[i], &br2[i], 4) != 0);
            }
            EXPECT_EQ(differ, 0u);
            EXPECT_EQ(std::memcmp(a.ic, ref_a.ic, sizeof a.ic), 0);
            EXPECT_EQ(std::memcmp(b.ic, ref_b.ic, sizeof b.ic), 0);
        }
}

// V voices' filters side by side (four as two pairs, eight as four), against
// the one-channel loop of each: settings of their own per voice, drive on
// some, voices whose settings hold while others move, and (mixed) one voice
// of another type, so that they go as pairs.
template <int V>
void expect_group_matches_the_one_channel_loop() {
    for (bool mixed : {false, true})
        for (std::uint64_t type = 0; type < 10; ++type) {
            SCOPED_TRACE(testing::Message() << "type " << type << " mixed " << mixed);
            VaspFilterState ours[V], ref[V];
            for (int v = 0; v < V; ++v) {
                resize_short_ring(ours[v], 48000.0f);
                resize_short_ring(ref[v], 48000.0f);
            }
            std::uint32_t seed = 29;
            std::size_t differ = 0;
            static constexpr std::size_t sizes[] = {16, 16, 7, 64, 1, 16, 3};
            for (std::size_t block = 0; block < 400; ++block) {
                const std::size_t n = sizes[block % std::size(sizes)];
                VaspFilterSettings set[V];
                std::vector<float> l[V], r[V], l2[V], r2[V];
                VaspFilterState* states[V];
                const VaspFilterSettings* sets[V];
                float* left[V];
                float* right[V];
                for (int v = 0; v < V; ++v) {
                    // Voices hold and move on periods of their own, 20, 35, 50 and 65 blocks for
                    // the first four and 7 more for each of the next four, so the mix of held and
                    // moving voices keeps changing.
                    const std::size_t period = 20 + 15 * static_cast<std::size_t>(v % 4) + 7 * static_cast<std::size_t>(v / 4);
                    const float at = static_cast<float>(block % (2 * period) < period ? block - block % period : block);
                    // The odd one out is voice 2 of four or voice 6 of eight; type 9 wraps round
                    // to 0.
                    set[v].type = mixed && v == V - 2 ? (type + 1) % 10 : type;
                    set[v].cutoff = (150.0f + 90.0f * v) * std::exp2(4.0f * std::sin((0.007f + 0.002f * v) * at) + 1.5f);
                    set[v].resonance = 0.3f + 0.1f * (v % 4) + 0.2f * std::sin(0.003f * at);
                    // Neighbouring voices differ, so every adjacent pair has one driven filter and
                    // one without drive.
                    set[v].drive = v % 2 == 1 ? 0.5f : 0.0f;
                    set[v].morph = 0.5f + 0.5f * std::cos((0.02f + 0.01f * v) * at);
                    set[v].mix = (block + 25 * v) % 100 < 50 ? 1.0f : 0.8f;
                    l[v].resize(n);
                    r[v].resize(n);
                    for (std::size_t i = 0; i < n; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        l[v][i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                        r[v][i] = 0.25f * (v % 4) - 0.6f * l[v][i];
                    }
                    l2[v] = l[v];
                    r2[v] = r[v];
                    states[v] = &ours[v];
                    sets[v] = &set[v];
                    // The pointers are taken after the resize and the fill; resizing these vectors
                    // later would leave them dangling.
                    left[v] = l[v].data();
                    right[v] = r[v].data();
                }
                if constexpr (V == 8)
                    vasp_filter_process_octet(states, sets, left, right, n);
                else
                    vasp_filter_process_quad(states, sets, left, right, n);
                for (int v = 0; v < V; ++v) {
                    reference_filter_process(ref[v], set[v], l2[v].data(), n, r2[v].data(), n);
                    for (std::size_t i = 0; i < n; ++i)
                        differ += (std::memcmp(&l[v][i], &l2[v][i], 4) != 0) + (std::memcmp(&r[v][i], &r2[v][i], 4) != 0);
                }
            }
            EXPECT_EQ(differ, 0u);
            for (int v = 0; v < V; ++v) EXPECT_EQ(std::memcmp(ours[v].ic, ref[v].ic, sizeof ours[v].ic), 0) << v;
        }
}

TEST(VaspFilterRegression, QuadsMatchTheOneChannelLoop) { expect_group_matches_the_one_channel_loop<4>(); }

// Calls longer than the 64 frames the voices use (the wah's may be): the
// coefficients ramp across the whole call as in the one-channel loop, every
// output stays finite, and held settings give what 64-frame calls give. Eight
// filters side by side, which go one by one past 64 frames.
TEST(VaspFilterRegression, LongCallsRampAcrossAllTheirFrames) {
    // 65 is the first length past the 64-frame limit, and 2000 isn't a multiple of 64.
    for (std::size_t n : {65u, 1024u, 2000u})
        for (std::uint64_t type = 0; type < 10; ++type) {
            SCOPED_TRACE(testing::Message() << "type " << type << " frames " << n);
            constexpr int V = 8;
            VaspFilterState ours[V], ref[V], pieces[V];
            for (int v = 0; v < V; ++v)
                for (VaspFilterState* x : {&ours[v], &ref[v], &pieces[v]}) resize_short_ring(*x, 48000.0f);
            std::uint32_t seed = 31;
            std::size_t differ = 0, not_finite = 0, held_differ = 0;
            // A 64-frame call, two long ones moving every setting, and a long
            // one holding.
            for (int step = 0; step < 4; ++step) {
                const std::size_t frames = step == 0 ? 64 : n;
                VaspFilterSettings set[V];
                std::vector<float> l[V], r[V], l2[V], r2[V];
                VaspFilterState* states[V];
                const VaspFilterSettings* sets[V];
                float* left[V];
                float* right[V];
                for (int v = 0; v < V; ++v) {
                    // Steps 0, 1 and 2 each change the settings, and step 3 repeats those of step
                    // 2, so its ramps have zero slope.
                    const float at = step == 3 ? 2.0f : static_cast<float>(step);
                    set[v].type = type;
                    set[v].cutoff = (200.0f + 150.0f * v) * std::exp2(3.0f * at);
                    set[v].resonance = 0.2f + 0.3f * at;
                    set[v].drive = v % 2 == 1 ? 0.3f * at : 0.0f;
                    set[v].morph = 0.2f + 0.25f * at;
                    set[v].mix = 1.0f - 0.1f * at;
                    l[v].resize(frames);
                    r[v].resize(frames);
                    for (std::size_t i = 0; i < frames; ++i) {
                        seed = seed * 1664525u + 1013904223u;
                        l[v][i] = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                        r[v][i] = 0.5f * l[v][i];
                    }
                    l2[v] = l[v];
                    r2[v] = r[v];
                    states[v] = &ours[v];
                    sets[v] = &set[v];
                    left[v] = l[v].data();
                    right[v] = r[v].data();
                }
                // Must be copied before the octet call advances the states, so that the pieces
                // start exactly where the long call does.
                if (step == 3)
                    for (int v = 0; v < V; ++v) pieces[v] = ours[v];
                vasp_filter_process_octet(states, sets, left, right, frames);
                for (int v = 0; v < V; ++v) {
                    if (step == 3) {
                        // The same settings in 64-frame calls, from the same state.
                        std::vector<float> pl = l2[v], pr = r2[v];
                        for (std::size_t i = 0; i < frames; i += 64) {
                            // The last piece takes what is left: 65 frames go as 64 and 1, 2000 as
                            // 31 full pieces and 16. With zero slopes the length of a call no
                            // longer affects the coefficients, so the cuts must not show.
                            const std::size_t m = std::min<std::size_t>(64, frames - i);
                            vasp_filter_process(pieces[v], set[v], pl.data() + i, m, pr.data() + i, m);
                        }
                        for (std::size_t i = 0; i < frames; ++i)
                            held_differ += (std::memcmp(&l[v][i], &pl[i], 4) != 0) + (std::memcmp(&r[v][i], &pr[i], 4) != 0);
                    }
                    // Runs after the 64-frame check because it overwrites l2 and r2, the untouched
                    // input that check copies.
                    reference_filter_process(ref[v], set[v], l2[v].data(), frames, r2[v].data(), frames);
                    for (std::size_t i = 0; i < frames; ++i) {
                        differ += (std::memcmp(&l[v][i], &l2[v][i], 4) != 0) + (std::memcmp(&r[v][i], &r2[v][i], 4) != 0);
                        not_finite += !std::isfinite(l[v][i]) + !std::isfinite(r[v][i]);
                    }
                }
            }
            EXPECT_EQ(differ, 0u);
            EXPECT_EQ(not_finite, 0u);
            EXPECT_EQ(held_differ, 0u);
            for (int v = 0; v < V; ++v) EXPECT_EQ(std::memcmp(ours[v].ic, ref[v].ic, sizeof ours[v].ic), 0) << v;
        }
}

// Eight at once run in eight-lane vectors where the processor has them.
TEST(VaspFilterRegression, OctetsMatchTheOneChannelLoop) { expect_group_matches_the_one_channel_loop<8>(); }

}  // namespace
}  // namespace quelvor
