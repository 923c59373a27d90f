/*
 * Evaluates the drawn curves point by point from closed formulas, without running audio or keeping
 * state. The drive curve goes through the same dist_shape as the drive unit, so a change there
 * alters both sound and picture. The filter response is built as a squared magnitude per mode,
 * then blended with the dry level and turned into dB.
 */
#include "dsp/vasp/fx/curves.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "dsp/vasp/fx/dist.h"
#include "dsp/vasp/fx/fx_common.h"

namespace quelvor {

float dist_curve_value(std::uint32_t type, float x, float drive_db) noexcept {
    const float g = std::pow(10.0f, drive_db / 20.0f);
    const float c = 1.0f / std::sqrt(g);
    // Types 5 and 8 are handled before dist_shape, which would return x with the gain still on it.
    // Type 5 rounds to steps of 1/q: at 36 dB q is 5.66, so 0.5 becomes 0.53.
    if (type == 5) {
        const float q = std::exp2(12.0f - 9.5f * drive_db / 36.0f);
        return std::round(x * q) / q;
    }
    if (type == 8) return x;
    return dist_shape(std::min(type, 9u), x * g, c);
}

float pump_shape_value(std::uint32_t shape, float phase) noexcept {
    // The clamp also keeps 1 - p from going negative, which would make the power in shape 3 NaN.
    // Shape 0 is full from 0.625 on; shape 1 rises between 0.3 and 0.55.
    const float p = clamp_f(phase, 0.0f, 1.0f);
    switch (shape) {
        case 0: return std::pow(std::min(1.6f * p, 1.0f), 1.6f);
        case 1: return clamp_f((p - 0.3f) * 4.0f, 0.0f, 1.0f);
        case 2: return p * p;
        case 3: return std::pow(1.0f - p, 1.5f);
        case 4: {
            const float s = std::sin(3.14159265f * p);
            return s * s;
        }
        case 5: return p < 0.5f ? 1.0f : 0.0f;
        default: return 0.5f + 0.5f * std::cos(2.0f * 3.14159265f * p);
    }
}

float filter_response_db(const VaspFilterSettings& s, float frequency) noexcept {
    using cplx = std::complex<double>;
    const double R = 48000.0, pi = 3.14159265358979;
    // NaN is replaced first because std::clamp would let it through. The upper limit stays 48 Hz
    // below half the rate, where the tangent blows up.
    const double F = std::clamp(static_cast<double>(std::isnan(frequency) ? 1.0f : frequency), 1.0, 23952.0);
    const double fc = std::clamp(static_cast<double>(std::isnan(s.cutoff) ? 16.0f : s.cutoff), 16.0, 22080.0);
    const double res = std::clamp(static_cast<double>(std::isnan(s.resonance) ? 0.0f : s.resonance), 0.0, 1.0);
    // Frequency relative to the cutoff after tan warping, so g is 1 at the cutoff; k is 1/Q, with
    // Q from 0.707 to 28.3.
    const double g = std::tan(pi * F / R) / std::tan(pi * fc / R);
    const double k = 1.0 / (0.707 * std::pow(40.0, res));
    const double g2 = g * g, one = (1.0 - g2) * (1.0 - g2);
    const double D = one + (k * g) * (k * g);
    // B is D with k squared fixed at 2, so in the 24 dB modes one section stays flat and only the
    // other resonates.
    const double B = one + 2.0 * g2;
    const double morph = std::clamp(static_cast<double>(std::isnan(s.morph) ? 0.0f : s.morph), 0.0, 1.0);
    double P = 1.0;
    switch (s.type) {
        case 0: P = 1.0 / D; break;
        case 1: P = (1.0 / B) * (1.0 / D); break;
        case 2: P = g2 * g2 / D; break;
        case 3: P = (g2 * g2 / B) * (g2 * g2 / D); break;
        case 4: P = (k * g) * (k * g) / D; break;
        case 5: P = one / D; break;
        case 6: P = (1.0 + g2) * (1.0 + g2) / D; break;
        case 7: {
            // The four poles give -0.25 at the cutoff, so K = 4 would bring the denominator to
            // zero; 3.9 leaves 0.025.
            const double K = 3.9 * res;
            const double c = 1.0 / ((1.0 + g2) * (1.0 + g2));
            const double phi = -4.0 * std::atan(g);
            const double re = c * std::cos(phi), im = c * std::sin(phi);
            P = (re * re + im * im) * (1.0 + K / 2.0) * (1.0 + K / 2.0) /
                ((K * im) * (K * im) + (1.0 + K * re) * (1.0 + K * re));
            break;
        }
        case 8: {
            const double K = 0.985 * res;
            const double d = 0.9 * morph;
            const double w = 2.0 * pi * F / R;
            const double a = 1.0 - d * std::cos(w), b = d * std::sin(w);
            const cplx lp = (1.0 - d) * cplx(a, -b) / (a * a + b * b);
            const double N = std::max(R / fc, 2.0);
            // Two whole delays are blended to reach a fractional one: at 900 Hz N is 53.33, so 54
            // gets weight 0.33 and 53 gets 0.67.
            const double n = std::ceil(N), t = n - N;
            const cplx z = (1.0 - t) * std::polar(1.0, -w * n) + t * std::polar(1.0, -w * (n - 1.0));
            const cplx y = z * lp;
            P = (1.0 - K / 2.0) * (1.0 - K / 2.0) /
                ((K * y.imag()) * (K * y.imag()) + (1.0 - K * y.real()) * (1.0 - K * y.real()));
            break;
        }
        default: {
            const double m = 4.0 * morph;
            // Capping i at 3 keeps row i + 1 in the table; morph 1 then gives f = 1, purely the
            // last row.
            const int i = std::min(static_cast<int>(std::floor(m)), 3);
            const double f = m - i;
            const double kf = 1.0 / (16.0 * res + 4.0);
            static constexpr double weights[3] = {2.0, 1.2, 0.7};
            cplx h = 0.0;
            for (int j = 0; j < 3; ++j) {
                const double v0 = vowel_formants[i][j], v1 = vowel_formants[i + 1][j];
                const double fj = std::clamp((fc / 1000.0) * (v0 + (v1 - v0) * f), 30.0, 21600.0);
                const double gj = std::tan(pi * F / R) / std::tan(pi * fj / R);
                const cplx num(0.0, kf * gj);
                // The bands are summed as complex values, so their phases can cancel between
                // formants; the magnitude is taken afterwards.
                h += weights[j] * num / (cplx(1.0 - gj * gj, 0.0) + num);
            }
            P = std::norm(h);
            break;
        }
    }
    const double mix = std::clamp(static_cast<double>(std::isnan(s.mix) ? 0.0f : s.mix), 0.0, 1.0);
    // The blend adds magnitudes and ignores phase. The floors keep the logarithm finite at a notch
    // centre, with -180 dB as the lowest result.
    const double A = std::sqrt(std::max(P, 1e-18)) * mix + (1.0 - mix);
    return static_cast<float>(20.0 * std::log10(std::max(A, 1e-9)));
}

}  // namespace quelvor
