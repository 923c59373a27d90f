#include "services/filters/biquad.h"

#include <algorithm>
#include <cmath>

namespace quelvor {

BiquadCoefficients design_biquad(BiquadKind kind, float rate, float frequency, float q, float gain_db) noexcept {
    constexpr float pi = 3.14159265358979323846f;
    float f = std::max(10.0f, frequency);
    f = std::min(f, 0.49f * rate);
    float w0 = 2.0f * pi * f / rate;
    float s = std::sin(w0);
    float c = std::cos(w0);
    float qq = q >= 0.05f ? q : 0.05f;  // NaN compares false and falls to 0.05
    float alpha = s / (2.0f * qq);
    float A = std::pow(10.0f, gain_db / 40.0f);
    float b0, b1, b2, a0, a1, a2;
    switch (kind) {
        case BiquadKind::LowPass:
            b0 = (1 - c) / 2; b1 = 1 - c; b2 = (1 - c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        case BiquadKind::HighPass:
            b0 = (1 + c) / 2; b1 = -(1 + c); b2 = (1 + c) / 2; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
        case BiquadKind::Peak:
            b0 = 1 + alpha * A; b1 = -2 * c; b2 = 1 - alpha * A; a0 = 1 + alpha / A; a1 = -2 * c; a2 = 1 - alpha / A;
            break;
        case BiquadKind::LowShelf: {
            float sa = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) - (A - 1) * c + sa);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - sa);
            a0 = (A + 1) + (A - 1) * c + sa;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - sa;
            break;
        }
        case BiquadKind::HighShelf: {
            float sa = 2 * std::sqrt(A) * alpha;
            b0 = A * ((A + 1) + (A - 1) * c + sa);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - sa);
            a0 = (A + 1) - (A - 1) * c + sa;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - sa;
            break;
        }
        case BiquadKind::BandPass:
        default:
            b0 = alpha; b1 = 0; b2 = -alpha; a0 = 1 + alpha; a1 = -2 * c; a2 = 1 - alpha;
            break;
    }
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

void oversampler_prepare(Oversampler& os, float rate, std::uint32_t factor) noexcept {
    std::uint32_t n = factor == 0 ? 1 : std::min<std::uint32_t>(factor, 4);
    if (n == os.factor && rate == os.sample_rate) return;
    os.factor = n;
    os.sample_rate = rate;
    float nf = static_cast<float>(n);
    float fc = std::min(0.49f * nf * rate, std::max(10.0f, std::min(0.45f * rate, 22000.0f)));
    float w = 2.0f * 3.14159265358979323846f * fc / (nf * rate);
    float s = std::sin(w), c = std::cos(w);
    static constexpr float d[6] = {7.6612973f, 2.6131258f, 1.6426795f, 1.2604723f, 1.0823922f, 1.008629f};
    for (int k = 0; k < 6; ++k) {
        float alpha = s / d[k];
        float a0 = 1 + alpha;
        BiquadSection sec;
        sec.b0 = (1 - c) / 2 / a0;
        sec.b1 = (1 - c) / a0;
        sec.b2 = (1 - c) / 2 / a0;
        sec.a1 = -2 * c / a0;
        sec.a2 = (1 - alpha) / a0;
        os.interpolation[k] = sec;
        os.decimation[k] = sec;
    }
}

float oversampler_filter_sample(Oversampler& os, float x, bool stuffed) noexcept {
    if (os.factor < 2) return x;
    float v = stuffed ? 1e-20f : x * static_cast<float>(os.factor) + 1e-20f;
    for (auto& sec : os.interpolation) v = sec.process(v);
    return v;
}

float oversampler_decimate_sample(Oversampler& os, float x) noexcept {
    float v = x + 1e-20f;
    for (auto& sec : os.decimation) v = sec.process(v);
    return v;
}

}  // namespace quelvor
