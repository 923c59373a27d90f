/*
 * Checks the network from its tables up to whole runs. The embedded tables are compared with their
 * formulas and the low-pass with its frequency response. The block-wise convolution is held
 * against a plain loop, first layer by layer and then through the complete chain of layers. Runs
 * with several workers must match a single worker bit for bit, and one window computed by hand
 * must match its place in the output. Most tests use seeded random layers behind the real tables,
 * so they don't depend on the trained layer values.
 */
#include "dsp/lurra/net.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <random>

#include "support/rt_check.h"

namespace quelvor::lurra {
namespace {

// The embedded tables, the layers seeded random values.
const LurraWeights& random_weights() {
    // Built once and shared by the tests. The fixed seed makes every run use the same layers.
    static const LurraWeights w = [] {
        std::vector<float> blob = lurra_weight_values();
        std::mt19937 rng(44);
        std::uniform_real_distribution<float> d(-0.1f, 0.1f);
        // Known values for scale and shift; the silence check below expects exactly this shift in
        // the stack.
        blob[18997] = 1.3f;
        blob[18998] = -0.2f;
        for (std::size_t i = 18999; i < blob.size(); ++i) blob[i] = d(rng);
        return weights_from_blob(blob);
    }();
    return w;
}

// out[c][t][x] = bias + sum w * in, straight from the definition.
void naive_conv(const ConvLayer& l, const float* in, std::size_t width, std::size_t stride, std::size_t pt,
                std::size_t pf, float* out) {
    const std::size_t ow = conv_out_width(l, width, stride, pf);
    for (std::size_t c = 0; c < l.out_channels; ++c)
        for (std::size_t t = 0; t < k_frames; ++t)
            for (std::size_t x = 0; x < ow; ++x) {
                // Sums in double, so that the reference adds very little rounding error of its own
                // to the comparison.
                double acc = l.biases[c];
                for (std::size_t i = 0; i < l.in_channels; ++i)
                    for (std::size_t u = 0; u < l.kernel_height; ++u)
                        for (std::size_t v = 0; v < l.kernel_width; ++v) {
                            const long tt = long(t + u) - long(pt), ff = long(x * stride + v) - long(pf);
                            // Skipping a position outside the input is the same as reading zero
                            // padding there.
                            if (tt < 0 || tt >= long(k_frames) || ff < 0 || ff >= long(width)) continue;
                            acc += double(l.weights[((c * l.in_channels + i) * l.kernel_height + u) * l.kernel_width + v]) *
                                   in[(i * k_frames + tt) * width + ff];
                        }
                out[(c * k_frames + t) * ow + x] = float(acc);
            }
}

// Two steady notes with a weaker third harmonic. The change of pitch halfway gives the network a
// note start inside the signal.
std::vector<float> melody(std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double f = i < n / 2 ? 220.0 : 330.0;
        x[i] = float(0.4 * std::sin(2 * std::numbers::pi * f * i / 22050.0) + 0.1 * std::sin(2 * std::numbers::pi * 3 * f * i / 22050.0));
    }
    return x;
}

// The embedded front end is the one the weights were trained with: the
// kernels and bin scales are those of their rules (bit for bit, and to float
// rounding), the low-pass the model's own, which has the figures it must.
TEST(LurraNet, EmbeddedTablesAreTheRulesAndTheModelsLowPass) {
    const LurraWeights& w = load_lurra_weights();
    const std::vector<float> re = cqt_kernel_table(false), im = cqt_kernel_table(true);
    ASSERT_EQ(w.kernel_re.size(), re.size());
    ASSERT_EQ(w.kernel_im.size(), im.size());
    // Equal values (the model stores some of the window's zeros as -0).
    for (std::size_t i = 0; i < re.size(); ++i) {
        ASSERT_EQ(w.kernel_re[i], re[i]) << i;
        ASSERT_EQ(w.kernel_im[i], im[i]) << i;
    }
    // The windows of these rows are 216 and 110 samples long, and the first sample of each is 0,
    // hence 215 and 109.
    for (auto [row, taps] : {std::pair{0u, 215}, {35u, 109}}) {
        int nonzero = 0;
        double sum = 0;
        for (std::size_t k = 0; k < 256; ++k) {
            // Sine and cosine of one phase combine to 1, so the magnitude is the bare window
            // weight.
            double m = std::hypot(re[row * 256 + k], im[row * 256 + k]);
            nonzero += m > 0;
            sum += m;
        }
        EXPECT_EQ(nonzero, taps) << row;
        EXPECT_NEAR(sum, 1.0, 1e-5) << row;
    }

    const std::vector<float> bs = bin_scale_table();
    ASSERT_EQ(w.bin_scale.size(), bs.size());
    for (std::size_t q = 0; q < bs.size(); ++q) EXPECT_NEAR(w.bin_scale[q], bs[q], 3e-7 * bs[q]) << q;  // two float steps
    EXPECT_NEAR(bs[0], 203.09, 0.01);
    EXPECT_NEAR(bs[308], 10.488, 0.001);
    // Going up 36 bins doubles the frequency and halves the window length, so the scale falls by
    // the square root of 2. The tolerance allows for lengths being rounded up to whole samples.
    for (std::size_t q = 0; q + 36 < 309; q += 37) EXPECT_NEAR(bs[q] / bs[q + 36], std::sqrt(2.0), 0.01);

    const std::vector<float>& lp = w.lowpass;
    ASSERT_EQ(lp.size(), 256u);
    for (std::size_t k = 0; k < 128; ++k) EXPECT_EQ(lp[k], lp[255 - k]);
    EXPECT_NEAR(lp[127], 0.4501, 5e-5);
    EXPECT_NEAR(lp[126], 0.1500, 5e-5);
    double sum = 0;
    for (float v : lp) sum += v;
    EXPECT_NEAR(sum, 0.9998, 5e-5);
    // Gain in decibels at a frequency given as a fraction of the sample rate. After decimation by
    // two, 0.25 is the highest frequency left, and content above it folds back, so the filter has
    // to be down to half amplitude there and about 60 dB down from 0.26 on.
    auto db = [&](double frac) {
        std::complex<double> s;
        for (std::size_t k = 0; k < 256; ++k) s += double(lp[k]) * std::polar(1.0, -2 * std::numbers::pi * frac * k);
        return 20 * std::log10(std::abs(s));
    };
    for (double f = 0.0; f <= 0.24; f += 0.005) EXPECT_NEAR(db(f), 0.0, 0.01) << f;
    EXPECT_NEAR(db(0.25), -6.02, 0.05);
    for (double f = 0.26; f <= 0.5; f += 0.0025) EXPECT_LE(db(f), -59.9) << f;

    // Trained values, not a neutral placeholder.
    EXPECT_NE(w.norm_scale, 1.0f);
    EXPECT_NE(w.norm_shift, 0.0f);
}

TEST(LurraNet, UnfoldedConvolutionEqualsTheDefinition) {
    const LurraWeights& w = random_weights();
    struct Case { std::size_t layer, width, stride, pt, pf; };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    // The same layers, strides and paddings as in lurra_layers, in the order it runs them. A
    // change there has to be repeated here.
    for (Case c : {Case{1, 264, 1, 1, 19}, {2, 264, 1, 2, 2}, {3, 264, 3, 3, 2}, {4, 88, 1, 3, 1}, {0, 264, 3, 2, 1}, {5, 88, 1, 1, 1}}) {
        const ConvLayer& l = w.layers[c.layer];
        std::vector<float> in(l.in_channels * k_frames * c.width);
        for (float& v : in) v = d(rng);
        const std::size_t ow = conv_out_width(l, c.width, c.stride, c.pf);
        std::vector<float> a(l.out_channels * k_frames * ow), b(a.size()), unfold, product;
        // Both scratch buffers start empty for each case, so this also exercises their growth.
        conv2d(l, in.data(), c.width, c.stride, c.pt, c.pf, a.data(), unfold, product);
        naive_conv(l, in.data(), c.width, c.stride, c.pt, c.pf, b.data());
        float worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
        // The message counts layers from 1, while the index into the weights counts from 0.
        EXPECT_LT(worst, 1e-4f) << "layer " << c.layer + 1;
    }
}

TEST(LurraNet, OneWindowEqualsTheDirectReference) {
    const LurraWeights& w = random_weights();
    LurraScratch a, b;
    a.window = b.window = melody(k_window);
    lurra_front_end(w, a);
    lurra_front_end(w, b);
    lurra_layers(w, a);
    // Only the convolution differs between the two scratches, so any deviation comes from conv2d.
    lurra_layers(w, b, naive_conv);
    for (std::size_t i = 0; i < a.note.size(); ++i) {
        ASSERT_NEAR(a.note[i], b.note[i], 1e-4f) << i;
        ASSERT_NEAR(a.onset[i], b.onset[i], 1e-4f) << i;
    }
    // Silence: the normalised range is 0, so every in-range bin holds the
    // shift. The same scratch, used again, keeps nothing of the last window.
    std::fill(a.window.begin(), a.window.end(), 0.0f);
    {
        testing::RtScope scope;  // a worker's later windows allocate nothing
        // The kernels were transposed on the first pass and the constructor sized the convolution
        // buffers for the largest layer, so nothing has to grow now.
        lurra_front_end(w, a);
        lurra_layers(w, a);
        EXPECT_EQ(scope.counts().allocations, 0u);
    }
    // Plane 1 has shift 0, so this reads power bin 100 directly.
    EXPECT_EQ(a.stack[(1 * k_frames + 10) * k_contour_bins + 100], -0.2f);
    // Plane 0 has shift -36, so contour bin 10 would need bin -26 and gets a plain 0, not the
    // normalisation shift.
    EXPECT_EQ(a.stack[(0 * k_frames + 10) * k_contour_bins + 10], 0.0f);  // below bin 0 of the sub-octave plane
}

TEST(LurraNet, FramingWorkersAndCancel) {
    const LurraWeights& w = random_weights();
    LurraProgress p;
    // Only the 3840 padding samples remain, which still make one window, but none of its frames
    // belong to audio. The three requested threads are reduced to one.
    auto none = run_lurra_network({}, 3, p, &w);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->frames, 0u);
    EXPECT_TRUE(none->note.empty());
    EXPECT_EQ(p.total.load(), 1u);

