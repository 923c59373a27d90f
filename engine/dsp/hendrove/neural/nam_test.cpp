/*
 * Checks that NAM captures load, play and get refused as expected. The inference tests build a
 * capture from random or hand-picked weights, load it, and play the same samples through the model
 * and through a plain reference that rereads the flat weight list at each step. Loading has
 * already warmed the model up on silence, so a WaveNet or LSTM reference must first be stepped
 * over the same number of zeros. Further tests cover state copies and non-finite output, while the
 * loading tests check sizes at the limits and the exact refusal texts. Playing changes a model's
 * state, so comparisons between two models start from copies taken beforehand.
 */
#include "dsp/hendrove/neural/nam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "support/rt_check.h"

namespace quelvor::hendrove::neural {
namespace {

using fixture::ArraySpec;
using json::Value;

// ---- an independent, slow reference over the file's row-major weights ----------

float ref_tanh(float x) {
    // The clamp comes first because the fraction below grows without bound for large inputs. At
    // 4.97 it gives about 0.9999994, so the curve is practically flat where the clamp takes over.
    // The references use this fraction instead of std::tanh because the 1e-5 error limit leaves no
    // room for a different curve.
    float c = x > 4.97f ? 4.97f : (x < -4.97f ? -4.97f : x);
    float y = c * c;
    float r = c * (135135.0f + y * (17325.0f + y * (378.0f + y))) / (135135.0f + y * (62370.0f + y * (3150.0f + 28.0f * y)));
    // Rounding close to the clamp could carry the quotient just past 1, so the result is held
    // within -1 and 1.
    return r > 1.0f ? 1.0f : (r < -1.0f ? -1.0f : r);
}
// Uses the identity sigmoid(x) = 0.5 + 0.5 * tanh(x / 2), so it inherits the clamp above: beyond
// 9.94 in magnitude the output no longer changes.
float ref_sigmoid(float x) { return 0.5f + 0.5f * ref_tanh(0.5f * x); }
// Takes the activation by the spelling used in the capture's configuration. A name that matches
// none of the comparisons is treated as LeakyHardtanh, so a misspelt name in a test gives that
// curve and no error.
float ref_act(const std::string& a, float x) {
    if (a == "Tanh") return ref_tanh(x);
    if (a == "ReLU") return x > 0 ? x : 0;
    if (a == "SiLU") return x * ref_sigmoid(x);
    if (a == "Sigmoid") return ref_sigmoid(x);
    if (a == "LeakyReLU") return x > 0 ? x : 0.01f * x;
    if (a == "Hardtanh") return std::fmax(-1.0f, std::fmin(1.0f, x));
    // Slope 0.01 outside -1 to 1, joined without a jump: 3 gives 1.02 and -2 gives -1.01.
    if (x > 1) return 1 + 0.01f * (x - 1);
    if (x < -1) return -1 + 0.01f * (x + 1);
    return x;
}

// Runs one sample at a time straight from the specs and the file's weights. It keeps the whole
// past of each layer, so a tap is found by its absolute time with no ring or mask to get wrong.
// Memory grows with each step, which is fine for the few thousand samples used here.
struct RefWaveNet {
    std::vector<ArraySpec> specs;
    std::vector<float> w;
    std::vector<std::vector<std::vector<std::vector<float>>>> hist;  // array, layer, time, channel
    // Index of the sample being computed. It equals the index of the frame just pushed to each
    // history, so it may go up only after all layers have run.
    long n = 0;

