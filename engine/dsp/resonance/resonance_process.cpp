/*
 * Runs the suppressor on audio in place. Samples collect in the input buffers, and when a hop is
 * complete a frame is transformed, its smoothed power is turned into a cut per bin, and the result
 * is added to the overlap buffers, whose finished first hop is played during the next one.
 * Detection works in scratch vectors shared by both channels; smoothed power and cuts carry over
 * from frame to frame.
 */
#include <algorithm>
#include <cmath>

#include "dsp/resonance/resonance.h"

namespace quelvor {

namespace {

// Mean of v over [lo, hi] from the running sums of v.
float window_mean(const std::vector<double>& prefix, std::size_t lo, std::size_t hi) noexcept {
    // For lo 2 and hi 4 this is (prefix[5] - prefix[2]) / 3. The cost does not grow with the width
    // of the window.
    const double count = std::max<double>(1.0, static_cast<double>(hi - lo + 1));
    return static_cast<float>((prefix[hi + 1] - prefix[lo]) / count);
}

void fill_prefix(std::vector<double>& prefix, const float* v, std::size_t bins) noexcept {
    prefix[0] = 0.0;
    for (std::size_t k = 0; k < bins; ++k) prefix[k + 1] = prefix[k] + v[k];
}

// Compares the level of each bin with a smoothed envelope, turns the excess into a wanted cut,
// spreads it to neighbouring bins and moves the cut towards it. The scratch vectors are
// overwritten, so two channels must be handled one after the other; what persists is the caller's
// cut.
void detect(ResonanceState& s, const std::vector<float>& power, std::vector<float>& cut) noexcept {
    const std::size_t top = s.frame_len / 2, bins = top + 1;
    for (std::size_t k = 0; k < bins; ++k) s.level_db[k] = 10.0f * std::log10(power[k]);

    const std::size_t k190 = static_cast<std::size_t>(std::round(190.0f * static_cast<float>(s.frame_len) / s.sample_rate));
    for (std::size_t k = 0; k < bins; ++k) {
        // The envelope takes the loudest level within reach, so the gaps between close peaks do
        // not pull it down. Reach is about 190 Hz at low bins, 4 bins at 48000 Hz, and k / 24
        // higher up, so 10 at bin 240.
        std::size_t f = std::max(k / 24, k190);
        if (f < 3) f = 2;
        const std::size_t lo = k > f ? k - f : 0, hi = std::min(top, k + f);
        float m = s.level_db[lo];
        for (std::size_t j = lo + 1; j <= hi; ++j) m = std::max(m, s.level_db[j]);
        s.envelope_db[k] = m;
    }

    fill_prefix(s.prefix, s.envelope_db.data(), bins);
    // Peaks are capped at 3 dB above their local mean before the second averaging, so a single
    // strong resonance lifts its own reference less.
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t h = s.smooth_width[k];
        const std::size_t lo = k > h ? k - h : 0, hi = std::min(top, k + h);
        // The first estimate, kept in want_db for the moment.
        s.want_db[k] = std::min(s.envelope_db[k], window_mean(s.prefix, lo, hi) + 3.0f);
    }
    fill_prefix(s.prefix, s.want_db.data(), bins);
    for (std::size_t k = 0; k < bins; ++k) {
        const std::size_t h = s.smooth_width[k];
        const std::size_t lo = k > h ? k - h : 0, hi = std::min(top, k + h);
        s.smooth_db[k] = window_mean(s.prefix, lo, hi);
    }

    bool any = false;
    for (std::size_t k = 0; k < bins; ++k) {
        // With a level of -20 dB, a smoothed level of -32 and a threshold of 5, x is 7; doubled to
        // 14, it is limited to a depth of 6 and then scaled by the focus.
        const float x = s.level_db[k] - s.smooth_db[k] - s.threshold_db;
        s.want_db[k] = x > 0.0f ? std::min(s.depth_db, 2.0f * x) * s.focus[k] : 0.0f;
        any |= s.want_db[k] > 0.0f;
    }
    std::fill(s.spread_db.begin(), s.spread_db.end(), 0.0f);
    if (any)
        for (std::size_t k = 0; k < bins; ++k) {
            if (!(s.want_db[k] > 0.01f)) continue;
            const std::size_t w = s.notch_width[k];
            const std::size_t lo = k > w ? k - w : 0, hi = std::min(top, k + w);
            // One more than the half-width, so the outermost bin still gets a share: at w = 1 a
            // neighbour has r = 0.5 and receives 0.75 of the cut.
            const float span = static_cast<float>(w + 1);
            for (std::size_t d = lo; d <= hi; ++d) {
                const float r = static_cast<float>(d > k ? d - k : k - d) / span;
                // Taking the maximum instead of a sum keeps overlapping notches within the depth.
                s.spread_db[d] = std::max(s.spread_db[d], (1.0f - r * r) * s.want_db[k]);
            }
        }

