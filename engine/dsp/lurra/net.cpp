#include "dsp/lurra/net.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>

#include "services/audio/resample.h"
#include "services/math/sgemm.h"

namespace quelvor::lurra {

namespace {

constexpr double k_rate = 22050.0;
constexpr std::size_t k_octaves = 9;
constexpr std::size_t k_cqt_bins = 324;
constexpr std::size_t k_pad_samples = 3840;  // 15 frames ahead of sample 0
constexpr std::array<int, 8> k_harmonic_shift = {-36, 0, 36, 57, 72, 84, 93, 101};

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

// Zeroth-order modified Bessel function, for the Kaiser window.
double bessel_i0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

void direct_conv(const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
                 std::size_t pf, float* out, std::vector<float>& unfold, std::vector<float>& product) {
    conv2d(l, in, width, stride, pt, pf, out, unfold, product);
}

}  // namespace

std::vector<float> cqt_kernel_table(bool imaginary) {
    std::vector<float> t(k_cqt_rows * k_cqt_taps, 0.0f);
    const double q = std::pow(2.0, 1.0 / 36.0) - 1.0;
    for (std::size_t r = 0; r < k_cqt_rows; ++r) {
        const double f = 27.5 * std::pow(2.0, 91.0 / 12.0 + r / 36.0);
        const auto n_r = static_cast<long>(std::floor(k_rate / (f * q))) + 1;
        const long half = (n_r + 1) / 2;
        std::array<double, k_cqt_taps> v{};
        double sum = 0.0;
        for (std::size_t k = 0; k < k_cqt_taps; ++k) {
            const long n = static_cast<long>(k) - 128 + half;
            if (n >= 0 && n < n_r) v[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / n_r);
            sum += v[k];
        }
        for (std::size_t k = 0; k < k_cqt_taps; ++k) {
            const double ph = 2.0 * std::numbers::pi * f * (static_cast<double>(k) - 128.0) / k_rate;
            t[r * k_cqt_taps + k] = static_cast<float>(v[k] / sum * (imaginary ? std::cos(ph) : std::sin(ph)));
        }
    }
    return t;
}

std::vector<float> lowpass_table() {
    // A Kaiser-windowed sinc, cut-off at a quarter of the rate, centred between taps 127 and 128.
    constexpr double beta = 7.8;
    std::vector<float> t(k_cqt_taps);
    for (std::size_t k = 0; k < k_cqt_taps; ++k) {
        const double x = static_cast<double>(k) - 127.5;
        const double sinc = std::sin(0.5 * std::numbers::pi * x) / (std::numbers::pi * x);
        const double r = x / 128.0;
        const double w = bessel_i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / bessel_i0(beta);
        t[k] = static_cast<float>(sinc * w);
    }
    return t;
}

std::vector<float> bin_scale_table() {
    std::vector<float> t(k_kept_bins);
    const double q = std::pow(2.0, 1.0 / 36.0) - 1.0;
    for (std::size_t b = 0; b < k_kept_bins; ++b) {
        const double g = 27.5 * std::pow(2.0, b / 36.0);
        t[b] = static_cast<float>(std::sqrt(std::ceil(k_rate / (g * q))));
    }
    return t;
}

ConvLayer read_conv_layer(std::span<const float> blob, std::size_t& offset, std::size_t out, std::size_t in,
                          std::size_t kh, std::size_t kw) {
    ConvLayer l;
    l.out_channels = out;
    l.in_channels = in;
    l.kernel_height = kh;
    l.kernel_width = kw;
    const std::size_t n = out * in * kh * kw;
    if (offset + n + out > blob.size()) {
        std::fputs("lurra weights\n", stderr);
        std::abort();
    }
    l.weights.assign(blob.begin() + offset, blob.begin() + offset + n);
    offset += n;
    l.biases.assign(blob.begin() + offset, blob.begin() + offset + out);
    offset += out;
    return l;
}

LurraWeights weights_from_blob(std::span<const float> blob) {
    LurraWeights w;
    auto take = [&](std::size_t from, std::size_t n) { return std::vector<float>(blob.begin() + from, blob.begin() + from + n); };
    if (blob.size() < 18999) {
        std::fputs("lurra weights\n", stderr);
        std::abort();
    }
    w.kernel_re = take(0, 9216);
    w.kernel_im = take(9216, 9216);
    w.lowpass = take(18432, 256);
    w.bin_scale = take(18688, 309);
    w.norm_scale = blob[18997];
    w.norm_shift = blob[18998];
    std::size_t offset = 18999;
    constexpr std::array<std::array<std::size_t, 4>, 6> shapes = {{
        {32, 8, 5, 5}, {8, 8, 3, 39}, {1, 8, 5, 5}, {32, 1, 7, 7}, {1, 32, 7, 3}, {1, 33, 3, 3}}};
    for (std::size_t i = 0; i < 6; ++i)
        w.layers[i] = read_conv_layer(blob, offset, shapes[i][0], shapes[i][1], shapes[i][2], shapes[i][3]);
    if (offset != k_blob_values || blob.size() != k_blob_values) {  // a build invariant
        std::fputs("lurra weights\n", stderr);
        std::abort();
    }
    return w;
}

const LurraWeights& load_lurra_weights() {
    static const LurraWeights* w = new LurraWeights(weights_from_blob(lurra_stand_in_blob()));
    return *w;
}

void conv2d(const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
            std::size_t pf, float* out, std::vector<float>& unfold, std::vector<float>& product) {
    const std::size_t ow = conv_out_width(l, width, stride, pf);
    const std::size_t kh = l.kernel_height, kw = l.kernel_width, ci = l.in_channels, co = l.out_channels;
    const std::size_t rows = ci * kh * kw;
    for (std::size_t t0 = 0; t0 < k_frames; t0 += 8) {
        const std::size_t nb = std::min<std::size_t>(8, k_frames - t0);
        const std::size_t cols = nb * ow;
        if (unfold.size() < rows * cols) unfold.resize(rows * cols);
        if (product.size() < co * cols) product.resize(co * cols);
        for (std::size_t i = 0; i < ci; ++i)
            for (std::size_t u = 0; u < kh; ++u)
                for (std::size_t v = 0; v < kw; ++v) {
                    float* row = unfold.data() + ((i * kh + u) * kw + v) * cols;
                    for (std::size_t tb = 0; tb < nb; ++tb) {
                        const long t = static_cast<long>(t0 + tb + u) - static_cast<long>(pt);
                        float* dst = row + tb * ow;
                        if (t < 0 || t >= static_cast<long>(k_frames)) {
                            std::fill_n(dst, ow, 0.0f);
                            continue;
                        }
                        const float* src = in + (i * k_frames + static_cast<std::size_t>(t)) * width;
                        for (std::size_t x = 0; x < ow; ++x) {
                            const long f = static_cast<long>(x * stride + v) - static_cast<long>(pf);
                            dst[x] = f < 0 || f >= static_cast<long>(width) ? 0.0f : src[f];
                        }
                    }
                }
        sgemm_rowmajor(co, cols, rows, l.weights.data(), unfold.data(), product.data());
        for (std::size_t c = 0; c < co; ++c)
            for (std::size_t tb = 0; tb < nb; ++tb) {
                float* dst = out + (c * k_frames + t0 + tb) * ow;
                const float* src = product.data() + c * cols + tb * ow;
                for (std::size_t x = 0; x < ow; ++x) dst[x] = src[x] + l.biases[c];
            }
    }
}

std::vector<float> lurra_front_end(const LurraWeights& w, std::span<const float> window) {
    std::vector<float> x(window.begin(), window.end()), next, padded;
    std::vector<float> re(k_frames * k_cqt_bins), im(k_frames * k_cqt_bins);
    std::vector<float> tre(k_cqt_taps * k_cqt_rows), tim(k_cqt_taps * k_cqt_rows);  // [tap][row]
    for (std::size_t r = 0; r < k_cqt_rows; ++r)
        for (std::size_t k = 0; k < k_cqt_taps; ++k) {
            tre[k * k_cqt_rows + r] = w.kernel_re[r * k_cqt_taps + k];
            tim[k * k_cqt_rows + r] = w.kernel_im[r * k_cqt_taps + k];
        }
    for (std::size_t o = 0; o < k_octaves; ++o) {
        const std::size_t len = x.size();
        padded.resize(len + 256);
        for (std::size_t i = 0; i < padded.size(); ++i) {
            long p = static_cast<long>(i) - 128;
            if (p < 0) p = -p;
            if (p > static_cast<long>(len) - 1) p = 2 * (static_cast<long>(len) - 1) - p;
            p = std::clamp<long>(p, 0, static_cast<long>(len) - 1);
            padded[i] = x[static_cast<std::size_t>(p)];
        }
        const std::size_t hop = 256u >> o;
        for (std::size_t f = 0; f < k_frames; ++f) {
            const float* s = padded.data() + f * hop;
            // Rows side by side, so the sum over taps runs in tap order for
            // every row at once.
            std::array<float, k_cqt_rows> a{}, b{};
            for (std::size_t k = 0; k < k_cqt_taps; ++k) {
                const float sk = s[k];
                const float* kr = tre.data() + k * k_cqt_rows;
                const float* ki = tim.data() + k * k_cqt_rows;
                for (std::size_t r = 0; r < k_cqt_rows; ++r) {
                    a[r] += sk * kr[r];
                    b[r] += sk * ki[r];
                }
            }
            const std::size_t bin = 36 * (8 - o);
            std::copy(a.begin(), a.end(), re.begin() + f * k_cqt_bins + bin);
            std::copy(b.begin(), b.end(), im.begin() + f * k_cqt_bins + bin);
        }
        if (o + 1 == k_octaves) break;
        // Decimate by two through the low-pass, 127 zeros each side.
        const std::size_t out_len = (len - 2) / 2 + 1;
        next.assign(out_len, 0.0f);
        for (std::size_t e = 0; e < out_len; ++e) {
            float acc = 0.0f;
            for (std::size_t k = 0; k < k_cqt_taps; ++k) {
                const long i = static_cast<long>(2 * e + k) - 127;
                if (i >= 0 && i < static_cast<long>(len)) acc += w.lowpass[k] * x[static_cast<std::size_t>(i)];
            }
            next[e] = acc;
        }
        x.swap(next);
    }
    std::vector<float> p(k_frames * k_kept_bins);
    for (std::size_t f = 0; f < k_frames; ++f)
        for (std::size_t q = 0; q < k_kept_bins; ++q) {
            const float s = w.bin_scale[q];
            const float a = s * re[f * k_cqt_bins + q + 15], b = s * im[f * k_cqt_bins + q + 15];
            p[f * k_kept_bins + q] = 10.0f * std::log10(a * a + b * b + 1e-10f);
        }
    const float lo = *std::min_element(p.begin(), p.end());
    for (float& v : p) v -= lo;
    const float hi = *std::max_element(p.begin(), p.end());
    for (float& v : p) v = hi != 0.0f ? v / hi * w.norm_scale + w.norm_shift : w.norm_shift;
    std::vector<float> stack(8 * k_frames * k_contour_bins, 0.0f);
    for (std::size_t h = 0; h < 8; ++h)
        for (std::size_t f = 0; f < k_frames; ++f)
            for (std::size_t j = 0; j < k_contour_bins; ++j) {
                const long q = static_cast<long>(j) + k_harmonic_shift[h];
                if (q >= 0 && q < static_cast<long>(k_kept_bins))
                    stack[(h * k_frames + f) * k_contour_bins + j] = p[f * k_kept_bins + static_cast<std::size_t>(q)];
            }
    return stack;
}

void lurra_layers(const LurraWeights& w, const std::vector<float>& stack, std::vector<float>& note,
                  std::vector<float>& onset, ConvFn conv) {
    std::vector<float> unfold, product;
    auto run = [&](const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
                   std::size_t pf, float* out) {
        if (conv) conv(l, in, width, stride, pt, pf, out);
        else direct_conv(l, in, width, stride, pt, pf, out, unfold, product);
    };
    const std::size_t plane = k_frames * k_contour_bins, keys = k_frames * k_keys;
    std::vector<float> s1(8 * plane), contour(plane), s3(32 * keys), all(33 * keys);
    note.assign(keys, 0.0f);
    onset.assign(keys, 0.0f);
    run(w.layers[1], stack.data(), k_contour_bins, 1, 1, 19, s1.data());
    for (float& v : s1) v = std::max(v, 0.0f);
    run(w.layers[2], s1.data(), k_contour_bins, 1, 2, 2, contour.data());
    for (float& v : contour) v = sigmoid(v);
    run(w.layers[3], contour.data(), k_contour_bins, 3, 3, 2, s3.data());
    for (float& v : s3) v = std::max(v, 0.0f);
    run(w.layers[4], s3.data(), k_keys, 1, 3, 1, note.data());
    for (float& v : note) v = sigmoid(v);
    std::copy(note.begin(), note.end(), all.begin());
    run(w.layers[0], stack.data(), k_contour_bins, 3, 2, 1, all.data() + keys);
    for (std::size_t i = keys; i < all.size(); ++i) all[i] = std::max(all[i], 0.0f);
    run(w.layers[5], all.data(), k_keys, 1, 1, 1, onset.data());
    for (float& v : onset) v = sigmoid(v);
}

std::vector<float> mix_to_mono_22050(const std::vector<std::vector<float>>& channels, double rate) {
    if (channels.empty() || channels[0].empty()) return {};
    std::size_t n = channels[0].size();
    for (const auto& c : channels) n = std::min(n, c.size());
    const float scale = 1.0f / static_cast<float>(channels.size());
    std::vector<float> mono(n);
    for (std::size_t i = 0; i < n; ++i) {
        float s = 0.0f;
        for (const auto& c : channels) s += c[i];
        mono[i] = scale * s;
    }
    AudioChannels out = resample_to_rate({std::move(mono)}, rate, k_rate);
    return std::move(out[0]);
}

std::optional<LurraActivations> run_lurra_network(std::span<const float> samples, std::size_t threads,
                                                  LurraProgress& progress, const LurraWeights* weights) {
    const std::size_t n = samples.size();
    std::vector<float> padded(k_pad_samples + n, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + k_pad_samples);
    const std::size_t windows = (padded.size() + k_window_step - 1) / k_window_step;
    progress.total.store(windows);
    progress.done.store(0);
    LurraActivations act;
    act.note.assign(windows * k_kept_frames * k_keys, 0.0f);
    act.onset.assign(windows * k_kept_frames * k_keys, 0.0f);
    const std::size_t workers = threads == 0 ? 1 : std::min(threads, std::max<std::size_t>(windows, 1));
    std::atomic<bool> stopped{false};
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        std::vector<float> window(k_window), note, onset;
        for (;;) {
            if (progress.cancel.load()) {
                stopped.store(true);
                return;
            }
            const std::size_t w = next.fetch_add(1);
            if (w >= windows) return;
            const std::size_t start = w * k_window_step;
            const std::size_t take = std::min(k_window, padded.size() - start);
            std::copy_n(padded.begin() + start, take, window.begin());
            std::fill(window.begin() + take, window.end(), 0.0f);
            const LurraWeights& wt = weights ? *weights : load_lurra_weights();
            lurra_layers(wt, lurra_front_end(wt, window), note, onset);
            const std::size_t at = w * k_kept_frames * k_keys, from = k_first_kept * k_keys;
            std::copy_n(note.begin() + from, k_kept_frames * k_keys, act.note.begin() + at);
            std::copy_n(onset.begin() + from, k_kept_frames * k_keys, act.onset.begin() + at);
            progress.done.fetch_add(1);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    if (stopped.load()) return std::nullopt;
    const auto frames = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(static_cast<double>(n) / k_window_step * k_kept_frames), windows * k_kept_frames);
    act.note.resize(frames * k_keys);
    act.onset.resize(frames * k_keys);
    act.frames = frames;
    return act;
}

}  // namespace quelvor::lurra
