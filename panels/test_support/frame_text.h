#pragma once
// Finding what a headless frame drew, by its text, and comparing it with its golden image.
#include <algorithm>
#include <filesystem>
#include <string_view>
#include <vector>

#include "wx/headless.h"
#include "wx/raster.h"
#include "wx/wx.h"

namespace quelvor::panel::testing {

inline bool has_text(const wx::FrameOutput& out, std::string_view text) {
    return std::any_of(out.shapes.begin(), out.shapes.end(),
                       [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::text && s.text == text; });
}
// Every text shape with exactly this text, in drawing order.
inline std::vector<const wx::Shape*> texts(const wx::FrameOutput& out, std::string_view text) {
    std::vector<const wx::Shape*> found;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == text) found.push_back(&s);
    return found;
}
// The first text shape with this text, or null.
inline const wx::Shape* find_text(const wx::FrameOutput& out, std::string_view text) {
    const auto all = texts(out, text);
    return all.empty() ? nullptr : all.front();
}

// The frame against <source>/<relative> (textures as the harness holds them), over `background`.
inline wx::GoldenResult compare_frame_golden(wx::Harness& ui, const wx::FrameOutput& out, std::string_view relative,
                                             wx::Color background) {
    wx::TextureStore store;
    store.apply(ui.ctx().all_textures());
    return wx::compare_golden(wx::rasterise(out.draw, store, background),
                              std::filesystem::path(QUELVOR_SOURCE_DIR) / std::string(relative));
}

}  // namespace quelvor::panel::testing
