/*
 * Checks how a kit is put together from hand-made decoded stores, and ends with a test that writes
 * a WAV file and runs the whole decode path. Small builders make the manifest pieces, Fixture
 * pairs them with a table of decoded results, and assemble() turns both into a kit. Because
 * Fixture keys its table with the same path resolving as the assembler, a test can name a file
 * with either slash. assemble() copies the input, so a test can change the mutes and assemble
 * again.
 */
#include "dsp/gurnick/kit_assembly.h"

#include <cmath>

#include <gtest/gtest.h>

#include "dsp/gurnick/mic_key.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/samples/sample_paths.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

const std::filesystem::path k_folder = "/kits/tarn-loft";

// A constant level on each channel makes the expected peaks easy to work out. A NaN right, the
// default, means a mono store; 0.1 s at 48000 gives 4800 frames.
PackedSamplesPtr store(double seconds, float rate, float left, float right = NAN) {
    const auto n = static_cast<std::size_t>(std::llround(seconds * rate));
    AudioChannels ch{std::vector<float>(n, left)};
    if (!std::isnan(right)) ch.push_back(std::vector<float>(n, right));
    return std::make_shared<const PackedSamples>(pack_pcm(ch, rate));
}

RrDef rr(std::map<std::string, std::string> files, float gain_db = 0.0f) { return RrDef{std::move(files), gain_db}; }
LayerDef layer(std::vector<RrDef> rrs, std::uint8_t lo = 1, std::uint8_t hi = 127) {
    return LayerDef{{lo, hi}, std::move(rrs)};
}
PadDef pad(std::uint8_t note, std::string name, std::vector<LayerDef> layers) {
    return PadDef{note, std::move(name), "drums", std::nullopt, std::move(layers)};
}

struct Fixture {
    KitLoadInput input;
    DecodedFileMap files;
    void add(const std::string& entry, PackedSamplesPtr s) { files[platform::path_to_utf8(resolve_sample_path(k_folder, entry))] = s; }
    void add_error(const std::string& entry, std::string text) {
        files[platform::path_to_utf8(resolve_sample_path(k_folder, entry))] = fail(std::move(text));
    }
    LoadedKit assemble() const { return assemble_loaded_kit(input, files, std::chrono::steady_clock::now()); }
};

Fixture one_mic_kit() {
    Fixture f;
    f.input.request_key = 77;
    f.input.folder = k_folder;
    f.input.sample_rate = 48000.0;
    f.input.manifest.mics = {"main"};
    return f;
}

// The kit level is clamped on both sides, a hit's gain only from above: 60 dB becomes 48 and -100
// becomes -48, while a hit's -70 passes unchanged. The two add in decibels, so 6 and -3 give 3,
// and 48 with a huge hit gain gives 48 + 48 = 96.
TEST(KitAssembly, GainsFoldKitLevelClampedAndRoundRobinGain) {
    struct Case {
        float level_db, gain_db, expected_db;
    };
    // A hit's own gain stops at +48 dB, so even the largest float a kit file
    // can hold leaves every gain finite.
    for (const auto& c : {Case{60, 0, 48}, Case{-100, 0, -48}, Case{6, -3, 3}, Case{0, -70, -70}, Case{0, 1000, 48},
                          Case{48, 3.0e38f, 96}, Case{0, -3.0e38f, -1000}}) {
        auto f = one_mic_kit();
        f.input.manifest.level_db = c.level_db;
        f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "k.wav"}}, c.gain_db)})})};
        f.add("k.wav", store(0.1, 48000, 0.5f));
        const auto kit = f.assemble();
        ASSERT_EQ(kit.pads.size(), 1u);
        const float gain = kit.pads[0].layers[0].rr[0].gain;
        ASSERT_TRUE(std::isfinite(gain)) << c.gain_db;
        // -1000 marks the case whose gain underflows to exactly 0, where log10 would give minus
        // infinity.
        if (c.expected_db <= -1000) {
            EXPECT_EQ(gain, 0.0f);
        } else {
            EXPECT_NEAR(std::log10(gain) * 20.0, c.expected_db, 1e-4) << c.level_db;
        }
    }
}

// One point per millisecond, rounded down and held to 16..1024: 20.5 ms gives 20 points, 5 ms
// would give 5 but is raised to 16, and 3 s is cut from 3000 to 1024.
TEST(KitAssembly, OverviewPointsFollowTheLength) {
    struct Case {
        double seconds;
        std::size_t points;
    };
    for (const auto& c : {Case{0.5, 500}, Case{0.005, 16}, Case{3.0, 1024}, Case{0.0205, 20}}) {
        auto f = one_mic_kit();
        f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "k.wav"}})})})};
        f.add("k.wav", store(c.seconds, 48000, 0.25f));
        const auto kit = f.assemble();
        const auto& r = kit.pads[0].layers[0].rr[0];
        EXPECT_EQ(r.peaks.size(), c.points) << c.seconds;
        EXPECT_NEAR(r.duration_s, c.seconds, 1e-9);
    }
}

