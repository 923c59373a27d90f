#pragma once
// What the colour panels' tests look for in a recorded frame.
#include <string_view>

#include "wx/wx.h"

namespace quelvor::panel {

// The first text shape of the frame that reads exactly `text`, or null.
inline const wx::Shape* find_text(const wx::FrameOutput& out, std::string_view text) {
    for (const auto& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == text) return &s;
    return nullptr;
}

}  // namespace quelvor::panel
