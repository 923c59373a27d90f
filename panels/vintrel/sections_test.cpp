// The analog synth panel's sections driven through the headless toolkit
// against a real instance: what reaches the host for drags, clicks and
// resets, and the rules of the drawn pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "builtin/meter_taps.h"
#include "commands/vintrel/vintrel_patch.h"
#include "dsp/vintrel/params.h"
#include "dsp/vintrel/presets.h"
#include "dsp/vintrel/processor.h"
#include "files/utf8_path.h"
#include "os/environment.h"
#include "os/process.h"
#include "services/settings/settings.h"
#include "test_support/panel_host.h"
#include "vintrel/favourites.h"
#include "vintrel/kit.h"
#include "vintrel/knob.h"
#include "vintrel/sections.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

// A panel host for the analog synth with a command snapshot refreshed every
// frame, as the panel switch does.
struct Vintrel {
    PanelHost h{"vintrel"};
    wx::Harness ui{{1200, 800}};
    CommandContext command;
    VintrelPanelMemory memory;

    // The returned callable captures this, so the Vintrel object must outlive it. The snapshot is
    // rebuilt before each draw, so a section draws from the values the host held when that frame
    // began, and time comes from the harness instead of a real clock.
    std::function<void(wx::Ui&)> frame(std::function<void(wx::Ui&)> draw) {
        return [this, draw](wx::Ui& root) {
            command.params.clear();
            for (const auto& row : vintrel_param_table()) command.params[std::string(row.key)] = h.value_of(row.key);
            h.ctx().time = ui.time();
            draw(root);
        };
    }
    // Draining straight after the write throws away the events this call caused, so a later
    // events_of sees only what the mouse actions sent.
    void set(std::string_view key, double v) {
        set_param(h.ctx(), key, v);
        h.drain();
    }
    // Values and gesture marks the host saw for one parameter.
    std::vector<HostEvent> events_of(std::string_view key) {
        // The whole queue is emptied here, and events of other parameters are dropped with it.
        // Asking for a second key afterwards finds nothing from before this call.
        std::vector<HostEvent> out;
        for (const HostEvent& e : h.drain())
            if (e.id == h.id_of(key)) out.push_back(e);
        return out;
    }
};

// The kinds used below are 'b' and 'e' for the begin and end marks of a gesture and 'v' for a
// value.
int count(const std::vector<HostEvent>& events, char kind) {
    return static_cast<int>(std::count_if(events.begin(), events.end(), [kind](const HostEvent& e) { return e.kind == kind; }));
}

TEST(VintrelKit, ValueTextsPositionsAndColours) {
    struct Case {
        std::string_view key;
        double value;
        std::string text;
    };
    // The unit follows the raw value, not the rounded one: 999.6 still prints as "1000 Hz" and kHz
    // starts at exactly 1000. In the same way 9.96 ms keeps its decimal and prints "10.0 ms",
    // while 10.0 drops it. Slope 7 lies past the last choice and gives an empty text.
    const Case cases[] = {{"cutoff", 999.6, "1000 Hz"},  {"cutoff", 1000.0, "1.00 kHz"}, {"glide_ms", 9.96, "10.0 ms"},
                          {"glide_ms", 10.0, "10 ms"},   {"glide_ms", 1500.0, "1.50 s"}, {"env_amount", 0.4, "+40%"},
                          {"mix_osc1", 0.8, "80%"},      {"level_db", -6.0, "-6.0 dB"},  {"osc2_fine", 6.0, "+6 ct"},
                          {"osc1_semi", -3.0, "-3 st"},  {"slope", 3.0, "24"},           {"slope", 7.0, ""}};
    for (const Case& c : cases) EXPECT_EQ(vintrel_value_text(vintrel_row(c.key), c.value), c.text) << c.key << " " << c.value;
    EXPECT_EQ(vintrel_value_text(vintrel_row("no_such_key"), 1.0), "");

    EXPECT_NEAR(vintrel_param_to_normalized(*vintrel_row("glide_ms"), 625.0), 0.5, 1e-12);  // cube root of the ms range
    // On a logarithmic scale the middle is the geometric mean of the two ends. 632.455532 squared
    // is 400000, which must therefore be the product of the ends of the cutoff range.
    EXPECT_NEAR(vintrel_param_to_normalized(*vintrel_row("cutoff"), 632.455532), 0.5, 1e-6);  // logarithmic
    EXPECT_NEAR(vintrel_param_from_normalized(*vintrel_row("glide_ms"), 0.5), 625.0, 1e-9);
    EXPECT_NEAR(vintrel_param_to_normalized(*vintrel_row("osc2_fine"), 0.0), 0.5, 1e-12);

    // The matrix's W outline is the accent edge of the control brown.
    const wx::Color edge = accent_edge(wx::Color::hex(0xc98a5c));
    EXPECT_EQ((std::array<int, 3>{edge.r, edge.g, edge.b}), (std::array<int, 3>{0x9b, 0x6c, 0x4a}));
    // A choice index picks from a list of labels, so it must come out as a usable number for bad
    // values too: halves round up, and negatives and NaN become 0.
    EXPECT_EQ(vintrel_choice_index(2.5), 3u);
    EXPECT_EQ(vintrel_choice_index(-1.0), 0u);
    EXPECT_EQ(vintrel_choice_index(std::nan("")), 0u);
}

