/*
 * Drives the FET state directly through its prepare, parameter, process and reset calls, then
 * checks the envelope, the derived settings and the published readouts. Fixture prepares at 48 kHz
 * before it applies the map and feeds the same 500 Hz sine to both sides. The tests compare two
 * fixtures that differ in one setting, or read the state straight after the parameters, with no
 * audio run.
 */
#include "dsp/fet/fet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace quelvor {
namespace {

struct Fixture {
    FetState s = new_fet_state();
    explicit Fixture(const ParamMap& params) {
        fet_prepare(s, 48000.0f);
        fet_apply_params(s, params);
    }
    void sine(std::size_t n, float amp) {
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i, ++t) l[i] = r[i] = amp * std::sin(2.0f * 3.14159265f * 500.0f * t / 48000.0f);
        fet_process(s, l, r);
    }
    // Counts frames across calls to sine, so a second call carries on the phase without a jump.
    std::size_t t = 0;
};

TEST(Fet, QuietDriveShowsNoReductionNorColour) {
    Fixture f({{"input_db", -12.0}});
    f.sine(48000, 0.1f);  // -20 dBFS
    EXPECT_EQ(f.s.envelope, 0.0f);
    EXPECT_EQ(f.s.taps.record->readout(0), 0.0f);
    EXPECT_EQ(f.s.taps.record->readout(1), 0.0f);
}

TEST(Fet, ColourRisesWithReduction) {
    Fixture mild({{"input_db", 12.0}});
    Fixture hot({{"input_db", 36.0}});
    mild.sine(24000, 0.5f);
    hot.sine(24000, 0.5f);
    EXPECT_GT(mild.s.envelope, 0.0f);
    EXPECT_GT(hot.s.envelope, mild.s.envelope);
    EXPECT_GT(hot.s.taps.record->readout(1), mild.s.taps.record->readout(1));
}

TEST(Fet, RatioStepsSetSlopeAndKnee) {
    struct Row {
        double ratio;
        float slope, knee;
    };
    // The slope is 1 - 1/ratio of the step the request lands on: 9 expects the slope of 8:1, 13
    // that of 12:1, and 30 expects 0.95, that of 20:1.
    for (Row row : {Row{4, 0.75f, 6}, Row{9, 1 - 1.0f / 8, 4}, Row{13, 1 - 1.0f / 12, 3}, Row{30, 0.95f, 2}}) {
        Fixture f({{"ratio", row.ratio}});
        EXPECT_FLOAT_EQ(f.s.slope.current, row.slope) << row.ratio;
        EXPECT_EQ(f.s.knee_db.current, row.knee) << row.ratio;
    }
}

TEST(Fet, AllRatiosCompressHarder) {
    Fixture plain({{"input_db", 24.0}, {"ratio", 20.0}});
    Fixture all({{"input_db", 24.0}, {"ratio", 20.0}, {"all", 1.0}});
    EXPECT_EQ(all.s.all.current, 1.0f);
    plain.sine(24000, 0.5f);
    all.sine(24000, 0.5f);
    EXPECT_GT(all.s.envelope, plain.s.envelope);
    EXPECT_EQ(all.s.taps.record->readout(2), 1.0f);
}

TEST(Fet, TimesAreClampedAndConverted) {
    Fixture f({{"attack_us", 1.0}, {"release_ms", 5000.0}});
    EXPECT_EQ(f.s.attack_us, 20.0f);
    EXPECT_EQ(f.s.release_ms, 1100.0f);
    // The clamped 20 us is 0.02 ms, or 0.96 samples at 48 kHz, so the coefficient is exp(-1/0.96),
    // about 0.35.
    EXPECT_FLOAT_EQ(f.s.attack_coef, std::exp(-1.0f / (0.02f * 0.001f * 48000.0f)));
}

TEST(Fet, ResetClearsEnvelope) {
    Fixture f({{"input_db", 36.0}});
    f.sine(4800, 1.0f);
    fet_reset(f.s);
    EXPECT_EQ(f.s.envelope, 0.0f);
}

}  // namespace
}  // namespace quelvor
