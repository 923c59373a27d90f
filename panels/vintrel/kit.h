#pragma once
// The analog synth panel's own small kit, in its warm colours: the one-entry
// parameter writer, section boxes, segment switches, lamps, chips, the value
// rules of its 195 parameters, the oscillator wave picture, the glow stroke
// and the curve flattener every section draws with.
// [main-thread] UI thread only; nothing here keeps memory between frames
// beyond the toolkit's per-widget state.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "commands/command_context.h"
#include "param/geometry.h"
#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

namespace vcol {
inline constexpr wx::Color page = wx::Color::hex(0x0f0c0b);
inline constexpr wx::Color field = wx::Color::hex(0x0a0807);
inline constexpr wx::Color hover = wx::Color::hex(0x241e1a);
inline constexpr wx::Color body = wx::Color::hex(0x1d1815);
inline constexpr wx::Color outer = wx::Color::hex(0x070505);
inline constexpr wx::Color inner = wx::Color::hex(0x302721);
inline constexpr wx::Color unlit = wx::Color::hex(0x3a302a);
inline constexpr wx::Color dim = wx::Color::hex(0xa8988a);
inline constexpr wx::Color bright = wx::Color::hex(0xf1e7dc);
inline constexpr wx::Color quiet = wx::Color::hex(0x6f6359);
inline constexpr wx::Color amber = wx::Color::hex(0xf6bd5a);
inline constexpr wx::Color flame = wx::Color::hex(0xff5c35);
inline constexpr wx::Color red = wx::Color::hex(0xd93b4a);
inline constexpr wx::Color orange = wx::Color::hex(0xff8f3f);
inline constexpr wx::Color brown = wx::Color::hex(0xc98a5c);
inline constexpr wx::Color rose = wx::Color::hex(0xe06f8f);
inline constexpr wx::Color glow_inner = wx::Color::hex(0xffa77e);
}  // namespace vcol

// Each channel base + (c - base) x k, rounded half away from zero, full alpha.
wx::Color vintrel_blend(wx::Color base, wx::Color c, float k) noexcept;
inline wx::Color accent_tint(wx::Color c) noexcept { return vintrel_blend(vcol::hover, c, 0.32f); }
inline wx::Color accent_edge(wx::Color c) noexcept { return vintrel_blend(vcol::inner, c, 0.7f); }
inline wx::Color accent_light(wx::Color c) noexcept { return vintrel_blend(c, wx::Color::white(), 0.45f); }
// The opaque colour at alpha a, premultiplied (each channel x a / 255, rounded).
wx::Color vintrel_alpha(wx::Color c, std::uint8_t a) noexcept;

// Caption text: proportional 9.5 with 0.9 points of letter spacing.
wx::Rect paint_vintrel_caption(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c);

// The id rule of the kit: a tag, the snapshot's context name and the key, under the region's id.
wx::Id vintrel_widget_id(const wx::Ui& ui, std::string_view tag, const CommandContext& command, std::string_view key);

// Writes one parameter as one complete gesture; a non-finite value writes nothing.
void set_vintrel_param(PanelContext& ctx, std::string_view key, double value);

// The section box; returns the content rectangle.
Rect draw_vintrel_section(const wx::Painter& p, const Rect& r, std::string_view title, wx::Color colour);

// A choice read back: rounded half away from zero, negative or not finite as 0.
std::size_t vintrel_choice_index(double value) noexcept;

void draw_vintrel_segment_switch(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                                 std::string_view key, std::span<const std::string_view> labels, wx::Color colour);
void draw_vintrel_lamp(PanelContext& ctx, const wx::Ui& ui, const Rect& r, const CommandContext& command,
                       std::string_view key, std::string_view label, wx::Color colour);

// A row of equal segments that only reports the click: (changed, index).
std::pair<bool, std::size_t> draw_vintrel_segments(const wx::Ui& ui, const Rect& r, std::string_view salt,
                                                   std::span<const std::string_view> labels, std::uint64_t current);
// Paints one segment of such a row (shared with the arpeggiator's rows).
void paint_vintrel_segment(const wx::Painter& p, const Rect& seg, std::string_view label, float font_size, bool current,
                           bool hovered);
// A lamp chip button; writes nothing.
wx::Response draw_vintrel_chip(const wx::Ui& ui, const Rect& r, std::string_view salt, std::string_view label, bool on,
                               wx::Color lamp);
// The lamp pill's look, shared by lamps, chips and the matrix's W boxes.
void paint_vintrel_lamp(const wx::Painter& p, const Rect& r, bool on, bool hovered, wx::Color colour,
                        std::string_view label);

// Value position on the knob's track and back.
double vintrel_param_to_normalized(const ParamDescriptor& row, double value);
double vintrel_param_from_normalized(const ParamDescriptor& row, double t);
// The value text of a row at a value ("enum" rows show their choice).
std::string vintrel_value_text(const ParamDescriptor* row, double value);
const ParamDescriptor* vintrel_row(std::string_view key);

struct WaveLevels {
    float triangle = 0.0f, saw = 0.0f, pulse = 0.0f, width = 0.5f;
};
// What an oscillator's wave and shape look like.
WaveLevels vintrel_wave_levels(std::int64_t wave, float shape) noexcept;
// The 97 points of 1.5 cycles of the mixed shape in r.
std::vector<wx::Vec2> vintrel_wave_points(const Rect& r, const WaveLevels& w);
void draw_vintrel_wave_preview(const wx::Painter& p, const Rect& r, const WaveLevels& w, wx::Color line, bool glow);
void draw_vintrel_glow_line(const wx::Painter& p, std::vector<wx::Vec2> pts, float width, bool closed);

struct CubicSegment {
    wx::Vec2 c1, c2, end;
};
// From (0, y0) through each cubic: 10 points per segment.
std::vector<wx::Vec2> flatten_bezier_path(float y0, std::span<const CubicSegment> segments);

}  // namespace quelvor::panel
