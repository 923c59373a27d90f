/*
 * Runs the pool on small WAV files written to a temporary folder and checks what lands in the map,
 * the progress value and the sample cache. The tests go through one helper that builds the jobs,
 * runs the cached or uncached worker and hands back the map. Path keys, rate keys and worker
 * counts are checked directly, without decoding. The cache is one instance for the whole process,
 * so the cache test depends on who still holds a store at each step.
 */
#include "services/samples/decode_pool.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/samples/sample_cache.h"
#include "services/samples/sample_paths.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

using testing::TempFolder;

// Writes a mono sine of half amplitude and returns its path as a key, the form the jobs list and
// the result map use, so tests can pass it straight to at().
std::string write_tone(const TempFolder& dir, const std::string& name, double rate, std::size_t frames) {
    std::vector<float> x(frames);
    for (std::size_t i = 0; i < frames; ++i) x[i] = 0.5f * std::sin(static_cast<float>(i) * 0.1f);
    const auto path = dir / name;
    EXPECT_TRUE(write_wav_file(path, {x}, rate));
    return sample_path_key(platform::path_to_utf8(path));
}

DecodedFileMap run(std::vector<std::string> files, double rate, bool cached, LoadProgress progress = nullptr,
                   std::size_t workers = 3) {
    DecodeJobs jobs(std::move(files), rate, std::move(progress));
    run_decode_pool(jobs, workers, cached ? decode_worker_cached : decode_worker);
    // The workers have been joined by now, so the map can be taken without its mutex. The explicit
    // move is needed because a member of a local is not moved implicitly.
    return std::move(jobs.map);
}

