// The main and audio threads at once: rebuilds, state loads, panel writes
// and MIDI learn on one side, blocks with host events on the other. Run under
// ThreadSanitizer (QUELVOR_TSAN) to check the bridge for data races.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using namespace testing;

TEST(Threads, MainAndAudioThreadsShareTheInstance) {
    TestEngines engines;
    engines.log().level_index = 7;
    engines.log().taps = new_delay_bank(1, 64);
    FixtureHost host;
    TestPlugin plug(instrument_row(), product_table(), host);
    ASSERT_TRUE(plug.plugin()->activate(plug.plugin(), 48000, 1, 1024));
    PluginInstance& inst = plug.inst();
    const clap_id level = plug.id_of("level");
    std::atomic<bool> main_done{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> audio_done{false};
    // Blocks seen by the main thread's last round. The audio thread stays at
    // most three blocks ahead, so the return ring never overflows (an engine
    // that does not fit would be abandoned, which leak checkers report).
    std::atomic<int> main_seen{0};

    std::thread audio([&] {
        InputEvents in;
        OutputEvents out;
        Buses buses(256, 0, 1);
        for (int b = 0; b < 4000 || !main_done.load(); ++b) {
            while (b - main_seen.load() >= 3) std::this_thread::yield();
            in.clear();
            out.clear();
            in.note(CLAP_EVENT_NOTE_ON, 3, 60 + b % 12);
            in.param(b % 256, level, (b % 100) / 100.0);
            in.midi(17, 0xB0, 21, static_cast<std::uint8_t>(b % 128));
            in.note(CLAP_EVENT_NOTE_OFF, 200, 60 + b % 12);
            auto proc = make_process(256, &buses, &in, &out);
            plug.plugin()->process(plug.plugin(), &proc);
            blocks.fetch_add(1);
        }
        audio_done = true;
    });

    for (int i = 0; i < 400; ++i) {
        // Let at least one block run between two rounds, so both sides keep overlapping.
        const int seen = blocks.load();
        while (blocks.load() == seen && seen - main_seen.load() < 3 && !audio_done.load()) std::this_thread::yield();
        post_param_values(inst, {{"tone", (i % 10) / 10.0}});
        if (i % 7 == 0) inst.shared->learn_armed = plug.index_of("drive") + 1;
        inst.rebuild_pending = true;
        rebuild_engine_throttled(inst, true);
        const int drained = blocks.load();
        on_main_thread(inst);
        main_seen = drained;
        if (i % 25 == 0) {
            std::string saved = save_state_text(inst);
            ASSERT_TRUE(load_state_text(inst, saved));
        }
        (void)snapshot_params(inst);
        if (auto taps = inst.shared->taps.load()) {
            EXPECT_EQ(taps->ring_count(), 1u);
        }
        (void)inst.shared->tempo.load();
        (void)inst.shared->song_seconds.load();
        std::this_thread::yield();
    }
    main_done = true;
    // Keep serving the audio thread's requests, as a host's main loop does.
    while (!audio_done) {
        const int now = blocks.load();
        on_main_thread(inst);
        main_seen = now;
        std::this_thread::yield();
    }
    audio.join();
    on_main_thread(inst);
    EXPECT_GE(blocks.load(), 4000);
    EXPECT_GT(engines.log().probes.size(), 100u);
    plug.plugin()->deactivate(plug.plugin());
    EXPECT_EQ(engines.log().alive(), 0);
}

}  // namespace
}  // namespace quelvor::clap
