// The split driver, the classic split and the split job.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "dsp/fenlowe/job.h"
#include "dsp/fenlowe/model.h"
#include "dsp/fenlowe/net.h"
#include "dsp/fenlowe/split.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/decode_audio_file.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"

namespace quelvor::fenlowe {
namespace {

constexpr double kPi = 3.141592653589793;

// A chunk is 256 frames and starts are 192 apart, but the last one is pulled back to end with the
// song: 300 frames give 300 - 256 = 44. At 449 frames that puts a start at 193, right after 192.
// Songs of up to 256 frames get the single start 0.
TEST(SplitDriver, ChunkStartsAndWorkerCounts) {
    struct Case { std::size_t frames; std::vector<std::size_t> starts; } cases[] = {
        {300, {0, 44}}, {256, {0}}, {448, {0, 192}}, {449, {0, 192, 193}}, {10, {0}}, {1, {0}}};
    for (const auto& c : cases) EXPECT_EQ(chunk_starts(c.frames), c.starts) << c.frames;
    // Half the hardware threads, held between 1 and 8: 12 and 64 both reach the cap. Zero is what
    // hardware_concurrency returns when it cannot tell, and gives 2.
    EXPECT_EQ(split_worker_count(12), 8u);
    EXPECT_EQ(split_worker_count(64), 8u);
    EXPECT_EQ(split_worker_count(4), 2u);
    EXPECT_EQ(split_worker_count(2), 1u);
    EXPECT_EQ(split_worker_count(1), 1u);
    EXPECT_EQ(split_worker_count(0), 2u);
}

// Summed in double, so that small samples late in a long song are not rounded away against a large
// total.
double energy(const std::vector<float>& x) {
    double e = 0;
    for (float v : x) e += double(v) * v;
    return e;
}

// Masks that split evenly: every stem a quarter of the song.
Result<std::vector<float>> even_masks(const std::vector<Spectrum>&, std::size_t) {
    // All values are equal, so the result does not depend on the mask layout or on the chunk's
    // start. The four quarters sum to 1, which lets the stems add back up to the song.
    return std::vector<float>(4 * k_mask_bins * k_chunk, 0.25f);
}

// Adding the four stems must give back each of the first two channels. That holds only if the
// masks sum to 1 in every bin and the rebuild undoes its windowing and blending, so one check
// covers both the driver and each mask source.
TEST(SplitDriver, StemsSumToTheInputAndKeepItsChannels) {
    const std::size_t n = 44100 * 3;
    AudioChannels song(3, std::vector<float>(n));
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The noise takes 23 bits of the generator and spans -0.1 to 0.1, which puts some energy
        // in every band next to the 220 Hz tone.
        song[0][i] = 0.3f * std::sin(2 * kPi * 220 * i / 44100.0) + ((seed >> 9) / 8388608.0f - 0.5f) * 0.2f;
        song[1][i] = 0.2f * std::sin(2 * kPi * 63 * i / 44100.0);
        song[2][i] = 1.0f;
    }
    auto stand_in = parse_split_model(stand_in_model());
    ASSERT_TRUE(stand_in) << stand_in.error();
    const ChunkMaskFn network = network_masks(std::make_shared<const SplitModel>(std::move(*stand_in)));
    // The same song goes through constant masks, the classic masks and the network masks. Constant
    // ones isolate the driver: if only they pass, the fault lies in a mask source.
    for (const ChunkMaskFn& fn : {ChunkMaskFn(even_masks), ChunkMaskFn(classic_chunk_masks), network}) {
        std::atomic<std::uint32_t> progress{0};
        std::atomic<bool> cancel{false};
        auto stems = split_stems(fn, song, progress, cancel, 3);
        ASSERT_TRUE(stems) << stems.error();
        ASSERT_EQ(stems->size(), 4u);
        EXPECT_EQ(progress.load(), 1000u);
        // Keeps the largest error over 2 * 132300 samples and checks it once, instead of one
        // expectation per sample.
        double worst = 0;
        for (std::size_t c = 0; c < 2; ++c) {
            ASSERT_EQ((*stems)[0][c].size(), n);
            for (std::size_t i = 0; i < n; ++i) {
                float sum = 0;
                for (const auto& st : *stems) sum += st[c][i];
                worst = std::max(worst, std::fabs(double(sum) - song[c][i]));
            }
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_EQ((*stems)[1].size(), 2u);  // the third channel is not split
    }
    // A mono song gives mono stems; a one-sample song stems of one sample.
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto mono = split_stems(even_masks, AudioChannels{song[1]}, progress, cancel, 2);
    ASSERT_TRUE(mono);
    EXPECT_EQ((*mono)[2].size(), 1u);
    auto one = split_stems(even_masks, AudioChannels{{0.5f}}, progress, cancel, 1);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ((*one)[0][0].size(), 1u);
    // A quarter of 0.5 is 0.125. A single sample is also the shortest input the driver accepts, so
    // this covers the smallest frame count.
    EXPECT_NEAR((*one)[0][0][0], 0.125f, 1e-5);
}

// While the stems are rebuilt, progress steps once per stem: every value a
// watcher sees from 900 on is one of the four steps (or 900 itself).
TEST(SplitDriver, RebuildProgressStepsOncePerStem) {
    const std::size_t n = 44100 * 20;
    AudioChannels song(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) song[0][i] = song[1][i] = 0.3f * std::sin(2 * kPi * 220 * i / 44100.0);
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false}, done{false};
    std::set<std::uint32_t> seen;
    // Polls as fast as it can but may still miss a step, so the test only demands that what was
    // seen is allowed, not that all five values turn up.
    std::jthread watcher([&] {
        while (!done.load()) {
            const std::uint32_t v = progress.load(std::memory_order_relaxed);
            if (v >= 900) seen.insert(v);
            std::this_thread::yield();
        }
    });
    auto stems = split_stems(even_masks, song, progress, cancel, 1);
    // Has to be set before any assertion can leave the test: the jthread joins in its destructor,
    // and the watcher would otherwise loop for ever.
    done = true;
    watcher.join();
    ASSERT_TRUE(stems) << stems.error();
    // The watcher may have stopped before it saw the final value, so that is added by hand. After
    // the join no other thread touches the set.
    seen.insert(progress.load());
    for (std::uint32_t v : seen) EXPECT_TRUE(v == 900 || v == 925 || v == 950 || v == 975 || v == 1000) << v;
    EXPECT_TRUE(seen.contains(1000u));
}

// Once every chunk is done the flag is no longer read: a cancel while the
// stems are rebuilt lets the split finish.
TEST(SplitDriver, CancelDuringTheRebuildFinishes) {
    // A minute of audio makes the rebuild long enough for the watcher to set the flag while stems
    // are still being made. If it comes late, the split is already over and the expectations hold
    // all the same.
    const std::size_t n = 44100 * 60;
    AudioChannels song(1, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) song[0][i] = 0.3f * std::sin(2 * kPi * 220 * i / 44100.0);
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false}, done{false};
    std::jthread watcher([&] {
        while (!done.load() && progress.load(std::memory_order_relaxed) < 925) std::this_thread::yield();
        // 925 is stored after the first stem, so by then every chunk is done. Leaving the loop
        // through done keeps the watcher from hanging if the split fails early.
        cancel.store(true);
    });
    auto stems = split_stems(even_masks, song, progress, cancel, 1);
    done = true;
    watcher.join();
    ASSERT_TRUE(stems) << stems.error();
    EXPECT_EQ(progress.load(), 1000u);
    for (const AudioChannels& stem : *stems) {
        ASSERT_EQ(stem.size(), 1u);
        EXPECT_NEAR(stem[0][n / 2], 0.25f * song[0][n / 2], 1e-3f);
    }
}