TEST(VintrelKit, WavePicturesAndCurves) {
    struct Case {
        int wave;
        float shape;
        WaveLevels want;
    };
    // Expected levels are in the order triangle, saw, pulse, width. Wave 3 moves the pulse width
    // from 0.12 at shape 0 to 0.88 at shape 1. Wave 6 is half saw and half pulse at shape 0.5, and
    // pure pulse of width 0.06 at shape 1.
    const Case cases[] = {{3, 0.0f, {0, 0, 1, 0.12f}},     {3, 1.0f, {0, 0, 1, 0.88f}},  {6, 0.5f, {0, 0.5f, 0.5f, 0.5f}},
                          {6, 1.0f, {0, 0, 1, 0.06f}},     {1, 0.3f, {0.5f, 0.5f, 0, 0.5f}}, {5, 0.0f, {0, 0, 1, 0.03f}}};
    for (const Case& c : cases) {
        const WaveLevels w = vintrel_wave_levels(c.wave, c.shape);
        EXPECT_NEAR(w.triangle, c.want.triangle, 1e-6f) << c.wave;
        EXPECT_NEAR(w.saw, c.want.saw, 1e-6f) << c.wave;
        EXPECT_NEAR(w.pulse, c.want.pulse, 1e-6f) << c.wave;
        EXPECT_NEAR(w.width, c.want.width, 1e-5f) << c.wave << " " << c.shape;
    }
    const Rect r{0, 0, 100, 50};
    // With all levels at zero the curve lies on the centre line, y = 25 in a box 50 high, and
    // still has its full 97 points.
    const auto flat = vintrel_wave_points(r, {});
    ASSERT_EQ(flat.size(), 97u);
    for (const auto& p : flat) EXPECT_FLOAT_EQ(p.y, 25.0f);
    // A level of 1 is drawn 0.36 of the height from the centre, here 18 points. The saw starts at
    // -0.5, which is 9 points below the centre (y = 34), and ends at +0.5 (y = 16), since y grows
    // downward.
    const auto saw = vintrel_wave_points(r, {0, 1, 0, 0.5f});
    EXPECT_NEAR(saw.front().y, 25.0f + 0.18f * 50.0f, 1e-4f);  // phase 0.25: -0.5
    EXPECT_NEAR(saw.back().y, 25.0f - 0.18f * 50.0f, 1e-4f);
    const auto narrow = vintrel_wave_points(r, {0, 0, 1, 0.9f});
    float lowest = 0.0f;
    // The largest y is the lowest point on screen. Unheld, -1.8 would land at 25 + 1.8 x 18 =
    // 57.4, outside the box of 50; held at -1.3 it stays inside at 48.4.
    for (const auto& p : narrow) lowest = std::max(lowest, p.y);
    EXPECT_NEAR(lowest, 25.0f + 1.3f * 0.36f * 50.0f, 1e-4f);  // -1.8 is held at -1.3

    // Each segment holds two control points and its end, and starts where the one before it ended;
    // the first starts at x = 0 with the height passed in. Ten points per segment plus the start
    // make the 41. At t = 0.5 the first cubic gives 0.375 x 1 + 0.375 x 1 = 0.75.
    const CubicSegment segs[4] = {{{0, 1}, {1, 1}, {1, 0}}, {{1, -1}, {2, -1}, {2, 0}}, {{2, 1}, {3, 1}, {3, 0}}, {{3, -1}, {4, -1}, {4, 0.5f}}};
    const auto pts = flatten_bezier_path(0.0f, segs);
    ASSERT_EQ(pts.size(), 41u);
    EXPECT_EQ(pts.back().x, 4.0f);
    EXPECT_EQ(pts.back().y, 0.5f);
    EXPECT_NEAR(pts[5].y, 0.75f, 1e-6f);  // t = 0.5 of the first cubic
}

