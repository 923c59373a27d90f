#include "fx/controls.h"

#include <cmath>
#include <fmt/format.h>

#include "fx/cards.h"

#if __has_include("widgets/knob.h")
#define QUELVOR_HAS_WIDGETS 1
#include "widgets/choice.h"
#include "widgets/field.h"
#include "widgets/knob.h"
#include "widgets/knob_variants.h"
#include "widgets/paint.h"
#endif

namespace quelvor::panel {

#ifdef QUELVOR_HAS_WIDGETS
void fx_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float d, std::string_view key,
             std::string_view label, wx::Color accent) {
    widgets::draw_param_knob(ctx, const_cast<wx::Ui&>(ui), cx, cy, d, key, label, accent);
}
void fx_listed_knob(PanelContext& ctx, const wx::Ui& ui, float cx, float cy, float size, const CommandContext& command,
                    std::string_view key, std::string_view label, std::span<const double> values, wx::Color accent) {
    widgets::draw_param_knob_listed(ctx, const_cast<wx::Ui&>(ui), cx, cy, size, command, key, label, values, accent);
}
void fx_toggle(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key, std::string_view label,
               wx::Color accent) {
    widgets::draw_param_toggle(ctx, const_cast<wx::Ui&>(ui), to_wx(r), key, label, accent);
}
void fx_value_field(PanelContext& ctx, const wx::Ui& ui, const Rect& r, std::string_view key) {
    widgets::draw_param_field(ctx, const_cast<wx::Ui&>(ui), to_wx(r), key, "", widgets::ValueKind::Plain);
}
std::optional<std::size_t> fx_segmented_choice(const wx::Ui& ui, const Rect& r, wx::Id id,
                                               std::span<const std::string> labels, std::size_t selected,
                                               wx::Color accent) {
    auto pick = widgets::draw_segmented_choice(const_cast<wx::Ui&>(ui), to_wx(r), id, labels, labels.size(), selected,
                                               accent);
    if (!pick.picked) return std::nullopt;
    return pick.index;
}
void fx_paint_knob(const wx::Painter& p, float cx, float cy, float size, float value01, wx::Color colour) {
    widgets::paint_knob(p, cx, cy, size, value01, colour, 0);
}
#else
void fx_knob(PanelContext&, const wx::Ui&, float, float, float, std::string_view, std::string_view, wx::Color) {}
void fx_listed_knob(PanelContext&, const wx::Ui&, float, float, float, const CommandContext&, std::string_view,
                    std::string_view, std::span<const double>, wx::Color) {}
void fx_toggle(PanelContext&, const wx::Ui&, const Rect&, std::string_view, std::string_view, wx::Color) {}
void fx_value_field(PanelContext&, const wx::Ui&, const Rect&, std::string_view) {}
std::optional<std::size_t> fx_segmented_choice(const wx::Ui&, const Rect&, wx::Id, std::span<const std::string>,
                                               std::size_t, wx::Color) {
    return std::nullopt;
}
void fx_paint_knob(const wx::Painter&, float, float, float, float, wx::Color) {}
#endif

void fill_under(const wx::Painter& p, std::span<const Point> pts, float base_y, wx::Color at_curve, wx::Color at_base) {
    if (pts.size() < 2) return;
    std::vector<wx::MeshVertex> verts;
    std::vector<std::uint32_t> idx;
    verts.reserve(pts.size() * 2);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        verts.push_back({to_wx(pts[i]), at_curve});
        verts.push_back({{pts[i].x, base_y}, at_base});
        if (i == 0) continue;
        const auto k = static_cast<std::uint32_t>(i);
        idx.insert(idx.end(), {2 * k - 2, 2 * k - 1, 2 * k, 2 * k - 1, 2 * k + 1, 2 * k});
    }
    p.mesh(verts, idx);
}

std::string hz_text(double hz) {
    if (hz < 100.0) return fmt::format("{:.1f} Hz", hz);
    if (hz < 1000.0) return fmt::format("{:.0f} Hz", hz);
    if (hz < 10000.0) return fmt::format("{:.2f} kHz", hz / 1000.0);
    return fmt::format("{:.1f} kHz", hz / 1000.0);
}

void freq_grid(const wx::Painter& p, const Rect& r, double low, double high) {
    const double span = std::log(high / low);
    for (double decade = 10.0; decade <= high; decade *= 10.0) {
        for (int m = 1; m < 10; ++m) {
            const double f = decade * m;
            if (f < low || f > high) continue;
            const float x = std::round(r.left + static_cast<float>(std::log(f / low) / span) * r.width()) + 0.5f;
            const bool major = m == 1 || m == 2 || m == 5;
            p.line_segment({x, r.top}, {x, r.bottom}, wx::Stroke{1.0f, wx::Color::hex(major ? 0x1f2226 : 0x16181b)});
            if (major) {
                std::string label = f >= 1000.0 ? fmt::format("{:.0f}k", f / 1000.0) : fmt::format("{:.0f}", f);
                p.text({x + 3.0f, r.bottom - 8.0f}, wx::Align2::left_center(), label, mono(9.0f), fx_colour::caption);
            }
        }
    }
}

}  // namespace quelvor::panel
