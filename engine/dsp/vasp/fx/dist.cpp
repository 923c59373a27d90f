/*
 * Shapes a stereo signal sample by sample: a high-pass splits off the lows, one or three bands go
 * through a curve or a sample-and-hold, then tone filter and DC blocker follow before the lows
 * return. Oversampling delays the shaped path, so the lows, the dry signal and the held types pass
 * through delays of the same length. prepare sets the rate that process builds its coefficients
 * from, so it comes first. set_values keeps the factor that latency reports, and process rebuilds
 * coefficients when their settings change.
 */
#include "dsp/vasp/fx/dist.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/shape/shape.h"
#include "dsp/vasp/fx/fx_common.h"

namespace quelvor {

namespace {

// A tanh-like curve that reaches exactly 1 at z = 3 (108/108). Beyond that it grows again, so
// callers clamp z to -3..3.
float rational_p(float z) noexcept { return z * (27.0f + z * z) / (27.0f + 9.0f * z * z); }

// These delays must stay below 64, the length of the rings that realign the other paths.
std::uint32_t latency_for(std::uint32_t factor) noexcept { return factor == 4 ? 39u : factor == 2 ? 31u : 0u; }

}  // namespace

float dist_shape(std::uint32_t type, float u, float c) noexcept {
    switch (type) {
        case 0: case 1: case 2: case 3: return shape_sample(static_cast<std::uint8_t>(type), u) * c;
        case 4: {
            // Folds u into a triangle between -1 and 1: 1.5 comes back as 0.5. fmod keeps the sign
            // of its input, hence the added 4. The compensation stops falling at 0.35, about 18 dB
            // of drive.
            float v = std::fmod(u + 1.0f, 4.0f);
            if (v < 0.0f) v += 4.0f;
            return (v < 2.0f ? v - 1.0f : 3.0f - v) * std::max(c, 0.35f);
        }
        case 5: case 8: return u;
        case 6:
            // The two halves differ on purpose of shape: positive input levels off at 1, negative
            // at -1.2, before compensation. The offset this causes is removed by the DC blocker in
            // process.
            if (u > 0.0f) return (1.0f - std::exp(-1.6f * u)) * c;
            return 1.2f * rational_p(clamp_f(0.5f * u, -3.0f, 3.0f)) * c;
        case 7: return std::sin(u * 3.14159265f / 2.0f) * std::max(c, 0.35f);
        // The constant is rational_p(0.5), so the shifted curve still gives 0 for silence.
        default: return (rational_p(clamp_f(u + 0.5f, -3.0f, 3.0f)) - 0.46581197f) * 1.2f * c;
    }
}

std::uint32_t dist_factor(std::span<const float> values) noexcept {
    if (values.size() < 7) return 1;
    // Rounding sets the borders: 0.5 already gives 2x and 1.5 gives 4x. Negative values and NaN
    // end at 1.
    const float q = std::round(std::max(values[6], 0.0f));
    return q >= 2.0f ? 4u : q >= 1.0f ? 2u : 1u;
}

void DistUnit::prepare(float rate, std::uint32_t) {
    sample_rate = rate;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN differs from everything, itself included, so the next process call sees changed settings
    // and rebuilds the coefficients for the new rate.
    tone_hz = pre_hz = low_split = high_split = nan;
    reset();
}

void DistUnit::reset() {
    for (int ch = 0; ch < 2; ++ch) {
        for (auto& b : crossover[ch]) b.clear();
        tone[ch].clear();
        pre[ch].clear();
        for (auto& os : oversamplers[ch]) clear_oversampler(os);
        dry[ch].ring.fill(0.0f);
        low_part[ch].ring.fill(0.0f);
        held_delay[ch].ring.fill(0.0f);
        for (float& h : held[ch]) h = 0.0f;
        single_held[ch] = 0.0f;
        dc[ch] = 0.0f;
    }
    hold_phase = 0.0f;
    env_in = env_out = 0.0f;
}

// Updating the factor here lets latency answer for new settings before the next block runs.
void DistUnit::set_values(std::span<const float> values) { factor = dist_factor(values); }

void DistUnit::process(std::span<const float> v, std::span<float> left, std::span<float> right,
                       const UnitContext&) {
    require_values(v, 6);
    const float sr = sample_rate;
    const std::uint32_t type = unit_index(v[0], 9);
    const float d = v[1];
    const float mix = v[3];
    const float dynamics = v[5];
    const bool three = v.size() >= 8 && v[7] >= 0.5f;
    const std::uint32_t want = dist_factor(v);
    // One band with oversampling shares this path with three bands, because both use the per-band
    // slots and the aligning delays.
    const bool multi = three || want > 1;
    if (multi) require_values(v, 12);

    if (v[2] != tone_hz || v[4] != pre_hz) {
        tone_hz = v[2];
        pre_hz = v[4];
        const BiquadCoefficients t = butter_section(false, sr, limit_to_rate(tone_hz, sr));
        const BiquadCoefficients p = butter_section(true, sr, limit_to_rate(pre_hz, sr));
        for (int ch = 0; ch < 2; ++ch) {
            tone[ch].set(t);
            pre[ch].set(p);
        }
    }
    std::uint32_t lat = 0;
    if (multi) {
        // The upper split stays at least 1.5 times the lower: 1000 and 1200 Hz become 1000 and
        // 1500.
        const float hs = std::isnan(1.5f * v[8]) ? v[9] : std::max(v[9], 1.5f * v[8]);
        if (v[8] != low_split || hs != high_split) {
            low_split = v[8];
            high_split = hs;
            auto freq = [sr](float f) { return limit_to_rate(std::min(f, 0.45f * sr), sr); };
            const BiquadCoefficients c[4] = {
                butter_section(false, sr, freq(v[8])), butter_section(true, sr, freq(v[8])),
                butter_section(false, sr, freq(hs)), butter_section(true, sr, freq(hs))};
            // Dividing k by 2 gives each of the four responses to two sections in a row, in the
            // order the sample loop reads them.
            for (int ch = 0; ch < 2; ++ch)
                for (int k = 0; k < 8; ++k) crossover[ch][k].set(c[k / 2]);
        }
        for (auto& set : oversamplers)
            for (DriveOversampler& os : set)
                if (os.factor != want) {
                    // The stored history belongs to the old factor, so it is cleared along with
                    // the change.
                    os.factor = want;
                    clear_oversampler(os);
                }
        factor = want;
        lat = latency_for(want);
    }

    const int bands = three ? 3 : 1;
    float g[3], c[3], q[3];
    const float db[3] = {three ? clamp_f(d + v[10], 0.0f, 48.0f) : d, three ? clamp_f(d, 0.0f, 48.0f) : d,
                         three ? clamp_f(d + v[11], 0.0f, 48.0f) : d};
    for (int b = 0; b < 3; ++b) {
        g[b] = std::pow(10.0f, db[b] / 20.0f);
        // Compensation takes back half the drive in dB: 24 dB in, 12 dB off.
        c[b] = 1.0f / std::sqrt(g[b]);
        q[b] = std::exp2(12.0f - 9.5f * db[b] / 36.0f);
    }
    // Hold length in samples, scaled with the rate so the time stays equal. At 36 dB and 48 kHz it
    // is 25, or 61 for type 8; at 0 dB it is 1.
    const float hold_len = 1.0f + (d / 36.0f) * (type == 8 ? 60.0f : 24.0f) * sr / 48000.0f;
    const float k_dc = 1.0f - std::exp(-2.0f * 3.14159265f * 12.0f / sr);
    const float k_env = 1.0f - std::exp(-1.0f / (0.02f * sr));
    const bool crush = type == 5 || type == 8;
    const bool use_pre = pre_hz > 25.0f;

    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
        float p = hold_phase + 1.0f;
        const bool take = p >= hold_len;
        // Keeping the remainder makes fractional lengths right on average: 2.5 alternates holds of
        // 3 and 2 samples. One phase serves both channels, so they sample together.
        hold_phase = take ? p - hold_len : p;
        float in[2] = {left[i], right[i]};
        float wet[2], dry_s[2];
        for (int ch = 0; ch < 2; ++ch) {
            const float x = in[ch];
            float h = x, low = 0.0f;
            if (use_pre) {
                h = pre[ch].process(x);
                // Low is what the high-pass took away, so h + low equals x and the lows skip curve
                // and tone filter.
                low = x - h;
            }
            if (multi) low = low_part[ch].pass(low, lat);
            float band_in[3] = {h, 0.0f, 0.0f};
            if (three) {
                BiquadSection* xo = crossover[ch];
                band_in[0] = xo[1].process(xo[0].process(h));
                // The part above the lower split is divided again at the upper one, giving the
                // middle and high bands.
                const float rest = xo[3].process(xo[2].process(h));
                band_in[1] = xo[5].process(xo[4].process(rest));
                band_in[2] = xo[7].process(xo[6].process(rest));
            }
            float y = 0.0f;
            if (crush) {
                float sum = 0.0f;
                for (int b = 0; b < bands; ++b) {
                    float& slot = multi ? held[ch][b] : single_held[ch];
                    if (take) slot = type == 5 ? std::round(band_in[b] * q[b]) / q[b] : band_in[b];
                    sum += slot;
                }
                // Held types are not oversampled but still get the same delay, to line up with the
                // dry signal and the reported latency.
                y = multi ? held_delay[ch].pass(sum, lat) : sum;
            } else {
                for (int b = 0; b < bands; ++b) {
                    const float gb = g[b], cb = c[b];
                    auto curve = [type, gb, cb](float s) { return dist_shape(type, s * gb, cb); };
                    y += multi ? oversample_sample(oversamplers[ch][b], band_in[b], curve) : curve(band_in[b]);
                }
            }
            y = tone[ch].process(y);
            dc[ch] += (y - dc[ch]) * k_dc;
            // The DC blocker runs before the lows are added, so it leaves them untouched.
            y -= dc[ch];
            wet[ch] = y + low;
            dry_s[ch] = multi ? dry[ch].pass(x, lat) : x;
        }
        env_in += (std::max(std::fabs(dry_s[0]), std::fabs(dry_s[1])) - env_in) * k_env;
        env_out += (std::max(std::fabs(wet[0]), std::fabs(wet[1])) - env_out) * k_env;
        if (dynamics > 0.0f) {
            // Pulls the wet level towards the dry one. With envelopes 0.1 in and 0.4 out and
            // dynamics 0.5, the gain is 0.25 to the power 0.5, so 0.5. Both envelopes are taken
            // before this gain, so it doesn't feed back into itself, and one gain for both
            // channels keeps the stereo balance.
            const float m = std::pow(clamp_f(env_in / std::max(env_out, 0.00001f), 0.05f, 8.0f), dynamics);
            wet[0] *= m;
            wet[1] *= m;
        }
        left[i] = dry_s[0] + (wet[0] - dry_s[0]) * mix;
        right[i] = dry_s[1] + (wet[1] - dry_s[1]) * mix;
    }
}

void DistUnit::read_meters(std::span<float, 8> slots) {
    // Reports the envelopes as the last processed sample left them, before dynamics gain and mix;
    // the other slots are not written.
    slots[0] = env_in;
    slots[1] = env_out;
}

std::uint32_t DistUnit::latency() const { return latency_for(factor); }

}  // namespace quelvor