// The muted names differ from the manifest's in case and still match. With every entry muted, a
// round robin keeps 16 flat points and no length; it is not dropped and adds no error.
TEST(KitAssembly, MutedMicsKeepSilentRoundRobins) {
    auto f = one_mic_kit();
    f.input.manifest.mics = {"close", "room"};
    f.input.manifest.pads = {pad(38, "Snare", {layer({rr({{"close", "c1.wav"}, {"room", "r1.wav"}}),
                                                      rr({{"close", "c2.wav"}, {"room", "r2.wav"}})})})};
    for (const char* e : {"c1.wav", "r1.wav", "c2.wav", "r2.wav"}) f.add(e, store(0.2, 48000, 0.5f));

    f.input.muted_mics = {"CLOSE", "Room"};
    auto kit = f.assemble();
    ASSERT_EQ(kit.pads.size(), 1u);
    const auto& rrs = kit.pads[0].layers[0].rr;
    ASSERT_EQ(rrs.size(), 2u);
    for (const auto& r : rrs) {
        EXPECT_EQ(r.mic_samples.size(), 2u);
        EXPECT_EQ(r.mic_samples[0], nullptr);
        EXPECT_EQ(r.mic_samples[1], nullptr);
        EXPECT_EQ(r.peaks, (std::vector<std::pair<float, float>>(16, {0.0f, 0.0f})));
        EXPECT_EQ(r.peak, 0.0f);
        EXPECT_EQ(r.duration_s, 0.0);
    }
    EXPECT_TRUE(kit.errors.empty());

    f.input.muted_mics = {"room"};
    kit = f.assemble();
    const auto& r = kit.pads[0].layers[0].rr[0];
    EXPECT_NE(r.mic_samples[0], nullptr);
    EXPECT_EQ(r.mic_samples[1], nullptr);
    EXPECT_NEAR(r.peak, 0.5f, 1e-6);
}

// Snare's only file fails, so its round robin, layer and pad all go. Rim loses its first round
// robin but the second still sounds, so the pad stays with one.
TEST(KitAssembly, FailedFilesDropWhatCannotSound) {
    auto f = one_mic_kit();
    f.input.manifest.mics = {"main", "room"};
    f.input.manifest.pads = {
        pad(38, "Snare", {layer({rr({{"main", "snare\\01.wav"}})})}),
        pad(40, "Rim", {layer({rr({{"main", "rim.wav"}, {"room", "rim.wav"}}), rr({{"main", "ok.wav"}})})}),
    };
    // Added with a forward slash while the manifest uses a backslash: both resolve to the same
    // key.
    f.add_error("snare/01.wav", "unsupported audio file: Invalid data found when processing input");
    f.add_error("rim.wav", "file decoded to zero samples");
    f.add("ok.wav", store(0.1, 48000, 0.5f));
    const auto kit = f.assemble();
    ASSERT_EQ(kit.pads.size(), 1u);
    EXPECT_EQ(kit.pads[0].name, "Rim");
    EXPECT_EQ(kit.pads[0].layers[0].rr.size(), 1u);
    EXPECT_EQ(kit.note_to_pad[38], k_no_pad);
    EXPECT_EQ(kit.note_to_pad[40], 0);
    // Each line names the file as resolved inside the kit folder.
    const std::string snare = platform::path_to_utf8(resolve_sample_path(k_folder, "snare\\01.wav"));
    const std::string rim = platform::path_to_utf8(resolve_sample_path(k_folder, "rim.wav"));
    EXPECT_EQ(platform::path_to_utf8(std::filesystem::path(snare).filename()), "01.wav");
    // Errors come per slot in manifest order, without merging: rim.wav failed for two mics and is
    // named twice.
    EXPECT_EQ(kit.errors, (std::vector<std::string>{
                              snare + ": unsupported audio file: Invalid data found when processing input",
                              rim + ": file decoded to zero samples",
                              rim + ": file decoded to zero samples",
                          }));
}

