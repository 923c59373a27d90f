// The main thread's bridge: instance lifecycle, engine building and pushing,
// throttled rebuilds, on_main_thread, and the panel and editor bridge.
#include <gtest/gtest.h>

#include <thread>

#include "audio_side.h"
#include "bridge.h"
#include "support/rt_check.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using namespace testing;

class BridgeTest : public ::testing::Test {
protected:
    // Creates the instance from a row and a parameter table, and activates it at 48 kHz for blocks
    // of 1 to 1024 frames unless told not to. A failed ASSERT here returns from make only; the
    // test body goes on.
    void make(PluginRow row, std::vector<ParamDescriptor> table, bool activate = true) {
        plug = std::make_unique<TestPlugin>(std::move(row), std::move(table), host);
        if (activate) {
            ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 48000, 1, 1024));
        }
    }
    PluginInstance& inst() { return plug->inst(); }
    // Plays one block without events on the calling thread, which stands in for the audio thread.
    // The second argument of Buses is 1 for an audio effect and 0 for the other kinds.
    void run(std::uint32_t frames = 64) {
        Buses b(frames, inst().row->kind == PluginKind::audio_effect ? 1 : 0, 1);
        auto proc = make_process(frames, &b, nullptr, nullptr);
        plug->plugin()->process(plug->plugin(), &proc);
    }
    TestEngines engines;
    FixtureHost host;
    // Declared last so that it is destroyed first: the instance goes while the host and the engine
    // hooks it was made with still exist.
    std::unique_ptr<TestPlugin> plug;
};

// Passing false to make leaves the instance inactive, so the values checked here come from its
// creation alone.
TEST_F(BridgeTest, NewInstanceStartsAtDefaults) {
    make(instrument_row(), product_table(), false);
    SharedParams& shared = *inst().shared;
    EXPECT_DOUBLE_EQ(shared.tempo, 120);
    EXPECT_EQ(shared.latency, 0u);
    EXPECT_EQ(inst().state_revision, 1u);
    EXPECT_EQ(inst().sample_rate, 48000);
    for (std::size_t i = 0; i < inst().params->infos.size(); ++i)
        EXPECT_EQ(shared.value(i), inst().params->infos[i].default_value);
    EXPECT_NE(inst().host_latency, nullptr);
    EXPECT_NE(inst().host_state, nullptr);
    // Before activation: reset and deactivate do nothing, twice is fine.
    plug->plugin()->reset(plug->plugin());
    // Neither call has an activation to undo, and the second must be as harmless as the first.
    plug->plugin()->deactivate(plug->plugin());
    plug->plugin()->deactivate(plug->plugin());
    EXPECT_FALSE(shared.active);
    EXPECT_TRUE(plug->plugin()->start_processing(plug->plugin()));
}

TEST_F(BridgeTest, InitWithoutHostExtensions) {
    // Has to be cleared before make, because the instance is created there and its extension
    // pointers are expected to be null right after.
    host.host.get_extension = nullptr;
    make(instrument_row(), product_table(), false);
    EXPECT_EQ(inst().host_latency, nullptr);
    EXPECT_EQ(inst().host_params, nullptr);
    EXPECT_EQ(inst().host_state, nullptr);
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 44100, 1, 64));
    // One block with all three pointers null shows that activation and processing do not depend on
    // them.
    run();
}