TEST(SplitDriver, RefusalsAndCancel) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    EXPECT_EQ(split_stems(even_masks, {}, progress, cancel).error(), "the audio is empty");
    EXPECT_EQ(split_stems(even_masks, AudioChannels{{}}, progress, cancel).error(), "the audio is empty");
    // One sample over 900 seconds at 44100 Hz, the shortest song that must be refused.
    AudioChannels long_song{std::vector<float>(44100 * 900 + 1)};
    EXPECT_EQ(split_stems(even_masks, long_song, progress, cancel).error(), "the audio is longer than 15 minutes");

    AudioChannels song{std::vector<float>(44100 * 30, 0.1f)};
    std::atomic<int> calls{0};
    auto cancelling = [&](const std::vector<Spectrum>& s, std::size_t start) {
        // The second call raises the flag but still returns valid masks, so the split ends as
        // cancelled and not as failed. The other worker may have begun one more chunk just before,
        // which makes three calls the most.
        if (++calls == 2) cancel.store(true);
        return even_masks(s, start);
    };
    progress = 0;
    EXPECT_EQ(split_stems(cancelling, song, progress, cancel, 2).error(), "cancelled");
    EXPECT_LT(progress.load(), 900u);
    EXPECT_LE(calls.load(), 3);  // each worker finishes the chunk it has and takes no other

    // The flag is shared with the run above; left set, the next split would report a cancel
    // instead of the mask function's error.
    cancel = false;
    auto broken = [](const std::vector<Spectrum>&, std::size_t) -> Result<std::vector<float>> {
        return fail("model is missing out.weight");
    };
    // The text from the mask function must arrive unchanged. All four workers fail with the same
    // words, so it does not matter which one is first.
    EXPECT_EQ(split_stems(broken, song, progress, cancel, 4).error(), "model is missing out.weight");
}

