/*
 * Designs the analysis and synthesis filter banks on a logarithmic frequency scale, and builds
 * chords from a root note and a scale mask. vocoder_update_bands chooses the range and Q, works
 * out a level correction for overlapping bands, then fills both cascades, the tilt and the pan
 * band by band. It reads settings, sample_rate and current_formant, so these must be set first;
 * filter states are left as they are. build_chord touches none of that state.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/vocoder/vocoder.h"
#include "services/math/fixed_math.h"

namespace quelvor {

namespace {

BandCoefficients band_pass(float f, float q, float rate) noexcept {
    // The upper limit keeps w below pi, so alpha stays positive and the poles inside the unit
    // circle even when a formant shift pushes f past it.
    f = std::clamp(f, 10.0f, 0.49f * rate);
    const float w = 2.0f * std::numbers::pi_v<float> * f / rate;
    const float alpha = sin_fixed(w) / (2.0f * q);
    const float a0 = 1.0f + alpha;
    return {alpha / a0, -2.0f * cos_fixed(w) / a0, (1.0f - alpha) / a0};
}

// Power response of three cascaded sections at frequency ratio x.
double cascade_power(double q, double x) noexcept {
    const double d = q * (x - 1.0 / x);
    const double one = 1.0 / (1.0 + d * d);
    return one * one * one;
}

std::int32_t step_up(std::int32_t note, const std::array<bool, 12>& mask) noexcept {
    // The double modulo keeps the index in 0-11 for negative notes: -1 gives 11. An empty mask
    // falls through to the octave.
    for (std::int32_t k = 1; k <= 12; ++k)
        if (mask[static_cast<std::size_t>(((note + k) % 12 + 12) % 12)]) return note + k;
    return note + 12;
}

std::int32_t steps_up(std::int32_t note, int n, const std::array<bool, 12>& mask) noexcept {
    for (int i = 0; i < n; ++i) note = step_up(note, mask);
    return note;
}

}  // namespace

ChordNotes build_chord(std::int32_t root, std::uint32_t type, const std::array<bool, 12>& mask) noexcept {
    const auto size = std::count(mask.begin(), mask.end(), true);
    // Scale steps follow the key: in C major, root 48 as a seventh gives 48, 52, 55, 59, while
    // root 50 gets the minor third 53. Masks of other sizes take fixed major intervals.
    const bool diatonic = size >= 5 && size <= 8;
    ChordNotes c;
    auto add = [&](std::int32_t n) { c.notes[c.count++] = n; };
    add(root);
    switch (type) {
        case 1:
            add(root + 12);
            break;
        case 2:
            add(root + 7);
            add(root + 12);
            break;
        case 3:
            add(diatonic ? steps_up(root, 2, mask) : root + 4);
            add(diatonic ? steps_up(root, 4, mask) : root + 7);
            break;
        case 4:
            add(diatonic ? steps_up(root, 2, mask) : root + 4);
            add(diatonic ? steps_up(root, 4, mask) : root + 7);
            add(diatonic ? steps_up(root, 6, mask) : root + 11);
            break;
        case 5:
            add(diatonic ? steps_up(root, 4, mask) : root + 7);
            add(diatonic ? steps_up(root, 2, mask) + 12 : root + 16);
            break;
        default:
            break;
    }
    return c;
}

void vocoder_update_bands(VocoderState& s) noexcept {
    const VocoderSettings& o = s.settings;
    const float rate = s.sample_rate;
    s.band_count = std::clamp<std::uint32_t>(o.bands, 8, 32);
    const float top = std::min(std::max(o.high_hz, 4.0f * o.low_hz), 0.45f * rate);
    const float ratio = top / o.low_hz;
    const float r = pow_fixed(ratio, 1.0f / static_cast<float>(s.band_count));
    // At sharpness 0.5 the three sections together fall to half power half a band step from the
    // centre. 90 to 9000 Hz in 20 bands gives r about 1.259 and q about 2.21.
    const float q = std::clamp(exp2_fixed((o.sharpness - 0.5f) * 3.0f) * std::sqrt(r) / (r - 1.0f) * 0.5098246f, 0.5f, 60.0f);

    double centre = 0.0, mid = 0.0;
    for (int k = -9; k <= 8; ++k) {
        // r^k and r^(k + 1/2) in this code's own steps (the C libraries' pow round their own way).
        const dlanes2 p = pow_d2(dlanes2{r, r}, dlanes2{static_cast<double>(k), k + 0.5});
        // k = -9 counts for mid alone, which keeps both sums symmetric: centres at -8 to 8 steps,
        // midpoints at -8.5 to 8.5.
        if (k >= -8) centre += cascade_power(q, p[0]);
        mid += cascade_power(q, p[1]);
    }
    // The inverse of the mean summed power at a band centre and midway between two.
    s.band_normalization = std::clamp(static_cast<float>(2.0 / (centre + mid)), 0.25f, 8.0f);

    const float tilt_centre = std::sqrt(o.low_hz * top);
    const float span = std::max(log2_fixed(ratio), 1.0f);
    const float shift = exp2_fixed(s.current_formant / 12.0f);
    for (std::uint32_t i = 0; i < s.band_count; ++i) {
        VocoderBand& b = s.band[i];
        const float fa = o.low_hz * pow_fixed(ratio, (static_cast<float>(i) + 0.5f) / static_cast<float>(s.band_count));
        const float fs = fa * shift;
        s.analysis.set(i, band_pass(fa, q, rate));
        s.synthesis.set(i, band_pass(fs, q, rate));
        // Without a shift this runs from -tilt_db at low_hz to +tilt_db at top, with 0 dB at their
        // geometric mean.
        b.tilt = (fs > 20.0f && fs < 0.45f * rate)
                     ? pow_fixed(10.0f, o.tilt_db * 2.0f * log2_fixed(fs / tilt_centre) / span / 20.0f)
                     : 0.0f;
        const float w = std::clamp((fs - 150.0f) / 350.0f, 0.0f, 1.0f) * 0.75f * o.width;
        // Even bands lean left and odd ones right, fading in from 150 to 500 Hz; left + right
        // stays 2.
        const float pan = (i % 2 == 0) ? -w : w;
        b.left = 1.0f - pan;
        b.right = 1.0f + pan;
    }
    s.analysis.settle(s.band_count);
    s.synthesis.settle(s.band_count);
    s.designed_bands = o.bands;
    s.designed_low = o.low_hz;
    s.designed_high = o.high_hz;
    s.designed_sharpness = o.sharpness;
    s.designed_formant = s.current_formant;
    // One-pole step per sample: 3 ms at 48 kHz is 144 samples, about 0.0069. The 0.01 ms floor
    // avoids dividing by zero.
    s.attack_coeff = 1.0f - exp_fixed(-1.0f / (std::max(o.attack_ms, 0.01f) * 0.001f * rate));
    s.release_coeff = 1.0f - exp_fixed(-1.0f / (std::max(o.release_ms, 0.01f) * 0.001f * rate));
}

}  // namespace quelvor
