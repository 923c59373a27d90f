// Activation and processing: chunking, parameter timing, MIDI, MIDI learn,
// transport, engine swaps (at once, cross-fade, ring-out), note effects,
// outputs, latency, and the real-time rules of the audio path.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio_side.h"
#include "builtin/meter_taps.h"
#include "desc.h"
#include "dsp/mireth/meter.h"
#include "support/rt_check.h"
#include "test_support/fixture.h"

namespace quelvor::clap {
namespace {

using namespace testing;

// Drives one plug-in through its CLAP entry points. A test calls make, queues events in `in`,
// calls run for each block, then reads the output bus, the events in `out` and the Probe of each
// test engine. Engine swaps are asked for with rebuild and show in the next run; retired engines
// are freed by on_main_thread.
class ProcessTest : public ::testing::Test {
protected:
    void make(PluginRow row, std::vector<ParamDescriptor> table, double rate = 48000.0) {
        plug = std::make_unique<TestPlugin>(std::move(row), std::move(table), host);
        ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), rate, 1, 4096));
    }
    // The level index is set before make, so it is in place when the first engine is created.
    void make_instrument(double rate = 48000.0) {
        engines.log().level_index = 7;
        make(instrument_row(), product_table(), rate);
    }
    // Renders one block on new buses, so out_left and `out` show the latest block only. Queued
    // input events are cleared afterwards and never reach a second block. Audio effects get two
    // input buses, main and sidechain, and other kinds none; input_level fills the main one only.
    clap_process_status run(std::uint32_t frames, const clap_event_transport_t* transport = nullptr) {
        buses = std::make_unique<Buses>(frames, plug->inst().row->kind == PluginKind::audio_effect ? 2 : 0, 1);
        if (input_level != 0.0f && !buses->in.empty()) buses->fill_input(0, input_level);
        out.clear();
        auto proc = make_process(frames, buses.get(), &in, &out, transport);
        clap_process_status status;
        {
            // The scope covers nothing but the process call, because building the buses and the
            // process struct outside it may allocate. The flag stays false after one bad block, so
            // TearDown judges the whole test.
            quelvor::testing::RtScope scope;
            status = plug->plugin()->process(plug->plugin(), &proc);
            rt_clean = rt_clean && scope.counts().clean();
        }
        in.clear();
        return status;
    }
    float out_left(std::size_t frame) const { return buses->out[0][0][frame]; }
    // Probes are numbered in the order the engines were created: 0 is the first engine, 1 the one
    // from the first rebuild. at() throws for an engine that was never made.
    Probe& probe(std::size_t i) { return *engines.log().probes.at(i); }
    // With fade, the old engine is parked and fades or rings out beside the new one; without, it
    // is replaced at once. Either way the audio side takes the new engine in the next process
    // call, so follow this with run.
    void rebuild(bool fade) {
        if (fade) {
            plug->inst().rebuild_pending = true;
            rebuild_engine_throttled(plug->inst(), true);
        } else {
            ASSERT_TRUE(push_engine_now(plug->inst()));
        }
    }
    void TearDown() override {
        if (quelvor::testing::rt_check_available()) {
            EXPECT_TRUE(rt_clean) << "the audio path allocated or locked";
        }
    }

    // Members are destroyed in reverse order, so the plug-in goes before the host and the test
    // engines it was made with. Keep engines and host declared above plug.
    TestEngines engines;
    FixtureHost host;
    std::unique_ptr<TestPlugin> plug;
    std::unique_ptr<Buses> buses;
    InputEvents in;
    OutputEvents out;
    float input_level = 0.0f;
    bool rt_clean = true;
};

// This plug-in is never successfully activated. Both process calls, with a block and with null,
// must answer with an error, and a rate of 0 or NaN must leave the shared active flag false.
TEST_F(ProcessTest, RefusesBadRateAndProcessBeforeActivation) {
    TestPlugin p(instrument_row(), product_table(), host);
    auto proc = make_process(64, nullptr, nullptr, nullptr);
    EXPECT_EQ(p.plugin()->process(p.plugin(), &proc), CLAP_PROCESS_ERROR);
    EXPECT_FALSE(p.plugin()->activate(p.plugin(), 0.0, 1, 64));
    EXPECT_FALSE(p.plugin()->activate(p.plugin(), NAN, 1, 64));
    EXPECT_FALSE(p.inst().shared->active);
    EXPECT_EQ(p.plugin()->process(p.plugin(), nullptr), CLAP_PROCESS_ERROR);
}

// 2500 frames split into 1024 + 1024 + 452. The second chunk starts at song position 1024, so the
// position moves on inside the block, and the last frame shows that the short remainder is
// rendered too.
TEST_F(ProcessTest, LongBlocksRunInChunksOf1024) {
    make_instrument();
    EXPECT_EQ(run(2500), CLAP_PROCESS_CONTINUE);
    Probe& p = probe(0);
    ASSERT_EQ(p.chunk_count, 3u);
    EXPECT_EQ(p.chunks[0], 1024u);
    EXPECT_EQ(p.chunks[1], 1024u);
    EXPECT_EQ(p.chunks[2], 452u);
    EXPECT_EQ(p.position_at_chunk[1], 1024u);
    EXPECT_FLOAT_EQ(out_left(2499), 0.5f);
}

// An event's time is rounded down to a multiple of 16: frame 37 becomes 32, so 256 frames split
// into 32 + 224 and the new level sounds from frame 32, five frames early. Rounding down to 0
// makes no split at all.
TEST_F(ProcessTest, ParameterChangesLandOn16FrameBoundaries) {
    make_instrument();
    const auto level = plug->id_of("level");
    in.param(37, level, 0.9);
    run(256);
    Probe& p = probe(0);
    ASSERT_EQ(p.chunk_count, 2u);
    EXPECT_EQ(p.chunks[0], 32u);
    EXPECT_EQ(p.chunks[1], 224u);
    EXPECT_DOUBLE_EQ(p.level_at_chunk[0], 0.5);
    EXPECT_DOUBLE_EQ(p.level_at_chunk[1], 0.9);
    EXPECT_FLOAT_EQ(out_left(31), 0.5f);
    EXPECT_FLOAT_EQ(out_left(32), 0.9f);
    EXPECT_DOUBLE_EQ(plug->inst().shared->value(plug->index_of("level")), 0.9);

    // Within the first 16 frames: applied before the first chunk.
    in.param(5, level, 0.2);
    run(256);
    // Probe counters run on over blocks: two chunks from the first run and one from this.
    ASSERT_EQ(p.chunk_count, 3u);
    EXPECT_EQ(p.chunks[2], 256u);
    EXPECT_DOUBLE_EQ(p.level_at_chunk[2], 0.2);

    // A parameter without a direct path makes the engine re-read its whole map.
    int applies = p.apply_params_calls;
    in.param(0, plug->id_of("tone"), 0.1);
    run(64);
    EXPECT_EQ(p.apply_params_calls, applies + 1);
}

