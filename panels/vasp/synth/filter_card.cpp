/*
 * Draws the filter card from top to bottom: a header with lamps, tabs and choices, the response
 * graph, and a row of six knobs. The tab held in the panel memory picks one of two blocks of
 * parameter rows, and the type dropdown, the graph and the knobs follow it. Routing and balance
 * belong to the pair and show when the header has room. The two small functions at the top hold
 * the arithmetic for knob sizes and balance drags, apart from any drawing.
 */
#include "vasp/synth/filter_card.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "fx/param_handle.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

// The large knob is 24% of the height, held between 40 and 56, and the small one is 62% of it in
// whole pixels. A height of 200 gives 48 and 30.
std::pair<float, float> vasp_filter_knob_sizes(float h) noexcept {
    const float D = std::min(56.0f, std::max(40.0f, 0.24f * h));
    return {D, std::round(0.62f * D)};
}

// Screen y grows downwards, so an upward drag has a negative dy and raises the value. From 0.5, 75
// px up gives 1.0; with Shift it gives 0.625, which rounds half away from zero to 0.63. Clamping
// comes last, so long drags stop at 0 or 1.
double vasp_balance_drag_value(double start, float dy, bool shift) noexcept {
    const double v = start - static_cast<double>(dy) / (shift ? 600.0 : 150.0);
    return std::clamp(widgets::round_half_away(v / 0.01) * 0.01, 0.0, 1.0);
}

namespace {

// A small percentage box that works as a drag handle. The pointer area is cut to the clip
// rectangle, so a part scrolled or clipped out of sight does not react, while the box itself is
// painted from the full rectangle.
void draw_balance_field(PanelContext& ctx, const wx::Ui& ui, wx::Rect r) {
    const std::string_view key = vasp_row_key(vasp_row::filter_balance);
    const wx::Id id = ui.make_id("tpct", static_cast<std::uint64_t>(vasp_row::filter_balance));
    const wx::Rect area = r.intersect(ui.clip_rect());
    const wx::Response resp = ui.interact(area, id, wx::Sense::click_and_drag());
    run_vasp_learn_menu(ctx, ui, resp, area, key, false);
    // The new value is computed from the value at the start and the whole travel, so rounding to
    // the 0.01 grid does not add up over a drag.
    const HandleResponse hr = run_param_handle(
        ctx, ui, id, resp, key, [](double start, wx::Vec2 travel, bool shift) { return vasp_balance_drag_value(start, travel.y, shift); },
        wx::CursorIcon::resize_ns);
    if (resp.double_clicked) set_vasp_param(ctx, vasp_row::filter_balance, 0.5);
    const wx::Painter p = ui.painter();
    p.rect(r, wx::CornerRadii::same(4.0f), hr.active() ? vasp_colour::body_hot : vasp_colour::well, {1.0f, vasp_colour::outline});
    const double v = param_value(ctx.view, key);
    p.text(r.center(), wx::Align2::center_center(), fmt::format("{:.0f}%", widgets::round_half_away(v * 100.0)),
           {10.0f, wx::Family::monospace}, vasp_colour::bright);
    if (resp.hovered) {
        // A key without a descriptor still gets a tooltip, with the key itself as the text.
        const ParamDescriptor* d = param_row(ctx.view, key);
        ui.hover_text(resp, fmt::format("{}\nDrag up/down \u00b7 double-click to reset", d ? d->description : key));
    }
}

}  // namespace

