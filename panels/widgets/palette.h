#pragma once
// The fixed colours of the panels' look. Widgets paint with these; the colour
// that marks a selection or a value is the caller's.
#include "wx/types.h"

namespace quelvor::widgets::palette {

inline constexpr wx::Color background = wx::Color::hex(0x191b1e);
inline constexpr wx::Color accent = wx::Color::hex(0xe3a545);
inline constexpr wx::Color control_fill = wx::Color::hex(0x2a2e33);
inline constexpr wx::Color hovered_fill = wx::Color::hex(0x363b42);
inline constexpr wx::Color outline = wx::Color::hex(0x0a0b0c);
inline constexpr wx::Color text = wx::Color::hex(0xd9dce1);
inline constexpr wx::Color dim_text = wx::Color::hex(0x9aa0a9);
inline constexpr wx::Color faint_text = wx::Color::hex(0x6e757f);
inline constexpr wx::Color grid_line = wx::Color::hex(0x25282d);
inline constexpr wx::Color minor_grid_line = wx::Color::hex(0x1a1c20);
inline constexpr wx::Color track_edge = wx::Color::hex(0x0b0c0e);
inline constexpr wx::Color knob_track = wx::Color::hex(0x2b2f35);
inline constexpr wx::Color well = wx::Color::hex(0x0d0e10);
inline constexpr wx::Color highlight = wx::Color::hex(0xffffff);

}  // namespace quelvor::widgets::palette
