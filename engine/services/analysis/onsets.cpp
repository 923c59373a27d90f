/*
 * Finds the starts of sounds in a mono signal and measures single notes from a pitch track.
 * detect_onsets computes the spectral flux, scales it to its peak, picks local maxima that stand
 * out from their surroundings, and has place_onset refine each one in the waveform.
 * measure_note_segment is independent of that path: it smooths the pitches of a segment and
 * describes the note by its median, its slow drift and its fast wobble.
 */
#include "services/analysis/onsets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "services/fft/fft.h"

namespace quelvor {
namespace {

constexpr std::size_t k_frame = 1024;
constexpr std::size_t k_hop = 256;
constexpr std::size_t k_bins = k_frame / 2 + 1;
constexpr std::size_t k_grid = 32;

// Log-compressed magnitudes of each frame, turned into positive spectral flux.
std::vector<float> spectral_flux(std::span<const float> x, std::size_t frames) {
    RealFft fft(k_frame);
    std::array<float, k_frame> window, windowed;
    fill_periodic_hann(window);
    std::vector<Complex> spectrum(k_bins);
    std::vector<float> previous(k_bins), current(k_bins);
    std::vector<float> flux(frames, 0.0f);
    for (std::size_t k = 0; k < frames; ++k) {
        // Reads k_frame samples without a check, so the caller must pass a frame count that fits
        // the signal.
        const float* frame = x.data() + k * k_hop;
        for (std::size_t i = 0; i < k_frame; ++i) windowed[i] = frame[i] * window[i];
        fft.forward(windowed, spectrum);
        for (std::size_t b = 0; b < k_bins; ++b) current[b] = std::log(1.0f + 100.0f * std::abs(spectrum[b]));
        // The first frame has nothing to compare with and keeps a flux of 0.
        if (k > 0) {
            float sum = 0.0f;
            // Only rises count, so a decaying sound adds nothing. Bin 0 is left out, which keeps
            // DC from adding to the flux.
            for (std::size_t b = 1; b < k_bins; ++b) sum += std::max(0.0f, current[b] - previous[b]);
            flux[k] = sum;
        }
        // The buffers trade places instead of being copied; the old values left in current are
        // overwritten by the next frame.
        std::swap(previous, current);
    }
    return flux;
}

// The start of the 32-sample block where the differentiated signal's energy
// rises most, in the 1280 samples before the end of frame j.
std::uint64_t place_onset(std::span<const float> x, std::size_t j) {
    std::size_t e = std::min(k_hop * j + k_frame, x.size());
    // The start is at least 1 because the difference below reads x[i - 1].
    std::size_t s = e > 1280 ? std::max<std::size_t>(e - 1280, 1) : 1;
    if (s + k_grid > e) return s;
    std::size_t best = s;
    float best_rise = 0.0f;
    float previous = 0.0f;
    for (std::size_t b = s; b + k_grid <= e; b += k_grid) {
        float energy = 0.0f;
        for (std::size_t i = b; i < b + k_grid; ++i) {
            float d = x[i] - x[i - 1];
            energy += d * d;
        }
        float rise = energy - previous;
        // The first block is compared with 0, so its whole energy counts as a rise. Energies 5, 6,
        // 12 give rises 5, 1, 6 and pick the third block; on a tie the earlier one stays.
        if (rise > best_rise) best_rise = rise, best = b;
        previous = energy;
    }
    return best;
}

}  // namespace

std::vector<std::uint64_t> detect_onsets(std::span<const float> x, float rate) {
    std::vector<std::uint64_t> onsets;
    if (x.size() < k_frame) return onsets;
    std::size_t frames = (x.size() - k_frame) / k_hop + 1;
    if (frames < 4) return onsets;

    std::vector<float> flux = spectral_flux(x, frames);
    float top = 0.0f;
    for (float f : flux)
        if (f > top) top = f;
    // The lower limit avoids dividing by zero on silence, where the flux stays 0 and never passes
    // the 0.04 offset below.
    float norm = std::max(top, 1e-6f);
    for (float& f : flux) f /= norm;

    float gap_samples = rate * 0.06f;
    // The smallest distance between onsets in whole frames: at 48000 Hz, 2880 samples make 11
    // frames. A NaN, negative or huge rate gives 0 before the cast and then 1.
    std::size_t gap = gap_samples > 0.0f && gap_samples < 1e15f ? static_cast<std::size_t>(gap_samples) / k_hop : 0;
    gap = std::max<std::size_t>(gap, 1);

    std::optional<std::size_t> last;
    // The first and last frames are left out because both neighbours are read.
    for (std::size_t j = 1; j + 1 < frames; ++j) {
        std::size_t from = j >= 12 ? j - 12 : 0;
        std::size_t to = std::min(j + 12, frames);
        float mean = 0.0f;
        for (std::size_t i = from; i < to; ++i) mean += flux[i];
        mean /= static_cast<float>(to - from);
        // The mean covers up to 24 frames, clipped at the ends. With a mean of 0.1 the flux must
        // exceed 0.19.
        if (!(flux[j] > 1.5f * mean + 0.04f)) continue;
        // The uneven comparisons pick the last frame of a flat top, so a plateau yields one peak.
        if (!(flux[j] >= flux[j - 1] && flux[j] > flux[j + 1])) continue;
        // A peak that comes too soon is dropped even if it is stronger, and last stays at the
        // accepted one.
        if (last && j - *last < gap) continue;
        last = j;
        onsets.push_back(place_onset(x, j));
    }
    return onsets;
}

void measure_note_segment(const NoteMeasureContext& context, std::optional<NoteSegment> segment,
                          std::vector<NoteMeasure>& out) {
    if (!segment) return;
    std::uint64_t first = segment->first_frame;
    std::vector<float> pitches = std::move(segment->pitches);
    segment.reset();
    std::size_t n = pitches.size();
    if (n == 0 || n < context.min_frames) return;
    std::uint64_t hop = std::max<std::uint32_t>(context.hop, 1);

    // Trims a sixth of the frames from each end, at most 8: 30 frames lose 5 per side and 60 lose
    // 8. At least two thirds remain, so middle is never empty.
    std::size_t t = std::min<std::size_t>(n / 6, 8);
    std::vector<float> middle(pitches.begin() + static_cast<std::ptrdiff_t>(t),
                              pitches.end() - static_cast<std::ptrdiff_t>(t));
    std::sort(middle.begin(), middle.end());
    float pitch = middle[middle.size() / 2];

    float span_samples = context.sample_rate * 0.18f;
    std::uint64_t whole = span_samples > 0.0f && span_samples < 1e15f ? static_cast<std::uint64_t>(span_samples) : 0;
    // Half the smoothing window in frames. At 48000 Hz with a hop of 256, 8640 samples are 33
    // frames and h is 16, so a full window is 33 frames wide.
    std::size_t h = static_cast<std::size_t>(whole / hop / 2);

    // Running sums let each window mean come from one subtraction, whatever the window's width.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + pitches[i];
    std::vector<double> average(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t from = i >= h ? i - h : 0;
        std::size_t to = std::min(i + h + 1, n);
        average[i] = (prefix[to] - prefix[from]) / static_cast<double>(to - from);
    }

    // Starting from infinities means that if every average is NaN, hi stays below lo and the drift
    // is 0.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = t; i < n - t; ++i) {
        if (std::isnan(average[i])) continue;
        lo = std::min(lo, average[i]);
        hi = std::max(hi, average[i]);
    }
    double drift = hi >= lo ? std::max(0.0, hi - lo) * 100.0 : 0.0;