    // With the padding this is exactly 36164 samples, one full step. A thread count of 0 has to
    // run as one worker.
    std::vector<float> one = melody(32324);
    auto a = run_lurra_network(one, 0, p, &w);
    ASSERT_TRUE(a);
    EXPECT_EQ(p.total.load(), 1u);
    EXPECT_EQ(a->frames, 126u);
    EXPECT_EQ(a->note.size(), 126u * 88);

    // Padded, this is two steps plus 5000 samples, so the third window is mostly zero fill. The
    // run keeps 288 frames, enough to contain all 142 of window 1.
    std::vector<float> two = melody(2 * 36164 - 3840 + 5000);  // three windows
    auto s1 = run_lurra_network(two, 1, p, &w);
    auto s6 = run_lurra_network(two, 6, p, &w);
    ASSERT_TRUE(s1 && s6);
    EXPECT_EQ(p.total.load(), 3u);
    EXPECT_EQ(p.done.load(), 3u);
    EXPECT_EQ(s1->frames, std::uint64_t(double(two.size()) / 36164 * 142));
    // Compared bit for bit: a window's result must not depend on which worker computes it or on
    // what that worker's scratch held before.
    EXPECT_EQ(std::memcmp(s1->note.data(), s6->note.data(), s1->note.size() * 4), 0);
    EXPECT_EQ(std::memcmp(s1->onset.data(), s6->onset.data(), s1->onset.size() * 4), 0);
    // Output frame 142 + j is window 1's frame 15 + j; window 1 starts at
    // padded sample 36164, 3840 zeros ahead of the audio.
    LurraScratch sc;
    std::fill(sc.window.begin(), sc.window.end(), 0.0f);
    // Window 1 starts at audio sample 32324 and runs past the end of the signal, so its last 2680
    // samples stay 0.
    for (std::size_t i = 0; i < k_window && 36164 - 3840 + i < two.size(); ++i) sc.window[i] = two[36164 - 3840 + i];
    lurra_front_end(w, sc);
    lurra_layers(w, sc);
    for (std::size_t j = 0; j < 142; ++j)
        for (std::size_t k = 0; k < 88; ++k) {
            ASSERT_EQ(s1->note[(142 + j) * 88 + k], sc.note[(15 + j) * 88 + k]) << j;
            ASSERT_EQ(s1->onset[(142 + j) * 88 + k], sc.onset[(15 + j) * 88 + k]) << j;
        }

    LurraProgress cancelled;
    // Set before the run begins, so each worker sees it before claiming a window and the done
    // count stays 0.
    cancelled.cancel = true;
    EXPECT_FALSE(run_lurra_network(two, 2, cancelled, &w));
    EXPECT_EQ(cancelled.done.load(), 0u);
}

TEST(LurraNet, WeightsInvariant) {
    EXPECT_EQ(lurra_weight_values().size(), k_blob_values);
    const LurraWeights& w = load_lurra_weights();
    EXPECT_EQ(w.layers[5].weights.size(), 33u * 9);
    std::vector<float> short_blob = lurra_weight_values();
    short_blob.pop_back();
    // The last layer would end at value 35699 of only 35698, so read_conv_layer stops the program.
    // The call runs in a child process, which lets the test itself go on.
    EXPECT_DEATH(weights_from_blob(short_blob), "lurra weights");
}

}  // namespace
}  // namespace quelvor::lurra
