/*
 * Checks the advice sentences, their scores and their order against hand-set mixes. Fixture starts
 * with a mix that triggers no finding, so each test moves only the values it is about and whatever
 * comes back is due to that change. Most tests go through Fixture::run, while a few call tone_runs
 * or format_frequency directly. The last one fills a delay bank and follows the path from
 * read_live_mix to mix_advice.
 */
#include "reference/advice.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/mireth/meter.h"

namespace quelvor::reference {
namespace {

// Compared as a whole string, so a change of wording in mix_advice has to be made here too.
const char* const k_play_more =
    "Play the mix for a while, ideally its loudest part: the comparison builds up as it plays.";

// A Pop-like target with +-1 dB tone ranges about -20 dB, and a mix inside
// every one of its ranges.
struct Fixture {
    MixTarget target;
    std::array<float, 30> balance{};
    std::array<float, 30> correlation{};
    MixState mix;

    Fixture() {
        target.name = "Pop";
        target.label = "most Pop releases";
        // Bands centred above this are ignored by tone_runs, which the test of the considered
        // range relies on.
        target.top_hz = 12700.0f;
        target.tone.assign(30, {-21.0f, -20.0f, -19.0f});
        target.width.assign(30, {-10.0f, -8.0f, -6.0f});
        target.lufs = {-10.0f, -9.0f, -8.0f};
        target.true_peak = {-2.0f, -1.5f, -1.0f};
        target.plr = {7.0f, 8.0f, 9.0f};
        target.width_overall = {-10.0f, -8.0f, -6.0f};
        target.low_side = {-26.0f, -20.0f, -14.0f};
        target.low_level = {-6.0f, -4.0f, -2.0f};
        target.sub_tilt = {-6.0f, -4.0f, -2.0f};
        // Every band lies in the middle of its tone range, and the positive correlation below
        // keeps the phase check quiet.
        balance.fill(-20.0f);
        correlation.fill(0.5f);
        // The true peak sits exactly on the warning limit, which is exclusive, so it yields no
        // item.
        mix.measures = {.lufs = -9.0, .true_peak = -1.0, .plr = 8.0, .lra = 3.0, .width_overall = -8.0,
                        .low_side = -20.0, .low_level = -4.0, .sub_tilt = -4.0, .correlation = 0.5};
        // Long enough for both time gates, the 4 s before any comparison and the 10 s before
        // loudness and dynamics.
        mix.seconds = 30.0;
        mix.moments = 100.0;
    }
    // Binds the spans on each call, so they view this object's own arrays, even in a copied
    // Fixture.
    std::vector<AdviceItem> run() {
        mix.balance_db = balance;
        mix.correlation = correlation;
        return mix_advice(target, mix);
    }
    // Levels of bands a..b set `over` dB above their range's middle.
    void raise(std::size_t a, std::size_t b, float over) {
        // Since the default range reaches 1 dB either side of the middle, an offset of 3 means a
        // deviation of 2.
        for (std::size_t k = a; k <= b; ++k) balance[k] = target.tone[k].mid + over;
    }
};

std::vector<std::string> texts(const std::vector<AdviceItem>& items) {
    std::vector<std::string> out;
    for (const AdviceItem& i : items) out.push_back(i.text);
    return out;
}

// Each case fails one gate only: too few seconds, or a moment count that ends up at 23 or less
// once floored and clamped. The raised bands and the high peak would produce advice if the gate
// were open, so a lone notice shows that mix_advice returned early.
TEST(MixAdvice, NoticeUntilEnoughIsMeasured) {
    for (auto [seconds, moments] : std::initializer_list<std::pair<double, double>>{{3.9, 100}, {30, 23}, {30, 23.9},
                                                                                   {30, -5}}) {
        Fixture f;
        f.mix.seconds = seconds;
        f.mix.moments = moments;
        f.raise(5, 7, 3.0f);
        f.mix.measures.true_peak = 0.5;
        const auto items = f.run();
        ASSERT_EQ(items.size(), 1u) << seconds << " " << moments;
        EXPECT_EQ(items[0].text, k_play_more);
        EXPECT_EQ(items[0].kind, AdviceKind::Notice);
        EXPECT_EQ(items[0].score, 0.0f);
        EXPECT_FALSE(items[0].above);
    }
}

TEST(MixAdvice, InsideEveryRangeGivesTheClosingNotice) {
    Fixture f;
    const auto items = f.run();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Inside the range of most Pop releases on tone, loudness, dynamics and width.");
    EXPECT_EQ(items[0].kind, AdviceKind::Notice);
    // The notice belongs to no frequency range, so its edges stay at 0.
    EXPECT_EQ(items[0].lo_hz, 0.0f);
}

TEST(MixAdvice, ToneRunsAndThresholds) {
    {
        // One band 2.5 dB over its range between two inside: smoothed to 0.83.
        Fixture f;
        f.raise(10, 10, 3.5f);
        const auto d = tone_runs(f.target, f.balance, mireth::band_centres_hz());
        EXPECT_NEAR(d.dev[10], 2.5f, 1e-6f);
        EXPECT_NEAR(d.sm[10], 2.5f / 3.0f, 1e-6f);
        EXPECT_TRUE(d.runs.empty());
        EXPECT_EQ(f.run()[0].kind, AdviceKind::Notice);
    }
    {
        // Three neighbours 2 dB over: one run of exactly those bands.
        Fixture f;
        f.raise(5, 7, 3.0f);
        // The deviations of 2 dB smooth to 1.33, 2 and 1.33, while bands 4 and 8 only reach 0.67.
        // That is under the 1 dB limit, so the run ends exactly at the raised bands.
        const auto d = tone_runs(f.target, f.balance, mireth::band_centres_hz());
        ASSERT_EQ(d.runs.size(), 1u);
        EXPECT_EQ(d.runs[0], (std::pair<std::size_t, std::size_t>{5, 7}));
        const auto items = f.run();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text,
                  "The bass sits 3 dB above the target (70\u2013140 Hz): sounds boomy next to most Pop releases.");
        EXPECT_EQ(items[0].kind, AdviceKind::Tone);
        EXPECT_TRUE(items[0].above);
        // The score uses the 2 dB outside the range, whereas the sentence reports the 3 dB from
        // its middle.
        EXPECT_NEAR(items[0].score, std::sqrt(3.0f) * 2.0f, 1e-5f);
        EXPECT_NEAR(items[0].lo_hz, 78.745f / 1.122462f, 0.01f);
        EXPECT_NEAR(items[0].hi_hz, 125.0f * 1.122462f, 0.01f);
    }
    {
        Fixture f;
        // The edges of about 445 and 891 Hz have a geometric mean near 630 Hz, which falls in the
        // mids. A name ending in "mids" takes the plural "sit".
        f.raise(13, 15, -3.0f);
        const auto items = f.run();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].text, "The mids sit 3 dB below the target (450\u2013890 Hz): sounds scooped and distant "
                                 "next to most Pop releases.");
        EXPECT_FALSE(items[0].above);
    }
    for (float over : {1.4f, 1.6f}) {
        // A narrow genre range: outside it, yet within 1.5 dB of its middle.
        Fixture f;
        // The deviations become 1.3 and 1.5 dB, both enough for a run and for the 0.75 dB limit,
        // so only the distance from the middle separates the two cases.
        for (auto& r : f.target.tone) r = {r.mid - 0.1f, r.mid, r.mid + 0.1f};
        f.raise(10, 14, over);
        const auto items = f.run();
        EXPECT_EQ(items[0].kind, over < 1.5f ? AdviceKind::Notice : AdviceKind::Tone) << over;
    }
}