    RefWaveNet(std::vector<ArraySpec> s, std::vector<float> weights) : specs(std::move(s)), w(std::move(weights)) {
        for (auto& a : specs) hist.emplace_back(a.dilations.size());
    }
    // Walks the weight list from front to back once per sample. The nesting and order of the loops
    // are therefore the file layout itself: rechannel, then the layers, then the head, for one
    // array after another, with the head scale last.
    float step(float x) {
        std::size_t p = 0;
        // Reads one weight and moves on. Any read that is skipped or added shifts all the weights
        // after it.
        auto next = [&] { return w[p++]; };
        std::vector<float> in = {x}, head_prev;
        for (std::size_t ai = 0; ai < specs.size(); ++ai) {
            const auto& a = specs[ai];
            const std::size_t C = a.channels, G = a.gated ? 2 : 1;
            std::vector<float> cur(C, 0.0f);
            // The rechannel matrix is stored row by row, one row per channel. The first array sees
            // the single sample x, and a later one sees the channels leaving the previous array,
            // so its input_size must equal that count.
            for (std::size_t c = 0; c < C; ++c)
                for (std::size_t i = 0; i < a.input_size; ++i) cur[c] += next() * in[i];
            // The first array starts its head sum at zero, and a later array adds to the previous
            // array's head output. That output must have as many entries as this array has
            // channels, as in the case where head size 5 leads into 5 channels.
            std::vector<float> hsum = ai == 0 ? std::vector<float>(C, 0.0f) : head_prev;
            for (std::size_t li = 0; li < a.dilations.size(); ++li) {
                auto& h = hist[ai][li];
                // Pushed before the convolution because the newest tap reads this very frame.
                h.push_back(cur);
                const long d = long(a.dilations[li]), K = long(a.kernel_size);
                std::vector<float> z(G * C, 0.0f);
                for (std::size_t r = 0; r < G * C; ++r)
                    for (std::size_t c = 0; c < C; ++c)
                        for (long t = 0; t < K; ++t) {
                            // The weight is read before the time check, so the cursor moves on
                            // even when the tap reaches back before the first sample.
                            const float wt = next();
                            // Tap 0 is the oldest and tap K - 1 the current frame. With K = 3, d =
                            // 2 and n = 3 the taps point at times -1, 1 and 3; the first is left
                            // out, which amounts to silence before the start.
                            const long idx = n - (K - 1 - t) * d;
                            if (idx >= 0) z[r] += wt * h[std::size_t(idx)][c];
                        }
                for (auto& v : z) v += next();               // conv bias
                // The mixin multiplies the raw input sample x, not the layer's own input, in all
                // layers of all arrays.
                for (auto& v : z) v += next() * x;           // mixin
                // Of the G * C rows the activation applies to the first C. In a gated layer the
                // second C rows go through a sigmoid, whatever the activation is, and scale the
                // first.
                for (std::size_t c = 0; c < C; ++c) z[c] = ref_act(a.activation, z[c]);
                if (a.gated)
                    for (std::size_t c = 0; c < C; ++c) z[c] *= ref_sigmoid(z[C + c]);
                // The head takes the activated, gated values before the one-by-one matrix, and
                // ungated rows never reach it.
                for (std::size_t c = 0; c < C; ++c) hsum[c] += z[c];
                // The layer's output is its input plus the one-by-one product and bias. The matrix
                // is read into obo in full first, since its C * C weights come before the C biases
                // in the list.
                std::vector<float> out = cur;
                std::vector<float> obo(C * C);
                for (auto& v : obo) v = next();
                for (std::size_t c = 0; c < C; ++c) {
                    for (std::size_t k = 0; k < C; ++k) out[c] += obo[c * C + k] * z[k];
                }
                for (std::size_t c = 0; c < C; ++c) out[c] += next();
                cur = out;
            }
            // The head rechannel maps the C summed channels to head_size values, row by row. Its
            // bias is in the weight list only if head_bias is set, so reading it regardless would
            // shift what follows.
            std::vector<float> head(a.head_size, 0.0f);
            for (std::size_t hh = 0; hh < a.head_size; ++hh)
                for (std::size_t c = 0; c < C; ++c) head[hh] += next() * hsum[c];
            if (a.head_bias)
                for (auto& v : head) v += next();
            // Two results pass to the next array: the head values seed its head sum, and the last
            // layer's output becomes its input.
            head_prev = head;
            in = cur;
        }
        ++n;
        // The cursor now stands on the last weight, the head scale. Only the first head value is
        // used, which is the whole output when the last head_size is 1.
        return w[p] * head_prev[0];
    }
};

// Keeps the weights in file order and holds just the running hidden and cell states apart. For
// each layer the list has 4H x (I + H) weights, 4H biases, H initial hidden values and H initial
// cell values; H head weights and one head bias close it.
struct RefLstm {
    std::size_t layers, H;
    std::vector<float> w;
    std::vector<std::vector<float>> h, c;
    // Copies the initial states out of the weight list, because step overwrites them. With one
    // layer and H = 3 there are 48 weights and 12 biases first, so the hidden state starts at
    // index 60 and the cell at 63.
    RefLstm(std::size_t l, std::size_t hs, std::vector<float> weights) : layers(l), H(hs), w(std::move(weights)) {
        std::size_t p = 0;
        for (std::size_t i = 0; i < layers; ++i) {
            // The first layer reads one sample and the others read the hidden state of the layer
            // below, so the matrix width differs between them.
            const std::size_t I = i == 0 ? 1 : H;
            p += 4 * H * (I + H) + 4 * H;
            h.emplace_back(w.begin() + long(p), w.begin() + long(p + H));
            c.emplace_back(w.begin() + long(p + H), w.begin() + long(p + 2 * H));
            p += 2 * H;
        }
    }
    float step(float x) {
        std::size_t p = 0;
        std::vector<float> in = {x};
        for (std::size_t i = 0; i < layers; ++i) {
            const std::size_t I = in.size();
            // The input comes first and the previous hidden state after it. This is a copy, so
            // updating h below cannot leak into the gates of the same step.
            std::vector<float> xh = in;
            xh.insert(xh.end(), h[i].begin(), h[i].end());
            std::vector<float> g(4 * H, 0.0f);
            for (std::size_t r = 0; r < 4 * H; ++r)
                for (std::size_t k = 0; k < I + H; ++k) g[r] += w[p + r * (I + H) + k] * xh[k];
            p += 4 * H * (I + H);
            for (std::size_t r = 0; r < 4 * H; ++r) g[r] += w[p + r];
            // Skips the biases just added and the 2H initial states that the constructor already
            // took.
            p += 4 * H + 2 * H;
            for (std::size_t j = 0; j < H; ++j) {
                // The rows of g come in blocks of H: input gate, forget gate, candidate, output
                // gate. The cell has to be updated before the hidden state, which reads the new
                // cell value.
                c[i][j] = ref_sigmoid(g[H + j]) * c[i][j] + ref_sigmoid(g[j]) * ref_tanh(g[2 * H + j]);
                h[i][j] = ref_sigmoid(g[3 * H + j]) * ref_tanh(c[i][j]);
            }
            in = h[i];
        }
        float y = w[p + H];
        // After the loop `in` is the top layer's new hidden state, and p stands at the head
        // weights with the bias H places further on.
        for (std::size_t j = 0; j < H; ++j) y += w[p + j] * in[j];
        return y;
    }
};

// The seed fixes the sequence, so a failing comparison can be repeated with the same samples.
std::vector<float> noise(std::size_t n, std::uint32_t seed, float amp = 0.5f) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    std::vector<float> v(n);
    for (auto& x : v) x = d(rng);
    return v;
}

// Compares a freshly loaded model with any reference that has a step(float) method. The limit is
// relative to the largest reference output, so it holds for loud and quiet random models alike.
template <class Ref>
void expect_matches(NamModel& model, Ref& ref, std::size_t warmup, std::uint32_t seed, const std::string& what) {
    // The model arrives warmed up, so the reference has to catch up on the same count of silent
    // samples or their histories would differ.
    for (std::size_t i = 0; i < warmup; ++i) ref.step(0.0f);
    auto in = noise(2000, seed);
    double max_ref = 0, max_err = 0;
    for (float x : in) {
        const float a = nam_process(model, x), b = ref.step(x);
        max_ref = std::max(max_ref, double(std::fabs(b)));
        max_err = std::max(max_err, double(std::fabs(a - b)));
    }
    // A nearly silent model would make the ratio below meaningless, so the peak is checked before
    // the division.
    ASSERT_GT(max_ref, 1e-4) << what << ": the model must not be silent";
    EXPECT_LT(max_err / max_ref, 1e-5) << what;
}

// ---- tests --------------------------------------------------------------------

// Specialised and general row counts, gating, kernel 1, and dilations longer
// than a block step.
std::vector<std::pair<std::string, std::vector<ArraySpec>>> wavenet_cases() {
    // In the two-array case the sizes have to chain: 3 channels feed the next input_size of 3, and
    // head size 5 feeds its 5 channels. In the last case dilation 70 exceeds the 64 frames of a
    // step, so its older taps never fall inside the same step, while the taps of dilation 33 can
    // reach 33 frames back within it.
    return {
        {"standard", fixture::standard_wavenet()},
        {"gated 3 channels (6 rows), then 5 (general)",
         {ArraySpec{.head_size = 5, .channels = 3, .kernel_size = 2, .dilations = {1, 3}, .gated = true,
                    .activation = "SiLU"},
          ArraySpec{.input_size = 3, .head_size = 1, .channels = 5, .kernel_size = 3, .dilations = {2, 1},
                    .activation = "LeakyHardtanh", .head_bias = true}}},
        {"gated 7 channels (14 rows), kernel 1",
         {ArraySpec{.head_size = 1, .channels = 7, .kernel_size = 1, .dilations = {1, 1, 1}, .gated = true,
                    .activation = "ReLU", .head_bias = true}}},
        {"gated 4 (8 rows), kernel 4, long dilations",
         {ArraySpec{.head_size = 1, .channels = 4, .kernel_size = 4, .dilations = {70, 1, 33}, .gated = true,
                    .activation = "Hardtanh", .head_bias = true}}},
    };
}

TEST(NamInference, WaveNetMatchesReferenceAcrossRowCountsAndGating) {
    auto cases = wavenet_cases();
    std::uint32_t seed = 10;
    for (auto& [name, specs] : cases) {
        auto w = fixture::random_weights(fixture::wavenet_weight_count(specs), ++seed);
        // The specs produce both the configuration and the weight count, and the same list w goes
        // to the loader and the reference. A difference in how the two read the layout therefore
        // shows up as an output error.
        auto loaded = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config(specs), w));
        ASSERT_TRUE(loaded) << name << ": " << loaded.error();
        const auto warm = std::get<WaveNetModel>(loaded->model).warmup;
        RefWaveNet ref(specs, w);
        expect_matches(loaded->model, ref, warm, seed, name);
    }
}