// A host may send a block of 0 frames just to deliver parameter changes. The engine must get the
// new level although no chunk is rendered, and the song position must not move.
TEST_F(ProcessTest, ZeroFrameBlockStillAppliesChanges) {
    make_instrument();
    in.param(0, plug->id_of("level"), 0.7);
    EXPECT_EQ(run(0), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(probe(0).chunk_count, 0u);
    EXPECT_DOUBLE_EQ(probe(0).level, 0.7);
    EXPECT_EQ(plug->inst().audio->song_samples, 0u);
}

TEST_F(ProcessTest, HostNotesAndMidi) {
    make_instrument();
    in.note(CLAP_EVENT_NOTE_ON, 3, 60, 20, 0.0);
    in.note(CLAP_EVENT_NOTE_OFF, 4, 60, 1, 0.5);
    in.note(CLAP_EVENT_NOTE_ON, 5, 128, 0, 1.0);  // outside 0..127: ignored
    in.note(CLAP_EVENT_NOTE_CHOKE, 6, 61, 0, 0.0);
    in.midi(7, 0xC2, 5, 99);
    in.midi(8, 0xF8, 0, 0);  // system: ignored
    in.midi(9999, 0xB0, 120, 0);
    run(512);
    Probe& p = probe(0);
    ASSERT_EQ(p.event_count, 5u);
    auto seen = [&](std::size_t i) { return p.events[i]; };
    EXPECT_EQ(seen(0).status, 0x9F);  // channel 20 becomes 15
    EXPECT_EQ(seen(0).data2, 1);      // velocity 0 plays at 1
    EXPECT_EQ(seen(0).offset, 3u);
    EXPECT_EQ(seen(1).status, 0x81);
    EXPECT_EQ(seen(1).data2, 64);  // release velocity kept
    EXPECT_EQ(seen(2).status, 0x80);
    EXPECT_EQ(seen(2).data1, 61);
    EXPECT_EQ(seen(3).status, 0xC2);
    // A program change has one data byte, so the message is two bytes long and the 99 is not part
    // of it.
    EXPECT_EQ(seen(3).length, 2);
    EXPECT_EQ(seen(4).status, 0xB0);  // controller 120 always reaches the engine
    EXPECT_EQ(seen(4).offset, 511u);  // beyond the block: its last frame
}

// Key -1 is CLAP's wildcard. The layer spells it out as one note-off per key, 128 for channel 2
// and then 128 for channel 3, which makes 256 events in list order. A choke is turned into
// note-offs in the same way.
TEST_F(ProcessTest, WildcardNoteOffEndsEveryNoteOfTheChannel) {
    make_instrument();
    in.note(CLAP_EVENT_NOTE_OFF, 0, -1, 2, 0.0);
    in.note(CLAP_EVENT_NOTE_CHOKE, 0, -1, 3, 0.0);
    run(64);
    Probe& p = probe(0);
    ASSERT_EQ(p.event_count, 256u);
    for (std::size_t k = 0; k < 128; ++k) {
        EXPECT_EQ(p.events[k].status, 0x82);
        EXPECT_EQ(p.events[k].data1, k);
        EXPECT_EQ(p.events[128 + k].status, 0x83);
    }
}

// Events from the panel travel through a ring to the audio side, which passes parameter changes to
// the engine and reports them to the host. The event for index 999 leaves no trace in either
// place, so the host gets exactly three events: gesture begin, value, gesture end.
TEST_F(ProcessTest, PanelEventsReachEngineAndHost) {
    make_instrument();
    PluginInstance& inst = plug->inst();
    const std::uint32_t level = plug->index_of("level");
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::begin_gesture, 0, 0, level, 0}));
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::set_value, 0, 0, level, 7.0}));
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::end_gesture, 0, 0, level, 0}));
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::set_value, 0, 0, 999, 1.0}));
    // Panel notes are brought into MIDI range as well: key 200 plays as 127 and velocity 0 as 1.
    // The note-off's velocity of 90 is not kept and arrives as 0.
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::note_on, 200, 0, 0, 0}));
    ASSERT_TRUE(inst.param_event_tx.push(ParamEvent{ParamEvent::note_off, 64, 90, 0, 0}));
    run(64);
    EXPECT_DOUBLE_EQ(inst.shared->value(level), 1.0);  // cleaned: clamped to the range
    EXPECT_DOUBLE_EQ(probe(0).level, 1.0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at(0).type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.at(1).type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(out.as<clap_event_param_value_t>(1).param_id, plug->id_of("level"));
    EXPECT_DOUBLE_EQ(out.as<clap_event_param_value_t>(1).value, 7.0);  // as it came off the ring
    // A note_id of -1 is CLAP's wildcard: the change is meant for the whole plug-in, not for one
    // voice.
    EXPECT_EQ(out.as<clap_event_param_value_t>(1).note_id, -1);
    EXPECT_EQ(out.at(2).type, CLAP_EVENT_PARAM_GESTURE_END);
    Probe& p = probe(0);
    ASSERT_EQ(p.event_count, 2u);
    EXPECT_EQ(p.events[0].status, 0x90);
    EXPECT_EQ(p.events[0].data1, 127);
    EXPECT_EQ(p.events[0].data2, 1);
    EXPECT_EQ(p.events[1].status, 0x80);
    EXPECT_EQ(p.events[1].data2, 0);
}

