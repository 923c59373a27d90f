/*
 * Tests the faceplate from the inside out: first the functions that compute colours, geometry and
 * weights, then single painters whose shapes are compared, then whole frames driven by a simulated
 * pointer in a test host. Frames bundles host, panel memory and window, and SpotFrames adds the
 * sound row and popup layers. The frame tests compute where to click from face_geometry and
 * constants repeated from the drawing code, so a layout change has to be made here too. Where a
 * live link is used without an engine, the test itself plays the engine's side. The end covers
 * golden pictures, picture decoding and a real audio thread.
 */
#include "pravolt/pravolt_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/vasp/presets/preset_text.h"
#include "files/utf8_path.h"
#include "pravolt/faceplate.h"
#include "switch/panel_switch.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"
#include "wx/raster.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// The two greys sit on either side of the brightness limit. 0x7f has luma 0.498 and keeps 55 %:
// 69.85 rounds to 70, which is 0x46. 0x80 has luma 0.502 and keeps 20 %: 25.6 rounds to 26, which
// is 0x1a.
TEST(Faceplate, PaletteFromTheLook) {
    const FacePalette p = face_palette(default_look());
    EXPECT_EQ(p.shade, wx::Color::hex(0x0f121e));
    EXPECT_EQ(p.dim, wx::Color::hex(0x9296a4));
    Theme grey;
    grey.deck = {0x7f, 0x7f, 0x7f};
    EXPECT_EQ(face_palette(grey).shade, wx::Color::hex(0x464646));
    grey.deck = {0x80, 0x80, 0x80};
    EXPECT_EQ(face_palette(grey).shade, wx::Color::hex(0x1a1a1a));
    // Three colours over eight pads: index 3 wraps to the first and index 7 to the second. The
    // cleared list then has to give the accent.
    Theme three;
    three.pads = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    const auto pads = face_palette(three).pads;
    EXPECT_EQ(pads[3], wx::Color::rgb(1, 1, 1));
    EXPECT_EQ(pads[7], wx::Color::rgb(2, 2, 2));
    three.pads.clear();
    EXPECT_EQ(face_palette(three).pads[5], wx::Color::hex(0x4fd8ff));
    // Brightening multiplies and then drops the fraction: 0x3a is 58, and 72.5 becomes 72; 82
    // gives 102.5 and becomes 102. Rounding would fail the last line.
    EXPECT_EQ(brightened(wx::Color::hex(0x404040), 1.25f), wx::Color::hex(0x505050));
    EXPECT_EQ(brightened(wx::Color::hex(0xc0c0c0), 1.25f), wx::Color::hex(0xf0f0f0));
    EXPECT_EQ(brightened(wx::Color::hex(0x000000), 1.25f), wx::Color::hex(0x000000));
    EXPECT_EQ(brightened(wx::Color::hex(0x3a3f52), 1.25f), wx::Color::rgb(72, 78, 102));
}

// Four areas reach the different limits. 1000 x 560 leaves 984 x 544 after the inset, a ratio of
// 1.81, so the faceplate fills it. At 1400 the width stops at 1.9 x 544 = 1033.6, and at 700 the
// height stops at 684 / 1.7 = 402.35.
TEST(Faceplate, GeometryHoldsItsAspect) {
    auto a = face_geometry({0, 0, 1000, 560});
    EXPECT_NEAR(a.face.width(), 984.0f, 1e-3f);
    EXPECT_NEAR(a.face.height(), 544.0f, 1e-3f);
    // The keys and their margin: 0.34 x (544 - 32) = 174.08, plus 16 below them.
    EXPECT_NEAR(a.face.bottom - a.keys_top, 190.08f, 1e-3f);
    auto b = face_geometry({0, 0, 1400, 560});
    EXPECT_NEAR(b.face.width(), 1033.6f, 1e-2f);
    EXPECT_NEAR(b.face.centre_x(), 700.0f, 1e-3f);
    auto c = face_geometry({0, 0, 700, 560});
    EXPECT_NEAR(c.face.height(), 402.35f, 0.1f);
    // Here the faceplate is 300 high, and 0.34 x 268 = 91.12 is raised to the minimum of 96; with
    // the margin of 16 that makes 112.
    auto d = face_geometry({0, 0, 540, 316});
    EXPECT_NEAR(d.face.bottom - d.keys_top, 112.0f, 1e-3f);
    // Columns: widths 0.17w, 0.37w, 0.14w, 0.32w with gaps of 22.
    const float w = a.right - a.left - 66.0f;
    EXPECT_NEAR(a.column_right[0] - a.column_left[0], 0.17f * w, 1e-3f);
    EXPECT_NEAR(a.column_right[3] - a.column_left[3], 0.32f * w, 1e-3f);
    auto pads = pad_squares(a);
    EXPECT_EQ(pads[0].top, pads[3].top);
    EXPECT_GT(pads[0].top, pads[4].top);  // pads 1-4 are the bottom row
}

// Climbs the order of looks one level at a time (default, saved, instance, pending) and then back
// down. A theme that cannot be read has to clear the earlier instance look, or "Mine" would still
// show instead of "Bone".
TEST(Faceplate, LookChoiceAndState) {
    PravoltPanelMemory m;
    EXPECT_EQ(frame_look(m), default_look());
    m.saved_look = std::optional<Theme>(builtin_looks()[2]);
    EXPECT_EQ(frame_look(m).name, "Bone");
    take_state(m, std::string(R"({"theme": {"name": "Mine"}})"));
    EXPECT_EQ(frame_look(m).name, "Mine");
    m.pending_look = builtin_looks()[5];
    EXPECT_EQ(frame_look(m).name, "Glacier");
    m.pending_look.reset();
    take_state(m, std::string(R"({"theme": "nonsense"})"));
    EXPECT_EQ(frame_look(m).name, "Bone");
    // An absent text still counts as a state: it is parsed to defaults with five sounds, so the
    // drawing code can rely on cached_state.
    take_state(m, std::nullopt);
    EXPECT_FALSE(m.instance_look.has_value());
    ASSERT_TRUE(m.cached_state.has_value());
    EXPECT_EQ(m.cached_state->sounds.size(), 5u);
    Theme wheels;
    // The capital letter makes the name unknown, and without taps an unknown layout means no
    // wheels.
    wheels.layout = "Wheels";
    EXPECT_FALSE(wheels_shown(wheels, nullptr));
    wheels.layout = "wheels";
    EXPECT_TRUE(wheels_shown(wheels, nullptr));
    auto taps = new_delay_bank(0, 0);
    // Tests both ends of the range: 2 is inside it, 3 is already outside.
    taps->set_readout(29, 2.0f);
    EXPECT_TRUE(wheels_shown(default_look(), taps.get()));
    taps->set_readout(29, 3.0f);
    EXPECT_FALSE(wheels_shown(default_look(), taps.get()));
}

// In the corner (1, 1) home is 0 while up and right are both 1, so dividing by the sum 2 leaves
// half for each.
TEST(Faceplate, MorphWeightsAndKnobDrags) {
    auto w = morph_weights(0.5f, 0.0f);
    EXPECT_FLOAT_EQ(w[0], 0.5f);
    EXPECT_FLOAT_EQ(w[2], 0.5f);
    w = morph_weights(1.0f, 1.0f);
    EXPECT_FLOAT_EQ(w[1], 0.5f);
    EXPECT_FLOAT_EQ(w[2], 0.5f);
    const BuiltinDescriptor& pv = *find_builtin("pravolt");
    auto row = [&](std::string_view k) -> const ParamDescriptor& {
        for (const auto& p : pv.params)
            if (p.key == k) return p;
        return pv.params[0];
    };
    // A drag over 190 points covers the whole range, and negative distances, which are upwards,
    // raise the value. 19 points move "drive" by 0.1, or by a fifth of that with the last argument
    // set. "tone" runs from -1 to 1, so the same drag moves it by 0.2, and 47.5 points down by
    // -0.5.
    EXPECT_NEAR(knob_drag_value(row("drive"), 0.5, -19.0f, false), 0.6, 1e-12);
    EXPECT_NEAR(knob_drag_value(row("drive"), 0.5, -19.0f, true), 0.52, 1e-12);
    EXPECT_NEAR(knob_drag_value(row("tone"), 0.0, -19.0f, false), 0.2, 1e-12);
    EXPECT_NEAR(knob_drag_value(row("tone"), 0.0, 47.5f, false), -0.5, 1e-12);
    // 200 points down would pass the end of the range, and the value stops exactly on it.
    EXPECT_EQ(knob_drag_value(row("tone"), 0.0, 200.0f, false), -1.0);
    EXPECT_NEAR(knob_drag_value(row("level"), 0.75, -10.0f, false), 0.8, 1e-12);
    const auto arc = faceplate_arc_points(0, 0, 10, 0.0f, 1.0f);
    EXPECT_EQ(arc.size(), 14u);
    EXPECT_FLOAT_EQ(arc.back().x, 10.0f * std::cos(1.0f));
}

