/*
 * Checks the single-unit built-in from two sides. The seven real ids are created through the
 * catalogue and run under an allocation counter, while a probe unit records the slices, positions,
 * key lengths and values it is handed, so slicing and clamping can be compared with exact numbers.
 * The probe is owned by the built-in, and the tests keep a raw pointer that stays good only as
 * long as the built-in lives.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "dsp/vasp/fx/fx_unit_builtin.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

constexpr const char* k_ids[] = {"shimmer", "ott", "distortion", "shifter", "gater", "autowah", "pump"};

// Records what each piece of a block looked like.
struct ProbeUnit final : VaspFxUnit {
    std::vector<std::size_t> sizes;
    std::vector<std::uint64_t> positions;
    std::vector<std::size_t> sidechain_sizes;
    std::vector<float> seen;
    float note = 0.0f;
    void set_values(std::span<const float> v) override { seen.assign(v.begin(), v.end()); }
    void process(std::span<const float>, std::span<float> left, std::span<float>, const UnitContext& ctx) override {
        sizes.push_back(left.size());
        positions.push_back(ctx.process.position);
        // 999 marks a missing sidechain, which keeps it apart from a present but exhausted one of
        // size 0.
        sidechain_sizes.push_back(ctx.process.sidechain ? ctx.process.sidechain->first.size() : 999);
        note = ctx.note_hz;
        // Only the left channel is doubled, so the output mix differs from the input mix.
        for (float& x : left) x *= 2.0f;
    }
    void read_meters(std::span<float, 8> slots) override { slots[7] = 5.0f; }
};

const ParamDescriptor k_probe_rows[] = {
    {"a", "", "", 0.0, 1.0, 0.25},
    {"b", "", "", -2.0, 2.0, 1.5},
};

TEST(FxUnitBuiltin, SevenIdsRunWithoutAllocating) {
    for (const char* id : k_ids) {
        BuiltinPtr b = create_builtin(id);
        ASSERT_NE(b, nullptr) << id;
        b->prepare(48000.0f, 512);
        b->apply_params(default_param_map(id));
        // The key is shorter than the 512-frame block, so later slices run with a partial or empty
        // sidechain.
        std::vector<float> l(512), r(512), key(100, 0.3f);
        for (std::size_t i = 0; i < l.size(); ++i) l[i] = r[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
        ProcessContext ctx;
        ctx.playing = true;
        ctx.sidechain.emplace(std::span<const float>(key), std::span<const float>(key));
        // Built before the scope opens, since making the map may allocate and would be counted.
        const ParamMap params = default_param_map(id);
        {
            quelvor::testing::RtScope scope;
            b->apply_params(params);
            for (int k = 0; k < 20; ++k) b->process(l, r, ctx);
            b->reset();
            b->process(l, r, ctx);
            EXPECT_TRUE(scope.counts().clean()) << id;
        }
        for (float x : l) ASSERT_TRUE(std::isfinite(x)) << id;
        auto taps = b->taps();
        ASSERT_NE(taps, nullptr);
        ASSERT_EQ(taps->ring_count(), 2u);
        EXPECT_EQ(taps->rings[0]->capacity, 8192u);
        // Twenty blocks plus the one after reset: reset passes to the unit alone and leaves the
        // ring counters running.
        EXPECT_EQ(taps->rings[0]->written.load(), 21u * 512u);
        EXPECT_EQ(taps->sample_rate.load(), 48000.0f);
        EXPECT_EQ(taps->point_rate.load(), 0.0f);
    }
}

TEST(FxUnitBuiltin, DistortionReportsItsLatency) {
    BuiltinPtr b = create_builtin("distortion");
    b->prepare(48000.0f, 256);
    b->apply_params({{"quality", 2}});
    EXPECT_EQ(b->latency(), 39u);
    // An empty map puts quality back to its default, so the latency of 39 must fall to 0 rather
    // than linger.
    b->apply_params({});
    EXPECT_EQ(b->latency(), 0u);
}

TEST(FxUnitBuiltin, BlockIsCutIntoPiecesWithTheirOwnPositionAndSidechain) {
    auto probe = std::make_unique<ProbeUnit>();
    ProbeUnit* p = probe.get();
    FxUnitBuiltin b(std::move(probe), k_probe_rows);
    b.prepare(44100.0f, 256);
    std::vector<float> l(150, 1.0f), r(150, 1.0f), key(100, 0.0f);
    ProcessContext ctx;
    ctx.position = 1000;
    ctx.sidechain.emplace(std::span<const float>(key), std::span<const float>(key));
    b.process(l, r, ctx);
    // 150 frames split into 64 + 64 + 22, and the 100-sample key into 64 + 36 + 0.
    EXPECT_EQ(p->sizes, (std::vector<std::size_t>{64, 64, 22}));
    EXPECT_EQ(p->positions, (std::vector<std::uint64_t>{1000, 1064, 1128}));
    EXPECT_EQ(p->sidechain_sizes, (std::vector<std::size_t>{64, 36, 0}));
    EXPECT_EQ(p->note, 220.0f);
    EXPECT_EQ(l[149], 2.0f);
    auto taps = b.taps();
    EXPECT_EQ(taps->readout(7), 5.0f);
    EXPECT_EQ(taps->readout(0), 0.0f);
    EXPECT_EQ(taps->sample_rate.load(), 44100.0f);
    std::vector<float> ring(4);
    taps->newest(1, ring);
    EXPECT_EQ(ring[3], 1.5f);  // output (2 + 1) / 2
    taps->newest(0, ring);
    EXPECT_EQ(ring[3], 1.0f);
}

TEST(FxUnitBuiltin, ApplyParamsTakesDefaultsAndClamps) {
    auto probe = std::make_unique<ProbeUnit>();
    ProbeUnit* p = probe.get();
    FxUnitBuiltin b(std::move(probe), k_probe_rows);
    b.apply_params({});
    EXPECT_EQ(p->seen, (std::vector<float>{0.25f, 1.5f}));
    // Values outside the range land on the nearest limit, 2 on 1 and -7 on -2, and a key with no
    // row is ignored.
    b.apply_params({{"a", 2.0}, {"b", -7.0}, {"other", 3.0}});
    EXPECT_EQ(p->seen, (std::vector<float>{1.0f, -2.0f}));
    // NaN fails every comparison, so the negated test against the minimum catches it and gives 0,
    // not the default 0.25.
    b.apply_params({{"a", std::nan("")}});
    EXPECT_EQ(p->seen[0], 0.0f);
    EXPECT_FALSE(b.set_param(0, 0.5));
}

TEST(FxUnitBuiltin, RingTapsRoundUpToPowersOfTwo) {
    struct Case { std::size_t length, capacity; };
    // A length of 1 is lifted to the minimum of 2, and 5000 goes up to 8192 because 4096 would be
    // too small.
    for (const Case c : {Case{8192, 8192}, Case{1, 2}, Case{5000, 8192}}) {
        auto t = new_ring_taps(2, c.length);
        EXPECT_EQ(t->rings[1]->capacity, c.capacity);
        EXPECT_EQ(t->sample_rate.load(), 48000.0f);
    }
}

TEST(FxUnitBuiltin, DefaultsComeFromTheCatalogueRows) {
    auto probe_free = new_fx_unit_builtin("distortion");
    auto* b = dynamic_cast<FxUnitBuiltin*>(probe_free.get());
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->values().size(), 12u);
    EXPECT_EQ(b->values()[0], 1.0f);  // the built-in's own default curve is tube
    // "eq" is not among the ids new_single_fx_unit knows, so no built-in is made.
    EXPECT_EQ(new_fx_unit_builtin("eq"), nullptr);
}

}  // namespace
}  // namespace quelvor
