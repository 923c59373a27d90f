/*
 * Reshapes recorded notes so they can stand in for other keys and loudness levels, and provides
 * the measuring and looping tools around that. reshape_to_note shifts pitch by resampling, then
 * applies one gain, then a tone filter where the change is large enough. mel_distance compares two
 * sounds through log-mel frames at three window sizes. find_loop picks a steady stretch and a
 * matching start point, and its start and end are in the form crossfade_loop takes to blend the
 * seam. Audio is taken to be at 48000 Hz throughout.
 */
#include "dsp/sampled/recording/shape/shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/sampled/recording/listen/note_finding.h"
#include "services/audio/resample.h"
#include "services/fft/fft.h"

namespace quelvor {
namespace {

constexpr std::size_t k_correction_fft = 2048;
// A quarter of the window, so each sample is covered by four overlapping frames.
constexpr std::size_t k_correction_hop = 512;

// Builds one gain per FFT bin from the distance above the target note's fundamental. With positive
// plan values, a louder target (g > 0) brightens the overtones and a higher target (d > 0) darkens
// them. For example, two octaves up with g = 10, dynamics 1 and d = 0: bright is 0.49, fade is 1,
// so the bin gets 4.9 dB, a factor of about 1.76.
std::vector<float> correction_curve(std::int32_t target_note, float d, float g, const ShapePlan& plan) {
    const double f0 = 440.0 * std::exp2((double(target_note) - 69.0) / 12.0);
    std::vector<float> curve(k_correction_fft);
    for (std::size_t i = 0; i < k_correction_fft; ++i) {
        // Bins above the middle mirror those below it, which keeps the curve symmetric.
        const std::size_t k = i <= k_correction_fft / 2 ? i : k_correction_fft - i;
        // Bin 0 would be 0 Hz and its logarithm infinite, so the frequency is held at 1 Hz or
        // more.
        const double hz = std::max(double(k) * 48000.0 / double(k_correction_fft), 1.0);
        // Octaves above the fundamental; anything at or below it counts as 0 and gets no
        // correction.
        const double v = std::max(std::log2(hz / f0), 0.0);
        // Full strength up to 5.5 octaves, then falling in a straight line to nothing at 8.
        const double fade = std::min(std::max((8.0 - v) / 2.5, 0.0), 1.0);
        const double bright = std::min(std::max(0.27 * v - 0.05, 0.0), 1.05);
        const double dark = std::min(0.25 * v, 0.6);
        const double db = std::clamp(bright * fade * double(plan.dynamics) * double(g) -
                                         dark * fade * double(plan.across_keys) * double(d),
                                     -12.0, 12.0);
        curve[i] = float(std::pow(10.0, db / 20.0));
    }
    return curve;
}

// The curve is symmetric, so a real transform carries the same filter at half the work.
void apply_curve(std::vector<float>& channel, const std::vector<float>& curve, RealFft& fft,
                 const std::vector<float>& window) {
    const std::size_t n = k_correction_fft, len = channel.size();
    // A whole window of zeros on each side gives the first and last samples the same number of
    // overlapping frames as those in the middle.
    std::vector<float> padded(len + 2 * n, 0.0f);
    std::copy(channel.begin(), channel.end(), padded.begin() + std::ptrdiff_t(n));
    std::vector<double> out(len + 2 * n, 0.0), weight(len + 2 * n, 0.0);
    std::vector<float> frame(n), back(n);
    std::vector<Complex> bins(fft.bins());
    for (std::size_t start = 0; start + n <= len + 2 * n; start += k_correction_hop) {
        for (std::size_t i = 0; i < n; ++i) frame[i] = padded[start + i] * window[i];
        fft.forward(frame, bins);
        for (std::size_t i = 0; i < bins.size(); ++i) bins[i] *= curve[i];
        fft.inverse(bins, back);
        for (std::size_t i = 0; i < n; ++i) {
            // Dividing by n undoes the scaling of the transform pair. The window is applied a
            // second time here to smooth the frame edges, which is why the weight sums its square.
            out[start + i] += double(back[i]) / double(n) * double(window[i]);
            weight[start + i] += double(window[i]) * double(window[i]);
        }
    }
    // Dividing by the summed weight makes a flat curve of 1 return the input. The small floor
    // keeps the division finite where the weight is close to zero.
    for (std::size_t t = 0; t < len; ++t) channel[t] = float(out[t + n] / std::max(weight[t + n], 0.000001));
}

// Divides by n, not n - 1, so that shifted copies at a quarter of the length add up evenly.
std::vector<float> hann(std::size_t n) {
    std::vector<float> w(n);
    for (std::size_t i = 0; i < n; ++i) w[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    return w;
}

// Linear below 15, at 66.7 Hz per step, and exponential above. Both branches meet at 1000 Hz.
double mel_to_hz(double m) { return m < 15.0 ? m * 200.0 / 3.0 : 1000.0 * std::exp((m - 15.0) * 0.068751775); }

float mean(std::span<const float> v) {
    double s = 0.0;
    for (float x : v) s += x;
    return v.empty() ? 0.0f : float(s / double(v.size()));
}

}  // namespace

// Takes the channels by value and returns them changed. The order matters: the tone curve is built
// around the target note's fundamental, so the pitch shift has to come first.
AudioChannels reshape_to_note(const FoundNote& note, AudioChannels channels, std::int32_t target_note,
                              float target_level_db, const ShapePlan& plan) {
    const float d = float(target_note - note.note);
    // A note played sharp needs less shift: key 60 at +20 cents moved to 62 gives d = 2 but s =
    // 1.8.
    const float s = d - note.cents / 100.0f;
    const float g = target_level_db - note.level_db;
    // Claiming a higher input rate makes the resampler return fewer samples, which raises the
    // pitch and shortens the sound: s = 12 claims 96000 Hz and halves the length. Tiny shifts and
    // clips under 64 samples are left as they are.
    if (!(std::fabs(s) < 0.0001f) && !channels.empty() && channels[0].size() >= 64)
        channels = resample_to_rate(std::move(channels), 48000.0 * std::exp2(double(s) / 12.0), 48000.0);
    const float gain = float(std::pow(10.0, (double(plan.trend_db_per_semitone) * double(d) + double(g)) / 20.0));
    for (auto& ch : channels)
        for (float& x : ch) x *= gain;
    const bool dyn = plan.dynamics != 0.0f;  // NaN counts as not 0
    const bool across = plan.across_keys != 0.0f;
    // The filter runs only when a level change of at least 0.5 dB or a change of key meets a
    // non-zero plan value; otherwise the gain above is the whole change.
    if (!((std::fabs(g) >= 0.5f && dyn) || (std::fabs(d) >= 0.5f && across))) return channels;
    const auto curve = correction_curve(target_note, d, g, plan);
    RealFft fft(k_correction_fft);
    const auto window = hann(k_correction_fft);
    // Channels shorter than one window keep their tone unchanged.
    for (auto& ch : channels)
        if (ch.size() >= k_correction_fft) apply_curve(ch, curve, fft, window);
    return channels;
}

AudioChannels truncate_channels(const AudioChannels& channels, float seconds) {
    const double limit = std::floor(double(seconds) * 48000.0);
    const std::size_t keep = limit > 0.0 ? std::size_t(limit) : 0;  // NaN and negatives keep nothing
    AudioChannels out;
    // A channel shorter than the limit is kept whole, so 0.5 s keeps at most 24000 samples.
    for (const auto& ch : channels) out.emplace_back(ch.begin(), ch.begin() + std::ptrdiff_t(std::min(keep, ch.size())));
    return out;
}

// Returns one row per frame, each with one log energy per band. Frames are centred on multiples of
// n / 4, so 4096 samples with n = 1024 give 4096 / 256 + 1 = 17 rows.
std::vector<std::vector<float>> log_mel_frames(std::span<const float> mono, std::size_t n, std::size_t bands) {
    const auto window = hann(n);
    std::vector<double> edges(bands + 2);
    // Each triangle needs a lower edge, a peak and an upper edge and shares them with its
    // neighbours, hence two more edges than bands. The last one lands at 24000 Hz, half the sample
    // rate.
    for (std::size_t i = 0; i < bands + 2; ++i) edges[i] = mel_to_hz(double(i) * 61.225044 / double(bands + 1));
    const std::size_t hop = n / 4;
    const std::size_t frames = mono.size() / hop + 1;
    const double bw = 48000.0 / double(n);
    // The triangle weights depend only on the size and the bands: worked out once.
    struct Weight {
        std::size_t bin;
        double w;
    };
    std::vector<std::vector<Weight>> weights(bands);
    std::vector<double> widths(bands);
    for (std::size_t b = 0; b < bands; ++b) {
        const double lo = edges[b], c = edges[b + 1], hi = edges[b + 2];
        const std::size_t q0 = std::size_t(std::floor(lo / bw));
        const std::size_t q1 = std::min(std::size_t(std::ceil(hi / bw)), n / 2);
        for (std::size_t q = q0; q <= q1; ++q) {
            const double f = double(q) * bw;
            // The lower of the rising and falling slopes forms the triangle, cut off at zero. The
            // floors prevent a division by zero when edges coincide.
            const double w = std::max(0.0, std::min((f - lo) / std::max(c - lo, 0.000001), (hi - f) / std::max(hi - c, 0.000001)));
            if (w > 0.0) weights[b].push_back({q, w});
        }
        widths[b] = std::max(hi - lo, 0.000001);
    }
    RealFft fft(n);  // only bins 0 .. n/2 are read
    std::vector<float> frame(n);
    std::vector<Complex> buf(fft.bins());
    std::vector<double> power(n / 2 + 1);
    std::vector<std::vector<float>> out(frames, std::vector<float>(bands));
    for (std::size_t j = 0; j < frames; ++j) {
        for (std::size_t k = 0; k < n; ++k) {
            // Signed arithmetic is needed because the first frames begin before sample 0;
            // positions outside the sound read as silence.
            const std::int64_t idx = std::int64_t(j * hop) - std::int64_t(n / 2) + std::int64_t(k);
            const float x = idx >= 0 && idx < std::int64_t(mono.size()) ? mono[std::size_t(idx)] : 0.0f;
            frame[k] = x * window[k];
        }
        fft.forward(frame, buf);
        for (std::size_t q = 0; q <= n / 2; ++q) power[q] = double(std::norm(buf[q]));
        for (std::size_t b = 0; b < bands; ++b) {
            double sum = 0.0;
            for (const Weight& w : weights[b]) sum += w.w * power[w.bin];
            // A triangle's area is half its base, so 2 / width evens out wide and narrow bands.
            // The small constant keeps silence finite, at about -11.5.
            out[j][b] = float(std::log(2.0 * sum / widths[b] + 0.00001));
        }
    }
    return out;
}

// Averages the absolute log differences per resolution, then over the three. Inputs are cut to the
// shorter length, and below 4096 samples, the largest window, the answer is 0, the same as for
// identical sounds.
float mel_distance(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 4096) return 0.0f;
    const std::pair<std::size_t, std::size_t> resolutions[] = {{1024, 64}, {2048, 96}, {4096, 128}};
    double total = 0.0;
    for (auto [size, bands] : resolutions) {
        const auto fa = log_mel_frames(a.first(n), size, bands), fb = log_mel_frames(b.first(n), size, bands);
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t j = 0; j < std::min(fa.size(), fb.size()); ++j)
            for (std::size_t k = 0; k < std::min(fa[j].size(), fb[j].size()); ++k, ++count)
                sum += std::fabs(double(fa[j][k]) - double(fb[j][k]));
        total += count ? sum / double(count) : 0.0;
    }
    return float(total / 3.0);
}