TEST(NamInference, BlocksOfUnevenSizesMatchReference) {
    // Pieces shorter and longer than the block step's frames, and shorter and
    // longer than the dilations, so block frames and history frames both feed taps.
    const std::size_t pieces[] = {1, 7, 64, 65, 200, 3, 128, 31, 2, 500};
    auto cases = wavenet_cases();
    std::uint32_t seed = 40;
    // The seed keeps counting across targets, so the second target plays different weights and
    // noise from the first.
    for (auto target : {KernelTarget::baseline, KernelTarget::avx2})
    for (auto& [name, specs] : cases) {
        // A target that cannot be set is skipped, not failed. The switch comes before loading, so
        // the warm-up runs after it as well.
        if (!set_kernel_target(target)) continue;
        SCOPED_TRACE(target == KernelTarget::avx2 ? "avx2" : "baseline");
        auto w = fixture::random_weights(fixture::wavenet_weight_count(specs), ++seed);
        auto loaded = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config(specs), w));
        ASSERT_TRUE(loaded) << name << ": " << loaded.error();
        RefWaveNet ref(specs, w);
        for (std::uint64_t i = 0; i < std::get<WaveNetModel>(loaded->model).warmup; ++i) ref.step(0.0f);
        auto in = noise(2000, seed);
        // Blocks are processed in place, and the reference still needs the untouched input
        // afterwards.
        std::vector<float> out = in;
        {
            // The scope covers the block calls alone. The reference allocates at each step and has
            // to stay outside it.
            testing::RtScope rt;
            std::size_t at = 0;
            for (std::size_t k = 0; at < out.size(); ++k) {
                // One round of pieces adds up to 1001 samples, so the second round would end at
                // 2002. The minimum trims its last piece from 500 to 498.
                const std::size_t len = std::min(pieces[k % std::size(pieces)], out.size() - at);
                nam_process_block(loaded->model, loaded->snapshot, out.data() + at, len);
                at += len;
            }
            if (testing::rt_check_available()) {
                EXPECT_TRUE(rt.counts().clean()) << name;
            }
        }
        double max_ref = 0, max_err = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float b = ref.step(in[i]);
            max_ref = std::max(max_ref, double(std::fabs(b)));
            max_err = std::max(max_err, double(std::fabs(out[i] - b)));
        }
        ASSERT_GT(max_ref, 1e-4) << name;
        EXPECT_LT(max_err / max_ref, 1e-5) << name;
        // Blocks leave the same state as samples: one more sample each way agrees.
        float one = 0.25f;
        nam_process_block(loaded->model, loaded->snapshot, &one, 1);
        EXPECT_NEAR(one, ref.step(0.25f), 1e-5 * max_ref) << name;
    }
    // Asks for avx2 again and falls back to baseline where it is refused, so the loop's last
    // choice is not left to chance for what follows.
    if (!set_kernel_target(KernelTarget::avx2)) set_kernel_target(KernelTarget::baseline);
    // Other kinds go sample by sample through the same entry.
    auto lw = fixture::random_weights(fixture::lstm_weight_count(1, 3), 8, 0.6f);
    auto lstm = load_nam_capture(fixture::capture("LSTM", fixture::lstm_config(1, 3), lw, 8000.0));
    ASSERT_TRUE(lstm);
    // Copied before any block is played, so both models start from the same warmed-up state.
    NamModel each = lstm->model;
    auto in = noise(100, 9);
    std::vector<float> out = in;
    nam_process_block(lstm->model, lstm->snapshot, out.data(), 37);
    nam_process_block(lstm->model, lstm->snapshot, out.data() + 37, 63);
    // Exact equality, without a tolerance: a block must give the very results of the single calls,
    // including across the split at 37.
    for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], nam_process(each, in[i])) << i;
}

