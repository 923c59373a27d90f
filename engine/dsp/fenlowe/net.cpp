/*
 * Turns one chunk of the spectra into four mask planes. network_masks wraps the path for the split
 * driver: chunk_features builds a two-plane input, and split_network takes it down the encoder,
 * through the dilated middle blocks and back up, joining in the skips it stored on the way, before
 * a softmax across the four classes. Each convolution becomes a matrix product followed by a bias.
 * Layers look their weights up by name and dereference the result at once, so the model must
 * already have passed its load checks.
 */
#include "dsp/fenlowe/net.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quelvor::fenlowe {

// Computes 0.5 * x * (1 + erf(x / sqrt 2)), with erf taken from a fitted polynomial in u, which
// stays between 0 and 1. For x = 1, z is 0.7071 and u is 0.7388; erf comes out near 0.6827 and the
// result near 0.8413.
float gelu(float x) noexcept {
    const double z = static_cast<double>(x) * 0.7071067811865476;
    const double u = 1.0 / (1.0 + 0.5 * std::fabs(z));
    const double r =
        u * std::exp(-z * z - 1.26551223 +
                     u * (1.00002368 +
                          u * (0.37409196 +
                               u * (0.09678418 +
                                    u * (-0.18628806 +
                                         u * (0.27886807 +
                                              u * (-1.13520398 + u * (1.48851587 + u * (-0.82215223 + u * 0.17087277)))))))));
    // The fit gives 1 - erf for |z|. As erf is odd, a negative z takes the mirrored value.
    const double erf = z >= 0 ? 1.0 - r : r - 1.0;
    return static_cast<float>(0.5 * static_cast<double>(x) * (1.0 + erf));
}

// Needs at least one spectrum with at least one frame, since the frame count of the first is used
// as a divisor. The others are read at the same frame numbers.
Tensor chunk_features(const std::vector<Spectrum>& spectra, std::size_t start) {
    Tensor t(2, k_mask_bins, k_chunk);
    const std::size_t T = spectra[0].frames;
    const float nch = static_cast<float>(spectra.size());
    double sum = 0.0;
    for (std::size_t j = 0; j < k_chunk; ++j) {
        // Frames past the end wrap to the beginning: with 300 frames and start 200, j = 100 reads
        // frame 0. A short song repeats until the chunk is full.
        const std::size_t f = (start + j) % T;
        for (std::size_t b = 0; b < k_mask_bins; ++b) {
            std::complex<float> mid{};
            // Channels are averaged as complex values before the magnitude is taken, so sound in
            // opposite phase cancels.
            for (const auto& s : spectra) mid += s.frame(f)[b];
            mid /= nch;
            const float mag = std::sqrt(mid.real() * mid.real() + mid.imag() * mid.imag());
            t.at(0, b, j) = mag;
            sum += mag;
        }
    }
    // 262144 is 1024 * 256, the number of magnitudes summed. Dividing by their mean makes the
    // input independent of loudness, and the small constant keeps the scale finite in silence.
    const float s = 1.0f / (static_cast<float>(sum / 262144.0) + 0.000001f);
    // The power compresses the range: ten times the mean becomes about 2, and 0 stays 0.
    for (std::size_t i = 0; i < k_mask_bins * k_chunk; ++i) t.v[i] = std::pow(std::max(t.v[i] * s, 0.0f), 0.3f);
    for (std::size_t b = 0; b < k_mask_bins; ++b) {
        // A convolution treats all rows alike, so this plane, from -1 at the lowest bin to 1 at
        // the highest, tells the network where in frequency it is.
        const float ramp = 2.0f * static_cast<float>(b) / 1023.0f - 1.0f;
        std::fill_n(&t.at(1, b, 0), k_chunk, ramp);
    }
    return t;
}

namespace {

const ModelTensor& tensor(const SplitModel& m, const std::string& name) { return *model_tensor(m, name); }

void add_bias(Tensor& out, const ModelTensor& bias) {
    const std::size_t plane = out.h * out.w;
    for (std::size_t o = 0; o < out.c; ++o)
        for (std::size_t i = 0; i < plane; ++i) out.v[o * plane + i] += bias.values[o];
}

}  // namespace