// Both midi_learn and learn_armed hold a parameter index plus one, so that 0 can mean none. While
// armed, the next controller takes the parameter, an earlier controller of the same parameter
// loses it, and the arming ends.
TEST_F(ProcessTest, MidiLearnAssignsAndLearnedControllersDriveParameters) {
    make_instrument();
    SharedParams& shared = *plug->inst().shared;
    // Controller 5 already drives parameter 3. Once controller 21 has learned it, this entry must
    // be back at 0, or two controllers would move the same parameter.
    shared.midi_learn[5] = 4;
    shared.learn_armed = 4;  // parameter 3
    in.midi(0, 0xB0, 21, 100);
    run(64);
    EXPECT_EQ(shared.midi_learn[21], 4u);
    EXPECT_EQ(shared.midi_learn[5], 0u);
    EXPECT_EQ(shared.learn_armed, 0u);
    // The assignment is part of the saved state, so the state is marked dirty and the host is
    // asked for a main-thread callback.
    EXPECT_TRUE(shared.has(STATE_DIRTY));
    EXPECT_GE(host.callbacks, 1);
    EXPECT_EQ(probe(0).event_count, 0u);  // the learning message is consumed

    const std::uint32_t level = plug->index_of("level");
    shared.midi_learn[22] = level + 1;
    // The message comes on channel 3 and still works, so the mapping does not depend on the
    // channel. Value 127 is the top of the range, 1.0, and the host is told of the change through
    // the output events.
    in.midi(16, 0xB3, 22, 127);
    run(64);
    EXPECT_DOUBLE_EQ(shared.value(level), 1.0);
    EXPECT_DOUBLE_EQ(probe(0).level, 1.0);
    EXPECT_EQ(probe(0).event_count, 0u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out.as<clap_event_param_value_t>(0).param_id, plug->id_of("level"));
    EXPECT_DOUBLE_EQ(out.as<clap_event_param_value_t>(0).value, 1.0);
    EXPECT_FLOAT_EQ(out_left(63), 1.0f);

    // An unlearned controller passes through.
    in.midi(0, 0xB0, 30, 1);
    run(64);
    EXPECT_EQ(probe(0).event_count, 1u);
}

// The host's song position becomes a sample position: 2.0 s at 48 kHz is 96000, and the 128 frames
// of the block take song_samples to 96128.
TEST_F(ProcessTest, TransportAndSongPosition) {
    make_instrument();
    clap_event_transport_t tr{};
    tr.header.size = sizeof tr;
    tr.header.type = CLAP_EVENT_TRANSPORT;
    tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING |
               CLAP_TRANSPORT_HAS_SECONDS_TIMELINE;
    tr.tempo = 90;
    tr.tsig_num = 7;
    tr.tsig_denom = 8;
    tr.song_pos_seconds = static_cast<clap_sectime>(2.0 * CLAP_SECTIME_FACTOR);
    run(128, &tr);
    SharedParams& shared = *plug->inst().shared;
    EXPECT_DOUBLE_EQ(shared.tempo, 90);
    EXPECT_TRUE(shared.playing);
    EXPECT_DOUBLE_EQ(shared.song_seconds, 2.0);
    EXPECT_EQ(probe(0).position_at_chunk[0], 96000u);
    EXPECT_EQ(plug->inst().audio->song_samples, 96128u);

    // Beats when there are no seconds; no transport at all keeps counting only while playing.
    tr.flags = CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_IS_PLAYING;
    tr.song_pos_beats = static_cast<clap_beattime>(4.0 * CLAP_BEATTIME_FACTOR);
    run(64, &tr);
    EXPECT_DOUBLE_EQ(shared.tempo, 120);
    EXPECT_EQ(probe(0).position_at_chunk[1], 96000u);  // 4 beats at 120 bpm
    run(64);
    EXPECT_FALSE(shared.playing);
    // The block with beats ended at 96000 + 64. The block without a transport counts as stopped
    // and adds nothing.
    EXPECT_EQ(plug->inst().audio->song_samples, 96064u);
}

// A host transport of a song whose tempo goes from 120 to 90 at beat 41
// (20.5 s), at `beats` after the change.
clap_event_transport_t after_tempo_change(double beats, std::uint32_t flags) {
    clap_event_transport_t tr{};
    tr.header.size = sizeof tr;
    tr.header.type = CLAP_EVENT_TRANSPORT;
    tr.flags = flags | CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_IS_PLAYING;
    tr.tempo = 90;
    tr.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
    // Linear from the change on: beat 45 is 20.5 + 4 * 60 / 90 = 23.1667 s, which is sample
    // 1112000 at 48 kHz. For beats before 41 the line does not follow the song, so such a caller
    // has to set tempo and seconds itself.
    tr.song_pos_seconds = static_cast<clap_sectime>(std::llround((20.5 + (beats - 41.0) * 60.0 / 90.0) * CLAP_SECTIME_FACTOR));
    return tr;
}

// With a host beat the engine gets a timeline whose beats are the host's own, not worked out from
// the sample position. The song's tempo change is what makes the two differ. Chunk arrays run on
// over the blocks: 0 to 2, then 3, then 4 and 5, then 6, then 7.
TEST_F(ProcessTest, HostBeatsReachTheEngineAsATimelineAtTheBlock) {
    make_instrument();
    Probe& p = probe(0);
    // Beats and seconds: every chunk of the block counts on from the host's beat at the host's tempo.
    clap_event_transport_t tr = after_tempo_change(45.0, CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
                                                             CLAP_TRANSPORT_HAS_TIME_SIGNATURE);
    tr.tsig_num = 3;
    tr.tsig_denom = 4;
    tr.bar_start = static_cast<clap_beattime>(44 * CLAP_BEATTIME_FACTOR);
    tr.bar_number = 11;
    run(2500, &tr);
    ASSERT_EQ(p.chunk_count, 3u);
    EXPECT_EQ(p.position_at_chunk[0], 1112000u);  // 23.1666... s
    for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_TRUE(p.timeline_at_chunk[c]);
        // 90 bpm is 1.5 beats per second, so each chunk of 1024 frames moves the beat on by 0.032:
        // 45, 45.032, 45.064.
        EXPECT_NEAR(p.beat_at_chunk[c], 45.0 + 1024.0 * static_cast<double>(c) / 48000.0 * 1.5, 1e-9) << c;
    }
    EXPECT_EQ(p.timeline_segments, 1u);
    EXPECT_EQ(p.timeline_meters, 1u);
    EXPECT_EQ(p.timeline_meter.bar, 11u);
    EXPECT_DOUBLE_EQ(p.timeline_meter.start_beat, 44.0);
    EXPECT_EQ(p.timeline_meter.numerator, 3u);
    EXPECT_EQ(p.timeline_meter.denominator, 4u);

    // Beats without seconds: the position comes from the beats as before, and the beat is still the host's.
    tr = after_tempo_change(46.0, CLAP_TRANSPORT_HAS_BEATS_TIMELINE);
    tr.bar_start = static_cast<clap_beattime>(47 * CLAP_BEATTIME_FACTOR);  // after the block: bars from the song start
    run(64, &tr);
    EXPECT_EQ(p.position_at_chunk[3], 1472000u);  // 46 beats at 90 bpm
    EXPECT_TRUE(p.timeline_at_chunk[3]);
    EXPECT_NEAR(p.beat_at_chunk[3], 46.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.timeline_meter.start_beat, 0.0);
    EXPECT_EQ(p.timeline_meter.bar, 0u);
    EXPECT_EQ(p.timeline_meter.numerator, 4u);

    // A pre-roll before the song start: the position stays at 0, the beats run below 0.
    tr = after_tempo_change(-4.0, CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
    tr.tempo = 120;
    tr.song_pos_seconds = static_cast<clap_sectime>(-2 * CLAP_SECTIME_FACTOR);
    tr.bar_start = static_cast<clap_beattime>(-4 * CLAP_BEATTIME_FACTOR);
    run(2048, &tr);
    // The host says -2 s, but the sample position is unsigned and holds at 0. The beat is free to
    // be negative: the second chunk starts at -4 + 1024 / 48000 * 2, about -3.957.
    EXPECT_EQ(p.position_at_chunk[4], 0u);
    EXPECT_NEAR(p.beat_at_chunk[4], -4.0, 1e-9);
    EXPECT_NEAR(p.beat_at_chunk[5], -4.0 + 1024.0 / 48000.0 * 2.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.timeline_meter.start_beat, -4.0);

    // Seconds only, or no transport: no timeline, beats from the position at the block's tempo as before.
    tr = after_tempo_change(45.0, CLAP_TRANSPORT_HAS_SECONDS_TIMELINE);
    run(64, &tr);
    EXPECT_FALSE(p.timeline_at_chunk[6]);
    // Seconds times the block's tempo give 23.1667 * 1.5 = 34.75 beats where the host would have
    // said 45, because the faster start of the song cannot be seen from the seconds.
    EXPECT_NEAR(p.beat_at_chunk[6], 1112000.0 / 48000.0 * 1.5, 1e-9);
    run(64);
    EXPECT_FALSE(p.timeline_at_chunk[7]);
}