    for (std::size_t d = 0; d < bins; ++d) {
        float e = s.spread_db[d];
        // The end bins lack a neighbour and stay unsmoothed. The 0.9 floor protects narrow
        // notches: 6 dB between neighbours of 4.5 would average 5.25, but stays at 5.4.
        if (d > 0 && d < top)
            e = std::max(0.25f * s.spread_db[d - 1] + 0.5f * s.spread_db[d] + 0.25f * s.spread_db[d + 1], 0.9f * s.spread_db[d]);
        float& c = cut[d];
        c += (e - c) * (e > c ? s.attack_coef : s.release_coef);
        // Ends the exponential release at exact zero.
        if (c < 1e-4f) c = 0.0f;
    }
}

void run_frame(ResonanceState& s) noexcept {
    const std::size_t n = s.frame_len, top = n / 2, h = s.hop;
    const bool linked = s.stereo == 0;
    for (std::size_t j = 0; j < n; ++j) {
        float a = s.in_a[j], b = s.in_b[j];
        if (!linked) {
            // Undone after the inverse transform, where mid + side gives left and mid - side gives
            // right.
            const float mid = (a + b) * 0.5f, side = (a - b) * 0.5f;
            a = mid;
            b = side;
        }
        s.frame[j] = {a * s.window[j], b * s.window[j]};
    }
    s.fft->forward(s.frame, s.frame);

    // The two real channels share one transform: split them per bin.
    for (std::size_t k = 0; k <= top; ++k) {
        // With a as real and b as imaginary part, the mirrored conjugate holds A - iB, so the half
        // sum yields A and the difference times -i/2 yields B. The modulo makes bin 0 its own
        // mirror.
        const Complex zk = s.frame[k], zn = std::conj(s.frame[(n - k) % n]);
        const Complex ak = (zk + zn) * 0.5f;
        const Complex bk = (zk - zn) * Complex(0.0f, -0.5f);
        float pa = std::norm(ak), pb = std::norm(bk);
        // Linked channels share the mean power, so one detection serves both and the stereo image
        // does not shift.
        if (linked) pa = pb = (pa + pb) * 0.5f;
        s.power_a[k] = std::max(s.power_a[k] + (pa - s.power_a[k]) * s.power_coef, 1e-24f);
        s.power_b[k] = std::max(s.power_b[k] + (pb - s.power_b[k]) * s.power_coef, 1e-24f);
    }
    // Here a is mid and b is side except in the linked case. The channel left alone has its cuts
    // cleared, which also removes what another mode had left there.
    switch (s.stereo) {
        case 0:
            detect(s, s.power_a, s.cut_a);
            s.cut_b = s.cut_a;
            break;
        case 1:
            detect(s, s.power_a, s.cut_a);
            detect(s, s.power_b, s.cut_b);
            break;
        case 2:
            detect(s, s.power_a, s.cut_a);
            std::fill(s.cut_b.begin(), s.cut_b.end(), 0.0f);
            break;
        default:
            std::fill(s.cut_a.begin(), s.cut_a.end(), 0.0f);
            detect(s, s.power_b, s.cut_b);
            break;
    }

    float largest = 0.0f;
    for (std::size_t k = 0; k <= top; ++k) {
        // Bins k and n - k are read before both are overwritten, and no later pass returns to
        // them, so the spectrum can be changed in place.
        const Complex zk = s.frame[k], zn = std::conj(s.frame[(n - k) % n]);
        Complex ak = (zk + zn) * 0.5f;
        Complex bk = (zk - zn) * Complex(0.0f, -0.5f);
        // A 6 dB cut gives a gain of about 0.50, and 0.75 at half mix. Mixing inside the spectrum
        // keeps dry and wet equally delayed; delta plays the complement of this gain.
        float ga = 1.0f - (1.0f - std::pow(10.0f, -s.cut_a[k] / 20.0f)) * s.mix;
        float gb = 1.0f - (1.0f - std::pow(10.0f, -s.cut_b[k] / 20.0f)) * s.mix;
        if (s.delta) {
            ga = 1.0f - ga;
            gb = 1.0f - gb;
        }
        ak *= ga;
        bk *= gb;
        const Complex i1(0.0f, 1.0f);
        s.frame[k] = ak + i1 * bk;
        // Rebuilds the mirrored half so that the inverse returns a and b as real and imaginary
        // parts again. Bins 0 and top are their own mirrors; for bin 0 the index n would lie
        // outside the frame.
        if (k != 0 && k != top) s.frame[n - k] = std::conj(ak) + i1 * std::conj(bk);
        largest = std::max({largest, s.cut_a[k], s.cut_b[k]});
    }
    s.taps.set_readout(0, largest);

    s.fft->inverse(s.frame, s.frame);
    // The window is applied twice, and squared Hann windows a quarter frame apart add up to 1.5;
    // the factor n undoes the scale of the transform pair.
    const float scale = 1.0f / (1.5f * static_cast<float>(n));
    for (std::size_t j = 0; j < n; ++j) {
        const float re = s.frame[j].real() * s.window[j] * scale, im = s.frame[j].imag() * s.window[j] * scale;
        if (linked) {
            s.acc_a[j] += re;
            s.acc_b[j] += im;
        } else {
            s.acc_a[j] += re + im;
            s.acc_b[j] += re - im;
        }
    }
    // No later frame adds to the first hop, so it is ready to play. The accumulators then move up
    // by a hop and their freed end is zeroed for the next frame.
    std::copy_n(s.acc_a.begin(), h, s.out_a.begin());
    std::copy_n(s.acc_b.begin(), h, s.out_b.begin());
    for (auto* v : {&s.acc_a, &s.acc_b}) {
        std::copy(v->begin() + static_cast<std::ptrdiff_t>(h), v->end(), v->begin());
        std::fill(v->end() - static_cast<std::ptrdiff_t>(h), v->end(), 0.0f);
    }
    for (auto* v : {&s.in_a, &s.in_b}) std::copy(v->begin() + static_cast<std::ptrdiff_t>(h), v->end(), v->begin());

    for (const auto& band : s.bands) {
        float m = 0.0f;
        for (std::size_t k = band[0]; k <= band[1]; ++k) m = std::max({m, s.cut_a[k], s.cut_b[k]});
        s.taps.push(2, m);
    }
    s.taps.set_readout(3, 1.0f);
}

}  // namespace

