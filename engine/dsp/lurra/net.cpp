/*
 * Turns 22050 Hz mono audio into note and onset activations, one overlapping window at a time.
 * run_lurra_network pads the samples, hands out window numbers through an atomic counter and gives
 * each worker its own scratch. For each window lurra_front_end must run first, because it fills
 * the harmonic stack that lurra_layers then reads. The weights come from an embedded blob that is
 * cut up in a fixed order, with the front end's tables ahead of the layers. Workers share those
 * weights read-only and write to separate parts of the result, so the output needs no lock.
 */
#include "dsp/lurra/net.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string_view>
#include <thread>

#include "services/audio/resample.h"
#include "services/math/sgemm.h"

namespace quelvor {
// The weight blob the build embeds (weights.cmake).
std::string_view lurra_weight_blob();
}  // namespace quelvor

namespace quelvor::lurra {

namespace {

constexpr double k_rate = 22050.0;
constexpr std::size_t k_octaves = 9;
constexpr std::size_t k_cqt_bins = 324;
constexpr std::size_t k_pad_samples = 3840;  // 15 frames ahead of sample 0
// Offsets in bins, 36 to the octave, that line up the multiples 0.5, 1, 2, 3, 4, 5, 6 and 7 of a
// frequency. For the third harmonic, 36 * log2(3) = 57.06 gives 57.
constexpr std::array<int, 8> k_harmonic_shift = {-36, 0, 36, 57, 72, 84, 93, 101};

// For strongly negative x the exponential overflows to infinity and the quotient becomes 0, which
// is the correct limit.
float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

}  // namespace

// Builds the kernels of the top octave only, 36 rows from about 5274 Hz up to 10347 Hz. Lower
// octaves reuse them on decimated signals. The two parts are sine and cosine of the same phase,
// and since the front end only uses the sum of their squares, it doesn't matter which one is
// called real.
std::vector<float> cqt_kernel_table(bool imaginary) {
    std::vector<float> t(k_cqt_rows * k_cqt_taps, 0.0f);
    const double q = std::pow(2.0, 1.0 / 36.0) - 1.0;
    for (std::size_t r = 0; r < k_cqt_rows; ++r) {
        const double f = 27.5 * std::pow(2.0, 91.0 / 12.0 + r / 36.0);
        // The window length falls as the frequency rises, so each row spans about the same number
        // of periods: row 0 gets 216 samples, row 35 gets 110. Both fit in the 256 taps.
        const auto n_r = static_cast<long>(std::floor(k_rate / (f * q))) + 1;
        const long half = (n_r + 1) / 2;
        std::array<double, k_cqt_taps> v{};
        double sum = 0.0;
        for (std::size_t k = 0; k < k_cqt_taps; ++k) {
            // Puts the middle of the window on tap 128. In row 0, half is 108, so n = k - 20 and
            // the window covers taps 20 to 235. Its first value is 0, which leaves 215 taps that
            // count.
            const long n = static_cast<long>(k) - 128 + half;
            if (n >= 0 && n < n_r) v[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / n_r);
            sum += v[k];
        }
        for (std::size_t k = 0; k < k_cqt_taps; ++k) {
            // The phase is 0 at tap 128, the window's centre, in every row.
            const double ph = 2.0 * std::numbers::pi * f * (static_cast<double>(k) - 128.0) / k_rate;
            // Dividing by the window's sum makes the taps' magnitudes add up to 1, so long and
            // short rows have the same gain.
            t[r * k_cqt_taps + k] = static_cast<float>(v[k] / sum * (imaginary ? std::cos(ph) : std::sin(ph)));
        }
    }
    return t;
}

std::vector<float> bin_scale_table() {
    std::vector<float> t(k_kept_bins);
    const double q = std::pow(2.0, 1.0 / 36.0) - 1.0;
    for (std::size_t b = 0; b < k_kept_bins; ++b) {
        const double g = 27.5 * std::pow(2.0, b / 36.0);
        // Square root of the window length a kernel at this bin's own frequency would have at the
        // full rate. Bin 0, at 27.5 Hz, would need 41245 samples, giving 203.09.
        t[b] = static_cast<float>(std::sqrt(std::ceil(k_rate / (g * q))));
    }
    return t;
}

// Reads the weights, then the biases, and moves offset past both, so consecutive calls walk
// through the blob. The size is checked before anything is copied.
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
    // The tables and the two normalisation values fill the first 18999 entries (2 * 9216 + 256 +
    // 309 + 2), and they are read without any further check.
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
    // Each entry is output channels, input channels, kernel height and kernel width. The order is
    // the blob's, not the order in which lurra_layers runs them. With biases they hold 16700
    // values, and 18999 + 16700 = 35699.
    constexpr std::array<std::array<std::size_t, 4>, 6> shapes = {{
        {32, 8, 5, 5}, {8, 8, 3, 39}, {1, 8, 5, 5}, {32, 1, 7, 7}, {1, 32, 7, 3}, {1, 33, 3, 3}}};
    for (std::size_t i = 0; i < 6; ++i)
        w.layers[i] = read_conv_layer(blob, offset, shapes[i][0], shapes[i][1], shapes[i][2], shapes[i][3]);
    // A blob that is too short already stops in read_conv_layer; this also catches one that is too
    // long.
    if (offset != k_blob_values || blob.size() != k_blob_values) {  // a build invariant
        std::fputs("lurra weights\n", stderr);
        std::abort();
    }
    return w;
}

