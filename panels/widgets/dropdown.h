#pragma once
// The compact choice box: shows the current option and opens a list of all
// options under it. Returns the pick; the panel applies it. [main-thread]
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "wx/wx.h"

namespace quelvor::widgets {

std::optional<std::size_t> draw_dropdown(wx::Ui& ui, wx::Rect box, wx::Id id, std::span<const std::string> options,
                                         std::size_t current);

}  // namespace quelvor::widgets
