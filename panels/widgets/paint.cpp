/*
 * Turns frequencies, levels and curve values into lines, labels and triangles on the caller's
 * painter, with a few pure helpers for points, colours and text. Both grids map a value to a
 * coordinate, snap it to half a point and skip what falls too near an edge. Vertical lines get
 * their place from FreqAxis::x_of and their text through freq_label, which may still refuse it.
 * The points of sine_curve_points run left to right, the order in which fill_under_curve joins
 * neighbours.
 */
#include "widgets/paint.h"

#include <cmath>

#include "widgets/palette.h"
#include "widgets/value_text.h"

namespace quelvor::widgets {

float FreqAxis::x_of(double hz) const {
  // The floor of 1 Hz keeps the logarithm finite for zero or negative input. On a 20 to 20000
  // axis, 200 Hz gives log 10 / log 1000, a third of the width. Results are not clamped to the
  // rect.
  auto q = static_cast<float>(std::log(std::max(hz, 1.0) / min_hz) / std::log(max_hz / min_hz));
  return rect.min.x + q * rect.width();
}

namespace {

std::string grid_label(double f) {
  if (f < 1000) return fixed(f, 0);
  return fixed(f / 1000, 0) + "k";
}

void freq_label(const wx::Painter& p, const FreqAxis& a, float x, double f, wx::Color c) {
  if (f < 20 || f > 20000 || !(x + 26 < a.rect.max.x)) return;
  p.text({x + 3, a.rect.max.y - 7}, wx::Align2::left_center(), grid_label(f), wx::FontId{8.5f, wx::Family::monospace}, c);
}

}  // namespace

void paint_freq_grid(const FreqAxis& a, const wx::Painter& p) {
  float w = a.rect.width();
  for (double d : {10.0, 100.0, 1000.0, 10000.0}) {
    if (a.min_hz < d && d < a.max_hz) {
      float x = round_half_away(a.x_of(d)) + 0.5f;
      p.line_segment({x, a.rect.min.y}, {x, a.rect.max.y}, wx::Stroke{1, palette::grid_line});
      freq_label(p, a, x, d, palette::dim_text);
    }
    // Stops at 9 because ten times d is the next decade's own line. The 10 Hz decade is walked
    // even on a 20 Hz axis, since it supplies 30 to 90.
    for (int k = 2; k <= 9; ++k) {
      double f = k * d;
      if (!(a.min_hz < f && f < a.max_hz)) continue;
      float x = round_half_away(a.x_of(f)) + 0.5f;
      p.line_segment({x, a.rect.min.y}, {x, a.rect.max.y}, wx::Stroke{1, palette::minor_grid_line});
      if ((w >= 260 && (k == 2 || k == 5)) || (w > 520 && k == 3)) freq_label(p, a, x, f, palette::faint_text);
    }
  }
}

void paint_db_grid(const wx::Painter& p, wx::Rect r, float bottom_value, float top_value, float step) {
  if (!(step > 0) || !(top_value > bottom_value)) return;
  float range = top_value - bottom_value;
  // Starts at the highest multiple of step not above the top: 6 with step 12 starts at 0.
  float v = std::floor(top_value / step) * step;
  // The guard ends the loop when step is too small to change v in float.
  for (int guard = 0; v > bottom_value && guard < 10000; ++guard, v -= step) {
    float y = round_half_away(r.max.y - (v - bottom_value) / range * r.height()) + 0.5f;
    if (!(r.min.y + 6 < y && y < r.max.y - 6)) continue;
    p.line_segment({r.min.x, y}, {r.max.x, y}, wx::Stroke{1, v == 0 ? palette::grid_line : palette::minor_grid_line});
    p.text({r.max.x - 4, y - 6}, wx::Align2::right_center(), fixed(std::nearbyint(v), 0),
           wx::FontId{8.0f, wx::Family::monospace}, palette::faint_text);
  }
}

void fill_under_curve(const wx::Painter& p, std::span<const wx::Vec2> pts, float base_y, wx::Color at_curve,
                      wx::Color at_base) {
  // Also keeps the unsigned size() - 1 below from wrapping on empty input.
  if (pts.size() < 2) return;
  std::vector<wx::MeshVertex> v;
  std::vector<uint32_t> idx;
  v.reserve(pts.size() * 2);
  idx.reserve((pts.size() - 1) * 6);
  for (size_t i = 0; i < pts.size(); ++i) {
    v.push_back({pts[i], at_curve});
    v.push_back({{pts[i].x, base_y}, at_base});
    if (i == 0) continue;
    auto a = uint32_t(2 * i);
    // Even indices lie on the curve, odd ones on the base. For i = 1 the triangles are 0,1,2 and
    // 1,3,2.
    idx.insert(idx.end(), {a - 2, a - 1, a, a - 1, a + 1, a});
  }
  p.mesh(v, idx);
}

std::vector<wx::Vec2> sine_curve_points(wx::Rect r, unsigned n, float low, float high, float centre, float depth,
                                        float cycles, float phase) {
  std::vector<wx::Vec2> out;
  if (n == 0) n = 1;
  out.reserve(n + 1);
  for (unsigned i = 0; i <= n; ++i) {
    float t = float(i) / float(n);
    float x = r.min.x + (r.max.x - r.min.x) * t;
    float s = std::sin(6.2831855f * (t * cycles + phase));
    float v = std::max(centre + depth * s, 0.5f);
    float u = std::clamp((v - low) / (high - low), 0.0f, 1.0f);
    out.push_back({x, r.max.y - (r.max.y - r.min.y) * u});
  }
  return out;
}

wx::Color mix_colour(wx::Color a, wx::Color b, float t) {
  auto ch = [t](uint8_t x, uint8_t y) {
    float d = static_cast<float>(float(y) - float(x)) * t;
    float c = float(x) + d;
    return static_cast<uint8_t>(std::clamp(round_half_away(c), 0.0f, 255.0f));
  };
  return wx::Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), 255};
}

std::string hz_or_off_text(double v) { return v < 20 ? "off" : format_hz(v); }

std::vector<std::string> wrap_words(const wx::Painter& p, std::string_view text, wx::FontId f, float width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t j = text.find(' ', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string word(text.substr(i, j - i));
    const std::string trial = line.empty() ? word : line + " " + word;
    // The first word of a line is never measured against width, so an overlong word is kept whole.
    if (!line.empty() && p.text_size(trial, f).x > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = trial;
    }
    i = j + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace quelvor::widgets