// Follows three engines: probe 0 from activate, probe 1 from push_engine_now and probe 2 from the
// switch to offline rendering.
TEST_F(BridgeTest, EngineBuildOrderAndPublishedTaps) {
    engines.log().taps = new_delay_bank(1, 8);
    make(effect_row("vocoder"), effect_table(), false);
    // Set before activate, because the first engine is built there and has to receive this text.
    inst().state_text = "{\"a\":1}";
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 44100, 1, 64));
    Probe& first = *engines.log().probes[0];
    EXPECT_EQ(first.prepares, 1);
    EXPECT_FLOAT_EQ(first.prepared_rate, 44100.0f);
    EXPECT_EQ(first.attach_links, 0);  // nothing was published before
    EXPECT_EQ(first.state, std::optional<std::string>("{\"a\":1}"));
    EXPECT_EQ(first.pkey, -1.0);
    EXPECT_EQ(first.pscale, 2.0);
    // The first engine's taps are now in the shared block, which is why the second engine attaches
    // once while the first had nothing to attach to.
    EXPECT_EQ(inst().shared->taps.load(), engines.log().taps);
    EXPECT_TRUE(push_engine_now(inst()));
    EXPECT_EQ(engines.log().probes[1]->attach_links, 1);
    // Offline rendering makes engines finish their loading first; the same mode again rebuilds nothing.
    auto* render = static_cast<const clap_plugin_render_t*>(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_RENDER));
    run();
    EXPECT_TRUE(render->set(plug->plugin(), CLAP_RENDER_OFFLINE));
    // Two engines existed before the switch, so a third probe means exactly one rebuild; the
    // repeated call below must leave the count at 3.
    EXPECT_EQ(engines.log().probes.size(), 3u);
    EXPECT_EQ(engines.log().probes[2]->polls_waiting, 1);
    EXPECT_TRUE(render->set(plug->plugin(), CLAP_RENDER_OFFLINE));
    EXPECT_EQ(engines.log().probes.size(), 3u);
}

TEST_F(BridgeTest, ParameterMapsAndTheSidechainSwitch) {
    make(effect_row("gate"), effect_table(), false);
    ParamMap map = engine_param_map(inst());
    EXPECT_EQ(map.size(), 5u);  // "sc_external" is the plug-in's own
    EXPECT_FALSE(map.contains("_pkey"));
    EXPECT_EQ(map.begin()->first, "freq_hz");
    const std::uint32_t sc = plug->index_of("sc_external");
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 48000, 1, 64));
    // The switch reads as on from 0.5 upwards: 0.5 itself gives true and 0.49 gives false.
    inst().shared->set_value(sc, 0.5);
    EXPECT_TRUE(build_engine(inst())->sc_external);
    inst().shared->set_value(sc, 0.49);
    EXPECT_FALSE(build_engine(inst())->sc_external);
}

TEST_F(BridgeTest, ThrottledRebuilds) {
    make(instrument_row(), product_table());
    // Taken after activation, so the first engine is already counted and the later checks see only
    // rebuilds.
    const std::size_t built = engines.log().probes.size();
    inst().rebuild_pending = true;
    rebuild_engine_throttled(inst(), false);  // no push yet: goes at once
    EXPECT_FALSE(inst().rebuild_pending);
    EXPECT_EQ(engines.log().probes.size(), built + 1);
    EXPECT_GE(host.process_requests, 1);

    inst().rebuild_pending = true;
    rebuild_engine_throttled(inst(), false);  // just pushed: waits
    EXPECT_TRUE(inst().rebuild_pending);
    EXPECT_EQ(engines.log().probes.size(), built + 1);
    // With the last push an hour ahead the elapsed time is negative. That has to count as too
    // early, and the request stays pending instead of being lost.
    inst().last_push = std::chrono::steady_clock::now() + std::chrono::hours(1);  // clock behind the push
    rebuild_engine_throttled(inst(), false);
    EXPECT_TRUE(inst().rebuild_pending);
    // A push 41 ms old is far enough back, so the waiting period is no longer than that.
    inst().last_push = std::chrono::steady_clock::now() - std::chrono::milliseconds(41);
    rebuild_engine_throttled(inst(), false);
    EXPECT_FALSE(inst().rebuild_pending);
    inst().rebuild_pending = true;
    rebuild_engine_throttled(inst(), true);  // forced: at once
    EXPECT_FALSE(inst().rebuild_pending);
    // Three of the five calls built an engine: the first, the one after 41 ms and the forced one.
    // The two that waited added none.
    EXPECT_EQ(engines.log().probes.size(), built + 3);
    EXPECT_TRUE(inst().engine_tx.full() == false);
}

