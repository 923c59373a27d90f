// The stem splitter's panel: its text and fader rules, dropped files, the
// mixer's latches and faders as host gestures, a dropped song's split, a
// finished split landing once in the state, and a golden with four stems.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "dsp/fenlowe/session.h"
#include "fenlowe/fenlowe_panel.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "services/audio/wav_writer.h"
#include "support/temp_folder.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

bool has_text(const wx::FrameOutput& out, std::string_view text) {
    return std::any_of(out.shapes.begin(), out.shapes.end(),
                       [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::text && s.text == text; });
}

void set_session(PanelHost& h, const fenlowe::StemSession& s) {
    h.inst().state_text = fenlowe::stem_session_json(s);
    h.inst().state_revision++;
}

fenlowe::StemSession four_stems(std::string id) {
    fenlowe::StemSession s;
    s.id = std::move(id);
    s.name = "Late Train";
    s.files = {"/nowhere/Late Train - Vocals.wav", "/nowhere/Late Train - Drums.wav", "/nowhere/Late Train - Bass.wav",
               "/nowhere/Late Train - Other.wav"};
    s.sr = 48000.0;
    s.frames = 4'800'000;
    s.source = "/nowhere/Late Train.wav";
    return s;
}

bool wait_until_idle(const fenlowe::LiveStemSession& s) {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard g(const_cast<std::mutex&>(s.job_lock));
            if (!s.splitting) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(FenlowePanel, TextAndFaderRules) {
    for (auto [t, want] : {std::pair{0.0, "0:00"}, {185.7, "3:05"}, {-4.0, "0:00"}, {59.99, "0:59"}, {6000.0, "100:00"},
                           {std::nan(""), "0:00"}})
        EXPECT_EQ(fenlowe_time_text(t), want) << t;
    EXPECT_EQ(fenlowe_stage_text("getting the stem splitter"), "Getting ready");
    EXPECT_EQ(fenlowe_stage_text("finishing"), "Writing the stems");
    EXPECT_EQ(fenlowe_stage_text("tuning up"), "tuning up");

    EXPECT_NEAR(fader_position(0.0), 25.0 / 36.0, 1e-12);
    EXPECT_EQ(fader_position(-80.0), 0.0);
    EXPECT_EQ(fader_position(30.0), 1.0);
    EXPECT_NEAR(fader_level(fader_position(-6.5)), -6.5, 1e-9);
    // The whole length without Shift reaches +12 from anywhere; Shift moves a fifth as far.
    EXPECT_NEAR(fader_drag_level(-60.0, 200.0f, 200.0f, false), 12.0, 1e-9);
    EXPECT_NEAR(fader_drag_level(-60.0, 100.0f, 200.0f, true), fader_level(0.1), 1e-9);
    EXPECT_EQ(fader_level_text(-59.9), "-inf");
    EXPECT_EQ(fader_level_text(0.0), "+0.0 dB");
    EXPECT_EQ(fader_level_text(-6.5), "-6.5 dB");

    EXPECT_EQ(ruler_step(700.0f, 100.0), 10.0);  // 5 s would be 35 points apart
    EXPECT_EQ(ruler_step(700.0f, 0.001), 5.0);
    EXPECT_EQ(ruler_step(100.0f, 3600.0), 300.0);

    // Columns take the largest peak of their share, skip NaNs and never fall below 0.
    const std::vector<float> peaks = {0.1f, 0.5f, std::nanf(""), -0.2f, 0.3f, 0.2f};
    EXPECT_EQ(overview_columns(peaks, 3), (std::vector<float>{0.5f, 0.0f, 0.3f}));
    EXPECT_EQ(overview_columns(peaks, 12).size(), 12u);  // more columns than peaks: each takes one
    EXPECT_EQ(overview_columns(peaks, 12)[11], 0.2f);

    EXPECT_EQ(stem_strength(0xFF6F5E, 76), wx::Color::premultiplied(76, 33, 28, 76));
    const json::Value args = fenlowe_command_args("plugin");
    EXPECT_EQ(json::as_string(args["target"]), "plugin");
    EXPECT_EQ(json::as_string(args["plugin"]), "plugin");
}

TEST(FenlowePanel, DroppedAudioFiles) {
    PanelJobs jobs;
    EXPECT_FALSE(take_dropped_audio_files(jobs));
    jobs.inbox.dropped = clap::DroppedFiles{{"/a/notes.mid"}, 0.0};
    EXPECT_FALSE(take_dropped_audio_files(jobs));
    EXPECT_TRUE(jobs.inbox.dropped);  // left for other readers
    jobs.inbox.dropped = clap::DroppedFiles{{"/a/song.wav", "/a/notes.mid", "/b/SONG.WAV", "/b/Take 2.Flac", "/c/.wav", "/c/wav"}, 0.0};
    EXPECT_EQ(take_dropped_audio_files(jobs), (std::vector<std::string>{"/a/song.wav", "/b/SONG.WAV", "/b/Take 2.Flac"}));
    EXPECT_FALSE(jobs.inbox.dropped);
}

// What counts as an audio file dragged over the window: the offered paths,
// valid UTF-8 with an audio extension; nothing while no drag hovers or before
// the source has handed its list over.
TEST(FenlowePanel, AudioFileHovering) {
    struct Case {
        const char* what;
        bool hovering;
        bool files;
        std::vector<std::string> paths;
        bool audio;
    };
    const std::vector<Case> cases = {
        {"no drag", false, false, {}, false},
        {"a drag of text, not files", true, false, {"/a/song.wav"}, false},
        {"files, list not yet read", true, true, {}, false},
        {"only a MIDI file", true, true, {"/a/notes.mid"}, false},
        {"a song among others", true, true, {"/a/notes.mid", "/b/Take 2.FLAC"}, true},
        {"an audio name that is not UTF-8", true, true, {"/a/\xff\xfe.wav"}, false},
        {"an empty path", true, true, {""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelJobs jobs;
        if (c.hovering) jobs.inbox.drag_hover = clap::DragHover{.files = c.files, .paths = c.paths};
        EXPECT_EQ(audio_file_hovering(jobs), c.audio);
    }
}

struct MixerRig {
    PanelHost h{"fenlowe"};
    PanelMemory memory = make_panel_memory("fenlowe");
    wx::Harness ui{{1100, 640}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    // Panel 1100 x 618: margin 20, body from (20, 78) to (1080, 598); rows 108 high.
    static constexpr float x0 = 20.0f, R = 274.4f, Fl = 36.0f, Fr = 258.4f;
    static float row_top(int i) { return 98.0f + 116.0f * static_cast<float>(i); }
};

TEST(FenlowePanel, MixerLatchesAndFaderAreHostGestures) {
    MixerRig rig;
    auto& h = rig.h;
    ASSERT_TRUE(h.ok());
    set_session(h, four_stems("fnw_panel_mixer"));
    auto out = rig.ui.frame(rig.draw);
    ASSERT_TRUE(has_text(out, "Vocals") && has_text(out, "Other") && has_text(out, "Drag all four"));
    EXPECT_TRUE(has_text(out, "Loading\u2026"));  // no live record: nothing loaded
    EXPECT_TRUE(has_text(out, "M on Vocals for a backing track"));
    h.drain();

    // M on Vocals, then S on Drums: each one complete gesture with the flag's opposite.
    rig.ui.click({MixerRig::R - 52.0f, MixerRig::row_top(0) + 26.0f}, rig.draw);
    rig.ui.frame(rig.draw);
    EXPECT_EQ(h.drain(), (std::vector<HostEvent>{{'b', h.id_of("vocals_mute"), 0.0}, {'v', h.id_of("vocals_mute"), 1.0},
                                                 {'e', h.id_of("vocals_mute"), 0.0}}));
    rig.ui.click({MixerRig::R - 22.0f, MixerRig::row_top(1) + 26.0f}, rig.draw);
    out = rig.ui.frame(rig.draw);
    EXPECT_EQ(h.value_of("drums_solo"), 1.0);
    EXPECT_FALSE(has_text(out, "M on Vocals for a backing track"));
    rig.ui.click({MixerRig::R - 22.0f, MixerRig::row_top(1) + 26.0f}, rig.draw);
    rig.ui.frame(rig.draw);
    EXPECT_EQ(h.value_of("drums_solo"), 0.0);
    h.drain();

    // The Bass fader: a drag right by 50 points is one open gesture ending at the law's level.
    const float F = MixerRig::row_top(2) + 56.0f;
    const float zero = MixerRig::Fl + 25.0f / 36.0f * (MixerRig::Fr - MixerRig::Fl);
    rig.ui.drag({zero, F}, {zero + 50.0f, F}, 6, rig.draw);
    rig.ui.frames(2, rig.draw);
    const auto events = h.drain();
    const std::uint32_t id = h.id_of("bass_db");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (HostEvent{'b', id, 0.0}));
    EXPECT_EQ(events.back(), (HostEvent{'e', id, 0.0}));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const HostEvent& e) { return e.kind == 'b'; }), 1);
    const double want = std::round(fader_drag_level(0.0, 50.0f, MixerRig::Fr - MixerRig::Fl, false) * 10.0) / 10.0;
    EXPECT_NEAR(h.value_of("bass_db"), want, 1e-9);

    // A double-click puts it back to exactly 0 dB.
    const float at = MixerRig::Fl + static_cast<float>(fader_position(want)) * (MixerRig::Fr - MixerRig::Fl);
    rig.ui.click({at, F}, rig.draw);
    rig.ui.click({at, F}, rig.draw);
    rig.ui.frame(rig.draw);
    EXPECT_EQ(h.value_of("bass_db"), 0.0);

    // Clear empties the session but keeps its id; the empty view follows.
    rig.ui.click({MixerRig::x0 + 360.0f, 598.0f - 17.0f}, rig.draw);
    out = rig.ui.frame(rig.draw);
    EXPECT_EQ(fenlowe::parse_stem_session(h.inst().state_text).id, "fnw_panel_mixer");
    EXPECT_FALSE(fenlowe::parse_stem_session(h.inst().state_text).has_stems());
    EXPECT_TRUE(has_text(out, "FROM THIS TRACK") && has_text(out, "Drop a song here"));
}