// Works with block sizes unrelated to the hop, since the position persists between calls and stays
// within the last hop of the frame. A sample needs four overlapping frames before it is complete,
// hence the latency of one frame.
void resonance_process(ResonanceState& s, std::span<float> left, std::span<float> right) noexcept {
    if (!s.fft) return;
    const std::size_t frames = std::min(left.size(), right.size());
    const std::size_t lead = s.frame_len - s.hop;
    for (std::size_t i = 0; i < frames; ++i) {
        // Both inputs are read first because the outputs overwrite the same spans.
        const float in_l = left[i], in_r = right[i];
        s.in_a[s.pos] = in_l;
        s.in_b[s.pos] = in_r;
        if (std::fabs(s.out_gain - s.gain_now) < 1e-7f)
            s.gain_now = s.out_gain;
        else
            s.gain_now += (s.out_gain - s.gain_now) * s.gain_coef;
        left[i] = s.out_a[s.pos - lead] * s.gain_now;
        right[i] = s.out_b[s.pos - lead] * s.gain_now;
        s.taps.push(0, (in_l + in_r) * 0.5f);
        s.taps.push(1, (left[i] + right[i]) * 0.5f);
        if (++s.pos == s.frame_len) {
            run_frame(s);
            s.pos = lead;
        }
    }
}

}  // namespace quelvor
