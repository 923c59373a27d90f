/*
 * Draws a knob's modulation routes inside an open menu and turns what the user does into edit
 * requests. The popup filters the route list by destination, draws a row per match and ends with a
 * submenu that picks a new source. Nothing here changes a route: sliders, remove buttons and the
 * picker append to the caller's list, and the rows show the new amounts once the caller passes
 * changed routes. An amount of 0 is the removal request, so slider edits are kept away from it.
 */
#include "param/modulation.h"

#include <algorithm>
#include <cmath>

#include "dsp/vasp/params.h"
#include "dsp/vasp/presets/display_text.h"
#include "param/labels.h"

namespace quelvor::panel {

namespace {

constexpr wx::Color k_group_title = wx::Color::rgb(81, 112, 119);
constexpr std::uint64_t k_envelopes[] = {1, 2, 3, 4};
constexpr std::uint64_t k_lfos[] = {5, 6, 7, 8};
constexpr std::uint64_t k_macros[] = {15, 16, 17, 18};
// This is the order of the menu and is deliberately not numeric: 12 comes before 11, and 21 and 22
// before 14.
constexpr std::uint64_t k_playing[] = {9, 10, 12, 11, 13, 21, 22, 14, 19, 20};
constexpr SourceGroup k_groups[] = {
    {"ENVELOPES", k_envelopes}, {"LFOS", k_lfos}, {"MACROS", k_macros}, {"PLAYING", k_playing}};

// A linear search through the destination list; the popup calls it once per draw.
bool is_destination(std::size_t row) {
    const auto list = vasp_mod_destinations();
    return std::find(list.begin(), list.end(), row) != list.end();
}

wx::Color colour_of(std::uint64_t source) {
    const Rgb c = mod_source_colour(source);
    return wx::Color::rgb(c.r, c.g, c.b);
}

}  // namespace

// Two routes from one source stay two entries, which is why the rows need an index of their own.
std::vector<RoutePair> route_pairs(std::span<const ModRow> routes, std::size_t row) {
    std::vector<RoutePair> out;
    for (const ModRow& r : routes)
        if (r.destination == row) out.emplace_back(r.source, r.amount);
    return out;
}

// Amounts closer to zero than 0.005 are pushed out to that distance, as an exact 0 would delete
// the route in the middle of a drag.
double slider_edit_amount(double before, double after) noexcept {
    if (std::fabs(after) < 0.005) {
        // An exact 0 has no side of its own and keeps that of the old amount: from -0.4 to 0 gives
        // -0.005. A small nonzero value uses its own sign, so from 0.4 to -0.001 also gives
        // -0.005. An old amount of 0 counts as positive.
        const bool negative = after == 0.0 ? before < 0.0 : after < 0.0;
        return negative ? -0.005 : 0.005;
    }
    return after;
}

double new_route_amount(std::uint64_t source) noexcept { return source >= 5 && source <= 8 ? 0.2 : 0.3; }

std::span<const SourceGroup> vasp_mod_source_groups() { return k_groups; }

// Offers every source of every group and appends one edit with the starting amount for the one
// clicked.
void vasp_mod_source_picker(const wx::Ui& menu, std::span<const RoutePair> pairs, std::vector<ModEdit>& edits) {
    for (const SourceGroup& g : k_groups) {
        menu.menu_label(g.title, k_group_title, 10.0f);
        for (std::uint64_t source : g.sources) {
            const bool taken = std::any_of(pairs.begin(), pairs.end(), [&](const RoutePair& p) { return p.first == source; });
            // A source already routed here stays listed, disabled, so it cannot be routed twice.
            if (menu.menu_button(mod_source_label(source), {}, !taken) && !taken) {
                edits.push_back({source, new_route_amount(source)});
                menu.close_menu();
            }
        }
    }
}

// One row, 282 by 18 points: source name, slider, amount and remove button from left to right. The
// cells are placed by adding widths and 8-point gaps to the left edge, so a changed width must be
// changed in the allocation as well.
void draw_mod_route_row(const wx::Ui& menu, std::uint64_t source, double amount, std::size_t row,
                        std::vector<ModEdit>& edits, std::size_t index) {
    const wx::Rect r = menu.allocate({62.0f + 8.0f + 120.0f + 8.0f + 58.0f + 8.0f + 18.0f, 18.0f});
    const wx::Painter p = menu.painter();
    const wx::Rect cell{r.min, {r.min.x + 62.0f, r.max.y}};
    p.text(cell.center(), wx::Align2::center_center(), mod_source_label(source),
           {menu.ctx().style().menu_font_size, wx::Family::proportional}, colour_of(source));
    // Amount slider, -1..1, a working copy made afresh from the route list every frame.
    const wx::Rect track{{cell.max.x + 8.0f, r.min.y}, {cell.max.x + 128.0f, r.max.y}};
    // The index keeps two routes from one source apart; with equal ids the toolkit could not tell
    // which slider is being dragged.
    const wx::Id id = menu.make_id("mod_amount", static_cast<std::uint64_t>(source), static_cast<std::uint64_t>(row),
                                   static_cast<std::uint64_t>(index));
    const wx::Response resp = menu.interact(track, id, wx::Sense::drag_only());
    double value = amount;
    // The value follows the pointer's position on the track, not its movement, so pressing
    // anywhere makes the knob jump there. 90 points into the 120-point track is t = 0.75, which
    // gives 0.75 * 2 - 1 = 0.5.
    if (resp.held || resp.dragged) {
        const double t = std::clamp((resp.pointer.x - track.min.x) / track.width(), 0.0f, 1.0f);
        value = std::clamp(t * 2.0 - 1.0, -1.0, 1.0);
    }
    const float cx = track.center().x, cy = track.center().y;
    p.rect_filled({{track.min.x, cy - 2.0f}, {track.max.x, cy + 2.0f}}, wx::CornerRadii::same(2.0f), wx::Color::hex(0x2a2e33));
    const float x = track.min.x + static_cast<float>((value + 1.0) / 2.0) * track.width();
    // The bar runs from the centre to the knob, to the left for a negative amount, so min and max
    // are needed to keep the corners in order.
    p.rect_filled({{std::min(cx, x), cy - 2.0f}, {std::max(cx, x), cy + 2.0f}}, {}, colour_of(source));
    p.circle_filled({x, cy}, 5.0f, wx::Color::hex(0xd9dce1));
    const wx::Rect text_cell{{track.max.x + 8.0f, r.min.y}, {track.max.x + 66.0f, r.max.y}};
    // A plain label, as the toolkit draws one: the menu's face, size and text colour.
    p.text(text_cell.center(), wx::Align2::center_center(), vasp_mod_amount_text(row, value),
           {menu.ctx().style().menu_font_size, wx::Family::proportional}, menu.ctx().style().menu_text);
    // Without a drag value is an untouched copy of amount, so the exact comparison holds and
    // merely drawing the row requests nothing.
    if (value != amount) edits.push_back({source, slider_edit_amount(amount, value)});
    const wx::Rect cross{{text_cell.max.x + 8.0f, r.min.y}, {text_cell.max.x + 26.0f, r.max.y}};
    const wx::Response x_resp = menu.interact(cross, menu.make_id("mod_remove", static_cast<std::uint64_t>(source),
                                                                  static_cast<std::uint64_t>(index)),
                                              wx::Sense::click_only());
    p.text(cross.center(), wx::Align2::center_center(), "\u00d7", {13.0f, wx::Family::proportional},
           x_resp.hovered ? wx::Color::hex(0xd9dce1) : wx::Color::hex(0x9aa0a9));
    menu.hover_text(x_resp, "Remove this modulation");
    // The removal bypasses slider_edit_amount, which would turn the 0 into a small amount. It is
    // appended after a slider edit of the same row, so it is the later of the two.
    if (x_resp.clicked) edits.push_back({source, 0.0});
}

void modulation_popup(const wx::Ui& menu, std::span<const ModRow> routes, std::size_t row, std::vector<ModEdit>& edits) {
    if (!is_destination(row)) return;
    // The pairs are copied out before drawing, and the edits go to a separate list, so the rows
    // and the picker's disabled entries agree within one frame.
    const auto pairs = route_pairs(routes, row);
    if (!pairs.empty()) menu.menu_label("MODULATED BY", k_group_title, 10.0f);
    for (std::size_t i = 0; i < pairs.size(); ++i) draw_mod_route_row(menu, pairs[i].first, pairs[i].second, row, edits, i);
    menu.sub_menu(pairs.empty() ? "Modulate with" : "Add another source",
                  [&](wx::Ui& sub) { vasp_mod_source_picker(sub, pairs, edits); });
}

}  // namespace quelvor::panel
