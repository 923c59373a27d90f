// The splitting model file and the splitting network.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "dsp/fenlowe/model.h"
#include "dsp/fenlowe/net.h"
#include "services/json/json.h"

namespace quelvor::fenlowe {
namespace {

// The tests build model files in memory, hand them to parse_split_model and compare the error text
// or the parsed tensors, then check the network against slow reference loops. file_with lays a
// file out as an 8-byte tag, a 4-byte little-endian header length, the JSON header and zeroed
// tensor data, so a case states just its header and data size. naive_conv and naive_block
// recompute the layers from the same weights but share group_norm with the network, which is why
// that function has a check of its own. The last tests use inputs whose results can be worked out
// by hand.
std::vector<std::uint8_t> file_with(const std::string& header, std::size_t data_bytes = 0) {
    std::vector<std::uint8_t> out(12 + header.size() + data_bytes, 0);
    std::memcpy(out.data(), "GQSPLIT1", 8);
    const auto n = static_cast<std::uint32_t>(header.size());
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    std::memcpy(out.data() + 12, header.data(), header.size());
    return out;
}

// An empty string stands for success, so comparing with a message also fails when a bad file is
// accepted.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
    auto m = parse_split_model(bytes);
    return m ? "" : m.error();
}

TEST(SplitModelFile, ChecksInOrder) {
    // This config passes its own checks, so the cases that use it get as far as the tensor checks.
    // One level has no step down, hence the empty stride list.
    const std::string cfg = R"("config":{"ch":[4],"down":[],"bins":1024,"classes":4})";
    // Neither tensor states an offset, so both read from the start of the data and two bytes are
    // enough for the pair.
    const std::string two = R"({"name":"inp.weight","shape":[1]},{"name":"out.weight","shape":[1]})";
    // Several cases break more than one rule, so the expected text also fixes which check comes
    // first. Setting byte 8 to 200 claims a 200-byte header where 2 bytes follow. The shape
    // 4294967296 x 4294967296 x 2 is 2^65 values, which wraps to 0 in 64 bits and would seem to
    // fit if multiplied carelessly. Two levels need one stride pair, so two pairs are refused, and
    // 1024.0 is refused because an integer is required. The last two cases show that both weights
    // are looked up before inp.bias.
    struct Case { std::vector<std::uint8_t> bytes; std::string error; } cases[] = {
        {std::vector<std::uint8_t>(11, 'G'), "not a Gurnick splitter model"},
        {std::vector<std::uint8_t>{'G', 'Q', 'S', 'P', 'L', 'I', 'T', '2', 0, 0, 0, 0}, "not a Gurnick splitter model"},
        {[] { auto f = file_with("{}"); f[8] = 200; return f; }(), "truncated model header"},
        {file_with(R"({"tensors":[]} x)"), "?json"},
        {file_with(R"([1,2])"), "model header has no tensors"},
        {file_with(R"({"tensors":[{"name":"a","shape":[2],"offset":1}],)" + cfg + "}", 4), "truncated model data"},
        {file_with(R"({"tensors":[{"name":"a","shape":[4294967296,4294967296,2]}]})", 4), "truncated model data"},
        {file_with(R"({"tensors":[]})"), "model config has no channels"},
        {file_with(R"({"tensors":[],"config":{"ch":[4]}})"), "model config has no strides"},
        {file_with(R"({"tensors":[],"config":{"ch":[4],"down":[],"bins":1024,"classes":5}})"),
         "model config does not match this build"},
        {file_with(R"({"tensors":[],"config":{"ch":[4,8],"down":[[2,2],[2,2]],"bins":1024,"classes":4}})"),
         "model config does not match this build"},
        {file_with(R"({"tensors":[],"config":{"ch":[4],"down":[],"bins":1024.0,"classes":4}})"),
         "model config does not match this build"},
        {file_with(R"({"tensors":[{"name":"inp.weight"}],)" + cfg + "}", 2), "model is missing out.weight"},
        {file_with(R"({"tensors":[)" + two + "]," + cfg + "}", 2), "model is missing inp.bias"},
    };
    for (const auto& c : cases) {
        const std::string e = error_of(c.bytes);
        // The marker "?json" stands for the parser's own message, of which just the reported
        // position is fixed here.
        if (c.error == "?json")
            EXPECT_NE(e.find("line 1 column"), std::string::npos) << e;
        else
            EXPECT_EQ(e, c.error);
    }
    // A bad range is reported before a bad configuration; whitespace may follow the header.
    EXPECT_EQ(error_of(file_with(R"({"tensors":[{"name":"x","shape":[3]}]} )" "\n\t ", 6)), "model config has no channels");
    EXPECT_EQ(error_of(file_with(R"({"tensors":[{"name":"x","shape":[3]}]})")), "truncated model data");
    // An empty header is not valid JSON, so it fails in the parser and not as a header without
    // tensors.
    EXPECT_NE(error_of(file_with("")).find("line 1 column"), std::string::npos);
}

TEST(SplitModelFile, TensorsReadAsStated) {
    TestModelConfig cfg;
    auto bytes = write_test_model(cfg, 3);
    auto m = parse_split_model(bytes);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->ch, (std::vector<std::uint64_t>{8, 16}));
    EXPECT_EQ(m->mid_dil, (std::vector<std::uint64_t>{1, 2}));
    // The order is output channels, input channels, kernel rows, kernel columns. Both counts are
    // 16 because the step down has already widened 8 channels to 16.
    EXPECT_EQ(model_tensor(*m, "enc.1.c1.weight")->shape, (std::vector<std::uint64_t>{16, 16, 3, 3}));
    // Shapes skip what is not a size; [] and [0] hold one value; a later name wins.
    auto small = file_with(R"({"tensors":[{"name":"a","shape":["x",3]},{"name":"b","shape":[]},{"name":"c","shape":[0],"offset":2},)"
                           R"({"name":"a","shape":[1],"offset":1}]})", 6);
    // Ranges are checked before the config, so this message proves that each tensor fitted. The
    // shape ["x",3] counts as three 16-bit values, six bytes, which is all the data there is.
    EXPECT_EQ(error_of(small), "model config has no channels");  // every range fits; the config is missing
    // A tensor ending exactly at the end of the data is fine, one value more is not.
    EXPECT_EQ(error_of(file_with(R"({"tensors":[{"name":"a","shape":[3]}]})", 6)), "model config has no channels");
    // Four 16-bit values need 8 bytes and the file has 6.
    EXPECT_EQ(error_of(file_with(R"({"tensors":[{"name":"a","shape":[4]}]})", 6)), "truncated model data");