// The wheel as drawn: well, rim outside it, body, ribs on the cylinder, the
// shading bands and the lights, at value 0 and at both ends.
TEST(FaceplateKeyCap, ShadowFaceGlossAndOutline) {
    const Rect r{20, 40, 120, 80};  // w 100, h 40
    const wx::Color face = wx::Color::rgb(100, 200, 0);
    const wx::Color light = wx::Color::hex(0x4fd8ff);
    struct Case {
        bool hovered, pressed;
        float level;
        wx::Color body;
        std::uint8_t outline_alpha;
    };
    // The outline's alpha is 255 x (0.35 + 0.65 x level): level 0 gives 89, 0.5 gives 172 and 1
    // gives 255. The last case feeds level 2 to show that it is limited. For the hovered body, 100
    // + 155 x 0.07 = 110.85 rounds to 111.
    const Case cases[] = {
        {false, false, 1.0f, face, 255},
        {true, false, 0.5f, wx::Color::rgb(111, 204, 18), 172},  // c + (255 - c) x 0.07
        {false, true, 0.0f, wx::Color::rgb(70, 140, 0), 89},      // c x 0.7; level 0 still outlined
        {true, true, 2.0f, wx::Color::rgb(70, 140, 0), 255},      // pressed wins; the level is clamped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hovered << c.pressed << c.level);
        wx::Harness h;
        // Copies: the shapes outlive nothing of the frame.
        const std::vector<wx::Shape> shapes = h.frame([&](wx::Ui& ui) {
            draw_faceplate_button(ui.painter(), face, r, c.hovered, c.pressed, light, c.level);
        }).shapes;
        // Shapes are listed in painting order, and the tests below rely on it: shadow, body,
        // gloss, outline. The count is asserted first because the next line indexes all four.
        ASSERT_EQ(shapes.size(), 4u);
        const wx::Shape shadow = shapes[0], body = shapes[1], gloss = shapes[2], outline = shapes[3];
        EXPECT_EQ(shadow.rect, (wx::Rect{{20, 41.5f}, {120, 81.5f}}));
        EXPECT_EQ(shadow.radii, wx::CornerRadii::same(6));
        EXPECT_EQ(shadow.fill, at_alpha(wx::Color::black(), 114));
        EXPECT_EQ(body.rect, to_wx(r));
        EXPECT_EQ(body.fill, c.body);
        // The gloss band: inset 3 at the sides, from 1 below the top down to the middle.
        ASSERT_EQ(gloss.kind, wx::Shape::Kind::mesh);
        ASSERT_EQ(gloss.points.size(), 4u);
        EXPECT_EQ(gloss.points[0], (wx::Vec2{23, 41}));
        EXPECT_EQ(gloss.points[1], (wx::Vec2{117, 41}));
        EXPECT_EQ(gloss.points[2], (wx::Vec2{117, 60}));
        EXPECT_EQ(gloss.points[3], (wx::Vec2{23, 60}));
        EXPECT_EQ(gloss.fill, at_alpha(wx::Color::white(), 17));
        EXPECT_EQ(outline.stroke.width, 1.5f);
        EXPECT_EQ(outline.stroke.color, at_alpha(light, c.outline_alpha));
    }
}

// The wheel is a cylinder seen from the side. A value turns it by 0.9 radian per unit, a rib at
// angle X lies at cy + sin(X) x h/2, and its width and strength shrink with cos(X). The two end
// values check that the ribs stay inside the wheel when it is turned.
TEST(FaceplateWheel, WellRimRibsShadingAndLightsWhereTheyBelong) {
    const Rect r{100, 100, 140, 300};  // cx 120, cy 200, h/2 = 100
    const WheelColours wc{wx::Color::hex(0x4fd8ff), wx::Color::hex(0x3a3f52), wx::Color::hex(0xe8eaf4)};
    for (float value : {0.0f, 1.0f, -1.0f}) {
        SCOPED_TRACE(value);
        wx::Harness h;
        const auto out = h.frame([&](wx::Ui& ui) {
            paint_wheel(ui.painter(), wc, r, value, {wx::Color::hex(0xff5fa8), 1.0f},
                        WheelLight{wx::Color::hex(0xb6f24a), 0.0f});
        });
        std::vector<const wx::Shape*> rects, lines, meshes, circles;
        for (const wx::Shape& s : out.shapes) {
            if (s.kind == wx::Shape::Kind::rect) rects.push_back(&s);
            if (s.kind == wx::Shape::Kind::line) lines.push_back(&s);
            if (s.kind == wx::Shape::Kind::mesh) meshes.push_back(&s);
            if (s.kind == wx::Shape::Kind::circle) circles.push_back(&s);
        }
        ASSERT_EQ(rects.size(), 3u);
        // Well: grown by 4, radius 8, black at 140.
        EXPECT_EQ(rects[0]->rect, (wx::Rect{{96, 96}, {144, 304}}));
        EXPECT_EQ(rects[0]->radii.nw, 8.0f);
        EXPECT_EQ(rects[0]->fill, at_alpha(wx::Color::black(), 140));
        // Rim: a 1.5-point stroke whose inner edge is the well's edge.
        EXPECT_EQ(rects[1]->rect, (wx::Rect{{94.5f, 94.5f}, {145.5f, 305.5f}}));
        EXPECT_EQ(rects[1]->stroke.width, 1.5f);
        EXPECT_EQ(rects[1]->stroke.color, at_alpha(wx::Color::hex(0x4fd8ff), 140));
        // Body: 0.4 x round(0.75 x body colour), radius 4, clipped to the wheel.
        EXPECT_EQ(rects[2]->rect, to_wx(r));
        EXPECT_EQ(rects[2]->radii.nw, 4.0f);
        // The first step rounds as well: 58 x 0.75 = 43.5 becomes 44, and 44 x 0.4 = 17.6 becomes
        // 18. Scaling by 0.3 in one go would give 17.
        EXPECT_EQ(rects[2]->fill, wx::Color::rgb(18, 19, 25));
        EXPECT_EQ(rects[2]->clip, to_wx(r));

        // Ribs: every i with |0.075 i - 0.9 value| < 1.45, the marker at i = 0.
        int expected_ribs = 0;
        // At value 0 the ribs from -19 to 19 qualify, which makes 39, as 19 x 0.075 = 1.425. At
        // value 1 they run from -7 to 31, again 39, so the range of 40 on either side leaves none
        // out.
        for (int i = -40; i <= 40; ++i) expected_ribs += std::fabs(0.075f * float(i) - 0.9f * value) < 1.45f;
        ASSERT_EQ(int(lines.size()), expected_ribs);
        // The angle is negated because y grows downwards: value 1 puts the marker at about 121.7,
        // near the top of the wheel.
        const float marker_y = 200.0f + std::sin(-0.9f * value) * 100.0f;
        const wx::Shape* marker = nullptr;
        for (const wx::Shape* l : lines) {
            EXPECT_EQ(l->points[0].x, 102.0f);
            EXPECT_EQ(l->points[1].x, 138.0f);
            EXPECT_GE(l->points[0].y, 100.0f - 1e-3f);
            EXPECT_LE(l->points[0].y, 300.0f + 1e-3f);
            // Position alone is not enough to pick the marker: it also has to be thicker than an
            // ordinary rib at that angle, since its full width is 3 and theirs 2.2.
            if (std::fabs(l->points[0].y - marker_y) < 1e-3f && l->stroke.width > 2.2f * std::cos(0.9f * value) + 0.01f)
                marker = l;
        }
        ASSERT_NE(marker, nullptr);
        EXPECT_NEAR(marker->stroke.width, std::max(std::cos(0.9f * value), 0.25f) * 3.0f, 1e-4f);
        // The cast drops the fraction: 255 at the middle, and at either end 255 x (0.65 x 0.6216 +
        // 0.35), which gives 192.
        const auto marker_alpha = static_cast<std::uint8_t>(255.0f * (0.65f * std::cos(0.9f * value) + 0.35f));
        EXPECT_EQ(marker->stroke.color, at_alpha(wx::Color::rgb(186, 229, 247), marker_alpha));
        if (value == 0.0f) {
            // The rib at i = 10 (X = 0.75 rad) lies below the middle, thinner and greyer.
            const float y10 = 200.0f + std::sin(0.75f) * 100.0f;
            const auto it = std::find_if(lines.begin(), lines.end(),
                                         [&](const wx::Shape* l) { return std::fabs(l->points[0].y - y10) < 1e-3f; });
            ASSERT_NE(it, lines.end());
            EXPECT_NEAR((*it)->stroke.width, std::cos(0.75f) * 2.2f, 1e-4f);
        }

        // Shading bands (0.55 x h/2 deep), then the first light's glow; the unlit second light has none.
        ASSERT_EQ(meshes.size(), 3u);
        EXPECT_EQ(meshes[0]->points[0], (wx::Vec2{100, 100}));
        EXPECT_EQ(meshes[0]->points[2], (wx::Vec2{140, 155}));
        EXPECT_EQ(meshes[1]->points[0], (wx::Vec2{100, 245}));
        EXPECT_EQ(meshes[1]->points[2], (wx::Vec2{140, 300}));
        EXPECT_EQ(meshes[2]->points[0], (wx::Vec2{120, 87}));
        EXPECT_NEAR((meshes[2]->points[1] - meshes[2]->points[0]).length(), 16.0f, 1e-3f);
        // Lights: 13 above and below, radius 3.5; lit in full, unlit at a quarter of the way from dim.
        ASSERT_EQ(circles.size(), 2u);
        EXPECT_EQ(circles[0]->points[0], (wx::Vec2{120, 87}));
        EXPECT_EQ(circles[0]->radius, 3.5f);
        EXPECT_EQ(circles[0]->fill, wx::Color::hex(0xff5fa8));
        EXPECT_EQ(circles[1]->points[0], (wx::Vec2{120, 313}));
        EXPECT_EQ(circles[1]->fill, wx::Color::rgb(100, 133, 41));
    }
}