// The audio side may not free memory, so it only takes the old engine out of use and raises
// FREE_GARBAGE. The engine stays alive until on_main_thread deletes it.
TEST_F(ProcessTest, PushedEngineReplacesAtOnce) {
    make_instrument();
    run(64);
    plug->inst().shared->set_value(plug->index_of("level"), 0.25);
    rebuild(false);
    run(64);
    EXPECT_FLOAT_EQ(out_left(0), 0.25f);
    EXPECT_EQ(probe(0).process_calls, 1);  // the old engine did not sound again
    EXPECT_TRUE(plug->inst().shared->has(FREE_GARBAGE));
    EXPECT_EQ(probe(0).alive, 1);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);
    EXPECT_EQ(probe(1).alive, 1);
}

// The test engine adds its level to the input of 1. 20 ms at 44.1 kHz are 882 samples, over which
// the new engine's share grows as k / 882: none at frame 0, half at 441, where 1.25 and 1.75 meet
// at 1.5, and all of it from 882 on.
TEST_F(ProcessTest, EffectCrossFadesOver20Milliseconds) {
    make(effect_row(), effect_table(), 44100.0);
    input_level = 1.0f;
    run(64);
    EXPECT_FLOAT_EQ(out_left(0), 1.25f);
    plug->inst().shared->set_value(0, 0.75);
    rebuild(true);
    // The fade fits into this one block, so the old engine is already retired when on_main_thread
    // runs below.
    run(1024);
    // 882 samples at 44.1 kHz from the old (1.25) to the new (1.75) engine.
    EXPECT_FLOAT_EQ(out_left(0), 1.25f);
    EXPECT_NEAR(out_left(441), 1.5f, 1e-6);
    EXPECT_FLOAT_EQ(out_left(881), 1.25f * (1.0f / 882.0f) + 1.75f * (881.0f / 882.0f));
    EXPECT_FLOAT_EQ(out_left(882), 1.75f);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);
}

// An instrument's old engine is not cross-faded but plays its notes to the end: 144000 samples, 3
// s at 48 kHz, at full level, then a 2400-sample fade. The new engine has level 0, so the output
// is the old one alone.
TEST_F(ProcessTest, InstrumentRingsOutThenFades) {
    make_instrument();
    run(64);
    plug->inst().shared->set_value(plug->index_of("level"), 0.0);
    rebuild(true);
    // The old engine hears only releases and the sustain / all-off controllers.
    in.note(CLAP_EVENT_NOTE_ON, 0, 60);
    in.note(CLAP_EVENT_NOTE_OFF, 1, 60);
    in.midi(2, 0xB0, 64, 0);
    in.midi(3, 0xB0, 1, 0);
    in.midi(4, 0xB0, 123, 0);
    in.midi(5, 0x90, 62, 0);
    run(1024);
    Probe& old = probe(0);
    // Of six events, the note-on and controller 1 are held back. The last message is a note-on
    // with velocity 0, which MIDI counts as a release, so it passes with its status 0x90
    // unchanged.
    ASSERT_EQ(old.event_count, 4u);
    EXPECT_EQ(old.events[0].status, 0x80);
    EXPECT_EQ(old.events[1].data1, 64);
    EXPECT_EQ(old.events[2].data1, 123);
    EXPECT_EQ(old.events[3].status, 0x90);
    EXPECT_FLOAT_EQ(out_left(0), 0.5f);
    // 144000 samples at full level, then 2400 of fade.
    std::uint64_t rendered = 1024;
    // Stops at 143360 = 140 * 1024, the last block border before the fade starts at 144000.
    while (rendered < 143360) {
        run(1024);
        rendered += 1024;
    }
    EXPECT_FLOAT_EQ(out_left(1023), 0.5f);
    run(1024);  // 143360 .. 144383
    // Frame 639 is sample 143999, the last at full level. Frame 1023 is 383 samples into the fade.
    EXPECT_FLOAT_EQ(out_left(639), 0.5f);
    EXPECT_NEAR(out_left(1023), 0.5f * (1.0f - 383.0f / 2400.0f), 1e-6);
    run(1024);  // 144384 .. 145407
    // Sample 145200 is 1200 into the fade, exactly half way, so 0.5 has become 0.25.
    EXPECT_NEAR(out_left(816), 0.25f, 1e-6);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 1);
    run(1024);  // 145408 .. 146431
    // 145408 + 992 = 146400, where ring-out and fade are over: 144000 + 2400. Only after this
    // block may the old engine be freed.
    EXPECT_FLOAT_EQ(out_left(992), 0.0f);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);
}

