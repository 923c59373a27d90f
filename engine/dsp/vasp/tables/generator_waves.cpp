// The waveform rows of the coded generators: one cycle of 16384 samples.
#include "dsp/vasp/tables/generators.h"

namespace quelvor::generator_rows {

namespace {

// Calls f(u, phi) for every sample of the cycle.
template <class F>
void each_sample(std::span<float> out, F f) {
    for (std::size_t n = 0; n < out.size(); ++n) {
        // The divisor is fixed, so the span must hold 16384 samples to cover a whole cycle; u
        // stays below 1.
        float u = static_cast<float>(n) / 16384.0f;
        out[n] = f(u, u * table_two_pi);
    }
}

}  // namespace

void triangle_fold_wave(float t, std::span<float> out) {
    each_sample(out, [t](float u, float) {
        // The triangle starts at -1, peaks at mid-cycle and is driven by 1 to 6. The added 1 is
        // the offset triangle_fold uses: at t = 1 and u = 0.5, 7 wraps to 3 and folds to 0.
        float v = (1.0f - 4.0f * std::fabs(u - 0.5f)) * (5.0f * t + 1.0f) + 1.0f;
        float r = std::fmod(v, 4.0f);
        if (r < 0.0f) r += 4.0f;
        return r < 2.0f ? r - 1.0f : 3.0f - r;
    });
}

void saw_sync(float t, std::span<float> out) {
    float R = 7.0f * t + 1.0f;
    // The last 1/24 of the cycle, about 683 samples, fades towards zero, so the wrap does not
    // depend on where a fractional R stops the inner saw.
    each_sample(out, [R](float u, float) { return (1.0f - 2.0f * frac(u * R)) * std::fmin(24.0f * (1.0f - u), 1.0f); });
}

void square_sync(float t, std::span<float> out) {
    float R = 7.0f * t + 1.0f;
    each_sample(out, [R](float u, float) {
        float e = std::fmin(24.0f * (1.0f - u), 1.0f);
        return frac(u * R) < 0.5f ? e : -e;
    });
}

void sine_sync(float t, std::span<float> out) {
    // The window is zero at both ends and hides the cut that a fractional ratio would leave at the
    // wrap.
    each_sample(out, [t](float, float phi) { return std::sin(phi * (11.0f * t + 1.0f)) * (0.5f - 0.5f * std::cos(phi)); });
}

void rounded_analog(float t, std::span<float> out) {
    float a = 6.0f * t + 0.5f;
    // Dividing by d makes the curve run from 1 to -1 for any bend. The bend starts at 0.5, so d is
    // never zero.
    float d = 1.0f - std::exp(-a);
    each_sample(out, [a, d](float u, float) { return 1.0f - 2.0f * (1.0f - std::exp(-a * u)) / d; });
}

void fm_1_1(float t, std::span<float> out) {
    // At t = 0 this is a plain sine. Whole-number ratios here and in the next four rows close the
    // cycle without a jump.
    each_sample(out, [t](float, float p) { return std::sin(p + 8.0f * t * std::sin(p)); });
}
void fm_2_1(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) { return std::sin(p + 8.0f * t * std::sin(2.0f * p)); });
}
void fm_3_1(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) { return std::sin(p + 7.0f * t * std::sin(3.0f * p)); });
}
void fm_1_2(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) { return std::sin(2.0f * p + 7.0f * t * std::sin(p)); });
}
void fm_bell(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) { return std::sin(2.0f * p + 5.0f * t * std::sin(7.0f * p)); });
}

void fm_feedback(float t, std::span<float> out) {
    // The feedback is the mean of the last two outputs times 1.45t; the 0.5 forms the mean. Both
    // outputs carry over from one pass to the next.
    float b = t * 1.45f * 0.5f;
    float y1 = 0.0f, y2 = 0.0f;
    // Three settling passes so the written cycle starts from its own history.
    for (int pass = 0; pass < 4; ++pass) {
        for (std::size_t n = 0; n < out.size(); ++n) {
            float phi = static_cast<float>(n) / 16384.0f * table_two_pi;
            float y = std::sin(phi + b * (y1 + y2));
            y2 = y1;
            y1 = y;
            if (pass == 3) out[n] = y;
        }
    }
}