TEST(VintrelPictures, LadderResponseEnvelopeAxisAndStepScale) {
    // Far below the cutoff the feedback costs a factor of 1 + 4.5 x resonance. At 0.15 that is
    // 1.675, or about -4.5 dB, and at 1.0 it is 5.5, or about -14.8 dB.
    EXPECT_NEAR(vintrel_ladder_level_db(20.0f, 1200.0f, 0.15f, 3, 0.0f), 20.0f * std::log10(1.0f / 1.675f), 0.05f);
    // At the cutoff four poles leave a quarter of the level, turned by half a cycle, so the
    // feedback adds to it: 0.25 / (1 - 0.675 x 0.25) = 0.30, which is -10.4 dB.
    EXPECT_NEAR(vintrel_ladder_level_db(1200.0f, 1200.0f, 0.15f, 3, 0.0f), -10.4f, 0.1f);
    // A last argument of 1 gives back the bass lost to the feedback, so the same point now sits at
    // 0 dB.
    EXPECT_NEAR(vintrel_ladder_level_db(20.0f, 1200.0f, 0.15f, 3, 1.0f), 0.0f, 0.05f);
    EXPECT_NEAR(vintrel_ladder_level_db(20.0f, 1200.0f, 1.0f, 3, 0.0f), 20.0f * std::log10(1.0f / 5.5f), 0.05f);
    // The peak does not grow steadily with resonance. At 0.88 the feedback is 3.96 and the level
    // 0.25 / 0.01 = 25, about 28 dB; at 1.0 it is 4.5, past the pole at 4, and the level falls
    // back to 2, or 6 dB.
    EXPECT_NEAR(vintrel_ladder_level_db(1200.0f, 1200.0f, 1.0f, 3, 0.0f), 6.0f, 0.1f);
    EXPECT_GT(vintrel_ladder_level_db(1200.0f, 1200.0f, 0.88f, 3, 0.0f), 24.0f);
    // 12000 Hz is one decade above the cutoff, so each pole takes about 20 dB: one pole for slope
    // 0, four poles and about 80 dB for slope 3.
    EXPECT_NEAR(vintrel_ladder_level_db(12000.0f, 1200.0f, 0.0f, 0, 0.0f), -20.0f, 1.0f);
    EXPECT_LT(vintrel_ladder_level_db(12000.0f, 1200.0f, 0.0f, 3, 0.0f), -75.0f);

    // Each time is drawn as the cube root of ms / 10000, with a fixed 0.35 for the sustain: 0.046
    // + 0.317 + 0.35 + 0.280 = 0.994. The ratios below are where the corners fall across the drawn
    // width.
    const EnvelopeGeometry g = vintrel_envelope_geometry(1.0f, 320.0f, 220.0f);
    EXPECT_NEAR(g.span, 0.994f, 0.001f);
    EXPECT_NEAR(g.a / g.span, 0.047f, 0.001f);
    EXPECT_NEAR((g.a + g.d) / g.span, 0.366f, 0.001f);
    EXPECT_NEAR((g.a + g.d + 0.35f) / g.span, 0.718f, 0.001f);
    // NaN and negative times count as zero length, so they cannot spoil the positions of the other
    // corners.
    EXPECT_EQ(vintrel_envelope_geometry(std::nanf(""), -5.0f, 0.0f).a, 0.0f);

    // Unlisted steps are zero. The lowest pitch is exactly -12, which still fits the smaller
    // range; the next array goes to -13 and needs 24.
    const double calm[16] = {0, 5, -12, 7};
    EXPECT_EQ(vintrel_step_scale(0, 212, calm).range, 12.0f);
    const double deep[16] = {0, -13};
    const StepScale s = vintrel_step_scale(0, 212, deep);
    EXPECT_EQ(s.range, 24.0f);
    // With 200 usable points for 48 semitones the zero line is at 106, and 24 semitones either way
    // take 100 points, leaving the 6 point margins at both ends.
    EXPECT_FLOAT_EQ(s.y(24.0f), 6.0f);
    EXPECT_FLOAT_EQ(s.y(-24.0f), 212.0f - 6.0f);
    // The NaN step is passed over, and the -20 after it still widens the range.
    const double odd[16] = {std::nan(""), -20};
    EXPECT_EQ(vintrel_step_scale(0, 100, odd).range, 24.0f);
    // A plain cast of NaN or of an out-of-range float to int is undefined in C++, so the helper
    // returns 0 for the one and holds the other at the int limit. Ordinary values lose their
    // fraction toward zero.
    EXPECT_EQ(vintrel_trunc_i32(std::nanf("")), 0);
    EXPECT_EQ(vintrel_trunc_i32(-1.9f), -1);
    EXPECT_EQ(vintrel_trunc_i32(1e20f), 2147483647);
}

