/*
 * Plays one note through the whole vasp builtin in 256-frame blocks at 48 kHz and judges the
 * effect rack by the output. Each render builds a fresh instance, prepares it and then applies
 * parameters, so two renders differ only in what they were given and can be compared sample by
 * sample. Level checks accompany the comparisons, since silent output could satisfy them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/vasp/engine.h"
#include "dsp/vasp/params.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

// Returns the left channel only, rounded up to whole blocks: 1000 frames asked for give 1024. The
// note is never released.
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

// The 39 frames are the delay of both filter stages, up and down. The 63-tap outer pair takes 31 +
// 31 samples at twice the rate, 31 frames; the 33-tap inner pair takes 16 + 16 at four times the
// rate, 8 frames. The dry signal heard at mix 0 must carry the same delay.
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
    // At 0 the tape unit would leave the bus untouched. A stop of 0.3 gives a speed of 0.7
    // squared, 0.49, so its lag grows by 0.51 samples a frame.
    p["fx_tape_stop"] = 0.3;
    BuiltinPtr b = create_builtin("vasp");
    b->prepare(48000.0f, 256);
    b->apply_params(p);
    std::vector<float> l(256), r(256);
    const MidiEvent on{0, 0x90, 60, 100, 3};
    float peak = 0.0f;
    {
        // Opened after prepare, apply_params and the buffers' allocation, so that only block
        // processing is counted.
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

// A note held from block 0 (released at block `off`, if given), with the
// parameter maps of `changes` applied from their blocks on.
struct Stereo {
    std::vector<float> l, r;
};
// Maps due at block k go in before that block is processed, in list order. The release replaces
// the event list of its block, so off must be at least 1 or the note would never start; -1 matches
// no block.
Stereo render_changes(const std::vector<std::pair<int, ParamMap>>& changes, int blocks, int off = -1) {
    BuiltinPtr b = create_builtin("vasp");
    b->prepare(48000.0f, 256);
    Stereo out;
    std::vector<float> l(256), r(256);
    const MidiEvent on{0, 0x90, 57, 100, 3}, up{0, 0x80, 57, 0, 3};
    for (int k = 0; k < blocks; ++k) {
        for (const auto& [at, map] : changes)
            if (at == k) b->apply_params(map);
        std::fill(l.begin(), l.end(), 0.0f);
        std::fill(r.begin(), r.end(), 0.0f);
        ProcessContext ctx;
        ctx.playing = true;
        ctx.position = static_cast<std::uint64_t>(k) * 256;
        if (k == 0) ctx.events = std::span<const MidiEvent>(&on, 1);
        if (k == off) ctx.events = std::span<const MidiEvent>(&up, 1);
        b->process(l, r, ctx);
        out.l.insert(out.l.end(), l.begin(), l.end());
        out.r.insert(out.r.end(), r.begin(), r.end());
    }
    return out;
}

// Sum of squares over both channels for frames from up to but not including to, not a mean; to
// must not exceed the rendered length.
double power(const Stereo& s, std::size_t from, std::size_t to) {
    double p = 0.0;
    for (std::size_t i = from; i < to; ++i) p += static_cast<double>(s.l[i]) * s.l[i] + static_cast<double>(s.r[i]) * s.r[i];
    return p;
}

// The units whose mix at 0 leaves the bus as it came in.
constexpr const char* k_mixed_units[] = {"chorus", "flanger", "phaser",    "dimension", "shifter", "delay",
                                         "reverb", "shimmer", "resonator", "comp",      "filter"};

// A switched-on unit at mix 0 passes the bus unchanged and keeps running: a
// mix that dips to 0 and comes back while the note plays finds the unit
// where it would be had the mix never moved.
TEST(VaspRack, AUnitAtMixZeroPassesTheBusAndKeepsRunning) {
    const ParamMap voice = {{"osc1_table", 0}, {"osc1_pos", 0.667}, {"env1_attack_ms", 1.0}};
    constexpr int blocks = 120, dip = 20, back = 60;
    for (const char* unit : k_mixed_units) {
        SCOPED_TRACE(unit);
        const std::string on = std::string("fx_") + unit + "_on", mix = std::string("fx_") + unit + "_mix";
        ParamMap off = voice, quiet = voice, heard = voice;
        off[mix] = 0;
        quiet[on] = 1;
        quiet[mix] = 0;
        heard[on] = 1;
        heard[mix] = 0.6;
        ParamMap dipped = heard;
        dipped[mix] = 0;
        const Stereo dry = render_changes({{0, off}}, 40);
        const Stereo passed = render_changes({{0, quiet}}, 40);
        // Exact equality: at mix 0 a unit may not even add rounding to the bus.
        EXPECT_EQ(passed.l, dry.l);
        EXPECT_EQ(passed.r, dry.r);

        const Stereo held = render_changes({{0, heard}}, blocks);
        const Stereo moved = render_changes({{0, heard}, {dip, dipped}, {back, heard}}, blocks);
        // Once the mix has glided back, the two agree.
        const std::size_t from = static_cast<std::size_t>(back + 20) * 256, to = static_cast<std::size_t>(blocks) * 256;
        Stereo error{std::vector<float>(to - from), std::vector<float>(to - from)};
        for (std::size_t i = from; i < to; ++i) {
            error.l[i - from] = moved.l[i] - held.l[i];
            error.r[i - from] = moved.r[i] - held.r[i];
        }
        const double signal = power(held, from, to);
        EXPECT_GT(signal, 1.0);
        // The bound is on energy: the difference must lie 60 dB below the signal over blocks 80 to
        // 119.
        EXPECT_LT(power(error, 0, to - from), 1e-6 * signal);
    }
}

// A ringing resonator whose mix an LFO takes down to 0 once a second rings on
// when the mix comes back up, as it does when the LFO stops just short of 0.
TEST(VaspRack, AnLfoTouchingMixZeroKeepsTheResonatorRinging) {
    const auto destinations = vasp_mod_destinations();
    const auto row = vasp_param_index("fx_resonator_mix");
    ASSERT_TRUE(row.has_value());
    const auto at = std::find(destinations.begin(), destinations.end(), *row);
    ASSERT_NE(at, destinations.end());
    // With a modulation depth of 0.5, a base of 0.45 reaches below 0 and is held there, while 0.51
    // bottoms out at 0.01. mod1_dst counts destinations from 1, hence the + 1.
    auto ringing = [&](double base) {
        const ParamMap p = {{"osc1_table", 0}, {"osc1_pos", 0.667}, {"env1_attack_ms", 1.0}, {"env1_release_ms", 5.0},
                            {"fx_resonator_on", 1}, {"fx_resonator_decay", 1.0}, {"fx_resonator_damping", 0.0},
                            {"fx_resonator_mix", base}, {"lfo1_rate", 1.0}, {"lfo1_retrig", 0}, {"mod1_src", 5},
                            {"mod1_dst", static_cast<double>(at - destinations.begin() + 1)}, {"mod1_amt", 0.5}};
        // The note stops after 0.2 s; the strings ring on for seconds.
        const Stereo out = render_changes({{0, p}}, 600, 37);
        // RMS per sample over two channels and 200 blocks. That is about 1.07 s, starting 2.1 s
        // in, so it spans a whole LFO cycle long after the release.
        return std::sqrt(power(out, 400 * 256, 600 * 256) / (2.0 * 200 * 256));
    };
    const double touching = ringing(0.45), short_of = ringing(0.51);
    EXPECT_GT(short_of, 0.002);
    // The touching case has the lower average mix, roughly 0.45 against 0.51 or 0.88 of the level,
    // so 0.7 leaves room for that but not for strings that were silenced.
    EXPECT_GT(touching, 0.7 * short_of) << touching << " " << short_of;
}

}  // namespace
}  // namespace quelvor
