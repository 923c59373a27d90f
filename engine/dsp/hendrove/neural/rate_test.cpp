/*
 * Checks the converter pair against numbers worked out by hand and against an ideal delayed sine.
 * It covers the choice to convert, the table sizes and their gain, then runs a 1 kHz tone and a
 * constant through both converters with a chain that passes samples on unchanged.
 */
#include "dsp/hendrove/neural/rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "support/rt_check.h"

namespace quelvor::hendrove::neural {
namespace {

TEST(NeuralRate, WhenToConvertAndTheLatency) {
    EXPECT_FALSE(needs_rate_conversion(48000.0, 48000.0));
    EXPECT_FALSE(needs_rate_conversion(48000.4, 48000.0));
    EXPECT_TRUE(needs_rate_conversion(44100.0, 48000.0));
    EXPECT_EQ(design_phase_table(44100.0 / 48000.0).g, 16u);
    EXPECT_EQ(design_phase_table(48000.0 / 44100.0).g, 18u);
    auto p = new_rate_converter_pair(44100.0f, 48000.0f);
    // g_in is 16 and g_out is 18, so the sum is 19 x 44100 / 48000 + 16 = 33.46, rounded up to 34.
    EXPECT_EQ(p.latency, 34u);
    EXPECT_EQ(p.into_model.ring.size(), 128u);  // smallest power of two above 4 x 16 + 7
    // Every phase has unity gain at 0 Hz.
    const std::size_t taps = 2 * p.out_of_model.g;
    for (std::size_t ph = 0; ph <= 256; ++ph) {
        double s = 0;
        for (std::size_t k = 0; k < taps; ++k) s += p.out_of_model.phases[ph * taps + k];
        EXPECT_NEAR(s, 1.0, 1e-6) << ph;
    }
}

TEST(NeuralRate, RoundTripIsADelayedCopy) {
    for (auto [host, model] : {std::pair{44100.0f, 48000.0f}, std::pair{96000.0f, 48000.0f}, std::pair{48000.0f, 44100.0f}}) {
        auto p = new_rate_converter_pair(host, model);
        const std::size_t L = p.latency, n = 8000;
        std::size_t model_samples = 0;
        auto chain = [&](float y) { ++model_samples; return y; };
        std::vector<float> out;
        // Reserved outside the scope so that push_back doesn't allocate while the counts are
        // taken.
        out.reserve(n);
        {
            testing::RtScope rt;
            for (std::size_t i = 0; i < n; ++i) {
                const float x = float(std::sin(2.0 * std::numbers::pi * 1000.0 * double(i) / host));
                out.push_back(run_rate_converter_pair(p, x, chain));
                if (i == 0 && model_samples == 0) ADD_FAILURE() << "the first model sample comes with the first host sample";
            }
            if (testing::rt_check_available()) {
                EXPECT_TRUE(rt.counts().clean());
            }
        }
        // Exactly zero, as the first output's taps all lie before the first model sample and the
        // sum stays empty.
        EXPECT_EQ(out[0], 0.0f);
        double err = 0, sig = 0;
        // The first 1000 samples are left out because the tone's sudden start isn't a steady sine.
        for (std::size_t i = 1000; i < n; ++i) {
            const double want = std::sin(2.0 * std::numbers::pi * 1000.0 * (double(i) - double(L)) / host);
            err += (out[i] - want) * (out[i] - want);
            sig += want * want;
        }
        EXPECT_LT(10.0 * std::log10(err / sig), -60.0) << host << " -> " << model;
        EXPECT_NEAR(double(model_samples), double(n) * model / host, 2.0);

        // DC passes at unity gain; after a reset the output is silent for the latency again.
        reset_rate_converter_pair(p);
        std::vector<float> dc;
        for (std::size_t i = 0; i < 2000; ++i) dc.push_back(run_rate_converter_pair(p, 1.0f, [](float y) { return y; }));
        // For 44100 to 48000 the latency is 34, so this checks outputs 0 and 1; for 96000 to 48000
        // it is 66 and 34 outputs are checked.
        for (std::size_t i = 0; i + 2 * 16 < L; ++i) EXPECT_NEAR(dc[i], 0.0f, 1e-3f) << i;
        EXPECT_NEAR(dc[1999], 1.0f, 1e-5f);
    }
}

}  // namespace
}  // namespace quelvor::hendrove::neural
