/*
 * Turns a band's summed powers into bounded figures, with thresholds that keep silence away from
 * division and logarithm.
 */
#include "services/analysis/stereo_width.h"

#include <algorithm>
#include <cmath>

namespace quelvor {

double side_to_mid_db(double l, double r, double c) {
    const double mid = std::max(2.0 * c + l + r, 0.0) / 4.0, side = std::max(l + r - 2.0 * c, 0.0) / 4.0;
    if (mid > 1e-30) {
        const double ratio = side / mid;
        return std::clamp(ratio <= 1e-30 ? -300.0 : 10.0 * std::log10(ratio), -60.0, 20.0);
    }
    // Without mid power, any real side power reads 20 dB and silence -60.
    return side > 1e-30 ? 20.0 : -60.0;
}

double correlation_of(double l, double r, double c) {
    const double p = l * r;
    return p > 1e-60 ? std::clamp(c / std::sqrt(p), -1.0, 1.0) : 1.0;
}

}  // namespace quelvor
