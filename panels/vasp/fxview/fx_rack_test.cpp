// The effect rack page: layout, the chain it shows and edits, and goldens through the panel switch.
#include "vasp/fxview/fx_rack.h"

#include <gtest/gtest.h>

#include "param/panel_jobs.h"
#include "switch/panel_switch.h"
#include "test_support/effect_rig.h"
#include "test_support/panel_host.h"
#include "vasp/names/param_names.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

// Sizes stand on or next to the limits, so a changed comparison shows up: 1000 is wide and 999 is
// not, 1179 just misses the library, and a height of 379 is already compact.
TEST(VaspFxRack, LayoutFollowsThePageSize) {
    struct Case {
        wx::Vec2 size;
        bool compact, wide, library, editor;
        float output_width;  // 0: no column
    };
    // The output column is a fifth of the width held between 240 and 300: 1240 gives 248, while
    // 1179 would give 235.8 and is raised to 240. In the last case the strip ends at 74, the gap
    // at 84, and 143 - 84 = 59 falls one point short of an editor.
    const Case cases[] = {
        {{1240, 600}, false, true, true, true, 248},
        {{1179, 600}, false, true, false, true, 240},
        {{1000, 600}, false, true, false, true, 240},
        {{999, 600}, false, false, false, true, 0},
        {{1300, 379}, true, false, false, true, 0},
        {{1300, 143}, true, false, false, false, 0},  // under 60 points below the strip
    };
    for (const Case& c : cases) {
        const VaspRackLayout l = vasp_fx_rack_layout({{0, 0}, c.size});
        EXPECT_EQ(l.compact, c.compact) << c.size.x << "x" << c.size.y;
        EXPECT_EQ(l.wide, c.wide) << c.size.x;
        EXPECT_EQ(l.library, c.library) << c.size.x;
        EXPECT_EQ(l.editor.has_value(), c.editor) << c.size.x << "x" << c.size.y;
        EXPECT_EQ(l.output ? l.output->width() : 0.0f, c.output_width) << c.size.x;
        EXPECT_EQ(l.strip.height(), c.compact ? 74.0f : 132.0f);
    }
}

// Covers both ways a stored value stops applying: the effect is not in the chain, or -1 is asked
// for in a wide layout. With an empty chain there is nothing to fall back to, so no effect is
// open.
TEST(VaspFxRack, TheOpenEffectFallsBackWithoutBeingStored) {
    const std::vector<std::size_t> chain = {7, 8};
    EXPECT_EQ(vasp_fx_resolve_open(8, chain, false), 8);
    EXPECT_EQ(vasp_fx_resolve_open(2, chain, false), 7);  // not in the chain
    EXPECT_EQ(vasp_fx_resolve_open(-1, chain, false), -1);
    EXPECT_EQ(vasp_fx_resolve_open(-1, chain, true), 7);  // the output card has its own column
    EXPECT_EQ(vasp_fx_resolve_open(std::nullopt, {}, false), std::nullopt);
    EXPECT_EQ(vasp_fx_resolve_open(-1, {}, true), std::nullopt);
    EXPECT_EQ(vasp_fx_position_text(2, 3), "2 OF 3 IN THE CHAIN");
}

// Pins which rows become knobs and which become switches, with labels in table order. Distortion
// has 9 and 3; its first two rows are in neither list.
TEST(VaspFxRack, ControlsSplitIntoKnobsAndSwitches) {
    const VaspFxControls dist = vasp_fx_controls(0);
    EXPECT_EQ(dist.knobs.size(), 9u);
    std::vector<std::string> switches;
    for (std::size_t row : dist.switches) switches.push_back(vasp_param_label_upper(row));
    EXPECT_EQ(switches, (std::vector<std::string>{"TYPE", "QUALITY", "BANDS"}));
    EXPECT_EQ(vasp_fx_controls(14).knobs.size(), 1u);
    for (std::size_t fx : {2, 3, 4, 5, 8, 10}) EXPECT_TRUE(vasp_fx_controls(fx).switches.empty()) << fx;
}

// Runs the page without the surrounding panel: a host for the parameters, the panel memory and a
// headless window whose whole area is the rack.
struct RackRig {
    testing::PanelHost host{"vasp"};
    std::unique_ptr<VaspPanelMemory> m = new_vasp_panel_memory();
    CommandContext command;
    LiveModState live;
    wx::Harness h;
    wx::Rect area;
    explicit RackRig(wx::Vec2 size) : h(size), area{{0, 0}, size} { command.origin = "plugin"; }
    // The returned function captures the rig by pointer, so the rig must outlive it and must not
    // be moved.
    std::function<void(wx::Ui&)> draw() {
        return [this](wx::Ui& ui) {
            host.ctx().time = ui.time();
            draw_vasp_fx_rack(host.ctx(), ui, *m, live, area, command);
            // Cleared after the page is drawn, so the frame that sees the release still knows
            // which effect was being dragged and can complete the drop.
            if (!ui.any_button_down()) m->effect_drag.reset();
        };
    }
    // Derives the chain with the same functions and kept list as the page, so the tests compare
    // what the rack would show and not a copy stored elsewhere.
    std::vector<std::size_t> chain() {
        return vasp_fx_chain_units(vasp_fx_rack_order(host.inst()), host.inst(), m->fx_rack.kept);
    }
};

