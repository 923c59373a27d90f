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
// r is the box's click response under id; the list opens below (or above) it.
// rows draws the list's content (one selectable row per option when empty).
std::optional<std::size_t> run_dropdown_list(wx::Ui& ui, wx::Rect box, wx::Id id, const wx::Response& r,
                                             std::span<const std::string> options, std::size_t current,
                                             const DropdownRows& rows = {});

}  // namespace quelvor::widgets