TEST(VintrelKnob, DragsResetsAndOneGesture) {
    Vintrel v;
    ASSERT_TRUE(v.h.ok());
    auto draw = v.frame([&](wx::Ui& root) { draw_vintrel_knob(v.h.ctx(), root, 100, 100, 46, v.command, "glide_ms", "GLIDE", vcol::brown); });
    v.set("glide_ms", 0.0);
    v.ui.drag({100, 100}, {100, 15}, 8, draw);  // half the travel: 5000 x 0.5^3
    // Frames drawn after the release must not open another gesture; the counts below would catch
    // one.
    v.ui.frames(3, draw);
    EXPECT_DOUBLE_EQ(v.h.value_of("glide_ms"), 625.0);
    auto events = v.events_of("glide_ms");
    EXPECT_EQ(count(events, 'b'), 1);
    EXPECT_EQ(count(events, 'e'), 1);
    EXPECT_EQ(events.back().kind, 'e');
    // The value just before the end mark must be the final one, so the host closes the gesture on
    // what the knob shows.
    EXPECT_EQ(events[events.size() - 2].value, 625.0);

    // Shift: 85 points move the position by 85/900.
    v.set("glide_ms", 0.0);
    v.ui.set_modifiers({.shift = true});
    v.ui.drag({100, 100}, {100, 15}, 4, draw);
    // Modifiers stay set until changed, so they are cleared before the next action. The expected
    // value is 5000 x 0.0944^3 = 4.21, rounded to a tenth: 4.2 ms.
    v.ui.set_modifiers({});
    EXPECT_NEAR(v.h.value_of("glide_ms"), widgets::round_half_away(5000.0 * std::pow(85.0 / 900.0, 3) * 10.0) / 10.0, 1e-9);

    // Double-click resets to the default; at the default it sends nothing.
    v.set("glide_ms", 300.0);
    v.ui.click({100, 100}, draw);
    v.ui.click({100, 100}, draw);
    EXPECT_EQ(v.h.value_of("glide_ms"), 0.0);
    // The reset above sent events of its own; they are dropped so that the check after the second
    // double-click sees only that one.
    v.h.drain();
    v.ui.click({100, 100}, draw);
    v.ui.click({100, 100}, draw);
    EXPECT_TRUE(v.events_of("glide_ms").empty());
}

