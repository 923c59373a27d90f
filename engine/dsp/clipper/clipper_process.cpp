/*
 * Clips the driven input at four times the rate, then applies a look-ahead gain for the peaks that
 * the down filter brings back above the ceiling. Each frame passes through the up filter, the clip
 * curve, the down filter and the gain stage, in that order. The two filters and the look-ahead
 * delay the wet signal by 16 frames each, so the dry copy is read 48 frames back to line up with
 * it. The ring positions are shared by both channels, and one gain serves both, which keeps the
 * stereo image still.
 */
#include <algorithm>
#include <cmath>

#include "dsp/clipper/clipper.h"
#include "dsp/common/dynamics_util.h"
#include "dsp/common/smoothed_param.h"

namespace quelvor {

namespace {

// Passes values up to start unchanged, then bends them with tanh towards start + knee, the
// ceiling. With ceiling 1 and knee 0.3, an input of 1.0 gives 0.7 + 0.3 * tanh(1), about 0.93. A
// knee near zero would divide by almost nothing, so it clips hard instead.
inline float clip_magnitude(float u, float knee, float start, float ceiling) noexcept {
    float a = std::fabs(u);
    float c;
    if (knee < 1e-6f)
        c = std::min(a, ceiling);
    else
        c = a <= start ? a : start + knee * std::tanh((a - start) / knee);
    c = std::min(c, ceiling);
    return std::copysign(c, u);
}

// Four partial sums let the products overlap instead of waiting on one chain.
template <int N>
inline float dot(const float* a, const float* b) noexcept {
    float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    int k = 0;
    for (; k + 4 <= N; k += 4) {
        s0 += a[k] * b[k];
        s1 += a[k + 1] * b[k + 1];
        s2 += a[k + 2] * b[k + 2];
        s3 += a[k + 3] * b[k + 3];
    }
    // Takes the products left over by the groups of four: one when N is 33.
    for (; k < N; ++k) s0 += a[k] * b[k];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

void clipper_process(ClipperState& s, std::span<float> left, std::span<float> right) noexcept {
    // The left side sets the frame count; right must be at least as long.
    const std::size_t frames = left.size();
    MeterTaps& taps = s.taps;
    float block_reduction = 0.0f;
    float block_input_peak = 0.0f;
    float* io[2] = {left.data(), right.data()};
    for (std::size_t i = 0; i < frames; ++i) {
        float input_gain = s.input_gain.step();
        float output_gain = s.output_gain.step();
        float ceiling = s.ceiling.step();
        float shape = s.shape.step();
        float delta = s.delta.step();
        float x[2] = {left[i] * input_gain, right[i] * input_gain};
        float in_peak = peak_of(x[0], x[1]);
        taps.feed(0, in_peak);
        if (in_peak > block_input_peak) block_input_peak = in_peak;
        s.up_pos = (s.up_pos + 1) & 63;
        s.dry_pos = (s.dry_pos + 1) & 63;
        float knee = std::clamp(shape, 0.0f, 1.0f) * ceiling;
        float start = ceiling - knee;
        float d[2];
        for (int ch = 0; ch < 2; ++ch) {
            float* up = s.up_history[ch];
            up[s.up_pos] = x[ch];
            // Each sample is stored twice, 64 apart, so the 33-frame window is one unbroken run
            // wherever up_pos stands.
            up[s.up_pos + 64] = x[ch];
            s.dry_delay[ch][s.dry_pos] = x[ch];
            const float* window = up + s.up_pos + 32;  // the 33 newest frames, oldest first
            float* os = s.os_history[ch];
            for (std::uint32_t p = 0; p < 4; ++p) {
                float u = dot<33>(s.up_taps[p], window);
                // The prototype's taps on its zero crossings are rounding residue
                // (2.5e-20 at its ends): a sound's first and last frames reach
                // both lines through them alone, far below 1e-20, and the next
                // filter would make them denormal. The lines take those as 0.
                float c = flush_denormal(clip_magnitude(u, knee, start, ceiling));
                std::uint32_t at = (s.os_pos + p) & 255;
                os[at] = c;
                os[at + 256] = c;
                // One output per four oversampled values. The filter takes the 128 values before
                // this one plus c itself; the three that follow are stored for later frames.
                if (p == 0) {
                    const float* past = os + s.os_pos + 128;
                    d[ch] = dot<128>(s.down_taps, past) + s.down_taps[128] * c;
                }
            }
        }
        s.os_pos = (s.os_pos + 4) & 255;
        s.la_pos = (s.la_pos + 1) & 31;
        // Look-ahead: the gain reaches each peak's need before the peak leaves the delay.
        float pk = peak_of(d[0], d[1]);
        // The gain that would bring this peak down to the ceiling: a peak of 1.25 under a ceiling
        // of 1 needs 0.8.
        s.need_ring[s.la_pos] = pk > ceiling ? ceiling / pk : 1.0f;
        float m = 1.0f;
        // The lowest need of this frame and the 16 before it, so a peak holds the gain down until
        // it has left the delay.
        for (std::uint32_t j = 0; j <= 16; ++j) m = std::min(m, s.need_ring[(s.la_pos - j) & 31]);
        // Falls at once and recovers gradually.
        s.la_gain = m < s.la_gain ? m : m + (s.la_gain - m) * s.la_release;
        s.gain_ring[s.la_pos] = s.la_gain;
        float sum = 0.0f;
        for (std::uint32_t j = 0; j <= 16; ++j) sum += s.gain_ring[(s.la_pos - j) & 31];
        // The average turns the sudden drop into a ramp. When a peak leaves the delay, all 17
        // gains in it were set with that peak's need in view, so the average is no higher than the
        // need.
        float a = sum / 17.0f;
        float wet[2], dry[2];
        for (int ch = 0; ch < 2; ++ch) {
            s.wet_delay[ch][s.la_pos] = flush_denormal(d[ch]);
            // On a 32-slot ring, flipping bit 16 gives the slot written 16 frames ago. The clamp
            // catches rounding and a ceiling that moved in the meantime.
            wet[ch] = std::clamp(s.wet_delay[ch][s.la_pos ^ 16] * a, -ceiling, ceiling);
            // 16 ahead on a 64-slot ring is 48 back.
            dry[ch] = s.dry_delay[ch][(s.dry_pos + 16) & 63];
        }
        float pd = peak_of(dry[0], dry[1]);
        float pw = peak_of(wet[0], wet[1]);
        s.dry_env = pd > s.dry_env ? pd : s.dry_env * s.env_decay;
        s.wet_env = pw > s.wet_env ? pw : s.wet_env * s.env_decay;
        float reduction = 0.0f;
        // Near silence both envelopes drop to zero, so they do not decay into denormals. Between
        // 1e-9 and 1e-5 they run on, but the reduction reads 0 because the ratio means little
        // there.
        if (s.dry_env < 1e-9f) {
            s.dry_env = s.wet_env = 0.0f;
        } else if (s.dry_env > 1e-5f) {
            // Peaks of 1.0 dry and 0.5 wet read as about 6 dB.
            reduction = std::max(db_of(s.dry_env) - db_of(s.wet_env), 0.0f);
        }
        taps.feed(2, reduction);
        if (reduction > block_reduction) block_reduction = reduction;
        float out[2];
        for (int ch = 0; ch < 2; ++ch) {
            // delta 0 gives wet, and 1 gives dry - wet, the part the clipper took away.
            out[ch] = (wet[ch] + delta * (dry[ch] - 2.0f * wet[ch])) * output_gain;
            io[ch][i] = out[ch];
        }
        taps.feed(1, peak_of(out[0], out[1]));
    }
    taps.set_readout(0, block_reduction);
    // The decaying envelope keeps a short peak readable for some blocks after it has passed.
    taps.set_readout(1, std::max(block_input_peak, s.dry_env));
    taps.set_readout(2, s.ceiling.current);
}

}  // namespace quelvor
