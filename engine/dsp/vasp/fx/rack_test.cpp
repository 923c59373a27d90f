#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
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

// A held note with `first` applied, then `second` from block `at` on.
struct Stereo {
    std::vector<float> l, r;
};
Stereo render_switch(const ParamMap& first, const ParamMap& second, int blocks, int at) {
    BuiltinPtr b = create_builtin("vasp");
    b->prepare(48000.0f, 256);
    b->apply_params(first);
    Stereo out;
    std::vector<float> l(256), r(256);
    const MidiEvent on{0, 0x90, 57, 100, 3};
    for (int k = 0; k < blocks; ++k) {
        if (k == at) b->apply_params(second);
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        ProcessContext ctx;
        if (k == 0) ctx.events = std::span<const MidiEvent>(&on, 1);
        b->process(l, r, ctx);
        out.l.insert(out.l.end(), l.begin(), l.end());
        out.r.insert(out.r.end(), r.begin(), r.end());
    }
    return out;
}

float largest_step(const Stereo& s, std::size_t from, std::size_t to) {
    float m = 0.0f;
    for (std::size_t i = from + 1; i < to; ++i)
        m = std::max({m, std::fabs(s.l[i] - s.l[i - 1]), std::fabs(s.r[i] - s.r[i - 1])});
    return m;
}

// The units whose mix at 0 leaves the bus as it came in.
constexpr const char* k_mixed_units[] = {"chorus", "flanger", "phaser",    "dimension", "shifter", "delay",
                                         "reverb", "shimmer", "resonator", "comp",      "filter"};

TEST(VaspRack, AUnitAtMixZeroIsTheDryBusAndResumesAsIfSwitchedOn) {
    const ParamMap voice = {{"osc1_table", 0}, {"osc1_pos", 0.667}, {"env1_attack_ms", 1.0}};
    constexpr int blocks = 40, at = 20;
    const std::size_t cut = static_cast<std::size_t>(at) * 256;
    for (const char* unit : k_mixed_units) {
        SCOPED_TRACE(unit);
        const std::string on = std::string("fx_") + unit + "_on", mix = std::string("fx_") + unit + "_mix";
        ParamMap off = voice, resting = voice, heard = voice;
        off[mix] = 0;
        resting[on] = 1;
        resting[mix] = 0;
        heard[on] = 1;
        heard[mix] = 0.6;
        // Resting until block `at`, then heard; against off, then switched on at `at`.
        const Stereo resumed = render_switch(resting, heard, blocks, at);
        const Stereo switched = render_switch(off, heard, blocks, at);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < resumed.l.size(); ++i)
            differ += (resumed.l[i] != switched.l[i]) + (resumed.r[i] != switched.r[i]);
        EXPECT_EQ(differ, 0u);
        // While it rests the bus is the unit-off bus bit for bit (checked above
        // up to `at`); the way back in has no step beyond the note's own.
        const float steady = largest_step(resumed, cut - 4096, cut);
        EXPECT_GT(steady, 0.001f);
        EXPECT_LT(largest_step(resumed, cut, cut + 2048), 2.0f * steady) << steady;
    }
}

}  // namespace
}  // namespace quelvor