void draw_vasp_filter_card(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect r,
                           const CommandContext& panel) {
    const wx::Painter p = ui.painter();
    const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, ty = y0 + 14.0f;
    p.rect(r, wx::CornerRadii::same(6.0f), vasp_colour::card, {1.0f, vasp_colour::outline});
    p.line_segment({x0 + 6.0f, y0 + 0.5f}, {x1 - 6.0f, y0 + 0.5f}, {1.0f, vasp_at_alpha(vasp_colour::accent, 25)});
    p.text({x0 + 12.0f, ty}, wx::Align2::left_center(), "02", k_vasp_caps, vasp_at_alpha(vasp_colour::accent, 216), 1.0f);
    const wx::Rect C{{x0 + 10.0f, y0 + 28.0f}, {x1 - 10.0f, r.max.y - 8.0f}};
    // Any tab value other than 0 shows the second filter, which keeps the index within the two
    // blocks. It is read before the tabs are handled, so a click changes the card from the next
    // frame on.
    const std::size_t shown = m.filter_tab == 0 ? 0 : 1;

    for (std::size_t n = 0; n < 2; ++n) {
        // Lamp and tab meet at x + 9 without overlapping, so switching a filter on or off does not
        // also select its tab.
        const float x = x0 + 36.0f + 89.0f * static_cast<float>(n);
        const std::size_t b = vasp_row::filter(static_cast<int>(n));
        const bool lit = draw_vasp_lamp(ctx, ui, {{x - 9.0f, ty - 9.0f}, {x + 9.0f, ty + 9.0f}}, 40, b + vasp_row::filter_on,
                                        vasp_colour::accent);
        const wx::Response tab = ui.interact({{x + 9.0f, ty - 10.0f}, {x + 71.0f, ty + 10.0f}},
                                             ui.make_id("vasp_ftab", static_cast<std::uint64_t>(n)), wx::Sense::click_only());
        const wx::Rect label = p.text({x + 11.0f, ty}, wx::Align2::left_center(), fmt::format("FILTER {}", n + 1),
                                      {9.5f, wx::Family::proportional},
                                      n == shown ? vasp_colour::bright : tab.hovered ? vasp_colour::mid : vasp_colour::dim, 1.4f);
        if (n == shown)
            p.line_segment({label.min.x, ty + 9.0f}, {label.max.x, ty + 9.0f},
                           {1.5f, lit ? vasp_colour::accent : vasp_colour::dim});
        if (tab.clicked) m.filter_tab = static_cast<std::uint8_t>(n);
    }
    const std::size_t b = vasp_row::filter(static_cast<int>(shown));
    // The type dropdown ends 288 px from the card's left edge, or 306 px on cards wider than 470.
    const float dw = r.width() > 470.0f ? 92.0f : 74.0f;
    const float dr = x0 + 214.0f + dw;
    draw_vasp_dropdown(ctx, ui, {{x0 + 214.0f, ty - 11.0f}, {dr, ty + 11.0f}}, 40, b + vasp_row::filter_type);
    // At a card width of 448 the space is 448 - 10 - 288 = 150 and the pair's controls are left
    // out; at 449 they appear. The wider dropdown starts at a width where 155 px or more remain,
    // so growing the card does not hide them again.
    if (C.max.x - dr > 150.0f) {
        draw_balance_field(ctx, ui, {{C.max.x - 42.0f, ty - 10.0f}, {C.max.x, ty + 10.0f}});
        const double rv = widgets::round_half_away(param_value(ctx.view, vasp_row_key(vasp_row::routing)));
        // The value is bounded before the cast because converting a negative or too large double
        // to an unsigned integer is undefined.
        const std::size_t sel = rv > 0 ? static_cast<std::size_t>(std::min(rv, 1e6)) : 0;
        const std::string_view labels[2] = {"Serial", "Parallel"};
        // The segments end 6 px left of the balance field. They are 128 px wide when there is
        // room, and otherwise start 8 px after the dropdown.
        if (const auto pick = draw_vasp_segments(ui, {{std::max(dr + 8.0f, C.max.x - 176.0f), ty - 11.0f}, {C.max.x - 48.0f, ty + 11.0f}},
                                                 "vasp_routing", labels, sel))
            set_vasp_param(ctx, vasp_row::routing, static_cast<double>(*pick));
    }

    const auto [D, d] = vasp_filter_knob_sizes(C.height());
    // The graph takes what is left above the knob row: the large diameter plus 36 px are kept free
    // below it.
    const wx::Rect G{C.min, {C.max.x, C.max.y - 36.0f - D}};
    draw_vasp_filter_section(ctx, ui, m, live, G, shown, 0);
    const wx::Color K = param_value(ctx.view, vasp_row_key(b + vasp_row::filter_on)) > 0.5 ? vasp_colour::accent : vasp_colour::dim;
    struct Knob {
        std::size_t offset;
        std::string_view label;
        float weight;
        bool large;
    };
    // The weights add up to 7, the divisor used for the column widths below; change both together.
    // A content width of 420 gives two columns of 90 and four of 60.
    const Knob knobs[6] = {{vasp_row::filter_cutoff, "CUTOFF", 1.5f, true}, {vasp_row::filter_res, "RESONANCE", 1.5f, true},
                           {vasp_row::filter_drive, "DRIVE", 1.0f, false},   {vasp_row::filter_keytrack, "KEY", 1.0f, false},
                           {vasp_row::filter_morph, "MORPH", 1.0f, false},   {vasp_row::filter_mix, "MIX", 1.0f, false}};
    const auto dragged = vasp_dragged_source(m);
    float x = C.min.x;
    for (const Knob& k : knobs) {
        const float w = k.weight * C.width() / 7.0f;
        // Both sizes rest on the same bottom line, G.max.y + 7 + D. With diameters 56 and 35 the
        // centres lie 35 and 45.5 px below the graph.
        const float y = k.large ? G.max.y + 7.0f + D / 2.0f : G.max.y + 7.0f + D - d / 2.0f;
        draw_vasp_knob(ctx, ui, dragged, live, x + w / 2.0f, y, k.large ? D : d, panel, b + k.offset, k.label, K);
        x += w;
    }
}

}  // namespace quelvor::panel
