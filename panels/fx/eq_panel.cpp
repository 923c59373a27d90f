// The EQ panel's frame: the band-add reply, the bands read from the
// parameters, the layout and the header row. The graph and the strip live in
// eq_graph.cpp and eq_strip.cpp.
#include "fx/eq_panel.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "catalogue/catalogue.h"
#include "fx/cards.h"
#include "param/panel_jobs.h"
#include "widgets/choice.h"
#include "widgets/field.h"

namespace quelvor::panel {

namespace {

using wx::Align2;
namespace c = fx_colour;

// eq_band_colour wraps the index at 8, so the ninth band shares the first one's colour.
constexpr wx::Color k_band_colours[8] = {wx::Color::hex(0xe3a545), wx::Color::hex(0x57b894), wx::Color::hex(0x5b8def),
                                         wx::Color::hex(0xd46a6a), wx::Color::hex(0x9a7bd8), wx::Color::hex(0x4fb3c8),
                                         wx::Color::hex(0xd98ac0), wx::Color::hex(0xa8c256)};

// An error returns before the selection is touched, so a failed add keeps the band that was
// selected. A successful reply clears the selection first and sets it again only from a valid
// number.
void take_band_add_reply(EffectPanelContext& ctx, EqPanelState& s) {
    std::optional<CommandOutcome> reply = take_reply(ctx.panel.jobs, "eq_band_add");
    if (!reply) return;
    if (reply->is_error()) {
        set_status(ctx.panel, reply->error_text(), true);
        return;
    }
    s.selected_band.reset();
    if (!reply->value().is_object()) return;
    const json::Value* band = json::member(reply->value(), "band");
    if (band == nullptr || !band->is_number_integer()) return;
    // Band numbers in the reply count from 1 and the selection from 0, so 3 selects index 2, while
    // 0 or a number above k_eq_bands leaves nothing selected.
    const std::optional<std::int64_t> n = json::as_i64(*band);
    if (n && *n >= 1 && *n <= k_eq_bands) s.selected_band = static_cast<std::uint8_t>(*n - 1);
}

// The command context's values completed with the live ones of every EQ row.
ParamMap eq_values(const PanelContext& ctx, const CommandContext& command) {
    // The copy keeps keys that no EQ row describes. For described keys the live value wins over
    // the command's, and missing ones are added, so the result is complete even when the command
    // brought no parameters.
    ParamMap map = command.params;
    if (const BuiltinDescriptor* row = find_builtin("eq")) {
        for (const ParamDescriptor& d : row->params) {
            const double v = param_value(ctx.view, d.key);
            auto it = map.find(d.key);
            if (it == map.end()) map.emplace(std::string(d.key), v);
            else if (!(it->second == v)) it->second = v;
        }
    }
    return map;
}

// Two cursors share the row: x moves right past the range and analyser controls, right moves left
// past output, scale and auto gain. The space between takes up the slack. Range and analyser
// switches live only in the panel state, while the right-hand controls are bound to parameters.
void draw_header(EqFrame& f, const Rect& row) {
    EqPanelState& s = f.state;
    const wx::Ui& ui = f.ui;
    const wx::Painter p = ui.painter();
    const bool wide = f.wide;
    const float cy = row.centre_y();
    const std::string& target = f.command.origin;

    float x = row.left;
    if (wide) x = paint_caption(p, x, cy, Align2::left_center(), "RANGE", c::caption).max.x + 7.0f;
    static const std::string ranges[] = {"\u00b13", "\u00b16", "\u00b112", "\u00b130"};
    const float sel_w = wide ? 132.0f : 108.0f;
    const wx::Rect sel{{x, row.top}, {x + sel_w, row.bottom}};
    if (auto pick = widgets::draw_segmented_choice(mut(ui), sel, ui.make_id("eq_range", target), ranges,
                                                   eq_range_option(s.range), wx::Color::hex(0xe3a545)))
        s.range = std::array<float, 4>{3.0f, 6.0f, 12.0f, 30.0f}[*pick];
    x = sel.max.x + (wide ? 16.0f : 8.0f);
    if (wide) x = paint_caption(p, x, cy, Align2::left_center(), "ANALYZER", c::caption).max.x + 7.0f;
    const float chip_w = wide ? 44.0f : 36.0f;
    wx::Response pre = widgets::draw_chip(mut(ui), {{x, row.top}, {x + chip_w, row.bottom}}, ui.make_id("eq_pre", target),
                                          "Pre", s.show_input, wx::Color::hex(0x6f7886));
    ui.hover_text(pre, "Show the spectrum going in");
    if (pre.clicked) s.show_input = !s.show_input;
    x += chip_w + 3.0f;
    wx::Response post = widgets::draw_chip(mut(ui), {{x, row.top}, {x + chip_w, row.bottom}},
                                           ui.make_id("eq_post", target), "Post", s.show_output, wx::Color::hex(0x4fb3c8));
    ui.hover_text(post, "Show the spectrum coming out");
    if (post.clicked) s.show_output = !s.show_output;

    const float gap = wide ? 14.0f : 7.0f;
    float right = row.right;
    const float out_w = wide ? 72.0f : 62.0f;
    widgets::draw_param_field(f.fx.panel, mut(ui), wx::Rect{{right - out_w, row.top}, {right, row.bottom}}, "output_db",
                              "", widgets::ValueKind::Db);
    // The caption is right-aligned beside the field, and its left edge less the gap becomes the
    // right limit of the next control.
    right = paint_caption(p, right - out_w - 6.0f, cy, Align2::right_center(), "OUT", c::caption).min.x - gap;
    const float scale_w = wide ? 60.0f : 52.0f;
    widgets::draw_param_field(f.fx.panel, mut(ui), wx::Rect{{right - scale_w, row.top}, {right, row.bottom}}, "scale",
                              "", widgets::ValueKind::Percent);
    right = paint_caption(p, right - scale_w - 6.0f, cy, Align2::right_center(), "SCALE", c::caption).min.x - gap;
    const float auto_w = wide ? 78.0f : 40.0f;
    const DelayBank* taps = f.fx.live ? f.fx.memory.taps.get() : nullptr;
    std::string label = "Auto";
    // Slot 24 lies just past the band slots that draw_eq_panel reads. Without taps, in the narrow
    // form or with auto gain off, the label stays plain; otherwise it carries a signed figure such
    // as "Auto +1.5".
    if (wide && param_value(f.fx.panel.view, "auto_gain") > 0.5 && taps != nullptr)
        label = fmt::format("Auto {:+.1f}", taps->readout(24));
    widgets::draw_param_toggle(f.fx.panel, mut(ui), {{right - auto_w, row.top}, {right, row.bottom}}, "auto_gain", label,
                               wx::Color::hex(0x58b98a));
}

}  // namespace

wx::Color eq_band_colour(std::size_t band) noexcept { return k_band_colours[band % 8]; }

// The axis is logarithmic, so equal ratios take equal widths and the middle of the plot is near
// 620 Hz, the geometric mean of 16 and 24000. Raising hz to at least 1 keeps the logarithm finite;
// anything below 16 Hz lands left of the plot.
float EqGraphGeometry::x_of(double hz) const noexcept {
    return plot.left + plot.width() * static_cast<float>(std::log(std::max(hz, 1.0) / k_eq_graph_low) /
                                                         std::log(k_eq_graph_high / k_eq_graph_low));
}

// The inverse of x_of for frequencies from 1 Hz up. A plot without width gives 16 Hz instead of
// dividing by zero.
double EqGraphGeometry::freq_of(float x) const noexcept {
    const double t = plot.width() > 0.0f ? (x - plot.left) / plot.width() : 0.0;
    return k_eq_graph_low * std::pow(k_eq_graph_high / k_eq_graph_low, t);
}

// Screen y grows downwards, so gain is subtracted: with centre 204, half height 150 and range 12,
// +6 dB lies at 129.
float EqGraphGeometry::y_of(double db) const noexcept {
    return centre - static_cast<float>(db / range) * half_height;
}

double EqGraphGeometry::db_of(float y) const noexcept {
    return half_height > 0.0f ? (centre - y) / half_height * range : 0.0;
}

// Types without gain sit on the 0 dB line. For the others the scaled gain is clamped to the range,
// so a 20 dB band on a 12 dB graph keeps its handle at the top, within reach.
Point EqGraphGeometry::handle_of(const EqBandSettings& b) const noexcept {
    const double r = range;
    const float y = eq_type_has_gain(b.type) ? y_of(std::clamp(b.gain * scale, -r, r)) : centre;
    return {x_of(b.freq), y};
}

// Gain and range are added before scaling and clamping: gain 2 with range 6 at scale 1 puts this
// handle at 8 dB.
Point EqGraphGeometry::dynamic_handle_of(const EqBandSettings& b) const noexcept {
    const double r = range;
    return {x_of(b.freq), y_of(std::clamp((b.gain + b.dyn_range) * scale, -r, r))};
}

// The curve area leaves 14 px above and 20 px below. A plot from y 40 to 374 is 334 high, which
// gives a half height of 150 and a centre at 204.
EqGraphGeometry eq_graph_geometry(const Rect& plot, float range, double scale) noexcept {
    EqGraphGeometry g;
    g.plot = plot;
    g.range = range;
    g.scale = scale;
    g.half_height = (plot.height() - 34.0f) / 2.0f;
    g.centre = plot.top + 14.0f + g.half_height;
    return g;
}

std::size_t eq_range_option(float range) noexcept {
    if (range == 3.0f) return 0;
    if (range == 6.0f) return 1;
    if (range == 30.0f) return 3;
    return 2;
}

// The table is indexed by the whole part of the range less 3, so 3, 6 and 12 give steps 1, 2 and
// 3. The bounds test comes before the cast, and 30 or NaN falls to 10.
float eq_grid_step(float range) noexcept {
    constexpr float steps[10] = {1, 10, 10, 2, 10, 10, 10, 10, 10, 3};
    const float k = std::trunc(range) - 3.0f;
    return k >= 0.0f && k <= 9.0f ? steps[static_cast<int>(k)] : 10.0f;
}

// The frame is built in order: reply, target change, band values, layout, then drawing. Each stage
// reads what the one before settled, so moving one can leave a stale selection or geometry in use.
void draw_eq_panel(EffectPanelContext& ctx, const wx::Ui& ui, const Rect& rect, CommandContext& command) {
    EqPanelState& s = ctx.memory.eq;
    take_band_add_reply(ctx, s);
    // The initialisers are positional and have to follow the field order of EqFrame. The empty and
    // default ones are filled in below.
    EqFrame f{ctx, ui, command, s, {}, {}, {}, 48000.0, 0.0, rect.width() >= 780.0f, false, std::nullopt};

    if (command.origin != s.target) {
        s.target = command.origin;
        s.drag.reset();
        // A selection outlives a change of target only if the new command's own parameters say
        // that band is on. A missing key or NaN counts as off.
        if (s.selected_band) {
            auto it = command.params.find(std::string(eq_band_key(*s.selected_band, k_eq_on).view()));
            if (it == command.params.end() || !(it->second >= 0.5)) s.selected_band.reset();
        }
    }

    const ParamMap values = eq_values(ctx.panel, command);
    for (int b = 0; b < k_eq_bands; ++b) f.bands[b] = eq_band_from_params(values, b);
    auto scale_it = values.find("scale");
    const double scale = scale_it != values.end() ? scale_it->second : 1.0;
    auto solo_it = values.find("solo_band");
    f.solo = solo_it != values.end() ? solo_it->second : 0.0;
    const DelayBank* taps = ctx.live ? ctx.memory.taps.get() : nullptr;
    if (taps != nullptr)
        for (int b = 0; b < k_eq_bands; ++b) f.dyn_gain[b] = taps->readout(static_cast<std::size_t>(b));
    // This runs after the reply was taken, so a reply naming a band that is off is deselected in
    // the same frame. During a drag the selection is kept.
    if (s.selected_band && !f.bands[*s.selected_band].on && !s.drag) s.selected_band.reset();

    const float inset = f.wide ? 12.0f : 8.0f;
    // The row count fixes the strip height, which fixes the bottom of the plot. At 900 x 540 with
    // two rows the strip starts at y 440 and the plot runs from 41 to 432.
    f.two_rows = eq_strip_two_rows(f.wide, rect.width() - 2.0f * inset);
    const float strip_h = f.two_rows ? 88.0f : 52.0f;
    const Rect header{rect.left + inset, rect.top + inset - 1.0f, rect.right - inset, rect.top + inset + 21.0f};
    const Rect strip{rect.left + inset, rect.bottom - inset - strip_h, rect.right - inset, rect.bottom - inset};
    const Rect plot{rect.left + inset, rect.top + inset + 29.0f, rect.right - inset, strip.top - 8.0f};
    const double rate = ctx.song ? ctx.song->sample_rate : 48000.0;
    f.sample_rate = rate > 8000.0 ? rate : 8000.0;
    f.geo = eq_graph_geometry(plot, s.range, scale);

    // A plot without room draws nothing of the graph; the header and strip still work.
    const bool graph = plot.width() > 2.0f && plot.height() > 36.0f;
    // The margins take 34 px of height, so the 36 px limit leaves a positive half height. Input
    // runs between the two paint passes, which lets the front pass use this frame's hover and
    // drag.
    if (graph) {
        paint_eq_graph_back(f);
        run_eq_graph_input(f);
        paint_eq_graph_front(f);
    }
    // The header comes after the geometry was built, so a range picked here reaches the graph's
    // mapping on the next frame.
    draw_header(f, header);
    draw_eq_strip(f, strip);
}

}  // namespace quelvor::panel
