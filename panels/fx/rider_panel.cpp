// The vocal rider's panel: the level lane with the input and output levels
// and the draggable TARGET and GATE lines, the ride lane under it, the target
// knob with the riding state, and the footer's switch and knobs.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"
#include "fx/controls.h"
#include "fx/dynamics_frame.h"
#include "fx/param_handle.h"
#include "fx/taps.h"
#include "fx/vocal_panels.h"
#include "param/midi_learn.h"
#include "widgets/choice.h"
#include "widgets/knob_variants.h"
#include "widgets/link.h"
#include "widgets/paint.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

constexpr wx::Color k_target = wx::Color::hex(0xe3a545);
constexpr wx::Color k_ride = wx::Color::hex(0x58b98a);
constexpr wx::Color k_in = wx::Color::hex(0x6f7886);
constexpr wx::Color k_out = wx::Color::hex(0x4fb3c8);

// The three history buffers, kept in the toolkit's memory so that reading the
// rings allocates nothing after the first frame.
struct RiderHistoryScratch {
    std::vector<float> in, out, ride;
};

// Spreads n points evenly from left to right and leaves y for the caller to fill. The divisor is
// at least 1, so an n of 1 gives one point at left and an n of 0 gives an empty list. With n =
// 300, index 299 lands exactly on right.
std::vector<Point> xs_points(float left, float right, std::size_t n) {
    std::vector<Point> pts(n);
    const float span = static_cast<float>(std::max<std::size_t>(n, 2) - 1);
    for (std::size_t i = 0; i < n; ++i) pts[i].x = left + static_cast<float>(i) / span * (right - left);
    return pts;
}

}  // namespace

// Maps -66..0 dB linearly onto the lane, 0 dB at the top, and pins values outside that range to an
// edge. In a lane 132 high, -33 dB sits 66 above the bottom. The curves, the gate shading and the
// draggable lines share this mapping, which keeps them aligned with one another.
float rider_level_y(float bottom, float lane_height, float db) noexcept {
    return bottom - std::clamp((db + 66.0f) / 66.0f, 0.0f, 1.0f) * lane_height;
}

// Positive gain goes up from centre. Full deflection is 0.46 of the lane height and is reached at
// 1.15 times the range, so the range itself stays clear of the edge: with a range of 6, +6 dB
// gives 6 / 6.9 * 0.46 = 0.4 of the height. The floor of 3 dB keeps the divisor above zero.
float rider_ride_y(float centre, float lane_height, float range_db, float gain_db) noexcept {
    const float s = std::max(range_db, 3.0f) * 1.15f;
    return centre - std::clamp(gain_db / s, -1.0f, 1.0f) * lane_height * 0.46f;
}

// Anything that would round to zero is caught first, because the signed format would print it as
// "+0.0" or "-0.0".
std::string rider_ride_text(float r) {
    if (std::fabs(r) < 0.05f) return "0.0 dB";
    return fmt::format("{:+.1f} dB", r);
}

// The value is read before the drag is handled, so the line and its caption show the value as it
// stood when the call began. A value outside -66..0 dB pins the line to the lane's edge while the
// caption still prints the real number.
void draw_level_line(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, const LevelLane& lane,
                     const CommandContext& command, const LevelLine& line) {
    const float value = static_cast<float>(param_value(ctx.view, line.key));
    const float y = rider_level_y(lane.bottom, lane.height, value);
    const Rect hit{lane.left, std::max(y - 6.0f, lane.clip.top), lane.right, std::min(y + 6.0f, lane.clip.bottom)};
    const float db_px = lane.height / 66.0f;
    const HandleResponse h = drag_param_handle(
        ctx, ui, ui.make_id("rline", command.origin, line.key), hit, line.key,
        [db_px](double start, wx::Vec2 travel, bool shift) {
            // Screen y grows downwards, so travel is subtracted to make an upward drag raise the
            // value. In a lane 132 high, one dB is 2 units: dragging up by 10 adds 5 dB, or 1.25
            // dB with shift held.
            return start - static_cast<double>(travel.y) / static_cast<double>(db_px) * (shift ? 0.25 : 1.0);
        },
        wx::CursorIcon::resize_ns);
    const Point pts[2] = {{lane.left, y}, {lane.right, y}};
    const wx::Stroke stroke = h.active() ? wx::Stroke{2.0f, wx::Color::white()}
                                         : wx::Stroke{line.dashed ? 1.0f : 1.6f, line.colour};
    if (line.dashed) paint_dashed_line(p, pts, stroke, 4.0f, 3.0f);
    else p.line_segment(to_wx(pts[0]), to_wx(pts[1]), stroke);
    paint_caption(p, lane.left + 8.0f, y - 8.0f, Align2::left_center(), fmt::format("{} {:.0f} DB", line.label, value),
                  line.colour);
}

