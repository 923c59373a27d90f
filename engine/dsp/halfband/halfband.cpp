/*
 * Computes the tap values for one half-band filter and puts it into its starting state. Every
 * ideal sinc tap is shaped by a Kaiser window, whose curve comes from bessel_i0, and the set is
 * then scaled to unit gain.
 */
#include "dsp/halfband/halfband.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace quelvor {

namespace {

// Power series of I0, stopping once a term no longer matters.
double bessel_i0(double z) noexcept {
    double q = z * z / 4.0;
    double sum = 1.0, term = 1.0;
    for (int j = 1; j <= 49; ++j) {
        term *= q / (static_cast<double>(j) * j);
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

}  // namespace

void design_halfband_fir(HalfBandFilter& filter) noexcept {
    constexpr double pi = 3.14159265358979323846;
    const double i0_beta = bessel_i0(8.6);
    double sum = 0.0;
    for (int c = 0; c < 16; ++c) {
        double k = 2.0 * c + 1.0;
        double x = k / 32.0;
        double w = bessel_i0(8.6 * std::sqrt(std::max(1.0 - x * x, 0.0))) / i0_beta;
        double d = k * pi / 2.0;
        // At odd k the sine is +1 or -1, so signs alternate: c = 0 gives about 0.318, c = 1 about
        // -0.106.
        double h = 0.5 * std::sin(d) / d;
        filter.coefficients[c] = static_cast<float>(w * h);
        sum += filter.coefficients[c];
    }
    // Each stored tap occurs on both sides of the centre, hence the doubling; 0.5 is the unscaled
    // centre tap.
    double s = 2.0 * sum + 0.5;
    for (float& v : filter.coefficients) v = static_cast<float>(v / s);
    std::fill(std::begin(filter.history), std::end(filter.history), 0.0f);
    filter.position = 0;
}

}  // namespace quelvor