TEST(FenlowePanel, DroppedSongSplitsAndAFinishedSplitLandsOnce) {
    quelvor::testing::TempFolder dir;
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", quelvor::platform::path_to_utf8((dir / "stems")));
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", quelvor::platform::path_to_utf8((dir / "no-model.bin")));  // the model split fails at once, offline
    const auto song = dir / "Short Song.wav";
    AudioChannels audio(2, std::vector<float>(36000));
    for (std::size_t i = 0; i < audio[0].size(); ++i) audio[0][i] = audio[1][i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
    ASSERT_TRUE(write_wav_file(song, audio, 48000));

    MixerRig rig;
    auto& h = rig.h;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Record, then play the song"));

    // A drop of a MIDI file and the song: the song is split, the whole list is taken.
    h.jobs.inbox.dropped = clap::DroppedFiles{{platform::path_to_utf8((dir / "notes.mid")), platform::path_to_utf8(song)}, 0.0};
    rig.ui.frame(rig.draw);
    EXPECT_FALSE(h.jobs.inbox.dropped);
    const std::string id = fenlowe::parse_stem_session(h.inst().state_text).id;
    ASSERT_FALSE(id.empty());
    const fenlowe::LiveRef live = fenlowe::find_live_stem_session(id);
    ASSERT_TRUE(live);
    ASSERT_TRUE(wait_until_idle(*live));
    std::string error;
    {
        std::lock_guard g(live->job_lock);
        error = live->error.value_or("");
    }
    ASSERT_FALSE(error.empty());
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(std::any_of(out.shapes.begin(), out.shapes.end(),
                            [&](const wx::Shape& s) { return s.text.rfind(error.substr(0, 10), 0) == 0; }))
        << error;

    // The classic split of the same song, as the engine's job would finish it: one land, then the mixer.
    json::Value args = fenlowe_command_args("plugin");
    args["file"] = platform::path_to_utf8(song);
    args["method"] = "classic";
    ASSERT_FALSE(run_panel_command(h.ctx(), "fenlowe_split", args).is_error());
    ASSERT_TRUE(wait_until_idle(*live));
    const std::uint64_t before = h.inst().state_revision;
    rig.ui.frames(3, rig.draw);
    EXPECT_EQ(h.inst().state_revision, before + 1);  // exactly one fenlowe_land
    EXPECT_FALSE(rig.memory.fenlowe->landed);       // cleared once nothing is pending
    const fenlowe::StemSession landed = fenlowe::parse_stem_session(h.inst().state_text);
    ASSERT_TRUE(landed.has_stems());
    EXPECT_EQ(landed.name, "Short Song");
    for (const auto& f : landed.files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Drag all four") && has_text(out, "Record again"));
    EXPECT_FALSE(has_text(out, "Loading\u2026"));  // the job published its stems

    // Dragging all four hands the session's files to the editor.
    rig.ui.drag({1080.0f - 100.0f, 42.0f}, {1080.0f - 300.0f, 42.0f}, 4, rig.draw);
    ASSERT_TRUE(h.jobs.drag_out);
    EXPECT_EQ(*h.jobs.drag_out, landed.files);

    // Saving: the folder's answer copies the stems and says so; a folder that cannot be made leaves the error.
    clap::post_dialog_reply(h.jobs.inbox, "fnw_save", platform::path_to_utf8((dir / "kept")));
    rig.ui.frame(rig.draw);
    ASSERT_TRUE(h.jobs.status);
    EXPECT_EQ(h.jobs.status->text, "Saved the four stems to " + platform::path_to_utf8((dir / "kept")));
    EXPECT_FALSE(h.jobs.status->error);
    EXPECT_TRUE(std::filesystem::exists(dir / "kept" / std::filesystem::path(landed.files[1]).filename()));
    clap::post_dialog_reply(h.jobs.inbox, "fnw_save", platform::path_to_utf8((song / "inside")));
    rig.ui.frame(rig.draw);
    ASSERT_TRUE(h.jobs.status);
    EXPECT_TRUE(h.jobs.status->error);
    EXPECT_EQ(h.jobs.status->text.rfind("cannot make ", 0), 0u) << h.jobs.status->text;
    clap::post_dialog_reply(h.jobs.inbox, "fnw_save", std::nullopt);  // a cancelled dialog says nothing
    h.jobs.status.reset();
    rig.ui.frame(rig.draw);
    EXPECT_FALSE(h.jobs.status);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_DIR", std::nullopt);
    quelvor::platform::set_environment_variable("QUELVOR_FENLOWE_MODEL", std::nullopt);
}

TEST(FenlowePanel, EmptyAndSplittingViewsFollowTheLiveRecord) {
    MixerRig rig;
    auto& h = rig.h;
    fenlowe::StemSession bare;
    bare.id = "fnw_panel_unregistered";  // a panel only looks: no live record is made for it
    set_session(h, bare);
    EXPECT_TRUE(has_text(rig.ui.frame(rig.draw), "Record, then play the song"));
    EXPECT_FALSE(fenlowe::find_live_stem_session(bare.id));
    bare.id = "fnw_panel_empty";
    set_session(h, bare);
    const fenlowe::LiveRef live = fenlowe::live_stem_session(bare.id);
    live->engine_rate.store(48000.0);
    live->recorded_start.store(48000u * 12u);
    live->recorded_end.store(48000u * 87u + 100u);
    const float input = 0.4f;
    std::uint32_t bits;
    std::memcpy(&bits, &input, sizeof bits);
    live->input_peak.store(bits);
    rig.ui.frame(rig.draw);
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "1:15 recorded") && has_text(out, "0:12 to 1:27 of the song"));
    EXPECT_TRUE(has_text(out, "Vocals, drums, bass and everything else"));
    EXPECT_FALSE(has_text(out, "Drag all four"));
    EXPECT_GT(rig.memory.fenlowe->levels[4], 0.3f);  // the input peak, decaying
    EXPECT_LT(rig.memory.fenlowe->levels[4], 0.4f);
    wx::TextureStore store;
    store.apply(rig.ui.ctx().all_textures());
    const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fenlowe/golden/fenlowe_empty.png";
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0d0e10)), golden);
    EXPECT_TRUE(r.matches) << r.message;

    // Armed with the transport stopped.
    live->recording.store(1);
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Ready. Start playback in your DAW.") && has_text(out, "1:15 heard so far"));
    live->recording.store(0);

    // A running split: the stage in words, the percentage, and Cancel asks the job to stop.
    {
        std::lock_guard g(live->job_lock);
        live->splitting = true;
        live->stage = "getting the stem splitter";
        live->progress = 1.5;
    }
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Getting ready") && has_text(out, "100%"));
    live->cancel.store(0);
    // Body centre: (550, 338); Cancel spans cy + 97 .. cy + 127.
    rig.ui.click({550.0f, 338.0f + 112.0f}, rig.draw);
    EXPECT_EQ(live->cancel.load(), 1);
    {
        std::lock_guard g(live->job_lock);
        live->splitting = false;
        live->error = "that is longer than 15 minutes";
    }
    live->recorded_end.store(0);
    out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Record, then play the song") && has_text(out, "that is longer than 15 minutes"));
}

