/*
 * Exercises the amp from rig creation down to single samples: the voicing table, the coefficients,
 * silence, distortion, the cabinet blend and the channel's running state. The sound tests turn a
 * rig or plain defaults into AmpSettings, refresh a RigChannel's coefficients and push a signal
 * through it. A channel keeps its state between runs, so a fresh start needs a new or reset
 * channel. Exact equality is used where two paths must compute the same floats, tolerances where a
 * formula is recomputed.
 */
#include "dsp/hendrove/amp.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/hendrove/cab.h"

namespace quelvor::hendrove {
namespace {

// What the built-in derives from a rig with every parameter at its default.
AmpSettings settings_for(const Rig& rig) {
    AmpSettings s;
    // Clamped as double, then narrowed: a gain of 90 dB becomes 80 and one of -20 becomes -12.
    // Fields not assigned here, such as cab_blend, keep the defaults of AmpSettings.
    s.drive_db = static_cast<float>(std::clamp(rig.gain_db, -12.0, 80.0));
    s.tight_hz = static_cast<float>(std::clamp(rig.tight_hz, 15.0, 500.0));
    s.push_db = static_cast<float>(rig.push_db);
    s.sag = static_cast<float>(rig.sag);
    s.low_clean = static_cast<float>(rig.low_clean);
    // Level is in decibels of amplitude: -4 dB gives about 0.631 and 6 dB about 1.995.
    s.out_gain = static_cast<float>(std::pow(10.0, rig.level_db / 20.0));
    return s;
}

// Coefficients are refreshed once, before the loop, because settings and voicing stay fixed for
// the whole call. Running state stays in ch, so a second call on the same channel carries on where
// the first stopped.
std::vector<float> run(RigChannel& ch, const AmpSettings& s, const AmpVoicing& v, Instrument inst,
                       const std::vector<float>& in) {
    update_amp_coefficients(ch, s, v, inst);
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = process_rig_sample(ch, in[i], s, v);
    return out;
}

std::vector<float> sine(float hz, float amp, std::size_t n, float rate = 48000.0f) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) x[i] = amp * std::sin(2.0f * std::numbers::pi_v<float> * hz * i / rate);
    return x;
}

// Correlates the signal with a cosine and a sine at hz, like one bin of a Fourier transform. The
// sum is not divided by the length, so compare results only over the same range. Samples 4800 to
// 24000 span 0.4 s, or 88 whole cycles of 220 Hz, which keeps the fundamental from leaking into
// the harmonics.
double tone_power(const std::vector<float>& y, std::size_t from, double hz, double rate = 48000.0) {
    double re = 0, im = 0;
    for (std::size_t i = from; i < y.size(); ++i) {
        double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
        re += y[i] * std::cos(ph);
        im += y[i] * std::sin(ph);
    }
    return re * re + im * im;
}

// Amplitude ratio of harmonics 2 to 12 (440 to 2640 Hz) to the fundamental, so the input has to be
// a 220 Hz tone. Harmonic power at 1% of the fundamental's reads as 0.1.
double thd(const std::vector<float>& y, std::size_t from) {
    double h = 0;
    for (int k = 2; k <= 12; ++k) h += tone_power(y, from, 220.0 * k);
    return std::sqrt(h / tone_power(y, from, 220.0));
}