// Share of a stem's energy in the input's.
std::array<double, 4> shares(const AudioChannels& song) {
    std::atomic<std::uint32_t> progress{0};
    std::atomic<bool> cancel{false};
    auto stems = split_stems(classic_chunk_masks, song, progress, cancel, 4);
    std::array<double, 4> e{};
    // A failed split returns four zeros, which then miss the 0.7 mark in the test below.
    if (!stems) return e;
    // The divisor is the energy of the four stems together, so the shares add up to 1. The song
    // must not be silent, or this would divide 0 by 0.
    double total = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        for (const auto& ch : (*stems)[k]) e[k] += energy(ch);
        total += e[k];
    }
    for (auto& v : e) v /= total;
    return e;
}

// Each signal is built to satisfy one rule of the classic masks: short and broadband, steady below
// 150 Hz, steady and equal on both sides, or steady on one side only. At least 70 % of the energy
// must land in the matching stem, which leaves room for leakage.
TEST(ClassicSplit, EachKindOfMaterialLandsInItsStem) {
    const std::size_t n = 44100 * 4;
    AudioChannels kicks(2, std::vector<float>(n)), bass(2, std::vector<float>(n)), voice(2, std::vector<float>(n)),
        pad(2, std::vector<float>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / 44100.0;
        // A kick every half second: a fast pitch drop, 40 ms long.
        const double since = std::fmod(t, 0.5);
        // The phase term makes the pitch 60 + 400 * exp(-since / 0.01) Hz: 460 Hz at the hit,
        // about 207 Hz after 10 ms, then down towards 60. The level has decayed to about 4 % when
        // the kick is cut at 40 ms.
        const double kick = since < 0.04 ? std::exp(-since / 0.012) *
                                               std::sin(2 * kPi * (60 * since + 400 * 0.01 * (1 - std::exp(-since / 0.01))))
                                         : 0.0;
        kicks[0][i] = kicks[1][i] = static_cast<float>(0.8 * kick);
        bass[0][i] = bass[1][i] = static_cast<float>(0.5 * std::sin(2 * kPi * 55 * t));
        double v = 0;
        // Six harmonics from 330 to 1980 Hz, all inside the 150 to 8000 Hz band where central
        // sound counts as vocals.
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * kPi * 330 * h * t) / h;
        voice[0][i] = voice[1][i] = static_cast<float>(0.2 * v);
        // Only the left channel is filled. With the right one silent the centre value is 0, so
        // nothing goes to vocals and the harmonic part falls to the last stem.
        pad[0][i] = static_cast<float>(0.15 * (std::sin(2 * kPi * 392 * t) + std::sin(2 * kPi * 494 * t) +
                                               std::sin(2 * kPi * 587 * t)));
    }
    struct Case { const char* what; const AudioChannels* song; std::size_t stem; } cases[] = {
        {"kicks", &kicks, 1}, {"55 Hz sine", &bass, 2}, {"centred tone", &voice, 0}, {"hard-panned pad", &pad, 3}};
    for (const auto& c : cases) {
        const auto s = shares(*c.song);
        EXPECT_GE(s[c.stem], 0.7) << c.what << ": " << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
}

TEST(SplitJob, SongNames) {
    // Outer spaces go, while each character that is not allowed becomes its own underscore, so
    // "!!!" keeps its length. Letters outside ASCII stay, and a name with nothing left becomes
    // "Song".
    struct Case { const char* in; const char* out; } cases[] = {
        {"My Song (live)", "My Song (live)"}, {"a:b/c", "a_b_c"}, {"!!!", "___"}, {"   ", "Song"}, {"", "Song"},
        {"  Straße 7  ", "Straße 7"}, {"x\ty", "x_y"}};
    for (const auto& c : cases) EXPECT_EQ(safe_song_name(c.in), c.out) << c.in;
    EXPECT_EQ(safe_song_name(std::string(70, 'a')), std::string(60, 'a'));
}

