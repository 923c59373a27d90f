#pragma once
// The compact choice box: shows the current option and opens a list of all
// options under it. Returns the pick; the panel applies it. [main-thread]
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "wx/wx.h"

namespace quelvor::widgets {

std::optional<std::size_t> draw_dropdown(wx::Ui& ui, wx::Rect box, wx::Id id, std::span<const std::string> options,
                                         std::size_t current);
// The rows of an open list: returns the picked index.
using DropdownRows = std::function<std::optional<std::size_t>(const wx::Ui& list, std::span<const std::string> options,
                                                              std::size_t current)>;

// The open-list half of draw_dropdown for a box the caller painted itself:
// r is the box's click response under id; the list opens next to it
// (dropdown_list_position). rows draws the list's content (one selectable row
// per option when empty); min_width is the list's least width (0: the list is
// as wide as its rows).
std::optional<std::size_t> run_dropdown_list(wx::Ui& ui, wx::Rect box, wx::Id id, const wx::Response& r,
                                             std::span<const std::string> options, std::size_t current,
                                             const DropdownRows& rows = {}, float min_width = 0.0f);

// Where an open list of list_size goes, anchored to box with no gap: below it
// with left edges aligned when it fits in screen there; else the first of below
// with right edges aligned, above (left, then right edges aligned) and beside
// it (right, then left; top, then bottom edges aligned) that fits; below with
// left edges aligned when none does.
wx::Vec2 dropdown_list_position(wx::Rect box, wx::Vec2 list_size, wx::Rect screen);

}  // namespace quelvor::widgets
