// The vocoder's panel: its text and level rules, the tap reader, the three
// forms, picks written through the host, and the displays against a running engine.
#include "talvey/talvey_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "builtin/builtin.h"
#include "switch/panel_switch.h"
#include "test_support/frame_text.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;
using testing::has_text;
using testing::texts;


// A vocoder that has heard a sung, buzzy 196 Hz (G3) note for a while.
BuiltinPtr singing_vocoder(double seconds) {
    // The sample rate and the block of 512 given here must match the 48000 and 512 in the loops
    // below, or the tone would not sit at 196 Hz.
    BuiltinPtr engine = create_builtin("vocoder");
    engine->prepare(48000.0f, 512);
    std::vector<float> l(512), r(512);
    ProcessContext pc;
    pc.playing = true;
    double phase = 0.0;
    // Only whole blocks are played: 1.0 s gives 93.75, so 93 blocks, and 1.5 s gives 140.
    for (int b = 0; b < static_cast<int>(seconds * 48000.0 / 512.0); ++b) {
        for (std::size_t i = 0; i < 512; ++i) {
            float x = 0.0f;
            // Twelve harmonics, each at 1/h of the fundamental, give a saw-like tone with energy
            // up to 12 * 196 = 2352 Hz, so more than one voice band has something to show.
            for (int h = 1; h <= 12; ++h) x += std::sin(static_cast<float>(phase * h)) / static_cast<float>(h);
            // Both channels are filled afresh before each process call, so nothing the engine
            // leaves in them reaches the next block.
            l[i] = r[i] = 0.2f * x;
            // The phase runs on across block borders. Restarting it in each block would put a jump
            // every 512 samples and blur the pitch.
            phase += 2.0 * M_PI * 196.0 / 48000.0;
        }
        engine->process(l, r, pc);
        pc.position += 512;
    }
    return engine;
}

