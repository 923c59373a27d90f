#pragma once
// Chips, segmented choices and toggle buttons: small controls drawn into a
// rectangle the caller laid out. They keep no state; the caller applies picks.
// [main-thread]
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "wx/wx.h"

namespace quelvor::widgets {

struct AccentShades {
  wx::Color fill, outline, label;
};
AccentShades accent_shades(wx::Color accent);

float chip_font_size(float height);    // min(11, max(9, 0.56 h))
float button_font_size(float height);  // min(11, max(9, 0.62 h))

wx::Response draw_chip(wx::Ui& ui, wx::Rect r, wx::Id id, std::string_view label, bool on, wx::Color accent);

// Index of a cell other than the current one clicked this frame.
std::optional<std::size_t> draw_segmented_choice(wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> labels,
                                                 std::size_t current, wx::Color accent);
// The same, reporting a click on the current cell too (for choices whose click repeats an action).
std::optional<std::size_t> draw_segmented_choice_any(wx::Ui& ui, wx::Rect r, wx::Id id,
                                                     std::span<const std::string> labels, std::size_t current,
                                                     wx::Color accent);

struct ChoicePick {
  bool picked = false;
  std::size_t index = 0;
};
// The first count labels; the shape the panels call.
inline ChoicePick draw_segmented_choice(wx::Ui& ui, wx::Rect r, wx::Id id, std::span<const std::string> labels,
                                        std::size_t count, std::size_t current, wx::Color accent) {
  auto pick = draw_segmented_choice(ui, r, id, labels.first(std::min(count, labels.size())), current, accent);
  return pick ? ChoicePick{true, *pick} : ChoicePick{};
}

// Paints a button the caller has already made interactive over r.
void paint_toggle_button(wx::Ui& ui, wx::Rect r, const wx::Response& resp, std::string_view label, bool selected,
                         wx::Color colour);

}  // namespace quelvor::widgets
