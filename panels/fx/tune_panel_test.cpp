// The pitch corrector's panel: its note map, texts, layout, pitch view and
// readout, and what clicks on the strip, dropdowns and chips write.
#include <gtest/gtest.h>

#include <cmath>

#include "catalogue/catalogue.h"
#include "dsp/tune/tune.h"
#include "fx/colour_test_support.h"
#include "fx/tune_panel.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::PanelHost;

// The tune panel of a real instance in a headless frame; the snapshot is
// refreshed from the parameters every frame, as the panel switch does.
struct TuneRig {
    wx::Harness ui;
    PanelHost host{"tune"};
    EffectPanelMemory memory;
    CommandContext command = make_command_context("tune", {}, std::nullopt);
    Rect rect;
    // The lambda holds `this`, so a rig must stay where it was built: a copy or a move would go on
    // drawing the old object.
    std::function<void(wx::Ui&)> draw;
    // The window may be taller than the panel, so that long lists open below their box.
    explicit TuneRig(float width = 900, float height = 562, float window = 0)
        : ui({width, std::max(height, window)}), rect{0, 0, width, height} {
        // Time and context are rebuilt for each frame while `memory` persists, so what the panel
        // keeps there carries over. The parameters are read back from the host, which is how the
        // values written by one click reach the next frame.
        draw = [this](wx::Ui& root) {
            host.ctx().time = root.time();
            for (const auto& p : find_builtin("tune")->params) command.params[std::string(p.key)] = host.value_of(p.key);
            EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
            draw_tune_panel(fx, root, rect, command);
        };
        ui.frame(draw);
    }
    // Centre of a note's cell. The strip, less two toggles and 12 for gaps, is cut into twelve
    // steps of `cw`, and the last 3 of each step are the gap to the next cell. This has to mirror
    // the panel's own arithmetic, or clicks land off the cell.
    wx::Vec2 cell_centre(int pc) const {
        const TuneLayout l = tune_layout(rect);
        const float cw = (l.R - 2 * l.toggle - 12 - l.L) / 12.0f;
        return {l.L + float(pc) * cw + (cw - 3) / 2, l.strip_row.centre_y()};
    }
    // The twelve stored note states in the order of `tune_note_keys`, C first, so they compare
    // directly with a note map.
    std::array<double, 12> notes() const {
        std::array<double, 12> v{};
        for (std::size_t i = 0; i < 12; ++i) v[i] = host.value_of(tune_note_keys[i]);
        return v;
    }
};

