#pragma once
// Graph painting helpers shared by the panels: the log-frequency grid, the
// level grid, the fill under a curve, a sine preview and the colour blend.
// [main-thread] The painters add shapes to the caller's painter; the pure
// helpers may be called anywhere.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wx/wx.h"

namespace quelvor::widgets {

struct FreqAxis {
  wx::Rect rect;
  double min_hz = 20.0;
  double max_hz = 20000.0;
  float x_of(double hz) const;
};

void paint_freq_grid(const FreqAxis& axis, const wx::Painter& painter);
inline void paint_freq_grid(const wx::Painter& painter, wx::Rect r, double low_hz, double high_hz) {
  paint_freq_grid(FreqAxis{r, low_hz, high_hz}, painter);
}
void paint_db_grid(const wx::Painter& painter, wx::Rect r, float bottom_value, float top_value, float step);
void fill_under_curve(const wx::Painter& painter, std::span<const wx::Vec2> points, float base_y, wx::Color at_curve,
                      wx::Color at_base);
std::vector<wx::Vec2> sine_curve_points(wx::Rect r, unsigned n, float low, float high, float centre, float depth,
                                        float cycles, float phase);
// Per channel a + (b - a) x t in single precision, rounded half away from zero, clamped; opaque.
wx::Color mix_colour(wx::Color a, wx::Color b, float t);
std::string hz_or_off_text(double v);
// Text broken into lines no wider than width (in font f), word by word; a longer word keeps a line of its own.
std::vector<std::string> wrap_words(const wx::Painter& p, std::string_view text, wx::FontId f, float width);

// Half away from zero for painting coordinates.
inline float round_half_away(float v) { return v < 0 ? -std::floor(-v + 0.5f) : std::floor(v + 0.5f); }

}  // namespace quelvor::widgets