TEST(NamInference, LstmAndLinearMatchReference) {
    for (auto [layers, h] : {std::pair<std::size_t, std::size_t>{1, 3}, {2, 5}, {2, 7}, {1, 16}}) {
        auto w = fixture::random_weights(fixture::lstm_weight_count(layers, h), std::uint32_t(layers * 100 + h), 0.6f);
        auto loaded = load_nam_capture(fixture::capture("LSTM", fixture::lstm_config(layers, h), w, 8000.0));
        ASSERT_TRUE(loaded) << loaded.error();
        RefLstm ref(layers, h, w);
        // 4000 is half a second at the 8000 Hz given above. A different rate here would need a
        // different count.
        expect_matches(loaded->model, ref, 4000, std::uint32_t(h), "LSTM H=" + std::to_string(h));
    }
    // 37 taps and one bias, which is the last weight.
    auto w = fixture::random_weights(38, 5);
    auto loaded = load_nam_capture(fixture::capture("Linear", Value{{"receptive_field", 37}, {"bias", true}}, w));
    ASSERT_TRUE(loaded) << loaded.error();
    struct RefLinear {
        std::vector<float> w, past;
        float step(float x) {
            // Stored before the sum so that weight 36 meets the current sample. At the first step
            // only that weight has a sample to meet, and the others are passed over as if they met
            // silence.
            past.push_back(x);
            float y = w[37];
            for (std::size_t k = 0; k < 37; ++k)  // weight k meets the sample 36 - k steps ago
                if (past.size() >= 37 - k) y += w[k] * past[past.size() - (37 - k)];
            return y;
        }
    } ref{w, {}};
    // No warm-up steps are needed: a missing past and a past of zeros give the same sum.
    expect_matches(loaded->model, ref, 0, 3, "Linear");
}

