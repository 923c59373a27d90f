#include "dsp/vintrel/fx.h"

#include <algorithm>
#include <cmath>

#include "services/math/fixed_math.h"

namespace quelvor {

namespace {
constexpr float two_pi = 6.28318530717958647692f;
constexpr double two_pi_d = 6.28318530717958647692;
}

namespace {

[[gnu::always_inline]] inline float ceiling(float v) noexcept {
    float a = std::fabs(v);
    if (!(a > 0.708f)) return v;
    float c = 0.708f + 0.292f * vintrel_soft_clip((a - 0.708f) / 0.292f);
    return v < 0.0f ? -c : c;
}

}  // namespace

float vintrel_ceiling(float v) noexcept { return ceiling(v); }

VintrelFxSettings vintrel_fx_settings(const VintrelProcessor& v, float tempo) noexcept {
    const auto& p = v.p;
    const float R = v.rate;
    VintrelFxSettings fx;
    const int sync = std::clamp(static_cast<int>(std::round(p[vr::delay_sync])), 0, 13);
    // In double: the delay reaches 2e5 samples, where a float keeps 1/64 of one.
    const double seconds =
        sync != 0 ? std::min(60.0 / std::max(static_cast<double>(tempo), 1.0) * vintrel_sync_beats[sync], 2.0)
                  : static_cast<double>(p[vr::delay_ms]) * 0.001;
    fx.delay_samples = seconds * static_cast<double>(R);
    // A delay or spring switched off keeps running while its mix fades.
    fx.delay_active = (p[vr::delay_on] > 0.5f || v.smooth2[sm_delay_mix] > 1e-4f) && !v.delay.line.empty();
    fx.spring_active = (p[vr::spring_on] > 0.5f || v.smooth2[sm_spring_mix] > 1e-4f) && !v.line_a.samples.empty() &&
                       !v.line_b.samples.empty();
    fx.tone = 1.0f - std::exp(-two_pi * p[vr::delay_tone] / R);
    fx.highpass = 565.4867f / R;
    fx.spring_tone = 0.15f + 0.7f * std::clamp(p[vr::spring_tone], 0.0f, 1.0f);
    fx.spring_feedback = 0.55f + 0.42f * std::clamp(p[vr::spring_decay], 0.0f, 1.0f);
    return fx;
}

namespace {

[[gnu::always_inline]] inline void fx_sample(VintrelProcessor& v, const VintrelFxSettings& fx,
                                             const VintrelFxControls& c, float y, float& left, float& right) noexcept {
    const float R = v.rate;
    float L = y, Rr = y;
    if (fx.delay_active) {
        // The delay and the read positions in double, up to the
        // interpolation: in float a slide stops short of its time once a
        // step falls below half a place, and positions beyond 65536 samples
        // keep only 1/128 of a sample, heard as stair-step noise.
        VintrelTapeDelay& dl = v.delay;
        const double rate = R;
        if (dl.current <= 0.0)
            dl.current = fx.delay_samples;
        else
            dl.current += (fx.delay_samples - dl.current) * 8.0 / rate;
        dl.wow_phase += 0.55 / R;
        if (dl.wow_phase > 1.0) dl.wow_phase -= 1.0;
        const double wow = sin_d2(dlanes2{two_pi_d * dl.wow_phase, 0.0})[0] * 0.0009 * rate;
        const std::size_t size = dl.line.size();
        const double hi = std::max(static_cast<double>(size) - 3.0, 1.0);
        const double d1 = std::clamp(dl.current + wow, 1.0, hi);
        const double d2 = std::clamp(dl.current * 1.012 + wow * 0.8 + 0.0007 * rate, 1.0, hi);
        auto tap = [&](double d) {
            const double pos = static_cast<double>(size + dl.write) - d;
            const double whole = std::floor(pos);
            const float part = static_cast<float>(pos - whole);
            // With 1 <= d <= len - 3 and the write index below len, the
            // whole part lies in [0, 2 len): one step back gives the
            // remainder without a division per tap (the remainder is still
            // taken for anything else, so no index leaves the line).
            std::size_t i0 = static_cast<std::size_t>(whole);
            i0 = i0 < size ? i0 : i0 - size;
            if (i0 >= size) i0 %= size;
            std::size_t i1 = i0 + 1 == size ? 0 : i0 + 1;
            return dl.line[i0] + (dl.line[i1] - dl.line[i0]) * part;
        };
        const float t1 = tap(d1), t2 = tap(d2);
        // Only the repeats go through the loop filter: each one darker and dirtier.
        dl.lowpass += (t1 - dl.lowpass) * fx.tone;
        dl.highpass += (dl.lowpass - dl.highpass) * fx.highpass;
        const float f = vintrel_soft_clip((dl.lowpass - dl.highpass) * c.delay_feedback * 1.1f);
        dl.line[dl.write] = f + y;
        if (++dl.write >= dl.line.size()) dl.write = 0;
        L = y + t1 * c.delay_mix;
        Rr = y + t2 * c.delay_mix;
    }
    if (fx.spring_active) {
        float x = (L + Rr) * 0.5f;
        for (VintrelLine& ap : v.allpass) {
            const float r = ap.samples[ap.position];
            x = x + 0.62f * r;
            ap.samples[ap.position] = x;
            x = r - 0.62f * x;
            if (++ap.position >= ap.samples.size()) ap.position = 0;
        }
        VintrelLine& la = v.line_a;
        VintrelLine& lb = v.line_b;
        const float a = la.samples[la.position], b = lb.samples[lb.position];
        la.lowpass += (a - la.lowpass) * fx.spring_tone;
        la.samples[la.position] = (la.lowpass * 0.7f + b * 0.3f) * fx.spring_feedback * 0.98f + x;
        lb.lowpass += (b - lb.lowpass) * fx.spring_tone;
        lb.samples[lb.position] = (a * 0.3f + lb.lowpass * 0.7f) * fx.spring_feedback * 0.98f + x;
        if (++la.position >= la.samples.size()) la.position = 0;
        if (++lb.position >= lb.samples.size()) lb.position = 0;
        L += a * c.spring_mix * 0.7f;
        Rr += b * c.spring_mix * 0.7f;
    }
    left = ceiling(L * c.out_gain);
    right = ceiling(Rr * c.out_gain);
}

}  // namespace

void vintrel_fx_sample(VintrelProcessor& v, const VintrelFxSettings& fx, const VintrelFxControls& c, float y, float& left,
                       float& right) noexcept {
    fx_sample(v, fx, c, y, left, right);
}

void vintrel_fx_run(VintrelProcessor& v, const VintrelFxSettings& fx, const VintrelFxControls* c, const float* y,
                    std::uint32_t n, float* left, float* right, float& peak) noexcept {
    for (std::uint32_t i = 0; i < n; ++i) {
        float L, Rr;
        fx_sample(v, fx, c[i], y[i], L, Rr);
        left[i] = L;
        right[i] = Rr;
        peak = std::max(peak, std::max(std::fabs(L), std::fabs(Rr)));
    }
}

}  // namespace quelvor