// Fifteen white and ten black keys make two octaves and the closing C. Each octave has seven
// whites and five blacks, so white 7 and black 5 open the second octave with notes 60 and 61.
TEST(Faceplate, KeysHitTest) {
    const FaceGeometry g = face_geometry({0, 0, 960, 540});
    const KeyLayout k = key_layout(g);
    ASSERT_EQ(k.whites.size(), 15u);
    ASSERT_EQ(k.blacks.size(), 10u);
    const auto& c4 = k.whites[7];
    EXPECT_EQ(c4.note, 60);
    // White keys are probed near the bottom, below the black ones, and the black key near its top,
    // where it lies over the whites and has to win.
    EXPECT_EQ(key_at(k, {c4.rect.centre_x(), c4.rect.bottom - 2}), 60);
    const auto& cs = k.blacks[5];
    EXPECT_EQ(cs.note, 61);
    EXPECT_EQ(key_at(k, {cs.rect.centre_x(), cs.rect.top + 2}), 61);
    // The gap between two white keys: the left one at the exact middle.
    EXPECT_EQ(key_at(k, {c4.rect.right + 1.0f, c4.rect.bottom - 2}), 60);
    EXPECT_EQ(key_at(k, {c4.rect.right + 1.5f, c4.rect.bottom - 2}), 62);
    EXPECT_FALSE(key_at(k, {c4.rect.centre_x(), k.area.top - 1}).has_value());
}

// One faceplate with its host, memory and window. `draw` captures `this`, so a Frames must stay
// where it was built: a copy's `draw` would still draw the original.
struct Frames {
    PanelHost h{"pravolt"};
    PanelMemory memory = make_panel_memory("pravolt");
    wx::Harness ui{{960, 562}};
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        draw_panel_switch(root, memory, h.ctx(), PanelColours{}, 0.0);
    };
    // Draws one frame and closes open gestures once no button is down. While a button is held the
    // gesture stays open, so a drag over many steps reaches the host as a single one.
    wx::FrameOutput step() {
        auto out = ui.frame(draw);
        if (!out.any_button_down) end_open_gestures(h.ctx());
        return out;
    }
    // The first frame lets the control under the pointer become hovered. Press and release then
    // arrive together in the second, and the third lets the panel react to what the click changed.
    // Tests that need the button held call press and release themselves.
    void click(wx::Vec2 p) {
        ui.move(p);
        step();
        ui.press();
        ui.release();
        step();
        step();
    }
};

// The window is 562 points high, but the faceplate is laid out in its top 540. Positions taken
// from this geometry can be used as pointer positions directly.
FaceGeometry default_geometry() { return face_geometry({0, 0, 960, 540}); }

// HOLD sits in the strip of the first column. The host has to see exactly begin, value, end, in
// that order: a value outside a gesture, or a second one, would fail the comparison.
TEST(FaceplateFrames, HoldToggles) {
    Frames f;
    const FaceGeometry g = default_geometry();
    f.step();
    f.click({(g.left + g.column_right[0]) / 2.0f, (g.strip_top + g.strip_bottom) / 2.0f});
    EXPECT_EQ(f.h.value_of("hold"), 1.0);
    const auto id = f.h.id_of("hold");
    EXPECT_EQ(f.h.drain(), (std::vector<HostEvent>{{'b', id, 0}, {'v', id, 1}, {'e', id, 0}}));
}

TEST(FaceplateFrames, KnobDragAndDoubleClickReset) {
    Frames f;
    const FaceGeometry g = default_geometry();
    // The knobs stand four to a row in two rows, and "drive" is the second of the first row, hence
    // 1.5 cell widths. The 9 points upwards aim at the knob itself within its cell.
    const float cw = (g.right - g.column_left[3]) / 4.0f, rh = (g.content_bottom - g.content_top) / 2.0f;
    const wx::Vec2 drive{g.column_left[3] + cw * 1.5f, g.content_top + rh / 2.0f - 9.0f};
    f.step();
    f.ui.move(drive);
    f.step();
    f.ui.press();
    f.step();
    // Moves in five steps with time passing between them, as a hand would, so the test also shows
    // that several frames of dragging remain one gesture.
    for (int i = 1; i <= 5; ++i) {
        f.ui.move({drive.x, drive.y - 10.0f * i});
        f.ui.advance(0.05);
        f.step();
    }
    f.ui.release();
    f.step();
    f.step();
    // 50 / 190 is 0.263, yet the expected value is 0.26 to within 1e-9: the drag lands on steps of
    // a hundredth.
    EXPECT_NEAR(f.h.value_of("drive"), 0.26, 1e-9);  // 50 points of 190 from 0
    const auto id = f.h.id_of("drive");
    auto events = f.h.drain();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (HostEvent{'b', id, 0}));
    EXPECT_EQ(events.back(), (HostEvent{'e', id, 0}));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const HostEvent& e) { return e.kind == 'b'; }), 1);
    // Double-click: the default at once, as one gesture.
    f.ui.advance(1.0);
    f.ui.move(drive);
    f.step();
    // Each press and release gets its own frame, and no time is advanced in between, so that the
    // pair is taken as a double click.
    for (int i = 0; i < 2; ++i) {
        f.ui.press();
        f.step();
        f.ui.release();
        f.step();
    }
    f.step();
    EXPECT_EQ(f.h.value_of("drive"), 0.0);
    const auto reset = f.h.drain();
    ASSERT_FALSE(reset.empty());
    EXPECT_EQ(reset.back(), (HostEvent{'e', id, 0}));
}

// The steps wrap round: after "Cabinet", the last scene, comes "Night Drive", the first. A name
// that is not found starts from outside the list, so forwards gives the first scene and backwards
// the last. "dust" in small letters is such a name, and a step of 0 gives nothing.
TEST(Faceplate, SceneSteps) {
    EXPECT_EQ(pravolt_scenes()[*next_scene("Dust", 1)].name, "Wide Screen");
    EXPECT_EQ(pravolt_scenes()[*next_scene("Dust", -3)].name, "Deep End");
    EXPECT_EQ(pravolt_scenes()[*next_scene("Cabinet", 1)].name, "Night Drive");
    EXPECT_EQ(pravolt_scenes()[*next_scene("", 1)].name, "Night Drive");
    EXPECT_EQ(pravolt_scenes()[*next_scene("", -1)].name, "Cabinet");
    EXPECT_EQ(pravolt_scenes()[*next_scene("dust", 1)].name, "Night Drive");
    EXPECT_FALSE(next_scene("Dust", 0).has_value());
    EXPECT_EQ(pad_label(2, 100, 1), "1 BEAT");
    EXPECT_EQ(pad_label(2, 100, 6), "6 BEATS");
    EXPECT_EQ(pad_label(2, 100, 4), "1 BAR");
    EXPECT_EQ(pad_label(2, 100, 8), "2 BARS");
    EXPECT_EQ(pad_label(2, 100, 0), "");
    // The same state twice: only the length, still 0 or already set, tells a running recording
    // from one that is closing.
    EXPECT_EQ(pad_label(1, 0, 0), "REC");
    EXPECT_EQ(pad_label(1, 10, 0), "CLOSING");
}