TEST(NamInference, GoldenModels) {
    // Linear: taps come out newest first from an impulse, after the bias.
    {
        auto m = load_nam_capture(fixture::capture("Linear", Value{{"receptive_field", 3}, {"bias", true}},
                                                   {0.25f, 0.5f, 0.75f, 0.125f}));
        ASSERT_TRUE(m);
        std::vector<float> out;
        for (float x : {1.0f, 0.0f, 0.0f, 0.0f}) out.push_back(nam_process(m->model, x));
        // The impulse meets 0.75, then 0.5, then 0.25, each with the bias 0.125 added, and then
        // the bias stands alone. All these values are exact in binary, so plain equality works.
        EXPECT_EQ(out, (std::vector<float>{0.875f, 0.625f, 0.375f, 0.125f}));
    }
    // One-channel WaveNet: 2 x ReLU(newest tap); swapping the taps delays it by a sample.
    for (bool swapped : {false, true}) {
        ArraySpec a{.kernel_size = 2, .dilations = {1}, .activation = "ReLU"};
        // In order: rechannel, oldest tap, newest tap, conv bias, mixin, one-by-one, its bias,
        // head weight, head scale. With the newest tap at 1, an input of 0.75 gives 2 x 0.75 =
        // 1.5, and -0.25 gives 0. With the taps swapped the first output is 0, since the sample
        // before it was warm-up silence.
        std::vector<float> w = {1.0f, swapped ? 1.0f : 0.0f, swapped ? 0.0f : 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                1.0f, 2.0f};
        ASSERT_EQ(w.size(), fixture::wavenet_weight_count({a}));
        auto m = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config({a}), w));
        ASSERT_TRUE(m) << m.error();
        std::vector<float> out;
        for (float x : {0.5f, -0.25f, 0.75f, 0.0f}) out.push_back(nam_process(m->model, x));
        auto expect = swapped ? std::vector<float>{0.0f, 1.0f, 0.0f, 1.5f} : std::vector<float>{1.0f, 0.0f, 1.5f, 0.0f};
        EXPECT_EQ(out, expect) << swapped;
    }
    // Gated single channel: tanh(x) * sigmoid(x) reaches the head.
    {
        ArraySpec a{.kernel_size = 1, .dilations = {1}, .gated = true};
        // Gating doubles the rows, so two conv weights of 1 follow the rechannel weight and the
        // conv bias and mixin take two zeros each. Both rows then carry x itself, one to the
        // activation and one to the gate.
        std::vector<float> w = {1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
        ASSERT_EQ(w.size(), fixture::wavenet_weight_count({a}));
        auto m = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config({a}), w));
        ASSERT_TRUE(m) << m.error();
        for (float x : {0.3f, -0.7f, 2.0f})
            EXPECT_FLOAT_EQ(nam_process(m->model, x), tanh_approx(x) * sigmoid_approx(x));
    }
    // LSTM with only a head bias.
    {
        std::vector<float> w(fixture::lstm_weight_count(1, 2), 0.0f);
        // The head bias is the last weight. With all others at zero, the output is this value
        // whatever the input.
        w.back() = 0.25f;
        auto m = load_nam_capture(fixture::capture("LSTM", fixture::lstm_config(1, 2), w));
        ASSERT_TRUE(m);
        for (float x : {0.0f, 1.0f, -1.0f}) EXPECT_EQ(nam_process(m->model, x), 0.25f);
    }
    // LSTM initial states: a forget bias near 1 keeps the stored cell decaying slowly.
    {
        // H = 1: weights 4x2, bias 4, h0, c0, head weight, head bias.
        std::vector<float> w = {0, 0, 0, 0, 0, 0, 0, 0, /*bias*/ 0, 10, 0, 0, /*h0*/ 0.5f, /*c0*/ 1, /*head*/ 1, 0};
        auto m = load_nam_capture(fixture::capture("LSTM", fixture::lstm_config(1, 1), w, 8000.0));
        ASSERT_TRUE(m);
        // A deep copy, so clearing it leaves the warmed-up model intact for the comparison.
        NamModel fresh = m->model;
        clear_nam_state(fresh);
        const auto& l0 = std::get<LstmModel>(fresh).layers[0];
        // xh holds the input slot first and the hidden state after it, so the stored h0 of 0.5
        // appears in second place.
        EXPECT_EQ(l0.xh, (std::vector<float>{0.0f, 0.5f}));
        EXPECT_EQ(l0.cell, (std::vector<float>{1.0f}));
        // Warm-up ran exactly floor(0.5 x 8000) = 4000 silent steps from those states.
        for (int i = 0; i < 3999; ++i) nam_process(fresh, 0.0f);
        // One step short, the cells must still differ. This shows that the cell moves at each
        // step, so the equality after step 4000 proves the count and not just a settled state.
        EXPECT_NE(std::get<LstmModel>(fresh).layers[0].cell, std::get<LstmModel>(m->model).layers[0].cell);
        nam_process(fresh, 0.0f);
        EXPECT_EQ(std::get<LstmModel>(fresh).layers[0].cell, std::get<LstmModel>(m->model).layers[0].cell);
        EXPECT_GT(std::get<LstmModel>(fresh).layers[0].cell[0], 0.1f);
    }
}

TEST(NamInference, WarmupResetAndCopy) {
    ArraySpec a{.kernel_size = 3, .dilations = {1, 2, 4}};
    auto w = fixture::random_weights(fixture::wavenet_weight_count({a}), 77);
    auto m = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config({a}), w));
    ASSERT_TRUE(m);
    // 1 + (3 - 1) x (1 + 2 + 4) = 15: the current sample plus the reach of all three layers. The
    // clock below shows that exactly this many samples were run.
    EXPECT_EQ(std::get<WaveNetModel>(m->model).warmup, 15u);
    EXPECT_EQ(std::get<WaveNetModel>(m->model).time, 15u);

    for (auto cap : {fixture::capture("WaveNet", fixture::wavenet_config({a}), w),
                     fixture::capture("LSTM", fixture::lstm_config(2, 4),
                                      fixture::random_weights(fixture::lstm_weight_count(2, 4), 9), 8000.0),
                     fixture::capture("Linear", Value{{"receptive_field", 5}}, fixture::random_weights(5, 4))}) {
        auto loaded = load_nam_capture(cap);
        ASSERT_TRUE(loaded);
        NamModel straight = loaded->model;
        // This copy drifts away from the warm state over 300 noise samples, while `straight` stays
        // at it until the comparison.
        NamModel played = loaded->model;
        for (float x : noise(300, 1)) nam_process(played, x);
        {
            testing::RtScope rt;
            copy_nam_state(played, loaded->snapshot);
            for (int i = 0; i < 64; ++i) {
                // A single impulse at step 3 makes both models answer from their histories.
                // Anything left of the earlier noise would show as a difference in the 64 outputs.
                const float x = i == 3 ? 0.5f : 0.0f;
                EXPECT_EQ(nam_process(played, x), nam_process(straight, x)) << cap.architecture << " " << i;
            }
            if (testing::rt_check_available()) {
                EXPECT_TRUE(rt.counts().clean()) << cap.architecture;
            }
        }
    }
}