// A ring-out need not last its full time. Once the old engine has been quiet for 4096 samples in a
// row it is retired: three blocks make 3072 samples, still too few, and the fourth reaches the
// limit.
TEST_F(ProcessTest, SilentRingOutRetiresAfter4096QuietSamples) {
    make_instrument();
    engines.log().probes[0]->note_off_silences = true;
    run(64);
    plug->inst().shared->set_value(plug->index_of("level"), 0.0);
    rebuild(true);
    in.note(CLAP_EVENT_NOTE_OFF, 0, 60);
    for (int block = 0; block < 3; ++block) run(1024);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 1);
    run(1024);
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);
}

// There are four places for parked engines. Five swaps put away engines 0 to 4 while engine 5
// plays, so one has to go. The 1280 frames rendered here are far below the length of a ring-out,
// so engine 0 can only have left by being evicted.
TEST_F(ProcessTest, FifthParkedEngineEvictsTheLongestRunning) {
    make_instrument();
    for (int i = 0; i < 5; ++i) {
        rebuild(true);
        run(256);
    }
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);  // parked first, rendered most
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(probe(i).alive, 1) << i;
    int parked = 0;
    for (const ParkedEngine& p : plug->inst().audio->parked) parked += p.engine ? 1 : 0;
    EXPECT_EQ(parked, 4);
}

// The buses are made here and not by run, because the output is filled with 7 beforehand to show
// that a note effect leaves the audio untouched. The test engine answers key 60 with key 72, and
// the event keeps its time of 10. The parameter change adds no event to the output.
TEST_F(ProcessTest, NoteEffectRendersEventsOnly) {
    make(note_effect_row(), {{"level", "", "", 0, 1, 0.5}});
    buses = std::make_unique<Buses>(128, 0, 1);
    for (auto& ch : buses->out[0]) std::fill(ch.begin(), ch.end(), 7.0f);
    in.note(CLAP_EVENT_NOTE_ON, 10, 60, 0, 1.0);
    in.param(40, plug->id_of("level"), 0.1);
    out.clear();
    auto proc = make_process(128, buses.get(), &in, &out);
    {
        quelvor::testing::RtScope scope;
        plug->plugin()->process(plug->plugin(), &proc);
        rt_clean = scope.counts().clean();
    }
    ASSERT_EQ(out.size(), 1u);
    const auto& ev = out.as<clap_event_midi_t>(0);
    EXPECT_EQ(ev.header.type, CLAP_EVENT_MIDI);
    EXPECT_EQ(ev.header.time, 10u);
    EXPECT_EQ(ev.data[0], 0x90);
    EXPECT_EQ(ev.data[1], 72);
    EXPECT_EQ(ev.data[2], 127);
    EXPECT_EQ(buses->out[0][0][5], 7.0f);
    // A fading push never parks for a note effect.
    rebuild(true);
    in.clear();
    run(64);
    EXPECT_EQ(plug->inst().audio->parked[0].engine, nullptr);
}

// With the right side silenced, left is 0.5 and right is 0. One channel gets their mean; three
// channels get left, right and silence. The buffers start at 9, so a channel the layer forgot to
// write would show. The event lists are null, which process has to accept.
TEST_F(ProcessTest, OutputBusShapes) {
    make_instrument();
    engines.log().probes[0]->right_gain = 0.0f;
    for (std::uint32_t channels : {1u, 3u}) {
        Buses b(64, 0, 1, channels);
        for (auto& ch : b.out[0]) std::fill(ch.begin(), ch.end(), 9.0f);
        auto proc = make_process(64, &b, nullptr, nullptr);
        plug->plugin()->process(plug->plugin(), &proc);
        EXPECT_EQ(b.out_bufs[0].constant_mask, 0u);
        if (channels == 1) {
            EXPECT_FLOAT_EQ(b.out[0][0][10], 0.25f);  // (left + right) / 2
        } else {
            EXPECT_FLOAT_EQ(b.out[0][0][10], 0.5f);
            EXPECT_FLOAT_EQ(b.out[0][1][10], 0.0f);
            EXPECT_FLOAT_EQ(b.out[0][2][10], 0.0f);
        }
    }
    // Denormals never reach the host.
    plug->inst().shared->set_value(plug->index_of("level"), 1e-39);
    // 1e-39 is below the smallest normal float, about 1.18e-38, so it is a denormal.
    in.param(0, plug->id_of("level"), 1e-39);
    run(64);
    EXPECT_EQ(out_left(3), 0.0f);
}

// CLAP lets the latency change only during activation, so a running plug-in has to ask the host
// for a restart. The audio side notes the new value and raises a flag, and the main thread makes
// the request once, even when it is called twice.
TEST_F(ProcessTest, LatencyChangeIsSignalledOnce) {
    make_instrument();
    SharedParams& shared = *plug->inst().shared;
    probe(0).latency = 64;
    run(64);
    EXPECT_EQ(shared.latency, 64u);
    EXPECT_TRUE(shared.has(LATENCY_CHANGED));
    // A second change while the request is still open must not alter the reported value, or the
    // host could read a latency that was never announced.
    probe(0).latency = 128;
    run(64);
    EXPECT_EQ(shared.latency, 64u);  // kept until the next activation
    on_main_thread(plug->inst());
    on_main_thread(plug->inst());
    EXPECT_EQ(host.restarts, 1);
    EXPECT_EQ(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_LATENCY) != nullptr, true);
    auto* lat = static_cast<const clap_plugin_latency_t*>(plug->plugin()->get_extension(plug->plugin(), CLAP_EXT_LATENCY));
    EXPECT_EQ(lat->get(plug->plugin()), 64u);
    // Re-activation reports the engine's latency to the host and clears the request.
    plug->plugin()->deactivate(plug->plugin());
    ASSERT_TRUE(plug->plugin()->activate(plug->plugin(), 48000, 1, 64));
    EXPECT_FALSE(shared.has(LATENCY_CHANGED));
    // Reads 0 and not the 128 last set on the first probe, and the host is told of the change
    // during the activation.
    EXPECT_EQ(shared.latency, 0u);
    EXPECT_EQ(host.latency_changes, 1);
}