TEST(FaceplateFrames, StepButtonWalksTheScenes) {
    Frames f;
    const FaceGeometry g = default_geometry();
    f.step();
    const std::string before = parse_pravolt_state(f.h.inst().state_text).scene;
    // The row below the dial holds two buttons of equal width with 8 points between them. The
    // click goes to the middle of the right one, which steps forwards.
    const float sw = (g.column_right[2] - g.column_left[2] - 8.0f) / 2.0f;
    f.click({g.column_left[2] + sw + 8.0f + sw / 2.0f, g.content_bottom - 12.0f});
    const std::string after = parse_pravolt_state(f.h.inst().state_text).scene;
    // The expected scene is derived from the one found before the click, so the test does not
    // depend on which scene a new instance starts with.
    EXPECT_EQ(pravolt_scenes()[*next_scene(before, 1)].name, after);
    f.step();
    f.step();
    EXPECT_EQ(f.memory.pravolt->cached_state->scene, after);  // read back from the new state text
}

// A slot holds 1 + note for a note-on and 128 more for a note-off, so 0 can mean empty. Sliding
// from C to D with the button held has to end note 60 (61, 189) before the release ends note 62
// (63, 191).
TEST(FaceplateFrames, KeysPlayThroughTheLiveLink) {
    Frames f;
    auto taps = new_delay_bank(0, 0);
    auto link = create_live_link(48000.0f, taps);
    f.h.ctx().taps = taps;
    const KeyLayout k = key_layout(default_geometry());
    const auto& c4 = k.whites[7];
    const auto& d4 = k.whites[8];
    f.step();
    f.ui.move({c4.rect.centre_x(), c4.rect.bottom - 5});
    f.step();
    f.ui.press();
    f.step();
    f.ui.move({d4.rect.centre_x(), d4.rect.bottom - 5});
    f.step();
    f.ui.release();
    f.step();
    // No engine runs here, so nothing empties the slots and the whole sequence can still be read
    // afterwards in the order it was sent.
    std::vector<std::uint32_t> slots;
    for (auto& s : link->key_slots) slots.push_back(s.load());
    EXPECT_EQ(slots, (std::vector<std::uint32_t>{61, 189, 63, 191, 0, 0, 0, 0}));
}

// Follows a look through its three stages: the pick makes it pending, the text sent to the engine
// contains it, and closing the editor leaves it as the instance look without a change on screen.
TEST(FaceplateFrames, LookEditorPicksALookAndSendsIt) {
    Frames f;
    const FaceGeometry g = default_geometry();
    f.step();
    f.click({(g.column_left[2] + g.column_right[2]) / 2.0f, (g.strip_top + g.strip_bottom) / 2.0f});
    ASSERT_TRUE(f.memory.pravolt->look_editor_open);
    auto out = f.step();
    // The knob captions must be gone, because the editor is drawn in place of the knobs.
    EXPECT_FALSE(std::any_of(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "TONE"; }));
    const float left = g.column_left[3] + 12.0f, top = g.content_top + 12.0f;
    f.click({left + 88.0f + 42.0f, top + 13.0f});  // the second swatch, "Redline"
    f.step();
    const PravoltState state = parse_pravolt_state(f.h.inst().state_text);
    ASSERT_TRUE(state.theme.has_value());
    EXPECT_EQ(look_from_value(json::Value::parse(json::write(*state.theme)))->name, "Redline");
    EXPECT_EQ(frame_look(*f.memory.pravolt).name, "Redline");
    // Closing the editor hands the pending look over as the instance look.
    f.click({(g.column_left[2] + g.column_right[2]) / 2.0f, (g.strip_top + g.strip_bottom) / 2.0f});
    EXPECT_FALSE(f.memory.pravolt->look_editor_open);
    EXPECT_FALSE(f.memory.pravolt->pending_look.has_value());
    EXPECT_EQ(frame_look(*f.memory.pravolt).name, "Redline");
}

// The plug-in state the host stores, through the state extension.
std::string saved_plugin_state(PanelHost& h) {
    // The stream's ctx points at the struct itself, so `out` must not move while the plug-in
    // writes. Each call takes all bytes offered and returns their number, so the plug-in never has
    // to retry a partial write.
    struct Out {
        std::string bytes;
        clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buf, std::uint64_t size) -> std::int64_t {
                                  static_cast<Out*>(s->ctx)->bytes.append(static_cast<const char*>(buf), size);
                                  return static_cast<std::int64_t>(size);
                              }};
    } out;
    EXPECT_TRUE(clap::state_extension()->save(&h.inst().plugin, &out.stream));
    return out.bytes;
}

bool load_plugin_state(PanelHost& h, const std::string& bytes) {
    struct In {
        std::string bytes;
        std::size_t pos = 0;
        // Hands out at most what is left and returns that count. At the end this is 0, which the
        // CLAP stream interface defines as the end of the data.
        clap_istream_t stream{this, [](const clap_istream_t* s, void* buf, std::uint64_t size) -> std::int64_t {
                                  auto* self = static_cast<In*>(s->ctx);
                                  const std::size_t n = std::min<std::size_t>(size, self->bytes.size() - self->pos);
                                  std::memcpy(buf, self->bytes.data() + self->pos, n);
                                  self->pos += n;
                                  return static_cast<std::int64_t>(n);
                              }};
    } in{bytes};
    return clap::state_extension()->load(&h.inst().plugin, &in.stream);
}

// The look's keys in the built-in state text inside a stored plug-in state.
std::vector<std::string> stored_look_keys(const std::string& plugin_state) {
    // The plug-in state is JSON whose "state" member is a string that holds JSON again, hence the
    // second parse. A failure at either level gives an empty list, which then fails the comparison
    // with the expected keys.
    std::vector<std::string> keys;
    auto doc = json::parse_record(plugin_state);
    const json::Record* text = doc ? json::member(*doc, "state") : nullptr;
    auto state = text && text->is_string() ? json::parse_record(text->get<std::string>()) : Result<json::Record>(fail("none"));
    const json::Record* theme = state ? json::member(*state, "theme") : nullptr;
    if (theme != nullptr && theme->is_object())
        for (const auto& [key, value] : theme->items()) keys.push_back(key);
    return keys;
}

// The look the editor sends reaches the host's bytes with its keys in field
// order, and loads again from them; a state whose look has its keys in
// another order (as older builds wrote it) loads as well and is saved again
// in field order, with a key this build does not know after them.
TEST(FaceplateFrames, TheStoredLookKeepsItsFieldOrderAndLoadsAgain) {
    const std::vector<std::string> field_order = {"name",   "deck",   "ink",    "knob",   "stick",
                                                  "accent", "pads",   "keys",   "sharps", "sounds",
                                                  "layout", "plate",  "plate_fade", "knob_style"};
    Frames f;
    const FaceGeometry g = default_geometry();
    f.step();
    f.click({(g.column_left[2] + g.column_right[2]) / 2.0f, (g.strip_top + g.strip_bottom) / 2.0f});
    ASSERT_TRUE(f.memory.pravolt->look_editor_open);
    f.step();
    const float left = g.column_left[3] + 12.0f, top = g.content_top + 12.0f;
    f.click({left + 88.0f + 42.0f, top + 13.0f});  // the second swatch, "Redline"
    f.step();
    const std::string bytes = saved_plugin_state(f.h);
    EXPECT_EQ(stored_look_keys(bytes), field_order) << bytes;

    std::string reversed = bytes;
    {
        // Builds the same look with its keys backwards and one unknown key in front. Only the
        // order and that key differ from the saved bytes, so both versions have to load to the
        // same look.
        auto doc = *json::parse_record(bytes);
        auto state = *json::parse_record(doc["state"].get<std::string>());
        json::Record theme = json::Record::object();
        theme["grain"] = "fine";
        for (auto key = field_order.rbegin(); key != field_order.rend(); ++key) theme[*key] = state["theme"][*key];
        state["theme"] = theme;
        doc["state"] = json::write(state);
        reversed = json::write(doc);
    }
    // Checks the constructed input itself: if the JSON type sorted its keys, the reversed case
    // would prove nothing.
    std::vector<std::string> reversed_order = {"grain"};
    reversed_order.insert(reversed_order.end(), field_order.rbegin(), field_order.rend());
    ASSERT_EQ(stored_look_keys(reversed), reversed_order);
    std::vector<std::string> kept_order = field_order;
    kept_order.push_back("grain");
    // Each stored form goes into a new instance. The unknown "grain" moves from the front to the
    // end on saving, while the known keys return to field order.
    for (const auto& [stored, saved_order] : {std::pair{bytes, field_order}, std::pair{reversed, kept_order}}) {
        Frames again;
        ASSERT_TRUE(load_plugin_state(again.h, stored));
        again.step();
        EXPECT_EQ(frame_look(*again.memory.pravolt), builtin_looks()[1]);
        // Saved again with nothing changed.
        EXPECT_EQ(stored_look_keys(saved_plugin_state(again.h)), saved_order);
    }
}

