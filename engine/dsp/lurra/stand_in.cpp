// The stand-in weights: no trained values are shipped, so the six layers hold
// a hand-designed pitch-and-onset detector in the network's own shapes.
//  - Step 1: a weighted harmonic sum at each bin minus the sub-octave plane,
//    which keeps an octave above the played note from lighting up.
//  - Steps 2-4: a threshold of that sum into the contour, then the three bins
//    3k - 1 .. 3k + 1 around each key's centre as its note.
//  - Steps 5-6: the positive time difference of the fundamental plus the
//    rising edge of the note plane as the onset.
// Deterministic; no random values.
#include "dsp/lurra/net.h"

namespace quelvor::lurra {

namespace {

// The contrast sum a bin needs to count as sounding.
constexpr float k_contour_threshold = 0.45f;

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
    // Layer 2 (step 1): harmonic sum minus the sub-octave plane, at the centre tap.
    layer({8, 8, 3, 39}, [](Shape s, std::vector<float>& v) {
        constexpr float harmonic[8] = {-1.0f, 1.0f, 0.5f, 0.35f, 0.25f, 0.2f, 0.15f, 0.12f};
        for (std::size_t h = 0; h < 8; ++h) {
            v[s.at(0, h, 1, 19)] = harmonic[h];
            if (h == 0) continue;
            // Less the mean of the bins 6 to 18 away on each side: a flat floor
            // of leakage and noise sums to nothing.
            for (std::size_t d = 6; d <= 18; ++d) {
                v[s.at(0, h, 1, 19 - d)] = -harmonic[h] / 26.0f;
                v[s.at(0, h, 1, 19 + d)] = -harmonic[h] / 26.0f;
            }
        }
    });
    // Layer 3 (step 2): the contour, a steep threshold of the sum.
    layer({1, 8, 5, 5}, [](Shape s, std::vector<float>& v) {
        v[s.at(0, 0, 2, 2)] = 20.0f;
        v[s.bias(0)] = -20.0f * k_contour_threshold;
    });
    // Layer 4 (step 3): bins 3k - 1, 3k and 3k + 1 of the contour for key k.
    layer({32, 1, 7, 7}, [](Shape s, std::vector<float>& v) {
        for (std::size_t c = 1; c <= 3; ++c) v[s.at(0, 0, 3, c)] = 1.0f;
        v[s.bias(0)] = -0.5f;
    });
    // Layer 5 (step 4): the note.
    layer({1, 32, 7, 3}, [](Shape s, std::vector<float>& v) {
        v[s.at(0, 0, 3, 1)] = 12.0f;
        v[s.bias(0)] = -6.0f;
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