TEST(MixAdvice, BandsOutsideTheConsideredRangeNeverAdvise) {
    {
        Fixture f;
        f.raise(0, 0, 20.0f);  // 24.8 Hz
        // Both bands lie above the target's 12.7 kHz top, so even 20 dB has no effect.
        f.raise(28, 29, 20.0f);
        EXPECT_EQ(f.run()[0].kind, AdviceKind::Notice);
    }
    Fixture r;
    r.target.label = "the reference";
    r.target.top_hz = 16000.0f;
    // With the top at 16 kHz, band 29 is still left out and band 28 is the highest one that
    // counts.
    r.raise(29, 29, 20.0f);
    EXPECT_EQ(r.run()[0].kind, AdviceKind::Notice);
    r.raise(28, 28, 20.0f);
    const auto items = r.run();
    ASSERT_EQ(items.size(), 1u);
    // The upper edge of band 28 is over 15 kHz, so the range is written as "above" its lower edge.
    EXPECT_EQ(items[0].text, "The air sits 20 dB above the target (above 14 kHz): sounds brittle next to the reference.");
}

TEST(MixAdvice, FormatFrequency) {
    struct Case {
        float lo, hi;
        const char* text;
    };
    // Covers the order of the checks as well as the rounding. The span from 32 Hz to 15 kHz meets
    // both open-ended conditions and reads "above"; 9960 rounds to 10000 and loses its decimal;
    // and 0.5 is under the clamp in two_digits, though only the upper edge shows in that text.
    for (const Case& c : std::initializer_list<Case>{
             {22.1f, 56.0f, "below 56 Hz"},
             {8900.0f, 17959.0f, "above 8.9 kHz"},
             {891.0f, 1122.0f, "890 Hz\u20131.1 kHz"},
             {140.0f, 445.0f, "140\u2013450 Hz"},
             {2500.0f, 6300.0f, "2.5\u20136.3 kHz"},
             {710.0f, 2200.0f, "710 Hz\u20132.2 kHz"},
             {32.0f, 15000.0f, "above 32 Hz"},
             {32.0f, 80.0f, "below 80 Hz"},
             {990.0f, 999.0f, "990\u20131 kHz"},
             {1781.0f, 2828.0f, "1.8\u20132.8 kHz"},
             {9960.0f, 12000.0f, "10\u201312 kHz"},
             {0.5f, 10.0f, "below 10 Hz"},
         })
        EXPECT_EQ(format_frequency(c.lo, c.hi), c.text) << c.lo << " " << c.hi;
}

