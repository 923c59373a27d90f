// Reference songs: state paths become slots, "mireth-ref" threads fill them
// from files, and the process-wide cache keeps what engines share.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "dsp/mireth/references.h"
#include "files/file_status.h"
#include "files/utf8_path.h"
#include "services/audio/wav_writer.h"
#include "services/json/json.h"
#include "support/temp_folder.h"

namespace quelvor::mireth {
namespace {

std::string write_song(const testing::TempFolder& dir, const std::string& name, std::size_t channels, double rate,
                       float amplitude = 0.25f, double seconds = 1.0) {
    AudioChannels audio(channels);
    const auto n = static_cast<std::size_t>(seconds * rate);
    for (std::size_t c = 0; c < channels; ++c)
        for (std::size_t i = 0; i < n; ++i)
            audio[c].push_back(amplitude * std::sin(0.03f * static_cast<float>(i) * static_cast<float>(c + 1)));
    auto path = platform::path_to_utf8((dir / name));
    EXPECT_TRUE(write_wav_file(path, audio, rate).has_value());
    return path;
}

std::string state_of(const std::vector<std::string>& paths) {
    std::string s = R"({"refs":[)";
    for (std::size_t i = 0; i < paths.size(); ++i)
        s += (i ? "," : "") + std::string(R"({"name":"s","path":)") + json::write(json::Value(paths[i])) + R"(,"profile":{}})";
    return s + "]}";
}

// Waits until no analysis is running (taps slot 16 back at 0).
void settle(MirethProcessor& p) {
    for (int i = 0; i < 500 && p.taps()->readout(slot_analyses) > 0.0f; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(p.taps()->readout(slot_analyses), 0.0f);
}

TEST(MirethReferences, ThreadsFillTheSlotsFromTheState) {
    testing::TempFolder dir;
    clear_reference_cache();
    const std::string a = write_song(dir, "a.wav", 2, 44100), mono = write_song(dir, "mono.wav", 1, 48000);
    const std::string b = write_song(dir, "b.wav", 2, 48000), c = write_song(dir, "c.wav", 2, 48000);
    const std::string e = write_song(dir, "e.wav", 2, 48000);
    MirethProcessor p;
    p.prepare(48000.0f, 1024);
    const std::string state = state_of({a, "", mono, b, e});
    const auto before = reference_threads_started();
    p.set_state(state);
    EXPECT_EQ(reference_threads_started() - before, 3u);  // the empty path and the fifth entry start nothing
    settle(p);
    auto slot = [&](std::size_t i) { return p.shared_slots()->slots[i].load(); };
    ASSERT_TRUE(slot(0));
    EXPECT_FALSE(slot(1));
    ASSERT_TRUE(slot(2));
    ASSERT_TRUE(slot(3));
    EXPECT_EQ(slot(0)->sample_rate, 48000.0f);
    EXPECT_NEAR(static_cast<double>(slot(0)->left.size()), 48000.0, 100.0);  // resampled from 44.1 kHz
    EXPECT_EQ(slot(2)->left, slot(2)->right);  // mono plays in both channels
    EXPECT_NEAR(slot(3)->loudness, -15.0f, 3.0f);

    // The same text again starts nothing.
    p.set_state(state);
    EXPECT_EQ(reference_threads_started() - before, 3u);

    // Removing the first song shifts the paths; found again in the cache without decoding.
    p.set_state(state_of({"", mono, b}));
    settle(p);
    EXPECT_FALSE(slot(0));
    EXPECT_EQ(slot(1)->path, mono);
    EXPECT_EQ(slot(2)->path, b);
    EXPECT_FALSE(slot(3));

    // A rate change of more than half a hertz empties and refills; a smaller one keeps.
    auto kept = slot(1);
    p.prepare(48000.3f, 1024);
    EXPECT_EQ(slot(1), kept);
    p.prepare(44100.0f, 1024);
    settle(p);
    EXPECT_EQ(slot(1)->sample_rate, 44100.0f);
    (void)c;
}

TEST(MirethReferences, BadFilesLeaveTheSlotEmpty) {
    testing::TempFolder dir;
    std::filesystem::create_directory(dir / "folder.wav");
    {
        FILE* f = platform::open_stdio_file(dir / "junk.wav", "w");
        std::fputs("not audio", f);
        std::fclose(f);
    }
    MirethProcessor p;
    p.prepare(48000.0f, 1024);
    p.set_state(state_of({platform::path_to_utf8((dir / "folder.wav")), platform::path_to_utf8((dir / "junk.wav")), platform::path_to_utf8((dir / "missing.wav"))}));
    settle(p);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(p.shared_slots()->slots[i].load()) << i;
    p.set_state("not json");
    EXPECT_FALSE(p.reference_paths()[0]);

    // Offline, nothing is analysed.
    MirethProcessor off;
    off.prepare(48000.0f, 1024);
    off.poll(true);
    const auto before = reference_threads_started();
    off.set_state(state_of({write_song(dir, "x.wav", 2, 48000)}));
    EXPECT_EQ(reference_threads_started(), before);
    EXPECT_FALSE(off.shared_slots()->slots[0].load());
}

TEST(MirethReferences, CacheKeepsEightUnlessInUse) {
    testing::TempFolder dir;
    clear_reference_cache();
    ASSERT_EQ(reference_cache_size(), 0u);
    std::vector<std::string> songs;
    for (int i = 0; i < 9; ++i) songs.push_back(write_song(dir, "s" + std::to_string(i) + ".wav", 2, 48000, 0.1f, 0.2));
    MirethProcessor holder;  // keeps four songs in use
    holder.prepare(48000.0f, 1024);
    holder.set_state(state_of({songs[0], songs[1], songs[2], songs[3]}));
    settle(holder);
    MirethProcessor p;
    p.prepare(48000.0f, 1024);
    for (int i = 4; i < 9; ++i) {
        p.set_state(state_of({songs[static_cast<std::size_t>(i)]}));
        settle(p);
        EXPECT_LE(reference_cache_size(), k_cache_keep);
    }
    EXPECT_EQ(reference_cache_size(), k_cache_keep);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(holder.shared_slots()->slots[i].load()->path, songs[i]);
    // With more in use than the cache keeps, it grows past eight.
    MirethProcessor more;
    more.prepare(48000.0f, 1024);
    more.set_state(state_of({songs[4], songs[5], songs[6], songs[7]}));
    settle(more);
    MirethProcessor last;
    last.prepare(44100.0f, 1024);
    last.set_state(state_of({songs[8]}));
    settle(last);
    EXPECT_EQ(reference_cache_size(), 10u);  // p still holds song 8 at 48 kHz
}

}  // namespace
}  // namespace quelvor::mireth