TEST(VintrelKit, SwitchesAndLampsWriteOnce) {
    Vintrel v;
    const std::string_view labels[4] = {"6", "12", "18", "24"};
    auto draw = v.frame([&](wx::Ui& root) {
        draw_vintrel_segment_switch(v.h.ctx(), root, {0, 0, 200, 20}, v.command, "slope", labels, vcol::flame);
        draw_vintrel_lamp(v.h.ctx(), root, {0, 40, 80, 60}, v.command, "bass_comp", "KEEP BASS", vcol::amber);
    });
    v.set("slope", 3.0);
    // Four segments share 200 points, so x = 175 falls in the fourth, value 3, and x = 25 in the
    // first, value 0.
    v.ui.click({175, 10}, draw);  // the selected segment
    EXPECT_TRUE(v.events_of("slope").empty());
    v.ui.click({25, 10}, draw);
    EXPECT_EQ(v.h.value_of("slope"), 0.0);
    EXPECT_EQ(count(v.events_of("slope"), 'v'), 1);
    v.set("bass_comp", 0.0);
    v.ui.click({40, 50}, draw);
    EXPECT_EQ(v.h.value_of("bass_comp"), 1.0);
}

TEST(VintrelEnvelope, HandlesDragTimesAndSustain) {
    Vintrel v;
    // Inner width 200: the rectangle is 200 + 16 + 70 wide.
    const Rect r{0, 0, 286, 150};
    auto draw = v.frame([&](wx::Ui& root) {
        draw_vintrel_envelope(v.h.ctx(), root, r, v.command, "fenv", "FILTER", vcol::flame, 0.0f);
    });
    for (auto [k, val] : {std::pair{"fenv_attack_ms", 1.0}, {"fenv_decay_ms", 320.0}, {"fenv_sustain", 0.25}, {"fenv_release_ms", 220.0}})
        v.set(k, val);
    const EnvelopeGeometry g = vintrel_envelope_geometry(1.0f, 320.0f, 220.0f);
    // These figures repeat the section's own padding and must follow it if it changes: 8 points at
    // the left and bottom, and 16 between the rectangle's top and the peak where the attack handle
    // sits.
    const float L = 8.0f, W = 200.0f, B = 142.0f, H = B - 16.0f;
    const wx::Vec2 attack{L + g.a / g.span * W, B - H};
    // 50 of 200 points is a quarter of the span. The expected 257 ms uses the span at the press,
    // 0.994, although the envelope grows longer while the attack is dragged.
    v.ui.drag(attack, {attack.x + 50.0f, attack.y}, 5, draw);
    EXPECT_EQ(v.h.value_of("fenv_attack_ms"), 257.0);  // 10000 x (0.0464 + 0.2485)^3, to the whole ms
    v.set("fenv_attack_ms", 1.0);
    v.ui.set_modifiers({.shift = true});
    v.ui.drag(attack, {attack.x + 50.0f, attack.y}, 5, draw);
    v.ui.set_modifiers({});
    // Shift takes a quarter of the travel: 0.0464 + 0.2485 / 4 = 0.1085, and 10000 times its cube
    // is about 12.8 ms.
    EXPECT_NEAR(v.h.value_of("fenv_attack_ms"), 12.8, 0.05);
    v.set("fenv_attack_ms", 1.0);

    // The decay handle moves the decay time and the sustain together, each its own gesture.
    const wx::Vec2 decay{L + (g.a + g.d) / g.span * W, B - 0.25f * H};
    // Straight up by the full height asks for a sustain of 0.25 + 1, which is held at 1. With no
    // sideways travel the decay time must come back as exactly 320.
    v.ui.drag(decay, {decay.x, decay.y - H}, 6, draw);
    EXPECT_EQ(v.h.value_of("fenv_sustain"), 1.0);
    EXPECT_EQ(v.h.value_of("fenv_decay_ms"), 320.0);
    // Double-click resets the decay time only.
    v.set("fenv_decay_ms", 900.0);
    // One frame is drawn with the longer decay first, so the clicks meet the handle at its new
    // place. The sustain is still 1 from the drag, hence the full height in decay2.
    v.ui.frame(draw);
    const EnvelopeGeometry g2 = vintrel_envelope_geometry(1.0f, 900.0f, 220.0f);
    const wx::Vec2 decay2{L + (g2.a + g2.d) / g2.span * W, B - 1.0f * H};
    v.ui.click(decay2, draw);
    v.ui.click(decay2, draw);
    EXPECT_EQ(v.h.value_of("fenv_decay_ms"), 320.0);
    EXPECT_EQ(v.h.value_of("fenv_sustain"), 1.0);
}

