#include "dsp/shape/shape.h"

#include <cmath>

#include "dsp/common/lane_math.h"

namespace quelvor {

namespace {

float clamp12(float x) noexcept {
    if (x < -12.0f) return -12.0f;
    if (x > 12.0f) return 12.0f;
    return x;
}

// tanh through its lane form for one value, so that single samples and runs
// get the same bits.
inline float tanh1(float x) noexcept { return tanh_lanes(lanes4{x, x, x, x})[0]; }

inline lanes4 clamp12(lanes4 x) noexcept {  // NaN passes
    x = x < -12.0f ? lanes4{} - 12.0f : x;
    return x > 12.0f ? lanes4{} + 12.0f : x;
}

// One function per curve, so that a run of samples dispatches once; the
// tanh curves also four at a time.
inline float soft(float x) noexcept { return tanh1(x); }
inline lanes4 soft4(lanes4 x) noexcept { return tanh_lanes(x); }
inline float warm(float x) noexcept {
    if (x >= 0.0f) return 1.0f - std::exp(-x);
    return (1.0f - std::exp(0.7f * x)) / -0.7f;
}
inline float hard_clip(float x) noexcept {
    if (x < -1.0f) return -1.0f;
    if (x > 1.0f) return 1.0f;
    return x;  // NaN passes through
}
inline float fuzz(float x) noexcept {
    float t = tanh1(3.0f * x);
    if (std::isnan(t)) return t;
    float s = std::signbit(t) ? -1.0f : 1.0f;
    return s * std::pow(std::fabs(t), 0.6f);
}
inline float tube(float x) noexcept {
    float l = clamp12(x);
    return (tanh1(l + 0.3f) - 0.2913126f) / 0.9151371f;
}
inline lanes4 tube4(lanes4 x) noexcept { return (tanh_lanes(clamp12(x) + 0.3f) - 0.2913126f) / 0.9151371f; }
// h / (|h|^n + 1)^(1/n), which tends to sign(h): once |h|^n overflows the
// quotient would be h / inf = 0 (or inf / inf), so the limit is taken there.
inline float soft_unit(float h, float n, float inv_n) noexcept {
    const float p = std::pow(std::fabs(h), n);
    if (std::isinf(p)) return std::signbit(h) ? -1.0f : 1.0f;
    return h / std::pow(p + 1.0f, inv_n);
}
inline float console(float x) noexcept {
    const float even = std::isinf(x * x) ? 0.05f : 0.05f * x * x / (x * x + 1.0f);
    return soft_unit(x, 2.5f, 0.4f) + even;
}
inline float tape(float x) noexcept {
    float l = clamp12(x);
    return tanh1(l + 0.08f * l * l / (l * l + 1.0f));
}
inline lanes4 tape4(lanes4 x) noexcept {
    const lanes4 l = clamp12(x);
    return tanh_lanes(l + 0.08f * l * l / (l * l + 1.0f));
}
inline float pentode(float x) noexcept {
    if (x >= 0.0f) return soft_unit(x, 4.0f, 0.25f);
    return (1.0f - std::exp(1.8f * (x < -20.0f ? -20.0f : x))) / -1.8f;
}
inline float transistor(float x) noexcept {
    float h = 2.0f * x + 0.15f;
    return (soft_unit(h, 8.0f, 0.125f) - 0.15f) * 0.5f;
}

template <class F>
void run(F f, const float* x, float* y, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) y[i] = f(x[i]);
}

// Four at a time, the rest one by one (the same bits either way).
template <class F4, class F>
void run4(F4 f4, F f, const float* x, float* y, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes4 v;
        __builtin_memcpy(&v, x + i, sizeof v);
        v = f4(v);
        __builtin_memcpy(y + i, &v, sizeof v);
    }
    run(f, x + i, y + i, n - i);
}

}  // namespace

float shape_sample(std::uint8_t kind, float x) noexcept {
    switch (kind) {
        case k_shape_soft: return soft(x);
        case k_shape_warm: return warm(x);
        case k_shape_hard_clip: return hard_clip(x);
        case k_shape_fuzz: return fuzz(x);
        case k_shape_tube: return tube(x);
        case k_shape_console: return console(x);
        case k_shape_tape: return tape(x);
        case k_shape_pentode: return pentode(x);
        default: return transistor(x);
    }
}

void shape_run(std::uint8_t kind, const float* x, float* y, std::size_t n) noexcept {
    switch (kind) {
        case k_shape_soft: return run4(soft4, soft, x, y, n);
        case k_shape_warm: return run(warm, x, y, n);
        case k_shape_hard_clip: return run(hard_clip, x, y, n);
        case k_shape_fuzz: return run(fuzz, x, y, n);
        case k_shape_tube: return run4(tube4, tube, x, y, n);
        case k_shape_console: return run(console, x, y, n);
        case k_shape_tape: return run4(tape4, tape, x, y, n);
        case k_shape_pentode: return run(pentode, x, y, n);
        default: return run(transistor, x, y, n);
    }
}

}  // namespace quelvor
