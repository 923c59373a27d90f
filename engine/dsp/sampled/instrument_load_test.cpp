// The playable build and the shared background loads.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "dsp/sampled/instrument_load.h"
#include "dsp/sampled/sampled_fixture.h"
#include "support/temp_folder.h"

namespace quelvor {
namespace {

namespace fs = std::filesystem;
using testing::write_sine;

// Builds on the calling thread with an arbitrary key of 7, so these tests never touch the shared
// table.
LoadedInstrument build(const fs::path& folder, const Manifest& m, double rate = 48000.0) {
    return build_loaded_instrument(folder, 7, m, rate, std::make_shared<std::atomic<float>>(0.0f));
}

// Each of the five takes in the first zone reaches a different rule of the build. The same zones
// then serve four articulations, which shows what is counted once and what is counted per
// reference.
TEST(LoadedInstrumentBuild, SamplePlaybackValues) {
    testing::TempFolder dir;
    const std::string a = write_sine(dir.path(), "a", 220.0, 1.0, 0.5f, 44100);
    const std::string b = write_sine(dir.path(), "b", 220.0, 0.5);
    Manifest m;
    // Only the first two outputs are loaded. The file named for "third" is never looked for, so it
    // adds no problem to the list.
    m.outputs = {"main", "room", "third"};
    // Below the lower limit, so the build uses -48 dB.
    m.level_db = -60.0f;
    Sample scaled{.files = {{"main", a}, {"third", "samples/never.flac"}}};
    // At 48 kHz a 44.1 kHz frame number grows by 48000 / 44100: offset 22050 becomes 24000, end
    // 44100 becomes 48000 and loop end 4410 becomes 4800.
    scaled.offset = 44100 / 2;
    scaled.end = 44100;
    scaled.loop_frames = std::array<std::uint64_t, 2>{100, 4410};
    Sample same{.files = {{"main", "./samples//a.flac"}}, .tune_cents = 250.0f, .root = 60};
    Sample short_loop{.files = {{"main", b}}, .gain_db = 6.0f};
    short_loop.loop_frames = std::array<std::uint64_t, 2>{1000, 1050};
    Sample past{.files = {{"main", b}}};
    // File b lasts half a second, so this offset is not before its end. The start is held at the
    // last frame and the take is dropped.
    past.offset = 24000;
    Sample missing{.files = {{"main", "samples/missing.flac"}, {"room", b}}};
    Articulation sus{.id = "sus", .kind = "sustain", .keyswitch = 30};
    sus.zones.push_back(Zone{.root = 62, .layers = {Layer{.vel = {1, 127}, .rr = {scaled, same, short_loop, past, missing}}}});
    // Its only take is dropped, which empties first the layer and then the zone.
    sus.zones.push_back(Zone{.root = 70, .layers = {Layer{.vel = {1, 127}, .rr = {past}}}});
    Articulation one{.id = "one", .kind = "oneshot", .keyswitch = 30, .zones = sus.zones};
    Articulation rel_for{.id = "rel", .kind = "release", .for_id = "one", .zones = sus.zones};
    Articulation rel_all{.id = "rel2", .kind = "release", .zones = sus.zones};
    m.articulations = {sus, one, rel_for, rel_all};
    const LoadedInstrument inst = build(dir.path(), m);
    ASSERT_EQ(inst.articulations.size(), 4u);
    ASSERT_EQ(inst.articulations[0].zones.size(), 1u);  // the zone whose only sample started past its end is gone
    const auto& rr = inst.articulations[0].zones[0].layers[0].samples;
    ASSERT_EQ(rr.size(), 4u);
    EXPECT_NEAR(rr[0].start, 24000.0, 1e-6);  // scaled from 44.1 kHz frames
    // The end is the smaller of the scaled end and the decoded length, so a resampled buffer that
    // comes out slightly short may decide it.
    EXPECT_NEAR(rr[0].end, 48000.0, 1.0);
    EXPECT_TRUE(rr[0].looped);
    EXPECT_NEAR(rr[0].loop_end, 4800.0, 1e-6);
    EXPECT_EQ(rr[0].buffers[0], rr[1].buffers[0]);  // one decode for two spellings of one path
    // Recorded at 60 and played in a zone rooted at 62, the take goes up two semitones. Its 250
    // cents are limited to 100 and taken off, which leaves one semitone, a ratio of about 1.0595.
    EXPECT_NEAR(rr[1].pitch_ratio, std::exp2(2.0 / 12.0) * std::exp2(-100.0 / 1200.0), 1e-9);
    EXPECT_FALSE(rr[2].looped);  // a 50-frame loop is too short
    // 6 dB for the take and -48 dB for the instrument make -42 dB, a gain of about 0.0079.
    EXPECT_NEAR(rr[2].gain, std::pow(10.0f, 6.0f / 20.0f) * std::pow(10.0f, -48.0f / 20.0f), 1e-6);
    EXPECT_FALSE(rr[3].buffers[0]);  // kept for its second output
    EXPECT_TRUE(rr[3].buffers[1]);
    ASSERT_EQ(inst.problems.size(), 4u);  // one per reference: the zone is in four articulations
    EXPECT_TRUE(inst.problems[0].starts_with("samples/missing.flac: ")) << inst.problems[0];
    EXPECT_EQ(inst.output_count, 2u);
    EXPECT_EQ(inst.keyswitch[30], 1);  // the later articulation wins a shared keyswitch
    EXPECT_EQ(inst.main, (std::vector<std::size_t>{0, 1}));
    // The release with for_id "one" serves index 1 alone, while the one without for_id serves
    // every articulation.
    EXPECT_EQ(inst.release[0], (std::vector<std::size_t>{3}));
    EXPECT_EQ(inst.release[1], (std::vector<std::size_t>{2, 3}));
    // One layer per articulation: the layer of the zone at 70 was dropped before it was counted.
    EXPECT_EQ(inst.layer_count, 4u);
    const PackedSamples& pa = *rr[0].buffers[0];
    const PackedSamples& pb = *rr[3].buffers[1];
    // Two bytes per packed sample and four per scale. Each decoded buffer counts once, however
    // many takes and articulations point to it.
    EXPECT_EQ(inst.memory, 2 * (pa.samples.size() + pb.samples.size()) + 4 * (pa.scales.size() + pb.scales.size()));
}

// A take's own gain stops at +48 dB: the largest float an instrument file can
// hold still gives a finite gain.
TEST(LoadedInstrumentBuild, TakeGainsStayFinite) {
    testing::TempFolder dir;
    const std::string a = write_sine(dir.path(), "a", 220.0, 0.2);
    Manifest m;
    m.level_db = 48.0f;
    Articulation sus{.id = "sus", .kind = "sustain"};
    Layer layer{.vel = {1, 127}};
    // The first two gains are both cut to 48 dB. The third has no lower limit, so its power of ten
    // underflows to 0 and the take stays, silent.
    for (float g : {1000.0f, 3.4e38f, -3.4e38f}) layer.rr.push_back(Sample{.files = {{"main", a}}, .gain_db = g});
    sus.zones.push_back(Zone{.root = 60, .layers = {layer}});
    m.articulations = {sus};
    const LoadedInstrument inst = build(dir.path(), m);
    const auto& rr = inst.articulations.at(0).zones.at(0).layers.at(0).samples;
    ASSERT_EQ(rr.size(), 3u);
    // 48 dB from the take plus 48 dB from the instrument.
    EXPECT_NEAR(std::log10(rr[0].gain) * 20.0, 96.0, 1e-3);
    EXPECT_EQ(rr[1].gain, rr[0].gain);
    EXPECT_EQ(rr[2].gain, 0.0f);
}

TEST(InstrumentLoad, KeyFollowsFolderRateAndFileTime) {
    testing::TempFolder dir;
    const fs::path f = dir / "x";
    fs::create_directories(f);
    // The folder exists but has no manifest yet, so this key is hashed without a file time.
    const auto no_file = instrument_load_key(f, 48000.0);
    EXPECT_NE(no_file, 0u);
    std::ofstream(f / "instrument.json") << "{}";
    const auto k = instrument_load_key(f, 48000.0);
    EXPECT_NE(k, no_file);
    // Rates count to the nearest whole number: 48000.4 and 47999.6 both fall on 48000, while
    // 48000.5 goes to the next one.
    EXPECT_EQ(instrument_load_key(f, 48000.4), k);
    EXPECT_EQ(instrument_load_key(f, 47999.6), k);
    EXPECT_NE(instrument_load_key(f, 48000.5), k);
    // Another spelling of the same folder must not cause a second load.
    EXPECT_EQ(instrument_load_key(dir / "x/.//", 48000.0), k);
}

TEST(InstrumentLoad, PlayersShareOneLoadAndFailuresAreKept) {
    testing::TempFolder dir;
    const fs::path f = dir / "keys";
    ASSERT_TRUE(write_manifest(testing::small_keys(f, {60}), f));
    // The counter covers the whole process, other tests included, so only differences from here
    // mean anything.
    const auto before = instrument_loads_started();
    auto a = std::make_shared<SampledShared>();
    auto b = std::make_shared<SampledShared>();
    start_instrument_load(a, f, 48000.0, false);
    // Whether the first load is still running or already done, this start joins or reuses it, so
    // the count rises by one.
    start_instrument_load(b, f, 48000.0, true);
    ASSERT_TRUE(wait_for_instrument(a));
    EXPECT_EQ(instrument_loads_started() - before, 1u);
    ASSERT_TRUE(a->slot.load());
    EXPECT_EQ(a->slot.load(), b->slot.load());
    EXPECT_EQ(instrument_load_status(a->wanted.load()).kind, InstrumentLoadStatus::Kind::ready);

    auto c = std::make_shared<SampledShared>();
    start_instrument_load(c, dir / "nothing", 48000.0, true);
    auto s = instrument_load_status(c->wanted.load());
    ASSERT_EQ(s.kind, InstrumentLoadStatus::Kind::failed);
    EXPECT_TRUE(s.message.starts_with("cannot read ")) << s.message;
    const auto n = instrument_loads_started();
    // The manifest is still missing, so the key is the same and the kept failure answers.
    start_instrument_load(c, dir / "nothing", 48000.0, true);  // not retried
    EXPECT_EQ(instrument_loads_started(), n);
    start_instrument_load(c, std::nullopt, 48000.0, false);
    EXPECT_EQ(c->wanted.load(), 0u);
    EXPECT_FALSE(c->slot.load());
}

TEST(InstrumentLoad, EvictionKeepsTheTwoNewestIdleInstruments) {
    testing::TempFolder dir;
    std::vector<fs::path> folders;
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < 4; ++i) {
        folders.push_back(dir / ("i" + std::to_string(i)));
        Manifest m;
        // A manifest without articulations still loads as ready, which keeps these loads small.
        ASSERT_TRUE(write_manifest(m, folders.back()));
        auto p = std::make_shared<SampledShared>();
        start_instrument_load(p, folders.back(), 48000.0, true);
        keys.push_back(p->wanted.load());
        ASSERT_EQ(instrument_load_status(keys.back()).kind, InstrumentLoadStatus::Kind::ready);
        p->slot.store(nullptr);  // idle: held by the table alone
    }
    auto held = std::make_shared<SampledShared>();
    // Four idle instruments are more than the table keeps, so this one may be loaded anew rather
    // than found. Either way the live player now holds it, and the idle ones left to choose from
    // are 1 to 3, with 1 the oldest.
    start_instrument_load(held, folders[0], 48000.0, true);  // in use again, and the newest stamp
    auto p = std::make_shared<SampledShared>();
    start_instrument_load(p, dir / "fresh-missing", 48000.0, true);  // a miss evicts
    EXPECT_EQ(instrument_load_status(keys[0]).kind, InstrumentLoadStatus::Kind::ready);  // in use, never a candidate
    EXPECT_EQ(instrument_load_status(keys[1]).kind, InstrumentLoadStatus::Kind::absent);
    EXPECT_EQ(instrument_load_status(keys[2]).kind, InstrumentLoadStatus::Kind::ready);
    EXPECT_EQ(instrument_load_status(keys[3]).kind, InstrumentLoadStatus::Kind::ready);
}

// The audio thread's side of the slot (a load per block) against main-thread
// starts and loader hand-overs; run under ThreadSanitizer in that build.
TEST(InstrumentLoad, SlotReadsRaceWithStartsAndHandOvers) {
    testing::TempFolder dir;
    const fs::path a = dir / "a", b = dir / "b";
    ASSERT_TRUE(write_manifest(testing::small_keys(a, {60}), a));
    ASSERT_TRUE(write_manifest(testing::small_keys(b, {62}), b));
    auto shared = std::make_shared<SampledShared>();
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> seen{0};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_acquire)) {
            LoadedInstrumentPtr inst = shared->slot.load();
            // While a new load runs, the slot may still hold the instrument of an earlier key, so
            // only a match with wanted counts as a hand-over.
            if (inst && inst->load_key == shared->wanted.load(std::memory_order_acquire)) seen.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        // The rate differs on each pass, so each start has a new key and needs its own load. Most
        // are replaced before they finish, and their loaders meet a wanted key that has moved on.
        start_instrument_load(shared, i % 2 ? b : a, 44100.0 + i, false);
        if (i % 5 == 4) (void)wait_for_instrument(shared);
    }
    ASSERT_TRUE(wait_for_instrument(shared));
    while (seen.load() == 0) std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    audio.join();
    ASSERT_TRUE(shared->slot.load());
    // The last pass has i = 19, which is odd and picks b.
    EXPECT_EQ(shared->slot.load()->folder, b);
}

}  // namespace
}  // namespace quelvor