TEST(AmpVoicings, RowsAndFreshRigs) {
    struct Case {
        Instrument inst;
        std::string_view text;
        std::string_view name, voicing;
        double gain_db, tight_hz, push_db, sag, low_clean, level_db;
    };
    const Case cases[] = {
        {Instrument::guitar, "Crunch", "Crunch guitar", "crunch", 30, 95, 5, 0.3, 0, -4},
        {Instrument::guitar, "clean", "Clean guitar", "clean", 10, 70, 1, 0.15, 0, 6},
        {Instrument::guitar, "high_gain", "High gain guitar", "high_gain", 46, 130, 7, 0.2, 0, -4},
        {Instrument::guitar, "fuzz", "Fuzz guitar", "fuzz", 40, 60, 2, 0.1, 0, -4},
        {Instrument::guitar, "linear", "EQ only guitar", "linear", 40, 60, 2, 0.1, 0, -4},
        {Instrument::bass, "edge", "Driven bass", "driven", 28, 40, 3, 0.25, 0.5, -4},
        {Instrument::bass, "clean", "Clean bass", "clean", 8, 30, 0, 0.3, 0, 6},
        {Instrument::bass, "grit", "Grit bass", "grit", 18, 35, 2, 0.3, 0.5, 0},
    };
    for (const auto& c : cases) {
        Rig r = new_amp_rig(c.inst, c.text);
        EXPECT_EQ(r.name, c.name);
        EXPECT_EQ(r.voicing, c.voicing);
        EXPECT_EQ(r.instrument, c.inst);
        // Compared exactly, so the rig has to hold the same doubles as the literals; 0.15 squeezed
        // through a float would fail.
        EXPECT_EQ(r.gain_db, c.gain_db) << c.name;
        EXPECT_EQ(r.tight_hz, c.tight_hz);
        EXPECT_EQ(r.push_db, c.push_db);
        EXPECT_EQ(r.sag, c.sag);
        EXPECT_EQ(r.low_clean, c.low_clean);
        EXPECT_EQ(r.level_db, c.level_db);
        EXPECT_TRUE(is_default_chain(r.chain));
        ASSERT_EQ(r.cab_db.size(), k_cab_points);
        EXPECT_EQ(parse_rig_json(write_rig_json(r)), r);
    }
    // Settings print as the table's decimals.
    EXPECT_NE(write_rig_json(new_amp_rig(Instrument::guitar, "clean")).find(R"("sag":0.15,)"), std::string::npos);
    EXPECT_EQ(find_amp_voicing(Instrument::bass, "linear").stages, 0u);
    // The default guitar cabinet: high-passed lows, a 2.7 kHz lift, darker top.
    Rig g = new_amp_rig(Instrument::guitar, "crunch");
    // Point 0 is 25 Hz, point 28 about 635 Hz and point 50 about 8.06 kHz.
    EXPECT_LT(g.cab_db[0], -12.0f);
    EXPECT_GT(g.cab_db[28], g.cab_db[50]);
}

TEST(AmpStages, CoefficientsFollowTheVoicing) {
    RigChannel ch = new_rig_channel(48000.0f);
    AmpSettings s;
    s.drive_db = 0.0f;
    const AmpVoicing& hg = find_amp_voicing(Instrument::guitar, "high_gain");
    update_amp_coefficients(ch, s, hg, Instrument::guitar);
    EXPECT_EQ(ch.g1, 1.0f);
    EXPECT_EQ(ch.g2, 1.0f);
    EXPECT_EQ(ch.g3, 1.0f);
    // One-pole coefficient 1 - e^(-2 pi f / rate) for 180 Hz at 192 kHz, four times the channel's
    // rate: about 0.00587.
    EXPECT_NEAR(ch.c_hp, 1.0 - std::exp(-2.0 * std::numbers::pi * 180.0 / 192000.0), 1e-6);
    EXPECT_NEAR(ch.c_att, 1.0 - std::exp(-1.0 / (0.002 * 192000.0)), 1e-7);
    // Compared as a ratio because the value is only about 3.47e-5. Floats just below 1 lie about
    // 6e-8 apart, so rounding alone can shift it by nearly 0.09%.
    EXPECT_NEAR(ch.c_rel / (1.0 - std::exp(-1.0 / (0.15 * 192000.0))), 1.0, 2e-3);  // float rounding of 1 - e^-x
    s.drive_db = 40.0f;
    update_amp_coefficients(ch, s, hg, Instrument::guitar);
    // The first gain takes 0.4 of the 40 dB, which is 16 dB or a factor of 6.31; the third takes
    // 0.25, which is 10 dB or 3.16.
    EXPECT_NEAR(ch.g1, std::pow(10.0f, 0.4f * 40.0f / 20.0f), 1e-3);
    EXPECT_NEAR(ch.g3, std::pow(10.0f, 0.25f * 40.0f / 20.0f), 1e-3);
}