    // A model whose block has a mis-shaped tensor is refused at load.
    cfg.ch = {8};
    // With a single level the stride list has to be empty too.
    cfg.down = {};
    auto good = write_test_model(cfg, 1);
    ASSERT_TRUE(parse_split_model(good));
    std::string text(good.begin(), good.end());
    const auto at = text.find(R"("name":"enc.0.c2.weight","shape":[8,8,3,3])");
    ASSERT_NE(at, std::string::npos);
    // The new shape has as many characters as the old one, so the header length and the start of
    // the data stay right. It also needs less data than before, so the range check passes and the
    // shape check is the one that answers.
    text.replace(text.find("[8,8,3,3]", at), 9, "[8,4,3,3]");
    EXPECT_EQ(error_of(std::vector<std::uint8_t>(text.begin(), text.end())), "model tensor enc.0.c2.weight has the wrong shape");
}

// All 65536 bit patterns are tried, so zeros, subnormals, infinities and NaNs are covered along
// with the normal values.
TEST(SplitModelFile, Binary16ConvertsExactly) {
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const float f = half_to_float(static_cast<std::uint16_t>(h));
        // Five exponent bits sit above ten mantissa bits, with the sign on top.
        const int e = (h >> 10) & 31, mant = h & 1023;
        const double sign = (h & 0x8000) ? -1.0 : 1.0;
        // The expected value comes from the format's definition. For 0x3C00, e is 15 and mant is
        // 0, giving 1024 * 2^-10 = 1. With e = 0 there is no hidden leading bit, so the smallest
        // step is 2^-24.
        double want;
        if (e == 0) want = sign * std::ldexp(mant, -24);
        else if (e == 31) want = mant ? NAN : sign * INFINITY;
        else want = sign * std::ldexp(1024 + mant, e - 25);
        // NaN compares unequal to everything, itself included, so it is tested by kind and its
        // bits are not held to a round trip.
        if (std::isnan(want)) {
            ASSERT_TRUE(std::isnan(f)) << h;
        } else {
            ASSERT_EQ(f, static_cast<float>(want)) << h;
            // -0 equals 0 in the comparison above, so a lost sign would show just here.
            ASSERT_EQ(std::signbit(f), sign < 0) << h;
            ASSERT_EQ(float_to_half(f), h) << h;
        }
    }
}

