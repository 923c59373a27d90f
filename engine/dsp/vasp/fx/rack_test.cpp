#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/vasp/engine.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

std::vector<float> render(const ParamMap& params, std::size_t frames) {
    BuiltinPtr b = create_builtin("vasp");
    b->prepare(48000.0f, 256);
    b->apply_params(params);
    std::vector<float> out;
    std::vector<float> l(256), r(256);
    const MidiEvent on{0, 0x90, 60, 100, 3};
    for (std::size_t done = 0; done < frames; done += 256) {
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        ProcessContext ctx;
        if (done == 0) ctx.events = std::span<const MidiEvent>(&on, 1);
        b->process(l, r, ctx);
        out.insert(out.end(), l.begin(), l.end());
    }
    EXPECT_EQ(b->latency(), 0u);
    return out;
}

TEST(VaspRack, OversampledDistDelaysTheSynthUnreported) {
    const auto plain = render({}, 4096);
    const auto delayed = render({{"fx_dist_on", 1}, {"fx_dist_quality", 2}, {"fx_dist_mix", 0}}, 4096);
    float energy = 0.0f;
    for (std::size_t i = 1024; i < 4096; ++i) {
        ASSERT_NEAR(delayed[i], plain[i - 39], 1e-6f) << i;
        energy += plain[i] * plain[i];
    }
    EXPECT_GT(energy, 1.0f);
}

TEST(VaspRack, EveryUnitOnRunsCleanAndFinite) {
    ParamMap p;
    for (const char* key : {"fx_dist_on", "fx_filter_on", "fx_chorus_on", "fx_phaser_on", "fx_flanger_on", "fx_eq_on",
                            "fx_comp_on", "fx_delay_on", "fx_reverb_on", "fx_shimmer_on", "fx_dimension_on",
                            "fx_shifter_on", "fx_resonator_on", "fx_gate_on", "fx_tape_on", "fx_wah_on", "fx_pump_on"})
        p[key] = 1;
    p["fx_tape_stop"] = 0.3;
    BuiltinPtr b = create_builtin("vasp");
    b->prepare(48000.0f, 256);
    b->apply_params(p);
    std::vector<float> l(256), r(256);
    const MidiEvent on{0, 0x90, 60, 100, 3};
    float peak = 0.0f;
    {
        quelvor::testing::RtScope scope;
        for (int k = 0; k < 40; ++k) {
            ProcessContext ctx;
            ctx.playing = true;
            ctx.position = static_cast<std::uint64_t>(k) * 256;
            if (k == 0) ctx.events = std::span<const MidiEvent>(&on, 1);
            b->process(l, r, ctx);
            for (std::size_t i = 0; i < l.size(); ++i) {
                ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i]));
                peak = std::max(peak, std::fabs(l[i]));
            }
        }
        EXPECT_TRUE(scope.counts().clean());
    }
    EXPECT_GT(peak, 0.001f);
}

}  // namespace
}  // namespace quelvor