// The audio side compares the library's revision number in each block and only raises REBUILD when
// it has changed. Building the engine is left to on_main_thread, and the next block takes it
// without a ring-out.
TEST_F(ProcessTest, KitLibraryChangeRebuildsTheDrumKitEngine) {
    std::atomic<std::uint64_t> revision{3};
    // The hook has to be in place before make, since the instance is set up there to watch the
    // revision.
    engines.hooks.kit_library_revision = &revision;
    make(instrument_row("gurnick"), product_table());
    run(64);
    EXPECT_FALSE(plug->inst().shared->has(REBUILD));
    revision = 4;
    run(64);
    EXPECT_TRUE(plug->inst().shared->has(REBUILD));
    on_main_thread(plug->inst());
    EXPECT_FALSE(plug->inst().shared->has(REBUILD));
    run(64);
    EXPECT_EQ(probe(1).process_calls, 1);
    EXPECT_EQ(plug->inst().audio->parked[0].engine, nullptr);  // replaced at once
    // Other rows do not watch the library.
    TestPlugin other(instrument_row("vasp"), product_table(), host);
    ASSERT_TRUE(other.plugin()->activate(other.plugin(), 48000, 1, 64));
    EXPECT_FALSE(other.inst().audio->kit_watch);
}

// The sidechain bus carries signal in both blocks, but the engine is given it only once the
// external switch is on. Local buses are used because run fills the main input only.
TEST_F(ProcessTest, SidechainFollowsTheSwitch) {
    make(effect_row("gate"), effect_table());
    auto run_sc = [&] {
        Buses b(64, 2, 1);
        b.fill_input(1, 0.5f);
        auto proc = make_process(64, &b, &in, &out);
        plug->plugin()->process(plug->plugin(), &proc);
        in.clear();
    };
    run_sc();
    EXPECT_FALSE(probe(0).sidechain_at_chunk[0]);
    in.param(0, k_sc_external_id, 1.0);
    run_sc();
    EXPECT_TRUE(probe(0).sidechain_at_chunk[1]);
    EXPECT_TRUE(plug->inst().audio->engine->sc_external);
}

// Host samples by bit pattern: what the engine must be handed for each.
struct HostSample {
    std::uint32_t bits;
    bool finite;
};
constexpr HostSample k_host_samples[] = {
    {0x3e800000, true},   // 0.25
    {0x80000000, true},   // -0
    {0x40800000, true},   // 4
    {0xc0800000, true},   // -4
    {0x7f7fffff, true},   // the largest float
    {0xff7fffff, true},
    {0x00800000, true},   // the smallest normal
    {0x00000001, true},   // the smallest denormal
    {0x807fffff, true},   // the largest negative denormal
    {0x7149f2ca, true},   // 1e30
    {0x7fc00000, false},  // NaN
    {0xffc00000, false},  // negative NaN
    {0x7fc12345, false},  // NaN with a payload
    {0x7f800001, false},  // signalling NaN
    {0xff800001, false},
    {0x7fffffff, false},
    {0x7f800000, false},  // +infinity
    {0xff800000, false},  // -infinity
};

// Wraps round the 18 entries, so index 20 gives entry 2 again. Blocks longer than the table
// therefore meet each value at many places.
float host_sample(std::size_t k) { return std::bit_cast<float>(k_host_samples[k % std::size(k_host_samples)].bits); }
// The bits expected at the engine for the same index: finite values unchanged, with -0 and
// denormals among them, and everything else as +0.
std::uint32_t handed_on(std::size_t k) {
    const HostSample& h = k_host_samples[k % std::size(k_host_samples)];
    return h.finite ? h.bits : 0u;
}

// Checks the main input and the sidechain, sample by sample and as bits, for the playing engine
// and for one that is fading out. The switch is queued once, and the first case's block delivers
// it.
TEST_F(ProcessTest, HostSamplesThatAreNotNumbersReachTheEngineAsZeroAndEveryOtherAsItCame) {
    make(effect_row("gate"), effect_table());
    in.param(0, k_sc_external_id, 1.0);
    struct Case {
        const char* name;
        std::uint32_t channels;
        bool parked;  // a replaced engine fades out on a copy of the input
    };
    const Case cases[] = {{"stereo buses", 2, false}, {"mono buses", 1, false}, {"while an engine fades", 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.parked) rebuild(true);
        // 1500 = 1024 + 476, so the cleaning is checked across a chunk border too.
        constexpr std::uint32_t frames = 1500;  // two chunks
        Buses b(frames, 2, 1, c.channels);
        // Each channel starts at another place in the table.
        for (std::uint32_t bus = 0; bus < 2; ++bus)
            for (std::uint32_t ch = 0; ch < c.channels; ++ch)
                for (std::uint32_t k = 0; k < frames; ++k) b.in[bus][ch][k] = host_sample(k + 5 * bus + 3 * ch);
        auto proc = make_process(frames, &b, &in, &out);
        {
            quelvor::testing::RtScope scope;
            ASSERT_EQ(plug->plugin()->process(plug->plugin(), &proc), CLAP_PROCESS_CONTINUE);
            rt_clean = rt_clean && scope.counts().clean();
        }
        in.clear();
        ASSERT_TRUE(plug->inst().audio->engine->sc_external);
        // The current engine takes the whole block; a fading one its first chunk.
        ASSERT_EQ(engines.log().probes.size(), c.parked ? 2u : 1u);
        ASSERT_EQ(engines.log().last()->seen_frames, frames);
        if (c.parked) {
            // The cross-fade takes 20 ms, 960 samples at 48 kHz, so the replaced engine is done
            // within the first chunk.
            ASSERT_EQ(probe(0).seen_frames, 1024u);
        }
        for (std::size_t e = 0; e < engines.log().probes.size(); ++e) {
            Probe& p = probe(e);
            SCOPED_TRACE(e);
            // On mono buses the one channel feeds both sides, so right is expected to equal left.
            const std::uint32_t right = c.channels > 1 ? 3 : 0;
            for (std::uint32_t k = 0; k < p.seen_frames; ++k) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(p.seen_left[k]), handed_on(k)) << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(p.seen_right[k]), handed_on(k + right)) << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(p.seen_side_left[k]), handed_on(k + 5)) << k;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(p.seen_side_right[k]), handed_on(k + 5 + right)) << k;
            }
            // The probe collects frames over all blocks; starting again at 0 makes k count from
            // the next case's first frame.
            p.seen_frames = 0;
        }
    }
}