// The forced flag is used throughout so that the throttle never delays a call; whatever stays
// pending does so because the ring is full.
TEST_F(BridgeTest, FullEngineRingBuildsNothing) {
    make(instrument_row(), product_table());
    for (int i = 0; i < 8; ++i) {
        // Eight rebuilds fit while no block runs to take them out. The ninth, after the loop,
        // finds no room and must keep its request.
        inst().rebuild_pending = true;
        rebuild_engine_throttled(inst(), true);
        EXPECT_FALSE(inst().rebuild_pending);
    }
    const std::size_t built = engines.log().probes.size();
    inst().rebuild_pending = true;
    rebuild_engine_throttled(inst(), true);
    EXPECT_TRUE(inst().rebuild_pending);
    EXPECT_EQ(engines.log().probes.size(), built);  // no engine built only to be dropped
    // A direct push reports the full ring by returning false, also without building an engine
    // first.
    EXPECT_FALSE(push_engine_now(inst()));
    EXPECT_EQ(engines.log().probes.size(), built);
    // The audio thread takes one; then there is room again.
    run();
    rebuild_engine_throttled(inst(), true);
    EXPECT_FALSE(inst().rebuild_pending);
}

TEST_F(BridgeTest, InactiveInstancesBuildNothing) {
    make(instrument_row(), product_table(), false);
    inst().rebuild_pending = true;
    rebuild_engine_throttled(inst(), true);
    EXPECT_FALSE(inst().rebuild_pending);
    // True here means that nothing is left to do, not that an engine was queued: an inactive
    // instance has no audio side to receive one, and the next activation builds its own.
    EXPECT_TRUE(push_engine_now(inst()));
    EXPECT_TRUE(engines.log().probes.empty());
}

// Each request is a flag in the shared block. on_main_thread clears a flag once its work is done
// and leaves it raised when the work has to be tried again.
TEST_F(BridgeTest, MainThreadRequests) {
    make(instrument_row(), product_table());
    SharedParams& shared = *inst().shared;
    shared.raise(STATE_DIRTY);
    on_main_thread(inst());
    EXPECT_EQ(host.dirty_marks, 1);
    EXPECT_FALSE(shared.has(STATE_DIRTY));

    shared.raise(REBUILD);
    on_main_thread(inst());
    EXPECT_FALSE(shared.has(REBUILD));
    // One engine from activation and one from the request.
    EXPECT_EQ(engines.log().probes.size(), 2u);

    // A full ring keeps the request and asks for another callback.
    for (int i = 0; i < 8 && push_engine_now(inst()); ++i) {
    }
    // The rebuild above already fills one of the eight slots, so the loop stops after seven more
    // pushes; its bound of 8 is only a guard.
    EXPECT_TRUE(inst().engine_tx.full());
    // Sampled after the ring is full, so the difference below counts only the callback asked for
    // by the failed rebuild.
    int callbacks = host.callbacks;
    shared.raise(REBUILD);
    on_main_thread(inst());
    EXPECT_TRUE(shared.has(REBUILD));
    EXPECT_EQ(host.callbacks, callbacks + 1);

    shared.raise(LATENCY_CHANGED);
    on_main_thread(inst());
    on_main_thread(inst());
    // Two passes, one restart: the flag stays raised after the first pass, yet the host must not
    // be asked again for the same change.
    EXPECT_EQ(host.restarts, 1);
    EXPECT_TRUE(shared.has(LATENCY_CHANGED));

    // Without a regeneration message, a regenerate request refreshes tables.
    shared.raise(REGENERATE);
    on_main_thread(inst());
    EXPECT_FALSE(shared.has(REGENERATE));
    EXPECT_TRUE(shared.has(TABLES_REFRESHED));
}

