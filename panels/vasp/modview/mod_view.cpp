/*
 * Lays out and draws the modulation page, passing one selected source from part to part. The
 * sources list comes first, then the source card, the destinations, the connections and last the
 * open picker. Each part may change the selection or the picker flag in the panel memory, so the
 * page reads them again between the calls and later parts follow in the same frame. The layout is
 * a pure function of page size and route count, fixed before any part is drawn.
 */
#include "vasp/modview/mod_view.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "param/labels.h"
#include "param/modulation.h"
#include "vasp/modview/connections_card.h"
#include "vasp/modview/dst_picker.h"
#include "vasp/modview/mod_destinations.h"
#include "vasp/modview/source_card.h"
#include "widgets/scroll.h"

namespace quelvor::panel {
namespace {

// Picks the ids whose meter grows from its centre over -1 to 1; the others fill from the left over
// 0 to 1. For an id not listed here, a level of -0.5 clamps to 0 and draws nothing.
bool bipolar(std::size_t s) { return (s >= 5 && s <= 8) || s == 10 || s == 13 || s == 14 || s == 19; }

// Counts vias as well as sources, and a route that uses s as both counts once. A source used just
// as a via therefore shows 1 in the list while its destination heading shows 0.
std::size_t uses_of(const LiveModState& live, std::size_t s) {
    return static_cast<std::size_t>(std::count_if(live.routes.begin(), live.routes.end(),
                                                  [s](const ModRow& r) { return r.source == s || r.via == s; }));
}

// S is the selection from before this frame's clicks, so a clicked row gets its highlight on the
// next frame.
void draw_sources(const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect col, bool compact, std::size_t S) {
    const wx::Painter p = ui.painter();
    const wx::Rect c = draw_section_card(p, col, "", compact ? "SOURCES" : "SOURCES  \u00b7  DRAG ONTO A KNOB", vasp_colour::lfo);
    const wx::Painter lp = p.with_clip(c.expand(2.0f).intersect(ui.clip_rect()));
    const float h = compact ? 0.0f : 20.0f;
    // The 4 and 22 must equal the number of groups and of sources in vasp_mod_source_groups(),
    // since the loop below advances by the real ones. For 600 px with titles the pitch is (600 -
    // 80) / 22, about 23.6.
    const float q = (c.height() - 4.0f * h) / 22.0f;
    // std::clamp passes NaN through, hence the separate test.
    const float pitch = std::isnan(q) ? 22.0f : std::clamp(q, 22.0f, 32.0f);
    // Compact example: 440 px of height needs 22 * 22 = 484, which leaves 44 px to scroll.
    const float over = std::max(0.0f, 4.0f * h + 22.0f * pitch - c.height());
    float& scroll = m.source_list_scroll;
    if (!std::isfinite(scroll)) scroll = 0.0f;
    widgets::apply_wheel_scroll(ui, c, c.height() + over, scroll);
    if (!std::isfinite(scroll)) scroll = 0.0f;

    const wx::FontId label_font{compact ? 10.5f : 12.0f, wx::Family::proportional};
    const float meter_w = compact ? 22.0f : 34.0f, meter_x = c.max.x - (compact ? 44.0f : 62.0f);
    float y = c.min.y - scroll;
    for (const SourceGroup& g : vasp_mod_source_groups()) {
        if (h > 0.0f) {
            lp.text({c.min.x + 2.0f, y + 9.0f}, wx::Align2::left_center(), g.title, {8.0f, wx::Family::proportional},
                    vasp_colour::dim, 1.4f);
            y += h;
        }
        for (const std::uint64_t s64 : g.sources) {
            const auto s = static_cast<std::size_t>(s64);
            const wx::Rect row{{c.min.x, y}, {c.max.x, y + pitch - 3.0f}};
            // Advancing before the visibility test keeps the rows after a skipped one in place.
            // From here on the row's top is y - pitch.
            y += pitch;
            if (row.min.y > c.max.y || row.max.y < c.min.y) continue;
            const wx::Color col_s = vasp_source_colour(s);
            const float cy = row.center().y;
            const std::size_t u = uses_of(live, s);
            // The hit area is cut to the card's content, so a row scrolled partly out cannot be
            // clicked over the heading.
            const wx::Response resp = ui.interact(row.intersect(c.expand(2.0f)), ui.make_id(static_cast<std::uint64_t>(s)),
                                                  wx::Sense::click_and_drag());
            const bool sel = s == S;
            const wx::Color fill = sel ? vasp_toward(vasp_colour::body, col_s, 0.14f)
                                   : (resp.hovered || resp.dragged) ? vasp_colour::body_hot
                                                                    : vasp_colour::body;
            lp.rect_filled(row, wx::CornerRadii::same(5.0f), fill);
            if (sel) lp.rect_stroke(row, wx::CornerRadii::same(5.0f), {1.2f, vasp_at_alpha(col_s, 204)});
            lp.rect_filled({{c.min.x, y - pitch + 3.0f}, {c.min.x + 3.0f, y - 6.0f}}, wx::CornerRadii::same(1.0f),
                           u > 0 ? col_s : vasp_at_alpha(col_s, 63));
            lp.text({c.min.x + 11.0f, cy}, wx::Align2::left_center(), mod_source_label(s), label_font,
                    sel ? vasp_colour::bright : u > 0 ? vasp_toward(col_s, vasp_colour::bright, 0.55f) : vasp_colour::mid);
            lp.rect_filled({{meter_x, cy - 2.0f}, {meter_x + meter_w, cy + 2.0f}}, wx::CornerRadii::same(2.0f), vasp_colour::well);
            // Ids 15 to 18, Macro 2 being 16, show their level even when nothing is live; the
            // others then rest at 0.
            const float v = live.live || (s >= 15 && s <= 18) ? live.levels[s] : 0.0f;
            // A NaN level would survive the clamps below, so the meter is left empty instead.
            if (std::isfinite(v)) {
                float a = meter_x, b = meter_x + std::clamp(v, 0.0f, 1.0f) * meter_w;
                if (bipolar(s)) {
                    // At -0.5 on a 34 px meter the centre is 17 and e is 8.5, so the fill runs
                    // from 8.5 to 17.
                    const float mid = meter_x + meter_w / 2.0f, e = mid + std::clamp(v, -1.0f, 1.0f) * meter_w / 2.0f;
                    a = std::min(mid, e);
                    b = std::max(mid, e);
                }
                if (b > a) lp.rect_filled({{a, cy - 2.0f}, {b, cy + 2.0f}}, wx::CornerRadii::same(2.0f), col_s);
            }
            if (u > 0) {
                lp.circle_filled({c.max.x - 12.0f, cy}, 8.0f, vasp_at_alpha(col_s, 45));
                lp.text({c.max.x - 12.0f, cy}, wx::Align2::center_center(), fmt::format("{}", u), {9.5f, wx::Family::monospace},
                        vasp_toward(col_s, vasp_colour::highlight, 0.4f));
            }
            // Choosing a source also closes the picker, which would otherwise stay open and switch
            // to the new source.
            if (resp.clicked) {
                m.selected_source = s;
                m.picker_open = false;
                m.search_focused = false;
            }
            // Starting a drag records the source but leaves the selection alone; the drop target
            // decides what happens.
            if (resp.drag_started) m.mod_drag = VaspModDrag{s, {(c.min.x + c.max.x) / 2.0f, cy}};
            ui.hover_text(resp, fmt::format("{}{}\nClick to see where it goes \u00b7 drag it onto any knob to modulate that knob",
                                            mod_source_label(s), u > 0 ? fmt::format(" \u00b7 goes to {}", u) : std::string()));
        }
    }
}

}  // namespace

// The list order decides, not the slot order: with source 10 in slot 0 and source 6 in slot 1 the
// result is 6.
std::size_t vasp_default_mod_source(const LiveModState& live) noexcept {
    for (const SourceGroup& g : vasp_mod_source_groups())
        for (const std::uint64_t s : g.sources)
            if (std::any_of(live.routes.begin(), live.routes.end(), [s](const ModRow& r) { return r.source == s; }))
                return static_cast<std::size_t>(s);
    return 1;
}

VaspModLayout vasp_mod_layout(wx::Rect page, std::size_t routes) noexcept {
    VaspModLayout l;
    const float x0 = page.min.x, y0 = page.min.y, x1 = page.max.x, y1 = page.max.y, W = page.width(), H = page.height();
    l.compact = H < 400.0f || W < 900.0f;
    const float L = l.compact ? 150.0f : 212.0f;
    l.sources = {{x0, y0}, {x0 + L, y1}};
    float right = x1;
    if (W >= 1250.0f) {
        // 27% of the width: 337.5 px at 1250, and 540 held to 430 at 2000.
        const float R = std::clamp(W * 0.27f, 300.0f, 430.0f);
        l.connections = wx::Rect{{x1 - R, y0}, {x1, y1}};
        right = x1 - (R + 10.0f);
    }
    // An empty list is sized as if it had one route, which leaves room for its two lines of text.
    const float n = static_cast<float>(std::max<std::size_t>(routes, 1));
    // On a 600 px page three routes ask for 224 px, below the 252 px limit, so the card gets 600 -
    // 224 - 10 = 366. With many routes the list stops at 42% of the height and scrolls.
    const float card_h = l.compact ? 0.62f * H : H - std::min(50.0f * n + 74.0f, 0.42f * H) - 10.0f;
    l.card = {{x0 + L + 10.0f, y0}, {right, y0 + card_h}};
    const wx::Rect dest{{x0 + L + 10.0f, y0 + card_h + 10.0f}, {right, y1}};
    if (dest.height() > 50.0f) l.destinations = dest;
    // Reaches the page's right edge, over the connections column too, but leaves the sources list
    // uncovered.
    l.picker = {{x0 + L + 10.0f, y0}, {x1, y1}};
    return l;
}

void draw_vasp_mod_view(PanelContext& ctx, const wx::Ui& ui, VaspPanelMemory& m, const LiveModState& live, wx::Rect page,
                        const CommandContext& panel) {
    if (!m.selected_source) m.selected_source = vasp_default_mod_source(live);
    const std::size_t S = *m.selected_source;
    // Counts direct routes alone, as the destination list does. It belongs to the selection before
    // this frame's clicks, so the layout follows a new choice one frame later.
    const auto n = static_cast<std::size_t>(
        std::count_if(live.routes.begin(), live.routes.end(), [S](const ModRow& r) { return r.source == S; }));
    const VaspModLayout l = vasp_mod_layout(page, n);
    draw_sources(ui, m, live, l.sources, l.compact, S);
    // The card shows what the list selects now, so a row click is not undone by the card.
    draw_vasp_mod_source_card(ctx, ui, m, live, l.card, panel, m.selected_source.value_or(1));
    // Read again after the card, because its envelope tabs can change the selection.
    const std::size_t now = m.selected_source.value_or(1);
    if (l.destinations) draw_vasp_mod_destinations(ctx, ui, m, live, *l.destinations, now);
    if (l.connections) draw_vasp_connections_card(ctx, ui, m, live, *l.connections, m.selected_source.value_or(1));
    // Drawn last so that it lies above the page, and tested last so that a press on the add chip
    // or a drop opens it in the same frame.
    if (m.picker_open) draw_vasp_dst_picker(ctx, ui, m, live.routes, l.picker, panel.origin, m.selected_source.value_or(1));
}

}  // namespace quelvor::panel