// A colour swatch's first click opens its channel sliders, the next closes them.
TEST(FaceplateFrames, AColourSwatchOpensAndClosesItsSliders) {
    Frames f;
    f.step();
    // Opens the editor through the memory, so this test does not depend on the place of the
    // button.
    f.memory.pravolt->look_editor_open = true;
    auto out = f.step();
    const auto label = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "Faceplate"; });
    ASSERT_NE(label, out.shapes.end());
    // The swatch stands left of its label: 6 points of gap and then 11 to its middle. Starting
    // from the drawn label keeps the test independent of the row's position.
    const wx::Vec2 swatch{label->rect.min.x - 6.0f - 11.0f, label->rect.center().y};
    // The red channel's knob shows while the sliders are open.
    auto sliders_shown = [&] {
        const auto shown = f.step();
        return std::any_of(shown.shapes.begin(), shown.shapes.end(), [](const wx::Shape& s) {
            return s.kind == wx::Shape::Kind::circle && s.fill == wx::Color::hex(0xe05050);
        });
    };
    EXPECT_FALSE(sliders_shown());
    // The third click matters: it shows that closing leaves the swatch ready to open again.
    for (const bool open : {true, false, true}) {
        f.click(swatch);
        f.step();
        EXPECT_EQ(sliders_shown(), open);
    }
}

// The colour rows alternate: the second, fourth and sixth lie on the
// toolkit look's faint fill, the others on the editor's own backdrop.
TEST(FaceplateFrames, LookEditorStripesEverySecondColourRowInTheLooksFaintFill) {
    Frames f;
    f.step();
    f.memory.pravolt->look_editor_open = true;
    const char* const rows[6] = {"Faceplate", "Knobs", "Lights", "Sharps", "Up sound", "Left sound"};
    // Two different faint fills: the second shows that the stripe follows the style set on the
    // context and is not a fixed colour.
    for (const wx::Color faint : {wx::Color::hex(0x202327), wx::Color::hex(0x5a2030)}) {
        SCOPED_TRACE(faint.r);
        f.ui.ctx().style().faint_fill = faint;
        const auto out = f.step();
        for (int row = 0; row < 6; ++row) {
            const auto label = std::find_if(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == rows[row]; });
            ASSERT_NE(label, out.shapes.end()) << rows[row];
            const float y = label->rect.center().y;
            const bool striped = std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) {
                // Accepts only a rectangle wide enough to be a row background, starting at or left
                // of the label and spanning its middle height. Small shapes that happen to share
                // the colour do not count.
                return s.kind == wx::Shape::Kind::rect && s.fill == faint && s.rect.width() > 200.0f && s.rect.min.x <= label->rect.min.x &&
                       s.rect.min.y < y && s.rect.max.y > y;
            });
            EXPECT_EQ(striped, row % 2 == 1) << rows[row];
        }
    }
}

TEST(FaceplateFrames, LookEditorScrollsToDone) {
    Frames f;
    const FaceGeometry g = default_geometry();
    f.step();
    f.memory.pravolt->look_editor_open = true;
    f.step();
    // The pointer has to be over the editor before the wheel turns, as the scroll goes to what
    // lies under it. The large distance is meant to reach the end of the list, wherever that is.
    f.ui.move({g.column_left[3] + 60.0f, g.content_top + 100.0f});
    f.ui.scroll({0.0f, -40.0f});
    f.step();
    auto out = f.step();
    auto done = std::find_if(out.shapes.begin(), out.shapes.end(), [](const wx::Shape& s) { return s.text == "Done"; });
    ASSERT_NE(done, out.shapes.end());
    ASSERT_LT(done->rect.max.y, g.strip_bottom - 12.0f);  // scrolled into view
    f.click(done->rect.center());
    EXPECT_FALSE(f.memory.pravolt->look_editor_open);
}

// The pad channel and y_down differ from the patch's single key. If map_with wrote only the key it
// was given, the two would come back as defaults after reading the text.
TEST(Faceplate, ControllerMenuKeepsTheRestOfTheMap) {
    Map map;
    map.pad_channel = 3;
    map.y_down = 2;
    const json::Value whole = map_with(map, json::Value{{"pads_on", "notes"}});
    auto back = read_pravolt_map(json::write(whole));
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->pads_on, PadsOn::Notes);
    EXPECT_EQ(back->pad_channel, 3);
    EXPECT_EQ(back->y_down, 2);
}

// The test writes the engine's side of the link itself: a closed loop of 4 beats on pad 1 and an
// open recording on pad 3. It then checks the other direction, the hold that the panel reports.
TEST(FaceplateFrames, PadsShowTheLiveLinkAndHoldForTheEngine) {
    Frames f;
    auto taps = new_delay_bank(0, 0);
    auto link = create_live_link(48000.0f, taps);
    f.h.ctx().taps = taps;
    LoopPad& pad = link->pads[0];
    pad.state.store(pad_playing);
    pad.length.store(48000);
    pad.beats.store(4);
    pad.revision.store(1);
    link->pads[2].state.store(pad_recording);
    auto out = f.step();
    auto has = [&](std::string_view t) {
        return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
    };
    EXPECT_TRUE(has("1 BAR"));
    EXPECT_TRUE(has("REC"));
    EXPECT_TRUE(has("Pad 3"));  // the display follows the recording pad
    EXPECT_TRUE(has("recording"));
    // The hold is written while drawing, so a frame has to pass after the press and another after
    // the release before the atomic shows the change.
    const Rect square = pad_squares(default_geometry())[0];
    f.ui.move({square.centre_x(), square.centre_y()});
    f.step();
    f.ui.press();
    f.step();
    EXPECT_EQ(pad.panel_held.load(), 1);
    f.ui.release();
    f.step();
    EXPECT_EQ(pad.panel_held.load(), 0);
}

bool shows(const wx::FrameOutput& out, std::string_view t) {
    return std::any_of(out.shapes.begin(), out.shapes.end(), [&](const wx::Shape& s) { return s.text == t; });
}

TEST(FaceplateFrames, HoveredKnobIsReadOutAndWheelsWriteTheirKeys) {
    Frames f;
    const FaceGeometry g = default_geometry();
    const float cw = (g.right - g.column_left[3]) / 4.0f, rh = (g.content_bottom - g.content_top) / 2.0f;
    f.ui.move({g.column_left[3] + cw * 1.5f, g.content_top + rh / 2.0f - 9.0f});
    f.step();
    f.step();
    auto out = f.step();  // the display, drawn before the knobs, shows the readout from the next frame on
    EXPECT_TRUE(shows(out, "0"));
    EXPECT_FALSE(shows(out, "Ready"));
    // The wheels layout: four sound buttons, "+" for the up sound, and wheel 1 writes y.
    Theme wheels = default_look();
    wheels.layout = "wheels";
    f.memory.pravolt->pending_look = wheels;
    f.ui.move({1, 1});
    out = f.step();
    EXPECT_TRUE(shows(out, "+"));
    EXPECT_FALSE(shows(out, "\u2192"));  // the stick's labels are gone
    const float cx = (g.column_left[0] + g.column_right[0]) / 2.0f;
    // The sizes repeat the wheel layout: the first column is about 142 wide here, so a wheel is
    // about 43 wide and the two stand about 71 apart. Half the spacing right of the middle is the
    // second wheel, which writes y.
    const float ww = std::clamp(0.3f * (g.column_right[0] - g.column_left[0]), 28.0f, 64.0f);
    const float spacing = std::min((g.column_right[0] - g.column_left[0]) / 2.0f, 2.6f * ww);
    f.ui.advance(1.0);  // no double click with the hover above
    // The wheels are centred between the title's bottom + 22 (about 59 below the faceplate's top) and content bottom;
    // well above the centre the second wheel brings the upper sound most of the way in.
    const float centre_y = (g.face.top + 59.0f + g.content_bottom) / 2.0f;
    f.click({cx + 0.5f * spacing, centre_y - 40.0f});
    // A click 40 points above the centre jumps to a high value instead of moving by a small step,
    // and the x key stays untouched.
    EXPECT_GT(f.h.value_of("y"), 0.6);
    EXPECT_EQ(f.h.value_of("x"), 0.0);
}