TEST(MixAdvice, TruePeakAndLoudnessThresholds) {
    Fixture f;
    f.mix.measures.true_peak = -1.0;
    EXPECT_EQ(f.run()[0].kind, AdviceKind::Notice);
    f.mix.measures.true_peak = 0.34;
    auto items = f.run();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "True peak reaches +0.3 dBTP: with less than 1 dB of headroom it can clip once it is "
                             "encoded for streaming.");
    EXPECT_NEAR(items[0].score, 4.34f, 1e-5f);
    // Under -70 LUFS the loudness and dynamics checks are skipped as well, so only the closing
    // notice is left.
    f.mix.measures.lufs = -75.0;  // silence: no peak warning
    f.mix.measures.plr = 8.0;
    EXPECT_EQ(f.run()[0].kind, AdviceKind::Notice);

    Fixture l;
    l.mix.measures.lufs = -7.1;  // 0.9 LU over
    EXPECT_EQ(l.run()[0].kind, AdviceKind::Notice);
    // At 1.0 LU outside the range the item appears with a score of 0.8. The text says 2 LU because
    // it counts from the middle at -9.
    l.mix.measures.lufs = -7.0;  // 1.0 LU over
    items = l.run();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "About 2 LU louder than most Pop releases (-7 against about -9 LUFS integrated): "
                             "streaming services will turn it down, and the limiting it takes to get there can "
                             "flatten the hits.");
    EXPECT_NEAR(items[0].score, 0.8f, 1e-6f);
    EXPECT_TRUE(items[0].above);
    // This is 2 LU under the range and 3 LU from its middle, and the quieter wording has no remark
    // about streaming.
    l.mix.measures.lufs = -12.0;
    EXPECT_EQ(l.run()[0].text, "About 3 LU quieter than most Pop releases (-12 against about -9 LUFS integrated).");
    l.mix.seconds = 9.0;  // loudness needs 10 s
    EXPECT_EQ(l.run()[0].kind, AdviceKind::Notice);
}

TEST(MixAdvice, DynamicsWaitForTheLoudnessFigure) {
    // The pairs sit on either side of each limit: 10 s is included, -70 LUFS is not. The 4 s case
    // passes the general gate but not this one.
    struct Case {
        double seconds, lufs;
        bool dynamics;
    } cases[] = {{9.9, -9.0, false}, {10.0, -9.0, true}, {30.0, -70.0, false}, {30.0, -69.9, true}, {4.0, -9.0, false}};
    for (const Case& c : cases) {
        Fixture f;
        f.mix.measures.plr = 12.0;  // 3 dB over the range
        f.mix.seconds = c.seconds;
        f.mix.measures.lufs = c.lufs;
        bool found = false;
        // Searches by kind instead of position, because at -69.9 LUFS a loudness item with a far
        // higher score comes first.
        for (const AdviceItem& i : f.run()) found = found || i.kind == AdviceKind::Dynamics;
        EXPECT_EQ(found, c.dynamics) << c.seconds << " s at " << c.lufs << " LUFS";
    }
}

