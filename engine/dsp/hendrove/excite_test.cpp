#include "dsp/hendrove/excite.h"

#include <cmath>

#include <gtest/gtest.h>

#include "dsp/hendrove/amp.h"
#include "dsp/hendrove/cab.h"

namespace quelvor::hendrove {
namespace {

TEST(GatedLevel, BlocksAndGate) {
    EXPECT_EQ(gated_level_db({}), -120.0f);
    EXPECT_EQ(gated_level_db(std::vector<float>(5000, 0.0f)), -200.0f);
    EXPECT_NEAR(gated_level_db(std::vector<float>(3000, 0.5f)), 10 * std::log10(0.25), 1e-5);
    // Two blocks: one 40 dB under the other is left out.
    std::vector<float> two(2048, 0.1f);
    for (std::size_t i = 1024; i < 2048; ++i) two[i] = 0.001f;
    EXPECT_NEAR(gated_level_db(two), -20.0, 1e-4);
    // Forty blocks: the reference is the block at rank 2, not the loudest.
    std::vector<float> many(40 * 1024, 0.01f);
    for (std::size_t i = 0; i < 1024; ++i) many[i] = 10.0f;
    for (std::size_t i = 1024; i < 2048; ++i) many[i] = 1.0f;
    // Powers 100, 1 and 38 x 1e-4: the gate sits 30 dB under 1e-4, so all count.
    double p = (100.0 + 1.0 + 38 * 1e-4) / 40.0;
    EXPECT_NEAR(gated_level_db(many), 10 * std::log10(p), 1e-3);
    // The same first ten blocks alone: the gate follows the loudest, the quiet ones drop out.
    EXPECT_NEAR(gated_level_db(std::span<const float>(many).first(10 * 1024)), 10 * std::log10(101.0 / 2), 1e-3);
}

TEST(StringPhrase, LengthLevelAndDeterminism) {
    auto g = synthesize_string_phrase(Instrument::guitar);
    auto b = synthesize_string_phrase(Instrument::bass);
    EXPECT_NEAR(static_cast<double>(g.size() - 64) / 48000.0, 14.76, 0.01);
    EXPECT_NEAR(static_cast<double>(b.size() - 64) / 48000.0, 9.54, 0.01);
    EXPECT_NEAR(gated_level_db(g), -24.0, 0.01);
    EXPECT_NEAR(gated_level_db(b), -24.0, 0.01);
    EXPECT_EQ(g, string_phrase(Instrument::guitar)) << "bit-identical runs";
    EXPECT_EQ(b, string_phrase(Instrument::bass));
    for (float v : g) ASSERT_TRUE(std::isfinite(v));
    // Bass sits lower: more of its energy below 200 Hz (one-pole split).
    auto low_share = [](const std::vector<float>& x) {
        double lp = 0, e_low = 0, e = 0;
        const double k = 1 - std::exp(-2 * 3.14159265 * 200 / 48000.0);
        for (float v : x) {
            lp += (v - lp) * k;
            e_low += lp * lp;
            e += double(v) * v;
        }
        return e_low / e;
    };
    EXPECT_GT(low_share(b), 1.5 * low_share(g));
}

Capture test_capture(std::string gear_type, std::string name = "Amp") {
    Capture c;
    c.name = std::move(name);
    c.architecture = "WaveNet";
    c.gear_type = std::move(gear_type);
    return c;
}

TEST(RigFromCapture, CabinetRulesNameAndLevel) {
    const std::pair<std::string, bool> gear[] = {{"amp", true},   {"", true},         {"Amp_Cab", false},
                                                 {"STUDIO", false}, {"full_rig", false}, {"studio monitor", true}};
    const auto flat = std::vector<float>(k_cab_points, 0.0f);
    for (const auto& [type, with_cab] : gear) {
        Rig r = rig_from_capture(test_capture(type), false, std::nullopt);
        EXPECT_EQ(r.cab_db != flat, with_cab) << type;
    }
    EXPECT_EQ(rig_from_capture(test_capture("cab"), false, true).cab_db, new_amp_rig(Instrument::guitar, "clean").cab_db);
    EXPECT_EQ(rig_from_capture(test_capture("amp"), false, false).cab_db, flat);

    Rig r = rig_from_capture(test_capture("amp", ""), true, std::nullopt);
    EXPECT_EQ(r.name, "");
    EXPECT_EQ(r.instrument, Instrument::bass);
    EXPECT_EQ(r.voicing, "linear");
    EXPECT_EQ(r.tight_hz, 15);
    EXPECT_EQ(r.cab_db, new_amp_rig(Instrument::bass, "clean").cab_db);
    ASSERT_TRUE(r.nam);
    // The phrase through the finished rig measures the target level.
    Rig check = r;
    EXPECT_NEAR(gated_level_db(render_through_rig(check, string_phrase(Instrument::bass))), -20.0, 0.5);
    EXPECT_EQ(rig_from_capture(test_capture("amp", ""), true, std::nullopt), r) << "deterministic";
}

}  // namespace
}  // namespace quelvor::hendrove
