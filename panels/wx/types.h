#pragma once
// Plain geometry, colour and input records of the toolkit facade. Nothing here
// knows about the toolkit underneath, so the window host, the painters and the
// tests can share them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace quelvor::wx {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
  friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
  friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
  friend constexpr bool operator==(Vec2, Vec2) = default;
  float length() const { return std::hypot(x, y); }
};

struct Rect {
  Vec2 min;
  Vec2 max;
  static constexpr Rect from_min_size(Vec2 p, Vec2 size) { return {p, p + size}; }
  static constexpr Rect from_center_size(Vec2 c, Vec2 size) { return {c - size * 0.5f, c + size * 0.5f}; }
  static constexpr Rect everything() { return {{-1e30f, -1e30f}, {1e30f, 1e30f}}; }
  constexpr float width() const { return max.x - min.x; }
  constexpr float height() const { return max.y - min.y; }
  constexpr Vec2 size() const { return {width(), height()}; }
  constexpr Vec2 center() const { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
  constexpr bool contains(Vec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
  constexpr bool empty() const { return !(max.x > min.x && max.y > min.y); }
  constexpr Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
  constexpr Rect shrink(float d) const { return expand(-d); }
  constexpr Rect intersect(Rect o) const {
    return {{std::max(min.x, o.min.x), std::max(min.y, o.min.y)}, {std::min(max.x, o.max.x), std::min(max.y, o.max.y)}};
  }
  friend constexpr bool operator==(Rect, Rect) = default;
};

// 8-bit sRGB with red, green and blue already multiplied by alpha.
struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  static constexpr Color rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255}; }
  // Channels given already premultiplied.
  static constexpr Color premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a}; }
  // Straight (unmultiplied) channels; multiplied here, rounding to nearest.
  static constexpr Color from_unmultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    auto m = [a](uint8_t c) { return static_cast<uint8_t>((c * a + 127) / 255); };
    return {m(r), m(g), m(b), a};
  }
  static constexpr Color hex(uint32_t rrggbb) {
    return rgb(static_cast<uint8_t>(rrggbb >> 16), static_cast<uint8_t>(rrggbb >> 8), static_cast<uint8_t>(rrggbb));
  }
  static constexpr Color transparent() { return {}; }
  static constexpr Color white() { return {255, 255, 255, 255}; }
  static constexpr Color black() { return {0, 0, 0, 255}; }
  // All four channels scaled: the colour at a fraction of its opacity.
  constexpr Color gamma_multiply(float f) const {
    auto m = [f](uint8_t c) { return static_cast<uint8_t>(std::clamp(c * f + 0.5f, 0.0f, 255.0f)); };
    return {m(r), m(g), m(b), m(a)};
  }
  // Packed as the draw data's vertices carry it: red in the low byte.
  constexpr uint32_t packed() const {
    return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
  }
  static constexpr Color unpack(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
  }
  friend constexpr bool operator==(Color, Color) = default;
};

struct Stroke {
  float width = 0.0f;
  Color color;
  constexpr bool none() const { return width <= 0.0f || color.a == 0; }
};

// Radius per corner: north-west, north-east, south-west, south-east.
struct CornerRadii {
  float nw = 0.0f, ne = 0.0f, sw = 0.0f, se = 0.0f;
  static constexpr CornerRadii same(float r) { return {r, r, r, r}; }
  friend constexpr bool operator==(CornerRadii, CornerRadii) = default;
};

// serif: a title face; the proportional face stands in where it is missing.
enum class Family : uint8_t { proportional, monospace, serif };

struct FontId {
  float size = 13.0f;
  Family family = Family::proportional;
  // The weight of the proportional face (400 regular); medium (from 450) and
  // semibold (from 550) where the fonts hold them, else regular. The faces
  // of the other families are single static faces: they draw at their own
  // weight whatever is asked.
  uint16_t weight = 400;
  friend constexpr bool operator==(FontId, FontId) = default;
};