TEST(MixAdvice, DynamicsWidthPhaseAndLowEndTexts) {
    Fixture f;
    f.mix.measures.plr = 11.0;
    // Under -40 with a target middle of -8, so the near-mono text replaces the width comparison.
    f.mix.measures.width_overall = -45.0;
    // These two bands form one run rated by its lowest value, -0.5, which gives 2.5 + 1.0 = 3.5
    // and beats the run at band 25.
    f.correlation[20] = -0.3f;
    f.correlation[21] = -0.5f;
    f.correlation[25] = -0.4f;  // a weaker run
    f.correlation[3] = -0.9f;   // below 100 Hz: not a phase finding
    f.correlation[10] = -0.9f;
    f.balance[10] = -50.0f;  // too quiet to matter (and below its tone range)
    // Moves this band's range down to its new level, so that the quiet band brings no tone item
    // into the list.
    f.target.tone[10] = {-51.0f, -50.0f, -49.0f};
    const auto items = f.run();
    // Listed by falling score: 3.5 for phase, the fixed 3.0 for near mono, and 1.4 for peaks 2 dB
    // over their range.
    const std::vector<std::string> want{
        "Left and right work against each other at 2.2\u20133.6 kHz: those parts get quieter or drop out on mono "
        "speakers.",
        "The mix is almost mono, where most Pop releases are stereo: width comes from the arrangement "
        "(double-tracked parts, stereo effects, panning).",
        "Peaks stand 11 dB over the average loudness, against about 8 for most Pop releases: more open and dynamic, "
        "so it plays quieter at the same peak level.",
    };
    EXPECT_EQ(texts(items), want);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_NEAR(items[0].score, 3.5f, 1e-6f);
    EXPECT_EQ(items[0].kind, AdviceKind::Phase);
    EXPECT_NEAR(items[0].lo_hz, 2519.842f / 1.122462f, 0.01f);
    EXPECT_EQ(items[1].kind, AdviceKind::Width);
    EXPECT_NEAR(items[2].score, 1.4f, 1e-6f);
    EXPECT_TRUE(items[2].above);

    Fixture w;
    w.mix.measures.width_overall = -12.0;
    w.mix.measures.plr = 5.0;
    w.mix.measures.low_side = -10.0;
    // The scores are 2.4, 1.4 and 1.0. Each finding lies on the opposite side of the range from
    // the one above or is new, so the other wordings are covered here.
    EXPECT_EQ(texts(w.run()),
              (std::vector<std::string>{
                  "There is stereo spread below 120 Hz, where most Pop releases keep the low end in the centre: it "
                  "gets uneven on club systems and in mono.",
                  "Peaks stand 5 dB over the average loudness, against about 8 for most Pop releases: more compressed "
                  "and limited, which can flatten the hits.",
                  "The stereo image is narrower than most Pop releases above 150 Hz.",
              }));
    w.mix.measures.width_overall = -4.0;
    // Now 2 dB wider than the range, which again scores 1.0 and keeps the item in third place.
    EXPECT_EQ(w.run()[2].text, "The stereo image is wider than most Pop releases above 150 Hz: check how it holds up "
                               "in mono.");
    w.mix.measures.width_overall = -5.0;  // 1 dB out: below the width threshold
    EXPECT_EQ(w.run().size(), 2u);
    // Low stereo needs both: above -18 dB and 3 dB above the range.
    w.mix.measures.low_side = -11.0;
    // -11 is above -18 but exactly 3 dB over the range's upper end of -14, and that comparison is
    // strict. Only the dynamics item remains.
    EXPECT_EQ(w.run().size(), 1u);
}