TEST(AmpStages, SilenceInSilenceOutForEveryVoicing) {
    std::vector<float> zeros(4800, 0.0f);
    for (Instrument inst : {Instrument::guitar, Instrument::bass}) {
        std::vector<const AmpVoicing*> rows;
        // These pointers are used after the loop ends, so amp_voicings must refer to rows that
        // outlive it.
        for (const auto& v : amp_voicings(inst)) rows.push_back(&v);
        rows.push_back(&linear_voicing());
        for (const AmpVoicing* v : rows) {
            Rig rig = new_amp_rig(inst, v->id);
            RigChannel ch = new_rig_channel(48000.0f);
            auto out = run(ch, settings_for(rig), *v, inst, zeros);
            float peak = 0;
            for (float y : out) peak = std::max(peak, std::fabs(y));
            EXPECT_LT(peak, 1e-12f) << v->id;
        }
    }
}

TEST(AmpStages, DistortionRisesFromCleanToHighGainAndBassKeepsItsLows) {
    auto x = sine(220.0f, std::pow(10.0f, -18.0f / 20.0f), 24000);
    double last = 0.0;
    for (std::string_view id : {"clean", "edge", "crunch", "high_gain"}) {
        Rig rig = new_amp_rig(Instrument::guitar, id);
        RigChannel ch = new_rig_channel(48000.0f);
        auto y = run(ch, settings_for(rig), find_amp_voicing(Instrument::guitar, id), Instrument::guitar, x);
        double d = thd(y, 4800);
        // last starts at 0, so the clean voicing must already distort a little, and each later one
        // more than its predecessor.
        EXPECT_GT(d, last) << id;
        last = d;
    }
    // Through their own cabinets, bass rigs keep more below 100 Hz than guitar rigs.
    std::vector<float> mix(24000);
    for (std::size_t i = 0; i < mix.size(); ++i)
        mix[i] = 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 60.0f * i / 48000.0f) +
                 0.05f * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f * i / 48000.0f);
    // Both tones go in at the same level, so the ratio of output powers is the ratio of the path's
    // power gains at 60 Hz and 1 kHz. The cabinet is loaded explicitly, since a new channel holds
    // a single unit tap.
    auto low_to_mid = [&](Instrument inst, std::string_view id) {
        Rig rig = new_amp_rig(inst, id);
        RigChannel ch = new_rig_channel(48000.0f);
        set_fir_taps(ch.cab, build_cab_impulse(rig.cab_db, 48000, cab_tap_count(inst, 48000)));
        auto y = run(ch, settings_for(rig), find_amp_voicing(inst, id), inst, mix);
        return tone_power(y, 4800, 60.0) / tone_power(y, 4800, 1000.0);
    };
    double guitar_most = 0, bass_least = 1e9;
    for (std::string_view g : {"clean", "crunch", "high_gain"}) guitar_most = std::max(guitar_most, low_to_mid(Instrument::guitar, g));
    for (std::string_view b : {"clean", "grit", "driven"}) bass_least = std::min(bass_least, low_to_mid(Instrument::bass, b));
    // The weakest bass rig must beat the strongest guitar rig by a factor of 2 in power, about 3
    // dB.
    EXPECT_GT(bass_least, 2.0 * guitar_most);
}

