#pragma once
// The drum-kit panel's own painting: its cards, the kit-from-a-song icon,
// the pad's waveform band shaped by its envelope, the pad EQ curve, and its
// text and row buttons. [main-thread] Painters add shapes to the caller's
// frame; the gain and curve functions are pure.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "services/filters/biquad.h"
#include "wx/wx.h"

namespace quelvor::panel {

namespace kit_colour {
inline constexpr wx::Color background = wx::Color::hex(0x0a0b0d);
inline constexpr wx::Color card = wx::Color::hex(0x101215);
inline constexpr wx::Color card_outline = wx::Color::hex(0x1e2126);
inline constexpr wx::Color muted = wx::Color::hex(0x6e757f);
inline constexpr wx::Color secondary = wx::Color::hex(0x9aa0a9);
inline constexpr wx::Color bright = wx::Color::hex(0xd9dce1);
inline constexpr wx::Color amber = wx::Color::hex(0xf2b544);
inline constexpr wx::Color dark_text = wx::Color::hex(0x17140e);
inline constexpr wx::Color well = wx::Color::hex(0x0d0e10);
inline constexpr wx::Color well_outline = wx::Color::hex(0x0a0b0c);
inline constexpr wx::Color ring = wx::Color::hex(0x26292e);
inline constexpr wx::Color mute = wx::Color::hex(0xc97a3a);
inline constexpr wx::Color solo = wx::Color::hex(0xd9b83c);
}  // namespace kit_colour

inline constexpr wx::FontId kit_prop(float size) { return {size, wx::Family::proportional}; }
inline constexpr wx::FontId kit_mono(float size) { return {size, wx::Family::monospace}; }

// The caption (label) style: 9.5 px with 0.9 of letter spacing.
wx::Rect paint_kit_caption(const wx::Painter& p, wx::Vec2 at, wx::Align2 align, std::string_view text, wx::Color c);
// The section title style: 8.8 px, 1.5 of spacing, #6e757f, left edge at x.
void paint_section_title(const wx::Painter& p, float x, float y, std::string_view text);

// The card behind a group of controls; gives its content rectangle.
wx::Rect paint_titled_card(const wx::Painter& p, wx::Rect r, std::string_view title);
void paint_kit_from_song_icon(const wx::Painter& p, wx::Rect r, wx::Color colour);

// The shape the waveform band is multiplied by, at a position 0..1 along it.
using BandGain = float (*)(const void* data, float u);
float unit_gain(const void* data, float u);

struct PadEnvelopeShape {
    float start = 0.0f;       // 0..1 along the view
    float multiplier = 1.0f;  // distance x multiplier / divisor = milliseconds
    float divisor = 1.0f;
    float attack_ms = 0.0f;
    float hold_ms = 0.0f;
    float decay_ms = 0.0f;    // infinity or NaN: no fall
};
float pad_envelope_gain(const PadEnvelopeShape& shape, float u);
inline float pad_envelope_gain_fn(const void* data, float u) {
    return pad_envelope_gain(*static_cast<const PadEnvelopeShape*>(data), u);
}

// Column count of a band over a rectangle w wide (2 to 1600).
std::size_t waveform_band_columns(float width);
void paint_waveform_band(const wx::Painter& p, wx::Rect r, std::span<const std::pair<float, float>> peaks, float scale,
                         BandGain gain, const void* gain_data, wx::Color colour);

struct EqCurve {
    std::vector<wx::Vec2>* points = nullptr;
    wx::Rect rect;
    unsigned intervals = 16;
    double xa = 0.0, xb = 1.0, fa = 16.0, fb = 24000.0;  // the frequency axis
    float sample_rate = 48000.0f;
    std::span<const BiquadSection> sections;
    float range = 18.0f;
};
// Appends point i of the curve; gives the new count.
std::size_t eq_curve_point(std::size_t i, const EqCurve& curve);
// The level in dB of the sections at f.
float eq_level_db(std::span<const BiquadSection> sections, double f, float sample_rate);

// A hover text over an area whose controls take the input themselves (an
// interaction of its own over them would take their hover away).
void area_hover_text(wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view text);

// The animated background of a text button; gives the label colour.
wx::Color paint_button_background(wx::Ui& ui, wx::Rect r, const wx::Response& resp, bool secondary, bool enabled);
// A text button: senses clicks only when enabled.
wx::Response draw_text_button(wx::Ui& ui, wx::Rect r, std::string_view salt, std::string_view label, bool primary,
                              bool enabled);

// Buttons laid out from right to left along a row.
struct RowCursor {
    float right = 0.0f;
    float top = 0.0f;
};
bool draw_row_button(RowCursor& cursor, wx::Ui& ui, std::string_view label, std::string_view key);

}  // namespace quelvor::panel
