/*
 * Draws the routes that leave one modulation source and turns pointer input on them into edits.
 * Each frame it filters the live routes by source, handles a source dropped on the card and the
 * add chip, then lays out a row per route. Depth and via are written to the parameters of the
 * route's slot, while a removal goes out as a modulation patch. Selection, picker state and scroll
 * offset live in the panel memory, so a drop or the chip just changes that memory and the page
 * draws the picker afterwards.
 */
#include "vasp/modview/mod_destinations.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "fx/param_handle.h"
#include "param/labels.h"
#include "vasp/modview/connections_card.h"
#include "vasp/names/param_names.h"
#include "widgets/scroll.h"

namespace quelvor::panel {
namespace {

bool released_any(const wx::Ui& ui) {
    return ui.button_released(wx::Button::primary) || ui.button_released(wx::Button::secondary) ||
           ui.button_released(wx::Button::middle);
}

// Clearing the search here, on opening, matters because closing with Escape keeps the typed words.
// Focus is reset too, so that the picker can give it to the search box again.
void open_picker(VaspPanelMemory& m) {
    m.picker_open = true;
    m.search_focused = false;
    m.picker_search.clear();
}

}  // namespace

// Matches the source field alone, so a route that has this source just as its via is left out. The
// rows are copies, and a row's index here is not its slot number.
std::vector<ModRow> vasp_routes_of(const LiveModState& live, std::size_t source) {
    std::vector<ModRow> out;
    for (const ModRow& r : live.routes)
        if (r.source == source) out.push_back(r);
    return out;
}

std::string vasp_destinations_heading(std::size_t source, std::size_t count, float width) {
    if (width < 560.0f) return fmt::format("GOES TO  \u00b7  {}", count);
    return fmt::format("WHERE {} GOES  \u00b7  {}", upper_ascii(mod_source_label(source)), count);
}

// With a 400 px bar, 100 px of travel is a quarter of the width: 0.1 becomes 0.1 + 0.25 * 2 = 0.6,
// or 0.2 with Shift. The result is not clamped here, and a bar narrower than 1 px counts as 1 px,
// which avoids a division by zero.
double vasp_amount_drag_value(double start, float travel, float bar_width, bool shift) noexcept {
    return start + static_cast<double>(travel) / static_cast<double>(std::max(bar_width, 1.0f)) * (shift ? 0.4 : 2.0);
}

VaspDestinationRows vasp_destination_rows(std::size_t n, float h) noexcept {
    VaspDestinationRows out;
    // Without this return the division by n below would be by zero.
    if (n == 0) return out;
    out.pitch = std::clamp(h / static_cast<float>(n), 34.0f, 48.0f);
    // The rows start 6 px below the content's top, so h - 6 is what they can fill. For 20 rows in
    // 400 px the pitch is raised from 20 to 34 and the overflow is 680 - 394 = 286.
    out.overflow = std::max(0.0f, static_cast<float>(n) * out.pitch - (h - 6.0f));
    return out;
}

// Built on the first call and shared from then on. An option's index equals its source id, with 0
// meaning no via, so a picked index can be written to the parameter as it is; reordering the list
// would break that.
const std::vector<std::string>& vasp_via_options() {
    static const std::vector<std::string> options = [] {
        std::vector<std::string> o{"\u00d7 nothing"};
        for (std::size_t s = 1; s < vasp_source_count; ++s) o.push_back(mod_source_label(s));
        return o;
    }();
    return options;
}

// The drop and the add chip are handled before the empty-list return, so a source without routes
// can still get its first one.
void draw_vasp_mod_destinations(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live,
                                wx::Rect rect, std::size_t source) {
    const wx::Painter p = ui.painter();
    const std::vector<ModRow> routes = vasp_routes_of(live, source);
    const std::size_t n = routes.size();
    const float W = rect.width();
    const wx::Color colour = vasp_source_colour(source);
    const wx::Rect C = draw_section_card(p, rect, "", vasp_destinations_heading(source, n, W), colour);

    // A source dropped here: select it and pick where it goes.
    if (const auto dragged = vasp_dragged_source(m)) {
        const auto at = ui.pointer();
        // Intersecting with the clip rectangle keeps a part of the card that is scrolled or cut
        // away from taking the drop.
        if (at && rect.intersect(ui.clip_rect()).contains(*at)) {
            p.rect_stroke(rect.shrink(1.0f), wx::CornerRadii::same(6.0f), {1.5f, vasp_at_alpha(vasp_source_colour(*dragged), 204)});
            if (released_any(ui)) {
                // The dropped source may differ from the one listed. This frame still lists the
                // old source, and callers that read the selection afterwards get the new one.
                m.selected_source = *dragged;
                open_picker(m);
            }
        }
    }

    const bool wide = W >= 560.0f;
    const wx::Rect chip = wide ? wx::Rect{{rect.max.x - 170.0f, rect.min.y + 5.0f}, {rect.max.x - 10.0f, rect.min.y + 27.0f}}
                               : wx::Rect{{rect.max.x - 74.0f, rect.min.y + 5.0f}, {rect.max.x - 10.0f, rect.min.y + 27.0f}};
    const wx::Response add = draw_vasp_chip(ui, chip, ui.make_id("vasp_add_dst", static_cast<std::uint64_t>(source)),
                                            wide ? "+  Add destination" : "+  Add", true);
    ui.hover_text(add, "Pick a control for this source to move");
    if (add.clicked) open_picker(m);

    // Source 1 gets its own sentence because the amp envelope is at work even without a route.
    if (n == 0) {
        const wx::Vec2 c = C.center();
        const std::string first = source == 1 ? std::string("The Amp Env shapes every note's level. It can steer other controls too")
                                              : fmt::format("{} isn't going anywhere yet", mod_source_label(source));
        p.text({c.x, c.y - 8.0f}, wx::Align2::center_center(), first, {14.0f, wx::Family::proportional}, vasp_colour::mid);
        p.text({c.x, c.y + 14.0f}, wx::Align2::center_center(), "Press + Add, or drag the source onto any knob",
               {11.0f, wx::Family::proportional}, vasp_colour::dim);
        return;
    }

    const wx::Rect L{{C.min.x, C.min.y + 6.0f}, C.max};
    // Takes the full content height, not that of L, because the function subtracts the 6 px offset
    // itself.
    const VaspDestinationRows rows = vasp_destination_rows(n, C.height());
    const float h = rows.pitch;
    float& scroll = m.destination_scroll;
    // A NaN offset would spread to the y of every row and fail both culling comparisons. The test
    // is repeated after the wheel helper, which changes the offset by reference.
    if (!std::isfinite(scroll)) scroll = 0.0f;
    widgets::apply_wheel_scroll(ui, L, static_cast<float>(n) * h, scroll);
    if (!std::isfinite(scroll)) scroll = 0.0f;

    const wx::Ui list = ui.child(L);
    const wx::Painter lp = list.painter();
    const float x0 = C.min.x, x1 = C.max.x, w = x1 - x0;
    // The name column takes 26% of the row up to 220 px: a 500 px row gives 130, an 880 px row is
    // capped.
    const float nameW = std::min(220.0f, std::max(0.22f * std::min(w, 560.0f), 0.26f * w)), nameR = x0 + nameW;
    // The space kept on the right holds the amount text and the cross, plus the via combo on rows
    // wider than 620 px. At 880 px the bar runs from 230 to 600, so bw is 370. The 620 limit must
    // match the via test below.
    const float barL = nameR + 10.0f, barR = w <= 620.0f ? x1 - 130.0f : x1 - 280.0f, bw = std::max(1.0f, barR - barL);
    for (std::size_t i = 0; i < n; ++i) {
        const ModRow& route = routes[i];
        const float y = L.min.y + static_cast<float>(i) * h - scroll;
        if (y > C.max.y || y + h < L.min.y) continue;
        const float ym = y + (h - 6.0f) / 2.0f;
        // Widget ids are keyed by slot rather than row index, so removing an earlier route does
        // not hand its interaction state to the row that moves up.
        const auto slot = static_cast<std::uint64_t>(route.slot);
        lp.rect_filled({{x0, y}, {x1, y + h - 6.0f}}, wx::CornerRadii::same(6.0f), vasp_colour::body);
        const VaspParamName name = vasp_param_label(route.destination);
        lp.text({x0 + 12.0f, y + 12.0f}, wx::Align2::left_center(), upper_ascii(name.section), {7.8f, wx::Family::proportional},
                vasp_colour::dim, 1.2f);
        lp.text({x0 + 12.0f, (y + 18.0f + y + h - 8.0f) / 2.0f}, wx::Align2::left_center(), name.label,
                {13.5f, wx::Family::proportional}, vasp_colour::bright, 0.0f, std::max(nameR - x0 - 12.0f, 1.0f));

        // Depth: the slot's amount parameter.
        const std::size_t amt_row = vasp_row::mod(static_cast<int>(route.slot)) + vasp_row::mod_amt;
        const std::string_view K = vasp_row_key(amt_row);
        const wx::Rect bar{{barL, ym - 6.0f}, {barR, ym + 6.0f}};
        // The grab area is 28 px tall around a 12 px bar. At the smallest pitch of 34 the row body
        // is also 28 px, so the areas of neighbouring rows do not overlap.
        const wx::Rect hit = wx::Rect{{barL - 4.0f, ym - 14.0f}, {barR + 4.0f, ym + 14.0f}}.intersect(list.clip_rect());
        const wx::Id bar_id = list.make_id("mr_amt", slot);
        const wx::Response resp = list.interact(hit, bar_id, wx::Sense::click_and_drag());
        run_vasp_learn_menu(ctx, list, resp, hit, K, true);
        // Just the horizontal travel counts. The bar width is captured by value, so the mapping
        // does not depend on this loop's locals.
        const HandleMapping mapping = [bw](double start, wx::Vec2 travel, bool shift) {
            return vasp_amount_drag_value(start, travel.x, bw, shift);
        };
        const HandleResponse hr = run_param_handle(ctx, list, bar_id, resp, K, mapping, wx::CursorIcon::resize_ew);
        if (resp.double_clicked) set_vasp_param(ctx, amt_row, 0.25);
        // Read from the parameter view after the handle has run, not from the amount stored in the
        // route.
        const double v = param_value(ctx.view, K);
        const bool active = hr.active();
        std::optional<float> moving;
        if (live.live) moving = vasp_route_live_amount(route, live);
        draw_mod_amount_bar(lp, bar, static_cast<float>(v), colour, active, moving);
        const std::string amount = vasp_mod_amount_text(route.destination, v);
        lp.text({barR + 12.0f, ym}, wx::Align2::left_center(), amount, {11.0f, wx::Family::monospace},
                active ? vasp_colour::highlight : vasp_colour::mid);
        list.hover_text(resp, fmt::format("{} by {}\nDrag across to change the depth \u00b7 Shift for fine \u00b7 double-click for 0.25",
                                          vasp_param_full_name(route.destination), amount));

        // Via: a second source that scales the route.
        if (w > 620.0f) {
            // An id past the last source falls back to 0, which keeps the index inside the option
            // list.
            const std::size_t via = route.via < vasp_source_count ? route.via : 0;
            const wx::Color tint = via == 0 ? vasp_colour::dim : vasp_source_colour(via);
            if (const auto k = draw_vasp_combo(list, {{x1 - 180.0f, ym - 11.0f}, {x1 - 38.0f, ym + 11.0f}},
                                               list.make_id("mr_via", slot), vasp_via_options(), via, tint))
                set_vasp_param(ctx, vasp_row::mod(static_cast<int>(route.slot)) + vasp_row::mod_via, static_cast<double>(*k));
        }

        // Remove: amount 0 takes the route out.
        const wx::Rect rm = wx::Rect{{x1 - 23.0f, ym - 9.0f}, {x1 - 5.0f, ym + 9.0f}}.intersect(list.clip_rect());
        const wx::Response rr = list.interact(rm, list.make_id("mr_rm", slot), wx::Sense::click_only());
        const wx::Stroke cross{1.3f, rr.hovered ? wx::Color::hex(0xff8f84) : vasp_colour::dim};
        lp.line_segment({x1 - 19.0f, ym - 5.0f}, {x1 - 9.0f, ym + 5.0f}, cross);
        lp.line_segment({x1 - 9.0f, ym - 5.0f}, {x1 - 19.0f, ym + 5.0f}, cross);
        list.hover_text(rr, "Remove this connection");
        // The patch names the route by source and destination, not by slot. The loop walks its own
        // copy of the routes, so sending it here does not disturb the remaining rows.
        if (rr.clicked) send_vasp_mod_patch(ctx, source, route.destination, json::Value(0));
    }
}

}  // namespace quelvor::panel