// Waits for the job of a session to end; false after 60 s.
bool wait_for_job(LiveStemSession& s) {
    // 6000 rounds of 10 ms make the 60 seconds.
    for (int i = 0; i < 6000; ++i) {
        {
            // The lock is held only for the look and released before the sleep, so the job is not
            // kept from it. Callers must not hold job_lock when they call this.
            std::lock_guard g(s.job_lock);
            if (!s.splitting) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SplitJob, SplitsAFileIntoFourSavedAndPlayingStems) {
    testing::TempFolder dir;
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", quelvor::platform::path_to_utf8((dir / "stems/deep")));
    // Two extensions on purpose: only the last is dropped, so the session is named "A Tune.flac",
    // while the folder and file names turn the remaining dot into an underscore.
    const auto file = dir / "A Tune.flac.wav";
    AudioChannels song(2, std::vector<float>(48000 * 2));
    for (std::size_t i = 0; i < song[0].size(); ++i) song[0][i] = song[1][i] = 0.3f * std::sin(0.05f * i);
    ASSERT_TRUE(write_wav_file(file, song, 48000));

    auto s = live_stem_session("fnw_job001");
    s->engine_rate.store(48000);
    ASSERT_TRUE(start_split_job(s, file, std::nullopt, SplitMethod::classic));
    EXPECT_EQ(start_split_job(s, file, std::nullopt, SplitMethod::classic).error(), "already splitting");
    ASSERT_TRUE(wait_for_job(*s));
    // Taken only after wait_for_job has returned, since that function locks the same mutex. It
    // then covers all the reads of the job's results below.
    std::lock_guard g(s->job_lock);
    ASSERT_EQ(s->stage, "done") << s->error.value_or("");
    ASSERT_TRUE(s->finished);
    const StemSession& r = *s->finished;
    EXPECT_EQ(r.name, "A Tune.flac");
    EXPECT_EQ(r.source, "file");
    EXPECT_EQ(r.sr, 48000.0);
    // Two seconds at 48000 Hz; the stems keep the song's length even though the test file is not
    // at the 44100 Hz used for splitting.
    EXPECT_EQ(r.frames, 96000u);
    ASSERT_EQ(r.files.size(), 4u);
    // (as paths: on Windows the folder given with slashes gains backslashes)
    EXPECT_EQ(platform::path_from_utf8(r.files[2]), dir / "stems/deep/A Tune_flac fnw_job001/A Tune_flac - Bass.wav");
    for (const auto& f : r.files) {
        auto d = decode_audio_file(f);
        ASSERT_TRUE(d) << f;
        EXPECT_EQ(d->channels[0].size(), 96000u);
    }
    EXPECT_TRUE(s->current.load());
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", std::nullopt);
}

TEST(SplitJob, StopsWithTheStatedTexts) {
    auto s = live_stem_session("fnw_job002");
    s->engine_rate.store(48000);
    // Starting succeeds even when there is nothing usable to split; the reason only shows in the
    // session once the job has ended, so each case waits and then returns that text.
    auto run = [&](std::optional<std::filesystem::path> file) {
        EXPECT_TRUE(start_split_job(s, file, std::nullopt, SplitMethod::classic));
        EXPECT_TRUE(wait_for_job(*s));
        std::lock_guard g(s->job_lock);
        EXPECT_EQ(s->stage, "stopped");
        EXPECT_FALSE(s->finished);
        return s->error.value_or("");
    };
    EXPECT_EQ(run(std::nullopt), "nothing recorded yet: press Record and play the song");
    ASSERT_TRUE(set_recording_on(*s, true));
    s->recorded_start.store(0);
    s->recorded_end.store(19200);  // 0.4 s
    EXPECT_EQ(run(std::nullopt), "that is too short to split (under half a second)");
    EXPECT_EQ(s->recording.load(), 0);  // the job switched recording off
    // rfind with position 0 tests for a prefix, so whatever detail follows the path is left open.
    EXPECT_EQ(run(std::filesystem::path("/no/such/file.wav")).rfind("cannot open /no/such/file.wav", 0), 0u);

    // 20 seconds of recording keep the job busy well past the 150 ms pause, so the cancel reaches
    // it while it is running.
    s->recorded_end.store(48000 * 20);
    ASSERT_TRUE(start_split_job(s, std::nullopt, std::nullopt, SplitMethod::classic));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    s->cancel.store(1);
    ASSERT_TRUE(wait_for_job(*s));
    std::lock_guard g(s->job_lock);
    EXPECT_EQ(s->error.value_or(""), "cancelled");
}

}  // namespace
}  // namespace quelvor::fenlowe