// Counts text shapes whose whole string matches, so a caption inside a longer sentence does not
// count.
int count_text(const wx::FrameOutput& out, std::string_view text) {
    int n = 0;
    for (const wx::Shape& s : out.shapes) n += s.kind == wx::Shape::Kind::text && s.text == text ? 1 : 0;
    return n;
}
bool shows(const wx::FrameOutput& out, std::string_view text) { return count_text(out, text) > 0; }

// The two widths lie on either side of the library limit of 1180, which also switches the hint:
// dragging is mentioned only where there is a shelf to drag from.
TEST(VaspFxRack, AnEmptyChainSaysHowToStart) {
    RackRig wide({1240, 600});
    ASSERT_TRUE(wide.host.ok());
    auto out = wide.h.frames(2, wide.draw());
    EXPECT_TRUE(shows(out, "No effects on this sound yet"));
    EXPECT_TRUE(shows(out, "Drag one in from the library, or press + Add effect"));
    EXPECT_TRUE(shows(out, "LIBRARY"));
    RackRig narrow({1179, 600});
    out = narrow.h.frames(2, narrow.draw());
    EXPECT_TRUE(shows(out, "Press + Add effect to start a chain"));
    EXPECT_FALSE(shows(out, "LIBRARY"));
}

// Delay and reverb are on beforehand, so the added effect has to come third. Clicks move down the
// shelf in steps of 4 and stop at the first one that makes the chain grow.
TEST(VaspFxRack, ALibraryClickAddsAtTheEndAndOpensIt) {
    RackRig rig({1240, 600});
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    set_param(rig.host.ctx(), "fx_reverb_on", 1.0);
    rig.h.frames(2, rig.draw());
    // The shelf starts at y 170 (strip 132, gap 10, card top 28); DRIVE's rows follow its heading,
    // then TONE, then MOVEMENT with Chorus first: 5 headings... find Chorus by scanning the shelf.
    for (float y = 190; y < 590 && rig.chain().size() == 2; y += 4) rig.h.click({100, y}, rig.draw());
    rig.h.frames(2, rig.draw());
    ASSERT_EQ(rig.chain().size(), 3u);
    const std::size_t added = rig.chain().back();
    EXPECT_EQ(rig.chain()[0], 7u);
    EXPECT_EQ(rig.chain()[1], 8u);
    EXPECT_EQ(added, 0u);  // Distortion heads the shelf
    EXPECT_EQ(rig.m->fx_rack.open, int(added));
    // Clicking it again only opens it: nothing is sent.
    rig.host.drain();
    for (float y = 190; y < 230; y += 4) rig.h.click({100, y}, rig.draw());
    // The drain before these clicks dropped the events of the add itself, so a position write
    // found here would come from the second round.
    for (const testing::HostEvent& e : rig.host.drain()) EXPECT_NE(e.id, rig.host.id_of("fx_dist_pos"));
}