// A sound spot as painted: glow, cap, divider, menu mark, label and name, by weight and hover.
TEST(SoundSpot, PaintsItsPartsWhereTheyBelong) {
    const Rect r{20, 40, 220, 80};  // w 200, centre (120, 60)
    const wx::Color face = wx::Color::hex(0x0f121e), colour = wx::Color::rgb(100, 200, 0);
    struct Case {
        float weight;
        bool over_strip;
        bool glow;
        std::uint8_t glow_alpha, outline_alpha;
        wx::Color label;
    };
    // The label moves towards white by 30 % times the weight: at 0.5, 100 + 155 x 0.15 = 123.25
    // gives 123. The weight 0.02 is chosen because it already tints the label and the outline but
    // is still too small for a glow.
    const Case cases[] = {
        {0.0f, false, false, 0, 130, colour},
        {0.02f, false, false, 0, 133, wx::Color::rgb(101, 200, 2)},
        {1.0f, false, true, 35, 255, wx::Color::rgb(147, 217, 77)},  // 30 % towards white
        {0.5f, true, true, 17, 192, wx::Color::rgb(123, 208, 38)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.weight << c.over_strip);
        wx::Harness h({400, 200});
        // x 208 lies right of the divider at 195 and so over the menu strip; the other position is
        // outside the spot altogether.
        h.move(c.over_strip ? wx::Vec2{208, 60} : wx::Vec2{390, 190});
        auto draw = [&](wx::Ui& ui) {
            (void)draw_sound_spot(ui, face, r, ui.make_id("pv_sound", 0), "\u25cf",
                                  "A sound name far too long to fit before the divider", colour, c.weight);
        };
        // The first frame only makes the spot known under the pointer; the shapes are read from
        // the second, where hovering takes effect.
        h.frame(draw);
        const std::vector<wx::Shape> shapes = h.frame(draw).shapes;
        // A glow is painted first and moves every later shape back by one, so the indices below
        // count from i.
        std::size_t i = 0;
        if (c.glow) {
            ASSERT_EQ(shapes[0].kind, wx::Shape::Kind::mesh);
            EXPECT_EQ(shapes[0].points[0], (wx::Vec2{120, 60}));
            EXPECT_NEAR((shapes[0].points[1] - shapes[0].points[0]).length(), 110.0f, 1e-3f);  // 0.55 x width
            EXPECT_EQ(shapes[0].fill, at_alpha(colour, c.glow_alpha));
            i = 1;
        }
        ASSERT_EQ(shapes.size(), i + 8);
        EXPECT_EQ(shapes[i + 1].fill, c.over_strip ? towards(face, wx::Color::white(), 0.07f) : face);  // the strip lightens the cap
        EXPECT_EQ(shapes[i + 3].stroke.color, at_alpha(colour, c.outline_alpha));
        const wx::Shape& divider = shapes[i + 4];
        ASSERT_EQ(divider.kind, wx::Shape::Kind::line);
        EXPECT_EQ(divider.points, (std::vector<wx::Vec2>{{195, 47}, {195, 73}}));
        EXPECT_EQ(divider.stroke.width, 1.0f);
        EXPECT_EQ(divider.stroke.color, at_alpha(wx::Color::white(), 25));
        const wx::Shape& mark = shapes[i + 5];
        ASSERT_EQ(mark.kind, wx::Shape::Kind::polygon);
        EXPECT_EQ(mark.points, (std::vector<wx::Vec2>{{201.5f, 57.5f}, {210.5f, 57.5f}, {206, 63.5f}}));
        EXPECT_EQ(mark.fill, c.over_strip ? wx::Color::white() : at_alpha(wx::Color::hex(0xe6e8ee), 140));
        const wx::Shape& label = shapes[i + 6];
        EXPECT_NEAR(label.rect.center().x, 33.0f, 1e-3f);
        EXPECT_EQ(label.font.size, 12.5f);
        EXPECT_EQ(label.fill, c.label);
        const wx::Shape& name = shapes[i + 7];
        EXPECT_EQ(name.rect.min.x, 44.0f);
        EXPECT_LE(name.rect.max.x, 192.0f);  // cut before x1 - 28
        // The name has to be cut short, not dropped: it must still reach past 170 while staying
        // left of the divider.
        EXPECT_GT(name.rect.max.x, 170.0f);
        EXPECT_EQ(name.font.size, 11.5f);
    }
}

// The width of a hover text's window for text in the toolkit's menu font.
float hover_width(std::string_view text) {
    wx::Harness h;
    float w = 0.0f;
    h.frame([&](wx::Ui& ui) { w = ui.painter().text_size(text, {13.0f, wx::Family::proportional}).x; });
    return w + 10.0f;  // the window's margins
}

// The bounds of a layer's meshes: the top-most list is the newest popup.
wx::Rect list_bounds(const wx::DrawList& l) {
    // Starts with the bounds inside out, so that the first vertex sets them. A list without
    // vertices would return them that way, which is why the tests assert the number of layers
    // first.
    wx::Rect b{{1e9f, 1e9f}, {-1e9f, -1e9f}};
    for (const wx::Vertex& v : l.vertices) {
        b.min = {std::min(b.min.x, v.pos.x), std::min(b.min.y, v.pos.y)};
        b.max = {std::max(b.max.x, v.pos.x), std::max(b.max.y, v.pos.y)};
    }
    return b;
}

// Adds the sound row's layout and a count of draw layers. Menus are recognised by that count
// alone: a test notes it while all are closed and then expects one more for a popup and again one
// more for a hover text.
struct SpotFrames : Frames {
    // The spot of a slot as the sound row lays it out.
    Rect spot(std::size_t button) {
        const FaceGeometry g = default_geometry();
        // A fifth spot appears when y_down is mapped. With four, the column of about 310 points
        // less three gaps of 8 leaves about 71.5 for each.
        const float n = memory.pravolt->cached_state->map.y_down != 0 ? 5.0f : 4.0f;
        const float x1 = g.column_left[1], bw = (g.column_right[1] - x1 - 8.0f * (n - 1.0f)) / n;
        const float left = x1 + static_cast<float>(button) * (bw + 8.0f);
        return {left, g.strip_top, left + bw, g.strip_bottom};
    }
    // Rows of the toolkit's plain menus: 5 points of margin, 13-point rows 4 apart
    // (a sub-menu's rows start below the 0-high line that sets its width).
    static float row_y(const wx::Rect& popup, std::size_t row, float first = 0.0f) {
        return popup.min.y + 5.0f + first + 17.0f * static_cast<float>(row) + 6.5f;
    }
    // Counting draws a frame, so each call also moves the panel on by one step.
    std::size_t layers() { return step().draw.lists.size(); }
};

