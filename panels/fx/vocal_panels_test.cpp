// The vocal rider, voice shifter and resonance suppressor panels: golden
// images through the panel switch, their value texts and graph functions as
// tables, and their graph controls driven through a real instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <optional>

#include "catalogue/catalogue.h"
#include "fx/eq_panel.h"
#include "fx/vocal_panels.h"
#include "param/midi_learn.h"
#include "switch/panel_switch.h"
#include "test_support/effect_rig.h"
#include "test_support/panel_host.h"
#include "wx/headless.h"

namespace quelvor::panel {
namespace {

using testing::HostEvent;
using testing::PanelHost;

TEST(VocalPanelsGolden, RiderRidingASungLine) {
    // The range goes in twice, to the host for the panel and to the taps for the signal. The two
    // must agree, or the image would show a ride that does not belong to its scale.
    auto r = testing::render_panel_golden(
        "rider", {900, 562}, "rider", [](PanelHost& h) { set_params(h.ctx(), {{"range_db", 9.0}}); },
        testing::sung_taps("rider", {{"range_db", 9.0}}));
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(VocalPanelsGolden, VoiceShiftedUpAThird) {
    // One map feeds both the host and the taps, so the drawn controls and the recorded pitch
    // cannot drift apart.
    const ParamMap p{{"pitch", 4.0}, {"formant", 3.0}, {"quantize", 1.0}};
    auto r = testing::render_panel_golden(
        "voice", {900, 562}, "voice", [&](PanelHost& h) { for (auto& [k, v] : p) set_param(h.ctx(), k, v); },
        testing::sung_taps("voice", p));
    EXPECT_TRUE(r.matches) << r.message;
}

TEST(VocalPanelsGolden, ResonanceCuttingTheRing) {
    const ParamMap p{{"depth_db", 9.0}, {"low_hz", 400.0}};
    auto r = testing::render_panel_golden(
        "resonance", {900, 562}, "resonance", [&](PanelHost& h) { for (auto& [k, v] : p) set_param(h.ctx(), k, v); },
        testing::sung_taps("resonance", p));
    EXPECT_TRUE(r.matches) << r.message;
}


// One vocal panel of a real instance in a 900 x 540 frame.
struct VocalRig {
    wx::Harness ui{{900, 540}};
    PanelHost host;
    EffectPanelMemory memory;
    CommandContext command;
    EffectPanelFn fn;
    // Holds `this`, so a rig must not be copied or moved. The parameters are rebuilt from the host
    // on every frame, so a test can set one and check the text straight away, without a frame in
    // between.
    std::function<void(wx::Ui&)> draw = [this](wx::Ui& root) {
        host.ctx().time = root.time();
        command.params = {};
        for (const ParamDescriptor& d : find_builtin(command.builtin)->params)
            command.params[std::string(d.key)] = host.value_of(d.key);
        EffectPanelContext fx{root.time(), host.ctx(), make_song_record(120.0, 48000.0), memory, 0.0, true};
        fn(fx, root, {0, 0, 900, 540}, command);
    };
    VocalRig(const char* id, EffectPanelFn f) : host(id), command(make_command_context(id, {}, std::nullopt)), fn(f) {
        // The events of the first frame are drained, so that a test counts only the gestures it
        // makes itself.
        ui.frame(draw);
        (void)host.drain();
    }
    // Draws a new frame on each call, so two calls see two different frames; a test that compares
    // texts within one frame keeps the returned list.
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (const auto& s : ui.frame(draw).shapes)
            if (s.kind == wx::Shape::Kind::text) t.push_back(s.text);
        return t;
    }
    // Matches a whole text shape, not a part of one: "RIDING" is not found inside a longer
    // caption.
    bool shows(std::string_view text) {
        const auto t = texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // The text shape drawn with exactly this text in the next frame, or none.
    std::optional<wx::Shape> text_shape(std::string_view text) {
        for (const auto& s : ui.frame(draw).shapes)
            if (s.kind == wx::Shape::Kind::text && s.text == text) return s;
        return std::nullopt;
    }
};

TEST(RiderPanel, LaneScalesAndRideTexts) {
    // Range 0 and 3 share one scale: +-3.45 dB over 0.46 of the lane each way.
    EXPECT_FLOAT_EQ(rider_ride_y(100.0f, 100.0f, 0.0f, 3.45f), 54.0f);
    // The full scale is 18 x 1.15 = 20.7 dB, so 18 dB takes 18 / 20.7 x 0.46 = 0.4 of the lane.
    EXPECT_FLOAT_EQ(rider_ride_y(100.0f, 100.0f, 18.0f, 18.0f), 100.0f - 40.0f);  // 0.4 of the lane
    // The gain is clamped to the scale's end at -6.9 dB, which is 46 below the centre.
    EXPECT_FLOAT_EQ(rider_ride_y(100.0f, 100.0f, 6.0f, -99.0f), 146.0f);
    // -18 dB is 48 dB above the floor of -66: 96 of the 132 pixels, so y is 104. The next two
    // checks clamp at the lane's edges.
    EXPECT_FLOAT_EQ(rider_level_y(200.0f, 132.0f, -18.0f), 200.0f - 48.0f / 66.0f * 132.0f);
    EXPECT_FLOAT_EQ(rider_level_y(200.0f, 132.0f, -80.0f), 200.0f);
    EXPECT_FLOAT_EQ(rider_level_y(200.0f, 132.0f, 3.0f), 68.0f);
    // The first pair spells out its type so that the bare braces after it can take it. 0.05 is no
    // longer below the limit, so it gets a sign and rounds up to 0.1.
    for (auto [v, text] : {std::pair{0.049f, "0.0 dB"}, {0.05f, "+0.1 dB"}, {0.06f, "+0.1 dB"}, {-0.3f, "-0.3 dB"},
                           {2.44f, "+2.4 dB"}})
        EXPECT_EQ(rider_ride_text(v), text) << v;
}

TEST(RiderPanel, WithoutTapsItHoldsAndShowsNothingMoving) {
    VocalRig r("rider", draw_rider_panel);
    EXPECT_TRUE(r.shows("HOLDING \u00b7 NO VOICE"));
    EXPECT_TRUE(r.shows("TARGET -18 DB"));
    EXPECT_TRUE(r.shows("GATE -50 DB"));
    EXPECT_TRUE(r.shows("+6"));
    // The draw lambda passes `memory` by reference, so taps set in the middle of a test show in
    // the next frame.
    r.memory.taps = testing::sung_taps("rider");
    EXPECT_TRUE(r.shows("RIDING"));
}

TEST(RiderPanel, TheTargetLineDragsInLaneDecibelsWithOneGesture) {
    VocalRig r("rider", draw_rider_panel);
    // The level lane of a 900 x 540 panel: graph from 33 to 540 - 12 - 82 - 8.
    const float gy0 = 12.0f, gy1 = 540.0f - 12.0f - 82.0f - 8.0f;
    // Repeats the panel's split: h is 405, the ride lane takes 0.34 of it (137.7), and the level
    // lane is left with about 266 pixels, or 4.03 per dB.
    const float h = gy1 - (gy0 + 21.0f), split = gy1 - std::max(0.34f * h, 40.0f);
    const float bottom = split - 1.0f, lane_h = bottom - (gy0 + 21.0f);
    const float y = rider_level_y(bottom, lane_h, -18.0f);
    r.ui.drag({300.0f, y}, {300.0f, y + 10.0f}, 5, r.draw);
    const auto ev = r.host.drain();
    // 10 pixels down is 2.48 dB, so -18 becomes -20.48 and is stored in steps of 0.1 as -20.5.
    EXPECT_NEAR(r.host.value_of("target_db"), std::round((-18.0 - 10.0 / (lane_h / 66.0)) * 10.0) / 10.0, 1e-9);
    // Five pointer steps must still be one gesture, with a single begin and a single end.
    EXPECT_EQ(testing::count_kind(ev, 'b'), 1);
    EXPECT_EQ(testing::count_kind(ev, 'e'), 1);
    // Far up: stops at the parameter's maximum.
    const float y2 = rider_level_y(bottom, lane_h, static_cast<float>(r.host.value_of("target_db")));
    r.ui.drag({300.0f, y2}, {300.0f, 20.0f}, 5, r.draw);
    EXPECT_EQ(r.host.value_of("target_db"), -6.0);
    // Shift: a quarter of the travel.
    r.ui.frames(40, r.draw);
    const float y3 = rider_level_y(bottom, lane_h, -50.0f);
    r.ui.set_modifiers({true, false, false, false});
    r.ui.drag({300.0f, y3}, {300.0f, y3 + 20.0f}, 4, r.draw);
    // With Shift, 20 pixels count as 5, or 1.24 dB, so the gate goes from -50 to -51.2.
    EXPECT_NEAR(r.host.value_of("gate_db"), std::round((-50.0 - 5.0 / (lane_h / 66.0)) * 10.0) / 10.0, 1e-9);
}

TEST(VoicePanel, TextsAndThePitchView) {
    CommandContext cmd = make_command_context("voice", {}, std::nullopt);
    // The limit for a plain "0 st" lies between 0.004 and 0.006; above it the sign appears even
    // when the digits read 0.0. -3.25 is an exact tie and rounds to the even digit, 3.2.
    for (auto [v, text] : {std::pair{0.004, "0 st"}, {0.006, "+0.0 st"}, {-3.25, "-3.2 st"}, {12.0, "+12.0 st"}}) {
        EXPECT_EQ(format_formant_shift(v), text) << v;
        EXPECT_EQ(format_pitch_shift(v, cmd), text) << v;
    }
    cmd.params["robot"] = 1.0;
    // While robot is on, the shift of 3.0 is ignored and the text names the robot's note, A when
    // none is set.
    EXPECT_EQ(format_pitch_shift(3.0, cmd), "ROBOT A");
    // 1.4 rounds to note 1, C#.
    cmd.params["robot_note"] = 1.4;
    EXPECT_EQ(format_pitch_shift(3.0, cmd), "ROBOT C#");

    EXPECT_EQ(voice_latency_text(cmd, 48000.0), "NO LATENCY");
    cmd.params["mode"] = 1.0;
    cmd.params["voice"] = 1.0;
    EXPECT_EQ(voice_latency_text(cmd, 48000.0), "LOOK-AHEAD 16 MS");
    // Without a stored `follow_project` the text follows the project and prints its strings as
    // given. Once that is 0, key 9 and scale 1 are named by the panel itself, hence "Minor" with a
    // capital.
    EXPECT_EQ(voice_key_text(cmd, "C", "major"), "KEY C major");
    cmd.params["follow_project"] = 0.0;
    cmd.params["key"] = 9.0;
    cmd.params["scale"] = 1.0;
    EXPECT_EQ(voice_key_text(cmd, "C", "major"), "KEY A Minor");

    const std::vector<float> sung(50, 60.0f), out(50, 67.0f), none(50, 0.0f);
    // A view of {0, 0} counts as unset, so it snaps to the middle of 60 and 67 instead of gliding
    // up from 0.
    const PitchView first = next_pitch_view({0.0f, 0.0f}, sung, out, 1.0 / 60.0, 0.0);
    EXPECT_FLOAT_EQ(first.centre, 63.5f);
    EXPECT_FLOAT_EQ(first.span, 14.0f);
    // The silent output adds nothing, so the goal is 70 alone. One frame covers 2.5 / 60 of the
    // gap of 6.5, which moves the centre to about 63.77.
    const PitchView glide = next_pitch_view(first, std::vector<float>(50, 70.0f), none, 1.0 / 60.0, 0.0);
    EXPECT_NEAR(glide.centre, 63.5f + (70.0f - 63.5f) * 2.5f / 60.0f, 1e-4);
    EXPECT_EQ(next_pitch_view(first, none, none, 0.1, 5.0).centre, first.centre);  // no pitch: it stays
    // Even with no pitch seen yet the view gets a real span, never 0.
    const PitchView start = next_pitch_view({0.0f, 0.0f}, none, none, 0.1, -12.0);
    EXPECT_FLOAT_EQ(start.centre, 51.0f);
    EXPECT_FLOAT_EQ(start.span, 20.0f);
}

TEST(VoicePanel, TracesBreakAtSilenceJumpsAndTheViewsEdges) {
    using Runs = std::vector<std::pair<std::size_t, std::size_t>>;
    // The 0 and the 1.0 break a run as silence. 62.2 to 65 breaks it as a jump, although both
    // samples are drawable, and 90 lies above the view's top of 71.
    const std::vector<float> v = {60, 60.5f, 61, 0, 62, 62.2f, 65, 65.1f, 1.0f, 63, 90};
    EXPECT_EQ(pitch_trace_runs(v, 56.0f, 71.0f), (Runs{{0, 2}, {4, 5}, {6, 7}}));  // lone 63 draws nothing
    EXPECT_EQ(pitch_trace_runs(std::vector<float>{50, 50}, 56.0f, 71.0f), Runs{});
}

TEST(VoicePanel, TheShiftedEnvelopeIsTheSungOneMovedUp) {
    const Rect plot{0, 0, 600, 200};
    const auto sung = envelope_curve_points(120, plot, 80.0, 8000.0, 1.0);
    // Moving the envelope up by 2 means reading it at half the frequency. Point 60 is the middle
    // of the log axis, 800 Hz, and so shows the sung value at 400 Hz, which is the middle of a 40
    // to 4000 axis.
    const auto up = envelope_curve_points(120, plot, 80.0, 8000.0, 2.0);
    ASSERT_EQ(sung.size(), 121u);
    // 120 points over two decades: an octave is 120 log10(2) / 2 = 18.06 points.
    EXPECT_NEAR(up[60].y, envelope_curve_points(120, plot, 40.0, 4000.0, 1.0)[60].y, 1e-4);
    EXPECT_GT(voice_envelope_db(700.0), voice_envelope_db(950.0));  // the first formant's peak
}

TEST(VoicePanel, RobotShowsTheNoteDropdownInPlaceOfTheKey) {
    VocalRig r("voice", draw_voice_panel);
    set_param(r.host.ctx(), "quantize", 1.0);
    EXPECT_TRUE(r.shows("KEY C major"));
    EXPECT_TRUE(r.shows("AS SUNG"));
    // The two shifts sit on either side of the 0.05 limit: the pitch at exactly 0.05 still reads
    // as sung, the formant at -0.06 already reads as lowered.
    set_params(r.host.ctx(), {{"robot", 1.0}, {"pitch", 0.05}, {"formant", -0.06}});
    // Taken once, so that all the checks below look at the same frame.
    const auto t = r.texts();
    auto has = [&](std::string_view s) { return std::find(t.begin(), t.end(), s) != t.end(); };
    EXPECT_FALSE(has("KEY C major"));
    EXPECT_TRUE(has("ROBOT A"));
    EXPECT_TRUE(has("AS SUNG"));  // exactly 0.05 is not higher
    EXPECT_TRUE(has("BIGGER \u00b7 DARKER"));
}

TEST(VoicePanel, TheKeyAndLatencyNotesArePlainTextNotCaptions) {
    VocalRig r("voice", draw_voice_panel);
    set_param(r.host.ctx(), "quantize", 1.0);
    for (std::string_view text : {"KEY C major", "NO LATENCY"}) {
        const auto s = r.text_shape(text);
        // Stops the test here when the text is missing, because the lines below dereference the
        // optional.
        ASSERT_TRUE(s) << text;
        EXPECT_EQ(s->font.size, 9.5f) << text;
        EXPECT_EQ(s->font.family, wx::Family::proportional) << text;
        EXPECT_EQ(s->letter_spacing, 0.0f) << text;
    }
    // The knob's state line stays a caption.
    const auto caption = r.text_shape("AS SUNG");
    ASSERT_TRUE(caption);
    EXPECT_GT(caption->letter_spacing, 0.0f);
}

TEST(ResonancePanel, TextsAndTheCutProfilesMotion) {
    EXPECT_EQ(format_depth_db(6.0), "6.0 dB");
    EXPECT_EQ(resonance_latency_text(48000.0), "LATENCY 21 MS \u00b7 COMPENSATED");
    // Twice the rate with twice the frame keeps the time: 2048 / 96000 and 1024 / 48000 are both
    // 21.3 ms. At 44100 Hz the frame is still 1024, hence 23 ms.
    EXPECT_EQ(resonance_latency_text(96000.0), "LATENCY 21 MS \u00b7 COMPENSATED");
    EXPECT_EQ(resonance_latency_text(44100.0), "LATENCY 23 MS \u00b7 COMPENSATED");
    std::vector<float> shown = {0.0f, 10.0f, 5.0f};
    const std::vector<float> target = {8.0f, 0.0f, 4.9f};
    // With dt 0.01 the first bin closes 0.4 of its gap, up to 3.2, and the second drops by 0.3.
    // The third would fall to 4.7 but stops at its target of 4.9.
    smooth_cut_profile(shown, target, 0.01);
    EXPECT_FLOAT_EQ(shown[0], 8.0f * 0.4f);  // rises by 40 x dt of the gap
    EXPECT_FLOAT_EQ(shown[1], 9.7f);         // falls 30 dB a second
    EXPECT_FLOAT_EQ(shown[2], 4.9f);         // never below the target
}

TEST(ResonancePanel, FocusHandlesDragInHzStepsAndStopAtTheRange) {
    VocalRig r("resonance", draw_resonance_panel);
    // 990 Hz lies just under 1 kHz, so the short drag crosses into the range where values step by
    // 10 Hz and the label changes to kHz.
    set_params(r.host.ctx(), {{"low_hz", 990.0}});
    r.ui.frame(r.draw);
    (void)r.host.drain();
    // The plot spans the graph's width: 12 .. 900 - 12 - 170 - 8.
    const float left = 12.0f, width = 900.0f - 12.0f - 170.0f - 8.0f - 12.0f;
    // A log axis from 20 Hz to 20 kHz, a ratio of 1000 over the plot's width.
    auto x_of = [&](double f) { return left + width * static_cast<float>(std::log(f / 20.0) / std::log(1000.0)); };
    const float x = x_of(990.0);
    r.ui.drag({x, 200.0f}, {x + 6.0f, 200.0f}, 2, r.draw);
    const double v = r.host.value_of("low_hz");
    const double expect = 20.0 * std::pow(1000.0, (x + 6.0f - left) / width);
    // Six pixels of 698 multiply the frequency by about 1.061, so 990 becomes 1050.6 and is stored
    // as 1050, shown as "1.05 kHz".
    EXPECT_NEAR(v, expect < 1000.0 ? std::round(expect) : std::round(expect / 10.0) * 10.0, 1e-9);
    EXPECT_TRUE(r.shows("LOW " + std::string(v < 1000.0 ? fmt::format("{:.0f} Hz", v) : fmt::format("{:.2f} kHz", v / 1000.0))));
    const float hx = x_of(r.host.value_of("high_hz"));
    // The pointer goes on far to the right, and the handle has to stop at 20 kHz.
    r.ui.drag({hx, 200.0f}, {hx + 400.0f, 200.0f}, 4, r.draw);
    EXPECT_EQ(r.host.value_of("high_hz"), 20000.0);
    EXPECT_TRUE(r.shows("SPECTRUM \u00b7 WHAT IS CUT"));
    set_param(r.host.ctx(), "delta", 1.0);
    EXPECT_TRUE(r.shows("SPECTRUM \u00b7 LISTENING TO WHAT IS REMOVED"));
}

TEST(VocalPanels, RectsTooSmallForTheirGraphsStillDraw) {
    for (auto [id, fn] : {std::pair{"eq", EffectPanelFn(draw_eq_panel)}, {"rider", draw_rider_panel},
                          {"voice", draw_voice_panel}, {"resonance", draw_resonance_panel}}) {
        wx::Harness ui({120, 60});
        PanelHost host(id);
        set_params(host.ctx(), {{"b1_on", 1.0}});
        EffectPanelMemory memory;
        memory.taps = testing::sung_taps(id);
        // A selected band makes the EQ draw with a selection as well, not just its bare graph.
        memory.eq.selected_band = 0;
        CommandContext command = make_command_context(id, {}, std::nullopt);
        // The empty rect and the 5 x 5 one are smaller than the panels' fixed margins, so widths
        // and heights worked out from them can turn negative. `memory` is kept between the rects,
        // so each panel also meets a sudden change of size.
        for (Rect r : {Rect{0, 0, 120, 60}, Rect{0, 0, 0, 0}, Rect{10, 10, 5, 5}}) {
            auto out = ui.frames(2, [&](wx::Ui& root) {
                // There is no song record here, unlike in the rig above, so drawing must also cope
                // with a null one.
                EffectPanelContext fx{root.time(), host.ctx(), nullptr, memory, 0.0, true};
                fn(fx, root, r, command);
            });
            EXPECT_FALSE(out.draw.lists.empty()) << id;
        }
    }
}

}  // namespace
}  // namespace quelvor::panel