TEST(AmpStages, EqOnlyVoicingAndCabinetBlend) {
    auto x = sine(330.0f, 0.3f, 2000);
    const AmpVoicing& lin = linear_voicing();
    AmpSettings a, b;
    b.low_clean = 1.0f;
    RigChannel c1 = new_rig_channel(48000.0f), c2 = new_rig_channel(48000.0f);
    // The linear voicing ignores low_clean, so both settings give identical samples.
    EXPECT_EQ(run(c1, a, lin, Instrument::guitar, x), run(c2, b, lin, Instrument::guitar, x));

    // One unit tap at full blend is the dry path exactly.
    AmpSettings dry, full;
    dry.cab_blend = 0.0f;
    full.cab_blend = 1.0f;
    RigChannel d1 = new_rig_channel(48000.0f), d2 = new_rig_channel(48000.0f);
    const AmpVoicing& crunch = find_amp_voicing(Instrument::guitar, "crunch");
    EXPECT_EQ(run(d1, dry, crunch, Instrument::guitar, x), run(d2, full, crunch, Instrument::guitar, x));

    std::vector<float> taps = {0.5f, 0.25f, 0.125f, 0.0625f};
    auto blended = [&](float blend) {
        RigChannel ch = new_rig_channel(48000.0f);
        set_fir_taps(ch.cab, taps);
        AmpSettings s;
        s.cab_blend = blend;
        return run(ch, s, crunch, Instrument::guitar, x);
    };
    // Somewhere between 0.0004 and 0.0006 lies a cut-off below which the cabinet has no effect.
    // These taps sum to 0.9375 and spread over four samples, so even a tiny share of them changes
    // the output.
    EXPECT_EQ(blended(0.0004f), blended(0.0f));
    EXPECT_NE(blended(0.0006f), blended(0.0f));
}

TEST(RigChannelState, ResetAndCopy) {
    auto x = sine(200.0f, 0.5f, 3000);
    const AmpVoicing& v = find_amp_voicing(Instrument::guitar, "high_gain");
    AmpSettings s = settings_for(new_amp_rig(Instrument::guitar, "high_gain"));
    std::vector<float> taps(64, 0.0f);
    // The second tap reaches nine samples back, so history left over from an earlier signal would
    // alter the output.
    taps[0] = 0.7f;
    taps[9] = 0.3f;

    RigChannel fresh = new_rig_channel(48000.0f);
    set_fir_taps(fresh.cab, taps);
    auto first = run(fresh, s, v, Instrument::guitar, x);
    RigChannel used = new_rig_channel(48000.0f);
    set_fir_taps(used.cab, taps);
    run(used, s, v, Instrument::guitar, sine(97.0f, 0.9f, 1000));
    reset_rig_channel(used);
    // The taps are not loaded again after the reset, so a match also shows that a reset keeps the
    // cabinet.
    EXPECT_EQ(run(used, s, v, Instrument::guitar, x), first);

    // After a copy both channels continue identically.
    RigChannel a = new_rig_channel(48000.0f), b = new_rig_channel(48000.0f);
    set_fir_taps(a.cab, taps);
    set_fir_taps(b.cab, taps);
    run(a, s, v, Instrument::guitar, x);
    // A different tone and length leave b in another state than a, so the copy has something to
    // overwrite.
    run(b, s, v, Instrument::guitar, sine(400.0f, 0.2f, 777));
    copy_rig_channel_state(b, a);
    auto tail = sine(150.0f, 0.4f, 500);
    EXPECT_EQ(run(a, s, v, Instrument::guitar, tail), run(b, s, v, Instrument::guitar, tail));

    // Cabinets of different lengths keep the receiver's history.
    RigChannel small = new_rig_channel(48000.0f), large = new_rig_channel(48000.0f);
    set_fir_taps(small.cab, std::vector<float>(1024, 0.001f));
    set_fir_taps(large.cab, std::vector<float>(2048, 0.001f));
    run(small, s, v, Instrument::guitar, x);
    run(large, s, v, Instrument::guitar, tail);
    auto before = large.cab.history;
    auto pos = large.cab.position;
    copy_rig_channel_state(large, small);
    EXPECT_EQ(large.cab.history, before);
    EXPECT_EQ(large.cab.position, pos);
}

}  // namespace
}  // namespace quelvor::hendrove