TEST(NamInference, NonFiniteOutputsAndStates) {
    auto lin = load_nam_capture(fixture::capture("Linear", Value{{"receptive_field", 1}}, {3.0e38f}));
    ASSERT_TRUE(lin);
    // 3.0e38 x 10 is beyond the float range, so the product is infinite and 0 comes out. With a
    // receptive field of 1 the large sample is gone at the next step, which is why the following
    // output is normal.
    EXPECT_EQ(nam_process(lin->model, 10.0f), 0.0f);
    EXPECT_FLOAT_EQ(nam_process(lin->model, 1.0f), 3.0e38f);

    auto w = fixture::random_weights(fixture::lstm_weight_count(1, 4), 12, 0.6f);
    auto lstm = load_nam_capture(fixture::capture("LSTM", fixture::lstm_config(1, 4), w, 8000.0));
    ASSERT_TRUE(lstm);
    // Taken at the warm state, which is also what the snapshot holds. The copy never sees the NaN,
    // so it shows what a full recovery must sound like.
    NamModel straight = lstm->model;
    EXPECT_EQ(nam_process(lstm->model, lstm->snapshot, std::nanf("")), 0.0f);
    // The poisoned state is replaced by the snapshot at the next step.
    for (float x : noise(50, 2)) EXPECT_EQ(nam_process(lstm->model, lstm->snapshot, x), nam_process(straight, x));
}

TEST(NamInference, NonFiniteOutputsOfABlockGiveZero) {
    ArraySpec a{.head_size = 1, .channels = 2, .dilations = {1, 2}, .head_bias = true};
    auto w = fixture::random_weights(fixture::wavenet_weight_count({a}), 13, 0.8f);
    // The scale acts on the finished head value and feeds no history, so an overflow there cannot
    // spoil later samples.
    w.back() = 3.4e38f;  // head scale: any head output above 1 in magnitude overflows
    auto loaded = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config({a}), w));
    ASSERT_TRUE(loaded) << loaded.error();
    NamModel each = loaded->model;
    auto in = noise(300, 3, 2.0f);
    std::vector<float> out = in;
    nam_process_block(loaded->model, loaded->snapshot, out.data(), out.size());
    std::size_t zeros = 0, finite = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_TRUE(std::isfinite(out[i])) << i;
        const float one = nam_process(each, in[i]);
        // Compares where the zeros fall, not the other values: a block must drop exactly the
        // samples that single calls drop.
        EXPECT_EQ(out[i] == 0.0f, one == 0.0f) << i;
        (out[i] == 0.0f ? zeros : finite) += 1;
    }
    // Both counts must be above zero, otherwise the noise would have tried just one of the two
    // outcomes.
    EXPECT_GT(zeros, 0u);
    EXPECT_GT(finite, 0u) << "the steps after an overflow run normally";
}

TEST(NamLoading, LargestSizesLoadOneLimitAtATime) {
    struct Case { ArraySpec a; double rate; };
    // Each row sits at one limit: 256 channels, 64 taps, dilation 65536. The refusal table holds
    // the values one higher. The wide model loads at 8000 Hz because its two 256 x 256 matrices
    // take about 131,000 multiply-adds per sample, or 1.05e9 a second; at 48000 Hz that would be
    // 6.3e9, over the limit of 4e9.
    for (auto& [a, rate] : std::vector<Case>{
             {ArraySpec{.channels = 256, .kernel_size = 1, .dilations = {1}}, 8000.0},
             {ArraySpec{.kernel_size = 64, .dilations = {1}}, 48000.0},
             {ArraySpec{.kernel_size = 2, .dilations = {65536}}, 48000.0}}) {
        auto w = fixture::random_weights(fixture::wavenet_weight_count({a}), 3);
        auto m = load_nam_capture(fixture::capture("WaveNet", fixture::wavenet_config({a}), w, rate));
        EXPECT_TRUE(m) << a.channels << " " << a.kernel_size << ": " << (m ? "" : m.error());
    }
    // "gating_mode": "none" beside "gated": true is gated; activation objects work.
    ArraySpec a{.kernel_size = 1, .dilations = {1}, .gated = true};
    Value cfg = fixture::wavenet_config({a});
    cfg["layers"][0]["gating_mode"] = "none";
    cfg["layers"][0]["activation"] = Value{{"type", "Tanh"}};
    // Counted for the gated layout. Reading the layer as ungated would leave weights over, and the
    // loader refuses a capture with more weights than it uses.
    auto w = fixture::random_weights(fixture::wavenet_weight_count({a}), 3);
    auto m = load_nam_capture(fixture::capture("WaveNet", cfg, w));
    ASSERT_TRUE(m) << m.error();
    EXPECT_TRUE(std::get<WaveNetModel>(m->model).arrays[0].gated);
    cfg["layers"][0]["activation"] = Value{{"name", "ReLU"}};
    // The same weights serve again, since an activation has none of its own.
    m = load_nam_capture(fixture::capture("WaveNet", cfg, w));
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<WaveNetModel>(m->model).arrays[0].activation, Activation::relu);
}

