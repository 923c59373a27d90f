#pragma once
// Finding what a headless frame drew, by its text, and comparing it with its golden image.
//
// What the finders hand out are copies: a test keeps reading a found shape
// after it ran the next frame and replaced the one that drew it (a pointer
// into FrameOutput::shapes would then point at freed memory).
#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "wx/headless.h"
#include "wx/raster.h"
#include "wx/wx.h"

namespace quelvor::panel::testing {

// A copy of one drawn shape, or none. It reads like the pointer it stands
// for: `found->rect`, `*found`, `if (found)`, `ASSERT_NE(found, nullptr)`;
// reading a missing one throws, so the test fails instead of crashing.
class FoundShape {
public:
    FoundShape() = default;
    FoundShape(std::nullptr_t) {}
    explicit FoundShape(const wx::Shape& shape) : shape_(shape) {}

    explicit operator bool() const { return shape_.has_value(); }
    const wx::Shape* operator->() const { return &shape_.value(); }
    const wx::Shape& operator*() const { return shape_.value(); }
    friend bool operator==(const FoundShape& found, std::nullptr_t) { return !found.shape_; }

    friend void PrintTo(const FoundShape& found, std::ostream* os) {
        if (!found.shape_) {
            *os << "(none)";
            return;
        }
        const wx::Rect& r = found.shape_->rect;
        *os << "shape \"" << found.shape_->text << "\" at (" << r.min.x << ", " << r.min.y << ")-(" << r.max.x << ", "
            << r.max.y << ")";
    }

private:
    std::optional<wx::Shape> shape_;
};

inline bool has_text(const wx::FrameOutput& out, std::string_view text) {
    return std::any_of(out.shapes.begin(), out.shapes.end(),
                       [&](const wx::Shape& s) { return s.kind == wx::Shape::Kind::text && s.text == text; });
}
// Every text shape with exactly this text, in drawing order.
inline std::vector<FoundShape> texts(const wx::FrameOutput& out, std::string_view text) {
    std::vector<FoundShape> found;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == text) found.emplace_back(s);
    return found;
}
// The text shape with this text that was drawn `nth` after the first (0: the
// first), or none.
inline FoundShape find_text(const wx::FrameOutput& out, std::string_view text, std::size_t nth = 0) {
    for (const wx::Shape& s : out.shapes)
        if (s.kind == wx::Shape::Kind::text && s.text == text && nth-- == 0) return FoundShape(s);
    return nullptr;
}
// Every shape of this kind, in drawing order.
inline std::vector<FoundShape> shapes_of_kind(const wx::FrameOutput& out, wx::Shape::Kind kind) {
    std::vector<FoundShape> found;
    for (const wx::Shape& s : out.shapes)
        if (s.kind == kind) found.emplace_back(s);
    return found;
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
