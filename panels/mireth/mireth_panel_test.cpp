// The mix reference's panel against the real meters: readings, smoothing,
// Start over, the genre popup, dropped songs, and the drawing rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "builtin/builtin.h"
#include "dsp/mireth/meter.h"
#include "mireth/mireth_draw.h"
#include "mireth/mireth_panel.h"
#include "param/panel_jobs.h"
#include "reference/profile.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;
using testing::has_text;

// Meters that have heard a few seconds of a wide, slightly dark stereo noise.
std::shared_ptr<DelayBank> measured_taps(double seconds) {
    static BuiltinPtr engine;
    engine = create_builtin("mireth");
    engine->prepare(48000.0f, 512);
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.1f);
    std::vector<float> l(512), r(512);
    float lp_l = 0.0f, lp_r = 0.0f;
    ProcessContext pc;
    pc.playing = true;
    for (int b = 0; b < static_cast<int>(seconds * 48000.0 / 512.0); ++b) {
        for (std::size_t i = 0; i < 512; ++i) {
            const float c = noise(rng);
            lp_l += 0.2f * (c + 0.4f * noise(rng) - lp_l);
            lp_r += 0.2f * (c + 0.4f * noise(rng) - lp_r);
            l[i] = lp_l + 0.3f * c;
            r[i] = lp_r + 0.3f * c;
        }
        engine->process(l, r, pc);
        pc.position += 512;
    }
    return engine->taps();
}

TEST(MirethDraw, InterpolationTextsAndCurves) {
    const float one[1] = {4.0f};
    EXPECT_EQ(catmull_rom_at(one, 7.5f), 4.0f);
    EXPECT_EQ(catmull_rom_at({}, 1.0f), 0.0f);
    const float v[4] = {0.0f, 1.0f, 4.0f, 9.0f};
    EXPECT_FLOAT_EQ(catmull_rom_at(v, 2.0f), 4.0f);
    EXPECT_FLOAT_EQ(catmull_rom_at(v, -3.0f), 0.0f);
    EXPECT_FLOAT_EQ(catmull_rom_at(v, 9.0f), 9.0f);
    EXPECT_GT(catmull_rom_at(v, 1.5f), 1.0f);
    EXPECT_LT(catmull_rom_at(v, 1.5f), 4.0f);

    EXPECT_EQ(format_db_text(-120.0f), "\u2013");
    EXPECT_EQ(format_db_text(-99.5f), "\u2013");
    EXPECT_EQ(format_db_text(-99.0f), "\u221299.0");
    EXPECT_EQ(format_db_text(12.0f), "12.0");
    EXPECT_EQ(with_true_minus("-12 to -3"), "\u221212 to \u22123");

    reference::MixTarget all, hiphop, ref;
    all.name = "All genres";
    hiphop.name = "Hip-hop";
    ref.is_reference = true;
    EXPECT_EQ(tonal_target_label(&all), "middle half of all releases");
    EXPECT_EQ(tonal_target_label(&hiphop), "middle half of hip-hop releases");
    EXPECT_EQ(tonal_target_label(&ref), "the reference, \u00b1 a typical spread");
    EXPECT_EQ(tonal_target_label(nullptr), "");

    // A flat curve at 0 dB on a -30..0 plot lies on its top edge, 40 Hz to 16 kHz.
    std::vector<float> zeros(30, 0.0f);
    const auto pts = band_curve_points({2.0684319f, 28.0f, 90, 0, 90, {0, 0, 691, 100}, -30.0f, 0.0f, zeros, -30.0f, 0.0f});
    ASSERT_EQ(pts.size(), 90u);
    EXPECT_NEAR(pts.front().x, 691.0f * std::log(2.0f) / 6.9077554f, 0.05f);
    EXPECT_NEAR(pts.back().x, 691.0f * std::log(800.0f) / 6.9077554f, 0.1f);
    for (const auto& p : pts) EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(MirethPanel, ReadingSmoothingAndStartOver) {
    MirethPanelMemory m;
    auto taps = measured_taps(6.0);
    read_mireth_taps(*taps, m);
    EXPECT_TRUE(m.reading.enough());
    EXPECT_GT(m.reading.integrated, -40.0f);
    EXPECT_LT(m.reading.integrated, -5.0f);
    // The first smoothing copies the reading; a jump from silence lands at once.
    smooth_mireth_levels(m, 1.0 / 60.0);
    EXPECT_EQ(m.band_levels, m.reading.tone);
    EXPECT_FLOAT_EQ(m.shown_integrated, m.reading.integrated);
    m.shown_short_term = -20.0f;
    m.reading.short_term = -10.0f;
    smooth_mireth_levels(m, 1.0 / 60.0);
    EXPECT_NEAR(m.shown_short_term, -20.0f + 10.0f * (1.0f - std::exp(-(1.0f / 60.0f) / 0.12f)), 1e-4f);

    PanelHost h("mireth");
    ASSERT_TRUE(h.ok());
    h.ctx().taps = taps;
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    auto start = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "Start over"; });
    ASSERT_NE(start, out.shapes.end());
    const float before = taps->readout(mireth::slot_restart);
    for (int k = 1; k <= 3; ++k) {
        ui.click(start->rect.center(), draw);
        EXPECT_FLOAT_EQ(taps->readout(mireth::slot_restart), before + static_cast<float>(k * (k + 1) / 2));  // +1, +2, +3
    }
}