// Draws from back to front: well, grid and gate shading, then the history curves, then the
// draggable lines and titles. Parameter values come from the view; the curves, the current ride
// and the voice state come from the taps.
void draw_rider_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    const wx::Painter p = ui.painter();
    const FxLayout L = fx_panel_layout(p, rect, 170.0f);
    const Rect& G = L.graph;
    const float range = static_cast<float>(param_value(ctx.panel.view, "range_db"));
    const float gate = static_cast<float>(param_value(ctx.panel.view, "gate_db"));

    p.rect_filled(to_wx(G), wx::CornerRadii::same(4.0f), c::well);
    const Rect clip = G.inset(1.0f);
    const wx::Painter gp = p.with_clip(to_wx(clip));
    gp.line_segment({G.left, G.top + 20.5f}, {G.right, G.top + 20.5f}, {1.0f, c::rule});
    const float h = G.bottom - (G.top + 21.0f);
    // The ride lane takes 34% of the height below the 21-unit title strip, but at least 40, and
    // the level lane gets the rest. For h = 200 that is 68 for the ride and 131 for the levels,
    // after the 1-unit rule.
    const float split = G.bottom - std::max(0.34f * h, 40.0f);
    gp.line_segment({G.left, split - 0.5f}, {G.right, split - 0.5f}, {1.0f, c::rule});
    const float lane_top = G.top + 21.0f, lane_bottom = split - 1.0f, lane_h = lane_bottom - lane_top;
    widgets::paint_db_grid(gp, to_wx(Rect{G.left, lane_top, G.right, lane_bottom}), -66.0f, 0.0f, 12.0f);
    // Darkens the part of the lane below the gate level. It is painted before the curves so that
    // they stay at full strength over it.
    gp.rect_filled({{G.left, rider_level_y(lane_bottom, lane_h, gate)}, {G.right, lane_bottom}}, {},
                   wx::Color::premultiplied(0, 0, 0, 70));
    const float rc = (split + G.bottom) / 2.0f, rh = G.bottom - split;

    float ride = 0.0f;
    // With no taps, or fewer than three rings, these defaults stand and the side column shows the
    // holding state with a ride of 0.0 dB.
    bool no_voice = true;
    const wx::Id scratch_id = ui.make_id("rider_scr", command.origin);
    RiderHistoryScratch scratch;
    // The buffers are moved out of the toolkit's memory and moved back after the reads. Between
    // the two the stored entry is hollow, so a return added in between would lose the kept
    // capacity.
    if (auto* kept = ui.ctx().memory().get<RiderHistoryScratch>(scratch_id)) scratch = std::move(*kept);
    const DelayBank* taps = ctx.memory.taps.get();
    if (taps != nullptr && taps->ring_count() >= 3) {
        // One n sizes the reads and the point lists, since the loop below indexes them all
        // together.
        const std::size_t n = L.wide ? 480 : 300;
        read_tap_history(*taps, 0, n, scratch.in);
        read_tap_history(*taps, 1, n, scratch.out);
        read_tap_history(*taps, 2, n, scratch.ride);
        std::vector<Point> in = xs_points(G.left, G.right, n), out = in, rides = in, zero = in;
        for (std::size_t i = 0; i < n; ++i) {
            // The level rings hold linear amplitudes. The floor of 1e-7 is -140 dB, so silence
            // avoids log10(0) and ends up clamped to the lane's bottom. The ride ring is already
            // in dB and is used as it is.
            in[i].y = rider_level_y(lane_bottom, lane_h, 20.0f * std::log10(std::max(scratch.in[i], 1e-7f)));
            out[i].y = rider_level_y(lane_bottom, lane_h, 20.0f * std::log10(std::max(scratch.out[i], 1e-7f)));
            rides[i].y = rider_ride_y(rc, rh, range, scratch.ride[i]);
            zero[i].y = rc;
        }
        fill_under(gp, in, lane_bottom, with_opacity(k_in, 76), with_opacity(k_in, 15));
        stroke_polyline(gp, in, 1.0f, with_opacity(k_in, 178));
        stroke_polyline(gp, out, 1.6f, k_out);
        fill_between_curves(gp, rides, zero, with_opacity(k_ride, 71));
        stroke_polyline(gp, rides, 1.8f, k_ride);
        ride = taps->readout(0);
        // A readout above 0.5 means no voice, and so do taps that have not run yet.
        no_voice = !taps_have_run(*taps) || taps->readout(1) > 0.5f;
    }
    ui.ctx().memory().insert(scratch_id, std::move(scratch));

    for (float v : {-range, 0.0f, range}) {
        // For a range of 3 dB or more the outer guides fall 0.4 of the lane height from the
        // centre. Rounding and then adding a half puts a 1-unit line on a whole pixel row at unit
        // scale.
        const float y = std::round(rider_ride_y(rc, rh, range, v)) + 0.5f;
        gp.line_segment({G.left, y}, {G.right, y}, {1.0f, v == 0.0f ? wx::Color::hex(0x3a3e45) : k_fine_grid});
        const std::string label = v == 0.0f ? std::string("0") : fmt::format("{:+.0f}", v);
        gp.text({G.right - 4.0f, y - 6.0f}, Align2::right_center(), label, mono(8.0f), c::caption);
    }
    paint_caption(gp, G.left + 8.0f, split + 9.0f, Align2::left_center(), "RIDE", with_opacity(k_ride, 229));

    const LevelLane lane{G.left, G.right, lane_bottom, lane_h, clip};
    draw_level_line(ctx.panel, ui, gp, lane, command, {"target_db", "TARGET", k_target, false});
    draw_level_line(ctx.panel, ui, gp, lane, command, {"gate_db", "GATE", c::caption, true});
    const LegendEntry legend[] = {{"IN", k_in}, {"OUT", k_out}, {"RIDE", k_ride}};
    paint_card_titles(gp, G, "LEVEL \u00b7 RIDE", "LEVEL", legend);
    paint_well_frame(p, G);

    // Side column.
    const Rect& S = L.side;
    // The column gives up 62 at the bottom for the state rows and a further 60 beside the knob. A
    // column 250 high leaves 128, so a meter_width of 100 would win; the size does not go under
    // 36.
    const float size = std::max(std::min(L.meter_width, (S.bottom - 62.0f - S.top) - 60.0f), 36.0f);
    widgets::draw_hero_knob(ctx.panel, mut(ui), {{S.left, S.top}, {S.right, S.bottom - 62.0f}}, size, command,
                            "target_db", "TARGET LEVEL", k_target, widgets::db_whole_text);
    // A narrow column has no room for the state and the readout on one line:
    // the state moves up a line rather than under the numbers.
    const std::string readout = rider_ride_text(ride);
    const std::string_view state = no_voice ? "HOLDING \u00b7 NO VOICE" : "RIDING";
    const float readout_left = S.right - 12.0f - p.text_size(readout, mono(11.0f)).x;
    const bool fits = S.left + 12.0f + caption_width(p, state) + 6.0f < readout_left;
    paint_caption(p, S.left + 12.0f, S.bottom - (fits ? 50.0f : 64.0f), Align2::left_center(), state, c::caption);
    p.text({S.right - 12.0f, S.bottom - 50.0f}, Align2::right_center(), readout, mono(11.0f),
           std::fabs(ride) > 0.05f ? k_ride : c::dim);
    // The bar shows the ride as a share of the range: -3 dB with a range of 12 gives -0.25. The
    // floor of 1 avoids dividing by a zero range.
    paint_bipolar_bar(p, {S.left + 12.0f, S.bottom - 38.0f, S.right - 12.0f, S.bottom - 28.0f},
                      ride / std::max(range, 1.0f), k_ride, k_ride);
    const wx::Rect lane_button{{S.left + 12.0f, S.bottom - 26.0f}, {S.right - 12.0f, S.bottom - 6.0f}};
    const wx::Response lr = ui.interact(lane_button, ui.make_id("rider_write", command.origin), wx::Sense::click_only());
    std::string_view lane_label = "Write lane in Quelvor \u2197";
    if (p.text_size(lane_label, prop(widgets::button_font_size(lane_button.height()))).x > lane_button.width() - 8.0f)
        lane_label = "Write lane \u2197";
    // Drawn with the toggle look but permanently off, as it holds no state: a click opens a web
    // page and changes no parameter.
    widgets::paint_toggle_button(mut(ui), lane_button, lr, lane_label, false, k_target);
    ui.hover_text(lr, "Writing the rides into a volume lane happens in Quelvor, the free DAW");
    if (lr.clicked) widgets::open_url(widgets::maker_url());

    // Footer.
    const Rect& F = L.footer;
    const float d = L.footer_extra;
    const float cy = F.top + 8.0f + d / 2.0f;
    const float W = L.wide ? 110.0f : 86.0f;
    fx_toggle(ctx.panel, ui, {F.left + 10.0f, cy - 10.0f, F.left + 10.0f + W, cy + 12.0f}, "voice_only", "IGNORE LOWS",
              k_target);
    const float w = F.width();
    // The switch's share of the footer is held between 26% and 50%, and the four knobs split the
    // rest. In a wide panel with a footer of 640, 128 / 640 = 0.2 is raised to 0.26, so a cell is
    // 118.4 wide.
    const float t = std::clamp((W + 18.0f) / w, 0.26f, 0.5f);
    const float cell = (1.0f - t) * w / 4.0f;
    constexpr std::pair<std::string_view, std::string_view> knobs[] = {
        {"range_db", "RANGE"}, {"speed_ms", "SPEED"}, {"gate_db", "GATE"}, {"output_db", "OUTPUT"}};
    for (std::size_t k = 0; k < 4; ++k)
        fx_knob(ctx.panel, ui, F.left + t * w + (static_cast<float>(k) + 0.5f) * cell, cy + 2.0f, d, knobs[k].first,
                knobs[k].second, k_target);
    paint_caption(p, F.left + 10.0f, F.bottom - 10.0f, Align2::left_center(), "NO LATENCY", c::caption);
}

}  // namespace quelvor::panel
