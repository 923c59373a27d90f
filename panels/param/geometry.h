/*
 * Gives the panels their own points and edge-based rectangles, and converts them to and from the
 * wx types coordinate by coordinate, without scaling or clamping.
 */
#pragma once
// Plain geometry of the panels, in logical pixels.
#include <algorithm>
#include <span>
#include <vector>

#include "wx/types.h"

namespace quelvor::panel {

struct Point {
    float x = 0.0f, y = 0.0f;
    bool operator==(const Point&) const = default;
};

// Nothing orders the edges: if right is less than left, the width is negative.
struct Rect {
    float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
    float width() const noexcept { return right - left; }
    float height() const noexcept { return bottom - top; }
    float centre_x() const noexcept { return (left + right) * 0.5f; }
    float centre_y() const noexcept { return (top + bottom) * 0.5f; }
    // Too large an inset turns the rectangle inside out: 10 on a width of 16 leaves -4. A negative
    // inset grows it.
    Rect inset(float d) const noexcept { return {left + d, top + d, right - d, bottom - d}; }
    Rect inset(float dx, float dy) const noexcept { return {left + dx, top + dy, right - dx, bottom - dy}; }
    // The right and bottom edges are excluded, so rectangles that share an edge do not both claim
    // a point on it.
    bool contains(Point p) const noexcept { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const Rect&) const = default;
};

// The facade's forms of the same values.
inline wx::Rect to_wx(const Rect& r) noexcept { return {{r.left, r.top}, {r.right, r.bottom}}; }
inline Rect from_wx(const wx::Rect& r) noexcept { return {r.min.x, r.min.y, r.max.x, r.max.y}; }
inline wx::Vec2 to_wx(Point p) noexcept { return {p.x, p.y}; }
inline std::vector<wx::Vec2> to_wx(std::span<const Point> pts) {
    std::vector<wx::Vec2> out;
    out.reserve(pts.size());
    for (Point p : pts) out.push_back({p.x, p.y});
    return out;
}

}  // namespace quelvor::panel
