#pragma once
// The mix reference panel's small drawing and text operations: the curve
// interpolation and gap fill of its graphs, its readout texts, range bars,
// mark and pill buttons. [main-thread] Plain functions, no state.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "param/geometry.h"
#include "wx/wx.h"

namespace quelvor::panel {

namespace mcol {
inline constexpr wx::Color page = wx::Color::hex(0x090e12);
inline constexpr wx::Color box = wx::Color::hex(0x0e151a);
inline constexpr wx::Color box_edge = wx::Color::hex(0x1b272e);
inline constexpr wx::Color well = wx::Color::hex(0x070b0e);
inline constexpr wx::Color outline = wx::Color::hex(0x2a3b44);
inline constexpr wx::Color bright = wx::Color::hex(0xe4ebe8);
inline constexpr wx::Color text = wx::Color::hex(0x95a6a9);
inline constexpr wx::Color dim = wx::Color::hex(0x5d6e73);
inline constexpr wx::Color gold = wx::Color::hex(0xe9b85f);
inline constexpr wx::Color warm = wx::Color::hex(0xf27d5c);
inline constexpr wx::Color cool = wx::Color::hex(0x7ca4ff);
inline constexpr wx::Color alarm = wx::Color::hex(0xf05d52);
inline constexpr wx::Color teal = wx::Color::hex(0x52bdab);
}  // namespace mcol

// Catmull-Rom through the values at a fractional index; end values repeat.
float catmull_rom_at(std::span<const float> values, float x) noexcept;
void fill_curve_gap(const wx::Painter& p, std::span<const wx::Vec2> a, std::span<const wx::Vec2> b, wx::Color c);
// Every "-" as the minus sign U+2212.
std::string with_true_minus(std::string_view text);
// One decimal with the true minus; the en dash alone below -99 (no reading).
std::string format_db_text(float v);

struct BandCurve {
    float from = 0, to = 0;
    int count = 0, first = 0, stop = 0;
    Rect plot;
    float scale_min = 0, scale_max = 0;
    std::span<const float> values;
    float lower = 0, upper = 0;
};
std::vector<wx::Vec2> band_curve_points(const BandCurve& req);

struct RangeBand {
    float low = 0, centre = 0, high = 0;
};
void draw_range_bar(const wx::Painter& p, const Rect& r, float a, float b, std::optional<RangeBand> band,
                    std::optional<float> pointer, std::optional<float> dot);
void draw_mireth_mark(const wx::Painter& p, float cx, float cy, float r);
wx::Response draw_mireth_chip(const wx::Ui& ui, const Rect& r, std::string_view key, std::string_view label, bool accent,
                              bool enabled, wx::Color colour);
// Headings: proportional 9.5 with 1.3 points of letter spacing, left and vertically centred.
wx::Rect paint_mireth_heading(const wx::Painter& p, wx::Vec2 at, std::string_view text, wx::Color c = mcol::dim);

}  // namespace quelvor::panel
