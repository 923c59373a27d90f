/*
 * Draws the floating card that lists the destinations a source can be sent to, and sends a new
 * route for the one clicked. Each frame the destinations are filtered by the search words and
 * grouped by section, the groups are spread over columns, and the result is painted and hit-tested
 * in an area above the page. The layout's places run parallel to the groups, so both have to come
 * from the same list. Search words, scroll offset and the open and focus flags live in the panel
 * memory; reasons to close are gathered during the frame and applied at its end.
 */
#include "vasp/modview/dst_picker.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "dsp/vasp/params.h"
#include "param/labels.h"
#include "param/modulation.h"
#include "services/text/unicode_case.h"
#include "vasp/names/param_names.h"
#include "widgets/scroll.h"

namespace quelvor::panel {
namespace {

constexpr std::size_t k_last_voice_row = 361;

// The on switch of the effect unit a row above 361 belongs to.
std::size_t unit_switch(std::size_t row) {
    // The row must not lie below fx_first, or this unsigned difference wraps round to a huge
    // offset.
    const std::size_t off = row - vasp_row::fx_first;
    std::size_t start = 0;
    // Keeps the last unit start that is not beyond the row, which relies on the offsets rising.
    // The final table entry is left out, so it never counts as a start. The unit's first row is
    // its switch.
    for (std::size_t k = 0; k + 1 < fx_unit_row_offsets.size(); ++k)
        if (off >= fx_unit_row_offsets[k]) start = fx_unit_row_offsets[k];
    return vasp_row::fx_first + start;
}

}  // namespace

std::vector<VaspDstGroup> vasp_dst_groups(const ParamView& view, std::string_view lowered) {
    std::vector<VaspDstGroup> groups;
    for (const std::uint16_t row : vasp_mod_destinations()) {
        // Rows up to and including 361 are listed whatever is switched on; an effect's rows appear
        // only while its unit is on.
        if (row > k_last_voice_row && param_value(view, vasp_row_key(unit_switch(row))) < 0.5) continue;
        // The search runs over the full name, not the shorter label the list shows. The words must
        // arrive already lowercased, since only the name is lowered here.
        if (!lowered.empty() && unicode_lowercase(vasp_param_full_name(row)).find(lowered) == std::string::npos) continue;
        std::string section = vasp_param_label(row).section;
        // Groups stand in the order their section first turns up, and rows of one section that are
        // not neighbours still share a group. A group is made only for a row that passed the
        // filters, so none is empty.
        auto g = std::find_if(groups.begin(), groups.end(), [&](const VaspDstGroup& x) { return x.section == section; });
        if (g == groups.end()) {
            groups.push_back({std::move(section), {}});
            g = groups.end() - 1;
        }
        g->rows.push_back(row);
    }
    return groups;
}

VaspPickerColumns vasp_picker_columns(std::span<const VaspDstGroup> groups, float width) {
    VaspPickerColumns out;
    // Counts how many columns of at least 184 px fit with 12 px gaps. A width of 800 gives 812 /
    // 196 = 4.14, so 4 columns of (800 - 36) / 4 = 191 px. A narrower card still gets one column,
    // which keeps the divisions below valid.
    const float c = std::floor((width + 12.0f) / 196.0f);
    out.count = c >= 1.0f ? static_cast<std::size_t>(c) : 1;
    out.width = (width - static_cast<float>(out.count - 1) * 12.0f) / static_cast<float>(out.count);
    float total = 0.0f;
    for (const VaspDstGroup& g : groups) total += vasp_picker_group_height(g.rows.size());
    // The average column height plus 44 px of slack, so a group may run a little over the average
    // before it moves on.
    const float target = total / static_cast<float>(out.count) + 44.0f;
    std::vector<float> heights(out.count, 0.0f);
    std::size_t col = 0;
    for (const VaspDstGroup& g : groups) {
        const float gh = vasp_picker_group_height(g.rows.size());
        // An empty column takes its group however tall it is, and the last column takes all that
        // remains. Three groups of 200 px in two columns have a target of 344: the first stays
        // alone, the other two share the second column.
        if (heights[col] > 0.0f && heights[col] + gh > target && col + 1 < out.count) ++col;
        out.places.push_back({col, heights[col]});
        heights[col] += gh;
    }
    out.content_height = *std::max_element(heights.begin(), heights.end());
    return out;
}

void draw_vasp_dst_picker(PanelContext& ctx, const wx::Ui& page, VaspPanelMemory& m, std::span<const ModRow> routes,
                          wx::Rect r, std::string_view id, std::size_t source) {
    // The words are read before the search box handles this frame's typing, so a new letter
    // narrows the list from the next frame on.
    const std::string lowered = unicode_lowercase(m.picker_search);
    const std::vector<VaspDstGroup> groups = vasp_dst_groups(ctx.view, lowered);
    const wx::Color colour = vasp_source_colour(source);
    // An area of its own above the page: the pointer and the wheel over the
    // card reach nothing of the page beneath it.
    page.area(page.make_id("vasp_dst_pick", id), r, [&](const wx::Ui& ui) {
        const wx::Painter p = ui.painter();
        // The card takes the pointer from whatever lies under it.
        ui.interact(r, ui.make_id("card"), wx::Sense::click_only());
        p.rect_filled(wx::Rect{{r.min.x, r.min.y + 8.0f}, {r.max.x, r.max.y + 8.0f}}, wx::CornerRadii::same(12.0f), wx::Color::premultiplied(0, 0, 0, 102));
        p.rect_filled(r, wx::CornerRadii::same(10.0f), vasp_colour::card);
        p.rect_stroke(r, wx::CornerRadii::same(10.0f), {1.5f, vasp_at_alpha(colour, 178)});

        const wx::Rect title = p.text({r.min.x + 20.0f, r.min.y + 26.0f}, wx::Align2::left_center(),
                                      fmt::format("Send {} to\u2026", mod_source_label(source)), {17.0f, wx::Family::proportional},
                                      vasp_colour::bright);
        const wx::Rect search{{title.max.x + 24.0f, r.min.y + 13.0f}, {title.max.x + 24.0f + 260.0f, r.min.y + 39.0f}};
        // Escape closes the picker; taken before the search box sees it, so the words are kept.
        const bool escape = ui.take_key(wx::Key::escape);
        // Focus is requested only while the flag is still false, not on every frame. The closing
        // branch below clears the flag, so the next opening asks again.
        const bool focus = !m.search_focused;
        m.search_focused = true;
        ui.text_edit(ui.make_id("search"), search, m.picker_search, {12.0f, wx::Family::proportional}, focus);
        if (m.picker_search.empty())
            p.text({search.min.x + 6.0f, search.center().y}, wx::Align2::left_center(), "Search: cutoff, detune, reverb\u2026",
                   {12.0f, wx::Family::proportional}, vasp_colour::dim);

        bool close = false;
        const wx::Vec2 xc{r.max.x - 22.0f, r.min.y + 26.0f};
        const wx::Rect xb{{xc.x - 11.0f, xc.y - 11.0f}, {xc.x + 11.0f, xc.y + 11.0f}};
        const wx::Response xr = ui.interact(xb, ui.make_id("close"), wx::Sense::click_only());
        const wx::Stroke xs{1.5f, xr.hovered ? vasp_colour::bright : vasp_colour::mid};
        p.line_segment(xb.shrink(6.0f).min, xb.shrink(6.0f).max, xs);
        p.line_segment({xb.max.x - 6.0f, xb.min.y + 6.0f}, {xb.min.x + 6.0f, xb.max.y - 6.0f}, xs);
        if (xr.clicked || escape) close = true;

        const wx::Rect L{{r.min.x + 16.0f, r.min.y + 52.0f}, {r.max.x - 16.0f, r.max.y - 12.0f}};
        const VaspPickerColumns cols = vasp_picker_columns(groups, L.width());
        float& scroll = m.picker_scroll;
        if (!std::isfinite(scroll)) scroll = 0.0f;
        widgets::apply_wheel_scroll(ui, L, cols.content_height, scroll);
        if (!std::isfinite(scroll)) scroll = 0.0f;

        const wx::Ui list = ui.child(L, ui.make_id("list"));
        const wx::Painter lp = list.painter();
        std::optional<std::size_t> picked;
        std::size_t index = 0;
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            const VaspDstGroup& g = groups[gi];
            const float x = L.min.x + static_cast<float>(cols.places[gi].column) * (cols.width + 12.0f);
            const float y0 = L.min.y + cols.places[gi].offset - scroll;
            if (y0 + vasp_picker_group_height(g.rows.size()) >= L.min.y && y0 <= L.max.y) {
                lp.text({x + 4.0f, y0 + 10.0f}, wx::Align2::left_center(), upper_ascii(g.section), {8.2f, wx::Family::proportional},
                        vasp_colour::dim, 1.3f);
                lp.line_segment({x, y0 + 20.0f}, {x + cols.width, y0 + 20.0f}, {1.0f, vasp_colour::outline});
            }
            // The index runs on across groups and also counts rows skipped as out of view, so a
            // row's id does not change while the list scrolls.
            for (std::size_t k = 0; k < g.rows.size(); ++k, ++index) {
                // Rows start 24 px below the group's top and repeat every 22 px, so the third
                // stands at 68. The columns are stacked by vasp_picker_group_height, so a change
                // of spacing concerns both.
                const float ry = y0 + 24.0f + 22.0f * static_cast<float>(k);
                if (ry + 20.0f < L.min.y || ry > L.max.y) continue;
                const std::size_t row = g.rows[k];
                const wx::Rect span{{x, ry}, {x + cols.width, ry + 20.0f}};
                const wx::Response resp =
                    list.interact(span.intersect(L), list.make_id(static_cast<std::uint64_t>(index)), wx::Sense::click_only());
                const bool routed = std::any_of(routes.begin(), routes.end(),
                                                [&](const ModRow& mr) { return mr.source == source && mr.destination == row; });
                if (resp.hovered && !routed) lp.rect_filled(span, wx::CornerRadii::same(4.0f), vasp_at_alpha(colour, 35));
                lp.text({x + 8.0f, ry + 10.0f}, wx::Align2::left_center(), vasp_param_label(row).label,
                        {12.0f, wx::Family::proportional},
                        routed ? vasp_colour::dim : resp.hovered ? vasp_colour::bright : vasp_colour::mid);
                // A destination this source already reaches gets a dot and ignores clicks, so
                // picking it cannot send a new amount over the existing route.
                if (routed) lp.circle_filled({x + cols.width - 10.0f, ry + 10.0f}, 3.0f, colour);
                else if (resp.clicked) picked = row;
            }
        }
        if (groups.empty())
            p.text(L.center(), wx::Align2::center_center(), "Nothing matches", {13.0f, wx::Family::proportional}, vasp_colour::dim);

        // The route is sent once the whole list has been drawn, with the starting amount for this
        // source, and the picker then closes.
        if (picked) {
            send_vasp_mod_patch(ctx, source, *picked, json::Value(new_route_amount(source)));
            close = true;
        }
        const bool pressed = ui.button_pressed(wx::Button::primary) || ui.button_pressed(wx::Button::secondary) ||
                             ui.button_pressed(wx::Button::middle);
        // A press of any of the three buttons outside the card closes it. Without a known pointer
        // position the card stays open.
        if (pressed) {
            if (const auto at = ui.pointer(); at && !r.contains(*at)) close = true;
        }
        // Search words and scroll offset are left as they are, so they are still there at the next
        // opening.
        if (close) {
            m.picker_open = false;
            m.search_focused = false;
        }
    });
}

}  // namespace quelvor::panel