// What the engine makes reaches the host bit for bit, but for magnitudes
// below the smallest normal float, which are written as 0.
TEST_F(ProcessTest, OutputReachesTheHostAsTheEngineMadeItWithDenormalsAsZero) {
    make(effect_row(), effect_table());
    plug->inst().shared->set_value(plug->index_of("level"), 0.0);
    in.param(0, plug->id_of("level"), 0.0);  // the test engine hands its input on
    // FLT_MIN itself is kept, as the comparison is strict. A -0 comes out as +0.
    auto flushed = [](float x) { return std::bit_cast<std::uint32_t>(std::fabs(x) < FLT_MIN ? 0.0f : x); };
    for (std::uint32_t channels : {1u, 2u, 3u}) {
        SCOPED_TRACE(channels);
        constexpr std::uint32_t frames = 1500;
        Buses b(frames, 1, 1, channels);
        for (std::uint32_t ch = 0; ch < channels; ++ch)
            for (std::uint32_t k = 0; k < frames; ++k) b.in[0][ch][k] = host_sample(k + 3 * ch);
        auto proc = make_process(frames, &b, &in, &out);
        ASSERT_EQ(plug->plugin()->process(plug->plugin(), &proc), CLAP_PROCESS_CONTINUE);
        in.clear();
        ASSERT_EQ(probe(0).level, 0.0);
        for (std::uint32_t k = 0; k < frames; ++k) {
            // The test engine adds its level of 0 to the input, and -0 + 0 is +0. The same
            // addition here gives the expected value the same sign.
            const float l = std::bit_cast<float>(handed_on(k)) + 0.0f;
            const float r = std::bit_cast<float>(handed_on(k + (channels > 1 ? 3 : 0))) + 0.0f;
            if (channels == 1) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(b.out[0][0][k]), flushed((l + r) * 0.5f)) << k;
                continue;
            }
            ASSERT_EQ(std::bit_cast<std::uint32_t>(b.out[0][0][k]), flushed(l)) << k;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(b.out[0][1][k]), flushed(r)) << k;
            if (channels == 3) {
                ASSERT_EQ(b.out[0][2][k], 0.0f) << k;
            }
        }
    }
}

// After the rebuild engine 0 is parked and engine 1 plays. reset passes on to the playing engine
// and drops the parked one without letting it ring out, but the memory is still freed on the main
// thread only.
TEST_F(ProcessTest, ResetRetiresParkedEngines) {
    make_instrument();
    rebuild(true);
    run(64);
    ASSERT_NE(plug->inst().audio->parked[0].engine, nullptr);
    plug->plugin()->reset(plug->plugin());
    EXPECT_EQ(probe(1).resets, 1);
    EXPECT_EQ(plug->inst().audio->parked[0].engine, nullptr);
    EXPECT_TRUE(plug->inst().shared->has(FREE_GARBAGE));
    on_main_thread(plug->inst());
    EXPECT_EQ(probe(0).alive, 0);
}

}  // namespace
}  // namespace quelvor::clap

namespace quelvor::clap {
namespace {

// A built-in from the factory, not a test engine: notes sound, a rebuild
// rings the old engine out, and the audio path stays real-time safe.
TEST(RealBuiltin, WavetableSynthPlaysThroughTheLayer) {
    const int row = find_row_index("vasp");
    ASSERT_GE(row, 0);
    // No test engines are installed here, so this asks the real factory; without the synth there
    // is nothing to check.
    if (!create_builtin("vasp")) GTEST_SKIP() << "the wavetable synth is not in the factory";
    FixtureHost host;
    PluginInstance* inst = create_instance(static_cast<std::size_t>(row), host.get());
    ASSERT_NE(inst, nullptr);
    ASSERT_TRUE(inst->plugin.init(&inst->plugin));
    ASSERT_TRUE(inst->plugin.activate(&inst->plugin, 48000, 1, 512));
    InputEvents in;
    OutputEvents out;
    Buses buses(512, 0, 1);
    float peak = 0.0f;
    bool clean = true;
    for (int block = 0; block < 40; ++block) {
        // The note is never released, so the old synth still has something to sound after the swap
        // at block 10.
        if (block == 0) in.note(CLAP_EVENT_NOTE_ON, 0, 57, 0, 0.9);
        if (block == 10) {
            inst->rebuild_pending = true;
            rebuild_engine_throttled(*inst, true);
        }
        auto proc = make_process(512, &buses, &in, &out);
        {
            quelvor::testing::RtScope scope;
            EXPECT_EQ(inst->plugin.process(&inst->plugin, &proc), CLAP_PROCESS_CONTINUE);
            clean = clean && scope.counts().clean();
        }
        in.clear();
        // Called after each block, as a host would do when asked, and outside the scope because
        // the main thread may allocate and free.
        inst->plugin.on_main_thread(&inst->plugin);
        for (float x : buses.out[0][0]) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
    }
    EXPECT_GT(peak, 0.01f);
    if (quelvor::testing::rt_check_available()) {
        EXPECT_TRUE(clean);
    }
    // 30 blocks of 512 follow the swap, 15360 samples, well short of the 144000 of a ring-out.
    EXPECT_NE(inst->audio->parked[0].engine, nullptr);  // the old synth rings out
    inst->plugin.deactivate(&inst->plugin);
    inst->plugin.destroy(&inst->plugin);
}

}  // namespace
}  // namespace quelvor::clap

