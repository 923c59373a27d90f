/*
 * Checks the filter designer and the oversampler by numbers. The designer tests turn returned
 * coefficients into a magnitude at a chosen frequency and compare it with the gain the shape
 * should have there. The oversampler tests prepare a chain of six sections, then look at its
 * combined response, its per-section state and when a new prepare call clears that state. The last
 * two tests take sample-by-sample processing as the reference and demand equal bits from the block
 * routines, so any change in the order of arithmetic there can fail them.
 */
#include "services/filters/biquad.h"

#include <vector>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace quelvor {
namespace {

// Magnitude response of one section at frequency f.
double magnitude(const BiquadCoefficients& c, double f, double rate) {
    // Angle per sample in radians: 1000 Hz at 48000 Hz gives about 0.1309, and half the rate gives
    // pi.
    double w = 2.0 * M_PI * f / rate;
    // These are z^-1 and z^-2 on the unit circle. At f = 0 both are 1, so the result becomes (b0 +
    // b1 + b2) / (1 + a1 + a2), the gain for a constant input.
    std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    // Held as doubles because the std::complex<double> operators take double scalars and would not
    // accept a float.
    double b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    // The leading denominator coefficient is taken as 1, and a1 and a2 are added. Coefficients
    // with the opposite feedback sign would give a wrong magnitude here.
    return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

// Out-of-range inputs must give exactly the coefficients of the limit they are moved to, hence
// EXPECT_EQ and not a tolerance.
TEST(Biquad, FrequencyAndQClamps) {
    auto at5 = design_biquad(BiquadKind::LowPass, 48000, 5, 0.707f, 0);
    auto at10 = design_biquad(BiquadKind::LowPass, 48000, 10, 0.707f, 0);
    EXPECT_EQ(at5.b0, at10.b0);
    // The upper limit scales with the rate: 0.49 * 44100 = 21609 Hz, just under half the rate, and
    // 30000 Hz has to land on it.
    auto hi = design_biquad(BiquadKind::LowPass, 44100, 30000, 0.707f, 0);
    auto edge = design_biquad(BiquadKind::LowPass, 44100, 0.49f * 44100, 0.707f, 0);
    EXPECT_EQ(hi.a1, edge.a1);
    // The gain is 6 dB on purpose. At 0 dB a peak has b0 = 1 whatever its Q, so the comparison
    // would hold without any clamp.
    auto q0 = design_biquad(BiquadKind::Peak, 48000, 1000, 0, 6);
    auto qmin = design_biquad(BiquadKind::Peak, 48000, 1000, 0.05f, 6);
    // NaN fails ordered comparisons, so a plain min/max clamp could let it through. It must end at
    // the same 0.05 as a Q of zero.
    auto qnan = design_biquad(BiquadKind::Peak, 48000, 1000, NAN, 6);
    EXPECT_EQ(q0.b0, qmin.b0);
    EXPECT_EQ(qnan.b0, qmin.b0);
}

TEST(Biquad, ZeroGainShapesPassThrough) {
    for (BiquadKind k : {BiquadKind::Peak, BiquadKind::LowShelf, BiquadKind::HighShelf}) {
        auto c = design_biquad(k, 48000, 1000, 0.7f, 0);
        // Probed below, at and above the 1000 Hz centre, since a shelf could be flat on one side
        // and still be off on the other.
        for (double f : {50.0, 1000.0, 15000.0}) EXPECT_NEAR(magnitude(c, f, 48000), 1.0, 1e-5);
    }
    // With no gain the numerator must equal the denominator, 1, a1, a2, so the two cancel at every
    // frequency and not just at the three probed.
    auto p = design_biquad(BiquadKind::Peak, 48000, 1000, 0.7f, 0);
    EXPECT_FLOAT_EQ(p.b0, 1.0f);
    EXPECT_FLOAT_EQ(p.b1, p.a1);
    EXPECT_FLOAT_EQ(p.b2, p.a2);
}

TEST(Biquad, ShapesReachTheirGains) {
    // 6 dB as an amplitude ratio, 10^0.3, about 1.995.
    double g6 = std::pow(10.0, 6.0 / 20.0);
    // A peak has its full gain exactly at its centre, so this bound can be tight. The shelves only
    // approach theirs, so they are measured a decade past the corner (20 Hz for 200, 20000 Hz for
    // 2000) with ten times the tolerance.
    EXPECT_NEAR(magnitude(design_biquad(BiquadKind::Peak, 48000, 1000, 1, 6), 1000, 48000), g6, 1e-3);
    EXPECT_NEAR(magnitude(design_biquad(BiquadKind::LowShelf, 48000, 200, 0.707f, 6), 20, 48000), g6, 1e-2);
    EXPECT_NEAR(magnitude(design_biquad(BiquadKind::HighShelf, 48000, 2000, 0.707f, 6), 20000, 48000), g6, 1e-2);
    EXPECT_NEAR(magnitude(design_biquad(BiquadKind::BandPass, 48000, 1000, 2, 0), 1000, 48000), 1.0, 1e-4);
    // At its corner a second-order low-pass has a magnitude equal to its Q, here 0.707.
    EXPECT_NEAR(magnitude(design_biquad(BiquadKind::LowPass, 48000, 1000, 0.707f, 0), 1000, 48000), 0.707, 1e-3);
    // 50 Hz is a twentieth of the corner. A second-order slope leaves about 1/400 = 0.0025 there,
    // well below the bound.
    EXPECT_LT(magnitude(design_biquad(BiquadKind::HighPass, 48000, 1000, 0.707f, 0), 50, 48000), 0.01);
}

TEST(Oversampler, FactorsCutoffsAndState) {
    Oversampler os;
    // A factor of 0 is raised to 1, and at factor 1 the sample must come back bit for bit instead
    // of passing through the sections.
    oversampler_prepare(os, 48000, 0);
    EXPECT_EQ(os.factor, 1u);
    EXPECT_EQ(oversampler_filter_sample(os, 0.37f, false), 0.37f);
    // Factors above 4 are lowered to 4.
    oversampler_prepare(os, 48000, 8);
    EXPECT_EQ(os.factor, 4u);
    // 44.1 kHz x4: cutoff 19845 Hz at 176.4 kHz, i.e. the chain is -3 dB there
    oversampler_prepare(os, 44100, 4);
    // Sections in series multiply their magnitudes, so the product is the response of the whole
    // chain.
    double total = 1.0;
    for (auto& s : os.interpolation) {
        BiquadCoefficients c{s.b0, s.b1, s.b2, s.a1, s.a2};
        total *= magnitude(c, 19845.0, 176400.0);
    }
    EXPECT_NEAR(total, std::sqrt(0.5), 1e-3);
    // Puts some signal into the delay values, so that keeping the state and clearing it can be
    // told apart below.
    for (int i = 0; i < 10; ++i) oversampler_filter_sample(os, 1.0f, false);
    float z = os.interpolation[0].z1;
    oversampler_prepare(os, 44100, 4);
    EXPECT_EQ(os.interpolation[0].z1, z);  // unchanged settings keep the state
    // The factor is the same as before. The new rate alone must cause a redesign, which zeroes the
    // state.
    oversampler_prepare(os, 48000, 4);
    EXPECT_EQ(os.interpolation[0].z1, 0.0f);
}

// The chain's response at f for a filter running at `rate`.
double chain_magnitude(const Oversampler& os, double f, double rate) {
    double total = 1.0;
    for (const auto& s : os.interpolation) total *= magnitude(BiquadCoefficients{s.b0, s.b1, s.b2, s.a1, s.a2}, f, rate);
    return total;
}

TEST(Oversampler, CutoffFigures) {
    // The cutoffs fit the lower of 0.45 times the base rate and 22000 Hz: 0.45 * 44100 = 19845 and
    // 0.45 * 8000 = 3600, while 96000 would give 43200 and is held at 22000.
    struct Case { float rate; std::uint32_t factor; double cutoff; };
    for (Case c : {Case{44100, 4, 19845}, Case{96000, 2, 22000}, Case{8000, 1, 3600}}) {
        Oversampler os;
        oversampler_prepare(os, c.rate, c.factor);
        // The sections run at the raised rate, so the response has to be evaluated there: 96000 *
        // 2 = 192000 Hz.
        double run_rate = double(c.rate) * c.factor;
        EXPECT_NEAR(chain_magnitude(os, c.cutoff, run_rate), std::sqrt(0.5), 1e-3) << c.rate;
        // A tenth of the cutoff lies well inside the passband, where the chain must be flat.
        EXPECT_NEAR(chain_magnitude(os, 0.1 * c.cutoff, run_rate), 1.0, 1e-3) << c.rate;
        // both chains carry the same design
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(os.interpolation[k].a1, os.decimation[k].a1);
            EXPECT_EQ(os.interpolation[k].b0, os.decimation[k].b0);
        }
    }
}

TEST(Oversampler, RedesignClearsBothChains) {
    Oversampler os;
    oversampler_prepare(os, 48000, 2);
    // Two filter calls per input, false then true, produce the two samples of factor 2. Each goes
    // on to the decimation chain, so both chains gather state.
    for (int i = 0; i < 10; ++i) {
        oversampler_decimate_sample(os, oversampler_filter_sample(os, 0.5f, false));
        oversampler_decimate_sample(os, oversampler_filter_sample(os, 0.5f, true));
    }
    // A guard for the checks below: if the last decimation section were still zero, finding zeros
    // after the redesign would prove nothing.
    ASSERT_NE(os.decimation[5].z1, 0.0f);
    // The same settings again, so the state must survive in the decimation chain too.
    oversampler_prepare(os, 48000, 2);
    EXPECT_NE(os.decimation[5].z1, 0.0f);
    oversampler_prepare(os, 48000, 3);  // a factor change redesigns too
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(os.interpolation[k].z1, 0.0f);
        EXPECT_EQ(os.interpolation[k].z2, 0.0f);
        EXPECT_EQ(os.decimation[k].z1, 0.0f);
        EXPECT_EQ(os.decimation[k].z2, 0.0f);
    }
    // a NaN rate never matches, so it redesigns each time
    oversampler_prepare(os, NAN, 3);
    // Planted by hand so that the next call has a value to clear.
    os.interpolation[0].z1 = 1.0f;
    oversampler_prepare(os, NAN, 3);
    EXPECT_EQ(os.interpolation[0].z1, 0.0f);
}