enum class HAlign : uint8_t { left, center, right };
enum class VAlign : uint8_t { top, center, bottom };
struct Align2 {
  HAlign h = HAlign::left;
  VAlign v = VAlign::top;
  static constexpr Align2 left_top() { return {HAlign::left, VAlign::top}; }
  static constexpr Align2 left_center() { return {HAlign::left, VAlign::center}; }
  static constexpr Align2 center_center() { return {HAlign::center, VAlign::center}; }
  static constexpr Align2 center_top() { return {HAlign::center, VAlign::top}; }
  static constexpr Align2 right_center() { return {HAlign::right, VAlign::center}; }
  static constexpr Align2 right_top() { return {HAlign::right, VAlign::top}; }
  friend constexpr bool operator==(Align2, Align2) = default;
};

// Local coordinates to screen (logical) coordinates: screen = offset + local x scale.
struct Transform {
  Vec2 offset;
  float scale = 1.0f;
  constexpr Vec2 apply(Vec2 p) const { return offset + p * scale; }
  constexpr Rect apply(Rect r) const { return {apply(r.min), apply(r.max)}; }
  constexpr Vec2 invert(Vec2 p) const { return (p - offset) * (1.0f / scale); }
  constexpr Rect invert(Rect r) const { return {invert(r.min), invert(r.max)}; }
  // this after inner: first inner, then this.
  constexpr Transform then(Transform inner) const { return {apply(inner.offset), scale * inner.scale}; }
};

// Widget identity: a hash of the enclosing id and a value.
struct Id {
  uint64_t value = 0;
  friend constexpr bool operator==(Id, Id) = default;
  constexpr explicit operator bool() const { return value != 0; }
};

// ---- Input: what the window host fills every frame -----------------------------

enum class Button : uint8_t { primary, secondary, middle, extra1, extra2 };
inline constexpr int button_count = 5;

enum class Key : uint16_t {
  none, tab, left, right, up, down, page_up, page_down, home, end, insert, del, backspace, space, enter,
  escape, keypad_enter, a, c, v, x, y, z, b,
};

struct Modifiers {
  bool shift = false, ctrl = false, alt = false, super = false;
  friend constexpr bool operator==(Modifiers, Modifiers) = default;
};

// The keys the panels of a frame act on while no text field holds the
// keyboard; a window host hands the panels these and leaves every other key
// to its parent window.
struct WantedKeys {
  uint64_t any = 0;    // bit k: Key k, whatever the modifiers
  uint64_t plain = 0;  // bit k: Key k while neither Ctrl nor Command is held
  bool empty() const { return (any | plain) == 0; }
  friend constexpr bool operator==(const WantedKeys&, const WantedKeys&) = default;
  bool wants(Key k, Modifiers m) const {
    const auto i = static_cast<unsigned>(k);
    if (i == 0 || i >= 64) return false;
    const uint64_t bit = uint64_t{1} << i;
    return (any & bit) != 0 || ((plain & bit) != 0 && !m.ctrl && !m.super);
  }
};

// One input event, in logical pixels (physical / scale).
struct InputEvent {
  enum class Kind : uint8_t {
    pointer_moved,   // pos
    pointer_button,  // pos, button, pressed
    pointer_gone,    // the pointer left the window
    scroll,          // delta in lines (y up positive, x right positive)
    key,             // key, pressed
    text,            // text (UTF-8), typed characters
    focus,           // focused
    modifiers,       // the modifier set alone (a modifier key went down or up)
  };
  Kind kind = Kind::pointer_moved;
  Vec2 pos;
  Button button = Button::primary;
  bool pressed = false;
  Key key = Key::none;
  // A key press the window took for a panel that asked for the key in an
  // earlier frame (want_key, take_key), not through a text field.
  bool asked = false;
  Vec2 delta;
  std::string text;
  bool focused = false;
  Modifiers modifiers;  // state when the event happened
};

struct FrameInput {
  Vec2 screen_size{800.0f, 600.0f};  // logical pixels
  float pixels_per_point = 1.0f;      // physical pixels per logical pixel
  double time = 0.0;                  // seconds on the editor clock, never backwards
  std::vector<InputEvent> events;     // in arrival order since the last frame
  // The window holds the keyboard focus: a field that edits shows its caret
  // and frame only then (keys reach it only then).
  bool has_keyboard = true;
};

}  // namespace quelvor::wx