// The LOUDNESS card's readouts in drawing order: the integrated value, the true peak
// and its caption, then the short-term, momentary and range values.
struct LoudnessCard {
    wx::Shape integrated, peak, peak_caption, short_term, momentary, range;
};
LoudnessCard loudness_card(const wx::FrameOutput& out) {
    std::vector<wx::Shape> t;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text) t.push_back(s);
    const auto at = std::find_if(t.begin(), t.end(), [](const wx::Shape& s) { return s.text == "LOUDNESS"; });
    EXPECT_GE(std::distance(at, t.end()), 15);
    if (std::distance(at, t.end()) < 15) return {};
    EXPECT_EQ(at[5].text, "dBTP true peak");
    EXPECT_EQ(at[6].text, "SHORT-TERM");
    EXPECT_EQ(at[12].text, "RANGE");
    return {at[1], at[4], at[5], at[7], at[10], at[13]};
}

// A prepared engine that has played nothing leaves its taps at the record's zeros: the card
// shows what silence shows, not a full-scale mix in red. Played audio brings the numbers.
TEST(MirethPanel, NothingIsReadBeforeTheEngineHasPublished) {
    BuiltinPtr engine = create_builtin("mireth");
    engine->prepare(48000.0f, 512);
    PanelHost h("mireth");
    ASSERT_TRUE(h.ok());
    h.ctx().taps = engine->taps();
    ASSERT_EQ(h.ctx().taps->readout(mireth::slot_publications), 0.0f);
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    const std::string dash = "\u2013";
    auto expect_silent = [&](const char* when) {
        const LoudnessCard c = loudness_card(ui.frames(3, draw));
        EXPECT_EQ(c.integrated.text, dash) << when;
        EXPECT_EQ(c.integrated.fill, mcol::dim) << when;
        EXPECT_EQ(c.peak.text, dash) << when;
        EXPECT_EQ(c.peak.fill, mcol::bright) << when;
        EXPECT_EQ(c.peak_caption.fill, mcol::dim) << when;
        EXPECT_EQ(c.short_term.text, dash) << when;
        EXPECT_EQ(c.momentary.text, dash) << when;
        EXPECT_EQ(c.range.text, dash) << when;
        EXPECT_FALSE(memory.mireth->reading.true_peak > -100.0f) << when;
    };
    expect_silent("prepared");

    // A 1 kHz sine at -20 dBFS in both channels for a second.
    std::vector<float> l(512), r(512);
    ProcessContext pc;
    pc.playing = true;
    std::size_t n = 0;
    auto play = [&](int blocks, float amp) {
        for (int b = 0; b < blocks; ++b) {
            for (std::size_t i = 0; i < 512; ++i, ++n)
                l[i] = r[i] = amp * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / 48000.0));
            engine->process(l, r, pc);
            pc.position += 512;
        }
    };
    play(1, 0.0f);  // a silent block publishes silence
    expect_silent("one silent block");
    play(94, 0.1f);
    ASSERT_GT(h.ctx().taps->readout(mireth::slot_publications), 0.0f);
    const LoudnessCard c = loudness_card(ui.frames(3, draw));
    const MirethReading& rd = memory.mireth->reading;
    EXPECT_NEAR(rd.integrated, -20.0f, 1.0f);
    EXPECT_NEAR(rd.true_peak, -20.0f, 1.0f);
    EXPECT_EQ(c.integrated.text, format_db_text(memory.mireth->shown_integrated));
    EXPECT_EQ(c.integrated.fill, mcol::bright);
    EXPECT_EQ(c.peak.text, format_db_text(rd.true_peak));
    EXPECT_EQ(c.peak.fill, mcol::bright);
    EXPECT_EQ(c.short_term.text, format_db_text(memory.mireth->shown_short_term));
    EXPECT_EQ(c.momentary.text, format_db_text(memory.mireth->shown_momentary));
    EXPECT_NE(c.short_term.text, dash);
    EXPECT_NE(c.momentary.text, dash);
    EXPECT_EQ(c.range.text, dash) << "a second measured";

    // A rebuilt engine's fresh taps: the old engine's numbers are not kept.
    BuiltinPtr fresh = create_builtin("mireth");
    fresh->prepare(48000.0f, 512);
    h.ctx().taps = fresh->taps();
    expect_silent("fresh engine");
}