// The buffer gets one row for each input channel and kernel tap, and one column for each output
// position. That is the order of the weights, so one product does the whole convolution.
Tensor conv3x3(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t d) {
    const ModelTensor& W = tensor(m, name + ".weight");
    const std::size_t cout = W.shape[0], cin = x.c, H = x.h, Wd = x.w, K = cin * 9;
    Tensor out(cout, H, Wd);
    const std::size_t per_row = Wd * K;
    // Rows are handled in bands to hold the buffer near 4 million floats. With 8 channels and
    // width 256, K is 72 and a row takes 18432, so a band has 217 rows and 1024 rows need five
    // passes. A row above the limit is still done alone.
    const std::size_t band = per_row > 4000000 ? 1 : std::max<std::size_t>(1, std::min(4000000 / per_row, H));
    std::vector<float> unfold(K * band * Wd), prod(cout * band * Wd);
    for (std::size_t y0 = 0; y0 < H; y0 += band) {
        // The last band may be shorter. The column count follows it, so the matrix stays tightly
        // packed.
        const std::size_t rows = std::min(band, H - y0), cols = rows * Wd;
        for (std::size_t c = 0; c < cin; ++c)
            for (std::size_t ky = 0; ky < 3; ++ky)
                for (std::size_t kx = 0; kx < 3; ++kx) {
                    float* dst = unfold.data() + (c * 9 + ky * 3 + kx) * cols;
                    for (std::size_t r = 0; r < rows; ++r) {
                        // The row is counted in the whole input, so a tap at the edge of a band
                        // reads the real neighbour and the bands join without a seam. Signed
                        // arithmetic is needed because it can be -1.
                        const std::ptrdiff_t yy = static_cast<std::ptrdiff_t>(y0 + r) + static_cast<std::ptrdiff_t>(ky) - 1;
                        for (std::size_t t = 0; t < Wd; ++t) {
                            const std::ptrdiff_t tt = static_cast<std::ptrdiff_t>(t) +
                                                      (static_cast<std::ptrdiff_t>(kx) - 1) * static_cast<std::ptrdiff_t>(d);
                            const bool inside = yy >= 0 && yy < static_cast<std::ptrdiff_t>(H) && tt >= 0 &&
                                                tt < static_cast<std::ptrdiff_t>(Wd);
                            dst[r * Wd + t] = inside ? x.at(c, static_cast<std::size_t>(yy), static_cast<std::size_t>(tt)) : 0.0f;
                        }
                    }
                }
        sgemm_rowmajor(cout, cols, K, W.values.data(), unfold.data(), prod.data());
        for (std::size_t o = 0; o < cout; ++o) std::copy_n(prod.data() + o * cols, cols, &out.at(o, y0, 0));
    }
    add_bias(out, tensor(m, name + ".bias"));
    return out;
}

namespace {

Tensor conv_strided(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t f, std::size_t t) {
    const ModelTensor& W = tensor(m, name + ".weight");
    const std::size_t cout = W.shape[0], H2 = x.h / f, W2 = x.w / t, K = x.c * f * t;
    std::vector<float> patches(K * H2 * W2);
    for (std::size_t c = 0; c < x.c; ++c)
        for (std::size_t a = 0; a < f; ++a)
            for (std::size_t e = 0; e < t; ++e) {
                // Kernel and stride are equal, so patches do not overlap and the buffer is no
                // larger than the input. The row index follows the weight order: channel, kernel
                // row, kernel column.
                float* dst = patches.data() + (c * f * t + a * t + e) * H2 * W2;
                for (std::size_t y = 0; y < H2; ++y)
                    for (std::size_t u = 0; u < W2; ++u) dst[y * W2 + u] = x.at(c, y * f + a, u * t + e);
            }
    Tensor out(cout, H2, W2);
    sgemm_rowmajor(cout, H2 * W2, K, W.values.data(), patches.data(), out.v.data());
    add_bias(out, tensor(m, name + ".bias"));
    return out;
}

// Each value is repeated f times down and t times across.
Tensor upsample(const Tensor& x, std::size_t f, std::size_t t) {
    Tensor out(x.c, x.h * f, x.w * t);
    for (std::size_t c = 0; c < x.c; ++c)
        for (std::size_t y = 0; y < out.h; ++y)
            for (std::size_t u = 0; u < out.w; ++u) out.at(c, y, u) = x.at(c, y / f, u / t);
    return out;
}

// Plain copies work because the channel is the outermost index. Both inputs must have the same
// height and width.
Tensor join(const Tensor& a, const Tensor& b) {
    Tensor out(a.c + b.c, a.h, a.w);
    std::copy(a.v.begin(), a.v.end(), out.v.begin());
    std::copy(b.v.begin(), b.v.end(), out.v.begin() + static_cast<std::ptrdiff_t>(a.v.size()));
    return out;
}

}  // namespace

// The tensor is already a matrix of channels by positions, so it goes into the product without
// unfolding.
Tensor conv1x1(const SplitModel& m, const Tensor& x, const std::string& name) {
    const ModelTensor& W = tensor(m, name + ".weight");
    const std::size_t cout = W.shape[0];
    Tensor out(cout, x.h, x.w);
    sgemm_rowmajor(cout, x.h * x.w, x.c, W.values.data(), x.v.data(), out.v.data());
    add_bias(out, tensor(m, name + ".bias"));
    return out;
}