// All seven checks fire at once. Width at 2.0 and dynamics at 1.16 are the weakest and fall away
// in the cut to five.
TEST(MixAdvice, SevenFindingsKeepTheFiveStrongestInStableOrder) {
    Fixture f;
    f.raise(5, 7, 3.0f);               // tone, 3.46
    f.mix.measures.true_peak = 0.34;   // 4.34
    f.mix.measures.lufs = -5.0;        // loudness, 2.4
    f.mix.measures.plr = 5.34;         // dynamics, 1.16
    f.mix.measures.width_overall = -2; // width, 2
    f.correlation[20] = -0.3f;         // phase, 3.5
    f.correlation[21] = -0.5f;
    f.mix.measures.low_side = -10.0;   // low stereo, 2.4
    const auto items = f.run();
    ASSERT_EQ(items.size(), 5u);
    const std::array kinds{AdviceKind::TruePeak, AdviceKind::Phase, AdviceKind::Tone, AdviceKind::Loudness,
                           AdviceKind::LowStereo};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(items[i].kind, kinds[i]) << i << ": " << items[i].text;
    // The scores must be exactly equal, or the order of these two items would say nothing about
    // the sort being stable. Loudness comes first because its check runs earlier.
    EXPECT_EQ(items[3].score, items[4].score);
    EXPECT_EQ(items[3].text, "About 4 LU louder than most Pop releases (-5 against about -9 LUFS integrated): "
                             "streaming services will turn it down, and the limiting it takes to get there can "
                             "flatten the hits.");
    EXPECT_EQ(items[4].lo_hz, 20.0f);
    EXPECT_EQ(items[4].hi_hz, 120.0f);
}

TEST(MixAdvice, LiveMixReadsTheNewestPublication) {
    auto bank = new_delay_bank(7, 1024);
    // An older publication, then the newest one.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t k = 0; k < 30; ++k) {
            bank->push(mireth::ring_long_balance, pass == 0 ? 5.0f : -20.0f);
            // The lowest seven bands get a different width, so low_side and width_overall must
            // come out differently. This shows that each is taken from its own part of the
            // spectrum.
            bank->push(mireth::ring_long_width, pass == 0 ? 5.0f : (k < 7 ? -6.0f : -8.0f));
            bank->push(mireth::ring_long_correlation, pass == 0 ? 1.0f : (k == 20 ? -0.6f : 0.4f));
        }
    bank->set_readout(mireth::slot_integrated, -9.0f);
    bank->set_readout(mireth::slot_true_peak, 0.5f);
    bank->set_readout(mireth::slot_range, 4.0f);
    bank->set_readout(mireth::slot_correlation, 0.7f);
    bank->set_readout(mireth::slot_seconds, 12.0f);
    bank->set_readout(mireth::slot_moments, 40.0f);
    const LiveMix live = read_live_mix(*bank);
    EXPECT_EQ(live.balance_db[0], -20.0f);
    EXPECT_EQ(live.correlation[20], -0.6f);
    // Peak minus integrated loudness: 0.5 - (-9) = 9.5.
    EXPECT_DOUBLE_EQ(live.measures.plr, 9.5);
    EXPECT_DOUBLE_EQ(live.measures.lra, 4.0);
    EXPECT_NEAR(live.measures.correlation, 0.7, 1e-6);
    EXPECT_NEAR(live.measures.width_overall, -8.0, 1e-4);
    EXPECT_NEAR(live.measures.low_side, -6.0, 1e-4);
    // Seven bands at -20 dB add up as power, which raises the sum by about 8.45 dB to -11.55 dB.
    EXPECT_NEAR(live.measures.low_level, -20.0 + 10 * std::log10(7.0), 1e-4);
    EXPECT_EQ(live.seconds, 12.0);
    EXPECT_EQ(live.moments, 40.0);

    Fixture f;
    // The spans in state() point into live, which stays in scope for the call.
    const auto items = mix_advice(f.target, live.state());
    // The scores are 4.5 for the peak, 3.7 for the phase dip at band 20 and 2.8 for the low end.
    // The 9.5 dB of peak to loudness is only 0.5 dB over its range, so no dynamics item joins
    // them.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].kind, AdviceKind::TruePeak);
    EXPECT_EQ(items[1].kind, AdviceKind::Phase);
    EXPECT_EQ(items[2].kind, AdviceKind::LowStereo);
}

}  // namespace
}  // namespace quelvor::reference