// Naive loops, independent of the matrix-product path.
Tensor naive_conv(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t kh, std::size_t kw,
                  std::size_t dil, bool same) {
    const ModelTensor& W = *model_tensor(m, name + ".weight");
    const ModelTensor& B = *model_tensor(m, name + ".bias");
    const std::size_t cout = W.shape[0];
    // In same mode the output keeps the input's size. Otherwise the kernel is also the stride, so
    // 1024 rows with kh = 2 give 512, and rows that do not fill a kernel are dropped.
    const std::size_t H = same ? x.h : x.h / kh, Wd = same ? x.w : x.w / kw;
    Tensor out(cout, H, Wd);
    for (std::size_t o = 0; o < cout; ++o)
        for (std::size_t y = 0; y < H; ++y)
            for (std::size_t t = 0; t < Wd; ++t) {
                // Summing in double keeps the reference's own rounding far below the tolerance of
                // the final comparison.
                double s = B.values[o];
                for (std::size_t c = 0; c < x.c; ++c)
                    for (std::size_t a = 0; a < kh; ++a)
                        for (std::size_t e = 0; e < kw; ++e) {
                            long yy = same ? long(y) + long(a) - 1 : long(y * kh + a);
                            // Dilation spreads the taps along time and not along frequency: with
                            // dil = 2 the columns read are t - 2, t and t + 2, while the rows stay
                            // adjacent.
                            long tt = same ? long(t) + (long(e) - 1) * long(dil) : long(t * kw + e);
                            // The centring by one suits a kernel of 3. A 1x1 kernel would read the
                            // neighbour at y - 1, so its position is set directly.
                            if (kh == 1 && kw == 1 && same) yy = long(y), tt = long(t);
                            // Skipping a tap outside the input is the same as padding with zeros.
                            if (yy < 0 || tt < 0 || yy >= long(x.h) || tt >= long(x.w)) continue;
                            s += double(W.values[((o * x.c + c) * kh + a) * kw + e]) * x.at(c, yy, tt);
                        }
                out.at(o, y, t) = float(s);
            }
    return out;
}

// The block passes act = false for its second norm, because its input has to be added before the
// last activation. The exact std::erf here also puts the fitted curve in gelu to the test.
void naive_norm_gelu(const SplitModel& m, Tensor& x, const std::string& name, bool act) {
    group_norm(m, x, name);  // checked on its own below
    if (act)
        for (float& v : x.v) v = float(0.5 * v * (1 + std::erf(v / std::sqrt(2.0))));
}

// The steps follow res_block. The sum reads x at each index of h, so the block must keep the
// channel count and the size.
Tensor naive_block(const SplitModel& m, const Tensor& x, const std::string& name, std::size_t d) {
    Tensor h = naive_conv(m, x, name + ".c1", 3, 3, d, true);
    naive_norm_gelu(m, h, name + ".n1", true);
    h = naive_conv(m, h, name + ".c2", 3, 3, d, true);
    naive_norm_gelu(m, h, name + ".n2", false);
    for (std::size_t i = 0; i < h.v.size(); ++i) h.v[i] = h.v[i] + x.v[i];
    for (float& v : h.v) v = float(0.5 * v * (1 + std::erf(v / std::sqrt(2.0))));
    return h;
}

TEST(SplitNetwork, MatchesNaiveLoopsOnASmallModel) {
    auto m = parse_split_model(write_test_model({}, 11));
    ASSERT_TRUE(m) << m.error();
    Tensor in(2, 1024, 256);
    // A repeat of 9973 values does not line up with 256 columns, so rows differ from each other
    // and swapped axes would show.
    for (std::size_t i = 0; i < in.v.size(); ++i) in.v[i] = std::sin(0.37f * float(i % 9973)) * 0.8f;
    const Tensor got = split_network(*m, in);

    Tensor x = naive_conv(*m, in, "inp", 3, 3, 1, true);
    x = naive_block(*m, x, "enc.0", 1);
    // The skip is taken after the encoder block and before the step down, while x still has its
    // full size.
    const Tensor skip = x;
    x = naive_conv(*m, x, "down.0", 2, 2, 1, false);
    x = naive_block(*m, x, "enc.1", 1);
    x = naive_block(*m, x, "mid.0", 1);
    x = naive_block(*m, x, "mid.1", 2);
    x = naive_conv(*m, x, "up.0", 1, 1, 1, true);
    // Upsampled channels come first and the skip's after them. The weights of fuse.0 depend on
    // that order.
    Tensor joined(x.c + skip.c, skip.h, skip.w);
    for (std::size_t c = 0; c < x.c; ++c)
        for (std::size_t y = 0; y < skip.h; ++y)
            for (std::size_t t = 0; t < skip.w; ++t) joined.at(c, y, t) = x.at(c, y / 2, t / 2);
    for (std::size_t c = 0; c < skip.c; ++c)
        for (std::size_t y = 0; y < skip.h; ++y)
            for (std::size_t t = 0; t < skip.w; ++t) joined.at(x.c + c, y, t) = skip.at(c, y, t);
    x = naive_conv(*m, joined, "fuse.0", 1, 1, 1, true);
    x = naive_block(*m, x, "dec.0", 1);
    Tensor logits = naive_conv(*m, x, "out", 1, 1, 1, true);
    ASSERT_EQ(got.v.size(), logits.v.size());
    const std::size_t plane = 1024 * 256;
    double worst = 0;
    for (std::size_t p = 0; p < plane; ++p) {
        double e[4], sum = 0;
        // Double leaves exp enough range to do without subtracting the largest logit, as the
        // network does in float.
        for (int k = 0; k < 4; ++k) sum += e[k] = std::exp(double(logits.v[k * plane + p]));
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::fabs(e[k] / sum - got.v[k * plane + p]));
    }
    // The allowance covers float rounding and the fitted erf inside gelu.
    EXPECT_LT(worst, 1e-4);
}