// The panel over measured meters, with one reference song in its state (not chosen yet).
struct OneReference {
    PanelHost h{"mireth"};
    std::shared_ptr<DelayBank> taps = measured_taps(1.0);
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui{{1200, 760}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    OneReference() {
        h.ctx().taps = taps;
        reference::Profile profile;
        profile.duration_s = 180.0;
        profile.integrated_lufs = -9.0;
        h.inst().state_text = reference::refs_state_text({{"/nowhere/song.wav", "Song", profile}});
        h.inst().state_revision++;
    }
};

// The A/B switch's current side is what the panel last asked for (slot 41), not the engine's
// fade: a click on "Hear my mix" while the reference is still fading in (or loading) is kept.
TEST(MirethPanel, TheSwitchSideIsTheOneAskedFor) {
    OneReference r;
    auto& [h, taps, memory, ui, draw] = r;
    set_param(h.ctx(), "reference", 1.0);
    auto out = ui.frames(2, draw);
    auto mix = testing::find_text(out, "Hear my mix");
    auto ref = testing::find_text(out, "Hear the reference");
    ASSERT_NE(mix, nullptr);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(taps->readout(mireth::slot_fade), 0.0f);
    ui.click(ref->rect.center(), draw);
    EXPECT_EQ(taps->readout(mireth::slot_listen), 1.0f);
    ui.click(mix->rect.center(), draw);
    EXPECT_EQ(taps->readout(mireth::slot_listen), 0.0f) << "the fade still at the mix side";
    // With the fade over on the reference side and the switch at the mix, the reference half asks again.
    taps->set_readout(mireth::slot_fade, 1.0f);
    ui.click(ref->rect.center(), draw);
    EXPECT_EQ(taps->readout(mireth::slot_listen), 1.0f);
}

// B flips from the side last asked for, repeats included; without a chosen reference it
// does nothing.
TEST(MirethPanel, TheBKeyFlipsTheSwitch) {
    OneReference r;
    auto& [h, taps, memory, ui, draw] = r;
    auto press_b = [&] {
        ui.key(wx::Key::b, true);
        ui.frame(draw);
        ui.key(wx::Key::b, false);
        ui.frame(draw);
    };
    ui.frames(2, draw);
    press_b();
    EXPECT_EQ(taps->readout(mireth::slot_listen), 0.0f) << "no reference chosen";

    set_param(h.ctx(), "reference", 1.0);
    ui.frames(2, draw);
    press_b();
    EXPECT_EQ(taps->readout(mireth::slot_listen), 1.0f);
    press_b();
    EXPECT_EQ(taps->readout(mireth::slot_listen), 0.0f);
    ui.key(wx::Key::b, true);
    ui.frame(draw);
    EXPECT_EQ(taps->readout(mireth::slot_listen), 1.0f);
    ui.key(wx::Key::b, true);  // held: the repeat flips again
    ui.frame(draw);
    EXPECT_EQ(taps->readout(mireth::slot_listen), 0.0f);
    ui.key(wx::Key::b, false);
    ui.frame(draw);
}

// B is the panel's key only while a reference is chosen; otherwise the host's.
TEST(MirethPanel, TheBKeyIsAskedForOnlyWithAReferenceChosen) {
    OneReference r;
    auto& [h, taps, memory, ui, draw] = r;
    EXPECT_TRUE(ui.frames(2, draw).wanted_keys.empty());
    set_param(h.ctx(), "reference", 1.0);
    const wx::WantedKeys asked = ui.frames(2, draw).wanted_keys;
    EXPECT_TRUE(asked.wants(wx::Key::b, {}));
    EXPECT_TRUE(asked.wants(wx::Key::b, {.shift = true}));
    EXPECT_FALSE(asked.wants(wx::Key::b, {.ctrl = true})) << "Ctrl+B is the host's shortcut";
    EXPECT_FALSE(asked.wants(wx::Key::b, {.super = true}));
    EXPECT_EQ(asked.any | asked.plain, std::uint64_t{1} << static_cast<unsigned>(wx::Key::b));
}

TEST(MirethPanel, GenrePopupAndDroppedSongs) {
    PanelHost h("mireth");
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) {
        receive_panel_replies(h.ctx());
        draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0);
    };
    set_param(h.ctx(), "reference", 2.0);
    auto out = ui.frame(draw);
    auto find = [&](const wx::FrameOutput& o, std::string_view t) {
        return std::find_if(o.shapes.begin(), o.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
    };
    // A new editor compares with Pop, the default genre.
    ASSERT_NE(find(out, "Pop"), out.shapes.end());
    const wx::Rect pop = find(out, "Pop")->rect;
    ui.click(pop.center(), draw);
    ui.frames(2, draw);
    // The list opens under the genre box (30 points high, its top 46 points under the panel's margin): its first row.
    ui.click({pop.min.x, pop.center().y + 15.0f + 6.0f + 8.0f}, draw);
    EXPECT_EQ(h.value_of("genre"), 0.0);
    EXPECT_EQ(h.value_of("reference"), 0.0);

    // Of two dropped files the audio one is added; the command's error becomes the status.
    h.jobs.inbox.dropped = clap::DroppedFiles{{"/nowhere/notes.txt", "/nowhere/Song.FLAC"}, 0.0};
    ui.frame(draw);
    EXPECT_TRUE(memory.mireth->measuring);
    EXPECT_FALSE(h.jobs.inbox.dropped.has_value());
    for (int i = 0; i < 300 && memory.mireth->measuring; ++i) {
        ui.frame(draw);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(memory.mireth->measuring);
    ASSERT_TRUE(h.jobs.status.has_value());
    EXPECT_TRUE(h.jobs.status->error);
}

// A second click on the genre box closes the list the first one opened: the
// panel then looks exactly as it did before the first.
TEST(MirethPanel, TwoClicksOnTheGenreBoxLeaveThePanelAsItWas) {
    PanelHost h("mireth");
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    auto picture = [&](const wx::FrameOutput& out) {
        wx::TextureStore store;
        store.apply(ui.ctx().all_textures());
        return wx::rasterise(out.draw, store, mcol::page).rgba;
    };
    auto out = ui.frames(2, draw);
    const auto pop = testing::find_text(out, "Pop");
    ASSERT_NE(pop, nullptr);
    ui.move(pop->rect.center());
    const auto before = picture(ui.frames(3, draw));
    // The list's rows are the toolkit's own: the picture shows whether it is open.
    ui.click(pop->rect.center(), draw);
    EXPECT_FALSE(picture(ui.frames(3, draw)) == before);
    ui.click(pop->rect.center(), draw);
    EXPECT_TRUE(picture(ui.frames(3, draw)) == before);
    // And a third click opens it again.
    ui.click(pop->rect.center(), draw);
    EXPECT_FALSE(picture(ui.frames(3, draw)) == before);
}

TEST(MirethPanel, FilesDraggedOverTheWindowShowTheDropOverlayLast) {
    PanelHost h("mireth");
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    const char* title = "Drop a song to compare with";
    const auto plain = ui.frame(draw);
    EXPECT_FALSE(has_text(plain, title));
    // The accent chip's label is semibold; the others regular.
    for (const wx::Shape& s : plain.shapes) {
        if (s.text == "Match it in Quelvor  \u2197") {
            EXPECT_EQ(s.font.weight, 600);
        }
        if (s.text == "+ Reference song") {
            EXPECT_EQ(s.font.weight, 400);
        }
    }
    EXPECT_TRUE(has_text(plain, "Match it in Quelvor  \u2197") && has_text(plain, "+ Reference song"));
    h.jobs.inbox.drag_hover = clap::DragHover{.files = true};
    const auto out = ui.frame(draw);
    const auto at = std::find_if(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == title; });
    ASSERT_NE(at, out.shapes.end());
    EXPECT_EQ(at->fill, wx::Color::hex(0xe4ebe8));
    const auto note = std::next(at);
    ASSERT_NE(note, out.shapes.end());
    EXPECT_EQ(note->text, "It is measured once and stays with this project. Its audio never reaches your mix.");
    // Drawn over everything of the panel: nothing follows but the frame's footer below it.
    for (auto later = std::next(note); later != out.shapes.end(); ++later)
        if (later->kind == wx::Shape::Kind::text) {
            EXPECT_GE(later->rect.min.y, 760.0f - 30.0f) << later->text;
        }
    EXPECT_NEAR(note->rect.center().y - at->rect.center().y, 24.0f, 0.5f);
    h.jobs.inbox.drag_hover->files = false;
    EXPECT_FALSE(has_text(ui.frame(draw), title));
}

TEST(MirethPanel, Golden) {
    PanelHost h("mireth");
    h.ctx().taps = measured_taps(8.0);
    PanelMemory memory = make_panel_memory("mireth");
    wx::Harness ui({1200, 760});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    auto out = ui.frame(draw);
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    const auto golden = std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/mireth/golden/mireth.png";
    auto r = wx::compare_golden(wx::rasterise(out.draw, store, mcol::page), golden);
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
