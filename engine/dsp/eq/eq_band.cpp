/*
 * Turns parameters into band settings, settings into filter sections, and sections into a
 * response. Settings are read as they come, and the design functions limit them, so odd values are
 * caught just before they reach a filter. The gain is passed to the design separately, because the
 * processor adds scaling and dynamics to the stored one. The response functions work on the
 * designed sections themselves, so a drawn curve matches the filter that runs.
 */
#include "dsp/eq/eq_band.h"

#include <algorithm>
#include <cmath>

#include "dsp/common/param_read.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

namespace {

constexpr double k_pi = 3.14159265358979323846;

}  // namespace

// The index counts from 0 and the key from 1: index 0 with the first field gives "b1_on". The
// longest key takes 14 of the 24 characters.
EqKey eq_band_key(int band_index, int field) noexcept {
    EqKey key;
    int n = band_index + 1;
    std::size_t i = 0;
    key.text[i++] = 'b';
    if (n >= 10) key.text[i++] = static_cast<char>('0' + n / 10);
    key.text[i++] = static_cast<char>('0' + n % 10);
    key.text[i++] = '_';
    for (char c : k_eq_field_rows[field].name) key.text[i++] = c;
    key.size = static_cast<std::uint8_t>(i);
    return key;
}

// Walks up while the next step is strictly closer. For 30 it stops at 24, since 36 is just as far
// away; a NaN fails the first comparison and gives 6.
double snap_eq_slope(double v) noexcept {
    std::size_t i = 0;
    while (i + 1 < 8 && std::fabs(k_eq_slopes[i + 1] - v) < std::fabs(k_eq_slopes[i] - v)) ++i;
    return k_eq_slopes[i];
}

EqBandSettings eq_band_from_params(const ParamMap& params, int band_index) noexcept {
    auto read = [&](int field) {
        double fallback = field == k_eq_freq ? k_eq_default_freqs[band_index] : k_eq_field_rows[field].default_value;
        // The view points into a temporary key, which lives until param_or has returned.
        return param_or(params, eq_band_key(band_index, field).view(), fallback);
    };
    EqBandSettings s;
    s.on = read(k_eq_on) > 0.5;
    s.type = static_cast<std::uint8_t>(param_choice(read(k_eq_type), 0, 7));
    s.freq = read(k_eq_freq);
    s.gain = read(k_eq_gain);
    s.q = read(k_eq_q);
    s.slope = snap_eq_slope(read(k_eq_slope));
    s.place = static_cast<std::uint8_t>(param_choice(read(k_eq_place), 0, 4));
    s.dyn_thresh = read(k_eq_dyn_thresh);
    s.dyn_range = read(k_eq_dyn_range);
    s.bypass = read(k_eq_bypass) > 0.5;
    return s;
}