// Table i holds the number i, so a test can tell from a cached pointer which table it is. The
// tables are static, so the same index gives the same pointer on each call; at() throws for an
// index of 160 or more.
std::shared_ptr<const void> counted_table(std::size_t index) {
    static std::vector<std::shared_ptr<const int>> tables;
    if (tables.empty())
        for (int i = 0; i < 160; ++i) tables.push_back(std::make_shared<const int>(i));
    return tables.at(index);
}

TEST_F(BridgeTest, WavetableCacheKeepsRecentTables) {
    engines.hooks.builtin_wavetable = counted_table;
    make(instrument_row("vasp"), {{"osc1_table", "enum", "", 0, 300, 0},
                                  {"osc2_table", "enum", "", 0, 300, 0},
                                  {"osc3_table", "enum", "", 0, 300, 0}},
         false);
    // Starts from an empty cache, whatever creating the instance at its default values may have
    // put there.
    inst().wavetable_cache.clear();
    inst().shared->set_value(0, 5);
    inst().shared->set_value(1, 5);
    // Beyond the 160 tables of counted_table, so this slot must add nothing to the cache.
    inst().shared->set_value(2, 200);
    inst().shared->raise(REGENERATE);
    on_main_thread(inst());
    // The first two parameters both name table 5, which is cached once.
    ASSERT_EQ(inst().wavetable_cache.size(), 1u);
    EXPECT_EQ(*static_cast<const int*>(inst().wavetable_cache[0].get()), 5);
    EXPECT_TRUE(inst().shared->has(TABLES_REFRESHED));
    // Moves the second parameter off table 5; otherwise each refresh below would use that table
    // again and keep it recent.
    inst().shared->set_value(1, 200);
    for (int t = 10; t < 23; ++t) {
        inst().shared->set_value(0, t);
        refresh_wavetable_cache(inst());
    }
    // Table 5 and tables 10 to 22 make 14, and the cache keeps 12. The two oldest, 5 and 10, are
    // gone, which leaves 11 at the front and 22 at the back.
    ASSERT_EQ(inst().wavetable_cache.size(), 12u);
    EXPECT_EQ(*static_cast<const int*>(inst().wavetable_cache[0].get()), 11);
    EXPECT_EQ(*static_cast<const int*>(inst().wavetable_cache[11].get()), 22);
}

// Ignores its arguments and makes a fresh message each time, so the test follows only the
// message's route, not its content.
std::unique_ptr<Message> int_update(std::string_view, const ParamMap&, const std::optional<std::string>&) {
    return std::make_unique<TypedMessage<int>>(7);
}

TEST_F(BridgeTest, UpdateMessagesTravelAndComeBack) {
    // Installed before make, since generates_updates is expected to be true as soon as the
    // instance exists.
    engines.hooks.build_update = int_update;
    make(note_effect_row(), {{"level", "", "", 0, 1, 0.5}});
    EXPECT_TRUE(inst().generates_updates);
    SharedParams& shared = *inst().shared;
    // Every parameter of such a built-in asks for a new message.
    InputEvents in;
    in.param(0, plug->id_of("level"), 0.3);
    auto proc = make_process(64, nullptr, &in, nullptr);
    plug->plugin()->process(plug->plugin(), &proc);
    // The round trip starts here: the block raises the flag, on_main_thread builds and queues the
    // message, and the next block hands it to the engine.
    EXPECT_TRUE(shared.has(REGENERATE));
    on_main_thread(inst());
    run();
    EXPECT_EQ(engines.log().probes[0]->messages, 1);
    // The used message went back to the main thread, which is asked to free it so that the audio
    // thread does not have to.
    EXPECT_TRUE(shared.has(FREE_GARBAGE));
    // A full message ring frees the message and asks again.
    for (int i = 0; i < 8; ++i) {
        // No block runs in this loop, so nothing is taken out and eight messages fill the ring.
        // The ninth request below is the one that has to stay raised.
        shared.raise(REGENERATE);
        on_main_thread(inst());
    }
    shared.raise(REGENERATE);
    on_main_thread(inst());
    EXPECT_TRUE(shared.has(REGENERATE));
}

