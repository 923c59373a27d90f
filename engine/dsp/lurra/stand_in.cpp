// The stand-in weights: no trained values are shipped, so the six layers hold
// a hand-designed pitch-and-onset detector in the network's own shapes.
//
// Everything works on spectral peaks in the normalised log power: a peak's
// height over the bins 3 and 6 away (one and two semitones). A flat floor of
// leakage gives no height, and the height of a steady tone's peak grows as
// the constant-Q window fills with it: it reaches about 0.12 when the window
// centre passes the note's start, at any pitch, which is what times the notes.
// (Notes below F2 shorter than about 0.25 s never fill their 0.5-0.8 s
// windows that far: they come out late or not at all.)
//  - Step 1: for each side of the bin, the harmonic sum of those heights (the
//    fundamental's, plus a little of the harmonics'), and the peaks that make
//    a bin a partial rather than a note: the sub-octave's peak (an octave
//    above a played note) and a stronger neighbour where a harmonic tone's
//    partials sit close (the 4th partial above the 3rd, the 4th below the 5th,
//    the 6th below the 7th).
//  - Steps 2-4: a steep threshold of both sides' sums (each saturated, so
//    both must pass), less those, into the contour; then at least two of the
//    bins 3k - 1 .. 3k + 1 as key k.
//  - Steps 5-6: the positive time difference of the fundamental plus the
//    rising edge of the note plane as the onset.
// Deterministic; no random values.
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "dsp/lurra/net.h"