TEST(Oversampler, ConstantInputSettlesAtUnity) {
    Oversampler os;
    oversampler_prepare(os, 48000, 2);
    double avg = 0;
    // Long enough for the start-up transient to die away. Only the average of the last pair is
    // kept.
    for (int i = 0; i < 4000; ++i) {
        float a = oversampler_filter_sample(os, 1.0f, false);
        float b = oversampler_filter_sample(os, 1.0f, true);
        // The mean of the pair is what must reach 1; the two outputs need not be equal to each
        // other.
        avg = 0.5 * (a + b);
    }
    EXPECT_NEAR(avg, 1.0, 1e-4);
}

// The six sections side by side give the same bits as one sample through
// the sections at a time, for every run length across the pipeline's fill,
// alone or two chains at once, and carry their state from run to run.
TEST(Oversampler, SixSectionsAtOnceMatchOneAtATime) {
    // Lengths 1, 2 and 5 end before six staggered sections are all busy, 6 just fills them, 7 runs
    // one step past that, and the longer ones spend most of their time full.
    for (const std::size_t length : {1u, 2u, 5u, 6u, 7u, 64u, 1001u}) {
        Oversampler ref[2], one, two[2];
        for (int c = 0; c < 2; ++c) {
            // The two chains get different rates and so different coefficients. A routine that
            // swapped data between the chains would then give wrong samples.
            oversampler_prepare(ref[c], c == 0 ? 44100.0f : 96000.0f, 4);
            oversampler_prepare(two[c], c == 0 ? 44100.0f : 96000.0f, 4);
        }
        // Has the design of ref[0], so it can be compared with that chain while running by itself.
        oversampler_prepare(one, 44100, 4);
        std::uint32_t seed = 12345;
        std::vector<float> run[2] = {std::vector<float>(length), std::vector<float>(length)};
        // Nothing is prepared again between passes, so a state stored wrongly at the end of one
        // run shows up in the next.
        for (int pass = 0; pass < 3; ++pass) {
            for (auto& r : run)
                for (float& x : r) {
                    // Unsigned arithmetic wraps modulo 2^32, so the fixed seed gives the same
                    // samples on every platform.
                    seed = seed * 1664525u + 1013904223u;
                    // The top 24 bits fit a float exactly. Dividing by 2^23 and subtracting 1 maps
                    // them to [-1, 1): 0 becomes -1 and 8388608 becomes 0.
                    x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
                }
            // Copied now because the block routines work in place and overwrite run.
            std::vector<float> want[2] = {run[0], run[1]};
            for (int c = 0; c < 2; ++c)
                for (float& x : want[c])
                    for (auto& sec : ref[c].interpolation) x = sec.process(x);
            // Must also be taken before the paired call below, which replaces the input in run[0]
            // with output.
            std::vector<float> alone = run[0];
            run_six_sections(one.interpolation, alone.data(), length);
            run_six_sections(two[0].interpolation, run[0].data(), two[1].interpolation, run[1].data(), length);
            for (std::size_t i = 0; i < length; ++i) {
                // Exact equality, no tolerance. ASSERT leaves the test at the first mismatch, so
                // one fault does not print thousands of lines.
                ASSERT_EQ(alone[i], want[0][i]) << "length " << length << " pass " << pass << " sample " << i;
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ(run[c][i], want[c][i]) << "pair, chain " << c << " length " << length << " sample " << i;
            }
            // Equal outputs are not enough: a delay value left wrong would affect only samples
            // still to come.
            for (int k = 0; k < 6; ++k) {
                ASSERT_EQ(one.interpolation[k].z1, ref[0].interpolation[k].z1);
                ASSERT_EQ(one.interpolation[k].z2, ref[0].interpolation[k].z2);
                for (int c = 0; c < 2; ++c) {
                    ASSERT_EQ(two[c].interpolation[k].z1, ref[c].interpolation[k].z1);
                    ASSERT_EQ(two[c].interpolation[k].z2, ref[c].interpolation[k].z2);
                }
            }
        }
    }
}

