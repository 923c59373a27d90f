/*
 * Checks kind lookup, the mapping from knob values to processor parameters, and that the
 * processors make finite, sensible audio. The slot helper builds the inputs; the mapping tests
 * compare exact numbers, while the instance tests run real blocks through process and measure
 * energy or level.
 */
#include "dsp/hendrove/stages.h"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace quelvor::hendrove {
namespace {

Slot slot(std::uint32_t id, std::string kind, std::map<std::string, double> v = {}) {
    Slot s;
    s.id = id;
    s.kind = std::move(kind);
    s.v = std::move(v);
    return s;
}

TEST(StageKinds, NamesAndAliases) {
    // An empty expected id stands for no match, as with "flange", which is neither an id nor an
    // alias.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Noise-Gate", "gate"}, {"OD", "overdrive"}, {"flange", ""},     {" Hall ", "hall"},
        {"comp", "squeeze"},    {"delay", "echo"},   {"eq", "graphic_eq"}, {"Graphic EQ", "graphic_eq"},
        // White space of any script is trimmed; blanks alone name nothing.
        {"\u00a0Hall\u3000", "hall"}, {"\u2003NOISE gate\u205f", "gate"}, {"\u00a0\u3000", ""}};
    for (const auto& [text, id] : cases) {
        auto k = find_stage_kind(text);
        EXPECT_EQ(k ? k->id : std::string_view(), id) << text;
    }
    EXPECT_EQ(stage_kinds().size(), 11u);
}

TEST(StageKinds, SlotsMapOntoBuiltins) {
    // find_stage_kind would accept this capitalised name; the mapping compares ids exactly and
    // does not.
    EXPECT_FALSE(stage_builtin_params(slot(1, "Overdrive")));
    // Sustain 10 makes s equal 1, so threshold is -36 - 4, ratio 4 + 4 and make-up 14 + 0.
    auto sq = stage_builtin_params(slot(1, "squeeze", {{"sustain", 10}, {"attack", 10}, {"level", 0}}));
    ASSERT_TRUE(sq);
    EXPECT_EQ(sq->first, "compressor");
    EXPECT_DOUBLE_EQ(sq->second.at("threshold_db"), -40.0);
    EXPECT_DOUBLE_EQ(sq->second.at("ratio"), 8.0);
    EXPECT_DOUBLE_EQ(sq->second.at("makeup_db"), 14.0);
    auto ch = stage_builtin_params(slot(1, "chorus", {{"depth", 100}, {"mix", 50}}));
    EXPECT_DOUBLE_EQ(ch->second.at("depth_ms"), 6.0);
    EXPECT_DOUBLE_EQ(ch->second.at("mix"), 0.5);
    auto gate = stage_builtin_params(slot(1, "gate"));
    EXPECT_EQ(gate->first, "gate");
    EXPECT_DOUBLE_EQ(gate->second.at("threshold_db"), -55.0);
    EXPECT_DOUBLE_EQ(gate->second.at("release_ms"), 120.0);
    // Both values lie outside their rows, so they come back as the limits 10 and -12.
    auto od = stage_builtin_params(slot(1, "overdrive", {{"drive", 20}, {"level", -30}}));
    EXPECT_DOUBLE_EQ(od->second.at("drive"), 10.0);
    EXPECT_DOUBLE_EQ(od->second.at("level"), -12.0);
    EXPECT_EQ(stage_builtin_params(slot(1, "echo"))->first, "delay");
    EXPECT_EQ(stage_builtin_params(slot(1, "hall"))->first, "reverb");
    // A value the kind does not know passes as it stands.
    EXPECT_EQ(slot_param_value(slot(1, "gate", {{"odd", 3}}), "odd"), 3.0);
    EXPECT_EQ(slot_param_value(slot(1, "gate"), "odd"), 0.0);

    EXPECT_FLOAT_EQ(drive_pedal_gain(true, 0.0f), 8.0f);
    EXPECT_FLOAT_EQ(drive_pedal_gain(true, 1.0f), 480.0f);
    EXPECT_FLOAT_EQ(drive_pedal_gain(false, 0.0f), 1.5f);
    EXPECT_FLOAT_EQ(drive_pedal_gain(false, 1.0f), 60.0f);
}

TEST(StageInstances, EveryKindPlaysAndUnknownSlotsAreSkipped) {
    std::vector<Slot> slots;
    std::uint32_t id = 1;
    for (const auto& k : stage_kinds()) slots.push_back(slot(id++, std::string(k.id)));
    // Neither slot yields an instance: the first fails on its capital letter, the second on an
    // unknown kind. The ids 1 to 11 above must still come out in order.
    slots.push_back(slot(50, "Overdrive"));
    slots.push_back(slot(51, "wah"));
    auto inst = collect_stage_instances(slots, 48000.0f, 256);
    ASSERT_EQ(inst.size(), 11u);
    for (std::size_t i = 0; i < inst.size(); ++i) EXPECT_EQ(inst[i].id, i + 1);
    ProcessContext ctx;
    for (auto& s : inst) {
        std::vector<float> l(256), r(256);
        // The phase runs on across blocks, so the sine has no jumps. Twenty blocks are about 107
        // ms, and only the last one's output is measured.
        for (int block = 0; block < 20; ++block) {
            for (std::size_t i = 0; i < 256; ++i)
                l[i] = r[i] = 0.3f * std::sin(2.0f * std::numbers::pi_v<float> * 220.0f * (block * 256 + i) / 48000.0f);
            s.processor->process(l, r, ctx);
        }
        double e = 0;
        for (float y : l) {
            ASSERT_TRUE(std::isfinite(y)) << s.id;
            e += y * y;
        }
        EXPECT_GT(e, 1e-6) << "stage " << s.id;
    }
}

TEST(StageInstances, DrivePedalsAndEq) {
    // Silence must stay silent: the fuzz offset has to cancel, and the 1e-20 in the DC blocker
    // stays far below the limit.
    for (bool fuzz : {false, true}) {
        auto p = new_drive_pedal(fuzz);
        p->prepare(48000.0f, 512);
        p->apply_params({});
        std::vector<float> l(512, 0.0f), r(512, 0.0f);
        p->process(l, r, {});
        for (float y : l) EXPECT_LT(std::fabs(y), 1e-12f);
    }
    auto eq = new_three_band_eq();
    eq->prepare(48000.0f, 4800);
    auto level_at = [&](float hz) {
        std::vector<float> l(4800), r(4800);
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = std::sin(2.0f * std::numbers::pi_v<float> * hz * i / 48000.0f);
        eq->reset();
        eq->process(l, r, {});
        double ms = 0;
        // Skipping the first half lets the filters settle, and 2400 samples hold whole cycles of
        // each tested tone. Doubling the mean square makes a full-scale sine read 0 dB.
        for (std::size_t i = 2400; i < l.size(); ++i) ms += double(l[i]) * l[i];
        return static_cast<float>(10.0 * std::log10(2.0 * ms / 2400.0));
    };
    eq->apply_params({{"low", 12.0}});
    EXPECT_NEAR(level_at(40.0f), 12.0f, 1.0f);
    EXPECT_NEAR(level_at(8000.0f), 0.0f, 0.5f);
    // The missing low key falls back to 0, so the earlier boost is gone.
    eq->apply_params({{"high", -12.0}});
    EXPECT_NEAR(level_at(12000.0f), -12.0f, 1.0f);
}

}  // namespace
}  // namespace quelvor::hendrove
