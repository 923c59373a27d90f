// Every unit over random values across its rows' ranges and random piece
// lengths: output stays finite and no ring is read outside its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/vasp/fx_unit.h"
#include "dsp/vasp/params.h"

namespace quelvor {
namespace {

// A xorshift generator with a fixed nonzero start, so a failure repeats. unit() keeps the top 24
// bits, which a float holds exactly, and gives 0 up to but not including 1.
struct Rng {
    std::uint32_t x = 2463534242u;
    float unit() {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<float>(x >> 8) * (1.0f / 16777216.0f);
    }
};

// One generator runs through the units, rates and rounds, so adding a unit or a draw changes the
// values that later ones see.
TEST(VaspFxRanges, RandomValuesKeepEveryUnitFinite) {
    const auto rows = vasp_param_table();
    Rng rng;
    for (std::size_t u = 0; u < vasp_fx_unit_count; ++u) {
        for (float rate : {44100.0f, 96000.0f}) {
            VaspFxUnitPtr unit = new_vasp_fx_unit(static_cast<VaspFxKind>(u));
            unit->prepare(rate, 64);
            unit->reset();
            // The end stops two rows short of the next unit's first row, so those two rows are not
            // passed as values.
            const std::size_t first = 364u + fx_unit_row_offsets[u], end = 362u + fx_unit_row_offsets[u + 1];
            std::vector<float> values(end - first);
            std::vector<float> l(64), r(64), key(64);
            ProcessContext pc;
            pc.playing = (u % 2) == 0;
            pc.tempo = 20.0 + 280.0 * rng.unit();
            for (int round = 0; round < 60; ++round) {
                for (std::size_t i = 0; i < values.size(); ++i) {
                    const ParamDescriptor& row = rows[first + i];
                    // The ends of every range come up often.
                    const float t = rng.unit();
                    // About 15% of the draws land on the minimum and 15% on the maximum; the rest
                    // use a fresh number, because t has already been narrowed by the test.
                    const float pick = t < 0.15f ? 0.0f : t > 0.85f ? 1.0f : rng.unit();
                    values[i] = static_cast<float>(row.min + (row.max - row.min) * pick);
                }
                // Called every tenth round, so in the rounds between process gets values that
                // set_values has not seen.
                if (round % 10 == 0) unit->set_values(values);
                // Gives 1 to 63 frames, so the pieces do not line up with blocks of 8 or 16.
                const std::size_t n = 1 + static_cast<std::size_t>(rng.unit() * 63.0f);
                for (std::size_t i = 0; i < n; ++i) {
                    l[i] = 0.8f * (rng.unit() * 2.0f - 1.0f);
                    r[i] = 0.8f * (rng.unit() * 2.0f - 1.0f);
                    key[i] = rng.unit();
                }
                // The left key is half as long as the right, and empty when n is 1, so units must
                // cope with uneven and empty sidechain spans.
                if (round % 3 == 0)
                    pc.sidechain.emplace(std::span<const float>(key.data(), n / 2), std::span<const float>(key.data(), n));
                else
                    pc.sidechain.reset();
                pc.position += n;
                unit->process(values, std::span<float>(l.data(), n), std::span<float>(r.data(), n),
                              UnitContext{pc, rate, 20.0f + 4000.0f * rng.unit()});
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "unit " << u << " round " << round;
                float slots[8] = {};
                // The numbers are not checked; the call shows that meters can be read after each
                // piece.
                unit->read_meters(std::span<float, 8>(slots));
            }
        }
    }
}

}  // namespace
}  // namespace quelvor