TEST(TalveyRules, TextsLevelsAndColours) {
    // A value that rounds to zero carries neither a minus nor a plus sign.
    EXPECT_EQ(talvey_formant_text(-0.04), "0.0 st");
    EXPECT_EQ(talvey_formant_text(0.06), "+0.1 st");
    EXPECT_EQ(talvey_formant_text(1.5), "+1.5 st");
    EXPECT_EQ(talvey_formant_text(-12.0), "-12.0 st");
    EXPECT_EQ(talvey_release_text(60.0), "60.0 ms");
    EXPECT_EQ(talvey_release_text(99.94), "99.9 ms");
    EXPECT_EQ(talvey_release_text(1250.4), "1250 ms");
    EXPECT_EQ(talvey_note_name(48), "C3");
    EXPECT_EQ(talvey_note_name(61), "C#4");
    // Below zero the octave needs floor division: -1 / 12 must give -1, hence octave -2, with B as
    // the twelfth name. Plain integer division would give 0 and the wrong octave.
    EXPECT_EQ(talvey_note_name(-1), "B-2");
    EXPECT_EQ(talvey_grid_label(200.0), "200");
    EXPECT_EQ(talvey_grid_label(1000.0), "1k");
    EXPECT_EQ(talvey_grid_label(10000.0), "10k");
    // Grid lines between 1.05 low and 0.95 high.
    struct Grid {
        double low, high;
        std::vector<double> shown;
    };
    // For 90 to 9000 the limits are 94.5 and 8550, so 100 shows and 10000 does not. For 500 to
    // 2000 they are 525 and 1900, which drops the lines lying exactly on both ends.
    for (const Grid& g : {Grid{90, 9000, {100, 200, 500, 1000, 2000, 5000}}, Grid{500, 2000, {1000}}}) {
        std::vector<double> shown;
        for (double hz : {100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0})
            if (talvey_grid_shows(hz, g.low, g.high)) shown.push_back(hz);
        EXPECT_EQ(shown, g.shown) << g.low;
    }
    // Zero has no logarithm, so silence has to come out as 0 rather than as minus infinity or NaN.
    EXPECT_EQ(talvey_level(0.0f), 0.0f);
    EXPECT_EQ(talvey_level(0.001f), 0.0f);
    EXPECT_EQ(talvey_level(1.0f), 1.0f);
    EXPECT_EQ(talvey_level(4.0f), 1.0f);
    // 0.0316 is -30 dB, halfway up the 60 dB range: (-30 + 60) / 60 = 0.5.
    EXPECT_NEAR(talvey_level(0.031622777f), 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(talvey_smoothed(1.0f, 0.0f, 14.0f / 60.0f), 1.0f - 14.0f / 60.0f);
    EXPECT_EQ(talvey_smoothed(0.2f, 0.9f, 0.1f), 0.9f);  // a rise shows at once
    EXPECT_EQ(talvey_band_colour(0.0f), wx::Color::hex(0x7b61f2));
    EXPECT_EQ(talvey_band_colour(3.0f), wx::Color::hex(0x6fe3cc));
    EXPECT_EQ(talvey_band_colour(1.0f), wx::Color::hex(0xd96ad8));
    // Colour stops sit at whole t, and channels round to the nearest step: red is (240 + 111) / 2
    // = 175.5, which becomes 176, or 0xb0.
    EXPECT_EQ(talvey_band_colour(2.5f), wx::Color::rgb(0xb0, 0xbf, 0xc0));  // halfway from #f09ab4 to #6fe3cc
}

TEST(TalveyRules, FrameValuesAndSentences) {
    PanelHost h("vocoder");
    ASSERT_TRUE(h.ok());
    struct Case {
        std::vector<std::pair<std::string, double>> params;
        std::string sentence;
    };
    // The empty list pins the defaults: harmony mode in C Major. The other rows use fractions and
    // out-of-range values on purpose: carrier 0.5 already counts as the sidechain, notes -3 reads
    // as mode 0, and key 11.6 stays on B.
    const Case cases[] = {
        {{}, "Chords from C Major that move only when the melody leaves them"},
        {{{"carrier", 0.5}}, "The sidechain input speaks the words"},
        {{{"notes", 0.0}, {"chord", 0.0}}, "One note on the sung melody"},
        {{{"notes", -3.0}, {"chord", 4.0}, {"key", 9.0}, {"scale", 1.0}}, "Sevenths on every sung note, from A Minor"},
        {{{"notes", 0.0}, {"chord", 3.0}}, "Triads on every sung note, from C Major"},
        {{{"notes", 1.0}, {"root", 60.4}}, "One held chord on C4"},
        {{{"notes", 2.0}}, "Plays the notes the host sends it"},
        {{{"key", 11.6}, {"scale", 12.0}}, "Chords from B Melodic minor that move only when the melody leaves them"},
    };
    for (const Case& c : cases) {
        // Each case gets its own host, because parameters set by one row would otherwise carry
        // into the next.
        PanelHost fresh("vocoder");
        set_params(fresh.ctx(), c.params);
        EXPECT_EQ(talvey_status_sentence(talvey_frame(fresh.inst())), c.sentence);
    }
    set_params(h.ctx(), {{"key", 11.6}, {"notes", -1.0}});
    const TalveyFrame f = talvey_frame(h.inst());
    // Key and mode are unsigned and pick names, so 11.6 must not become 12, and -1 must stop at 0
    // instead of wrapping to a huge number.
    EXPECT_EQ(f.key, 11u);
    EXPECT_EQ(f.notes_mode, 0u);
}

TEST(TalveyRules, TapBlocks) {
    TapRing ring(64);
    // The stale 7 shows that the reader replaces what the reused storage held and sets its size.
    std::vector<float> out{7.0f};
    read_tap_blocks(ring, 2, out);
    EXPECT_EQ(out, std::vector<float>(64, 0.0f));
    for (int i = 0; i < 40; ++i) ring.write(static_cast<float>(i + 1));  // one whole block and 8 of the next
    // After 40 writes the last block boundary is 32, so a window of 64 covers samples -32 to 31.
    // Its first half lies before the start and reads as zeros.
    read_tap_blocks(ring, 2, out);
    ASSERT_EQ(out.size(), 64u);
    EXPECT_EQ(out[31], 0.0f);   // before the first sample
    EXPECT_EQ(out[32], 1.0f);   // the newest whole block, oldest first
    EXPECT_EQ(out[63], 32.0f);  // samples past the block boundary are left out
    for (int i = 40; i < 100; ++i) ring.write(static_cast<float>(i + 1));
    // The window of 96 is longer than the ring of 64. Merely wrapping the index would put sample
    // 99, value 100, at out[35] where a zero belongs.
    read_tap_blocks(ring, 3, out);  // boundary 96: window 0..95, of which only 36.. is still held
    ASSERT_EQ(out.size(), 96u);
    EXPECT_EQ(out[35], 0.0f);
    EXPECT_EQ(out[36], 37.0f);
    EXPECT_EQ(out[95], 96.0f);
}

wx::FrameOutput frame_at(wx::Harness& ui, PanelHost& h, PanelMemory& m) {
    // The memory is passed by reference and outlives the frame, so falling levels and the held
    // note continue from one call to the next.
    return ui.frame([&](wx::Ui& root) { draw_panel_switch(root, m, h.ctx(), PanelColours{}, 0.0); });
}

TEST(TalveyPanel, FormsFollowTheSize) {
    struct Case {
        wx::Vec2 size;  // the panel is the area less the 22-point footer
        bool wide, extra_row;
    };
    // Less the footer, the heights are 600, 399 and 400. The wide form starts at a width of 780,
    // and its extra row at a panel height of 400; the narrow form lacks that row even at 600.
    for (const Case& c : {Case{{779, 622}, false, false}, Case{{780, 622}, true, true}, Case{{780, 421}, true, false},
                          Case{{780, 422}, true, true}}) {
        PanelHost h("vocoder");
        PanelMemory m = make_panel_memory("vocoder");
        wx::Harness ui(c.size);
        const auto out = frame_at(ui, h, m);
        EXPECT_TRUE(has_text(out, "TALVEY"));
        EXPECT_EQ(has_text(out, "FREEZE VOWEL"), c.wide) << c.size.x;
        // This relies on has_text matching a whole text, since "FREEZE VOWEL" must not count as
        // "FREEZE".
        EXPECT_EQ(has_text(out, "FREEZE"), !c.wide) << c.size.x;
        EXPECT_EQ(has_text(out, "NOTES IN KEY"), c.wide) << c.size.x;
        EXPECT_EQ(has_text(out, "SYNTH WAVE"), c.extra_row) << c.size.y;
        EXPECT_EQ(has_text(out, "BREATH"), c.extra_row) << c.size.y;
    }
}

TEST(TalveyPanel, CarrierAndNotesModesChangeTheRow) {
    PanelHost h("vocoder");
    PanelMemory m = make_panel_memory("vocoder");
    wx::Harness ui({1040, 640});
    set_params(h.ctx(), {{"carrier", 0.5}});
    auto out = frame_at(ui, h, m);
    EXPECT_TRUE(has_text(out, "The sidechain input speaks the words"));
    EXPECT_TRUE(has_text(out, "CARRIER INPUT, SHAPED"));
    EXPECT_TRUE(has_text(out, "NOTES"));
    EXPECT_FALSE(has_text(out, "Melody"));
    // Parameters persist in the host, so the carrier has to go back to 0 before the notes mode can
    // decide the row again.
    set_params(h.ctx(), {{"carrier", 0.0}, {"notes", 2.0}});
    out = frame_at(ui, h, m);
    EXPECT_TRUE(has_text(out, "Notes: from the host"));
    EXPECT_TRUE(has_text(out, "Open in Quelvor"));
    EXPECT_FALSE(has_text(out, "Triad"));
    set_params(h.ctx(), {{"notes", 1.0}, {"root", 60.4}});
    out = frame_at(ui, h, m);
    EXPECT_TRUE(has_text(out, "One held chord on C4"));
    EXPECT_TRUE(has_text(out, "Triad"));
    EXPECT_TRUE(has_text(out, "SYNTH, SHAPED"));
}

TEST(TalveyPanel, KeyPickWritesOneGestureOfThree) {
    PanelHost h("vocoder");
    PanelMemory m = make_panel_memory("vocoder");
    wx::Harness ui({1040, 640});
    // A scale other than the default shows that picking a key writes the current scale back
    // unchanged.
    set_params(h.ctx(), {{"scale", 3.0}});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, m, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    // Discards the events of the set_params above, so that the final comparison sees only those of
    // the pick.
    h.drain();
    // The key box shows "C"; the grid's cells show note names too, right of the display.
    const auto before = texts(out, "C");
    testing::FoundShape box;
    // The limit is 1040 - 16 - 164 = 860; of several matches left of it, the last is taken.
    for (const testing::FoundShape& s : before)
        if (s->rect.min.x < 1040 - 16 - 164) box = s;
    ASSERT_NE(box, nullptr);
    ui.click(box->rect.center(), draw);
    out = ui.frames(2, draw);
    // The list is a layer of its own (the last draw list); its rows are 17 points apart, the first 14 below its top.
    ASSERT_GT(out.draw.lists.size(), 1u);
    float list_top = 1e9f;
    // The smallest y of any vertex is the list's top edge. With no vertices the 1e9 remains and
    // the check below fails.
    for (const wx::Vertex& v : out.draw.lists.back().vertices) list_top = std::min(list_top, v.pos.y);
    ASSERT_LT(list_top, 600.0f) << "the key list opened";
    // Row 2, counted from C as 0, is D: its centre lies 14 + 34 = 48 points below the top.
    ui.click({box->rect.min.x + 4.0f, list_top + 14.0f + 17.0f * 2.0f}, draw);
    EXPECT_EQ(h.value_of("follow_project"), 0.0);
    EXPECT_EQ(h.value_of("key"), 2.0);
    EXPECT_EQ(h.value_of("scale"), 3.0);
    const auto events = h.drain();
    // The comparison is exact in order and number: each parameter's value stands between its own b
    // and e, and follow_project comes before key and scale.
    const std::vector<HostEvent> want = {
        {'b', h.id_of("follow_project"), 0}, {'v', h.id_of("follow_project"), 0.0}, {'e', h.id_of("follow_project"), 0},
        {'b', h.id_of("key"), 0},            {'v', h.id_of("key"), 2.0},            {'e', h.id_of("key"), 0},
        {'b', h.id_of("scale"), 0},          {'v', h.id_of("scale"), 3.0},          {'e', h.id_of("scale"), 0},
    };
    EXPECT_EQ(events, want);
}

TEST(TalveyPanel, OctaveChoiceOfTheTallForm) {
    PanelHost h("vocoder");
    PanelMemory m = make_panel_memory("vocoder");
    wx::Harness ui({1040, 640});
    set_params(h.ctx(), {{"octave", 2.4}});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, m, h.ctx(), PanelColours{}, 0.0); };
    auto out = ui.frame(draw);
    const auto minus_one = texts(out, "-1");
    // Exactly one match is required, or the click below could land on some other "-1".
    ASSERT_EQ(minus_one.size(), 1u);
    ui.click(minus_one[0]->rect.center(), draw);
    EXPECT_EQ(h.value_of("octave"), -1.0);
}