TEST(NamLoading, FixtureFilesHaveTheDocumentedShape) {
    auto specs = fixture::standard_wavenet();
    auto w = fixture::random_weights(fixture::wavenet_weight_count(specs), 8);
    Capture cap = fixture::capture("WaveNet", fixture::wavenet_config(specs), w);
    auto doc = json::parse(fixture::nam_file_text(cap, w));
    ASSERT_TRUE(doc);
    for (const char* key : {"version", "architecture", "config", "weights", "sample_rate", "metadata"})
        EXPECT_TRUE(doc->contains(key)) << key;
    EXPECT_EQ((*doc)["metadata"]["name"], "test capture, random weights");
    // The file's weight list, read back as floats, is what the record holds in base64.
    std::vector<float> back;
    for (const auto& v : (*doc)["weights"]) back.push_back(v.get<float>());
    // Matching base64 means matching bits, so the numbers written as text must read back to
    // exactly the same floats.
    EXPECT_EQ(fixture::weights_base64(back), cap.weights);
    const auto& layers = (*doc)["config"]["layers"];
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0]["channels"], 16);
    EXPECT_EQ(layers[1]["channels"], 8);
    EXPECT_EQ(layers[1]["dilations"].back(), 512);
    auto m = load_nam_capture(cap);
    ASSERT_TRUE(m) << m.error();
    // 4093 samples, by the rule of the 15 above: two arrays, two taps beyond the newest, and
    // dilations adding up to 1023 in each.
    EXPECT_EQ(std::get<WaveNetModel>(m->model).warmup, 1u + 2u * 2u * 1023u);
}