LoopFind find_loop(std::span<const float> mono, float pitch) {
    const auto env = level_envelope(mono);
    const std::size_t blocks = env.size();
    if (blocks < 60) return {};
    // Leaves out the attack and the tail: with 100 blocks the search covers 17 to 90.
    const std::size_t first = std::size_t(0.12 * double(blocks)) + 5, last = std::size_t(0.9 * double(blocks));
    const std::size_t span = last - first;
    std::size_t best_p = 0, best_w = 0;
    bool chosen = false;
    // The stricter spread of 3 dB is tried at every length before 5 dB is allowed, so a steadier
    // short stretch wins over a longer uneven one.
    for (float tolerance : {3.0f, 5.0f}) {
        for (double r : {1.0, 0.75, 0.55, 0.4, 0.3}) {
            const std::size_t w = std::size_t(r * double(span));
            // Lengths run from longest to shortest, so once one falls under 30 blocks the rest
            // would too. The minimum also keeps the step below at 3 or more, so the scan moves
            // forward.
            if (w < 30) break;
            const std::size_t step = w / 8;
            float best_spread = 0.0f;
            bool any = false;
            std::size_t pos = 0;
            for (std::size_t p = first; p + w <= last; p += step) {
                std::span<const float> win(env.data() + p, w);
                // The two ends have to agree in level within 1 dB, or the volume would jump at
                // each repeat.
                if (std::fabs(mean(win.first(5)) - mean(win.last(5))) >= 1.0f) continue;
                const float spread = percentile(win, 98.0f) - percentile(win, 2.0f);
                if (!any || spread < best_spread) best_spread = spread, pos = p, any = true;
            }
            if (any && best_spread <= tolerance) {
                best_p = pos, best_w = w, chosen = true;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen) return {};
    const double period = 48000.0 / (440.0 * std::exp2((double(pitch) - 69.0) / 12.0));
    // Compares at least three periods, and never fewer than 1024 samples. For note 69 the period
    // is about 109 samples, so 1024 applies.
    const std::size_t l = std::size_t(std::floor(std::max(3.0 * period, 1024.0)));
    if (mono.size() < l + 2) return {};
    // Blocks are 480 samples each. The cap leaves l samples after the end for the comparison, and
    // the size check above keeps this unsigned subtraction from wrapping.
    const std::size_t end = std::min((best_p + best_w) * 480, mono.size() - l - 1);
    double ref_norm = 0.0;
    for (std::size_t i = 0; i < l; ++i) ref_norm += double(mono[end + i]) * double(mono[end + i]);
    ref_norm = std::sqrt(ref_norm);
    const std::size_t s0 = best_p * 480, reach = std::size_t(std::floor(2.5 * period));
    double best = -1.0;
    std::size_t best_start = 0;
    // Tries each start within about 2.5 periods of the stretch's beginning and keeps the one whose
    // following samples best match those after the end. Playback jumps from end to start there, so
    // a close match keeps the wave continuous. The lower bound stops at 0 instead of wrapping.
    for (std::size_t s = s0 >= reach + 2 ? s0 - (reach + 2) : 0; s <= s0 + reach + 1; ++s) {
        if (s + l > mono.size()) break;
        double dot = 0.0, norm = 0.0;
        for (std::size_t i = 0; i < l; ++i) {
            dot += double(mono[s + i]) * double(mono[end + i]);
            norm += double(mono[s + i]) * double(mono[s + i]);
        }
        const double corr = dot / (std::sqrt(norm) * ref_norm + 0.000000001);
        if (corr > best) best = corr, best_start = s;
    }
    // Demands a correlation of at least 0.6 and a loop of at least 14400 samples, 0.3 s. Adding to
    // the start instead of subtracting from the end avoids an unsigned wrap when the end comes
    // first.
    if (best < 0.6 || end < best_start + 14400) return {};
    return {true, best_start, end, float(best)};
}

AudioChannels crossfade_loop(const AudioChannels& channels, std::uint64_t start, std::uint64_t end) {
    // The fade can't be longer than the audio before the loop, 30% of the loop or 12000 samples:
    // start 5000 and end 25000 give 5000. Under 64 samples, or with an end before the start, the
    // input comes back unchanged.
    const double x_len = std::floor(std::min({double(start), 0.3 * (double(end) - double(start)), 12000.0}));
    if (!(x_len >= 64.0)) return channels;
    const std::size_t x = std::size_t(x_len);
    AudioChannels out = channels;
    for (auto& ch : out) {
        if (ch.size() < end) continue;
        const std::vector<float> before(ch.begin() + std::ptrdiff_t(start - x), ch.begin() + std::ptrdiff_t(start));
        for (std::size_t j = 0; j < x; ++j) {
            const double s = std::sin(double(j) * (std::numbers::pi / 2.0) / double(x - 1));
            const float h = float(s * s);
            float& y = ch[end - x + j];
            // h climbs from 0 to 1, so the loop's tail turns into the audio just before the start.
            // The last looped sample then equals the one preceding the start, and the jump back
            // carries on from there.
            y = h * before[j] + (1.0f - h) * y;
        }
    }
    return out;
}

// Spread between the 2nd and 98th percentile of the level, so brief extremes count little.
// Positions past the end are clamped, and a reversed or empty range gives 0.
float level_range_db(std::span<const float> mono, std::uint64_t from, std::uint64_t to) {
    from = std::min<std::uint64_t>(from, mono.size());
    to = std::min<std::uint64_t>(to, mono.size());
    if (to < from) return 0.0f;
    const auto env = level_envelope(mono.subspan(from, to - from));
    if (env.empty()) return 0.0f;
    return percentile(env, 98.0f) - percentile(env, 2.0f);
}

std::vector<Zone> zone_skeletons(const std::vector<KeyRange>& ranges,
                                 const std::vector<std::pair<std::uint8_t, std::uint8_t>>& velocities) {
    std::vector<Zone> zones;
    for (const KeyRange& r : ranges) {
        Zone z;
        z.root = std::uint8_t(std::clamp(r.root, 0, 127));
        z.keys = std::array<std::uint8_t, 2>{std::uint8_t(std::clamp(r.low, 0, 127)), std::uint8_t(std::clamp(r.high, 0, 127))};
        for (auto [lo, hi] : velocities) z.layers.push_back(Layer{.vel = {lo, hi}});
        zones.push_back(std::move(z));
    }
    return zones;
}

}  // namespace quelvor