void group_norm(const SplitModel& m, Tensor& x, const std::string& name) {
    const ModelTensor& gamma = tensor(m, name + ".weight");
    const ModelTensor& beta = tensor(m, name + ".bias");
    // 8 channels make 2 groups, 16 make 4, and 32 or more make 8. There must be at least 4
    // channels, and the groups must divide them evenly for each channel to be normalised.
    const std::size_t groups = std::min<std::size_t>(x.c / 4, 8), per = x.c / groups, plane = x.h * x.w;
    for (std::size_t g = 0; g < groups; ++g) {
        const float* p = x.v.data() + g * per * plane;
        const std::size_t n = per * plane;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) sum += p[i];
        const double mean = sum / static_cast<double>(n);
        double var = 0.0;
        for (std::size_t i = 0; i < n; ++i) var += (p[i] - mean) * (p[i] - mean);
        var /= static_cast<double>(n);
        // The constant keeps the factor finite when a group holds a single repeated value.
        const double inv = 1.0 / std::sqrt(var + 0.00001);
        for (std::size_t c = g * per; c < (g + 1) * per; ++c) {
            // Scaling and shifting are folded into one multiply and add: gamma * (q - mean) * inv
            // + beta. The mean and variance are complete by now, so the values can be overwritten
            // in place.
            const float a = static_cast<float>(gamma.values[c] * inv);
            const float b = static_cast<float>(beta.values[c] - gamma.values[c] * mean * inv);
            float* q = x.v.data() + c * plane;
            for (std::size_t i = 0; i < plane; ++i) q[i] = q[i] * a + b;
        }
    }
}

// The input is added after the second norm and before the last activation. The block's weights
// must keep the channel count, or the two sides of the sum would not line up.
Tensor res_block(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t d) {
    Tensor h = conv3x3(m, x, name + ".c1", d);
    group_norm(m, h, name + ".n1");
    for (float& v : h.v) v = gelu(v);
    h = conv3x3(m, h, name + ".c2", d);
    group_norm(m, h, name + ".n2");
    const std::size_t n = std::min(h.v.size(), x.v.size());
    for (std::size_t i = 0; i < n; ++i) h.v[i] += x.v[i];
    for (float& v : h.v) v = gelu(v);
    return h;
}

Tensor split_network(const SplitModel& m, const Tensor& input) {
    const std::size_t L = m.ch.size();
    Tensor x = conv3x3(m, input, "inp", 1);
    std::vector<Tensor> skips;
    for (std::size_t i = 0; i < L; ++i) {
        x = res_block(m, x, "enc." + std::to_string(i), 1);
        // The deepest level has no step down and no skip, so L levels leave L - 1 skips.
        if (i + 1 < L) {
            skips.push_back(x);
            x = conv_strided(m, x, "down." + std::to_string(i), m.down[i].first, m.down[i].second);
        }
    }
    for (std::size_t j = 0; j < m.mid_dil.size(); ++j)
        x = res_block(m, x, "mid." + std::to_string(j), static_cast<std::size_t>(m.mid_dil[j]));
    // The unsigned counter is tested before it is lowered, so the body sees L - 2 down to 0 and
    // does not run for one level. L must be at least 1.
    for (std::size_t k = L - 1; k-- > 0;) {
        const std::string i = std::to_string(k);
        x = conv1x1(m, x, "up." + i);
        // Undoes the step down of the same level, so the result matches the skip when the strides
        // divide its size evenly.
        x = upsample(x, m.down[k].first, m.down[k].second);
        x = join(x, skips[k]);
        x = conv1x1(m, x, "fuse." + i);
        x = res_block(m, x, "dec." + i, 1);
    }
    Tensor out = conv1x1(m, x, "out");
    const std::size_t plane = out.h * out.w;
    for (std::size_t p = 0; p < plane; ++p) {
        // Subtracting the largest logit keeps exp at or below 1, where exp(100) would overflow a
        // float. Logits 100, 98, 98, 98 become 1 and three times 0.135, so the first mask is
        // 0.711.
        float hi = std::numeric_limits<float>::lowest();
        for (std::size_t k = 0; k < 4; ++k)
            if (!std::isnan(out.v[k * plane + p])) hi = std::max(hi, out.v[k * plane + p]);
        float e[4], sum = 0.0f;
        for (std::size_t k = 0; k < 4; ++k) sum += e[k] = std::exp(out.v[k * plane + p] - hi);
        for (std::size_t k = 0; k < 4; ++k) out.v[k * plane + p] = e[k] / sum;
    }
    return out;
}

ChunkMaskFn network_masks(ModelRef model) {
    // The closure holds its own reference, so the model lives as long as the mask function does.
    return [model](const std::vector<Spectrum>& spectra, std::size_t start) -> Result<std::vector<float>> {
        Tensor masks = split_network(*model, chunk_features(spectra, start));
        return std::move(masks.v);
    };
}

}  // namespace quelvor::fenlowe
