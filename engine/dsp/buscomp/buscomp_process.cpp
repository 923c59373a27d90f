#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

// The four-double gains are always inlined into the AVX2 code below: no
// 256-bit value crosses a call, so the calling-convention warning does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#include "dsp/buscomp/buscomp.h"
#include "dsp/common/biquad_lanes.h"
#include "dsp/common/dynamics_util.h"
#include "services/math/vector_isa.h"

namespace quelvor {

namespace {

inline void follow(float& env, float target, float up, float down) noexcept {
    float c = target > env ? up : down;
    env = (env - target) * c + target;
    if (env < 1e-6f) env = 0.0f;
}

// gains[i] = gain_of_db(-reductions[i]) * makeups[i] in whole lanes of four
// (the arrays hold count rounded up to four); reductions beyond the lanes'
// range (only from an infinite or NaN key) take the library's gain.
template <class Gain>
[[gnu::always_inline]] inline void gains_by_four(const float* reductions, const float* makeups, float* gains,
                                                 std::size_t count, Gain gain) noexcept {
    for (std::size_t i = 0; i < count; i += 4) {
        lanes4 r, m;
        __builtin_memcpy(&r, reductions + i, sizeof r);
        __builtin_memcpy(&m, makeups + i, sizeof m);
        lanes4 g = gain(-r) * m;
        const int_lanes4 outside = !(r <= 740.0f);
        if (outside[0] | outside[1] | outside[2] | outside[3]) [[unlikely]]
            for (int q = 0; q < 4; ++q)
                if (outside[q]) g[q] = gain_of_db(-r[q]) * m[q];
        __builtin_memcpy(gains + i, &g, sizeof g);
    }
}

void gains_narrow(const float* reductions, const float* makeups, float* gains, std::size_t count) noexcept {
    gains_by_four(reductions, makeups, gains, count, [](lanes4 db) { return gain_of_db_lanes(db); });
}

}  // namespace

QUELVOR_TARGET_BEGIN("avx2")
namespace {

typedef double dlanes4 __attribute__((vector_size(32)));
typedef std::int64_t dmask4 __attribute__((vector_size(32)));

// The same steps as gain_of_db_lanes with four doubles to a register: the same bits.
void gains_wide(const float* reductions, const float* makeups, float* gains, std::size_t count) noexcept {
#if defined(__clang__)
    // clang builds the templates (made outside this region) for the baseline
    // processor, which cannot take four doubles in one register.
    gains_narrow(reductions, makeups, gains, count);
#else
    gains_by_four(reductions, makeups, gains, count,
                  [](lanes4 db) { return exp10_lanes_in_one<dlanes4, dmask4>(db / 20.0f); });
#endif
}

}  // namespace
QUELVOR_TARGET_END

namespace {

using GainsRun = void (*)(const float*, const float*, float*, std::size_t) noexcept;
const GainsRun run_gains = widest_vector_isa() == VectorIsa::baseline ? gains_narrow : gains_wide;

}  // namespace

void buscomp_process(BusCompState& s, std::span<float> left, std::span<float> right,
                     const ProcessContext& ctx) noexcept {
    const std::size_t frames = left.size();
    const bool keyed = sidechain_covers(ctx, frames);
    MeterTaps& taps = s.taps;
    const float* key_l = keyed ? ctx.sidechain->first.data() : left.data();
    const float* key_r = keyed ? ctx.sidechain->second.data() : right.data();
    float reduction = s.auto_release ? std::max(s.fast_env, s.slow_env) : s.fast_env;
    // A key level under this one lies more than the knee's half (1.5 dB, and
    // 0.01 dB to spare for the logarithm's rounding) below the threshold: its
    // target is 0 whatever its decibels, so they are not worked out.
    float quiet_for = std::numeric_limits<float>::quiet_NaN(), quiet_below = 0.0f;
    // Pieces of the block: the smoothers and detector frame by frame, the
    // decibels of the loud keys, the envelopes, then the gains four at a
    // time, the output and the meters' runs; no call interrupts the serial
    // loops, so their states stay in registers.
    constexpr std::size_t k_piece = 64;
    float in_peak[k_piece], key_level[k_piece], reductions[k_piece], makeups[k_piece], mixes[k_piece],
        gains[k_piece], out_peak[k_piece], thresholds[k_piece], slopes[k_piece], targets[k_piece];
    static_assert(k_piece % 4 == 0);
    std::uint8_t loud[k_piece];
    for (std::size_t at = 0; at < frames; at += k_piece) {
        const std::size_t n = std::min(k_piece, frames - at);
        float* const xl = left.data() + at;
        float* const xr = right.data() + at;
        // Smoothers that have landed give their targets all piece long; both
        // key filters run in two lanes.
        auto landed = [](const SteppedSmoother& p) { return p.current == p.target; };
        const bool held = landed(s.threshold_db) && landed(s.slope) && landed(s.makeup) && landed(s.mix);
        BiquadSection* const key_sections[2] = {&s.key_filter[0], &s.key_filter[1]};
        BiquadLanes key_lanes = BiquadLanes::load(key_sections, 2);
        auto detect = [&](auto still) __attribute__((always_inline)) {
            for (std::size_t i = 0; i < n; ++i) {
                float threshold;
                if constexpr (decltype(still)::value) {
                    threshold = s.threshold_db.target;
                    slopes[i] = s.slope.target;
                    makeups[i] = s.makeup.target;
                    mixes[i] = s.mix.target;
                } else {
                    threshold = s.threshold_db.step();
                    slopes[i] = s.slope.step();
                    makeups[i] = s.makeup.step();
                    mixes[i] = s.mix.step();
                }
                thresholds[i] = threshold;
                in_peak[i] = peak_of(xl[i], xr[i]);
                const float kl = key_l[at + i], kr = key_r[at + i];
                const lanes4 f = key_lanes.process(lanes4{kl, kr, 0.0f, 0.0f});
                // Silence reaches the key filter as exact zeros. Its poles lie
                // 0.75 or more from 0 (500 Hz at 8 kHz), so a flush every 16
                // frames keeps its states out of denormals.
                if ((i & 15) == 15) key_lanes.flush();
                const float d = s.hpf_on ? peak_of(f[0], f[1]) : peak_of(kl, kr);
                key_level[i] = keyed ? d : 0.0f;
                if (threshold != quiet_for) [[unlikely]] {
                    quiet_for = threshold;
                    quiet_below = static_cast<float>(std::pow(10.0, (static_cast<double>(threshold) - 1.51) / 20.0));
                }
                loud[i] = !((d > 1e-9f ? d : 1e-9f) < quiet_below);
                targets[i] = d;
            }
        };
        if (held) {
            // What a step gives a landed smoother (a -0 target among them).
            for (SteppedSmoother* p : {&s.threshold_db, &s.slope, &s.makeup, &s.mix}) p->current = p->target;
            detect(std::true_type{});
        } else {
            detect(std::false_type{});
        }
        key_lanes.flush();
        key_lanes.store();
        for (std::size_t i = 0; i < n; ++i) {
            float target = 0.0f;
            if (loud[i]) {
                const float over = db_of(targets[i]) - thresholds[i];
                if (std::fabs(over) <= 1.5f)
                    target = slopes[i] * (over + 1.5f) * (over + 1.5f) / 6.0f;
                else
                    target = over > 0.0f ? slopes[i] * over : 0.0f;
            }
            targets[i] = target;
        }
        float fast = s.fast_env, slow = s.slow_env;
        if (s.auto_release) {
            for (std::size_t i = 0; i < n; ++i) {
                follow(fast, targets[i], s.attack_coef, s.fast_release_coef);
                follow(slow, targets[i], s.slow_attack_coef, s.slow_release_coef);
                reductions[i] = std::max(fast, slow);
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                follow(fast, targets[i], s.attack_coef, s.release_coef);
                slow = std::min(slow, fast);
                reductions[i] = fast;
            }
        }
        s.fast_env = fast;
        s.slow_env = slow;
        reduction = reductions[n - 1];
        for (std::size_t i = n; i < k_piece && i < n + 3; ++i) reductions[i] = makeups[i] = 0.0f;
        run_gains(reductions, makeups, gains, n);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = gains[i], mix = mixes[i], l = xl[i], r = xr[i];
            const float yl = l + (l * g - l) * mix;
            const float yr = r + (r * g - r) * mix;
            xl[i] = yl;
            xr[i] = yr;
            out_peak[i] = peak_of(yl, yr);
        }
        taps.feed_run(0, in_peak, n);
        taps.feed_run(1, out_peak, n);
        taps.feed_run(2, reductions, n);
        taps.feed_run(3, key_level, n);
    }
    taps.set_readout(0, reduction);
    taps.set_readout(1, keyed ? 1.0f : 0.0f);
    taps.set_readout(2, s.auto_release ? s.slow_env : 0.0f);
}

}  // namespace quelvor
