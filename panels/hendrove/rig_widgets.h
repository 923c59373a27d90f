#pragma once
// The amp rig panel's own flat controls: text chips, tab rows, the caption
// and value text around a skin knob, and the skin knob itself (a pictured cap
// over a ring of ticks). The painters only paint; chips and tabs report clicks.
// [main-thread] UI thread only, inside the frame.
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "param/param_view.h"
#include "wx/wx.h"

namespace quelvor::panel {

// A rounded text button; selected chips wear the accent.
wx::Response draw_rig_chip(const wx::Ui& ui, wx::Rect rect, wx::Id id, std::string_view label, bool selected);
inline wx::Response draw_rig_chip(const wx::Ui& ui, wx::Rect rect, std::string_view id_text, std::string_view label,
                                  bool selected) {
    return draw_rig_chip(ui, rect, ui.make_id(id_text), label, selected);
}
inline wx::Response draw_rig_chip(const wx::Ui& ui, wx::Rect rect, std::pair<std::string_view, std::uint32_t> id_source,
                                  std::string_view label, bool selected) {
    return draw_rig_chip(ui, rect, ui.make_id(id_source.first, id_source.second), label, selected);
}

// Equal cells with an accent underline under the current one; the index of
// another item clicked in an enabled row, else nothing.
std::optional<std::size_t> draw_rig_tabs(const wx::Ui& ui, wx::Rect rect, std::string_view id_text,
                                         std::span<const std::string_view> items, std::size_t current, bool enabled);

// Caption under a skin knob and its value text above; dark = for light plates.
void draw_knob_caption(const wx::Painter& p, float cx, float cy, float size, std::string_view value,
                       std::string_view caption, bool hot, bool dark);

inline constexpr float k_skin_sweep_degrees = 300.0f;
// Where tick k (0..10) of a skin knob points, degrees clockwise from straight up.
inline float skin_tick_angle(int k) { return static_cast<float>(k) / 10.0f * k_skin_sweep_degrees - 150.0f; }
inline bool skin_tick_lit(int k, float v) { return static_cast<float>(k) / 10.0f <= v + 0.001f; }

// How far left or right of its centre a skin knob of `size` paints (its ticks).
float skin_knob_reach(float size);
// v on 0..1; on_light picks the tick colours for a light plate.
void draw_skin_knob(const wx::Painter& p, const wx::Ui& ui, float cx, float cy, float size, float v, bool chrome,
                    bool active, bool on_light);

// "+3.0 dB", "450.0 Hz", "12 ms", "35%", "0.7 s", "4 cm", "0.5".
std::string format_rig_value(double value, std::string_view unit);

// The parameter knob with a skin face: the plain knob's drag, reset and MIDI
// learn, painted as a skin knob with its caption and value text.
void draw_skin_param_knob(PanelContext& ctx, const wx::Ui& ui, const wx::Painter& p, float cx, float cy, float size,
                          std::string_view key, std::string_view caption, bool chrome);

}  // namespace quelvor::panel

namespace quelvor::panel {

// Text wrapped at word boundaries to `width`, lines 1.42 x size apart, from
// its top-left corner; returns the height it took. Only the whole lines that
// end above `bottom` are painted, the last of them ending with "…" when
// lines were left out.
float paint_paragraph(const wx::Painter& p, wx::Vec2 top_left, std::string_view text, float size, wx::Color colour,
                      float width, float bottom = std::numeric_limits<float>::infinity());
// The lines paint_paragraph would paint.
std::vector<std::string> wrap_text(const wx::Painter& p, std::string_view text, wx::FontId font, float width);
// The panel's caption: size 8.8, 1.6 px letter spacing, left edge at x, centred on y.
void paint_rig_caption(const wx::Painter& p, float x, float y, std::string_view text,
                       wx::Color colour = wx::Color::hex(0x585f69));

}  // namespace quelvor::panel

namespace quelvor::panel::rig_colour {
inline constexpr wx::Color background = wx::Color::hex(0x08090b);
inline constexpr wx::Color text = wx::Color::hex(0xe4e9ee);
inline constexpr wx::Color dim = wx::Color::hex(0x8b939d);
inline constexpr wx::Color quiet = wx::Color::hex(0x585f69);
inline constexpr wx::Color faint = wx::Color::hex(0x343941);
inline constexpr wx::Color accent = wx::Color::hex(0x9ce6ee);
inline constexpr wx::Color rule = wx::Color::hex(0x1a1d22);
}  // namespace quelvor::panel::rig_colour

namespace quelvor::panel {
// A 1 px rule from x0 to x1 on the whole pixel row of y.
void paint_rig_rule(const wx::Painter& p, float x0, float x1, float y);
}  // namespace quelvor::panel