std::vector<float> lurra_weight_values() {
    static_assert(std::endian::native == std::endian::little, "the blob is stored little-endian");
    const std::string_view bytes = lurra_weight_blob();
    if (bytes.size() != k_blob_values * sizeof(float)) {  // a build invariant
        std::fputs("lurra weights\n", stderr);
        std::abort();
    }
    std::vector<float> values(k_blob_values);
    // Copying the bytes avoids reading floats through a char pointer that may not be aligned for
    // them.
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

const LurraWeights& load_lurra_weights() {
    // The language lets one thread build the object while others wait here. It is never deleted,
    // so the reference stays valid even during static destruction.
    static const LurraWeights* w = new LurraWeights(weights_from_blob(lurra_weight_values()));
    return *w;
}

// Each output value is a dot product of one filter with a patch of the input. Writing the patches
// as columns turns a block of frames into a single matrix product. The output keeps all 172
// frames, so pt has to suit the kernel height, as 2 does for a height of 5.
void conv2d(const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
            std::size_t pf, float* out, std::vector<float>& unfold, std::vector<float>& product) {
    const std::size_t ow = conv_out_width(l, width, stride, pf);
    const std::size_t kh = l.kernel_height, kw = l.kernel_width, ci = l.in_channels, co = l.out_channels;
    const std::size_t rows = ci * kh * kw;
    for (std::size_t t0 = 0; t0 < k_frames; t0 += 8) {
        // The last block is shorter: 172 = 21 * 8 + 4.
        const std::size_t nb = std::min<std::size_t>(8, k_frames - t0);
        const std::size_t cols = nb * ow;
        // The buffers may be larger than this block needs. Rows are therefore spaced by cols,
        // never by the buffer's size.
        if (unfold.size() < rows * cols) unfold.resize(rows * cols);
        if (product.size() < co * cols) product.resize(co * cols);
        for (std::size_t v = 0; v < kw; ++v) {
            // Output columns x whose input column x * stride + v - pf lies
            // inside 0 .. width - 1; the others read the zero padding.
            const long shift = static_cast<long>(v) - static_cast<long>(pf);
            std::size_t x_lo = 0;
            while (x_lo < ow && static_cast<long>(x_lo * stride) + shift < 0) ++x_lo;
            std::size_t x_hi = x_lo;
            while (x_hi < ow && static_cast<long>(x_hi * stride) + shift < static_cast<long>(width)) ++x_hi;
            for (std::size_t i = 0; i < ci; ++i)
                for (std::size_t u = 0; u < kh; ++u) {
                    // The row index runs over input channel, kernel row and kernel column in the
                    // same order as the weights, which is what lets them serve directly as the
                    // left matrix.
                    float* row = unfold.data() + ((i * kh + u) * kw + v) * cols;
                    for (std::size_t tb = 0; tb < nb; ++tb) {
                        const long t = static_cast<long>(t0 + tb + u) - static_cast<long>(pt);
                        float* dst = row + tb * ow;
                        if (t < 0 || t >= static_cast<long>(k_frames)) {
                            std::fill_n(dst, ow, 0.0f);
                            continue;
                        }
                        const float* src = in + (i * k_frames + static_cast<std::size_t>(t)) * width;
                        std::fill(dst, dst + x_lo, 0.0f);
                        std::fill(dst + x_hi, dst + ow, 0.0f);
                        // With stride 3, pf 2 and v 0 the shift is -2, so x_lo is 1 and copying
                        // starts at input column 1. With v 6 the shift is 4, and of 88 outputs the
                        // last would read column 265 of 264, so x_hi is 87.
                        const float* from = src + (static_cast<long>(x_lo * stride) + shift);
                        if (stride == 1) {
                            std::copy(from, from + (x_hi - x_lo), dst + x_lo);
                        } else {
                            for (std::size_t x = x_lo; x < x_hi; ++x, from += stride) dst[x] = *from;
                        }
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

// padded is sized for the first octave, which is the longest, plus 128 samples on each side.
// onset_in has one plane for the notes and 32 for the features computed from the stack.
LurraScratch::LurraScratch()
    : window(k_window), octave(k_window), decimated(k_window), padded(k_window + k_cqt_taps),
      kernel_re_t(k_cqt_taps * k_cqt_rows), kernel_im_t(k_cqt_taps * k_cqt_rows), cqt_re(k_frames * k_cqt_bins),
      cqt_im(k_frames * k_cqt_bins), power(k_frames * k_kept_bins), stack(8 * k_frames * k_contour_bins),
      step1(8 * k_frames * k_contour_bins), contour(k_frames * k_contour_bins), step3(32 * k_frames * k_keys),
      onset_in(33 * k_frames * k_keys), unfold(8 * 3 * 39 * 8 * k_contour_bins), product(32 * 8 * k_contour_bins),
      note(k_frames * k_keys), onset(k_frames * k_keys) {}

void lurra_front_end(const LurraWeights& w, LurraScratch& sc) {
    // Transposes the kernels once per set of weights. Only the address is compared, so weights
    // must not be changed in place while a scratch still holds their kernels.
    if (sc.kernels_of != &w) {
        for (std::size_t r = 0; r < k_cqt_rows; ++r)
            for (std::size_t k = 0; k < k_cqt_taps; ++k) {
                sc.kernel_re_t[k * k_cqt_rows + r] = w.kernel_re[r * k_cqt_taps + k];
                sc.kernel_im_t[k * k_cqt_rows + r] = w.kernel_im[r * k_cqt_taps + k];
            }
        sc.kernels_of = &w;
    }
    std::copy(sc.window.begin(), sc.window.end(), sc.octave.begin());
    std::size_t len = k_window;
    for (std::size_t o = 0; o < k_octaves; ++o) {
        const float* x = sc.octave.data();
        float* padded = sc.padded.data();
        for (std::size_t i = 0; i < len + 256; ++i) {
            long p = static_cast<long>(i) - 128;
            if (p < 0) p = -p;
            // Mirrors around the last sample without repeating it, just as the line above does
            // around sample 0: index -1 reads sample 1, and index len reads len - 2.
            if (p > static_cast<long>(len) - 1) p = 2 * (static_cast<long>(len) - 1) - p;
            p = std::clamp<long>(p, 0, static_cast<long>(len) - 1);
            padded[i] = x[static_cast<std::size_t>(p)];
        }
        // The hop halves along with the sample rate, so frame f stands for the same moment in
        // every octave. In the last one the signal is 171 samples long and the hop is 1, and frame
        // 171 still ends exactly at the padded end, 171 + 256 = 427.
        const std::size_t hop = 256u >> o;
        for (std::size_t f = 0; f < k_frames; ++f) {
            const float* s = padded + f * hop;
            // Rows side by side, so the sum over taps runs in tap order for
            // every row at once.
            std::array<float, k_cqt_rows> a{}, b{};
            for (std::size_t k = 0; k < k_cqt_taps; ++k) {
                const float sk = s[k];
                const float* kr = sc.kernel_re_t.data() + k * k_cqt_rows;
                const float* ki = sc.kernel_im_t.data() + k * k_cqt_rows;
                for (std::size_t r = 0; r < k_cqt_rows; ++r) {
                    a[r] += sk * kr[r];
                    b[r] += sk * ki[r];
                }
            }
            // Octave 0 is the highest and fills bins 288 to 323; octave 8 fills bins 0 to 35.
            const std::size_t bin = 36 * (8 - o);
            std::copy(a.begin(), a.end(), sc.cqt_re.begin() + f * k_cqt_bins + bin);
            std::copy(b.begin(), b.end(), sc.cqt_im.begin() + f * k_cqt_bins + bin);
        }
        if (o + 1 == k_octaves) break;
        // Decimate by two through the low-pass, 127 zeros each side.
        const std::size_t out_len = (len - 2) / 2 + 1;
        for (std::size_t e = 0; e < out_len; ++e) {
            // Taps k that reach a sample 2e + k - 127 inside the signal; the
            // zeros around it add nothing.
            const long base = static_cast<long>(2 * e) - 127;
            const auto k_lo = static_cast<std::size_t>(std::max<long>(0, -base));
            const auto k_hi = static_cast<std::size_t>(
                std::clamp<long>(static_cast<long>(len) - base, 0, static_cast<long>(k_cqt_taps)));
            float acc = 0.0f;
            for (std::size_t k = k_lo; k < k_hi; ++k) acc += w.lowpass[k] * x[static_cast<std::size_t>(base + static_cast<long>(k))];
            sc.decimated[e] = acc;
        }
        // Swaps the buffers instead of copying. The pointer x is fetched again at the top of the
        // loop, because octave now owns the other buffer.
        sc.octave.swap(sc.decimated);
        len = out_len;
    }
    std::vector<float>& p = sc.power;
    for (std::size_t f = 0; f < k_frames; ++f)
        for (std::size_t q = 0; q < k_kept_bins; ++q) {
            const float s = w.bin_scale[q];
            // Bin 15 of the 324 is 27.5 Hz, the frequency where bin_scale starts, so the 15 bins
            // below it are dropped.
            const float a = s * sc.cqt_re[f * k_cqt_bins + q + 15], b = s * sc.cqt_im[f * k_cqt_bins + q + 15];
            // The small constant keeps the logarithm finite; silence comes out at -100 dB.
            p[f * k_kept_bins + q] = 10.0f * std::log10(a * a + b * b + 1e-10f);
        }
    const float lo = *std::min_element(p.begin(), p.end());
    for (float& v : p) v -= lo;
    const float hi = *std::max_element(p.begin(), p.end());
    // Levels are relative to this window: its quietest bin becomes 0 and its loudest 1 before the
    // trained scale and shift. When all bins are equal, hi is 0 and the division has to be
    // skipped.
    for (float& v : p) v = hi != 0.0f ? v / hi * w.norm_scale + w.norm_shift : w.norm_shift;
    for (std::size_t h = 0; h < 8; ++h)
        for (std::size_t f = 0; f < k_frames; ++f)
            for (std::size_t j = 0; j < k_contour_bins; ++j) {
                const long q = static_cast<long>(j) + k_harmonic_shift[h];
                sc.stack[(h * k_frames + f) * k_contour_bins + j] =
                    q >= 0 && q < static_cast<long>(k_kept_bins) ? p[f * k_kept_bins + static_cast<std::size_t>(q)] : 0.0f;
            }
}

// Runs the layers in dependency order. The contour leads to the notes, and the onsets need both
// the finished notes and a second set of features taken straight from the stack.
void lurra_layers(const LurraWeights& w, LurraScratch& sc, ConvFn conv) {
    auto run = [&](const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
                   std::size_t pf, float* out) {
        if (conv) conv(l, in, width, stride, pt, pf, out);
        else conv2d(l, in, width, stride, pt, pf, out, sc.unfold, sc.product);
    };
    const std::size_t keys = k_frames * k_keys;
    run(w.layers[1], sc.stack.data(), k_contour_bins, 1, 1, 19, sc.step1.data());
    for (float& v : sc.step1) v = std::max(v, 0.0f);
    run(w.layers[2], sc.step1.data(), k_contour_bins, 1, 2, 2, sc.contour.data());
    for (float& v : sc.contour) v = sigmoid(v);
    // Stride 3 takes the 264 contour bins down to the 88 keys: (264 + 4 - 7) / 3 + 1 = 88.
    run(w.layers[3], sc.contour.data(), k_contour_bins, 3, 3, 2, sc.step3.data());
    for (float& v : sc.step3) v = std::max(v, 0.0f);
    run(w.layers[4], sc.step3.data(), k_keys, 1, 3, 1, sc.note.data());
    for (float& v : sc.note) v = sigmoid(v);
    std::copy(sc.note.begin(), sc.note.end(), sc.onset_in.begin());
    // Writes behind the note plane, so the last layer sees the notes as channel 0 and these
    // features as channels 1 to 32.
    run(w.layers[0], sc.stack.data(), k_contour_bins, 3, 2, 1, sc.onset_in.data() + keys);
    for (std::size_t i = keys; i < sc.onset_in.size(); ++i) sc.onset_in[i] = std::max(sc.onset_in[i], 0.0f);
    run(w.layers[5], sc.onset_in.data(), k_keys, 1, 1, 1, sc.onset.data());
    for (float& v : sc.onset) v = sigmoid(v);
}

std::vector<float> mix_to_mono_22050(const std::vector<std::vector<float>>& channels, double rate) {
    if (channels.empty() || channels[0].empty()) return {};
    std::size_t n = channels[0].size();
    // Channels of unequal length are cut to the shortest, so the sum below never reads past an
    // end.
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
    // Rounds up. Even empty input gives one window because of the padding; 32324 samples fill
    // exactly one, and one more sample starts a second.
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
        LurraScratch sc;  // once per worker and run
        for (;;) {
            // Checked between windows, so a window already begun is finished first. One worker
            // that sees the flag is enough to discard the whole result, even if the other windows
            // are done.
            if (progress.cancel.load()) {
                stopped.store(true);
                return;
            }
            const std::size_t w = next.fetch_add(1);
            if (w >= windows) return;
            const std::size_t start = w * k_window_step;
            const std::size_t take = std::min(k_window, padded.size() - start);
            std::copy_n(padded.begin() + start, take, sc.window.begin());
            std::fill(sc.window.begin() + take, sc.window.end(), 0.0f);
            const LurraWeights& wt = weights ? *weights : load_lurra_weights();
            lurra_front_end(wt, sc);
            lurra_layers(wt, sc);
            // Neighbouring windows overlap by 7680 samples, or 30 frames. Dropping 15 frames at
            // each end keeps frames 15 to 156, away from the window's edges. Frame 15 of the first
            // window sits at padded sample 3840, which is the first audio sample.
            const std::size_t at = w * k_kept_frames * k_keys, from = k_first_kept * k_keys;
            std::copy_n(sc.note.begin() + from, k_kept_frames * k_keys, act.note.begin() + at);
            std::copy_n(sc.onset.begin() + from, k_kept_frames * k_keys, act.onset.begin() + at);
            progress.done.fetch_add(1);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t i = 0; i < workers; ++i) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();
    if (stopped.load()) return std::nullopt;
    // Cuts off the frames that only cover the zero fill. 32324 samples give 126.9, so 126 frames
    // are kept of the 142 computed.
    const auto frames = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(static_cast<double>(n) / k_window_step * k_kept_frames), windows * k_kept_frames);
    act.note.resize(frames * k_keys);
    act.onset.resize(frames * k_keys);
    act.frames = frames;
    return act;
}

}  // namespace quelvor::lurra