TEST(TalveyPanel, DisplaysFollowARunningEngine) {
    PanelHost h("vocoder");
    PanelMemory m = make_panel_memory("vocoder");
    m.talvey.key = "someone else";
    // Levels fall gradually, so an exact zero after one frame can only come from clearing the
    // record, not from decay.
    m.talvey.voice_levels.fill(0.7f);
    m.talvey.held_sung_note = 50.0f;
    m.talvey.sung_hold = 0.4f;
    wx::Harness ui({1040, 640});
    auto out = frame_at(ui, h, m);
    EXPECT_EQ(m.talvey.key, "plugin");
    EXPECT_EQ(m.talvey.voice_levels[0], 0.0f) << "a record of another instance starts over";
    EXPECT_FALSE(has_text(out, "SUNG"));

    BuiltinPtr engine = singing_vocoder(1.0);
    // The panel reads the engine's own taps, so the engine has to stay alive while frames are
    // drawn.
    h.ctx().taps = engine->taps();
    ASSERT_NE(h.ctx().taps, nullptr);
    out = frame_at(ui, h, m);
    EXPECT_TRUE(has_text(out, "SUNG"));
    EXPECT_TRUE(has_text(out, "G3")) << "the sung note";
    const std::uint32_t bands = static_cast<std::uint32_t>(h.ctx().taps->readout(0));
    ASSERT_GE(bands, 8u);
    float loudest = 0.0f;
    for (std::uint32_t i = 0; i < bands; ++i) loudest = std::max(loudest, m.talvey.voice_levels[i]);
    EXPECT_GT(loudest, 0.3f) << "the voice bands rose at once";
    // Readout 0 gives the band count; entries past it must stay untouched.
    for (std::uint32_t i = bands; i < 32; ++i) EXPECT_EQ(m.talvey.voice_levels[i], 0.0f);
    // The label is demanded only when readout 7 is above 0.5.
    EXPECT_TRUE(h.ctx().taps->readout(7) <= 0.5f || has_text(out, "GATE OPEN"));

    // The engine stops: the sung note stays half a second.
    h.ctx().taps->set_readout(1, 0.0f);
    ui.set_frame_step(0.1);
    // Four steps of 0.1 s leave about 0.1 s of the hold. The fifth frame lands on the limit, where
    // float rounding could go either way, so it goes unchecked and the sixth must be clear.
    for (int i = 0; i < 4; ++i) out = frame_at(ui, h, m);
    EXPECT_TRUE(has_text(out, "SUNG"));
    out = frame_at(ui, h, m);
    out = frame_at(ui, h, m);
    EXPECT_FALSE(has_text(out, "SUNG"));
}

TEST(TalveyPanel, Golden) {
    PanelHost h("vocoder");
    PanelMemory m = make_panel_memory("vocoder");
    BuiltinPtr engine = singing_vocoder(1.5);
    h.ctx().taps = engine->taps();
    wx::Harness ui({1040, 640});
    auto draw = [&](wx::Ui& root) { draw_panel_switch(root, m, h.ctx(), PanelColours{}, 0.0); };
    ui.frame(draw);
    // The second frame is compared, once the first has set up the memory. No audio runs between
    // them, so both read the same taps.
    const auto out = ui.frame(draw);
    const auto r = testing::compare_frame_golden(ui, out, "panels/talvey/golden/talvey.png", wx::Color::hex(0x070a12));
    EXPECT_TRUE(r.matches) << r.message;
}

}  // namespace
}  // namespace quelvor::panel