TEST_F(BridgeTest, SnapshotsAndCommits) {
    make(effect_row("gate"), effect_table());
    const std::uint32_t sc = plug->index_of("sc_external");
    CommandContext snap = snapshot_params(inst());
    EXPECT_EQ(snap.origin, "plugin");
    EXPECT_EQ(snap.builtin, "gate");
    EXPECT_EQ(snap.label, "gate");
    EXPECT_FALSE(snap.state);
    EXPECT_FALSE(snap.sidechain);
    // The switch is reported through the sidechain field, as "host" when it is on, and is kept out
    // of the parameter map.
    EXPECT_FALSE(snap.params.contains("sc_external"));
    inst().shared->set_value(sc, 0.5);
    EXPECT_EQ(snapshot_params(inst()).sidechain, std::optional<std::string>("host"));

    SnapshotCache cache;
    refresh_param_snapshot(inst(), cache);
    EXPECT_EQ(cache.revision, 1u);
    inst().shared->set_value(0, 0.9);
    // Changed without a new revision on purpose, to show that the cache goes by the revision
    // number and does not compare texts.
    inst().state_text = "kept in the cache";
    refresh_param_snapshot(inst(), cache);
    EXPECT_EQ(cache.context->params["level"], 0.9);  // values refresh every time
    EXPECT_FALSE(cache.context->state);              // the text only with a new revision
    inst().state_revision += 1;
    refresh_param_snapshot(inst(), cache);
    EXPECT_EQ(cache.context->state, std::optional<std::string>("kept in the cache"));

    std::vector<ParamPairs> written;
    ParamWriter write = [&](const ParamPairs& pairs) { written.push_back(pairs); };
    CommandContext before = snapshot_params(inst());
    CommandContext after = before;
    // A difference this small counts as no change, so rounding alone writes nothing to the host.
    after.params["mix"] += 1e-13;
    commit_command_result(inst(), before, after, write);
    EXPECT_TRUE(written.empty());
    // The 2 comes from the increment made by hand above; the commit itself added nothing.
    EXPECT_EQ(inst().state_revision, 2u);

    after = before;
    after.params["mix"] = 10;
    after.params["brand_new"] = 1;
    commit_command_result(inst(), before, after, write);
    ASSERT_EQ(written.size(), 1u);
    // Both changes arrive in one call of the writer, in key order. A key that the earlier snapshot
    // lacked is written too.
    EXPECT_EQ(written[0], (ParamPairs{{"brand_new", 1}, {"mix", 10}}));
    EXPECT_EQ(inst().state_revision, 2u);  // parameters alone: no rebuild, no dirty mark
    EXPECT_EQ(host.dirty_marks, 0);

    // The same text the instance holds already: nothing.
    after = before;
    // The two contexts differ, but the new text equals what the instance holds, so comparing the
    // contexts alone would cause a needless rebuild.
    before.state = "old";
    after.state = "kept in the cache";
    commit_command_result(inst(), before, after, write);
    EXPECT_EQ(inst().state_revision, 2u);

    // Clearing the state: new revision, dirty, rebuild pushed (with a fade).
    before.state = "kept in the cache";
    after.state.reset();
    const std::size_t built = engines.log().probes.size();
    commit_command_result(inst(), before, after, write);
    EXPECT_FALSE(inst().state_text);
    EXPECT_EQ(inst().state_revision, 3u);
    EXPECT_EQ(host.dirty_marks, 1);
    // The engine is pushed at once because the only earlier one came from activation, which does
    // not start the waiting period.
    EXPECT_EQ(engines.log().probes.size(), built + 1);
    EXPECT_FALSE(inst().rebuild_pending);
    // A second change right after stays pending for the next frame.
    before = snapshot_params(inst());
    after = before;
    after.state = "again";
    commit_command_result(inst(), before, after, write);
    // The text and its revision are committed immediately; only the engine waits, because the
    // previous push was a moment ago.
    EXPECT_EQ(inst().state_revision, 4u);
    EXPECT_TRUE(inst().rebuild_pending);
}