TEST(VintrelModulation, AmountBarsWheelBoxesAndLfoRate) {
    Vintrel v;
    const Rect r{0, 0, 400, 330};
    auto draw = v.frame([&](wx::Ui& root) { draw_vintrel_modulation(v.h.ctx(), root, r, v.command, nullptr); });
    // Content (10, 28)-(390, 322); row 2 (index 1) starts at 28 + 126 + 26.
    const float L = 10, R = 390, ws = std::max(0.27f * (R - L), 64.0f), y = 28 + 126 + 26;
    // The amount bar spans -1 to 1 with zero in its middle, so a drag of half its width from zero
    // reaches exactly 1. With this rectangle it runs from 241.2 to 362, and half is 60.4 points.
    const float ax0 = L + 2 * ws + 26, ax1 = R - 28, mid = (ax0 + ax1) / 2, Wb = ax1 - ax0;
    v.set("mod2_amount", 0.0);
    v.ui.drag({mid, y + 11}, {mid + Wb / 2, y + 11}, 6, draw);
    EXPECT_EQ(v.h.value_of("mod2_amount"), 1.0);
    v.ui.click({mid, y + 11}, draw);
    v.ui.click({mid, y + 11}, draw);
    EXPECT_EQ(v.h.value_of("mod2_amount"), 0.0);
    v.ui.click({R - 12, y + 11}, draw);  // W box
    EXPECT_EQ(v.h.value_of("mod2_wheel"), 1.0);

    // The RATE knob shows only while the LFO is free-running.
    auto has_rate = [&](const wx::FrameOutput& out) {
        int n = 0;
        for (const auto& s : out.shapes) n += s.text == "RATE";
        return n;
    };
    EXPECT_EQ(has_rate(v.ui.frame(draw)), 2);
    v.set("lfo1_sync", 6.0);
    EXPECT_EQ(has_rate(v.ui.frame(draw)), 1);
}

TEST(VintrelOscillators, WavePicturesCycleTheirWaves) {
    Vintrel v;
    const Rect r{0, 0, 360, 330};
    auto draw = v.frame([&](wx::Ui& root) { draw_vintrel_oscillators(v.h.ctx(), root, r, v.command, nullptr, false); });
    // The content height of 294 is split into three rows of 98, so the click points are at y = 48,
    // 146 and 244.
    const float H = (322 - 28) / 3.0f;
    auto box = [&](int e) { return wx::Vec2{20, 28 + e * H + 20}; };
    v.set("osc1_wave", 6.0);
    // A primary click steps forward and a secondary click back, both wrapping round. The first
    // oscillator wraps between 6 and 0, the third between 5 and 0, so the two have wave lists of
    // different length.
    v.ui.click(box(0), draw);
    EXPECT_EQ(v.h.value_of("osc1_wave"), 0.0);
    v.ui.click(box(0), draw, wx::Button::secondary);
    EXPECT_EQ(v.h.value_of("osc1_wave"), 6.0);
    v.set("osc3_wave", 0.0);
    v.ui.click(box(2), draw, wx::Button::secondary);
    EXPECT_EQ(v.h.value_of("osc3_wave"), 5.0);
    v.ui.click(box(2), draw);
    EXPECT_EQ(v.h.value_of("osc3_wave"), 0.0);
}