namespace quelvor::clap {
namespace {

// What an effect of the factory gives for a signal in which 10 ms of the
// main input or of the sidechain hold one value (0 or one that is not a
// number), and what its meters read at the end.
struct EffectRender {
    std::vector<float> left, right;
    std::vector<float> readouts;  // empty when the engine publishes none
};

enum class Burst { main, sidechain };

// 0.5 s with the burst at 0.2 s, unless told.
EffectRender render_with_burst(std::size_t row, Burst where, float value, std::uint32_t frames = 24000,
                               std::uint32_t burst_at = 9600) {
    // 480 frames are 10 ms. Rendering goes on in whole blocks, so the default 24000 frames become
    // 94 blocks, or 24064 frames.
    constexpr std::uint32_t rate = 48000, block = 256, burst_frames = 480;
    constexpr double two_pi = 2 * std::numbers::pi;
    EffectRender r;
    FixtureHost host;
    PluginInstance* inst = create_instance(row, host.get());
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot be used in a function
    // that returns a render. The null check then ends the render early with empty vectors.
    EXPECT_NE(inst, nullptr);
    if (inst == nullptr) return r;
    EXPECT_TRUE(inst->plugin.init(&inst->plugin));
    EXPECT_TRUE(inst->plugin.activate(&inst->plugin, rate, 1, block));
    InputEvents in;
    OutputEvents out;
    Buses buses(block, 2, 1);
    // The sidechain as the effects hear it when switched to the external one
    // (and, for a burst there, each row's setting that listens to it).
    if (row_has_sidechain(*inst->row)) in.param(0, k_sc_external_id, 1.0);
    if (where == Burst::sidechain)
        for (std::string_view key : {"trigger", "carrier"})
            if (auto i = inst->params->find_key(key)) in.param(0, inst->params->infos[*i].id, 1.0);
    for (std::uint32_t at = 0; at < frames; at += block) {
        for (std::uint32_t k = 0; k < block; ++k) {
            // Time is counted from the start of the render, so two renders of equal length get the
            // same input outside the burst, and a difference can come from the burst alone.
            const double t = static_cast<double>(at + k) / rate;
            // The default burst runs from frame 9600 to 10079, that is from frame 128 of block 37
            // to frame 95 of block 39, so it begins and ends inside a block.
            const bool in_burst = at + k >= burst_at && at + k < burst_at + burst_frames;
            const float main_l = static_cast<float>(0.4 * std::sin(two_pi * 220 * t) + 0.1 * std::sin(two_pi * 3100 * t));
            const float main_r = static_cast<float>(0.3 * std::sin(two_pi * 330 * t + 0.5));
            // A 110 Hz tone that sounds for the first 0.1 s of every 0.25 s, so effects that
            // follow the sidechain have something to open and close on.
            const float side = static_cast<float>(0.5 * std::sin(two_pi * 110 * t) * (std::fmod(t, 0.25) < 0.1 ? 1 : 0));
            buses.in[0][0][k] = where == Burst::main && in_burst ? value : main_l;
            buses.in[0][1][k] = where == Burst::main && in_burst ? value : main_r;
            buses.in[1][0][k] = where == Burst::sidechain && in_burst ? value : side;
            buses.in[1][1][k] = where == Burst::sidechain && in_burst ? value : side;
        }
        auto proc = make_process(block, &buses, &in, &out);
        EXPECT_EQ(inst->plugin.process(&inst->plugin, &proc), CLAP_PROCESS_CONTINUE);
        in.clear();
        out.clear();
        inst->plugin.on_main_thread(&inst->plugin);
        r.left.insert(r.left.end(), buses.out[0][0].begin(), buses.out[0][0].end());
        r.right.insert(r.right.end(), buses.out[0][1].begin(), buses.out[0][1].end());
    }
    // Read before the instance is destroyed. An engine that publishes no meters leaves a null
    // pointer here, and readouts stays empty.
    if (std::shared_ptr<DelayBank> taps = inst->shared->taps.load())
        for (std::size_t k = 0; k < DelayBank::readout_count; ++k) r.readouts.push_back(taps->readout(k));
    inst->plugin.deactivate(&inst->plugin);
    inst->plugin.destroy(&inst->plugin);
    return r;
}

// Compares bits, so equal NaNs match and -0 differs from +0. For vectors of unequal length the
// first difference is the length of the shorter one; when all is equal, first_difference is left
// as it was.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b, std::size_t& first_difference) {
    if (a.size() != b.size()) {
        first_difference = std::min(a.size(), b.size());
        return false;
    }
    for (std::size_t k = 0; k < a.size(); ++k)
        if (std::bit_cast<std::uint32_t>(a[k]) != std::bit_cast<std::uint32_t>(b[k])) {
            first_difference = k;
            return false;
        }
    return true;
}

// A faulty plug-in before ours sends NaN or infinities for 10 ms: every
// effect (and its meters) gives what it gives for 10 ms of silence, on the
// main input and on the sidechain.
TEST(RealBuiltin, EveryEffectGivesForTenMillisecondsOfNotANumberWhatItGivesForZeros) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const auto rows = plugin_rows();
    int effects = 0;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].kind != PluginKind::audio_effect) continue;
        ++effects;
        for (Burst where : {Burst::main, Burst::sidechain}) {
            if (where == Burst::sidechain && !row_has_sidechain(rows[row])) continue;
            SCOPED_TRACE(rows[row].id + (where == Burst::main ? " main input" : " sidechain"));
            // The reference is rendered once per input and used for all three bad values. Each
            // render has an instance of its own, so no state carries over from one to the next.
            const EffectRender zeros = render_with_burst(row, where, 0.0f);
            for (float value : bad) {
                SCOPED_TRACE(value);
                const EffectRender r = render_with_burst(row, where, value);
                std::size_t at = 0;
                EXPECT_TRUE(same_bits(r.left, zeros.left, at)) << "left differs from frame " << at;
                EXPECT_TRUE(same_bits(r.right, zeros.right, at)) << "right differs from frame " << at;
                EXPECT_TRUE(same_bits(r.readouts, zeros.readouts, at)) << "readout " << at << " differs";
            }
        }
    }
    // Guards against a loop that quietly checks fewer rows. Adding or removing an effect row means
    // changing this number.
    EXPECT_EQ(effects, 41);
}

// The mix reference's live meter 3.1 s after 10 ms of NaN: momentary,
// short-term, integrated and PLR read (what they read for a silent moment).
TEST(RealBuiltin, TheMixReferencesLiveMeterReadsOnAfterANotANumberFromTheHost) {
    const int row = find_row_index("mireth");
    ASSERT_GE(row, 0);
    const auto at = static_cast<std::size_t>(row);
    // 192000 frames are 4 s and the burst ends at 0.91 s, which leaves 3.09 s. That is longer than
    // the 3 s window usual for short-term loudness, so the burst has passed out of it.
    const EffectRender zeros = render_with_burst(at, Burst::main, 0.0f, 192000, 43200);
    const EffectRender nan = render_with_burst(at, Burst::main, std::numeric_limits<float>::quiet_NaN(), 192000, 43200);
    // An engine without meters would give no readouts, and the slots below would then index an
    // empty vector.
    ASSERT_EQ(nan.readouts.size(), DelayBank::readout_count);
    for (std::size_t slot : {mireth::slot_momentary, mireth::slot_short_term, mireth::slot_integrated, mireth::slot_plr}) {
        SCOPED_TRACE(slot);
        EXPECT_TRUE(std::isfinite(nan.readouts[slot]));
        // Being finite is not enough: each reading must equal, bit for bit, the one from the
        // render with zeros.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(nan.readouts[slot]), std::bit_cast<std::uint32_t>(zeros.readouts[slot]));
    }
}

}  // namespace
}  // namespace quelvor::clap