// A song dragged over the panel shows where it goes; not while a split runs,
// and not for a file that is no audio.
TEST(FenlowePanel, ASongDraggedOverThePanelShowsTheDropMark) {
    MixerRig rig;
    auto& h = rig.h;
    ASSERT_TRUE(h.ok());
    fenlowe::StemSession bare;
    bare.id = "fnw_panel_hover";
    set_session(h, bare);
    const fenlowe::LiveRef live = fenlowe::live_stem_session(bare.id);
    EXPECT_FALSE(has_text(rig.ui.frame(rig.draw), "Let go to split this song"));
    h.jobs.inbox.drag_hover = clap::DragHover{.files = true, .paths = {"/tmp/notes.txt"}};
    EXPECT_FALSE(has_text(rig.ui.frame(rig.draw), "Let go to split this song"));
    h.jobs.inbox.drag_hover->paths.push_back("/tmp/Late Train.wav");
    auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Let go to split this song"));
    const auto outline = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) {
        return s.kind == wx::Shape::Kind::rect && s.stroke.width == 2.0f && s.stroke.color == wx::Color::hex(0xF4F1EA);
    });
    ASSERT_NE(outline, out.shapes.end());
    EXPECT_FLOAT_EQ(outline->rect.min.x, 6.0f);  // the panel, 6 inside its edge
    {
        std::lock_guard g(live->job_lock);
        live->splitting = true;
    }
    EXPECT_FALSE(has_text(rig.ui.frame(rig.draw), "Let go to split this song"));
    {
        std::lock_guard g(live->job_lock);
        live->splitting = false;
    }
    EXPECT_TRUE(has_text(rig.ui.frame(rig.draw), "Let go to split this song"));
    h.jobs.inbox.drag_hover.reset();
    EXPECT_FALSE(has_text(rig.ui.frame(rig.draw), "Let go to split this song"));
}