void fm_keys(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) {
        return std::sin(p + 2.2f * t * std::sin(p) + 0.25f * t * std::sin(14.0f * p)) +
               0.12f * (1.0f - t) * std::sin(2.0f * p);
    });
}

void fm_growl(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) {
        // Two modulators are stacked, and both already have depth at t = 0, so the first frame is
        // not a sine.
        return std::sin(p + (4.0f * t + 1.0f) * std::sin(p + (2.5f * t + 0.5f) * std::sin(3.0f * p)));
    });
}

void bit_crush(float t, std::span<float> out) {
    // L falls from 64 to 2 steps per unit while m blends the rounding in over the first eighth of
    // t. With L = 2 a sample of 0.6 rounds to 0.5.
    float L = std::exp2(6.0f - 5.0f * t);
    float m = std::fmin(8.0f * t, 1.0f);
    each_sample(out, [L, m](float, float p) {
        float s = std::sin(p);
        return s + m * (std::round(L * s) / L - s);
    });
}

void stairs(float t, std::span<float> out) {
    float S = std::fmax(std::round(48.0f - 45.0f * t), 3.0f);
    // Dividing by S - 1 puts the last step at -1: three steps give 1, 0 and -1. S never drops
    // below 3, so the divisor stays at least 2.
    each_sample(out, [S](float u, float) { return 1.0f - 2.0f * std::fmin(std::floor(u * S) / (S - 1.0f), 1.0f); });
}

void digital_grit(float t, std::span<float> out) {
    std::uint32_t m = static_cast<std::uint32_t>(std::trunc(62.0f * t)) + 1u;
    each_sample(out, [m](float u, float) {
        std::uint32_t v = static_cast<std::uint32_t>(std::trunc(u * 256.0f));
        // The mask keeps b within 0 .. 255, which maps to -1 .. 1. At u = 0.5 and m = 1, v is 128,
        // b is 160 and the grit term is about 0.25.
        std::uint32_t b = (((v >> 2) * m) ^ v) & 255u;
        return 0.4f * (1.0f - 2.0f * u) + 0.6f * (static_cast<float>(b) / 127.5f - 1.0f);
    });
}

void shaper(float t, std::span<float> out) {
    float h = 15.0f * t + 1.0f;
    float n = std::floor(h);
    float d = h - std::trunc(h);
    each_sample(out, [n, d](float, float p) {
        // Neighbouring harmonics crossfade over a constant fundamental. At t = 0.1, h is 2.5, so
        // harmonics 2 and 3 each get 0.3.
        return 0.6f * (1.0f - d) * std::sin(n * p) + 0.6f * d * std::sin((n + 1.0f) * p) + 0.7f * std::sin(p);
    });
}

void wavefolder(float t, std::span<float> out) {
    // At t = 0 the inner sine just reaches a quarter turn and peaks at 1; more drive passes that
    // point and folds the crests back.
    each_sample(out, [t](float, float p) { return std::sin(std::sin(p) * (11.0f * t + 1.0f) * table_pi * 0.5f); });
}

void rectified(float t, std::span<float> out) {
    each_sample(out, [t](float, float p) {
        float s = std::sin(p);
        float h = 2.0f * std::fmax(s, 0.0f) - 0.64f;
        // The first half moves from the sine to its half-wave form and the second on to the
        // full-wave form. Both give h at t = 0.5, so the join has no jump. Subtracting 0.64 and
        // 1.27 removes nearly all of the offset of the rectified waves.
        if (t < 0.5f) return s + 2.0f * t * (h - s);
        return h + (2.0f * t - 1.0f) * ((2.0f * std::fabs(s) - 1.27f) - h);
    });
}

}  // namespace quelvor::generator_rows