// With zero weights the four logits are equal, so each mask is exactly 1/4 whatever the input.
TEST(SplitNetwork, ZeroWeightsGiveEvenMasksAndABiasTakesEverything) {
    TestModelConfig zero;
    zero.scale = 0.0f;
    auto m = parse_split_model(write_test_model(zero, 1));
    ASSERT_TRUE(m);
    Tensor in(2, 1024, 256);
    for (std::size_t i = 0; i < in.v.size(); ++i) in.v[i] = float(i % 7) * 0.1f;
    const Tensor even = split_network(*m, in);
    for (std::size_t i = 0; i < even.v.size(); i += 997) ASSERT_EQ(even.v[i], 0.25f) << i;

    // A lead of 40 leaves the other classes about e^-40, near 4e-18, so the mask of class 3 rounds
    // to 1.
    zero.biased_class = 3;
    zero.class_bias = 40.0f;
    auto other = parse_split_model(write_test_model(zero, 1));
    ASSERT_TRUE(other);
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    AudioChannels song(2, std::vector<float>(44100));
    for (std::size_t i = 0; i < song[0].size(); ++i) song[0][i] = song[1][i] = std::sin(0.03f * float(i));
    auto stems = split_stems(network_masks(std::make_shared<const SplitModel>(std::move(*other))), song, progress, cancel, 2);
    ASSERT_TRUE(stems) << stems.error();
    double worst = 0;
    // Stem 3 should give the song back, so this bound also covers the driver's way into the
    // spectrum and out again.
    for (std::size_t i = 0; i < song[0].size(); ++i) worst = std::max(worst, double(std::fabs((*stems)[3][0][i] - song[0][i])));
    EXPECT_LT(worst, 1e-4);
}

TEST(SplitNetwork, FeaturesAndGroupNorm) {
    Spectrum silent;
    silent.frames = 10;
    // Ten frames are far fewer than a chunk's 256, so the features also have to wrap around the
    // end of the song.
    silent.bins.assign(10 * k_bins, {});
    const Tensor f = chunk_features({silent}, 3);
    // Silence has a mean magnitude of 0, and the small constant in the scale keeps the result at 0
    // where a plain division would give NaN.
    for (std::size_t i = 0; i < 1024 * 256; ++i) ASSERT_EQ(f.v[i], 0.0f);
    EXPECT_EQ(f.at(1, 0, 5), -1.0f);
    EXPECT_EQ(f.at(1, 1023, 5), 1.0f);
    EXPECT_EQ(f.at(1, 511, 0), 2.0f * 511.0f / 1023.0f - 1.0f);

    // 16 channels: 4 groups of 4, each normalised over its own values.
    SplitModel m;
    m.tensors["n.weight"] = {{16}, std::vector<float>(16, 1.0f)};
    m.tensors["n.bias"] = {{16}, std::vector<float>(16, 0.0f)};
    Tensor x(16, 2, 3);
    // Each group holds 4 channels of 2 x 3, so 24 values, and sits 10 above the one before.
    // Normalising over all channels at once would leave the group means far from 0.
    for (std::size_t i = 0; i < x.v.size(); ++i) x.v[i] = float(i / 24) * 10 + float(i % 5);
    group_norm(m, x, "n");
    for (std::size_t g = 0; g < 4; ++g) {
        double s = 0, ss = 0;
        for (std::size_t i = 0; i < 24; ++i) s += x.v[g * 24 + i], ss += double(x.v[g * 24 + i]) * x.v[g * 24 + i];
        EXPECT_NEAR(s / 24, 0.0, 1e-5);
        // The variance falls a little short of 1 because a small constant is added under the root.
        EXPECT_NEAR(ss / 24, 1.0, 1e-3);
    }
    // At 1 the function equals the normal distribution function at 1, which is 0.8413447.
    EXPECT_NEAR(gelu(1.0f), 0.8413447f, 2e-6);
    EXPECT_EQ(gelu(0.0f), 0.0f);
}

}  // namespace
}  // namespace quelvor::fenlowe