// Holds the exact text for each refusal. Where a row breaks several things at once, the expected
// text also fixes which check comes first.
TEST(NamLoading, RefusalTable) {
    const std::string fewer_long = "the capture has fewer weights than its architecture needs (a damaged or unsupported file)";
    const std::string wn_size = "this capture's WaveNet has an unusable size";
    ArraySpec base{.kernel_size = 2, .dilations = {1, 2}};
    const auto base_w = fixture::random_weights(fixture::wavenet_weight_count({base}), 1);
    // Edits a valid configuration and keeps the weights unless others are given; an empty list
    // means the base weights. Rows such as 257 channels no longer fit those weights, so the size
    // has to be refused before the weights are counted. An edit that replaces "layers" must leave
    // its second argument alone, because that refers into the old array.
    auto wavenet = [&](auto edit, std::vector<float> w = {}) {
        Value cfg = fixture::wavenet_config({base});
        edit(cfg, cfg["layers"][0]);
        return fixture::capture("WaveNet", cfg, w.empty() ? base_w : w);
    };
    // Makes weights that fit the given specs, so these rows cannot be refused for their weight
    // count.
    auto spec_capture = [](std::vector<ArraySpec> s, double rate = 48000.0) {
        return fixture::capture("WaveNet", fixture::wavenet_config(s),
                                fixture::random_weights(fixture::wavenet_weight_count(s), 2), rate);
    };
    auto lstm_w = fixture::random_weights(fixture::lstm_weight_count(1, 2), 3);
    auto lstm = [&](std::vector<float> w, Value cfg = fixture::lstm_config(1, 2)) {
        return fixture::capture("LSTM", cfg, w, 8000.0);
    };
    // Cuts from the end, where the head bias or head scale is last. Losing just that one weight
    // gives the shorter text, and losing more gives the one about a damaged file.
    auto drop = [](std::vector<float> w, std::size_t n) { w.resize(w.size() - n); return w; };
    auto add = [](std::vector<float> w) { w.push_back(0.5f); return w; };

    struct Row { std::string what; Capture cap; std::string text; };
    Capture damaged = fixture::capture("ConvNet", Value::object(), {});
    // '#' is not a base64 character. The architecture is unplayable too, yet the damage is what
    // must be reported.
    damaged.weights = "AAA#";
    Capture rate_nan = lstm(lstm_w);
    rate_nan.sample_rate = std::nan("");
    Capture rate_low = lstm(lstm_w);
    // Just below the lowest rate accepted here; the mended LSTM at the end loads at 8000.
    rate_low.sample_rate = 7999.0;
    // Some rows turn on small differences. Whole numbers written as 2.0 or 16.0 count as missing.
    // 512 hidden units are within the size limit, but 4 x 512 x 513 multiply-adds at 8000 Hz make
    // about 8.4e9 a second, so the budget refuses them with the same text as 513. A layer's "head"
    // is refused even when null, while a null "head" on the whole WaveNet loads below. The
    // activation object is quoted with its keys in alphabetical order.
    std::vector<Row> rows = {
        {"damaged before architecture", damaged, "the capture's weights are damaged"},
        {"convnet", fixture::capture("ConvNet", Value::object(), {1.0f}),
         "this is a NAM ConvNet capture; Hendrove plays WaveNet, LSTM and Linear captures (nearly every capture is a WaveNet)"},
        {"lower-case wavenet", fixture::capture("wavenet", Value::object(), {}),
         "this capture's architecture (wavenet) is not one Hendrove can play yet"},
        {"rate nan", rate_nan, "this capture's sample rate is unusable"},
        {"rate low", rate_low, "this capture's sample rate is unusable"},
        {"lstm missing", lstm(lstm_w, Value{{"input_size", 1}, {"hidden_size", 2}}),
         "this capture's layout is missing \"num_layers\" (a newer or unknown NAM format)"},
        {"lstm inputs", lstm(lstm_w, Value{{"num_layers", 1}, {"input_size", 2}, {"hidden_size", 2}}),
         "this capture takes extra control inputs (a parametric model); Hendrove plays single-input captures"},
        {"lstm layers 9", lstm(lstm_w, fixture::lstm_config(9, 2)), "this capture's LSTM has an unusable size"},
        {"lstm hidden 513", lstm(lstm_w, fixture::lstm_config(1, 513)), "this capture's LSTM has an unusable size"},
        {"lstm hidden 512 over budget", lstm(lstm_w, fixture::lstm_config(1, 512)), "this capture's LSTM has an unusable size"},
        {"lstm no head bias", lstm(drop(lstm_w, 1)), "the capture has fewer weights than its architecture needs"},
        {"lstm short", lstm(drop(lstm_w, 2)), fewer_long},
        {"lstm extra", lstm(add(lstm_w)),
         "the capture has more weights than its architecture uses (a damaged or unsupported file)"},
        {"linear string bias", fixture::capture("Linear", Value{{"receptive_field", 2}, {"bias", "true"}}, {1, 2, 3}),
         "this capture's Linear model does not match its weights"},
        {"linear zero", fixture::capture("Linear", Value{{"receptive_field", 0}}, {}),
         "this capture's Linear model does not match its weights"},
        {"linear missing", fixture::capture("Linear", Value{{"receptive_field", 2.0}}, {1, 2}),
         "this capture's layout is missing \"receptive_field\" (a newer or unknown NAM format)"},
        {"head object", wavenet([](Value& c, Value&) { c["head"] = Value::object(); }),
         "this capture uses a WaveNet head Hendrove can't play yet (a newer NAM format)"},
        {"layers not array", wavenet([](Value& c, Value&) { c["layers"] = Value::object(); }),
         "this capture's WaveNet has no layers"},
        {"layers empty", wavenet([](Value& c, Value&) { c["layers"] = Value::array(); }),
         "this capture's WaveNet is not mono in, mono out"},
        {"film", wavenet([](Value&, Value& l) { l["film"] = 1; }),
         "this capture uses a newer NAM WaveNet layout Hendrove can't play yet"},
        {"layer head null", wavenet([](Value&, Value& l) { l["head"] = nullptr; }),
         "this capture uses a newer NAM WaveNet layout Hendrove can't play yet"},
        {"gating mode", wavenet([](Value&, Value& l) { l["gating_mode"] = "blended"; }),
         "this capture uses a newer NAM WaveNet layout Hendrove can't play yet"},
        {"channels float", wavenet([](Value&, Value& l) { l["channels"] = 16.0; }),
         "this capture's layout is missing \"channels\" (a newer or unknown NAM format)"},
        {"condition size", wavenet([](Value&, Value& l) { l["condition_size"] = 2; }),
         "this capture takes extra control inputs (a parametric model); Hendrove plays single-input captures"},
        {"no dilations", wavenet([](Value&, Value& l) { l.erase("dilations"); }), "WaveNet layer without dilations"},
        {"dilation 2.5", wavenet([](Value&, Value& l) { l["dilations"] = Value{1, 2.5}; }), wn_size},
        {"dilation 65537", wavenet([](Value&, Value& l) { l["dilations"] = Value{1, 65537}; }), wn_size},
        {"channels 257", wavenet([](Value&, Value& l) { l["channels"] = 257; }), wn_size},
        {"kernel 65", wavenet([](Value&, Value& l) { l["kernel_size"] = 65; }), wn_size},
        {"over budget at 48 kHz", spec_capture({ArraySpec{.channels = 256, .kernel_size = 3}}), wn_size},
        {"activation spelling", wavenet([](Value&, Value& l) { l["activation"] = "HardTanh"; }),
         "this capture uses an activation Hendrove can't play yet (\"HardTanh\")"},
        {"activation object", wavenet([](Value&, Value& l) { l["activation"] = Value{{"type", "Tanh"}, {"alpha", 1}}; }),
         "this capture uses an activation Hendrove can't play yet ({\"alpha\":1,\"type\":\"Tanh\"})"},
        {"activation missing", wavenet([](Value&, Value& l) { l.erase("activation"); }),
         "this capture uses an activation Hendrove can't play yet (null)"},
        {"arrays misfit", spec_capture({ArraySpec{.head_size = 2}, ArraySpec{.channels = 3}}),
         "this capture's WaveNet arrays don't fit together"},
        {"not mono in", spec_capture({ArraySpec{.input_size = 2}}), "this capture's WaveNet is not mono in, mono out"},
        {"not mono out", spec_capture({ArraySpec{.head_size = 2}}), "this capture's WaveNet is not mono in, mono out"},
        {"wavenet short", wavenet([](Value&, Value&) {}, drop(base_w, 3)), fewer_long},
        {"wavenet no head scale", wavenet([](Value&, Value&) {}, drop(base_w, 1)),
         "the capture has fewer weights than its architecture needs"},
        {"wavenet extra", wavenet([](Value&, Value&) {}, add(base_w)),
         "the capture has more weights than its architecture uses (a damaged or unsupported file)"},
    };
    for (const auto& row : rows) {
        auto r = load_nam_capture(row.cap);
        // Stops the test at a capture that loads, since there would be no error text to compare. A
        // wrong text is merely recorded and the remaining rows still run.
        ASSERT_FALSE(r) << row.what;
        EXPECT_EQ(r.error(), row.text) << row.what;
    }
    // The same documents load once mended.
    EXPECT_TRUE(load_nam_capture(wavenet([](Value& c, Value&) { c["head"] = nullptr; })));
    EXPECT_TRUE(load_nam_capture(lstm(lstm_w)));
    // The string "true" was refused as a bias in the table; the boolean makes the same three
    // weights two taps and a bias.
    EXPECT_TRUE(load_nam_capture(fixture::capture("Linear", Value{{"receptive_field", 2}, {"bias", true}}, {1, 2, 3})));
    Capture padded = lstm(lstm_w);
    // This LSTM has 39 weights, 156 bytes, which fill base64 groups exactly and need no padding.
    // Surplus '=' signs at the end must not count as damage.
    padded.weights += "==";
    EXPECT_TRUE(load_nam_capture(padded));
}

}  // namespace
}  // namespace quelvor::hendrove::neural