TEST(FenlowePanel, GoldenWithFourStems) {
    MixerRig rig;
    auto& h = rig.h;
    const fenlowe::StemSession session = four_stems("fnw_panel_golden");
    set_session(h, session);
    const fenlowe::LiveRef live = fenlowe::live_stem_session(session.id);
    fenlowe::StemSet set;
    set.rate = 48000.0;
    set.frames = session.frames;
    for (std::size_t s = 0; s < 4; ++s) {
        set.envelopes[s].resize(10000);  // 100 s, one peak per 10 ms
        for (std::size_t k = 0; k < set.envelopes[s].size(); ++k) {
            const double t = static_cast<double>(k) / 100.0;
            const double beat = s == 1 ? std::exp(-8.0 * std::fmod(t, 0.5)) : 0.6 + 0.3 * std::sin(0.7 * t + static_cast<double>(s));
            const double song_shape = std::min(1.0, t / 8.0) * (t > 92.0 ? std::max(0.0, (100.0 - t) / 8.0) : 1.0);
            set.envelopes[s][k] = static_cast<float>(std::clamp(beat * song_shape * (s == 0 && t < 16.0 ? 0.05 : 1.0), 0.0, 1.0));
        }
    }
    (void)fenlowe::publish_stem_set(*live, std::move(set));
    live->song_position.store(48000u * 37u);
    const float peaks[4] = {0.5f, 0.8f, 0.6f, 0.3f};
    for (std::size_t s = 0; s < 4; ++s) {
        std::uint32_t bits;
        std::memcpy(&bits, &peaks[s], sizeof bits);
        live->stem_peaks[s].store(bits);
    }
    set_params(h.ctx(), {{"vocals_db", -6.5}, {"other_mute", 1.0}, {"bass_db", 3.0}});
    rig.ui.frame(rig.draw);
    const auto out = rig.ui.frame(rig.draw);
    EXPECT_TRUE(has_text(out, "Late Train  \u00b7  1:40, from the start of the song"));
    EXPECT_TRUE(has_text(out, "1:30") && has_text(out, "Make a kit in Quelvor \u203a"));
    wx::TextureStore store;
    store.apply(rig.ui.ctx().all_textures());
    const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/fenlowe/golden/fenlowe.png";
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, wx::Color::hex(0x0d0e10)), golden);
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