TEST(SamplePaths, KeysCompareComponentsAndCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Backslashes, doubled slashes, "." and a trailing slash make no difference to a key. Case, a
    // leading slash and ".." do: "kit/../a.wav" is not folded into "a.wav".
    const Case cases[] = {
        {"kit/snare/hit.wav", "kit\\snare\\hit.wav", true}, {"kit//snare/./hit.wav", "kit/snare/hit.wav", true},
        {"/kit/a.wav", "kit/a.wav", false},                  {"kit/A.wav", "kit/a.wav", false},
        {"kit/a.wav/", "kit/a.wav", true},                   {"kit/../a.wav", "a.wav", false},
    };
    for (const auto& c : cases) EXPECT_EQ(sample_path_key(c.a) == sample_path_key(c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(resolve_sample_path("/kits/tarn", "snare\\01.wav"), std::filesystem::path("/kits/tarn/snare/01.wav"));
    // An absolute sample path replaces the kit folder instead of being joined to it.
    EXPECT_EQ(resolve_sample_path("/kits/tarn", "/elsewhere/01.wav"), std::filesystem::path("/elsewhere/01.wav"));
#ifdef _WIN32
    // A path from a drive stands alone too (a kit's absolute sample, a dropped file).
    EXPECT_EQ(resolve_sample_path("C:/kits/tarn", "D:\\elsewhere\\01.wav"), std::filesystem::path("D:\\elsewhere\\01.wav"));
    EXPECT_EQ(resolve_sample_path("C:/kits/tarn", "snare\\01.wav"), std::filesystem::path("C:\\kits\\tarn\\snare\\01.wav"));
#endif
}

TEST(DecodePool, WorkerCountsAndRateKeys) {
    EXPECT_EQ(decode_worker_count(16), 6u);
    EXPECT_EQ(decode_worker_count(7), 6u);
    EXPECT_EQ(decode_worker_count(6), 6u);
    EXPECT_EQ(decode_worker_count(2), 2u);
    EXPECT_EQ(decode_worker_count(0), 4u);
    // Rates round to the nearest whole number, so 48000.4 and 48000 share cache entries. Negative
    // and NaN rates give 0, and a rate too large for 64 bits gives the maximum.
    EXPECT_EQ(sample_rate_key(48000.4), 48000u);
    EXPECT_EQ(sample_rate_key(44099.5), 44100u);
    EXPECT_EQ(sample_rate_key(-1.0), 0u);
    EXPECT_EQ(sample_rate_key(std::nan("")), 0u);
    EXPECT_EQ(sample_rate_key(1e30), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(kit_load_converts(44100, 48000));
    // The two sides of the 0.5 Hz margin: 0.4 above the target is left alone, 0.6 above is
    // converted.
    EXPECT_FALSE(kit_load_converts(48000.4, 48000));
    EXPECT_TRUE(kit_load_converts(48000.6, 48000));
    EXPECT_TRUE(kit_load_converts(96000, 48000));
}

TEST(DecodePool, KitLoadsNeverRaiseARateInstrumentLoadsAlwaysConvert) {
    TempFolder dir;
    // Both tones last a tenth of a second, so either one converted to 48000 has 4800 frames.
    const auto low = write_tone(dir, "low.wav", 44100, 4410);
    const auto high = write_tone(dir, "high.wav", 96000, 9600);
    const auto missing = sample_path_key(platform::path_to_utf8((dir / "missing.wav")));
    auto progress = std::make_shared<std::atomic<float>>(0.0f);
    auto kit = run({low, high, missing}, 48000, true, progress);
    // The missing file has an entry as well, holding its error, and it counts as finished:
    // progress ends at 3/3.
    ASSERT_EQ(kit.size(), 3u);
    ASSERT_TRUE(kit.at(low));
    EXPECT_EQ((*kit.at(low))->sample_rate, 44100.0f);
    EXPECT_EQ((*kit.at(low))->frames, 4410u);
    ASSERT_TRUE(kit.at(high));
    EXPECT_EQ((*kit.at(high))->sample_rate, 48000.0f);
    EXPECT_EQ((*kit.at(high))->frames, 4800u);
    ASSERT_FALSE(kit.at(missing));
    EXPECT_EQ(kit.at(missing).error(), "cannot open " + missing + ": No such file or directory");
    EXPECT_EQ(progress->load(), 1.0f);

    // The same 44100 file is now raised: 4410 frames become 4410 * 48000 / 44100 = 4800.
    auto inst = run({low, high}, 48000, false);
    EXPECT_EQ((*inst.at(low))->sample_rate, 48000.0f);
    EXPECT_EQ((*inst.at(low))->frames, 4800u);
    EXPECT_EQ((*inst.at(high))->frames, 4800u);
}

TEST(DecodePool, NoJobsLeaveTheProgressAloneOneJobManyWorkers) {
    auto progress = std::make_shared<std::atomic<float>>(0.25f);
    // With an empty list each worker's first index is already past the end, so no file is reported
    // and the 0.25 stays.
    EXPECT_TRUE(run({}, 48000, true, progress, 6).empty());
    EXPECT_EQ(progress->load(), 0.25f);
    TempFolder dir;
    const auto one = write_tone(dir, "one.wav", 48000, 100);
    // One of the workers gets index 0 and the others find nothing to do; the file is decoded once
    // and progress becomes 1/1.
    auto map = run({one}, 48000, false, progress, 6);
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(progress->load(), 1.0f);
}

TEST(SampleCache, SharedWhileHeldThenReleased) {
    TempFolder dir;
    const auto file = write_tone(dir, "shared.wav", 48000, 1000);
    const auto other = write_tone(dir, "other.wav", 48000, 1000);
    auto first = run({file}, 48000, true);
    // This copy keeps the store alive once the map is cleared; the cache alone would not.
    PackedSamplesPtr held = *first.at(file);
    first.clear();

    // The file is gone, yet a second load at the same rate gets the live store.
    std::filesystem::remove(file);
    // 48000.3 rounds to the rate key 48000, so it finds the entry made by the first load.
    auto second = run({file}, 48000.3, true);
    ASSERT_TRUE(second.at(file));
    EXPECT_EQ(second.at(file)->get(), held.get());
    // Drops the second map's share, which would otherwise keep the store alive past the reset of
    // held below.
    second.clear();
    // Another rate is another key: it decodes again, and fails.
    EXPECT_FALSE(run({file}, 44100, true).at(file));
    // Loads without the cache never see it.
    EXPECT_FALSE(run({file}, 48000, false).at(file));

    // Once released, the entry is dead: a miss, and the next insert purges it.
    std::weak_ptr<const PackedSamples> watch = held;
    held.reset();
    EXPECT_TRUE(watch.expired());
    // Expiry does not remove the entry: it is still listed, though find gives null for it.
    EXPECT_TRUE(SampleCache::instance().has_entry(file, 48000));
    EXPECT_EQ(SampleCache::instance().find(file, 48000), nullptr);
    // Decoding a different file is enough to clear the dead entry, since the purge comes with the
    // insert and not with a lookup of the same key.
    auto third = run({other}, 48000, true);
    EXPECT_FALSE(SampleCache::instance().has_entry(file, 48000));
    EXPECT_TRUE(SampleCache::instance().has_entry(other, 48000));
}

}  // namespace
}  // namespace quelvor
