/*
 * Draws the scrolling list of modulation routes and turns a click on a row into a change of the
 * open source. Each frame the draw function settles the scroll offset kept in the panel memory,
 * walks the live routes, paints the rows that touch the visible area and writes the clicked
 * route's source back to the memory. The source text and the live amount come from two functions
 * that need only a route and the levels, so they can be checked without drawing.
 */
#include "vasp/modview/connections_card.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/presets/display_text.h"
#include "param/labels.h"
#include "vasp/names/param_names.h"
#include "widgets/paint.h"
#include "widgets/scroll.h"

namespace quelvor::panel {

float vasp_route_live_amount(const ModRow& route, const LiveModState& live) noexcept {
    // A source index beyond the reported levels counts as 0, so nothing is read out of range.
    const auto level = [&](std::size_t s) { return s < live.levels.size() ? live.levels[s] : 0.0f; };
    // Via 0 means there is no second source and has to give 1, since a factor of 0 would hold the
    // route still. Amount 0.5 with levels 0.8 and 0.5 gives 0.2.
    const float via = route.via == 0 ? 1.0f : level(route.via);
    return static_cast<float>(route.amount) * level(route.source) * via;
}

std::string vasp_route_source_text(const ModRow& route) {
    // Long display names ("Aftertouch"), not the short capitals of the tabs ("TOUCH").
    std::string text = mod_source_label(route.source);
    if (route.via != 0) text += " \u00d7 " + mod_source_label(route.via);
    return text;
}

void draw_vasp_connections_card(PanelContext&, const wx::Ui& ui, VaspPanelMemory& memory, const LiveModState& live,
                                wx::Rect rect, std::size_t selected) {
    const wx::Painter p = ui.painter();
    const std::size_t n = live.routes.size();
    const wx::Rect content =
        draw_section_card(p, rect, "", fmt::format("ALL CONNECTIONS  \u00b7  {} OF 32", n), vasp_colour::mid);
    const float cx0 = content.min.x, cy0 = content.min.y, cx1 = content.max.x, cy1 = content.max.y;

    float& scroll = memory.connections_scroll;
    // Checked before the wheel is applied, because NaN plus a wheel step stays NaN, and once more
    // afterwards so the row positions below are always finite.
    if (!std::isfinite(scroll)) scroll = 0.0f;
    widgets::apply_wheel_scroll(ui, content, k_connection_row_pitch * static_cast<float>(n), scroll);
    if (!std::isfinite(scroll)) scroll = 0.0f;

    if (n == 0) {
        const wx::FontId font{11.0f, wx::Family::proportional};
        const auto lines = widgets::wrap_words(
            p, "Nothing is modulated yet. Pick a source on the left and add a destination, or drag a source onto any knob.",
            font, cx1 - cx0 - 8.0f);
        float y = cy0 + 8.0f;
        for (const auto& line : lines) {
            p.text({cx0 + 4.0f, y + 7.0f}, wx::Align2::left_center(), line, font, vasp_colour::dim);
            y += 15.0f;
        }
        return;
    }

    const wx::Ui rows = ui.child(content);
    const wx::Painter rp = rows.painter();
    const wx::FontId name_font{11.0f, wx::Family::proportional};
    for (std::size_t i = 0; i < n; ++i) {
        const ModRow& route = live.routes[i];
        const float y = cy0 + k_connection_row_pitch * static_cast<float>(i) - scroll;
        // Only rows wholly outside are skipped, for painting and for clicks alike. At scroll 120,
        // row 1 ends 40 above the top and goes, while row 2 ends exactly on the edge and stays.
        if (y > cy1 || y + k_connection_row_pitch < cy0) continue;
        const wx::Color c = vasp_source_colour(route.source);
        const wx::Rect row{{cx0, y}, {cx1, y + 36.0f}};
        // The id follows the route's slot, not its place in the list, so a row keeps its id when
        // one above it disappears.
        const wx::Response resp =
            rows.interact(row, rows.make_id("mx_row", static_cast<std::uint64_t>(route.slot)), wx::Sense::click_only());
        const wx::Color fill = route.source == selected ? vasp_toward(vasp_colour::body, c, 0.1f)
                               : resp.hovered           ? vasp_colour::body_hot
                                                        : vasp_at_alpha(vasp_colour::body, 153);
        rp.rect_filled(row, wx::CornerRadii::same(5.0f), fill);
        rp.circle_filled({cx0 + 9.0f, y + 11.0f}, 3.2f, c);
        const wx::Rect label = rp.text({cx0 + 18.0f, y + 11.0f}, wx::Align2::left_center(), vasp_route_source_text(route),
                                       name_font, vasp_toward(c, vasp_colour::bright, 0.45f));
        const wx::Rect arrow = rp.text({label.max.x + 6.0f, y + 11.0f}, wx::Align2::left_center(), "\u2192", name_font,
                                       vasp_colour::dim);
        const float dx = arrow.max.x + 6.0f;
        // The destination gets the width left up to a 6 px margin. The floor of 0 matters when a
        // long source text pushes dx past that margin.
        rp.text({dx, y + 11.0f}, wx::Align2::left_center(), vasp_param_full_name(route.destination), name_font,
                vasp_colour::bright, 0.0f, std::max(cx1 - 6.0f - dx, 0.0f));
        std::optional<float> moving;
        if (live.live) moving = vasp_route_live_amount(route, live);
        draw_mod_amount_bar(rp, {{cx0 + 18.0f, y + 27.0f}, {cx1 - 86.0f, y + 31.0f}}, static_cast<float>(route.amount), c,
                            false, moving);
        rp.text({cx1 - 6.0f, y + 29.0f}, wx::Align2::right_center(), vasp_mod_amount_text(route.destination, route.amount),
                {9.5f, wx::Family::monospace}, vasp_colour::mid);
        rows.hover_text(resp, "Click to open its source");
        if (resp.clicked) {
            memory.selected_source = route.source;
            memory.picker_open = false;
        }
    }
}

}  // namespace quelvor::panel