TEST(VintrelPattern, ArpRowsTabsAndStepGrid) {
    Vintrel v;
    const Rect r{0, 0, 600, 330};
    auto draw = v.frame([&](wx::Ui& root) { draw_vintrel_arp_seq(v.h.ctx(), root, r, v.command, v.memory, nullptr); });
    // OCTAVES row: value = index + 1.
    const Rect c{10, 28, 590, 322};
    const float seg = (c.width() - 64) / 4;
    v.set("arp_octaves", 3.0);
    v.ui.click({c.left + 64 + 0.5f * seg, c.top + 2 + 60 + 11}, draw);
    EXPECT_EQ(v.h.value_of("arp_octaves"), 1.0);
    // The Sequencer tab changes only the view.
    v.set("arp_on", 1.0);
    v.ui.click({92 + 112, 14}, draw);
    EXPECT_EQ(v.memory.pattern_view, 1);
    EXPECT_EQ(v.h.value_of("arp_on"), 1.0);
    EXPECT_EQ(v.h.value_of("seq_on"), 0.0);

    // A column dragged up by one semitone's height raises its pitch by one.
    const float T = c.top + 30, B = c.bottom - 67, col = c.width() / 16;
    const double pitches[16] = {};
    const StepScale sc = vintrel_step_scale(T, B, pitches);
    v.set("seq_s3_note", 0.0);
    // The press lands 20 points above the zero line, about four semitones, yet the result is 1: a
    // drag moves the pitch from its old value and does not jump to the pointer.
    const wx::Vec2 at{c.left + 2.5f * col, sc.zero - 20};
    v.ui.drag(at, {at.x, at.y - sc.s / 24.0f}, 2, draw);
    EXPECT_EQ(v.h.value_of("seq_s3_note"), 1.0);
    v.ui.set_modifiers({.shift = true});
    v.ui.drag(at, {at.x, at.y - sc.s / 24.0f}, 2, draw);
    v.ui.set_modifiers({});
    EXPECT_EQ(v.h.value_of("seq_s3_note"), 1.0);  // a third of a semitone rounds to nothing
    // The ACCENT switch of step 5 and the length handle of step 12.
    v.ui.click({c.left + 4.5f * col, B + 11.5f + 15}, draw);
    EXPECT_EQ(v.h.value_of("seq_s5_accent"), 1.0);
    v.ui.click({c.left + 11.5f * col, B + 57}, draw);
    EXPECT_EQ(v.h.value_of("seq_length"), 12.0);

    // Step recording: REC, then keys as the engine counts them.
    DelayBank taps;
    auto recording = v.frame([&](wx::Ui& root) { draw_vintrel_arp_seq(v.h.ctx(), root, r, v.command, v.memory, &taps); });
    v.ui.click({600 - 182, 14}, recording);
    ASSERT_EQ(v.memory.rec_on, 1u);
    // A key counts as played when the note counter differs from the last frame's, so each call
    // stores both readouts before it draws one frame.
    auto play = [&](float count, float key) {
        taps.readouts[vslot_note_ons].store(count);
        taps.readouts[vslot_last_key].store(key);
        v.ui.frame(recording);
    };
    play(3, 60);  // the baseline frame already passed: this is a key
    play(4, 65);
    // The first key, 60, is the root. 65 is stored as +5, and 100 would be +40 but is held at +24.
    play(5, 100);
    EXPECT_EQ(v.h.value_of("seq_s1_note"), 0.0);
    EXPECT_EQ(v.h.value_of("seq_s2_note"), 5.0);
    EXPECT_EQ(v.h.value_of("seq_s3_note"), 24.0);
    EXPECT_EQ(v.h.value_of("seq_s3_on"), 1.0);
    EXPECT_EQ(v.h.value_of("seq_length"), 12.0);  // never shrinks
    EXPECT_EQ(v.memory.rec_steps, 3u);
}

// A settings folder of its own for the preset store and favourites.
struct TempSettings {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vintrel-panel-" + std::to_string(quelvor::platform::process_id()));
    TempSettings() {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        // The variable holds for the whole process, so a TempSettings has to be declared before
        // anything that looks up the settings folder, and it then also outlives the panel.
        quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", quelvor::platform::path_to_utf8(dir));
    }
    ~TempSettings() {
        quelvor::platform::set_environment_variable("QUELVOR_SETTINGS_DIR", std::nullopt);
        std::filesystem::remove_all(dir);
    }
};