TEST(KitAssembly, NoteTableAndPadRecords) {
    auto f = one_mic_kit();
    auto first = pad(36, "Kick A", {layer({rr({{"main", "a.wav"}})}, 1, 90)});
    first.choke = 3;
    f.input.manifest.pads = {first, pad(36, "Kick B", {layer({rr({{"main", "a.wav"}})})}),
                             pad(200, "Beyond", {layer({rr({{"main", "a.wav"}})})}),
                             pad(42, "Empty", {})};
    f.add("a.wav", store(0.1, 48000, 0.5f));
    const auto kit = f.assemble();
    ASSERT_EQ(kit.pads.size(), 2u);
    // Both pads on note 36 are kept, and the table points at the later one, index 1.
    EXPECT_EQ(kit.note_to_pad[36], 1);
    EXPECT_EQ(kit.pads[0].choke, std::optional<std::int64_t>(3));
    EXPECT_EQ(kit.pads[0].group, "drums");
    EXPECT_EQ(kit.pads[0].layers[0].vel, (std::array<std::uint8_t, 2>{1, 90}));
    EXPECT_EQ(kit.note_to_pad[42], k_no_pad);
    for (std::size_t n = 0; n < 128; ++n) {
        if (n == 36) continue;
        EXPECT_EQ(kit.note_to_pad[n], k_no_pad) << n;
    }
    EXPECT_EQ(kit.errors, std::vector<std::string>{"Beyond: note 200 is above 127; pad skipped"});
    EXPECT_EQ(kit.request_key, 77u);
    EXPECT_EQ(kit.sample_rate, 48000.0f);
    EXPECT_EQ(kit.folder, k_folder);
    EXPECT_EQ(kit.manifest.pads.size(), 4u);
    EXPECT_EQ(kit.mic_keys, std::vector<std::uint64_t>{lowercase_name_hash("main")});
    EXPECT_GE(kit.load_ms, 0.0);
}

// The two spellings resolve to one path, so both round robins hold the same store and its bytes
// are counted once.
TEST(KitAssembly, SharedStoresCountOnce) {
    auto f = one_mic_kit();
    f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "a/x.wav"}}), rr({{"main", "a\\x.wav"}})})})};
    const auto s = store(0.1, 48000, 0.5f, -0.5f);
    f.add("a/x.wav", s);
    const auto kit = f.assemble();
    const auto& rrs = kit.pads[0].layers[0].rr;
    ASSERT_EQ(rrs.size(), 2u);
    EXPECT_EQ(rrs[0].mic_samples[0], s);
    EXPECT_EQ(rrs[1].mic_samples[0], s);
    EXPECT_EQ(kit.memory_bytes, 2 * s->samples.size() + 4 * s->scales.size());
}

TEST(KitAssembly, SampleBytesAreTheDecodedValuesAndScalesOnly) {
    auto f = one_mic_kit();
    f.input.manifest.mics = {"main", "room"};
    f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "k.wav"}, {"room", "r.wav"}}), rr({{"main", "k.wav"}})})}),
                             pad(38, "Snare", {layer({rr({{"main", "s.wav"}})})})};
    f.add("k.wav", store(0.1, 48000, 0.5f));         // 4800 values, 19 blocks of 256
    f.add("r.wav", store(0.1, 48000, 0.5f, -0.5f));  // two channels: 9600 values, 38 scales
    f.add("s.wav", store(1.0, 48000, 0.25f));        // 48000 values, 188 blocks
    const auto kit = f.assemble();
    // 2 bytes a value and 4 a scale, one scale per block of 256 with the last one partly filled:
    // 4800 / 256 = 18.75, so 19. k.wav serves two round robins but is counted once, for 9676 +
    // 19352 + 96752 = 125780 bytes.
    EXPECT_EQ(kit.memory_bytes, (2u * 4800 + 4u * 19) + (2u * 9600 + 4u * 38) + (2u * 48000 + 4u * 188));
}

TEST(KitAssembly, OverviewSumsMicsAndAveragesStereo) {
    auto f = one_mic_kit();
    f.input.manifest.mics = {"close", "oh", "Room"};
    // "oh" is a true stereo file (average 0.2), "close" identical stereo
    // stored once (0.3) but only half as long and at half the rate; "Room"
    // finds no "room" entry, names compare byte for byte.
    f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"close", "c.wav"}, {"oh", "o.wav"}, {"room", "r.wav"}})})})};
    f.add("c.wav", store(0.05, 24000, 0.3f, 0.3f));
    f.add("o.wav", store(0.1, 48000, 0.5f, -0.1f));
    f.add("r.wav", store(0.1, 48000, 0.9f));
    const auto kit = f.assemble();
    const auto& r = kit.pads[0].layers[0].rr[0];
    EXPECT_TRUE(r.mic_samples[0]->stereo_source);
    EXPECT_EQ(r.mic_samples[0]->channels, 1u);
    EXPECT_EQ(r.mic_samples[2], nullptr);
    ASSERT_EQ(r.peaks.size(), 100u);
    EXPECT_NEAR(r.duration_s, 0.1, 1e-12);
    // The close mic ends at 0.05 s, after 50 of the 100 points: 0.3 + 0.2 = 0.5 before that, 0.2
    // alone after. No sum goes below 0, so each minimum stays at its start value of 0.
    for (std::size_t p = 0; p < 100; ++p) {
        EXPECT_EQ(r.peaks[p].first, 0.0f) << p;
        EXPECT_NEAR(r.peaks[p].second, p < 50 ? 0.5f : 0.2f, 1e-5) << p;
    }
    EXPECT_NEAR(r.peak, 0.5f, 1e-5);
}

