// Every dynamics built-in, made by id through the factory, runs its audio
// path without allocating, freeing or locking.
#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "builtin/builtin.h"
#include "catalogue/catalogue.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

// What one built-in must report after prepare with an empty parameter map: its latency() and
// whether taps() returns anything.
struct Row {
    std::string_view id;
    std::uint32_t latency;
    bool has_taps;
};

const Row k_rows[] = {
    {"compressor", 0, true},
    {"buscomp", 0, true},
    {"opto", 0, true},
    {"fet", 0, true},
    {"clipper", 48, true},
    {"limiter", 240, true},
    {"gate", 0, true},
    {"deesser", 0, true},
    {"transient", 0, true},
    {"utility", 0, false},
    {"imager", 0, true},
    {"multiband", 0, true},
};

class DynamicsBuiltins : public ::testing::TestWithParam<Row> {};

// Preparing and the first apply_params happen before the counting starts, so they may allocate; a
// repeated apply_params, process, latency and reset may not.
TEST_P(DynamicsBuiltins, ProcessesWithoutAllocationOrLocks) {
    const Row& row = GetParam();
    BuiltinPtr b = create_builtin(row.id);
    ASSERT_NE(b, nullptr) << row.id;
    b->prepare(48000.0f, 1024);
    EXPECT_EQ(b->taps() != nullptr, row.has_taps);
    ParamMap params;
    b->apply_params(params);

    std::vector<float> l(512), r(512), kl(512), kr(512);
    std::uint32_t seed = 1;
    auto noise = [&seed] {
        // Unsigned arithmetic wraps, so the sequence is defined and the same on every run.
        seed = seed * 1664525u + 1013904223u;
        // Dividing the signed 32-bit value by 2^31 brings it into -1 to 1.
        return static_cast<float>(static_cast<std::int32_t>(seed)) / 2147483648.0f;
    };
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = noise();
        r[i] = noise();
        kl[i] = noise();
        kr[i] = noise();
    }
    ProcessContext plain;
    ProcessContext keyed;
    // The context holds spans into kl and kr, so both vectors must outlive it and keep their size.
    keyed.sidechain.emplace(std::span<const float>(kl), std::span<const float>(kr));

    std::uint32_t latency = 0;
    testing::RtCounts counts;
    {
        testing::RtScope scope;
        b->apply_params(params);
        for (int block = 0; block < 8; ++block) {
            // Odd blocks carry the sidechain and even ones do not, so switching between the two is
            // covered as well. Audio is processed in place, and each block takes the previous
            // output as its input.
            b->process(std::span<float>(l), std::span<float>(r), block % 2 ? keyed : plain);
            b->process(std::span<float>(l.data(), 64), std::span<float>(r.data(), 64), plain);
            // An empty block must be accepted too.
            b->process(std::span<float>(), std::span<float>(), plain);
            latency = b->latency();
        }
        b->reset();
        // Read while the scope is still open; the assertions wait until it has closed, so gtest's
        // own allocations are not counted.
        counts = scope.counts();
    }
    // Where counting is not available, only the latency and the finite output are checked.
    if (testing::rt_check_available()) {
        EXPECT_TRUE(counts.clean()) << row.id;
    }
    EXPECT_EQ(latency, row.latency) << row.id;
    for (float v : l) EXPECT_TRUE(std::isfinite(v)) << row.id;
}

// The ids become test names, so they must be unique and made of letters and digits. gtest expands
// the suite when it initialises, so the TEST_P further down runs for these rows too.
INSTANTIATE_TEST_SUITE_P(All, DynamicsBuiltins, ::testing::ValuesIn(k_rows),
                         [](const ::testing::TestParamInfo<Row>& p) { return std::string(p.param.id); });

}  // namespace
}  // namespace quelvor

namespace quelvor {
namespace {

// The defaults a built-in takes for absent keys are the catalogue's.
TEST_P(DynamicsBuiltins, EmptyMapMatchesCatalogueDefaults) {
    const Row& row = GetParam();
    ParamMap defaults = default_param_map(row.id);
    // An empty default map would make both renders the same call and prove nothing.
    ASSERT_FALSE(defaults.empty()) << row.id;
    auto render = [&](const ParamMap& params) {
        BuiltinPtr b = create_builtin(row.id);
        b->prepare(48000.0f, 1024);
        b->apply_params(params);
        std::vector<float> l(4096), r(4096);
        for (std::size_t i = 0; i < l.size(); ++i) {
            // Halfway the level falls by about 26 dB (a factor of 0.05), so defaults that act on
            // loud, quiet or falling signals can show a difference.
            float env = i < 2048 ? 1.0f : 0.05f;
            // At 48000 Hz these steps are about 237 Hz on the left and 130 Hz on the right, so the
            // channels differ.
            l[i] = env * std::sin(0.031f * static_cast<float>(i));
            r[i] = env * std::sin(0.017f * static_cast<float>(i));
        }
        b->process(l, r, ProcessContext{});
        return l;
    };
    // Each render makes a fresh built-in, so no state carries over and the samples can be compared
    // exactly.
    std::vector<float> a = render(ParamMap{}), b = render(defaults);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << row.id << " frame " << i;
}

}  // namespace
}  // namespace quelvor
