#pragma once
// Small helpers the level-dependent effects share: sidechain coverage,
// NaN-safe peaks, time constants and decibels.
#include <cmath>
#include <cstddef>

#include "builtin/builtin.h"
#include "dsp/common/lane_math.h"
#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"
#include "services/filters/biquad.h"

namespace quelvor {

// A sidechain key counts only when both of its channels cover the block.
inline bool sidechain_covers(const ProcessContext& ctx, std::size_t frames) noexcept {
    return ctx.sidechain.has_value() && ctx.sidechain->first.size() >= frames && ctx.sidechain->second.size() >= frames;
}

// The larger magnitude of two samples; a NaN side is ignored (0 when both are NaN).
inline float peak_of(float a, float b) noexcept {
    float m = 0.0f;
    float fa = std::fabs(a), fb = std::fabs(b);
    if (fa > m) m = fa;
    if (fb > m) m = fb;
    return m;
}

// exp(-1 / (T * rate)) for a user time in ms, floored at 0.01 ms.
inline float ms_coeff(float ms, float rate) noexcept {
    float t = (ms > 0.01f ? ms : 0.01f) * 0.001f;
    return std::exp(-1.0f / (t * rate));
}

// Keeps a decaying filter out of the denormal range.
inline void flush_biquad_state(BiquadSection& b) noexcept {
    b.z1 = flush_denormal(b.z1);
    b.z2 = flush_denormal(b.z2);
}

// One sample through a section whose states are flushed as they are written:
// silence reaches it as exact zeros, and a long block would otherwise carry
// its decaying states into denormals before the block's end.
inline float process_flushed(BiquadSection& b, float x) noexcept {
    const float y = b.process(x);
    flush_biquad_state(b);
    return y;
}

inline float db_of(float v) noexcept { return 20.0f * std::log10(v > 1e-9f ? v : 1e-9f); }
inline float gain_of_db(float db) noexcept { return std::pow(10.0f, db / 20.0f); }
// gain_of_db of four levels in our own arithmetic, for db in [-740, 760]:
// within one unit in the last place of the C library's, the same on every
// machine. gain_of_db_fixed is one level through the same steps.
inline lanes4 gain_of_db_lanes(lanes4 db) noexcept { return exp10_lanes(db / 20.0f); }
inline float gain_of_db_fixed(float db) noexcept { return gain_of_db_lanes(lanes4{} + db)[0]; }

}  // namespace quelvor