// A point's range starts at 0 on both sides, so a sound that is all negative leaves the maximum at
// 0, and the peak comes from the negated minimum.
TEST(KitAssembly, NegativeSoundShowsInTheMinimum) {
    auto f = one_mic_kit();
    f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "n.wav"}})})})};
    f.add("n.wav", store(0.1, 48000, -0.75f));
    // A copy, not a reference: the kit is a temporary that ends with this statement.
    const auto r = f.assemble().pads[0].layers[0].rr[0];
    EXPECT_NEAR(r.peaks[10].first, -0.75f, 1e-6);
    EXPECT_EQ(r.peaks[10].second, 0.0f);
    EXPECT_NEAR(r.peak, 0.75f, 1e-6);
}

// With no mics listed, the "main" entry has no slot to fill; as its mic is not muted, it counts as
// a sound that failed and its round robin is dropped. The one with no entries is kept as silent.
TEST(KitAssembly, UnknownMicsAndKitsWithoutMics) {
    auto f = one_mic_kit();
    f.input.manifest.mics = {};
    f.input.manifest.pads = {pad(36, "Kick", {layer({rr({{"main", "a.wav"}}), rr({})})})};
    f.add("a.wav", store(0.1, 48000, 0.5f));
    const auto kit = f.assemble();
    ASSERT_EQ(kit.pads.size(), 1u);
    ASSERT_EQ(kit.pads[0].layers[0].rr.size(), 1u);  // only the round robin without files stays
    EXPECT_TRUE(kit.pads[0].layers[0].rr[0].mic_samples.empty());
    EXPECT_EQ(kit.memory_bytes, 0u);  // a silent round robin holds no sample
}

TEST(DecodeFilesParallel, DecodesEachFileOnceAndSkipsMutedMics) {
    testing::TempFolder dir;
    std::vector<float> x(4800, 0.4f);
    ASSERT_TRUE(write_wav_file(dir / "kick" / "01.wav", {x}, 96000));
    KitManifest m;
    m.mics = {"close", "room"};
    m.pads = {pad(36, "Kick", {layer({rr({{"close", "kick/01.wav"}, {"room", "room/01.wav"}}),
                                      rr({{"close", "kick\\01.wav"}, {"room", "room/02.wav"}})})})};
    auto progress = std::make_shared<std::atomic<float>>(0.0f);
    // The room files do not exist; muted, they are never opened.
    const auto kit = decode_files_parallel(5, dir.path(), m, {"ROOM"}, 48000.0, progress);
    // errors[0] is evaluated only when the check fails, so an empty list is not indexed.
    EXPECT_TRUE(kit.errors.empty()) << kit.errors[0];
    EXPECT_EQ(progress->load(), 1.0f);
    ASSERT_EQ(kit.pads.size(), 1u);
    const auto& rrs = kit.pads[0].layers[0].rr;
    ASSERT_EQ(rrs.size(), 2u);
    ASSERT_NE(rrs[0].mic_samples[0], nullptr);
    // Both spellings of the path made one job, so the slots share a store.
    EXPECT_EQ(rrs[0].mic_samples[0], rrs[1].mic_samples[0]);
    EXPECT_EQ(rrs[0].mic_samples[0]->sample_rate, 48000.0f);
    // 4800 frames at 96000 Hz last 0.05 s, which is 2400 frames at the requested 48000.
    EXPECT_EQ(rrs[0].mic_samples[0]->frames, 2400u);
    EXPECT_EQ(kit.request_key, 5u);

    const auto unmuted = decode_files_parallel(6, dir.path(), m, {}, 48000.0, progress);
    // Now unmuted, the two absent room files each add an error, but the close mic keeps the round
    // robins sounding.
    ASSERT_EQ(unmuted.errors.size(), 2u);
    EXPECT_TRUE(unmuted.errors[0].starts_with(platform::path_to_utf8(dir / "room" / "01.wav") + ": cannot open ")) << unmuted.errors[0];
    EXPECT_EQ(unmuted.pads[0].layers[0].rr[0].mic_samples[0], rrs[0].mic_samples[0]);  // from the cache
}

}  // namespace
}  // namespace quelvor