    double squares = 0.0;
    // Unlike the drift, the wobble takes in the trimmed ends as well.
    for (std::size_t i = 0; i < n; ++i) {
        double d = pitches[i] - average[i];
        squares += d * d;
    }
    double wobble = std::sqrt(squares / static_cast<double>(n)) * 100.0;

    double rounded = std::round(static_cast<double>(pitch));
    // The limits are tested before the cast, since converting NaN or an out-of-range double to an
    // integer is undefined.
    std::int32_t note = std::isnan(rounded) ? 0
                        : rounded >= 2147483647.0 ? std::numeric_limits<std::int32_t>::max()
                        : rounded <= -2147483648.0 ? std::numeric_limits<std::int32_t>::min()
                                                  : static_cast<std::int32_t>(rounded);
    NoteMeasure m;
    m.start_sample = first * hop;
    m.end_sample = (first + n) * hop;
    m.start_frame = first;
    m.end_frame = first + n;
    m.note = note;
    m.pitch = pitch;
    // A pitch of 60.25 gives note 60 and 25 cents; 60.5 rounds up to 61 and gives -50.
    m.cents = (pitch - static_cast<float>(note)) * 100.0f;
    m.drift_cents = static_cast<float>(drift);
    m.wobble_cents = static_cast<float>(wobble);
    out.push_back(m);
}

}  // namespace quelvor