namespace quelvor::lurra {

namespace {

// A side's height that starts to count, and how much more saturates it.
constexpr float k_peak_floor = 0.06f;
constexpr float k_peak_span = 0.05f;
// Harmonics 2..7 in the sum, against 1 for the fundamental.
constexpr float k_harmonic_weight[8] = {0.0f, 1.0f, 0.03f, 0.024f, 0.018f, 0.015f, 0.012f, 0.009f};
// A sub-octave peak above this marks the bin as its octave.
constexpr float k_sub_octave_floor = 0.06f;
// A neighbour peak counts against the bin once it reaches this share of the
// bin's own height over the bins 6 away.
constexpr float k_neighbour_share = 0.6f;

struct Shape {
    std::size_t out, in, kh, kw;
    std::size_t size() const { return out * in * kh * kw + out; }
    std::size_t at(std::size_t o, std::size_t i, std::size_t u, std::size_t v) const {
        return ((o * in + i) * kh + u) * kw + v;
    }
    std::size_t bias(std::size_t o) const { return out * in * kh * kw + o; }
};

}  // namespace

std::vector<float> lurra_stand_in_blob() {
    std::vector<float> blob;
    blob.reserve(k_blob_values);
    for (bool im : {false, true}) {
        std::vector<float> k = cqt_kernel_table(im);
        blob.insert(blob.end(), k.begin(), k.end());
    }
    std::vector<float> lp = lowpass_table(), bs = bin_scale_table();
    blob.insert(blob.end(), lp.begin(), lp.end());
    blob.insert(blob.end(), bs.begin(), bs.end());
    blob.push_back(1.0f);  // normalisation to 0..1
    blob.push_back(0.0f);

    auto layer = [&](Shape s, auto fill) {
        std::vector<float> v(s.size(), 0.0f);
        fill(s, v);
        blob.insert(blob.end(), v.begin(), v.end());
    };
    // Layer 1 (step 5): rise of the fundamental plane at each key centre.
    layer({32, 8, 5, 5}, [](Shape s, std::vector<float>& v) {
        v[s.at(0, 1, 2, 1)] = 4.0f;
        v[s.at(0, 1, 1, 1)] = -4.0f;
        v[s.bias(0)] = -0.2f;
    });
    // Layer 2 (step 1), centre time row and centre column 19 = the bin.
    // Channels 0-3: the lower and upper side's harmonic sum, each once from
    // its floor and once from floor + span (their difference saturates).
    // Channel 4: the sub-octave's peak. Channels 5-7: the neighbours.
    layer({8, 8, 3, 39}, [](Shape s, std::vector<float>& v) {
        // Height of the peak at `at` over the mean of the bins `reach` away on
        // each side, times `gain`, added into output channel `out`.
        auto peak = [&](std::size_t out, std::size_t plane, int at, std::initializer_list<int> reach, float gain) {
            v[s.at(out, plane, 1, static_cast<std::size_t>(19 + at))] += gain;
            const float share = gain / (2.0f * static_cast<float>(reach.size()));
            for (int d : reach) {
                v[s.at(out, plane, 1, static_cast<std::size_t>(19 + at - d))] -= share;
                v[s.at(out, plane, 1, static_cast<std::size_t>(19 + at + d))] -= share;
            }
        };
        for (std::size_t side = 0; side < 2; ++side) {
            const int sign = side == 0 ? -1 : 1;
            for (std::size_t c = 0; c < 2; ++c) {
                const std::size_t out = side * 2 + c;
                for (std::size_t h = 1; h < 8; ++h) {
                    const float w = k_harmonic_weight[h];
                    v[s.at(out, h, 1, 19)] += w;
                    v[s.at(out, h, 1, static_cast<std::size_t>(19 + sign * 3))] -= 0.5f * w;
                    v[s.at(out, h, 1, static_cast<std::size_t>(19 + sign * 6))] -= 0.5f * w;
                }
                v[s.bias(out)] = -k_peak_floor - (c == 1 ? k_peak_span : 0.0f);
            }
        }
        peak(4, 0, 0, {3, 6}, 1.0f);
        v[s.bias(4)] = -k_sub_octave_floor;
        std::size_t ch = 5;
        for (int d : {15, -12, -8}) {
            peak(ch, 1, d, {4}, 1.0f);
            peak(ch, 1, 0, {6}, -k_neighbour_share);
            ++ch;
        }
    });
    // Layer 3 (step 2): the contour. Both sides saturated give +20 against a
    // bias of -15, so each side must pass its floor by 3/4 of the span; the
    // sub-octave and a neighbour take that away.
    layer({1, 8, 5, 5}, [](Shape s, std::vector<float>& v) {
        const float gain = 10.0f / k_peak_span;
        for (std::size_t c = 0; c < 4; ++c) v[s.at(0, c, 2, 2)] = c % 2 == 0 ? gain : -gain;
        v[s.at(0, 4, 2, 2)] = -200.0f;
        for (std::size_t c = 5; c < 8; ++c) v[s.at(0, c, 2, 2)] = -400.0f;
        v[s.bias(0)] = -15.0f;
    });
    // Layer 4 (step 3): bins 3k - 1, 3k and 3k + 1 of the contour for key k.
    layer({32, 1, 7, 7}, [](Shape s, std::vector<float>& v) {
        for (std::size_t c = 1; c <= 3; ++c) v[s.at(0, 0, 3, c)] = 1.0f;
        v[s.bias(0)] = -0.5f;
    });
    // Layer 5 (step 4): the note, once two of the three bins are in the
    // contour (one alone is a flicker between partials).
    layer({1, 32, 7, 3}, [](Shape s, std::vector<float>& v) {
        v[s.at(0, 0, 3, 1)] = 12.0f;
        v[s.bias(0)] = -12.0f;
    });
    // Layer 6 (step 6): the onset from the rise and the note's rising edge.
    layer({1, 33, 3, 3}, [](Shape s, std::vector<float>& v) {
        v[s.at(0, 0, 1, 1)] = 6.0f;
        v[s.at(0, 0, 0, 1)] = -6.0f;
        v[s.at(0, 1, 1, 1)] = 3.0f;
        v[s.bias(0)] = -3.0f;
    });
    return blob;
}

}  // namespace quelvor::lurra
