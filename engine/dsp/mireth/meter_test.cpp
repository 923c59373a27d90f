// The mix reference's meters against libebur128 and against values worked
// out here from the signals themselves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include <ebur128.h>

#include "dsp/mireth/meter.h"

namespace quelvor::mireth {
namespace {

// Both channels must stay the same length: every reader here takes the length from l and indexes r
// with it.
struct Stereo {
    std::vector<float> l, r;
    // Pass a different object: appending a signal to itself would hand insert iterators into the
    // vector it is growing.
    void append(const Stereo& o) {
        l.insert(l.end(), o.l.begin(), o.l.end());
        r.insert(r.end(), o.r.begin(), o.r.end());
    }
};

// The level is the sine's peak, so -20 dBFS gives an amplitude of 0.1, written identically to both
// channels. Each call starts again at sample 0; to continue an earlier tone, pass the angle it had
// reached as phase.
Stereo sine(double rate, double seconds, double hz, double dbfs, double phase = 0.0) {
    Stereo s;
    const auto n = static_cast<std::size_t>(seconds * rate);
    const double a = std::pow(10.0, dbfs / 20.0);
    for (std::size_t i = 0; i < n; ++i) {
        float v = static_cast<float>(a * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
        s.l.push_back(v);
        s.r.push_back(v);
    }
    return s;
}

// Here the level is the standard deviation, that is the RMS and not the peak: -20 gives 0.1 with
// crests well above it. The fixed seed makes a run repeatable. With independent false the right
// channel copies the left, which gives full correlation.
Stereo noise(double rate, double seconds, double dbfs, unsigned seed, bool independent = true) {
    Stereo s;
    std::mt19937 gen(seed);
    std::normal_distribution<float> d(0.0f, static_cast<float>(std::pow(10.0, dbfs / 20.0)));
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t i = 0; i < n; ++i) {
        float v = d(gen);
        s.l.push_back(v);
        s.r.push_back(independent ? d(gen) : v);
    }
    return s;
}

Stereo silence(double rate, double seconds) {
    Stereo s;
    s.l.assign(static_cast<std::size_t>(seconds * rate), 0.0f);
    s.r = s.l;
    return s;
}

struct Reference {
    double integrated, range, momentary, short_term;
};

// Feeds the whole signal in one call, interleaved as L, R, L, R. Momentary and short-term are read
// after the last frame, so they describe the windows ending there, which is also where the meters
// stand once Metered::run returns.
Reference libebur128_of(const Stereo& s, unsigned rate) {
    ebur128_state* st = ebur128_init(2, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S | EBUR128_MODE_M);
    std::vector<float> inter(s.l.size() * 2);
    for (std::size_t i = 0; i < s.l.size(); ++i) {
        inter[2 * i] = s.l[i];
        inter[2 * i + 1] = s.r[i];
    }
    ebur128_add_frames_float(st, inter.data(), s.l.size());
    Reference r{};
    ebur128_loudness_global(st, &r.integrated);
    ebur128_loudness_range(st, &r.range);
    ebur128_loudness_momentary(st, &r.momentary);
    ebur128_loudness_shortterm(st, &r.short_term);
    ebur128_destroy(&st);
    return r;
}

// One set of meters with the bank it publishes to. State builds up over successive run calls, so
// the tests make a new one for each independent measurement.
struct Metered {
    MirethMeters m;
    std::shared_ptr<DelayBank> taps = new_delay_bank(7, k_ring_length);
    explicit Metered(double rate) { setup_mireth_meters(m, rate); }
    // The default of 512 does not divide the 4800-sample sub-block at 48 kHz, so sub-blocks end in
    // the middle of process blocks. The last block is cut to what remains.
    void run(const Stereo& s, std::size_t block = 512) {
        for (std::size_t i = 0; i < s.l.size(); i += block)
            meter_block(m, *taps, s.l.data() + i, s.r.data() + i, std::min(block, s.l.size() - i));
    }
    // The n latest values of a ring, oldest first, so the most recent one is at the back.
    std::vector<float> newest(std::size_t ring, std::size_t n) const {
        std::vector<float> v(n);
        taps->newest(ring, v);
        return v;
    }
    float slot(std::size_t k) const { return taps->readout(k); }
};

TEST(MirethMeters, IntegratedLoudnessAndRangeAgreeWithLibebur128) {
    for (unsigned rate : {44100u, 48000u}) {
        struct Case {
            const char* what;
            Stereo signal;
        };
        std::vector<Case> cases;
        {
            // Long plateaus: libebur128 takes a short-term value every second where
            // these meters take one every 100 ms, so the two ranges meet once the
            // fades between levels are a small part of the song.
            Stereo s = sine(rate, 20, 1000, -20);
            // The gaps outlast the 400 ms momentary window, so some blocks are wholly silent and
            // must be gated out of the integrated value. They are shorter than the 3 s short-term
            // window, which still sees tone on either side.
            s.append(silence(rate, 2));
            s.append(sine(rate, 20, 440, -32));
            s.append(silence(rate, 1.5));
            s.append(sine(rate, 20, 3000, -12));
            cases.push_back({"tones", s});
        }
        {
            Stereo s;
            const double levels[] = {-18, -30, -24, -40, -14, -26};
            unsigned seed = 1;
            for (double lv : levels) {
                s.append(noise(rate, 10, lv, seed++));
                s.append(silence(rate, 0.8));
            }
            cases.push_back({"noise bursts", s});
        }
        cases.push_back({"steady noise", noise(rate, 12, -23, 99)});
        for (const Case& c : cases) {
            Metered m(rate);
            m.run(c.signal);
            Reference ref = libebur128_of(c.signal, rate);
            EXPECT_NEAR(m.m.integrated, ref.integrated, 0.1) << c.what << " at " << rate;
            EXPECT_NEAR(m.m.range, ref.range, 0.1) << c.what << " at " << rate;
            // Checks the published copy as well as the internal value, so a stale or misplaced
            // slot fails here.
            EXPECT_NEAR(m.slot(slot_integrated), ref.integrated, 0.1) << c.what;
        }
    }
}

TEST(MirethMeters, MomentaryShortTermAndGating) {
    Metered m(48000);
    // Three sub-blocks: an average over what exists, nothing gated yet.
    Stereo tone = sine(48000, 0.3, 1000, -20);
    // 0.3 s is 14400 samples, three sub-blocks of 4800. A momentary gating block spans four, so
    // the histogram must still be empty and integrated must keep its starting value of -120.
    m.run(tone, 4800);
    EXPECT_EQ(m.m.sub_blocks, 3u);
    EXPECT_EQ(m.m.integrated, -120.0);
    EXPECT_EQ(m.m.momentary_hist.total, 0u);
    // The phase is 300 whole cycles, where the first tone stopped, so there is no click at the
    // join. This fourth sub-block completes the first 400 ms gating block.
    Stereo more = sine(48000, 0.1, 1000, -20, 2.0 * std::numbers::pi * 1000 * 0.3);
    m.run(more, 4800);
    EXPECT_EQ(m.m.momentary_hist.total, 1u);
    EXPECT_GT(m.m.integrated, -70.0);

    Stereo all = sine(48000, 4, 1000, -20);
    Metered full(48000);
    full.run(all);
    Reference ref = libebur128_of(all, 48000);
    EXPECT_NEAR(full.m.momentary, ref.momentary, 0.02);
    EXPECT_NEAR(full.m.short_term, ref.short_term, 0.02);
    // Two equal channels of amplitude a have a summed mean square of a^2, so the peak level in
    // dBFS is also the loudness: the K-weighting's gain of about 0.69 dB at 1 kHz cancels the
    // standard's -0.691 offset.
    EXPECT_NEAR(full.m.momentary, -20.0, 0.1);
    EXPECT_NEAR(full.slot(slot_sample_peak), -20.0, 0.01);
    EXPECT_NEAR(full.slot(slot_true_peak), -20.0, 0.1);
    EXPECT_NEAR(full.slot(slot_seconds), 4.0f, 1e-4);
    // Ring 6 gets one short-term value per sub-block.
    EXPECT_EQ(full.taps->rings[ring_short_term]->written.load(), 40u);

    // The loudness range stays 0 until 4 s have passed, then moves on whole seconds.
    Metered lra(48000);
    Stereo ramp;
    // Levels rise by 3 dB a second from -40 to -19, so the range cannot stay at zero once it is
    // worked out.
    for (int k = 0; k < 8; ++k) ramp.append(noise(48000, 1, -40 + 3 * k, 10 + static_cast<unsigned>(k)));
    std::vector<double> ranges;
    for (std::size_t i = 0; i < ramp.l.size(); i += 4800) {
        lra.m.sub_energy += 0;  // keep per-sub-block stepping explicit
        // Calls the meters directly, without publishing, one sub-block at a time. ranges[i] is
        // therefore the value after (i + 1) * 0.1 s: index 39 is 4.0 s and index 49 is 5.0 s.
        run_mireth_meters(lra.m, ramp.l.data() + i, ramp.r.data() + i, 4800);
        ranges.push_back(lra.m.range);
    }
    for (std::size_t i = 0; i < 39; ++i) EXPECT_EQ(ranges[i], 0.0) << i;
    EXPECT_GT(ranges[39], 0.0);
    for (std::size_t i = 40; i < ranges.size(); ++i)
        if ((i + 1) % 10 != 0) { EXPECT_EQ(ranges[i], ranges[i - 1]) << i; }
}

TEST(MirethMeters, SilenceReadsItsFloors) {
    Metered m(48000);
    m.run(silence(48000, 10));
    // The windowed values are computed from zero energy and read -200, while integrated stays at
    // -120 because no block passes the gate. The two floors differ, and both are compared exactly.
    EXPECT_EQ(m.slot(slot_momentary), -200.0f);
    EXPECT_EQ(m.slot(slot_short_term), -200.0f);
    EXPECT_EQ(m.slot(slot_integrated), -120.0f);
    EXPECT_EQ(m.slot(slot_range), 0.0f);
    EXPECT_EQ(m.slot(slot_live_total), -200.0f);
    EXPECT_EQ(m.slot(slot_true_peak), 20.0f * std::log10(1e-9f));
    for (float v : m.newest(ring_live_balance, 30)) EXPECT_EQ(v, -120.0f);
    // A band without energy reads as fully mono: the lowest width and a correlation of 1, not a
    // division of zero by zero.
    for (float v : m.newest(ring_long_width, 30)) EXPECT_EQ(v, -60.0f);
    for (float v : m.newest(ring_long_correlation, 30)) EXPECT_EQ(v, 1.0f);
    for (float v : m.newest(ring_live_correlation, 30)) EXPECT_EQ(v, 1.0f);
    for (float v : m.newest(ring_fine, 60)) EXPECT_EQ(v, -120.0f);
}

TEST(MirethMeters, TruePeakOfAQuarterRateSine) {
    // Samples fall at 45 degrees off the crests: 3 dB below the true peak.
    Metered m(48000);
    m.run(sine(48000, 0.5, 12000, 0.0, std::numbers::pi / 4));
    EXPECT_NEAR(m.slot(slot_sample_peak), -3.01f, 0.02);
    EXPECT_NEAR(m.slot(slot_true_peak), 0.0f, 0.5);
    EXPECT_GE(m.slot(slot_held_peak), m.slot(slot_true_peak) - 1e-4f);
    const auto& p = true_peak_phases();
    EXPECT_FLOAT_EQ(p[0][0], 0.0017089844f);
    EXPECT_FLOAT_EQ(p[0][2], -0.019653320f);
    // Phases 3 and 2 are phases 0 and 1 with their taps reversed; one tap of each pair is checked.
    EXPECT_EQ(p[3][11], p[0][0]);
    EXPECT_EQ(p[2][0], p[1][11]);
}

// Comparisons with NaN are false, so the result of a plain maximum depends on operand order. Both
// values sit on the same frame and the sides are swapped to cover both orders.
TEST(MirethMeters, PeaksIgnoreANanOnEitherChannel) {
    // A NaN in one channel must not hide the other channel's peak, whichever side it is on.
    for (bool nan_left : {true, false}) {
        Metered m(48000);
        Stereo s = silence(48000, 0.2);
        (nan_left ? s.l : s.r)[100] = std::numeric_limits<float>::quiet_NaN();
        (nan_left ? s.r : s.l)[100] = 0.5f;
        m.run(s);
        EXPECT_NEAR(m.slot(slot_sample_peak), 20.0f * std::log10(0.5f), 1e-4) << nan_left;
        EXPECT_GE(m.slot(slot_true_peak), 20.0f * std::log10(0.5f) - 1e-4f) << nan_left;
    }
}

TEST(MirethMeters, BandTablesAtEachRate) {
    struct Case {
        double rate;
        std::size_t n;
        std::size_t empty_bands;  // third-octave bands above Nyquist
    };
    // The FFT grows with the rate to keep bins below 3 Hz. At 32 kHz the top band, centred near
    // 20159 Hz, starts near 17959 Hz, above the 16 kHz Nyquist limit, so it is empty; the band
    // below is only cut short.
    for (Case c : {Case{32000, 16384, 1}, Case{44100, 16384, 0}, Case{48000, 16384, 0}, Case{96000, 32768, 0},
                   Case{192000, 65536, 0}}) {
        MirethMeters m;
        setup_mireth_meters(m, c.rate);
        EXPECT_EQ(m.n, c.n) << c.rate;
        EXPECT_EQ(m.hop, c.n / 4);
        const double delta = c.rate / static_cast<double>(c.n), nyquist = c.rate / 2;
        std::size_t empty = 0;
        for (std::size_t b = 0; b < k_bands; ++b) {
            const double centre = band_centres_hz()[b];
            const double lo = centre * std::exp2(-1.0 / 6), hi = std::min(centre * std::exp2(1.0 / 6), nyquist);
            if (m.third.count[b] == 0) {
                ++empty;
                continue;
            }
            // Edge bins count fractionally, so the sum is the band's exact width in bins. For 1
            // kHz at 48 kHz that is (1122.46 - 890.90) / 2.93, about 79.04.
            double sum = 0;
            for (std::size_t j = 0; j < m.third.count[b]; ++j) sum += m.third.weights[m.third.offset[b] + j];
            // Every band's weights cover its width in bins; the lowest band also
            // loses the half bin next to DC that no band takes.
            EXPECT_NEAR(sum, (hi - lo) / delta, b == 0 && lo < 1.5 * delta ? 1.0 : 1e-3) << c.rate << " band " << b;
            EXPECT_GE(m.third.first[b], 1u);
            EXPECT_LE(m.third.first[b] + m.third.count[b] - 1, c.n / 2);
        }
        EXPECT_EQ(empty, c.empty_bands) << c.rate;
        // The 60 fine bands span ten octaves, 20 to 20480 Hz, six to the octave. Their total
        // matches the whole span only if neighbours neither overlap nor leave gaps.
        double fine = 0;
        for (float w : m.sixth.weights) fine += w;
        EXPECT_NEAR(fine, (std::min(20480.0, nyquist) - 20.0) / delta, 1e-2) << c.rate;
        // The K-weighting's power at 1 kHz is close to unity; the shelf lifts the top.
        EXPECT_NEAR(10 * std::log10(m.band_kw[16]), 0.69, 0.05);
        EXPECT_GT(m.band_kw[26], 2.0);
    }
    MirethMeters at48;
    setup_mireth_meters(at48, 48000);
    // A hop at 48 kHz is 4096 samples, or 85.3 ms. The expected values equal 1 - exp(-0.0853 / T)
    // with T = 3 s and T = 0.5 s.
    EXPECT_NEAR(at48.alpha1, 0.02804, 1e-4);
    EXPECT_NEAR(at48.alpha2, 0.1569, 1e-4);
}

TEST(MirethMeters, CorrelationAndSideToMid) {
    struct Case {
        const char* what;
        int kind;  // 0 equal, 1 opposite, 2 uncorrelated
        float correlation, side_to_mid, tolerance;
    };
    // Equal channels leave no side signal and hit the -60 dB floor; opposite ones leave no mid and
    // hit the 20 dB ceiling. Uncorrelated noise splits evenly between mid and side, hence 0 dB.
    for (Case c : {Case{"equal", 0, 1.0f, -60.0f, 1e-3f}, Case{"opposite", 1, -1.0f, 20.0f, 1e-3f},
                   Case{"uncorrelated", 2, 0.0f, 0.0f, 0.15f}}) {
        Stereo s = noise(48000, 8, -20, 7, c.kind == 2);
        if (c.kind == 1)
            for (float& v : s.r) v = -v;
        Metered m(48000);
        m.run(s);
        auto width = m.newest(ring_long_width, 30), corr = m.newest(ring_long_correlation, 30);
        auto live = m.newest(ring_live_correlation, 30);
        for (std::size_t b = 2; b < 28; ++b) {  // bands wide enough for the noise to settle
            EXPECT_NEAR(corr[b], c.correlation, c.tolerance) << c.what << " band " << b;
            // The live value averages over less time than the long one, so uncorrelated noise gets
            // a wider tolerance, 0.35 in place of 0.15.
            EXPECT_NEAR(live[b], c.correlation, c.tolerance + (c.kind == 2 ? 0.2f : 0.0f)) << c.what << " band " << b;
            EXPECT_NEAR(width[b], c.side_to_mid, c.kind == 2 ? 1.5f : 1e-3f) << c.what << " band " << b;
        }
        EXPECT_NEAR(m.slot(slot_correlation), c.correlation, c.kind == 2 ? 0.05f : 1e-3f) << c.what;
    }
}

TEST(MirethMeters, ToneLandsInItsBand) {
    Metered m(48000);
    m.run(sine(48000, 5, 1000, -20));
    auto live = m.newest(ring_live_balance, 30);
    for (std::size_t b = 0; b < k_bands; ++b)
        if (b != 16) { EXPECT_LT(live[b], live[16] - 20.0f) << b; }
    // Nearly all of the K-weighted total sits in the 1 kHz band.
    EXPECT_NEAR(live[16], -10.0f * std::log10(static_cast<float>(m.m.band_kw[16])), 0.2f);
    EXPECT_EQ(m.newest(ring_long_width, 30)[16], -60.0f);
    EXPECT_NEAR(m.newest(ring_long_correlation, 30)[16], 1.0f, 1e-5f);
}

TEST(MirethMeters, RestartClearsRingsButKeepsHistory) {
    Metered m(48000);
    m.run(noise(48000, 4, -20, 3));
    const auto before = m.taps->rings[ring_short_term]->written.load();
    const auto pubs = m.slot(slot_publications);
    restart_mireth_measurement(m.m, *m.taps);
    EXPECT_EQ(m.taps->rings[ring_short_term]->written.load(), before);
    EXPECT_NE(m.newest(ring_short_term, 1)[0], 0.0f);
    // 20 * log10(1e-9) is -180, so the condition is false and the held peak must read exactly
    // -120.
    EXPECT_EQ(m.slot(slot_held_peak), 20.0f * std::log10(1e-9f) > -120.0f ? m.slot(slot_held_peak) : -120.0f);
    // A restart publishes exactly once, and the publication count carries on instead of returning
    // to zero.
    EXPECT_EQ(m.slot(slot_publications), pubs + 1);
    EXPECT_EQ(m.slot(slot_integrated), -120.0f);
    EXPECT_EQ(m.m.sub_blocks, 0u);
    // Rings 0-5 were zeroed, then the restart published silence levels on top.
    std::vector<float> older(30);
    {
        // Each publication adds 30 values to this ring. The last 30 are the restart's own silence
        // levels, and the 30 before them are cleared history.
        std::vector<float> v(60);
        m.taps->newest(ring_live_balance, v);
        for (std::size_t i = 0; i < 30; ++i) EXPECT_EQ(v[i], 0.0f);
        for (std::size_t i = 30; i < 60; ++i) EXPECT_EQ(v[i], -120.0f);
    }
}

}  // namespace
}  // namespace quelvor::mireth
