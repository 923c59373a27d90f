/*
 * Checks the rig engine that plays a neural capture, first on its own and then inside the whole
 * processor. Captures are made from seeded random weights, so runs are repeatable without a model
 * file. The engine's channels run at the model's rate, and a converter pair wraps them when the
 * host rate differs. The last test uses the sample-by-sample chain as the reference for the
 * processor's block path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "catalogue/catalogue.h"
#include "dsp/hendrove/build.h"
#include "dsp/hendrove/hendrove.h"
#include "dsp/hendrove/neural/test_support/capture_fixture.h"
#include "support/rt_check.h"

namespace quelvor::hendrove {
namespace {

namespace fx = neural::fixture;

// The weight count is computed from the same layer specs as the configuration, so the two must be
// changed together. The seed makes the weights, and with them the output, reproducible.
Rig capture_rig(std::uint32_t seed) {
    Rig rig = new_amp_rig(Instrument::guitar, "crunch");
    auto specs = std::vector<fx::ArraySpec>{fx::ArraySpec{.head_size = 1, .channels = 4, .dilations = {1, 2, 4}}};
    rig.nam = fx::capture("WaveNet", fx::wavenet_config(specs),
                          fx::random_weights(fx::wavenet_weight_count(specs), seed), 48000.0);
    return rig;
}

TEST(RigEngine, BuiltForPlayableModelsOnly) {
    // A rig without a capture yields no engine, and neither does one whose architecture is changed
    // to a kind that isn't played, even though its weights are still present.
    EXPECT_FALSE(build_rig_engine(new_amp_rig(Instrument::guitar, "crunch"), 48000.0f));
    Rig broken = capture_rig(1);
    broken.nam->architecture = "ConvNet";
    EXPECT_FALSE(build_rig_engine(broken, 48000.0f));

    // A host rate within a fraction of a hertz of the model's 48000 counts as equal: no converters
    // are made and no latency is added.
    auto same = build_rig_engine(capture_rig(1), 48000.4f);
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->convert[0]);
    EXPECT_EQ(same->latency, 0u);
    EXPECT_TRUE(same->channels[0].nam && same->channels[1].nam);

    // At 44.1 kHz each channel gets its own converter pair and the engine reports 34 frames of
    // latency. The channel itself still runs at 48 kHz, so its coefficients must be worked out for
    // that rate.
    auto other = build_rig_engine(capture_rig(1), 44100.0f);
    ASSERT_TRUE(other && other->convert[0] && other->convert[1]);
    EXPECT_EQ(other->latency, 34u);
    EXPECT_EQ(other->channels[0].sample_rate, 48000.0f);
}

TEST(RigEngine, ChannelsPlayTheCaptureWithoutAllocatingAndResetToTheWarmup) {
    auto e = build_rig_engine(capture_rig(3), 44100.0f);
    ASSERT_TRUE(e);
    AmpSettings s{};
    const AmpVoicing& v = find_amp_voicing(Instrument::guitar, "crunch");
    RigChannel& ch = e->channels[0];
    // Coefficients have to be derived from the settings before the first sample is played; the
    // reset further down is expected to leave them usable.
    update_amp_coefficients(ch, s, v, Instrument::guitar);
    std::vector<float> first(4410), again(4410);
    auto play = [&](std::vector<float>& out) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const float x = 0.3f * float(std::sin(2.0 * std::numbers::pi * 220.0 * double(i) / 44100.0));
            // One host sample goes in and one comes out, while the converter calls the lambda for
            // samples at the model's rate.
            out[i] = neural::run_rate_converter_pair(*e->convert[0], x,
                                                     [&](float y) { return process_rig_sample(ch, y, s, v); });
        }
    };
    {
        testing::RtScope rt;
        play(first);
        // Both the channel and the converter carry history. Resetting only one would leave old
        // samples in the other, and the second pass would no longer equal the first exactly.
        reset_rig_channel(ch);
        neural::reset_rate_converter_pair(*e->convert[0]);
        play(again);
        if (testing::rt_check_available()) {
            EXPECT_TRUE(rt.counts().clean());
        }
    }
    double energy = 0;
    for (float y : first) {
        ASSERT_TRUE(std::isfinite(y));
        energy += double(y) * y;
    }
    EXPECT_GT(energy, 1e-4);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first[0], 0.0f) << "the first host sample comes before any model output";
}

TEST(RigEngine, BuiltInPlaysACaptureInBlocksAsTheSampleChainDoes) {
    // Crunch: the gain stages run ahead of the capture, so every pass of the
    // block chain is exercised. Given before prepare, the rig is installed at once.
    Rig rig = new_amp_rig(Instrument::guitar, "crunch");
    auto specs = fx::standard_wavenet();
    rig.nam = fx::capture("WaveNet", fx::wavenet_config(specs),
                          fx::random_weights(fx::wavenet_weight_count(specs), 21, 0.2f), 48000.0);
    // The model's own rate, then converters either way.
    for (float host : {48000.0f, 44100.0f, 96000.0f}) {
        SCOPED_TRACE(host);
        HendroveProcessor p;
        p.set_state(write_rig_json(rig));
        p.prepare(host, 512);
        p.apply_params(default_param_map("hendrove"));
        ASSERT_FALSE(p.has_pending());

        // A second engine built from the same rig serves as the reference. It shares no running
        // state with the processor, so both start from their own reset.
        auto engine = build_rig_engine(rig, host);
        ASSERT_TRUE(engine);
        EXPECT_EQ(bool(engine->convert[0]), host != 48000.0f);
        RigChannel& ch = engine->channels[0];
        reset_rig_channel(ch);
        std::array<float, k_param_count> params{};
        // The values are read back from the processor, so the reference derives its settings from
        // the same defaults after any clamping.
        for (std::size_t i = 0; i < k_param_count; ++i) params[i] = p.param(i);
        const AmpSettings s = derive_amp_settings(rig, params);
        const AmpVoicing& v = find_amp_voicing(rig.instrument, rig.voicing);
        update_amp_coefficients(ch, s, v, rig.instrument);

        // Uneven sizes, including 1, the neighbours of 64 and the prepared maximum of 512, show
        // that state carries across block boundaries. One cycle is 1398 frames; after four cycles
        // and 384 more, the fifth piece is cut from 65 to the last 24 frames.
        const std::size_t pieces[] = {256, 1, 63, 64, 65, 300, 7, 512, 130};
        std::vector<float> in(6000), left, right;
        for (std::size_t i = 0; i < in.size(); ++i)
            in[i] = 0.3f * float(std::sin(2.0 * std::numbers::pi * 196.0 * double(i) / double(host)));
        for (std::size_t at = 0, k = 0; at < in.size(); ++k) {
            const std::size_t len = std::min(pieces[k % std::size(pieces)], in.size() - at);
            // The two channels get identical copies because process works in place. They are
            // built, and later appended to the results, outside the counted scope since both steps
            // allocate.
            std::vector<float> l(in.begin() + long(at), in.begin() + long(at + len)), r = l;
            std::span<float> ls(l), rs(r);
            {
                testing::RtScope rt;
                p.process(ls, rs, {});
                if (testing::rt_check_available()) {
                    EXPECT_TRUE(rt.counts().clean()) << "block of " << len;
                }
            }
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            at += len;
        }
        double max_ref = 0, max_err = 0;
        for (std::size_t i = 0; i < in.size(); ++i) {
            auto chain = [&](float y) { return process_rig_sample(ch, y, s, v); };
            const float y = engine->convert[0] ? neural::run_rate_converter_pair(*engine->convert[0], in[i], chain)
                                               : chain(in[i]);
            // The error is taken relative to the reference's peak, which leaves room for rounding
            // differences between the two paths. The peak is first required to exceed 0.001, as a
            // silent reference would make the ratio meaningless.
            max_ref = std::max(max_ref, double(std::fabs(y)));
            max_err = std::max({max_err, double(std::fabs(left[i] - y)), double(std::fabs(right[i] - y))});
        }
        ASSERT_GT(max_ref, 1e-3);
        EXPECT_LT(max_err / max_ref, 1e-5);
    }
}

}  // namespace
}  // namespace quelvor::hendrove
