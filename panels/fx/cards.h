#pragma once
// The shared look of the effect panels: dark rounded cards, darker wells for
// graphs and meters, a warm accent for gain reduction, small spaced capital
// captions and header rows. Everything paints at once through the painter
// and keeps no state.
#include <span>
#include <string_view>

#include "fx/layouts.h"
#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

namespace fx_colour {
inline constexpr wx::Color card = wx::Color::hex(0x202327);
inline constexpr wx::Color outline = wx::Color::hex(0x0a0b0c);
inline constexpr wx::Color ring = wx::Color::hex(0x26292e);
inline constexpr wx::Color well = wx::Color::hex(0x0d0e10);
inline constexpr wx::Color track = wx::Color::hex(0x121315);
inline constexpr wx::Color reduction = wx::Color::hex(0xe06a4a);
inline constexpr wx::Color caption = wx::Color::hex(0x6e757f);
inline constexpr wx::Color dim = wx::Color::hex(0x9aa0a9);
inline constexpr wx::Color divider = wx::Color::hex(0x2c3035);
inline constexpr wx::Color rule = wx::Color::hex(0x25282d);
inline constexpr wx::Color bright = wx::Color::hex(0xd9dce1);
}  // namespace fx_colour

inline constexpr wx::FontId k_caption_font{9.5f, wx::Family::proportional};
inline constexpr float k_caption_spacing = 0.9f;
inline constexpr wx::FontId mono(float size) { return {size, wx::Family::monospace}; }
inline constexpr wx::FontId prop(float size) { return {size, wx::Family::proportional}; }

// The colour at opacity trunc(clamp(255 factor)), premultiplied.
// The widgets take the region by reference; a region is a cheap value whose
// calls change nothing in it, so the panels' const regions are handed on as is.
inline wx::Ui& mut(const wx::Ui& ui) { return const_cast<wx::Ui&>(ui); }

wx::Color with_alpha(wx::Color opaque, float factor) noexcept;
// The same for an opacity given as 0..255.
wx::Color with_opacity(wx::Color opaque, std::uint8_t alpha) noexcept;

wx::Rect paint_caption(const wx::Painter& p, float x, float y, wx::Align2 align, std::string_view text, wx::Color colour);
float caption_width(const wx::Painter& p, std::string_view text);
void paint_card(const wx::Painter& p, const Rect& r);
void paint_well(const wx::Painter& p, const Rect& r);
void paint_bipolar_bar(const wx::Painter& p, const Rect& r, float x, wx::Color below, wx::Color from_zero);
void paint_cross_mark(const wx::Painter& p, const Rect& r, wx::Color colour);
void fill_between_curves(const wx::Painter& p, std::span<const Point> upper, std::span<const Point> lower, wx::Color c);
void paint_dashed_line(const wx::Painter& p, std::span<const Point> pts, wx::Stroke stroke, float dash, float gap);
void stroke_polyline(const wx::Painter& p, std::span<const Point> pts, float width, wx::Color c);

void paint_reduction_meter(const wx::Painter& p, const Rect& r, float value, float range);
void paint_gr_column(const wx::Painter& p, const Rect& r, float value, float range);
struct SecondText {
    std::string_view text;
    wx::Color colour;
};
// Gives the next row's top.
float paint_level_meter(const wx::Painter& p, const Rect& r, std::string_view caption, float value, float range,
                        bool active, const SecondText* second = nullptr);

// The layouts with their cards painted.
FxLayout fx_panel_layout(const wx::Painter& p, const Rect& panel, float side_width);
SpaceLayout space_panel_layout(const wx::Painter& p, const Rect& panel);
ClassicLayout classic_panel_layout(const wx::Painter& p, const Rect& panel, bool large);
KnobStripLayout knob_strip_layout(const wx::Painter& p, const Rect& panel, int rows);
void paint_filled_card(const wx::Painter& p, const Rect& r);

struct LegendEntry {
    std::string_view label;
    wx::Color colour;
};
void paint_card_titles(const wx::Painter& p, const Rect& card, std::string_view title, std::string_view short_title,
                       std::span<const LegendEntry> legend);
void paint_graph_header(const wx::Painter& p, const Rect& graph, std::string_view title,
                        std::span<const LegendEntry> labels, std::string_view note, wx::Color note_colour);
void paint_space_header(const wx::Painter& p, const Rect& graph, std::string_view title,
                        std::span<const LegendEntry> labels, std::string_view note, wx::Color note_colour);
void paint_legend(const wx::Painter& p, const Rect& graph, std::string_view title, std::string_view short_title,
                  std::span<const LegendEntry> legend);
// A 1 px rule 20.5 px below the top; gives the rect below it.
Rect paint_header_rule(const wx::Painter& p, const Rect& r);

}  // namespace quelvor::panel