// One drag adds an effect from the shelf, a second one takes an effect back out. Press, moves and
// release each get frames of their own, as the page reacts to changes between frames.
TEST(VaspFxRack, ALibraryEffectDraggedIntoTheStripJoinsWhereItLands) {
    RackRig rig({1240, 600});
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    rig.h.frames(2, rig.draw());
    // Distortion's shelf row: y 190 to 207; the delay card starts at x 56 of the strip.
    rig.h.move({100, 198});
    rig.h.frame(rig.draw());
    rig.h.press();
    rig.h.frame(rig.draw());
    for (int i = 1; i <= 6; ++i) {
        // Six steps take the pointer from (100, 198) to (64, 90), just inside the left edge of the
        // delay card, so Distortion is expected in front of it.
        rig.h.move({100.0f - 6.0f * float(i), 198.0f - 18.0f * float(i)});
        const auto out = rig.h.frame(rig.draw());
        if (i == 6) {
            EXPECT_TRUE(shows(out, "drop here"));
            EXPECT_TRUE(shows(out, "LIBRARY"));  // not in the chain: nothing to remove
        }
    }
    rig.h.release();
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain(), (std::vector<std::size_t>{0, 7}));
    EXPECT_EQ(rig.m->fx_rack.open, 0);
    // A chain effect dragged turns the shelf into the place to drop it out.
    rig.h.move({150, 90});
    // The number of draw lists without a drag is the baseline; the ghost should add exactly one.
    const std::size_t lists_before = rig.h.frame(rig.draw()).draw.lists.size();
    rig.h.press();
    rig.h.frame(rig.draw());
    rig.h.move({150, 300});
    rig.h.frame(rig.draw());
    // The shelf covers x 0 to 214 from y 142 down, so this point is well inside the removal
    // target.
    rig.h.move({100, 350});
    const wx::FrameOutput dragging = rig.h.frame(rig.draw());
    EXPECT_TRUE(shows(dragging, "DROP HERE TO REMOVE"));
    EXPECT_TRUE(shows(dragging, "RELEASE TO REMOVE"));
    // The ghost is painted on a layer of its own above the page (the shelf drawn after the strip cannot cover it).
    ASSERT_EQ(dragging.draw.lists.size(), lists_before + 1);
    const wx::DrawList& top = dragging.draw.lists.back();
    EXPECT_TRUE(std::any_of(top.vertices.begin(), top.vertices.end(),
                            [](const wx::Vertex& v) { return v.color == vasp_colour::body_hot.packed(); }))
        << "the ghost's body";
    rig.h.release();
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain(), std::vector<std::size_t>{7});
}

// Delay stays in the chain, which shows that just the open effect is removed.
TEST(VaspFxRack, RemoveOnTheEditorCardTakesTheOpenEffectOut) {
    RackRig rig({1240, 600});
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_delay_on", 1.0);
    set_param(rig.host.ctx(), "fx_reverb_on", 1.0);
    rig.m->fx_rack.open = 8;
    rig.h.frames(2, rig.draw());
    // Editor area: x 224 to 1240 - 258 = 982, top 142; Remove at (x1 - 88, y0 + 9)-(x1 - 12, y0 + 31).
    rig.h.click({982 - 50, 142 + 20}, rig.draw());
    rig.h.frames(2, rig.draw());
    EXPECT_EQ(rig.chain(), std::vector<std::size_t>{7});
    // The open effect is emptied rather than left at 8; the fallback then shows the first effect
    // still in the chain. Removal also switches the effect off in the sound.
    EXPECT_EQ(rig.m->fx_rack.open, std::nullopt);
    EXPECT_EQ(rig.host.value_of("fx_reverb_on"), 0.0);
}

// No effect is opened by hand: the compressor is alone in the chain, so the fallback opens it. In
// the other mode the handle's caption must go while the knob's stays.
TEST(VaspFxRack, TheThresholdHandleLeavesInMultibandMode) {
    RackRig rig({1240, 720});
    ASSERT_TRUE(rig.host.ok());
    set_param(rig.host.ctx(), "fx_comp_on", 1.0);
    // The knob's caption and the handle's.
    auto out = rig.h.frames(2, rig.draw());
    EXPECT_EQ(count_text(out, "THRESHOLD"), 2);
    set_param(rig.host.ctx(), "fx_comp_mode", 1.0);
    out = rig.h.frames(2, rig.draw());
    EXPECT_EQ(count_text(out, "THRESHOLD"), 1);
}

TEST(VaspFxRack, Goldens) {
    struct Case {
        const char* name;
        wx::Vec2 size;
        const char* preset;
    };
    // The sizes give three different layouts: 1240 by 720 with shelf and output column, 760 by 440
    // compact, and 1000 by 600 wide but without a shelf. The last one loads no preset, for the
    // empty chain.
    for (const Case& c : {Case{"vasp_fx_rack_wide", {1240, 720}, "Reese"},
                          Case{"vasp_fx_rack_compact", {760, 440}, "Reese"},
                          Case{"vasp_fx_rack_empty", {1000, 600}, nullptr}}) {
        auto load = [&](testing::PanelHost& h) {
            if (c.preset == nullptr) return;
            json::Value args{{"track", "plugin"}, {"preset", c.preset}};
            // A failed assertion here leaves the lambda only, so the picture is still rendered and
            // compared afterwards.
            ASSERT_FALSE(run_panel_command(h.ctx(), "synth_patch", args).is_error()) << c.preset;
        };
        // Puts fresh synth memory in place with the FX view chosen, so the whole panel is drawn
        // with the rack as its page.
        auto fx_view = [](PanelMemory& memory) {
            memory.vasp = new_vasp_panel_memory();
            memory.vasp->view = VaspView::fx;
        };
        const wx::GoldenResult r = testing::render_panel_golden("vasp", c.size, c.name, load, nullptr, fx_view);
        EXPECT_TRUE(r.matches) << c.name << ": " << r.message;
    }
}

}  // namespace
}  // namespace quelvor::panel