TEST(TunePanel, NoteMapsOfScalesAndCustom) {
    ParamValues none;
    // Root 7 is G, but the map stays indexed from C: G A B C D E F# sets entries 7, 9, 11, 0, 2, 4
    // and 6.
    const TuneNoteMap g_major = tune_note_map(7, 0, none);
    EXPECT_EQ(g_major, (TuneNoteMap{1, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}));
    EXPECT_EQ(tune_note_map(0, 2, none), (TuneNoteMap{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(tune_note_map(9, 9, none), (TuneNoteMap{1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0}));  // A minor pentatonic
    // Custom: missing keys count as on; values are rounded and clamped.
    ParamValues custom{{"note_c", 0.0}, {"note_d", 2.4}, {"note_e", 7.0}, {"note_f", -3.0}, {"note_g", 1.6}};
    // 2.4 and 1.6 both round to 2, 7.0 is clamped to 2 and -3.0 to 0. The seven notes without a
    // key read 1.
    EXPECT_EQ(tune_note_map(0, 13, custom), (TuneNoteMap{0, 1, 2, 1, 2, 0, 1, 2, 1, 1, 1, 1}));
    EXPECT_EQ(tune_note_map(0, 13, none), (TuneNoteMap{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(tune_note_next(1), 0);
    EXPECT_EQ(tune_note_next(0), 2);
    EXPECT_EQ(tune_note_next(2), 1);
}

TEST(TunePanel, ValueTexts) {
    struct Case {
        std::string (*fn)(double);
        double v;
        const char* text;
    };
    // The three hard tune formatters ignore their argument: 300 still reads "0 ms" and 0.2 still
    // reads "100 %", because those knobs show fixed values while hard tune is on.
    const Case cases[] = {
        {format_tune_speed, 0.04, "0 ms"},     {format_tune_speed, 20.0, "20.0 ms"}, {format_tune_speed, 120.0, "120 ms"},
        {format_tune_speed, 99.94, "99.9 ms"}, {format_tune_vibrato, 1.0, "keep"},   {format_tune_vibrato, 0.0, "flat"},
        {format_tune_vibrato, 0.5, "50 %"},    {format_hard_tune_speed, 300, "0 ms"}, {format_hard_tune_zero, 0.7, "0 %"},
        {format_hard_tune_amount, 0.2, "100 %"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.v), c.text) << c.v;
    EXPECT_EQ(tune_cents_text(20.0f), "+20 cents");
    EXPECT_EQ(tune_cents_text(0.4f), "in tune");
    EXPECT_EQ(tune_cents_text(-31.6f), "-32 cents");
    EXPECT_EQ(tune_correction_text(0.2f), "as sung");
    EXPECT_EQ(tune_correction_text(-45.0f), "moved -45");
    // The limits are inclusive and use the magnitude, so -10 is still in the first band, while
    // 25.5 has left the second.
    EXPECT_EQ(tune_cents_colour(9.0f), wx::Color::hex(0x58b98a));
    EXPECT_EQ(tune_cents_colour(-10.0f), wx::Color::hex(0x58b98a));
    EXPECT_EQ(tune_cents_colour(20.0f), wx::Color::hex(0xd8c24a));
    EXPECT_EQ(tune_cents_colour(25.5f), wx::Color::hex(0xe06a4a));
}

TEST(TunePanel, LayoutOfBothForms) {
    // 0.1 below the width of 780 at which the wide form starts; the two calls pin that limit from
    // both sides.
    const TuneLayout narrow = tune_layout({0, 0, 779.9f, 500});
    EXPECT_FALSE(narrow.wide);
    EXPECT_FLOAT_EQ(narrow.y4, 492 - 76);
    EXPECT_FLOAT_EQ(narrow.side.width(), 124);
    EXPECT_FLOAT_EQ(narrow.strip_row.bottom, narrow.y4 - 34);
    EXPECT_FLOAT_EQ(narrow.strip_row.height(), 30);
    const TuneLayout wide = tune_layout({0, 0, 780, 500});
    EXPECT_TRUE(wide.wide);
    // The wide form pads by 12 where the narrow one pads by 8, hence 488 here and 492 above.
    EXPECT_FLOAT_EQ(wide.y4, 488 - 132);
    EXPECT_FLOAT_EQ(wide.side.width(), 210);  // 0.26 x 756 is below the floor
    EXPECT_FLOAT_EQ(wide.graph.right, wide.side.left - 6);
    EXPECT_FLOAT_EQ(wide.graph.bottom, wide.y4 - 40 - 44);
    // 0.26 x 1376 would be 357.8, so this checks the ceiling of 300.
    EXPECT_FLOAT_EQ(tune_layout({0, 0, 1400, 500}).side.width(), 300);
}

TEST(TunePanel, PitchViewRangeAndTargetBars) {
    float centre = 0, span = 0;
    std::vector<float> none(10, 0.0f), sung(10, 0.0f), tuned(10, 0.0f);
    // Zeros mean unvoiced. With centre and span both still 0 the view is unset, so it is placed on
    // 60 + 7 = 67.
    tune_view_update(centre, span, none, none, 7, true, 0.016f);
    EXPECT_EQ(centre, 67.0f);
    EXPECT_EQ(span, 14.0f);
    // A new root must not move a view that is already set, so 67 stays although root 2 would give
    // 62.
    tune_view_update(centre, span, none, none, 2, true, 0.016f);  // no voice: holds still
    EXPECT_EQ(centre, 67.0f);
    sung[3] = 69.0f, tuned[3] = 69.2f, sung[4] = 50.0f;
    tune_view_update(centre, span, sung, tuned, 7, true, 0.1f);
    // The range covers both histories, 50 from sung to 69.2 from tuned: centre 59.6, span 19.2 + 5
    // = 24.2. With dt 0.1 the ease is 0.25, so the centre goes from 67 to 65.15 and the span from
    // 14 to 16.55.
    const float want_c = (50.0f + 69.2f) / 2, want_s = 69.2f - 50 + 5;
    EXPECT_NEAR(centre, 67 + 0.25f * (want_c - 67), 1e-4);
    EXPECT_NEAR(span, 14 + 0.25f * (want_s - 14), 1e-4);
    float c2 = 0, s2 = 0;
    tune_view_update(c2, s2, sung, tuned, 7, false, 0.1f);  // first voice: taken at once
    EXPECT_NEAR(c2, want_c, 1e-4);

    float c3 = 0, s3 = 0;
    std::vector<float> wild(10, 0.0f);
    // A huge value or a NaN must not reach the range, or the view would be lost for good, since
    // each frame eases from the last one. The single 64 left gives a span of 5, which is raised to
    // 14.
    wild[2] = 3e30f, wild[3] = std::nanf(""), wild[4] = 64.0f;
    tune_view_update(c3, s3, wild, none, 0, true, 0.1f);
    EXPECT_EQ(c3, 64.0f);  // only the believable value counts
    EXPECT_EQ(s3, 14.0f);

    // 69.008 joins the run because it is within 0.01 of its first value, 69. The 1 and the 0 are
    // not above 1, so they end a run and start none; 64.02 is 0.02 from 64 and gets a bar of its
    // own.
    const std::vector<float> target = {0, 69, 69.005f, 69.008f, 71, 71, 1, 0, 64, 64.02f};
    const auto bars = tune_target_bars(target);
    ASSERT_EQ(bars.size(), 4u);
    EXPECT_EQ(bars[0].first, 1u);
    EXPECT_EQ(bars[0].last, 3u);
    EXPECT_EQ(bars[1].first, 4u);
    EXPECT_EQ(bars[1].last, 5u);
    EXPECT_EQ(bars[2].first, 8u);
    EXPECT_EQ(bars[3].first, 9u);
}

TEST(TunePanel, ReadoutHoldsThenClears) {
    TuneReadout r;
    EXPECT_FALSE(tune_readout_step(r, {}, 0.016f));
    EXPECT_TRUE(tune_readout_step(r, {69.2f, 69.0f, -20.0f, true}, 0.016f));
    EXPECT_EQ(r.note, 69.0f);
    EXPECT_NEAR(r.cents, 20.0f, 1e-3);  // first voiced frame: no easing
    // The sung note is now 40 cents above the target. The ease is 14 x 0.05 = 0.7, so the readout
    // goes from 20 to 34.
    EXPECT_TRUE(tune_readout_step(r, {69.4f, 69.0f, -40.0f, true}, 0.05f));
    EXPECT_NEAR(r.cents, 20.0f + 0.7f * 20.0f, 1e-3);
    // 0.3 s without voice is still inside the 0.45 s hold; the 0.2 s of the next step brings it to
    // 0.5 s and clears it.
    EXPECT_TRUE(tune_readout_step(r, {}, 0.3f));
    EXPECT_EQ(r.note, 69.0f);  // frozen during the hold
    EXPECT_FALSE(tune_readout_step(r, {}, 0.2f));
    // Without a target the sung pitch rounds to the nearest note.
    TuneReadout q;
    tune_readout_step(q, {60.7f, 0.0f, 0.0f, true}, 0.016f);
    EXPECT_EQ(q.note, 61.0f);
}

TEST(TunePanel, NoteClicksWriteOneCustomScale) {
    TuneRig rig;
    // Following is switched off so that the panel works from the key and scale set here and not
    // from the project's.
    set_params(rig.host.ctx(), {{"follow_project", 0.0}, {"key", 7.0}, {"scale", 0.0}});
    rig.ui.frame(rig.draw);
    // The first click on a fixed scale has to write all twelve notes along with scale 13. Writing
    // only F# would leave the other notes at their stored states instead of G major's.
    rig.ui.click(rig.cell_centre(6), rig.draw);  // F#: on -> off
    EXPECT_EQ(rig.host.value_of("scale"), 13.0);
    EXPECT_EQ(rig.host.value_of("key"), 7.0);
    EXPECT_EQ(rig.host.value_of("follow_project"), 0.0);
    EXPECT_EQ(rig.notes(), (std::array<double, 12>{1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    rig.ui.click(rig.cell_centre(1), rig.draw);  // C#: off -> bypass
    EXPECT_EQ(rig.notes(), (std::array<double, 12>{1, 2, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1}));
    rig.ui.click(rig.cell_centre(1), rig.draw);  // bypass -> on
    EXPECT_EQ(rig.host.value_of("note_cs"), 1.0);
}

TEST(TunePanel, ScaleDropdownCustomKeepsTheShownNotes) {
    TuneRig rig(900, 562, 900);
    set_params(rig.host.ctx(), {{"follow_project", 0.0}, {"key", 2.0}, {"scale", 1.0}});  // D minor
    rig.ui.frame(rig.draw);
    const TuneLayout l = tune_layout(rig.rect);
    // One width unit of the controls row: its five boxes share what is left after four gaps of 5.
    const float u = (l.R - l.L - 20) / l.units;
    // 10 into the scale box, past the mode box (2 units), the key box (1.2 units) and a gap after
    // each.
    const float x = l.L + 2 * u + 5 + 1.2f * u + 5 + 10;
    auto out = rig.ui.click({x, l.controls_row.centre_y()}, rig.draw);
    rig.ui.frames(2, rig.draw);
    // The list starts 6 below the box in rows of 17; 13 rows down plus 8 is the middle of the
    // 14th.
    rig.ui.click({x, l.controls_row.bottom + 6 + 17 * 13 + 8}, rig.draw);  // the 14th row, "Custom"
    EXPECT_EQ(rig.host.value_of("scale"), 13.0);
    EXPECT_EQ(rig.host.value_of("key"), 2.0);
    EXPECT_EQ(rig.notes(), (std::array<double, 12>{1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1, 0}));
}

TEST(TunePanel, FollowingShowsTheProjectAndHardTuneGreys) {
    TuneRig rig;
    // The stored key and scale differ from the project's on purpose: "Major" can only show if
    // following overrides scale 4.
    set_params(rig.host.ctx(), {{"follow_project", 1.0}, {"key", 5.0}, {"scale", 4.0}});
    auto out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "Major"), nullptr);
    EXPECT_NE(find_text(out, "Follow project"), nullptr);
    EXPECT_NE(find_text(out, "HARD TUNE"), nullptr);
    EXPECT_NE(find_text(out, "no pitch"), nullptr);
    EXPECT_NE(find_text(out, "LIVE \u00b7 0.0 ms"), nullptr);
    EXPECT_NE(find_text(out, "-7s"), nullptr);
    // `speed_ms` is set to 120 so that its absence below proves the knob shows hard tune's value
    // and not the stored one.
    set_params(rig.host.ctx(), {{"hard_tune", 1.0}, {"speed_ms", 120.0}, {"mode", 1.0}});
    out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "100 %"), nullptr);
    EXPECT_EQ(find_text(out, "120 ms"), nullptr);
    EXPECT_NE(find_text(out, "MIX \u00b7 16.0 ms"), nullptr);
    // The follow chip turns following off.
    const TuneLayout l = tune_layout(rig.rect);
    const float u = (l.R - l.L - 20) / l.units;
    // Past the mode, key and scale boxes and three gaps, then 0.9 units into the follow chip.
    rig.ui.click({l.L + (2 + 1.2f + 2.6f) * u + 15 + 0.9f * u, l.controls_row.centre_y()}, rig.draw);
    EXPECT_EQ(rig.host.value_of("follow_project"), 0.0);
}

TEST(TunePanel, NarrowFormAndLiveTaps) {
    TuneRig rig(779, 480);
    auto taps = new_delay_bank(4, 1024);
    for (int i = 0; i < 200; ++i) {
        taps->push(0, 69.2f);
        taps->push(1, 69.0f);
        taps->push(2, 69.0f);
    }
    // The readout is fed apart from the histories: 69.2 sung against a target of 69.0 gives "+20
    // cents", and target 69 reads "A4".
    taps->set_readout(0, 69.2f);
    taps->set_readout(1, 69.0f);
    taps->set_readout(3, 1.0f);
    taps->set_readout(6, -20.0f);
    taps->set_readout(8, float(1u << 9));
    rig.memory.taps = taps;
    auto out = rig.ui.frame(rig.draw);
    EXPECT_NE(find_text(out, "HARD"), nullptr);
    EXPECT_NE(find_text(out, "Project key"), nullptr);
    EXPECT_EQ(find_text(out, "TOLERANCE"), nullptr);
    EXPECT_NE(find_text(out, "A4"), nullptr);
    EXPECT_NE(find_text(out, "+20 cents"), nullptr);
    EXPECT_NE(find_text(out, "moved -20"), nullptr);
    EXPECT_NE(find_text(out, "-3s"), nullptr);
    EXPECT_EQ(find_text(out, "-4s"), nullptr);
    // The voice stops: the readout holds 0.45 s, then reads "no pitch".
    taps->set_readout(3, 0.0f);
    taps->set_readout(0, 0.0f);
    // Ten frames have to end inside the hold and the thirty after them beyond it, so both counts
    // depend on the harness's frame time.
    out = rig.ui.frames(10, rig.draw);
    EXPECT_NE(find_text(out, "+20 cents"), nullptr);
    out = rig.ui.frames(30, rig.draw);
    EXPECT_NE(find_text(out, "no pitch"), nullptr);
}

}  // namespace
}  // namespace quelvor::panel
