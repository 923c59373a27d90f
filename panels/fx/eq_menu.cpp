// The EQ graph's right-click menu: the band form for a band that is on
// (type, slope, placement, dynamic, bypass, listen, delete), otherwise the
// add form with one button per band type at the clicked point.
#include <cmath>
#include <fmt/format.h>

#include "fx/eq_panel.h"
#include "widgets/value_text.h"

namespace quelvor::panel {

namespace {

// Entry k names k_eq_slopes[k], so both tables have to keep the same order; draw_eq_slope_list
// marks and writes by that shared index.
constexpr std::string_view k_slope_labels[8] = {"6 dB/oct",  "12 dB/oct", "18 dB/oct", "24 dB/oct",
                                                "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct"};
// The index is itself the value written to the placement field: picking "Mid" writes 3.
constexpr std::string_view k_place_labels[5] = {"Stereo", "Left", "Right", "Mid", "Side"};

void write_one(PanelContext& ctx, std::uint8_t band, int field, double value) {
    const std::pair<int, double> w[] = {{field, value}};
    write_eq_band_fields(ctx, band, w);
}

// A pick goes through set_eq_band_type instead of write_one, because a type change can need
// companions: tilt to high cut also writes Q 0.7071 and slope 24.
void draw_eq_type_list(const EqBandSettings& b, PanelContext& ctx, std::uint8_t band, const wx::Ui& ui) {
    for (std::uint8_t k = 0; k < 8; ++k)
        if (ui.menu_selectable(k_eq_type_labels[k], b.type == k)) set_eq_band_type(ctx, band, b.type, k);
}

// The mark needs an exact match, so a slope that equals no table value leaves every entry
// unmarked.
void draw_eq_slope_list(double slope, PanelContext& ctx, std::uint8_t band, const wx::Ui& ui) {
    for (std::size_t k = 0; k < 8; ++k)
        if (ui.menu_selectable(k_slope_labels[k], slope == k_eq_slopes[k])) write_one(ctx, band, k_eq_slope, k_eq_slopes[k]);
}

void draw_eq_placement_list(std::uint8_t place, PanelContext& ctx, std::uint8_t band, const wx::Ui& ui) {
    for (std::uint8_t k = 0; k < 5; ++k)
        if (ui.menu_selectable(k_place_labels[k], place == k)) write_one(ctx, band, k_eq_place, k);
}

// The label shows the clicked frequency as it came in, while the request rounds it: a bell clicked
// at 1234.5 Hz is asked for at 1230 Hz.
void draw_add_form(const EqBandMenuArgs& a, const wx::Ui& ui) {
    ui.menu_label(fmt::format("Add a band at {}", widgets::format_hz(a.freq)), wx::Color::hex(0x9aa0a9), 11.0f);
    ui.menu_separator();
    for (std::uint8_t k = 0; k < 8; ++k)
        if (ui.menu_button(k_eq_type_labels[k])) add_eq_band(a.panel, a.target, a.command, k, a.freq, a.gain);
}

void draw_band_form(const EqBandMenuArgs& a, std::uint8_t n, const wx::Ui& ui) {
    const EqBandSettings& b = a.bands[n];
    PanelContext& ctx = a.panel;
    ui.menu_label(fmt::format("Band {}  \u00b7  {}", n + 1, widgets::format_hz(b.freq)), eq_band_colour(n), 11.0f);
    ui.menu_separator();
    ui.sub_menu("Type", [&](wx::Ui& list) { draw_eq_type_list(b, ctx, n, list); });
    if (eq_is_cut(b.type)) ui.sub_menu("Slope", [&](wx::Ui& list) { draw_eq_slope_list(b.slope, ctx, n, list); });
    ui.sub_menu("Placement", [&](wx::Ui& list) { draw_eq_placement_list(b.place, ctx, n, list); });
    if (eq_type_has_gain(b.type)) {
        // A range within 0.05 dB of zero counts as off, so with 0.04 stored the entry is unmarked
        // and a click writes -6.
        const bool dynamic = std::fabs(b.dyn_range) > 0.05;
        if (ui.menu_selectable("Dynamic", dynamic)) write_one(ctx, n, k_eq_dyn_range, dynamic ? 0.0 : -6.0);
    }
    if (ui.menu_selectable("Bypass band", b.bypass)) {
        // The on field goes out as 1 in both directions, so toggling bypass leaves the band
        // switched on.
        const std::pair<int, double> w[] = {{k_eq_bypass, b.bypass ? 0.0 : 1.0}, {k_eq_on, 1.0}};
        write_eq_band_fields(ctx, n, w);
    }
    // The parameter holds the band number from 1 and uses 0 for none, so index 2 matches 3.
    // Picking this entry while another band is listened to replaces that band.
    const bool listening = eq_solo_number(param_value(ctx.view, "solo_band")) == static_cast<std::uint32_t>(n + 1);
    if (ui.menu_selectable("Listen to band", listening)) {
        json::Value w = json::Value::object();
        w["solo_band"] = listening ? 0 : n + 1;
        apply_params_json(ctx, w);
    }
    ui.menu_separator();
    if (ui.menu_button("Delete band")) delete_eq_band(ctx, a.state, n);
}

}  // namespace

void draw_eq_band_menu(const EqBandMenuArgs& args, const wx::Ui& menu) {
    (void)menu.allocate({150.0f, 0.0f});  // the menu's least width
    // The order of the tests matters: the index is read only if present, and the array only if the
    // index fits. A band that is off falls through to the add form.
    if (args.band && *args.band < args.bands.size() && args.bands[*args.band].on) draw_band_form(args, *args.band, menu);
    else draw_add_form(args, menu);
}

}  // namespace quelvor::panel