TEST(SoundSpotFrames, TheStripOpensTheMenuAndAPickedSoundIsSent) {
    SpotFrames f;
    f.step();
    const std::size_t closed = f.layers();
    const Rect home = f.spot(0);
    const std::string before = f.memory.pravolt->cached_state->sounds[0].preset;
    // 12 points from the right edge is within the menu strip, which is the last 25 points of the
    // spot.
    f.click({home.right - 12.0f, home.centre_y()});
    f.step();
    auto out = f.step();
    ASSERT_EQ(out.draw.lists.size(), closed + 1);
    const wx::Rect menu = list_bounds(out.draw.lists.back());
    // 21 rows of 17 points, less the gap after the last one, plus 5 points of margin above and
    // below make 363.
    EXPECT_NEAR(menu.height(), 10.0f + 21.0f * 17.0f - 4.0f, 2.0f);  // 21 categories: no "fx", no "drums"
    // Room neither below nor above the strip: beside it, inside the window.
    EXPECT_NEAR(menu.min.x, home.right + 2.0f, 2.0f);
    EXPECT_LE(menu.max.y, 563.0f);
    // The category of the first sound that is not the spot's, and that sound.
    const auto presets = vasp_factory_presets();
    // `row` counts only categories that the menu shows, so the two skipped ones must not advance
    // it. `in_category` counts all sounds of the category, the current one included, because the
    // sub-menu lists that one too.
    std::size_t row = 0, in_category = 0;
    std::string category, wanted;
    for (std::string_view c : sound_menu_categories) {
        if (c == "fx" || c == "drums") continue;
        std::size_t k = 0;
        for (const VaspPreset& p : presets) {
            if (p.category != c) continue;
            // A sound other than the current one is needed, or the state would look the same
            // whether or not the pick arrived.
            if (p.name != before && wanted.empty()) wanted = p.name, in_category = k, category = c;
            ++k;
        }
        if (!wanted.empty()) break;
        ++row;
    }
    ASSERT_FALSE(wanted.empty());
    f.click({menu.min.x + 20.0f, SpotFrames::row_y(menu, row)});
    out = f.step();
    ASSERT_EQ(out.draw.lists.size(), closed + 3);  // the sub-menu and its scrolling rows
    const wx::Rect sub = list_bounds(out.draw.lists[closed + 1]);
    EXPECT_GE(sub.min.x, menu.max.x - 8.0f);  // beside the menu
    EXPECT_LE(sub.height(), 420.0f + 16.0f);
    // The 4 is the spacing below the sub-menu's width line; without it the click would aim too
    // high in the row.
    const wx::Vec2 at{sub.min.x + 20.0f, SpotFrames::row_y(sub, in_category, 4.0f)};
    f.ui.move(at);
    f.step();
    out = f.step();
    ASSERT_EQ(out.draw.lists.size(), closed + 4);  // the row's hover text
    for (const VaspPreset& p : presets)
        if (p.name == wanted) {
            // The hover text is identified by its width: the window has to be as wide as this
            // sound's description in the menu font, within 10 points.
            EXPECT_NEAR(list_bounds(out.draw.lists.back()).width(), hover_width(p.description), 10.0f);
        }
    f.click(at);
    f.step();
    EXPECT_EQ(parse_pravolt_state(f.h.inst().state_text).sounds[0].preset, wanted) << category;
    EXPECT_EQ(f.layers(), closed);  // the pick closed the menu
}

// The second click on the strip is at once a click outside the popup, which closes it, and a click
// on its button, which could open it again. The count must stay down on the following frame as
// well.
TEST(SoundSpotFrames, TheStripTogglesTheMenuAndThePlayAreaMovesTheStick) {
    SpotFrames f;
    f.step();
    const std::size_t closed = f.layers();
    const Rect right = f.spot(2);
    const wx::Vec2 strip{right.right - 12.0f, right.centre_y()};
    f.click(strip);
    f.step();
    EXPECT_EQ(f.layers(), closed + 1);
    f.click(strip);
    EXPECT_EQ(f.layers(), closed);
    f.step();
    EXPECT_EQ(f.layers(), closed);
    EXPECT_EQ(f.h.value_of("x"), 0.0);  // the strip never moves the stick
    // 30 points from the left is in the play area. Spot 2 is the right-hand sound, so the stick
    // goes to x 1 and y 0, and no menu opens.
    f.click({right.left + 30.0f, right.centre_y()});
    EXPECT_EQ(f.h.value_of("x"), 1.0);
    EXPECT_EQ(f.h.value_of("y"), 0.0);
    EXPECT_EQ(f.layers(), closed);
}

// The scene dial and the CONTROLLER button toggle their popups the same way.
TEST(SoundSpotFrames, TheDialAndTheControllerButtonToggleTheirMenus) {
    const FaceGeometry g = default_geometry();
    // Repeats the layout of the scene column: the display above the dial takes 34 % of the content
    // height, here about 84 of 247 points, and the dial fills the space down to the step buttons.
    const float h = std::clamp(0.34f * (g.content_bottom - g.content_top), 54.0f, 96.0f);
    const float top = g.content_top + h + 8.0f, bottom = g.content_bottom - 32.0f;
    const float col_w = g.column_right[3] - g.column_left[3];
    const wx::Vec2 places[] = {{(g.column_left[2] + g.column_right[2]) / 2.0f, (top + bottom) / 2.0f},
                               {g.column_left[3] + std::min(0.46f * col_w, 190.0f) / 2.0f, (g.strip_top + g.strip_bottom) / 2.0f}};
    for (const wx::Vec2 at : places) {
        SCOPED_TRACE(at.x);
        // Each place gets a new panel, so nothing left open by the first button can disturb the
        // count for the second.
        SpotFrames f;
        f.step();
        const std::size_t closed = f.layers();
        f.click(at);
        f.step();
        EXPECT_EQ(f.layers(), closed + 1);
        f.click(at);
        f.step();
        EXPECT_EQ(f.layers(), closed);
    }
}

TEST(SoundSpotFrames, SceneLinesShowTheirScenesDescriptions) {
    SpotFrames f;
    f.step();
    const std::size_t closed = f.layers();
    const FaceGeometry g = default_geometry();
    const float x2 = g.column_left[2], x2r = g.column_right[2];
    const float h = std::clamp(0.34f * (g.content_bottom - g.content_top), 54.0f, 96.0f);
    const float top = g.content_top + h + 8.0f, bottom = g.content_bottom - 32.0f;
    f.click({(x2 + x2r) / 2.0f, (top + bottom) / 2.0f});
    auto out = f.step();
    ASSERT_EQ(out.draw.lists.size(), closed + 1);
    const wx::Rect list = list_bounds(out.draw.lists.back());
    // The first row and two further down: a mistake in the row height would grow with the row and
    // show at the last one.
    for (std::size_t row : {0u, 3u, 9u}) {
        SCOPED_TRACE(row);
        // The hover text belongs to the row under the pointer, so its width has to match that
        // scene's description. The frame after the move gives the toolkit time to show it.
        f.ui.move({list.min.x + 20.0f, SpotFrames::row_y(list, row)});
        f.step();
        out = f.step();
        ASSERT_EQ(out.draw.lists.size(), closed + 2);
        EXPECT_NEAR(list_bounds(out.draw.lists.back()).width(), hover_width(pravolt_scenes()[row].about), 10.0f);
    }
}

// The pad menu's one button is the same row on every pad, only disabled on an
// empty pad; on a pad with a loop a click on it asks the engine to erase.
TEST(FaceplateFrames, PadMenuErasesOnlyALoop) {
    Frames f;
    auto taps = new_delay_bank(0, 0);
    auto link = create_live_link(48000.0f, taps);
    f.h.ctx().taps = taps;
    // A muted loop is enough: the row is enabled for any state other than 0, whether the pad
    // sounds or not.
    link->pads[1].state.store(pad_muted);
    link->pads[1].length.store(48000);
    const auto squares = pad_squares(default_geometry());
    f.step();
    const std::size_t closed = f.step().draw.lists.size();
    bool disabled = false;
    // Right-clicks a pad, checks that exactly one popup came up and returns its bounds. It also
    // sets `disabled` for the menu just opened, so that has to be read before the next call.
    auto open_menu = [&](std::size_t pad) {
        f.ui.move({squares[pad].centre_x(), squares[pad].centre_y()});
        f.step();
        f.ui.press(wx::Button::secondary);
        f.ui.release(wx::Button::secondary);
        f.step();
        f.step();
        const auto out = f.step();
        EXPECT_EQ(out.draw.lists.size(), closed + 1) << pad;
        // A disabled row's text is the menu text faded (translucent); the rest is opaque.
        const auto& v = out.draw.lists.back().vertices;
        // The top byte of a vertex colour is its alpha. Fully clear vertices are ignored; any
        // value in between can only come from the faded text.
        disabled = std::any_of(v.begin(), v.end(), [](const wx::Vertex& x) {
            const std::uint32_t a = x.color >> 24;
            return a != 0 && a != 255;
        });
        return list_bounds(out.draw.lists.back());
    };
    const wx::Rect empty = open_menu(0);
    EXPECT_TRUE(disabled);
    // Clicks where the button would be on an active menu. Neither may the command be stored nor
    // the menu close, as both happen only inside the enabled button's branch.
    f.click({empty.min.x + 20.0f, SpotFrames::row_y(empty, 0)});
    EXPECT_EQ(link->pads[0].panel_command.load(), 0) << "nothing to erase";
    EXPECT_EQ(f.step().draw.lists.size(), closed + 1) << "a disabled row keeps the menu open";
    f.click({squares[0].centre_x(), squares[0].centre_y()});  // a primary click on the pad closes it
    ASSERT_EQ(f.step().draw.lists.size(), closed);
    const wx::Rect muted = open_menu(1);
    EXPECT_FALSE(disabled);
    EXPECT_NEAR(empty.width(), muted.width(), 0.5f);
    EXPECT_NEAR(empty.height(), muted.height(), 0.5f);
    f.click({muted.min.x + 20.0f, SpotFrames::row_y(muted, 0)});
    // No engine runs to take the command, so it is still there to be read after the click.
    EXPECT_EQ(link->pads[1].panel_command.load(), 1);
    EXPECT_EQ(f.step().draw.lists.size(), closed) << "the erase closed the menu";
}

