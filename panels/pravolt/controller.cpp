// The CONTROLLER button with its light and settings menu, and the level meter,
// in the fourth column's stretch of the strip.
#include <algorithm>
#include <cmath>

#include "fx/cards.h"
#include "pravolt/faceplate.h"
#include "widgets/popup_toggle.h"

namespace quelvor::panel {

namespace {
// The first text of a pair is the value stored in the map, the second is what the menu shows.
constexpr std::pair<const char*, const char*> k_pads_on[4] = {{"auto", "Automatic"},
                                                              {"channel", "Pad channel only"},
                                                              {"notes", "By note, any channel"},
                                                              {"off", "No pads: every note plays"}};
const wx::Color k_green = wx::Color::hex(0x5ce68a);
}  // namespace

// Returns a single changed field, or nothing in a frame where no row was picked. The current value
// is used just to mark its row; a y_down other than 0 or 2 marks neither.
std::optional<json::Value> draw_controller_menu(const wx::Ui& menu, std::string_view pads_on, std::uint8_t y_down) {
    std::optional<json::Value> out;
    menu.menu_label("Where the pads are", wx::Color::hex(0x9aa0a9));
    for (const auto& [value, text] : k_pads_on)
        if (menu.menu_selectable(text, pads_on == value)) out = json::Value{{"pads_on", value}};
    menu.menu_label("The stick, pushed down", wx::Color::hex(0x9aa0a9));
    if (menu.menu_selectable("Same as up (factory)", y_down == 0)) out = json::Value{{"y_down", 0}};
    if (menu.menu_selectable("Its own sound (stick down sends CC 2)", y_down == 2)) out = json::Value{{"y_down", 2}};
    return out;
}

json::Value map_with(const Map& map, const json::Value& change) {
    // The whole current map with the one field changed: nothing else resets.
    json::Value whole = map_to_json(map);
    for (const auto& [key, value] : change.items()) whole[key] = value;
    return whole;
}

// Draws the button and its menu, sends a picked change on as a whole map, then fills the rest of
// the column with the meter.
void draw_controller(FaceFrame& f) {
    const FaceGeometry& g = f.geometry;
    const FacePalette& c = f.palette;
    const wx::Painter& p = f.painter;
    PravoltPanelMemory& m = f.memory;
    const float col_w = g.column_right[3] - g.column_left[3];
    // The button takes 46 percent of the column but at most 190: a column of 300 gives 138, and
    // from about 413 the limit holds.
    const Rect button{g.column_left[3], g.strip_top, g.column_left[3] + std::min(0.46f * col_w, 190.0f), g.strip_bottom};
    const float cy = button.centre_y();
    // This readout is looked at and left as it is, unlike the two meter peaks further down, which
    // are taken.
    const bool lit = f.taps != nullptr && f.taps->readout(16) > 0.5f;
    const wx::Id id = f.ui.make_id("pv_ctl");
    const wx::Response r = f.ui.interact(to_wx(button), id, wx::Sense::click_only());
    draw_faceplate_button(p, c.shade, button, r.hovered, r.held, lit ? k_green : c.accent, lit ? 0.9f : 0.15f);
    if (lit) paint_sound_glow(p, {button.left + 15.0f, cy}, 11.0f, k_green, 1.0f);
    p.circle_filled({button.left + 15.0f, cy}, 3.5f, lit ? k_green : wx::Color::hex(0x4a4e58));
    paint_caption(p, button.left + 26.0f, cy, wx::Align2::left_center(), "CONTROLLER", wx::Color::hex(0xe6e8ee));
    widgets::toggle_popup(f.ui, id, r);
    // The menu's answer is carried out of the callback and applied after the popup has been drawn.
    std::optional<json::Value> change;
    f.ui.popup_below(id, to_wx(button), 0.0f, [&](wx::Ui& menu) {
        change = draw_controller_menu(menu, pads_on_name(f.state.map.pads_on), f.state.map.y_down);
    });
    if (change) {
        json::Value args = json::Value::object();
        args["map"] = map_with(f.state.map, *change);
        run_pravolt_set(f, std::move(args));
    }
    f.ui.hover_text(r, "Lights when the controller sends anything. Made for the MPK Mini on its factory program (mk3 program 1, "
                       "IV user or plugin preset, mk2 program 2): nothing to map.");

    // Level meter.
    const Rect box{button.right + 14.0f, g.strip_top + 4.0f, g.column_right[3], g.strip_bottom - 4.0f};
    p.rect_filled(to_wx(box), wx::CornerRadii::same(5.0f), wx::Color::from_unmultiplied(4, 5, 7, 216));
    float peaks[2] = {0.0f, 0.0f};
    // An exchange reads and clears in one step, so a peak written between a separate read and
    // clear cannot be lost. Without taps the peaks stay 0 and the meter falls.
    if (f.taps != nullptr) {
        // The engine raises these each block; taking them leaves 0 behind.
        peaks[0] = f.taps->readouts[17].exchange(0.0f, std::memory_order_acq_rel);
        peaks[1] = f.taps->readouts[18].exchange(0.0f, std::memory_order_acq_rel);
    }
    // Segments are 9 apart with 12 kept for the margins: a box 102 wide holds 10, and a very
    // narrow one still gets 4.
    const int n = std::max(static_cast<int>(std::floor((box.width() - 12.0f) / 9.0f)), 4);
    float* levels[2] = {&m.meter_left, &m.meter_right};
    for (int ch = 0; ch < 2; ++ch) {
        // The fall follows the elapsed time and not the frame count: at 60 frames a second, about
        // 0.86 is kept per frame. NaN is unequal to itself, so the next line drops a NaN level and
        // starts again from the peak.
        const float decayed = *levels[ch] * std::exp(-9.0f * f.dt);
        *levels[ch] = decayed == decayed ? std::max(peaks[ch], decayed) : peaks[ch];
        // Maps -42 to 0 dB onto 0 to 1, so a level of 0.1, which is -20 dB, gives 0.52. The floor
        // of 0.0001 keeps the logarithm away from 0.
        const float v = std::clamp(20.0f * std::log10(std::max(*levels[ch], 0.0001f)) / 42.0f + 1.0f, 0.0f, 1.0f);
        const float row = box.centre_y() + (static_cast<float>(ch) - 0.5f) * 0.36f * box.height();
        const float half = std::max(0.22f * box.height(), 3.0f) / 2.0f;
        for (int k = 0; k < n; ++k) {
            const float x = box.left + 10.0f + 9.0f * static_cast<float>(k);
            // The last two segments are red: 8 and 9 out of 10.
            const wx::Color col = k + 2 < n ? c.accent : wx::Color::hex(0xff3d4a);
            // A segment lights once the value reaches its middle: with 10 segments, 0.52 lights
            // five, as the sixth needs 0.55. Unlit ones are still drawn, faintly.
            const bool on = v >= (static_cast<float>(k) + 0.5f) / static_cast<float>(n);
            p.rect_filled(to_wx(Rect{x - 3.0f, row - half, x + 3.0f, row + half}), wx::CornerRadii::same(1.0f), on ? col : at_alpha(col, 33));
        }
    }
}

}  // namespace quelvor::panel