std::uint64_t design_eq_band(const EqBandSettings& s, double rate, double gain_db,
                             EqSection (&out)[k_eq_max_sections]) noexcept {
    // Below this rate there is no usable band to design; the band stays flat.
    if (!(0.49 * rate >= 5.0)) return 0;
    // Keeps the tangent below its pole at half the rate; at 48 kHz the limit is 23520 Hz. A NaN
    // passes through std::max and std::min when it is their first argument, hence the separate
    // check.
    double f = std::min(std::max(s.freq, 5.0), 0.49 * rate);
    if (std::isnan(f)) f = 5.0;
    double g = std::tan(k_pi * f / rate);
    double gain = std::isnan(gain_db) ? 0.0 : std::min(std::max(gain_db, -60.0), 60.0);
    // A is the square root of the amplitude gain, so A * A is the full gain: 12 dB gives A = 1.995
    // and A * A = 3.98.
    double A = std::pow(10.0, gain / 40.0);
    double Q = std::isnan(s.q) ? 0.05 : std::min(std::max(s.q, 0.05), 40.0);
    double k = 1.0 / Q;
    EqSection sec;
    sec.g = g;
    sec.k = k;
    switch (s.type) {
        case k_eq_bell:
            // At the centre the section's gain is 1 + m1 / k, which comes to A * A.
            sec.k = 1.0 / (Q * A);
            sec.m0 = 1;
            sec.m1 = sec.k * (A * A - 1);
            sec.m2 = 0;
            break;
        case k_eq_low_shelf:
            sec.g = g / std::sqrt(A);
            // The gain is m0 + m2 at the bottom of the spectrum and m0 at the top, so this shelf
            // goes from A * A to 1 and the high shelf from 1 to A * A.
            sec.m0 = 1;
            sec.m1 = k * (A - 1);
            sec.m2 = A * A - 1;
            break;
        case k_eq_high_shelf:
            sec.g = g * std::sqrt(A);
            sec.m0 = A * A;
            sec.m1 = k * (1 - A) * A;
            sec.m2 = 1 - A * A;
            break;
        case k_eq_tilt:
            sec.g = g * std::sqrt(A);
            // The lows get 1 / A and the highs A, so a gain of 12 dB tilts them by -6 and +6 dB.
            sec.m0 = A;
            sec.m1 = k * (1 - A);
            sec.m2 = (1 - A * A) / A;
            break;
        case k_eq_notch:
            sec.m0 = 1;
            sec.m1 = -k;
            sec.m2 = 0;
            break;
        case k_eq_band_pass:
            sec.m0 = 0;
            sec.m1 = k;
            sec.m2 = 0;
            break;
        default: {  // the cuts
            bool low_cut = s.type == k_eq_low_cut;
            // Each pole adds 6 dB per octave: a slope of 18 gives one one-pole and one two-pole
            // section, and 96 gives eight two-pole sections, which fills the array.
            int order = s.slope >= 96 ? 16 : static_cast<int>(s.slope / 6.0);
            if (order < 1) order = 1;
            std::uint64_t n = 0;
            if (order % 2 == 1) {
                EqSection p;
                p.one_pole = true;
                p.g = g;
                p.k = g / (1 + g);
                p.m0 = low_cut ? 1 : 0;
                p.m2 = low_cut ? 0 : 1;
                out[n++] = p;
            }
            for (int i = 0; i < order / 2; ++i) {
                EqSection t;
                t.g = g;
                t.k = 2.0 * std::sin((2 * i + 1) * k_pi / (2.0 * order));
                // The dampings are those of a Butterworth filter, for order 4 about 0.765 and
                // 1.848. Q alters only the first, most resonant section, and at 0.7071 it leaves
                // the response flat.
                if (i == 0) t.k *= 0.7071067811865476 / Q;
                t.m0 = low_cut ? 1 : 0;
                t.m1 = low_cut ? -t.k : 0;
                t.m2 = low_cut ? -1 : 1;
                eq_section_finish(t);
                out[n++] = t;
            }
            return n;
        }
    }
    eq_section_finish(sec);
    out[0] = sec;
    return 1;
}

EqResponse eq_response_sections(const EqBandSettings& s, double rate, double gain_db) noexcept {
    EqResponse r;
    r.count = design_eq_band(s, rate, gain_db, r.sections);
    r.sample_rate = rate;
    return r;
}

double eq_sections_power(const EqSection* sections, std::uint64_t count, double w) noexcept {
    double product = 1.0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const EqSection& s = sections[i];
        // Both values are prewarped, so their ratio is 1 at the section's own frequency.
        double wp = w / s.g;
        double nr, ni, dr, di;
        if (s.one_pole) {
            nr = s.m2;
            ni = s.m0 * wp;
            dr = 1.0;
            di = wp;
        } else {
            nr = s.m0 * (1 - wp * wp) + s.m2;
            ni = s.m0 * s.k * wp + s.m1 * wp;
            dr = 1 - wp * wp;
            di = s.k * wp;
        }
        product *= (nr * nr + ni * ni) / (dr * dr + di * di);
    }
    // A notch reaches zero at its centre; the floor keeps the logarithm taken later finite.
    return std::max(product, 1e-30);
}

double eq_response_power_at(const EqResponse& r, double w) noexcept {
    if (r.count == 0) return 0.0;
    return 10.0 * std::log10(eq_sections_power(r.sections, r.count, w));
}

// Bell, notch and band-pass listen around the frequency, low shelf and high cut below it, and the
// remaining types above it. Q is held between 0.5 and 12, a narrower range than the band's own
// filter allows.
EqSection design_eq_focus(const EqBandSettings& s, double rate) noexcept {
    EqSection f;
    double freq = std::min(std::max(s.freq, 5.0), 0.49 * rate);
    if (std::isnan(freq)) freq = 5.0;
    f.g = std::tan(k_pi * freq / rate);
    switch (s.type) {
        case k_eq_bell:
        case k_eq_notch:
        case k_eq_band_pass: {
            double q = std::isnan(s.q) ? 0.5 : std::min(std::max(s.q, 0.5), 12.0);
            f.k = 1.0 / q;
            f.m1 = f.k;
            break;
        }
        case k_eq_low_shelf:
        case k_eq_high_cut:
            f.k = std::sqrt(2.0);
            f.m2 = 1;
            break;
        default:
            f.k = std::sqrt(2.0);
            f.m0 = 1;
            f.m1 = -std::sqrt(2.0);
            f.m2 = -1;
            break;
    }
    eq_section_finish(f);
    return f;
}

}  // namespace quelvor
