// Tempo-synced built-ins through the shipped modules, played by a host whose
// tempo goes from 120 to 90 bpm at beat 41: Pravolt's pump and the pump
// effect of Quelvor-all.clap duck on the host's beats before and after the
// change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/tempo_change_song.h"
#include "test_support/fixture.h"
#include "test_support/module.h"

namespace quelvor::clap {
namespace {

using namespace testing;
using quelvor::testing::TempoChangeSong;

constexpr double k_rate = 48000.0;
constexpr std::uint32_t k_block = 256;  // the change falls on a block boundary
constexpr double k_first_beat = 37.0;   // playback starts four beats before the change
constexpr double k_last_beat = 49.0;

// The transport a host gives for the block that starts `frame` frames into the playback.
clap_event_transport_t transport_at(std::uint64_t frame) {
    const double seconds = TempoChangeSong::seconds_at(k_first_beat) + static_cast<double>(frame) / k_rate;
    const double beats = TempoChangeSong::beat_at(seconds);
    clap_event_transport_t tr{};
    tr.header.size = sizeof tr;
    tr.header.type = CLAP_EVENT_TRANSPORT;
    tr.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_SECONDS_TIMELINE |
               CLAP_TRANSPORT_HAS_TIME_SIGNATURE | CLAP_TRANSPORT_IS_PLAYING;
    tr.tempo = TempoChangeSong::tempo_at(seconds);
    tr.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
    tr.song_pos_seconds = static_cast<clap_sectime>(std::llround(seconds * CLAP_SECTIME_FACTOR));
    tr.bar_start = static_cast<clap_beattime>(std::llround(std::floor(beats / 4.0) * 4.0 * CLAP_BEATTIME_FACTOR));
    tr.bar_number = static_cast<std::int32_t>(std::floor(beats / 4.0));
    tr.tsig_num = 4;
    tr.tsig_denom = 4;
    return tr;
}

// The frame of the playback at which the host's beat `beat` falls.
long frame_of_beat(double beat) {
    return std::lround((TempoChangeSong::seconds_at(beat) - TempoChangeSong::seconds_at(k_first_beat)) * k_rate);
}

// One plug-in of a module, played from beat 37 to beat 49.
class SongPlayer {
public:
    SongPlayer(const std::string& module, const std::string& id) : mod_(module) {
        if (mod_.entry == nullptr || !mod_.entry->init(module.c_str())) return;
        const clap_plugin_factory_t* f = mod_.factory();
        plugin_ = f->create_plugin(f, host_.get(), id.c_str());
        if (plugin_ != nullptr && !plugin_->init(plugin_)) {
            plugin_->destroy(plugin_);
            plugin_ = nullptr;
        }
    }
    ~SongPlayer() {
        if (plugin_ == nullptr) return;
        if (active_) plugin_->deactivate(plugin_);
        plugin_->destroy(plugin_);
    }
    bool ready() const { return plugin_ != nullptr; }

    // The id of the parameter shown as `name`; CLAP_INVALID_ID when there is none.
    clap_id param(const char* name) const {
        auto* params = static_cast<const clap_plugin_params_t*>(plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
        clap_param_info_t info;
        for (std::uint32_t i = 0; params != nullptr && i < params->count(plugin_); ++i)
            if (params->get_info(plugin_, i, &info) && std::strcmp(info.name, name) == 0) return info.id;
        return CLAP_INVALID_ID;
    }

    // Plays the song with `first` in the first block and a constant input
    // (for an effect); returns the left output.
    std::vector<float> play(InputEvents& first, std::uint32_t input_buses, float input_level) {
        std::vector<float> left;
        if (!plugin_->activate(plugin_, k_rate, 1, k_block)) return left;
        active_ = true;
        plugin_->start_processing(plugin_);
        const auto total = static_cast<std::uint64_t>(frame_of_beat(k_last_beat));
        left.reserve(total);
        Buses buses(k_block, input_buses, 1);
        InputEvents none;
        OutputEvents out;
        for (std::uint64_t frame = 0; frame < total; frame += k_block) {
            if (input_buses > 0) buses.fill_input(0, input_level);
            const clap_event_transport_t tr = transport_at(frame);
            out.clear();
            clap_process_t proc = make_process(k_block, &buses, frame == 0 ? &first : &none, &out, &tr);
            if (plugin_->process(plugin_, &proc) != CLAP_PROCESS_CONTINUE) return {};
            left.insert(left.end(), buses.out[0][0].begin(), buses.out[0][0].end());
        }
        plugin_->stop_processing(plugin_);
        return left;
    }

private:
    LoadedModule mod_;
    FixtureHost host_;
    const clap_plugin_t* plugin_ = nullptr;
    bool active_ = false;
};

// Every host beat from 39 to 48 (the change at 41 among them) starts a duck
// within 25 ms after it; `window` and `lag` measure the level and its fall.
void expect_ducks_on_the_host_beats(const std::vector<float>& left, std::size_t window, long lag) {
    ASSERT_EQ(static_cast<long>(left.size()), frame_of_beat(k_last_beat));
    for (const auto& d : quelvor::testing::ducks_near_beats(left, k_rate, k_first_beat, 39, 48, window, lag)) {
        ASSERT_TRUE(d.found) << "no duck near beat " << d.beat;
        EXPECT_GE(d.ms_after, -1.0) << "beat " << d.beat;
        EXPECT_LE(d.ms_after, 25.0) << "beat " << d.beat;
    }
}

TEST(HostTempoChange, PravoltPumpsOnTheHostsBeats) {
    SongPlayer player(k_pravolt_module, "com.quelvor.pravolt");
    ASSERT_TRUE(player.ready());
    InputEvents first;
    // The pump alone on a held note: no echo or reverb to fill the ducks.
    for (const char* knob : {"Pump", "Echo", "Space", "Wide"}) {
        const clap_id id = player.param(knob);
        ASSERT_NE(id, CLAP_INVALID_ID) << knob;
        first.param(0, id, std::strcmp(knob, "Pump") == 0 ? 1.0 : 0.0);
    }
    first.note(CLAP_EVENT_NOTE_ON, 0, 60);
    const std::vector<float> left = player.play(first, 0, 0.0f);
    expect_ducks_on_the_host_beats(left, 480, 960);
}

TEST(HostTempoChange, PumpEffectDucksOnTheHostsBeats) {
    SongPlayer player(k_all_module, "com.quelvor.pump");  // its defaults: a duck every quarter note
    ASSERT_TRUE(player.ready());
    InputEvents first;
    const std::vector<float> left = player.play(first, 2, 0.5f);
    expect_ducks_on_the_host_beats(left, 16, 480);
}

}  // namespace
}  // namespace quelvor::clap