TEST(VintrelFavourites, FileRoundTrip) {
    TempSettings settings;
    std::optional<std::vector<std::string>> held;
    save_vintrel_favourites(held);  // never loaded: writes nothing
    EXPECT_FALSE(std::filesystem::exists(vintrel_favourites_path()));
    // Loading a missing file gives an empty list and fills the optional, which is what allows
    // held-> on the next line and lets the later save write.
    EXPECT_TRUE(load_vintrel_favourites(held).empty());
    // The leading space must survive: names are stored as they are, and a single name is written
    // with no line end after it.
    held->push_back(" Lead");
    save_vintrel_favourites(held);
    std::ifstream in(vintrel_favourites_path(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), " Lead");

    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // load. CRLF ends and the blank line must not show up in the names.
    std::ofstream(vintrel_favourites_path(), std::ios::binary) << "Bass 1\r\nLead\n\n";
    std::optional<std::vector<std::string>> fresh;
    EXPECT_EQ(load_vintrel_favourites(fresh), (std::vector<std::string>{"Bass 1", "Lead"}));
}

TEST(VintrelBrowser, SearchCategoriesStarsAndSave) {
    TempSettings settings;
    Vintrel v;
    const Rect R{0, 0, 1100, 700};
    v.memory.browser_open = true;
    auto draw = v.frame([&](wx::Ui& root) { draw_vintrel_preset_browser(v.h.ctx(), root, R, v.memory, "Init"); });
    // Reads the number in front of " SHOWN" from the drawn texts; stoi stops at the space. -1
    // means no such text was drawn.
    auto shown = [&](const wx::FrameOutput& out) {
        for (const auto& s : out.shapes)
            if (s.text.ends_with(" SHOWN")) return std::stoi(s.text);
        return -1;
    };
    // The new settings folder holds no user presets, so the unfiltered count must equal the
    // factory list.
    const int all = shown(v.ui.frame(draw));
    EXPECT_EQ(all, static_cast<int>(vintrel_factory_presets().size()));
    EXPECT_EQ(v.memory.audition, 1);  // a new editor auditions by default

    // Two words, each a substring of name, about, category or tags.
    v.memory.browser_search = "BASS  a";
    int want = 0;
    for (const auto& f : vintrel_factory_presets()) {
        std::string hay = f.name + " " + f.about + " " + f.category;
        for (const auto& t : f.tags) hay += " " + t;
        // Both sides are compared in lower case. tolower needs a value in the unsigned char range,
        // so the lambda takes that type and bytes above 127 do not arrive as negative numbers.
        std::transform(hay.begin(), hay.end(), hay.begin(), [](unsigned char ch) { return std::tolower(ch); });
        want += hay.find("bass") != std::string::npos && hay.find('a') != std::string::npos;
    }
    EXPECT_EQ(shown(v.ui.frame(draw)), want);
    v.memory.browser_search.clear();

    // The first card's star appends its name to the favourites file; the card itself is not loaded.
    const std::string first = vintrel_factory_presets()[0].name;
    // Three columns of cards, 304 points apart, start at (172, 56). The star is then at (456, 69)
    // and the later click at (212, 86) is on the body of the same card.
    const float gx = 10 + 162, gy = 28 + 28, pitch = (1080 - 162 - 6) / 3.0f;
    v.ui.click({gx + pitch - 6 - 14, gy + 13}, draw);
    EXPECT_EQ(*v.memory.favourites, std::vector<std::string>{first});
    EXPECT_FALSE(parse_vintrel_asset(v.h.inst().state_text).has_value());
    // A click on the card loads it.
    v.ui.click({gx + 40, gy + 30}, draw);
    EXPECT_EQ(parse_vintrel_asset(v.h.inst().state_text), first);
    // The favourites row counts it.
    v.memory.browser_category = 1;
    EXPECT_EQ(shown(v.ui.frame(draw)), 1);

    // SAVE sends the trimmed name and selects the favourites row.
    v.memory.browser_save_name = "  My Sound  ";
    v.ui.click({1100 - 317, 14}, draw);
    EXPECT_TRUE(find_user_preset("vintrel", "My Sound").has_value());
    EXPECT_TRUE(v.memory.browser_save_name.empty());
    EXPECT_EQ(v.memory.browser_category, 1u);
    // The preset saved above is the only one in the temporary folder, so the user row counts one.
    v.memory.browser_category = 2;  // "user"
    EXPECT_EQ(shown(v.ui.frame(draw)), 1);
}

}  // namespace
}  // namespace quelvor::panel