TEST_F(BridgeTest, PanelWritesQueueGestures) {
    make(effect_row(), effect_table());
    post_param_values(inst(), {{"mix", 150}, {"nothing", 1}});
    // 150 is above the range and is stored as 100.
    EXPECT_EQ(inst().shared->value(plug->index_of("mix")), 100);
    OutputEvents out;
    // With the instance inactive, flush is what carries the queued panel events to the host.
    plug->plugin()->deactivate(plug->plugin());
    auto* params = static_cast<const clap_plugin_params_t*>(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_PARAMS));
    InputEvents in;
    in.param(0, plug->id_of("level"), 0.75);
    params->flush(plug->plugin(), in.get(), out.get());
    // Three events for one accepted pair: the unknown key queued nothing, and the host's own
    // change to "level" is not sent back to it.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.as<clap_event_param_value_t>(1).value, 100);
    EXPECT_EQ(out.at(2).type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(inst().shared->value(plug->index_of("level")), 0.75);
}

TEST_F(BridgeTest, ActiveFlushAppliesToTheEngine) {
    make(effect_row(), effect_table());
    auto* params = static_cast<const clap_plugin_params_t*>(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_PARAMS));
    InputEvents in;
    in.param(0, plug->id_of("level"), 0.75);
    // Flush renders no audio and cannot play a note, so this one has to be kept in pending_notes
    // until a block runs.
    ASSERT_TRUE(inst().param_event_tx.push(ParamEvent{ParamEvent::note_on, 60, 100, 0, 0}));
    OutputEvents out;
    {
        // Limits the real-time check to the flush; the setup above may allocate. The counts are
        // tested only where the check is available.
        quelvor::testing::RtScope scope;
        params->flush(plug->plugin(), in.get(), out.get());
        if (quelvor::testing::rt_check_available()) {
            EXPECT_TRUE(scope.counts().clean());
        }
    }
    EXPECT_DOUBLE_EQ(engines.log().probes[0]->level, 0.75);
    // No block has run yet, so the new level reached the engine through the flush itself.
    EXPECT_EQ(engines.log().probes[0]->process_calls, 0);
    EXPECT_EQ(inst().audio->pending_notes.size(), 1u);
    run();  // the panel note plays at the start of the next block
    EXPECT_EQ(engines.log().probes[0]->event_count, 1u);
    EXPECT_EQ(engines.log().probes[0]->events[0].data1, 60);
}

TEST(EditorInboxTest, DropsAndDialogReplies) {
    EditorInbox inbox;
    store_dropped_files(inbox, {"/a.wav", "/b.mid"});
    ASSERT_TRUE(inbox.dropped);
    EXPECT_GE(inbox.dropped->time, 0.0);
    // An empty drop leaves the earlier one in place.
    store_dropped_files(inbox, {});
    ASSERT_TRUE(inbox.dropped);
    EXPECT_EQ(inbox.dropped->paths.size(), 2u);
    // A new drop replaces the earlier paths and does not add to them.
    store_dropped_files(inbox, {"/c.flac"});
    EXPECT_EQ(inbox.dropped->paths, std::vector<std::string>{"/c.flac"});

    post_dialog_reply(inbox, "kit", std::nullopt);
    ASSERT_TRUE(inbox.replies.contains("kit"));
    EXPECT_TRUE(inbox.replies.at("kit").is_error());
    EXPECT_EQ(inbox.replies.at("kit").error_text(), "cancelled");
    // The lone byte E9 is not valid UTF-8. It becomes the replacement character, bytes EF BF BD,
    // so the JSON value holds valid text. The reply also replaces the earlier error under the same
    // key.
    post_dialog_reply(inbox, "kit", std::string("/music/caf\xE9.wav"));
    ASSERT_TRUE(inbox.replies.at("kit").is_reply());
    EXPECT_EQ(inbox.replies.at("kit").value(), json::Value("/music/caf\xEF\xBF\xBD.wav"));
}

}  // namespace
}  // namespace quelvor::clap