wx::GoldenResult golden(wx::Vec2 size, std::string_view name, bool look_editor = false) {
    Frames f;
    // A fixed size at scale 1, as the comparison with the stored picture goes by pixels.
    f.ui.set_size(size, 1.0f);
    f.step();
    if (look_editor) {
        f.memory.pravolt->look_editor_open = true;
        f.step();
    }
    auto out = f.step();
    wx::TextureStore store;
    // The output of the earlier frames was thrown away, including the textures they uploaded. The
    // store therefore starts from the context's full set and then takes the last frame's changes.
    store.apply(f.ui.ctx().all_textures());
    store.apply(out.textures);
    const wx::Image image = wx::rasterise(out.draw, store, wx::Color::hex(0x191b1e));
    return wx::compare_golden(image, std::filesystem::path(QUELVOR_SOURCE_DIR) / "panels/pravolt/golden" / (std::string(name) + ".png"));
}

TEST(FaceplateGolden, DefaultAndScaled) {
    auto full = golden({960, 562}, "faceplate");
    EXPECT_TRUE(full.matches) << full.message;
    auto small = golden({720, 427}, "faceplate-small");
    EXPECT_TRUE(small.matches) << small.message;
    // The third picture is taken with the look editor open, which covers the part of the faceplate
    // that the other two show with knobs.
    auto editor = golden({960, 562}, "look-editor", true);
    EXPECT_TRUE(editor.matches) << editor.message;
}

}  // namespace
}  // namespace quelvor::panel

#include <chrono>
#include <fstream>
#include <thread>

#include "pravolt/art.h"
#include "pravolt/picture.h"
#include "support/temp_folder.h"

namespace quelvor::panel {
namespace {

// Draws frames until the plate is there, with 5 ms between them for the worker thread to decode.
// 200 frames allow at least a second. For pictures that must fail, a low number of frames bounds
// the wait, as nothing is ever returned.
std::optional<ArtTexture> wait_for_plate(wx::Harness& ui, const std::string& plate, int frames = 200) {
    std::optional<ArtTexture> got;
    for (int i = 0; i < frames && !got; ++i) {
        ui.frame([&](wx::Ui& root) { got = plate_texture(root.ctx(), plate); });
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

TEST(FacePicture, UserPicturesAreDecodedOffTheFrameAndCheckedFirst) {
    quelvor::testing::TempFolder dir;
    // Every byte is 200, alpha included. Colour does not exceed alpha, so the pixels are valid as
    // premultiplied ones.
    wx::Image image{3, 2, std::vector<std::uint8_t>(3 * 2 * 4, 200)};
    const auto png = dir.path() / "mine.png";
    ASSERT_TRUE(wx::write_png(png, image).has_value());
    wx::Harness ui({100, 100});
    auto got = wait_for_plate(ui, "file:" + platform::path_to_utf8(png));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size.x, 3.0f);
    EXPECT_EQ(got->size.y, 2.0f);
    // Refused: a folder, a file of another kind, a damaged picture.
    std::ofstream(dir.path() / "notes.txt") << "hello";
    std::ofstream(dir.path() / "broken.jpg") << "not a jpeg";
    // Each path stops at a different check: the folder is not a regular file, the text file has
    // the wrong extension, the broken picture passes both and fails in the JPEG decoder, and the
    // last does not exist. Each is tried directly and through the faceplate, which must go on
    // without a picture.
    for (const auto& bad : {dir.path(), dir.path() / "notes.txt", dir.path() / "broken.jpg", dir.path() / "missing.png"}) {
        EXPECT_FALSE(decode_picture_file(bad).has_value()) << bad;
        EXPECT_FALSE(wait_for_plate(ui, "file:" + platform::path_to_utf8(bad), 20).has_value()) << bad;
    }
    // Plate names are matched with their case, and a built-in plate is there on the first call
    // without waiting.
    EXPECT_FALSE(plate_texture(ui.ctx(), "Graffiti").has_value());
    EXPECT_TRUE(plate_texture(ui.ctx(), "graffiti").has_value());
}

}  // namespace
}  // namespace quelvor::panel

#include <atomic>

namespace quelvor::panel {
namespace {

// The faceplate drawn, played and held while the engine processes on its own
// thread: the loop buffers, pads, key slots and meters are shared without a
// lock (a ThreadSanitizer build runs the same test).
TEST(FaceplateFrames, DrawsOverAPlayingEngine) {
    Frames f;
    clap::PluginInstance& inst = f.h.inst();
    // Activates at 48000 Hz for blocks of 32 to 512 frames; the 512 used below is the largest the
    // plug-in has been told to expect.
    ASSERT_TRUE(inst.plugin.activate(&inst.plugin, 48000.0, 32, 512));
    std::vector<float> left(512), right(512);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t out{};
    out.data32 = channels;
    out.channel_count = 2;
    clap_input_events_t in{};
    // The smallest event lists a process call needs: no input events, and output events that are
    // accepted and dropped. What happens on the pads comes from the faceplate alone.
    in.size = [](const clap_input_events_t*) -> std::uint32_t { return 0; };
    in.get = [](const clap_input_events_t*, std::uint32_t) -> const clap_event_header_t* { return nullptr; };
    clap_output_events_t sink{};
    sink.try_push = [](const clap_output_events_t*, const clap_event_header_t*) { return true; };
    clap_process_t proc{};
    proc.frames_count = 512;
    proc.audio_outputs = &out;
    proc.audio_outputs_count = 1;
    proc.in_events = &in;
    proc.out_events = &sink;
    std::atomic<bool> stop{false};
    // Stands in for the host's audio thread. A block holds about 10.7 ms of sound but is followed
    // by a pause of only 0.2 ms, so the engine runs faster than real time and the two threads meet
    // often.
    std::thread audio([&] {
        while (!stop.load()) {
            inst.plugin.process(&inst.plugin, &proc);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const FaceGeometry g = default_geometry();
    const KeyLayout keys = key_layout(g);
    const Rect pad = pad_squares(g)[0];
    std::uint8_t seen_state = 0;
    for (int i = 0; i < 60; ++i) {
        // The taps are fetched again on every frame, as the engine side owns them and they may not
        // be there on the first one. Without them the faceplate draws with no live link.
        f.h.ctx().taps = inst.shared->taps.load();
        if (auto link = f.h.ctx().taps ? find_live_link(f.h.ctx().taps) : nullptr)
            seen_state = std::max(seen_state, link->pads[0].state.load());
        // The test's own thread plays the host's main thread here, as the audio thread must not
        // make this call.
        inst.plugin.on_main_thread(&inst.plugin);
        // The script by frame number: the pad is held from 11 to 30, then a white key from 36 to
        // 45. The pointer moves one frame before each press so that the control is hovered first.
        if (i == 10) f.ui.move({pad.centre_x(), pad.centre_y()});
        if (i == 11) f.ui.press();
        if (i == 30) f.ui.release();
        if (i == 35) f.ui.move({keys.whites[7].rect.centre_x(), keys.whites[7].rect.bottom - 4});
        if (i == 36) f.ui.press();
        if (i == 45) f.ui.release();
        f.step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The order matters: the audio thread is stopped and joined before deactivate, so no process
    // call can run on an inactive plug-in or use the local buffers after they are gone.
    stop.store(true);
    audio.join();
    inst.plugin.deactivate(&inst.plugin);
    // Holding pad 1 on screen made the engine record a loop, which then played.
    EXPECT_GE(seen_state, static_cast<std::uint8_t>(pad_recording));
    ASSERT_NE(f.h.ctx().taps, nullptr);
    EXPECT_NE(find_live_link(f.h.ctx().taps), nullptr);
}

}  // namespace
}  // namespace quelvor::panel
