/*
 * Checks that built-in wavetables are shared while held, rebuilt identically after release and
 * free of harmonics above each level's limit. Most cache tests compare pointers, so they keep an
 * owner alive while asking again. The band-limit test builds its tables directly, without the
 * cache, and the last test covers the reduced previews.
 */
#include <gtest/gtest.h>

#include <thread>

#include "dsp/vasp/osc.h"
#include "dsp/vasp/tables/cache.h"
#include "dsp/vasp/tables/previews.h"
#include "dsp/vasp/tables/table_info.h"
#include "dsp/vasp/tables/table_test_support.h"
#include "services/fft/fft.h"
#include "support/rt_check.h"

namespace quelvor {
namespace {

using namespace table_testing;

TEST(TableCache, SharesWhileHeldAndRebuildsAfterRelease) {
    WavetablePtr first = cached_builtin_wavetable(17);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->frames, 16u);
    EXPECT_EQ(cached_builtin_wavetable(17), first) << "same record while somebody holds it";
    EXPECT_EQ(builtin_wavetable(17), first) << "the engine's look-up reaches the cache";
    std::weak_ptr<const Wavetable> watch = first;
    // The samples are copied before the release, since the rebuilt table can only be compared with
    // values that outlive the first one. `first` is the sole owner here, so resetting it expires
    // the weak reference.
    std::vector<float> samples = first->samples;
    first.reset();
    EXPECT_TRUE(watch.expired()) << "the cache holds no owner";
    WavetablePtr again = cached_builtin_wavetable(17);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->samples, samples) << "a rebuild equals the first build";
}

TEST(TableCache, ClampsAndUsesRowFrameCounts) {
    WavetablePtr last = cached_builtin_wavetable(159);
    EXPECT_EQ(cached_builtin_wavetable(500), last);
    EXPECT_EQ(last->frames, 16u);
    EXPECT_EQ(cached_builtin_wavetable(0)->frames, 4u);
    EXPECT_EQ(cached_builtin_wavetable(7)->frames, 64u);
}

TEST(TableCache, AHitTakesNoLockAndAllocatesNothing) {
    WavetablePtr held = cached_builtin_wavetable(3);
    WavetablePtr got;
    {
        // `held` was fetched before the scope opens, so only the repeated request is measured, not
        // the build.
        testing::RtScope scope;
        got = cached_builtin_wavetable(3);
        if (testing::rt_check_available()) {
            EXPECT_TRUE(scope.counts().clean());
        }
    }
    EXPECT_EQ(got, held);
}

TEST(TableCache, ConcurrentRequestsGetOneTable) {
    std::vector<WavetablePtr> got(4);
    // Each thread writes its own element, and the vector keeps each result alive until the
    // comparison, so a second build would show as a different pointer.
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < got.size(); ++i) threads.emplace_back([&got, i] { got[i] = cached_builtin_wavetable(40); });
    for (auto& t : threads) t.join();
    for (auto& t : got) EXPECT_EQ(t, got[0]);
}

// Each level holds harmonics 1..H(L) only, and the level the oscillator picks
// for a note keeps its top harmonic below half the rate: no partial of any
// octave folds back.
TEST(TableCache, EveryBuiltinTableIsBandLimitedPerLevel) {
    ComplexFft fft(wavetable_cycle);
    std::vector<Complex> buf(wavetable_cycle);
    for (std::size_t i = 0; i < builtin_table_count; ++i) {
        Wavetable t = build_wavetable(table_frame_spectra(i, 2));
        for (std::size_t level = 0; level < wavetable_levels; ++level) {
            const std::size_t h = wavetable_harmonics(level);
            for (std::size_t f = 0; f < t.frames; ++f) {
                const float* c = t.cycle(level, f);
                // Each cycle stores one extra sample equal to its first, so interpolation after
                // sample 2047 needs no wrap.
                ASSERT_EQ(c[2048], c[0]);
                for (std::size_t n = 0; n < wavetable_cycle; ++n) buf[n] = Complex(c[n], 0.0f);
                fft.forward(buf, buf);
                float top = 0.0f, above = 0.0f;
                for (std::size_t k = 1; k <= 1024; ++k) {
                    // Dividing by half the cycle length turns a bin into an amplitude: a
                    // full-scale sine reads 1.0.
                    float m = std::abs(buf[k]) / 1024.0f;
                    if (k <= h) top = std::max(top, m);
                    else above = std::max(above, m);
                }
                // The limit is 80 dB under the strongest permitted harmonic, but for quiet cycles
                // it stays at 1e-4 instead of shrinking with them.
                ASSERT_LT(above, 1e-4f * std::max(top, 1.0f)) << builtin_table_info(i).name << " level " << level;
            }
        }
    }
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (int note = 0; note < 128; ++note) {
            double freq = 440.0 * std::pow(2.0, (note - 69) / 12.0);
            std::size_t level = table_level(freq / rate);
            // Note 127 is about 12544 Hz. At 44100 Hz its second harmonic would pass 22050 Hz, so
            // the chosen level may hold only one.
            EXPECT_LT(wavetable_harmonics(level) * freq, rate / 2.0) << note << " at " << rate;
        }
    }
}

TEST(TablePreviews, FramesPointsAndSharing) {
    TablePreviewPtr long_one = builtin_table_preview(7);
    // Table 7 itself has 64 frames, so 48 shows that a preview is capped, while the 16 frames of
    // table 1 are within the cap.
    EXPECT_EQ(long_one->frames, 48u);
    EXPECT_EQ(long_one->points.size(), 48u * 256u);
    TablePreviewPtr short_one = builtin_table_preview(1);
    EXPECT_EQ(short_one->frames, 16u);
    EXPECT_EQ(builtin_table_preview(1), short_one);
    // Points are every 8th sample of the cycle from harmonics 1-100.
    auto spectra = table_frame_spectra(7, 48);
    auto cycle = render_frame_cycle(spectra[47].bins, 100);
    // Checks the last frame at every 17th point; point 17, for example, must equal cycle sample
    // 136.
    for (std::size_t p = 0; p < 256; p += 17) EXPECT_EQ(long_one->points[47 * 256 + p], cycle[p * 8]);
    EXPECT_EQ(build_table_preview({}).frames, 0u);
}

}  // namespace
}  // namespace quelvor