// Any number of chains at once, in the machine's widest build and on the
// baseline registers, each over its own run: the same bits and states as
// one sample at a time through each chain's sections.
TEST(Oversampler, ManyChainsAtOnceMatchOneAtATime) {
    using Run = void (*)(BiquadSection (*const[])[6], float* const[], std::size_t, std::size_t) noexcept;
    // Both routines share one signature, so the same loop drives them, and the name tells in a
    // failure message which one differed.
    const struct {
        const char* name;
        Run run;
    } builds[] = {{"widest", run_six_sections}, {"baseline", run_six_sections_baseline}};
    for (const auto& build : builds)
        for (const std::size_t chains : {1u, 3u, 4u, 6u})
            for (const std::size_t length : {1u, 5u, 6u, 7u, 128u, 333u}) {
                // Oversamplers in ref go one sample at a time and those in got go through the
                // block routine. Both start from the same settings and zero state.
                std::vector<Oversampler> ref(chains), got(chains);
                for (std::size_t c = 0; c < chains; ++c) {
                    // Rates rise by chain, 22050, 44100, 66150 and so on, and the factors cycle 2,
                    // 3, 4, so neighbouring chains carry different coefficients.
                    const float rate = 22050.0f * static_cast<float>(c + 1);
                    oversampler_prepare(ref[c], rate, 2 + static_cast<std::uint32_t>(c % 3));
                    oversampler_prepare(got[c], rate, 2 + static_cast<std::uint32_t>(c % 3));
                }
                std::uint32_t seed = 777;
                std::vector<std::vector<float>> run(chains, std::vector<float>(length));
                for (int pass = 0; pass < 3; ++pass) {
                    for (auto& r : run)
                        for (float& x : r) {
                            seed = seed * 1664525u + 1013904223u;
                            // Dividing by 2^22 here gives [-2, 2), twice the range of the test
                            // above.
                            x = static_cast<float>(seed >> 8) / 4194304.0f - 2.0f;
                        }
                    // The expected output starts from the untouched input, before build.run
                    // overwrites it.
                    auto want = run;
                    for (std::size_t c = 0; c < chains; ++c)
                        for (float& x : want[c])
                            for (auto& sec : ref[c].decimation) x = sec.process(x);
                    // The routine takes an array of pointers to six-section arrays and a matching
                    // array of sample pointers. Entry c of both must belong to the same chain.
                    std::vector<BiquadSection(*)[6]> sections;
                    std::vector<float*> samples;
                    // The pointers reach into got and run, neither of which is resized before the
                    // call, so they stay valid.
                    for (std::size_t c = 0; c < chains; ++c) {
                        sections.push_back(&got[c].decimation);
                        samples.push_back(run[c].data());
                    }
                    build.run(sections.data(), samples.data(), chains, length);
                    for (std::size_t c = 0; c < chains; ++c) {
                        for (std::size_t i = 0; i < length; ++i)
                            ASSERT_EQ(run[c][i], want[c][i])
                                << build.name << ", " << chains << " chains, chain " << c << ", length " << length
                                << ", pass " << pass << ", sample " << i;
                        // The state is compared after each pass, so an error is caught in the run
                        // that made it.
                        for (int k = 0; k < 6; ++k) {
                            ASSERT_EQ(got[c].decimation[k].z1, ref[c].decimation[k].z1) << build.name;
                            ASSERT_EQ(got[c].decimation[k].z2, ref[c].decimation[k].z2) << build.name;
                        }
                    }
                }
            }
}

}  // namespace
}  // namespace quelvor
